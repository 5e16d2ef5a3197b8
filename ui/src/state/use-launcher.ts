// The root view's state with the actions that change it, the first refresh and the install
// progress subscription for the life of the view.
import { useEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { ipc, type CommandClient } from '../ipc/client';
import { indexHosts, indexInstalled } from './status';
import { initialLauncherState, launcherReducer } from './launcher';
import { createLauncherActions } from './actions';

export function useLauncher(client: CommandClient = ipc) {
  const [state, dispatch] = useReducer(launcherReducer, initialLauncherState);
  const hosts = useMemo(() => indexHosts(state.hosts), [state.hosts]);
  const installed = useMemo(() => indexInstalled(state.installed), [state.installed]);
  const hostsNow = useRef(hosts);
  hostsNow.current = hosts;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const actions = useMemo(
    () =>
      createLauncherActions({
        client,
        dispatch,
        currentHosts: () => hostsNow.current,
        timers: timers.current,
      }),
    [client],
  );

  useEffect(() => {
    void actions.loadVersion();
    void actions.refresh();
    const unsubscribe = client.onInstallProgress(actions.progressEvent);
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
