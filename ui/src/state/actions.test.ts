import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandClient } from '../ipc/client';
import type { RemotePlugin } from '../ipc/types';
import { createLauncherActions } from './actions';
import { initialLauncherState, launcherReducer, type LauncherAction, type LauncherState } from './launcher';

const entry: RemotePlugin = {
  id: 'com.k.a',
  name: 'A',
  hostApp: 'premiere',
  latestVersion: '1.0.0',
  zxpUrl: 'http://127.0.0.1/a.zxp',
};

type Answers = Partial<Record<keyof CommandClient, () => Promise<unknown>>>;

/** A command client whose calls answer from `answers` and are recorded in `calls`. */
function fakeClient(answers: Answers) {
  const calls: string[] = [];
  const client = new Proxy({} as CommandClient, {
    get: (_target, name: string) => (...args: unknown[]) => {
      calls.push(args.length ? `${name} ${JSON.stringify(args[0])}` : name);
      const answer = answers[name as keyof CommandClient];
      return answer ? answer() : Promise.resolve(null);
    },
  });
  return { client, calls };
}

function harness(answers: Answers) {
  const { client, calls } = fakeClient(answers);
  let state: LauncherState = initialLauncherState;
  const dispatch = (action: LauncherAction) => (state = launcherReducer(state, action));
  const actions = createLauncherActions({
    client,
    dispatch,
    now: () => new Date(2026, 0, 1),
  });
  return { actions, calls, state: () => state, dispatch };
}

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  consoleError.mockRestore();
});

describe('refresh', () => {
  it('shows each list that answers when the other fails, and fetches the catalogue after both', async () => {
    let finishHosts!: (value: unknown) => void;
    const h = harness({
      detectAdobeHosts: () => new Promise((resolve) => (finishHosts = resolve)),
      listInstalledPlugins: () => Promise.reject('io: denied'),
      fetchManifest: () => Promise.resolve({ plugins: [entry] }),
    });
    const refreshing = h.actions.refresh();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(h.calls).not.toContain('fetchManifest');
    finishHosts([{ id: 'premiere', displayName: 'Adobe Premiere Pro', installed: true, version: '1' }]);
    await refreshing;
    expect(h.calls).toEqual(['detectAdobeHosts', 'listInstalledPlugins', 'fetchManifest']);
    expect(h.state().hosts).toEqual([
      { id: 'premiere', displayName: 'Adobe Premiere Pro', installed: true, version: '1' },
    ]);
    expect(consoleError).toHaveBeenCalledWith('refresh failed', 'io: denied');
    expect(h.state().catalogue?.plugins).toEqual([entry]);
    expect(h.state().lastChecked).toEqual(new Date(2026, 0, 1));
  });

  it('shows the core text of a failed fetch and keeps the earlier catalogue', async () => {
    let fetchAnswer: () => Promise<unknown> = () => Promise.resolve({ plugins: [entry] });
    const h = harness({
      detectAdobeHosts: () => Promise.resolve([]),
      listInstalledPlugins: () => Promise.resolve([]),
      fetchManifest: () => fetchAnswer(),
    });
    await h.actions.refresh();
    fetchAnswer = () => Promise.reject('http: error sending request for url (x)');
    await h.actions.refresh();
    expect(h.state().catalogueError).toBe('http: error sending request for url (x)');
    expect(h.state().catalogue?.plugins).toEqual([entry]);
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('install', () => {
  it.each([
    ['cancelled', 'cancelled', false],
    ['a text containing cancelled', 'download cancelled by user', false],
    ['another failure', 'http: HTTP status client error (404 Not Found)', true],
  ])('drops the progress after %s; logs only real failures', async (_name, error, logged) => {
    const h = harness({ installPlugin: () => Promise.reject(error) });
    h.dispatch({
      type: 'progressReceived',
      progress: { bundleId: entry.id, phase: 'downloading', bytesDone: 5, bytesTotal: 10 },
    });
    await h.actions.install({ ...entry, sha256: null }, 'system');
    expect(h.calls).toEqual([
      `installPlugin ${JSON.stringify({ bundleId: entry.id, zxpUrl: entry.zxpUrl, scope: 'system' })}`,
    ]);
    expect(h.state().progress).toEqual({});
    expect(consoleError).toHaveBeenCalledTimes(logged ? 1 : 0);
    if (logged) expect(consoleError).toHaveBeenCalledWith('install failed', error);
    // What the user cancelled is no failure; everything else stays on the card.
    expect(h.state().failures[entry.id]?.reason).toEqual(error === 'cancelled' ? undefined : error);
  });

  it('keeps the running install\'s progress when a second install of it is refused', async () => {
    const h = harness({
      installPlugin: () => Promise.reject(`an install of ${entry.id} is already in progress`),
    });
    const running = { bundleId: entry.id, phase: 'downloading', bytesDone: 5, bytesTotal: 10 };
    h.dispatch({ type: 'progressReceived', progress: running });
    await h.actions.install({ ...entry, sha256: null }, 'user');
    expect(h.state().progress).toEqual({ [entry.id]: running });
  });

  it('keeps the warnings of an install as the card\'s notice, and a refusal as its failure', async () => {
    const warned = harness({
      installPlugin: () => Promise.resolve({ bundleId: entry.id, warnings: ['unsigned', 'no host'] }),
    });
    await warned.actions.install(entry, 'user');
    expect(warned.state().notices).toEqual({
      [entry.id]: { kind: 'warning', message: 'unsigned; no host' },
    });

    const refusal = {
      message: "the package's signature does not match its contents: js/main.js was changed",
      code: 'signatureBroken',
      params: { problem: 'js/main.js was changed' },
    };
    const refused = harness({ installPlugin: () => Promise.reject(refusal) });
    await refused.actions.install(entry, 'user');
    expect(refused.state().notices).toEqual({});
    expect(refused.state().failures).toEqual({
      [entry.id]: { action: 'install', scope: 'user', reason: refusal },
    });
    // The next install starts without the old notice; one without warnings leaves none.
    await warned.actions.install(entry, 'user');
    const clean = harness({ installPlugin: () => Promise.resolve({ bundleId: entry.id }) });
    clean.dispatch({ type: 'noticeSet', bundleId: entry.id, notice: { kind: 'warning', message: 'x' } });
    await clean.actions.install(entry, 'user');
    expect(clean.state().notices).toEqual({});
  });

  it('shows no notice for other failures', async () => {
    const h = harness({ installPlugin: () => Promise.reject('http: HTTP status client error (404)') });
    await h.actions.install(entry, 'user');
    expect(h.state().notices).toEqual({});
  });

  it('sends the digest when the entry has one', async () => {
    const h = harness({});
    await h.actions.install({ ...entry, sha256: 'ab12' }, 'user');
    expect(h.calls[0]).toContain('"expectedSha256":"ab12"');
  });
});

describe('progress events', () => {
  it('reloads the installed list on done and ignores a failed reload', async () => {
    let reload: () => Promise<unknown> = () => Promise.resolve([{ bundleId: entry.id, version: '1.0.0' }]);
    const h = harness({ listInstalledPlugins: () => reload() });
    h.actions.progressEvent({ bundleId: entry.id, phase: 'downloading', bytesDone: 1, bytesTotal: 2 });
    expect(h.calls).toEqual([]);
    h.actions.progressEvent({ bundleId: entry.id, phase: 'done', bytesDone: 2, bytesTotal: 2 });
    await vi.waitFor(() => expect(h.state().installed).toHaveLength(1));
    reload = () => Promise.reject('io: gone');
    h.actions.progressEvent({ bundleId: entry.id, phase: 'done', bytesDone: 2, bytesTotal: 2 });
    await Promise.resolve();
    expect(h.state().installed).toHaveLength(1);
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('remove and cancel', () => {
  it('reloads the installed list after a removal', async () => {
    const h = harness({ listInstalledPlugins: () => Promise.resolve([]) });
    h.dispatch({ type: 'installedRead', installed: [{ bundleId: entry.id, version: '1' }] });
    await h.actions.remove(entry);
    expect(h.calls).toEqual([`uninstallPlugin "${entry.id}"`, 'listInstalledPlugins']);
    expect(h.state().installed).toEqual([]);
  });

  it.each([
    ['the removal', { uninstallPlugin: () => Promise.reject('io: busy') }],
    ['the reload', { listInstalledPlugins: () => Promise.reject('io: busy') }],
  ])('keeps the list and logs when %s fails', async (_name, answers) => {
    const h = harness(answers);
    h.dispatch({ type: 'installedRead', installed: [{ bundleId: entry.id, version: '1' }] });
    await h.actions.remove(entry);
    expect(h.state().installed).toHaveLength(1);
    expect(consoleError).toHaveBeenCalledWith('uninstall failed', 'io: busy');
  });

  it('logs a failed cancel and changes nothing', async () => {
    const h = harness({ cancelInstall: () => Promise.reject('boom') });
    const before = h.state();
    await h.actions.cancel(entry);
    expect(h.state()).toBe(before);
    expect(consoleError).toHaveBeenCalledWith('cancel failed', 'boom');
  });
});

describe('launch', () => {
  it('keeps a failed launch on the card until the next try, which clears it', async () => {
    const refusal = {
      message: 'Adobe Premiere Pro is not installed on this machine',
      code: 'hostNotInstalled',
      params: { host: 'Adobe Premiere Pro' },
    };
    let answer: () => Promise<unknown> = () => Promise.reject(refusal);
    const h = harness({ launchHostApp: () => answer() });
    await h.actions.open(entry);
    expect(h.state().failures).toEqual({
      [entry.id]: { action: 'launch', scope: 'user', reason: refusal },
    });
    answer = () => Promise.resolve(null);
    await h.actions.open(entry);
    expect(h.calls).toEqual([`launchHostApp "premiere"`, `launchHostApp "premiere"`]);
    expect(h.state().failures).toEqual({});
  });
});

describe('application version', () => {
  it.each([
    ['a version', () => Promise.resolve('0.3.13'), '0.3.13'],
    ['a failure', () => Promise.reject('Command app.version not found'), '0.1.0'],
    ['an empty answer', () => Promise.resolve(''), '0.1.0'],
  ])('after %s shows %s', async (_name, answer, shown) => {
    const h = harness({ appVersion: answer });
    await h.actions.loadVersion();
    expect(h.state().appVersion).toBe(shown);
  });
});
