import type { RemotePlugin } from '../ipc/types';
import { t, useLocale } from '../i18n/locale';
import { EmptyState } from '../components/EmptyState';
import { PluginCard } from '../components/PluginCard';
import {
  hostFitProblem,
  hostLabel,
  isHostPresent,
  pluginStatus,
  type CatalogueViewId,
  type HostIndex,
  type InstalledIndex,
  type ProgressTable,
} from '../state/status';
import type { CardNotice } from '../state/launcher';
import type { CardFailure, Remedy } from '../state/failures';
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
  catalogueLoading: boolean;
  hosts: HostIndex;
  installed: InstalledIndex;
  progress: ProgressTable;
  notices: Record<string, CardNotice>;
  failures: Record<string, CardFailure>;
  actions: Launcher['actions'];
}

/** The catalogue's absence, as one calm line: what is installed still shows beneath it. */
function CatalogueUnavailable(props: { detail: string; loading: boolean; onRetry: () => void }) {
  return (
    <div class="catalogue-unavailable" role="status" title={props.detail}>
      <span>{t('catalogue.unavailable')}</span>
      <button
        type="button"
        class="btn btn-ghost btn-small"
        disabled={props.loading}
        onClick={props.onRetry}
      >
        {t('catalogue.retry')}
      </button>
    </div>
  );
}

/** Runs what a failure panel's button offers. */
function runRemedy(
  actions: Launcher['actions'],
  entry: RemotePlugin,
  remedy: Remedy,
  failure: CardFailure,
) {
  if (remedy === 'installForUser') return actions.install(entry, 'user', 'install');
  switch (failure.action) {
    case 'install':
    case 'update':
      return actions.install(entry, failure.scope, failure.action);
    case 'remove':
      return actions.remove(entry, failure.scope);
    case 'launch':
      return actions.open(entry);
  }
}

export function CatalogueView(props: CatalogueViewProps) {
  const { view, entries, catalogueError, hosts, installed, progress, notices, failures, actions } =
    props;
  useLocale();
  const unavailable = catalogueError !== undefined;
  return (
    <>
      {unavailable && (
        <CatalogueUnavailable
          detail={catalogueError}
          loading={props.catalogueLoading}
          onRetry={() => void actions.refresh()}
        />
      )}
      {entries.length === 0 && !(unavailable && view !== 'myPlugins') && (
        <EmptyState title={t(EMPTY_TEXTS[view].title)} hint={t(EMPTY_TEXTS[view].hint)}>
          {view === 'myPlugins' && (
            <button type="button" class="empty-state-cta" onClick={() => actions.chooseView('apps')}>
              {t('emptyState.browseApps')}
            </button>
          )}
        </EmptyState>
      )}
      <div class="plugin-grid">
        {entries.map((entry, position) => {
          const record = installed.get(entry.id);
          const scope = record?.scope ?? 'user';
          return (
            <PluginCard
              key={`${view}:${position}:${entry.id}`}
              entry={entry}
              status={pluginStatus(entry, installed, progress)}
              host={hostLabel(entry.hostApp, hosts)}
              hostPresent={isHostPresent(entry.hostApp, hosts)}
              scope={record ? scope : undefined}
              verdicts={
                record?.warnings
                  ? {
                      warnings: record.warnings,
                      signer: record.signer,
                      signerConfirmed: record.signerConfirmed,
                      selfSigned: record.selfSigned,
                    }
                  : undefined
              }
              fitProblem={hostFitProblem(entry, hosts)}
              notice={notices[entry.id]}
              failure={failures[entry.id]}
              actions={{
                install: (chosen) => actions.install(entry, chosen),
                update: () => actions.install(entry, 'user', 'update'),
                remove: () => actions.remove(entry, scope),
                cancel: () => actions.cancel(entry),
                open: () => actions.open(entry),
                remedy: (remedy, failure) => void runRemedy(actions, entry, remedy, failure),
                dismissFailure: () => actions.dismissFailure(entry.id),
              }}
            />
          );
        })}
      </div>
    </>
  );
}
