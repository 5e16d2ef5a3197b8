import { describe, expect, it } from 'vitest';
import type { InstallProgress } from '../ipc/types';
import { formatBytes } from './bytes';
import sharedCases from './shared-cases.json';
import {
  applyProgressEvent,
  phaseLabelKey,
  progressBytesText,
  progressPercent,
  withoutProgress,
} from './progress';
import { initialLauncherState, launcherReducer, readProgressEvent } from './launcher';

describe('formatBytes', () => {
  // Shared with the command line's byte display.
  it.each(sharedCases.formatBytes as [number, string][])('%i bytes read %s', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });
});

describe('progress block', () => {
  const progress = (bytesDone: number, bytesTotal?: number | null, phase = 'downloading') =>
    ({ bundleId: 'a', phase, bytesDone, bytesTotal }) as InstallProgress;

  it.each([
    ['unknown total', progress(5120, null), '5 KB', 100],
    ['absent total', progress(5120), '5 KB', 100],
    ['zero total', progress(0, 0), '0 B', 100],
    ['half way', progress(1536, 3072), '2 KB / 3 KB', 50],
    ['more than the total', progress(4096, 2048), '4 KB / 2 KB', 100],
    ['verifying without a total', progress(0, null, 'verifying'), '0 B', 100],
  ])('%s', (_name, record, text, percent) => {
    expect(progressBytesText(record)).toBe(text);
    expect(progressPercent(record)).toBe(percent);
  });

  it.each([
    ['downloading', 'plugin.phaseDownloading'],
    ['verifying', 'plugin.phaseVerifying'],
    ['installing', 'plugin.phaseInstalling'],
    ['done', 'plugin.phaseDone'],
    ['unpacking', undefined],
    ['toString', undefined],
  ])('phase %s has label key %s', (phase, key) => {
    expect(phaseLabelKey(phase)).toBe(key);
  });
});

describe('progress table', () => {
  const event = (bundleId: string, phase: string, bytesDone = 0): InstallProgress => ({
    bundleId,
    phase,
    bytesDone,
    bytesTotal: null,
  });

  it('keeps the last event per extension, drops it on cancel and keeps it after done', () => {
    let table = applyProgressEvent({}, event('a', 'downloading', 10));
    table = applyProgressEvent(table, event('b', 'downloading', 5));
    table = applyProgressEvent(table, event('a', 'downloading', 20));
    expect(table.a.bytesDone).toBe(20);
    table = applyProgressEvent(table, event('b', 'cancelled'));
    expect(Object.keys(table)).toEqual(['a']);
    table = applyProgressEvent(table, event('a', 'done'));
    expect(table.a.phase).toBe('done');
    expect(withoutProgress(table, 'missing')).toBe(table);
  });

  it('reads only well-formed events', () => {
    expect(readProgressEvent({ bundleId: 'a', phase: 'done', bytesDone: 3, bytesTotal: 3 })).toEqual(
      { bundleId: 'a', phase: 'done', bytesDone: 3, bytesTotal: 3 },
    );
    expect(readProgressEvent({ bundleId: 'a', phase: 'verifying' })).toEqual({
      bundleId: 'a',
      phase: 'verifying',
      bytesDone: 0,
      bytesTotal: null,
    });
    for (const bad of [null, 'x', 3, { phase: 'done' }, { bundleId: 'a', phase: 7 }]) {
      expect(readProgressEvent(bad)).toBeUndefined();
    }
  });
});

describe('launcher state', () => {
  const catalogue = { plugins: [] };
  const at = new Date(2026, 0, 1, 12, 0, 0);

  it('keeps the earlier catalogue and last-checked time when a fetch fails', () => {
    let state = launcherReducer(initialLauncherState, { type: 'catalogueFetched', catalogue, at });
    state = launcherReducer(state, { type: 'catalogueFailed', error: 'http: boom' });
    expect(state.catalogue).toBe(catalogue);
    expect(state.lastChecked).toBe(at);
    expect(state.catalogueError).toBe('http: boom');
    state = launcherReducer(state, { type: 'catalogueFetched', catalogue, at });
    expect(state.catalogueError).toBeUndefined();
  });

  it('starts on My plugins with version 0.1.0 and nothing loaded', () => {
    expect(initialLauncherState).toMatchObject({
      view: 'myPlugins',
      hosts: [],
      installed: [],
      appVersion: '0.1.0',
      progress: {},
    });
    expect(initialLauncherState.catalogue).toBeUndefined();
    expect(initialLauncherState.lastChecked).toBeUndefined();
  });
});
