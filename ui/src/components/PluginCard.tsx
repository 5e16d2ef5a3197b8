import type { InstallScope, RemotePlugin } from '../ipc/types';
import type { CardNotice } from '../state/launcher';
import type { CardFailure, Remedy } from '../state/failures';
import { t, useLocale } from '../i18n/locale';
import { chooseDescription, hostLine, type PluginStatus } from '../state/status';
import { PluginIcon } from './PluginIcon';
import { ProgressBlock } from './ProgressBlock';
import { PluginActions, type CardActions } from './PluginActions';
import { FailurePanel } from './FailurePanel';

interface PluginCardProps {
  entry: RemotePlugin;
  status: PluginStatus;
  host: string;
  hostPresent: boolean;
  /** Where the installed copy is, when the extension is installed. */
  scope?: InstallScope;
  /** The installed copy's verdicts, read at the last listing. */
  verdicts?: {
    warnings: string[];
    signer?: string | null;
    signerConfirmed?: boolean;
    selfSigned?: boolean;
  };
  /** The host this computer has is older than the entry needs: said before any click. */
  fitProblem?: { host: string; min: string; has: string };
  notice?: CardNotice;
  failure?: CardFailure;
  actions: CardActions & {
    remedy: (remedy: Remedy, failure: CardFailure) => void;
    dismissFailure: () => void;
  };
}

/** How far the signer's name can be believed: confirmed by an authority this computer trusts,
 * chosen by the signer itself, or neither. A self-chosen name must never read as a confirmed one. */
function signerKey(verdicts: { signerConfirmed?: boolean; selfSigned?: boolean }): string {
  if (verdicts.signerConfirmed) return 'plugin.signedBy';
  return verdicts.selfSigned ? 'plugin.signedBySelf' : 'plugin.signedByUnconfirmed';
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

export function PluginCard(props: PluginCardProps) {
  const { entry, status, host, hostPresent, scope, fitProblem, failure, actions } = props;
  // The installed copy's own verdicts replace what its install answered once the list is read.
  const warnings = props.verdicts?.warnings ?? (props.notice ? [props.notice.message] : []);
  const locale = useLocale();
  const description = chooseDescription(entry.description, locale);
  const installing = status.kind === 'installing';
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
          {scope && status.kind !== 'notInstalled' && (
            <span class="plugin-scope">{t(scope === 'system' ? 'scope.system' : 'scope.user')}</span>
          )}
        </span>
        <span>
          <span class="plugin-version-label">{t('plugin.latestLabel')}</span>
          {entry.latestVersion || '—'}
        </span>
      </div>
      {fitProblem && !installing && (
        <p class="plugin-notice plugin-notice-warning" role="note">
          {t('fit.needsNewer', fitProblem)}
        </p>
      )}
      {!installing &&
        warnings.map((message) => (
          <p key={message} class="plugin-notice plugin-notice-warning" role="status">
            {t('plugin.installWarning', { message })}
          </p>
        ))}
      {!installing && props.verdicts?.signer && (
        <p class="plugin-signer">
          {t(signerKey(props.verdicts), { signer: props.verdicts.signer })}
        </p>
      )}
      {failure && !installing && (
        <FailurePanel
          failure={failure}
          name={entry.name}
          onRemedy={(remedy) => actions.remedy(remedy, failure)}
          onDismiss={actions.dismissFailure}
        />
      )}
      {installing && <ProgressBlock progress={status.progress} name={entry.name} />}
      <PluginActions status={status} host={host} hostPresent={hostPresent} actions={actions} />
    </article>
  );
}
