import type { ComponentChildren } from 'preact';
import { t, useLocale } from '../i18n/locale';
import { entriesForView } from '../state/status';
import { useLauncher } from '../state/use-launcher';
import { Sidebar } from './Sidebar';
import { StatusBar } from './StatusBar';
import { CatalogueView } from './CatalogueView';
import { SettingsView } from './SettingsView';

interface AppProps {
  /** Drawn first in the main panel. */
  updateBanner?: ComponentChildren;
}

export function App({ updateBanner }: AppProps) {
  useLocale();
  const { state, hosts, installed, actions } = useLauncher();
  const { view } = state;
  const entries =
    view === 'settings' ? [] : entriesForView(view, state.catalogue?.plugins, installed);

  return (
    <div class="app-shell">
      <Sidebar
        view={view}
        appVersion={state.appVersion}
        hosts={state.hosts}
        onChooseView={actions.chooseView}
      />
      <main class="main-panel">
        {updateBanner}
        <header class="main-header">
          <h1 class="main-title">{t(`nav.${view}`)}</h1>
          <span class="main-subtitle">
            {view === 'settings' ? '' : t('panel.countSuffix', { n: entries.length })}
          </span>
        </header>
        {view === 'settings' ? (
          <SettingsView appVersion={state.appVersion} />
        ) : (
          <CatalogueView
            view={view}
            entries={entries}
            catalogueError={state.catalogueError}
            catalogueLoading={state.catalogueLoading}
            hosts={hosts}
            installed={installed}
            progress={state.progress}
            notices={state.notices}
            failures={state.failures}
            actions={actions}
          />
        )}
      </main>
      <StatusBar
        appVersion={state.appVersion}
        lastChecked={state.lastChecked}
        onRefresh={actions.refresh}
      />
    </div>
  );
}
