import { describe, expect, it, vi } from 'vitest';
import { commandClient, installArgs } from './client';
import { httpTransport, pickTransport, type DesktopBridge } from './transport';

describe('installArgs', () => {
  it('leaves the digest out when the entry has none', () => {
    const args = installArgs({ bundleId: 'a', zxpUrl: 'u', scope: 'user' });
    expect(args).toEqual({ bundleId: 'a', zxpUrl: 'u', scope: 'user' });
    expect('expectedSha256' in args).toBe(false);
  });

  it('sends the digest and the chosen scope', () => {
    expect(
      installArgs({ bundleId: 'a', zxpUrl: 'u', expectedSha256: 'ab', scope: 'system' }),
    ).toEqual({ bundleId: 'a', zxpUrl: 'u', expectedSha256: 'ab', scope: 'system' });
  });
});

describe('desktop transport', () => {
  it('passes calls through and rejects with the error text', async () => {
    const bridge: DesktopBridge = {
      invoke: vi.fn(async (name: string) => {
        if (name === 'launch_host_app') throw 'Adobe Photoshop is not installed';
        return [];
      }),
      listen: vi.fn(() => () => {}),
    };
    const client = commandClient(pickTransport(bridge, '?token=ignored'));
    await expect(client.detectAdobeHosts()).resolves.toEqual([]);
    await expect(client.launchHostApp('photoshop')).rejects.toBe(
      'Adobe Photoshop is not installed',
    );
    expect(bridge.invoke).toHaveBeenCalledWith('launch_host_app', { host: 'photoshop' });
    await expect(client.fetchManifest()).resolves.toEqual([]);
    expect(bridge.invoke).toHaveBeenLastCalledWith('fetch_manifest', {});
  });
});

describe('HTTP transport', () => {
  const answer = (status: number, body: string) => new Response(body, { status });

  it.each([
    ['a value', answer(200, '{"ok":true,"value":[1]}'), { value: [1] }],
    ['a null value', answer(200, '{"ok":true,"value":null}'), { value: null }],
    ['an error text', answer(200, '{"ok":false,"error":"http: boom"}'), { error: 'http: boom' }],
    ['a refused token', answer(401, 'unauthorized\n'), { error: 'bridge answered HTTP 401: unauthorized' }],
  ])('reads %s', async (_name, response, expected) => {
    const fetchImpl = vi.fn(async () => response);
    const call = httpTransport('t0k', fetchImpl).invoke('cancel_install', { bundleId: 'a' });
    if ('value' in expected) await expect(call).resolves.toEqual(expected.value);
    else await expect(call).rejects.toBe(expected.error);
    expect(fetchImpl).toHaveBeenCalledWith('/ipc/cancel_install', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Korvale-Token': 't0k' },
      body: '{"bundleId":"a"}',
    });
  });

  it('turns a network failure into a text', async () => {
    const transport = httpTransport('t', async () => {
      throw new TypeError('Failed to fetch');
    });
    await expect(transport.invoke('x', {})).rejects.toBe('bridge unreachable: Failed to fetch');
  });

  it('hands named events to their listeners over one stream', async () => {
    const source = new EventTarget() as EventSource;
    const open = vi.fn(() => source);
    const fetchImpl = vi.fn(async (_url: string, _init: RequestInit) =>
      answer(200, '{"ok":true,"value":7}'),
    );
    const transport = httpTransport('a b', fetchImpl, open);
    const seen: unknown[] = [];
    const stop = transport.listen('plugin:install-progress', (payload) => seen.push(payload));
    transport.listen('other', () => seen.push('other'));
    expect(open).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith('/ipc/events?token=a%20b');
    const send = (data: string) =>
      source.dispatchEvent(new MessageEvent('plugin:install-progress', { data }));
    send('{"bundleId":"a"}');
    send('not json');
    stop();
    send('{"bundleId":"b"}');
    expect(seen).toEqual([{ bundleId: 'a' }]);
    // Each listener is registered with the core, and the one that stopped is taken back.
    await vi.waitFor(() => expect(fetchImpl).toHaveBeenCalledTimes(3));
    const bodies = fetchImpl.mock.calls.map(([url, init]) => [url, init.body]);
    expect(bodies).toEqual([
      ['/ipc/event.listen', '{"event":"plugin:install-progress"}'],
      ['/ipc/event.listen', '{"event":"other"}'],
      ['/ipc/event.unlisten', '{"event":"plugin:install-progress","eventId":7}'],
    ]);
  });

  it('sends a call made after listen() once the listener is registered', async () => {
    const order: string[] = [];
    let register: () => void = () => {};
    const fetchImpl = vi.fn(async (url: string) => {
      order.push(`sent ${url}`);
      if (url === '/ipc/event.listen') await new Promise<void>((resolve) => (register = resolve));
      order.push(`answered ${url}`);
      return answer(200, '{"ok":true,"value":1}');
    });
    const transport = httpTransport('t', fetchImpl, () => new EventTarget() as EventSource);
    transport.listen('updater:download', () => {});
    const call = transport.invoke('updater.download_and_install', {});
    await Promise.resolve();
    register();
    await expect(call).resolves.toBe(1);
    expect(order).toEqual([
      'sent /ipc/event.listen',
      'answered /ipc/event.listen',
      'sent /ipc/updater.download_and_install',
      'answered /ipc/updater.download_and_install',
    ]);
  });

  it('without a bridge or token every call fails with a clear text', async () => {
    await expect(pickTransport(undefined, '').invoke('x', {})).rejects.toBe(
      'no connection to the launcher core',
    );
  });
});

describe('update download', () => {
  it('passes the download steps on only while the call runs, failed or not', async () => {
    const handlers = new Set<(payload: unknown) => void>();
    let finish: (outcome: { error?: string }) => void = () => {};
    const bridge: DesktopBridge = {
      invoke: vi.fn(
        (name: string) =>
          new Promise((resolve, reject) => {
            expect(name).toBe('updater.download_and_install');
            finish = ({ error }) => (error ? reject(error) : resolve(null));
          }),
      ),
      listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
        expect(event).toBe('updater:download');
        handlers.add(handler);
        return () => handlers.delete(handler);
      }),
    };
    const client = commandClient(pickTransport(bridge, ''));
    const steps: unknown[] = [];
    for (const error of [undefined, 'signature verification failed: x']) {
      const call = client.downloadAndInstallUpdate((step) => steps.push(step));
      await Promise.resolve();
      for (const handler of handlers) handler({ event: 'Progress', data: { chunkLength: 3 } });
      finish({ error });
      if (error) await expect(call).rejects.toBe(error);
      else await expect(call).resolves.toBeUndefined();
      expect(handlers.size).toBe(0);
    }
    expect(steps).toEqual([
      { event: 'Progress', data: { chunkLength: 3 } },
      { event: 'Progress', data: { chunkLength: 3 } },
    ]);
  });
});

describe('restartApp', () => {
  it('in a tab, waits for the run to end and for the next run to answer', async () => {
    vi.useFakeTimers();
    const calls: string[] = [];
    let endRun!: () => void;
    let answersLeft = 2;
    const transport = {
      watchRun: async () => ({ ended: new Promise<void>((resolve) => (endRun = resolve)) }),
      invoke: async (name: string) => {
        calls.push(name);
        if (name === 'app.version' && answersLeft-- > 0) throw 'bridge unreachable';
        return null;
      },
      listen: () => () => {},
    };
    const restarted = commandClient(transport).restartApp();
    await vi.advanceTimersByTimeAsync(1000);
    // Until the old run has ended, nothing asks the new one.
    expect(calls).toEqual(['process.restart']);
    endRun();
    await vi.advanceTimersByTimeAsync(1000);
    await expect(restarted).resolves.toBe(true);
    expect(calls).toEqual(['process.restart', 'app.version', 'app.version', 'app.version']);
    vi.useRealTimers();
  });

  it('in the desktop window, only asks for the restart', async () => {
    const bridge: DesktopBridge = { invoke: vi.fn(async () => null), listen: vi.fn(() => () => {}) };
    await expect(commandClient(pickTransport(bridge, '')).restartApp()).resolves.toBe(false);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });
});
