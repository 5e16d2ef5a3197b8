import { describe, expect, it, vi } from 'vitest';
import {
  CHECK_INTERVAL_MS,
  progressWidth,
  startUpdateFlow,
  type BannerState,
  type DownloadEvent,
  type Update,
  type UpdateService,
} from './flow';

interface Pending<T> {
  resolve(value: T): void;
  reject(reason: unknown): void;
}

/** A service whose every call waits until the test answers it. */
function fakeService() {
  const checks: Pending<Update | null>[] = [];
  type Download = { update: Update; emit: (e: DownloadEvent) => void; answer: Pending<void> };
  const downloads: Download[] = [];
  const restarts: Pending<void>[] = [];
  const service: UpdateService = {
    check: () => new Promise((resolve, reject) => checks.push({ resolve, reject })),
    downloadAndInstall: (update, emit) =>
      new Promise((resolve, reject) => {
        downloads.push({ update, emit, answer: { resolve, reject } });
      }),
    restart: () => new Promise((resolve, reject) => restarts.push({ resolve, reject })),
  };
  return { service, checks, downloads, restarts };
}

/** Starts a flow with a hand-driven hourly timer and records every state it shows. */
function start(service: UpdateService) {
  const states: BannerState[] = [];
  let hourly: (() => void) | null = null;
  const stopTimer = vi.fn();
  const flow = startUpdateFlow(
    service,
    (state) => states.push(state),
    (task, ms) => {
      expect(ms).toBe(CHECK_INTERVAL_MS);
      hourly = task;
      return stopTimer;
    },
  );
  const hourHasPassed = () => hourly?.();
  return { flow, states, hourHasPassed, stopTimer, last: () => states.at(-1) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const update: Update = { version: '0.4.0', currentVersion: '0.3.13' };

describe('update check', () => {
  it('checks at start: the update, nothing, or the failure without an update', async () => {
    for (const [answer, expected] of [
      [update, { kind: 'available', update }],
      [null, { kind: 'idle' }],
    ] as const) {
      const fake = fakeService();
      const { states } = start(fake.service);
      expect(states).toEqual([{ kind: 'checking' }]);
      fake.checks[0].resolve(answer);
      await settle();
      expect(states).toEqual([{ kind: 'checking' }, expected]);
    }
    const fake = fakeService();
    const { last } = start(fake.service);
    fake.checks[0].reject('http: error sending request for url (https://x/latest.json)');
    await settle();
    expect(last()).toEqual({
      kind: 'error',
      message: 'http: error sending request for url (https://x/latest.json)',
    });
  });

  it('checks again every hour, and Close hides the banner until then', async () => {
    const fake = fakeService();
    const { flow, hourHasPassed, last } = start(fake.service);
    fake.checks[0].reject(new Error('offline'));
    await settle();
    expect(last()).toEqual({ kind: 'error', message: 'offline' });
    flow.close();
    expect(last()).toEqual({ kind: 'idle' });
    expect(fake.checks).toHaveLength(1);

    hourHasPassed();
    expect(last()).toEqual({ kind: 'checking' });
    fake.checks[1].resolve(update);
    await settle();
    expect(last()).toEqual({ kind: 'available', update });
  });

  it('stops checking and drops late answers once stopped', async () => {
    const fake = fakeService();
    const { flow, states, stopTimer } = start(fake.service);
    flow.stop();
    expect(stopTimer).toHaveBeenCalledOnce();
    fake.checks[0].resolve(update);
    await settle();
    expect(states).toEqual([{ kind: 'checking' }]);
  });
});

describe('download and install', () => {
  it('counts bytes from the progress events, installs, and restarts when ready', async () => {
    const fake = fakeService();
    const { flow, states } = start(fake.service);
    fake.checks[0].resolve(update);
    await settle();
    states.length = 0;

    const applied = flow.apply(update);
    expect(states).toEqual([{ kind: 'downloading', downloaded: 0, total: undefined }]);
    const { emit, answer } = fake.downloads[0];
    expect(fake.downloads[0].update).toBe(update);
    emit({ event: 'Started', data: { contentLength: 1000 } });
    expect(states).toHaveLength(1); // the total is remembered, not drawn yet
    emit({ event: 'Progress', data: { chunkLength: 400 } });
    emit({ event: 'Progress', data: { chunkLength: 700 } });
    emit({ event: 'Finished' });
    expect(states.slice(1)).toEqual([
      { kind: 'downloading', downloaded: 400, total: 1000 },
      { kind: 'downloading', downloaded: 1100, total: 1000 },
      { kind: 'installing' },
    ]);
    expect(fake.restarts).toHaveLength(0);
    answer.resolve();
    await settle();
    expect(states.at(-1)).toEqual({ kind: 'ready' });
    expect(fake.restarts).toHaveLength(1);
    fake.restarts[0].resolve();
    await applied;
    expect(states.at(-1)).toEqual({ kind: 'ready' });
  });

  it('keeps the update on failure so that Retry starts again from zero', async () => {
    const fake = fakeService();
    const { flow, last } = start(fake.service);
    fake.checks[0].resolve(update);
    await settle();

    void flow.apply(update);
    fake.downloads[0].emit({ event: 'Started', data: { contentLength: null } });
    fake.downloads[0].emit({ event: 'Progress', data: { chunkLength: 10 } });
    expect(last()).toEqual({ kind: 'downloading', downloaded: 10, total: undefined });
    fake.downloads[0].answer.reject('signature verification failed: the file does not match');
    await settle();
    expect(last()).toEqual({
      kind: 'error',
      message: 'signature verification failed: the file does not match',
      update,
    });

    void flow.apply(update);
    expect(last()).toEqual({ kind: 'downloading', downloaded: 0, total: undefined });
    fake.downloads[1].answer.resolve();
    await settle();
    fake.restarts[0].reject('cannot restart');
    await settle();
    expect(last()).toEqual({ kind: 'error', message: 'cannot restart', update });
  });

  it('lets an hourly check run during a download, which then shows itself again', async () => {
    const fake = fakeService();
    const { flow, hourHasPassed, last } = start(fake.service);
    fake.checks[0].resolve(update);
    await settle();
    void flow.apply(update);
    hourHasPassed();
    expect(last()).toEqual({ kind: 'checking' });
    fake.checks[1].resolve(update);
    await settle();
    expect(last()).toEqual({ kind: 'available', update });
    fake.downloads[0].emit({ event: 'Progress', data: { chunkLength: 5 } });
    expect(last()).toEqual({ kind: 'downloading', downloaded: 5, total: undefined });
  });
});

describe('progress bar width', () => {
  it.each([
    [0, undefined, '50%'],
    [500, undefined, '50%'],
    [500, 0, '50%'],
    [0, 1000, '0%'],
    [250, 1000, '25%'],
    [1000, 1000, '100%'],
    [1500, 1000, '150%'],
  ])('%d of %s bytes → %s', (downloaded, total, width) => {
    expect(progressWidth(downloaded, total)).toBe(width);
  });
});
