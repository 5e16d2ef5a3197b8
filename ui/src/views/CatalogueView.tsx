import type { RemotePlugin } from '../ipc/types';
import { t, useLocale } from '../i18n/locale';
import { EmptyState } from '../components/EmptyState';
import { PluginCard } from '../components/PluginCard';
import {
  hostLabel,
  isHostPresent,
  pluginStatus,
  type CatalogueViewId,
  type HostIndex,
  type InstalledIndex,
  type ProgressTable,
} from '../state/status';
import type { CardNotice } from '../state/launcher';
import type { Launcher } from '../state/use-launcher';

const EMPTY_TEXTS: Record<CatalogueViewId, { title: string; hint: string }> = {
  myPlugins: { title: 'emptyState.myPluginsTitle', hint: 'emptyState.myPluginsHint' },
  apps: { title: 'emptyState.appsTitle', hint: 'emptyState.appsHint' },
  updates: { title: 'emptyState.updatesTitle', hint: 'emptyState.updatesHint' },
};

interface CatalogueViewProps {
  view: CatalogueViewId;
  entries: RemotePlugin[];
  catalogueError?: string;
  hosts: HostIndex;
  installed: InstalledIndex;
  progress: ProgressTable;
  notices: Record<string, CardNotice>;
  actions: Launcher['actions'];
}

export function CatalogueView(props: CatalogueViewProps) {
  const { view, entries, catalogueError, hosts, installed, progress, notices, actions } = props;
  useLocale();
  return (
    <>
      {catalogueError !== undefined ? (
        <EmptyState title={t('emptyState.manifestErrorTitle')} hint={catalogueError} />
      ) : entries.length === 0 ? (
        <EmptyState title={t(EMPTY_TEXTS[view].title)} hint={t(EMPTY_TEXTS[view].hint)}>
          {view === 'myPlugins' && (
            <button type="button" class="empty-state-cta" onClick={() => actions.chooseView('apps')}>
              {t('emptyState.browseApps')}
            </button>
          )}
        </EmptyState>
      ) : null}
      <div class="plugin-grid">
        {entries.map((entry, position) => (
          <PluginCard
            key={`${view}:${position}:${entry.id}`}
            entry={entry}
            status={pluginStatus(entry, installed, progress)}
            host={hostLabel(entry.hostApp, hosts)}
            hostPresent={isHostPresent(entry.hostApp, hosts)}
            notice={notices[entry.id]}
            actions={{
              install: (scope) => actions.install(entry, scope),
              update: () => actions.install(entry, 'user'),
              remove: () => actions.remove(entry),
              cancel: () => actions.cancel(entry),
              open: () => actions.open(entry),
            }}
          />
        ))}
      </div>
    </>
  );
}
