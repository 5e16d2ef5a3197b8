// The root view's state with the actions that change it, the first refresh and the install
// progress subscription for the life of the view.
import { useEffect, useMemo, useReducer } from 'preact/hooks';
import { ipc, type CommandClient } from '../ipc/client';
import { indexHosts, indexInstalled } from './status';
import { initialLauncherState, launcherReducer } from './launcher';
import { createLauncherActions } from './actions';

export function useLauncher(client: CommandClient = ipc) {
  const [state, dispatch] = useReducer(launcherReducer, initialLauncherState);
  const hosts = useMemo(() => indexHosts(state.hosts), [state.hosts]);
  const installed = useMemo(() => indexInstalled(state.installed), [state.installed]);

  const actions = useMemo(() => createLauncherActions({ client, dispatch }), [client]);

  useEffect(() => {
    void actions.loadVersion();
    void actions.refresh();
    return client.onInstallProgress(actions.progressEvent);
  }, [client, actions]);

  return { state, hosts, installed, actions };
}

export type Launcher = ReturnType<typeof useLauncher>;
