// The update service of the banner, as the command client reaches it.
import type { CommandClient } from '../ipc/client';
import type { UpdateService } from './flow';

export function updateService(client: CommandClient): UpdateService {
  return {
    check: () => client.checkForUpdate(),
    downloadAndInstall: (_update, onEvent) => client.downloadAndInstallUpdate(onEvent),
    restart: async () => {
      // The new run serves the new version's page: a tab that outlived the old run loads it.
      if (await client.restartApp()) window.location.reload();
    },
  };
}
