// The root view's state with the calls that change it: refresh, the card actions and the
// install progress subscription.
import { useEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { ipc, type CommandClient } from '../ipc/client';
import { errorText } from '../ipc/transport';
import type {
  HostInfo,
  InstalledPlugin,
  InstallScope,
  Manifest,
  RemotePlugin,
} from '../ipc/types';
import { hostLabel, indexHosts, indexInstalled, type ViewId } from './status';
import { initialLauncherState, launcherReducer, readProgressEvent } from './launcher';

export const LAUNCH_MESSAGE_MS = 5000;

function expectList<T>(answer: unknown): T[] {
  if (!Array.isArray(answer)) throw 'unexpected answer from the core';
  return answer as T[];
}

function expectManifest(answer: unknown): Manifest {
  const plugins = (answer as { plugins?: unknown } | null)?.plugins;
  if (!Array.isArray(plugins)) throw 'unexpected answer from the core';
  return answer as Manifest;
}

export function useLauncher(client: CommandClient = ipc) {
  const [state, dispatch] = useReducer(launcherReducer, initialLauncherState);
  const hosts = useMemo(() => indexHosts(state.hosts), [state.hosts]);
  const installed = useMemo(() => indexInstalled(state.installed), [state.installed]);
  // Failure handlers run later than the draw that started them and need the hosts of that moment.
  const hostsNow = useRef(hosts);
  hostsNow.current = hosts;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const reloadInstalled = () =>
    client
      .listInstalledPlugins()
      .then((answer) => dispatch({ type: 'installedRead', installed: expectList(answer) }));

  const actions = useMemo(
    () => ({
      chooseView(view: ViewId) {
        dispatch({ type: 'viewChosen', view });
      },
      async refresh() {
        try {
          const [hostList, installedList] = await Promise.all([
            client.detectAdobeHosts().then((answer) => expectList<HostInfo>(answer)),
            client.listInstalledPlugins().then((answer) => expectList<InstalledPlugin>(answer)),
          ]);
          dispatch({ type: 'machineRead', hosts: hostList, installed: installedList });
        } catch (error) {
          console.error('refresh failed', error);
        }
        try {
          const catalogue = expectManifest(await client.fetchManifest());
          dispatch({ type: 'catalogueFetched', catalogue, at: new Date() });
        } catch (error) {
          dispatch({ type: 'catalogueFailed', error: errorText(error) });
        }
      },
      install(entry: RemotePlugin, scope: InstallScope) {
        client
          .installPlugin({
            bundleId: entry.id,
            zxpUrl: entry.zxpUrl,
            expectedSha256: entry.sha256 ?? undefined,
            scope,
          })
          .catch((error: unknown) => {
            if (!errorText(error).includes('cancelled')) console.error('install failed', error);
            dispatch({ type: 'progressDropped', bundleId: entry.id });
          });
      },
      cancel(entry: RemotePlugin) {
        client.cancelInstall(entry.id).catch((error: unknown) => {
          console.error('cancel failed', error);
        });
      },
      remove(entry: RemotePlugin) {
        client
          .uninstallPlugin(entry.id)
          .then(reloadInstalled)
          .catch((error: unknown) => {
            console.error('uninstall failed', error);
          });
      },
      open(entry: RemotePlugin) {
        dispatch({ type: 'launchMessageCleared' });
        client.launchHostApp(entry.hostApp).catch((error: unknown) => {
          const host = hostLabel(entry.hostApp, hostsNow.current);
          dispatch({ type: 'launchFailed', message: { host, message: errorText(error) } });
          const timer = setTimeout(() => {
            timers.current.delete(timer);
            dispatch({ type: 'launchMessageCleared' });
          }, LAUNCH_MESSAGE_MS);
          timers.current.add(timer);
        });
      },
    }),
    [client],
  );

  useEffect(() => {
    client.appVersion().then(
      (version) => {
        if (typeof version === 'string' && version !== '') {
          dispatch({ type: 'versionRead', version });
        }
      },
      () => {},
    );
    void actions.refresh();
    const unsubscribe = client.onInstallProgress((payload) => {
      const progress = readProgressEvent(payload);
      if (!progress) return;
      dispatch({ type: 'progressReceived', progress });
      if (progress.phase === 'done') reloadInstalled().catch(() => {});
    });
    const pending = timers.current;
    return () => {
      unsubscribe();
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, [client, actions]);

  return { state, hosts, installed, actions };
}

export type Launcher = ReturnType<typeof useLauncher>;
