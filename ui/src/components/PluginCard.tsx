import type { RemotePlugin } from '../ipc/types';
import type { CardNotice } from '../state/launcher';
import { t, useLocale } from '../i18n/locale';
import { chooseDescription, hostLine, type PluginStatus } from '../state/status';
import { PluginIcon } from './PluginIcon';
import { ProgressBlock } from './ProgressBlock';
import { PluginActions, type CardActions } from './PluginActions';

interface PluginCardProps {
  entry: RemotePlugin;
  status: PluginStatus;
  host: string;
  hostPresent: boolean;
  notice?: CardNotice;
  actions: CardActions;
}

/** One line under the versions: what the last install of this entry warned of, or why its
 * package was refused; the whole text shows on hover. */
function NoticeLine({ notice }: { notice: CardNotice }) {
  const warning = notice.kind === 'warning';
  const text = t(warning ? 'plugin.installWarning' : 'plugin.installRefused', {
    message: notice.message,
  });
  return (
    <p
      class={`plugin-notice plugin-notice-${notice.kind}`}
      role={warning ? 'status' : 'alert'}
      title={text}
    >
      {text}
    </p>
  );
}

function installedValue(status: PluginStatus): string {
  switch (status.kind) {
    case 'notInstalled':
      return '—';
    case 'installing':
      return t('plugin.inProgress');
    default:
      return status.installedVersion;
  }
}

export function PluginCard({ entry, status, host, hostPresent, notice, actions }: PluginCardProps) {
  const locale = useLocale();
  const description = chooseDescription(entry.description, locale);
  return (
    <article class="plugin-card">
      <div class="plugin-card-head">
        <PluginIcon name={entry.name} icon={entry.icon} />
        <div>
          <div class="plugin-name">{entry.name}</div>
          <div class="plugin-host">{hostLine(host, entry.minHostVersion)}</div>
        </div>
      </div>
      {description !== undefined && <p class="plugin-description">{description}</p>}
      <div class="plugin-version-row">
        <span>
          <span class="plugin-version-label">{t('plugin.installedLabel')}</span>
          {installedValue(status)}
        </span>
        <span>
          <span class="plugin-version-label">{t('plugin.latestLabel')}</span>
          {entry.latestVersion}
        </span>
      </div>
      {notice && status.kind !== 'installing' && <NoticeLine notice={notice} />}
      {status.kind === 'installing' && <ProgressBlock progress={status.progress} />}
      <PluginActions status={status} host={host} hostPresent={hostPresent} actions={actions} />
    </article>
  );
}
