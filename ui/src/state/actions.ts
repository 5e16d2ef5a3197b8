// What the page does for each user action and core event: which commands it sends, what it
// changes on success, and how failures surface. Plain functions over a command client and a
// dispatch, so that they run without a page.
import type { CommandClient } from '../ipc/client';
import { coreFailure, errorText, type CoreFailure } from '../ipc/transport';
import type { HostInfo, InstalledPlugin, InstallScope, Manifest, RemotePlugin } from '../ipc/types';
import type { ViewId } from './status';
import { readProgressEvent, type LauncherAction } from './launcher';
import { isShownFailure, type FailedAction } from './failures';

/** A rejection as the card keeps it: the core's coded failure, or its text. */
function reasonOf(error: unknown): string | CoreFailure {
  return coreFailure(error) ?? errorText(error);
}

export interface ActionDeps {
  client: CommandClient;
  dispatch: (action: LauncherAction) => void;
  now?: () => Date;
}

const UNEXPECTED = 'unexpected answer from the core';

function expectList<T>(answer: unknown): T[] {
  if (!Array.isArray(answer)) throw UNEXPECTED;
  return answer as T[];
}

function expectManifest(answer: unknown): Manifest {
  const plugins = (answer as { plugins?: unknown } | null)?.plugins;
  if (!Array.isArray(plugins)) throw UNEXPECTED;
  return answer as Manifest;
}

/** The warnings of an install's answer, as one text. */
function warningsOf(answer: unknown): string | undefined {
  const warnings = (answer as { warnings?: unknown } | null)?.warnings;
  if (!Array.isArray(warnings)) return undefined;
  const texts = warnings.filter((warning): warning is string => typeof warning === 'string');
  return texts.length > 0 ? texts.join('; ') : undefined;
}

export function createLauncherActions(deps: ActionDeps) {
  const { client, dispatch } = deps;
  const now = deps.now ?? (() => new Date());

  const reloadInstalled = () =>
    client.listInstalledPlugins().then((answer) => {
      dispatch({ type: 'installedRead', installed: expectList<InstalledPlugin>(answer) });
    });

  return {
    chooseView(view: ViewId) {
      dispatch({ type: 'viewChosen', view });
    },

    async refresh() {
      // Hosts and inventory are read from this computer and shown as each arrives: neither waits
      // for the other nor for the catalogue, so the installed extensions show offline too.
      const hosts = client.detectAdobeHosts().then(
        (answer) => dispatch({ type: 'hostsRead', hosts: expectList<HostInfo>(answer) }),
        (error) => console.error('refresh failed', error),
      );
      const installed = reloadInstalled().catch((error) => console.error('refresh failed', error));
      await Promise.all([hosts, installed]);
      dispatch({ type: 'catalogueRequested' });
      try {
        const catalogue = expectManifest(await client.fetchManifest());
        dispatch({ type: 'catalogueFetched', catalogue, at: now() });
      } catch (error) {
        dispatch({ type: 'catalogueFailed', error: errorText(error) });
      }
    },

    /** Install or update; the card follows the progress events, not this call. */
    async install(entry: RemotePlugin, scope: InstallScope, action: FailedAction = 'install') {
      dispatch({ type: 'noticeSet', bundleId: entry.id });
      dispatch({ type: 'failureSet', bundleId: entry.id });
      try {
        const answer = await client.installPlugin({
          bundleId: entry.id,
          zxpUrl: entry.zxpUrl,
          expectedSha256: entry.sha256 ?? undefined,
          scope,
        });
        const message = warningsOf(answer);
        if (message) {
          dispatch({ type: 'noticeSet', bundleId: entry.id, notice: { kind: 'warning', message } });
        }
      } catch (error) {
        const reason = reasonOf(error);
        if (!errorText(error).includes('cancelled')) console.error('install failed', error);
        // A refused second install leaves the running one alone: its progress stays on the card.
        if (errorText(error).endsWith(' is already in progress')) return;
        if (isShownFailure(reason)) {
          dispatch({ type: 'failureSet', bundleId: entry.id, failure: { action, scope, reason } });
        }
        // The core sends no further event after a failure: drop the progress so the card
        // returns to its status.
        dispatch({ type: 'progressDropped', bundleId: entry.id });
      }
    },

    async cancel(entry: RemotePlugin) {
      try {
        await client.cancelInstall(entry.id);
      } catch (error) {
        console.error('cancel failed', error);
      }
    },

    /** Removes the copy of the scope the card shows (the per-user one when there are two). */
    async remove(entry: RemotePlugin, scope: InstallScope = 'user') {
      dispatch({ type: 'failureSet', bundleId: entry.id });
      try {
        await client.uninstallPlugin(entry.id, scope);
        await reloadInstalled();
      } catch (error) {
        console.error('uninstall failed', error);
        const failure = { action: 'remove', scope, reason: reasonOf(error) } as const;
        dispatch({ type: 'failureSet', bundleId: entry.id, failure });
      }
    },

    dismissFailure(bundleId: string) {
      dispatch({ type: 'failureSet', bundleId });
    },

    /** Starts the entry's host; a failure stays on the card like any other. */
    async open(entry: RemotePlugin) {
      dispatch({ type: 'failureSet', bundleId: entry.id });
      try {
        await client.launchHostApp(entry.hostApp);
      } catch (error) {
        const failure = { action: 'launch', scope: 'user', reason: reasonOf(error) } as const;
        dispatch({ type: 'failureSet', bundleId: entry.id, failure });
      }
    },

    /** One "plugin:install-progress" event from the core. */
    progressEvent(payload: unknown) {
      const progress = readProgressEvent(payload);
      if (!progress) return;
      dispatch({ type: 'progressReceived', progress });
      if (progress.phase === 'done') reloadInstalled().catch(() => {});
    },

    /** The application version from the shell; a failure keeps the version shown. */
    async loadVersion() {
      try {
        const version = await client.appVersion();
        if (typeof version === 'string' && version !== '') {
          dispatch({ type: 'versionRead', version });
        }
      } catch {
        // The default version stays.
      }
    },
  };
}

export type LauncherActions = ReturnType<typeof createLauncherActions>;
