import type { InstallScope } from '../ipc/types';
import { t } from '../i18n/locale';
import type { PluginStatus } from '../state/status';
import { InstallSplit } from './InstallSplit';

export interface CardActions {
  install: (scope: InstallScope) => void;
  update: () => void;
  remove: () => void;
  cancel: () => void;
  open: () => void;
}

interface PluginActionsProps {
  status: PluginStatus;
  host: string;
  hostPresent: boolean;
  actions: CardActions;
}

// The buttons that fit a card's status. Only opening needs the host; update, remove and cancel
// work on the extension folder and stay enabled without it.
export function PluginActions({ status, host, hostPresent, actions }: PluginActionsProps) {
  const removeButton = (
    <button type="button" class="btn btn-danger-ghost" onClick={actions.remove}>
      {t('plugin.remove')}
    </button>
  );
  switch (status.kind) {
    case 'notInstalled':
      return (
        <div class="plugin-actions">
          <InstallSplit host={host} hostPresent={hostPresent} onInstall={actions.install} />
        </div>
      );
    case 'upToDate':
      return (
        <div class="plugin-actions">
          <button
            type="button"
            class="btn btn-ghost"
            disabled={!hostPresent}
            title={hostPresent ? undefined : t('plugin.hostRequired', { host })}
            onClick={actions.open}
          >
            {t('plugin.open', { host })}
          </button>
          {removeButton}
        </div>
      );
    case 'updateAvailable':
      return (
        <div class="plugin-actions">
          <button type="button" class="btn btn-primary" onClick={actions.update}>
            {t('plugin.update')}
          </button>
          {removeButton}
        </div>
      );
    case 'installing':
      return (
        <div class="plugin-actions">
          <button type="button" class="btn btn-primary" disabled>
            {t('plugin.inProgress')}
          </button>
          <button type="button" class="btn btn-danger-ghost" onClick={actions.cancel}>
            {t('plugin.cancel')}
          </button>
        </div>
      );
  }
}
