// The page's one table of functions that reach the core. Nothing outside this folder knows
// which transport carries the calls.
import type {
  DownloadEvent,
  HostInfo,
  InstallAnswer,
  InstalledPlugin,
  InstallProgress,
  InstallRequest,
  InstallScope,
  Manifest,
  Update,
} from './types';
import { pickTransport, type DesktopBridge, type Transport } from './transport';

export const INSTALL_PROGRESS_EVENT = 'plugin:install-progress';
export const UPDATE_DOWNLOAD_EVENT = 'updater:download';

export function commandClient(transport: Transport) {
  return {
    detectAdobeHosts: () => transport.invoke('detect_adobe_hosts', {}) as Promise<HostInfo[]>,
    listInstalledPlugins: () =>
      transport.invoke('list_installed_plugins', {}) as Promise<InstalledPlugin[]>,
    fetchManifest: () => transport.invoke('fetch_manifest', {}) as Promise<Manifest>,
    installPlugin: (request: InstallRequest) =>
      transport.invoke('install_plugin', installArgs(request)) as Promise<InstallAnswer>,
    cancelInstall: (bundleId: string) =>
      transport.invoke('cancel_install', { bundleId }) as Promise<boolean>,
    uninstallPlugin: (bundleId: string, scope: InstallScope = 'user') =>
      transport.invoke('uninstall_plugin', { bundleId, scope }) as Promise<null>,
    launchHostApp: (host: string) =>
      transport.invoke('launch_host_app', { host }) as Promise<null>,
    onInstallProgress: (listener: (progress: InstallProgress) => void) =>
      transport.listen(INSTALL_PROGRESS_EVENT, (payload) => listener(payload as InstallProgress)),
    /** The launcher's version text, from the shell. */
    appVersion: () => transport.invoke('app.version', {}),
    /** The update the shell's update service offers, or null when this is the newest version. */
    checkForUpdate: () => transport.invoke('updater.check', {}) as Promise<Update | null>,
    /** Downloads and installs the offered update, passing each download step to `onEvent`. */
    downloadAndInstallUpdate: (onEvent: (event: DownloadEvent) => void) =>
      downloadAndInstallUpdate(transport, onEvent),
    /** Starts the application again. In a browser tab, which outlives the program, resolves true
     * once the new run answers (it keeps the address and the token); elsewhere the page goes with
     * the program, and it resolves false if it is still there. */
    restartApp: () => restartAndReconnect(transport),
  };
}

export type CommandClient = ReturnType<typeof commandClient>;

/** Listens to the download steps only while the download and install runs. */
async function downloadAndInstallUpdate(
  transport: Transport,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const stop = transport.listen(UPDATE_DOWNLOAD_EVENT, (payload) =>
    onEvent(payload as DownloadEvent),
  );
  try {
    await transport.invoke('updater.download_and_install', {});
  } finally {
    stop();
  }
}

export const RECONNECT_INTERVAL_MS = 250;

async function restartAndReconnect(transport: Transport): Promise<boolean> {
  const run = await transport.watchRun?.();
  await transport.invoke('process.restart', {});
  if (!run) return false;
  await run.ended;
  for (;;) {
    try {
      await transport.invoke('app.version', {});
      return true;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, RECONNECT_INTERVAL_MS));
    }
  }
}

/** The argument object of install_plugin: an absent digest is left out, not sent as null. */
export function installArgs(request: InstallRequest): Record<string, unknown> {
  const args: Record<string, unknown> = { bundleId: request.bundleId, zxpUrl: request.zxpUrl };
  if (request.expectedSha256 !== undefined) args.expectedSha256 = request.expectedSha256;
  args.scope = request.scope;
  return args;
}

declare global {
  interface Window {
    __korvale?: DesktopBridge;
  }
}

export const ipc: CommandClient = commandClient(
  typeof window === 'undefined'
    ? pickTransport(undefined, '')
    : pickTransport(window.__korvale, window.location.search),
);
