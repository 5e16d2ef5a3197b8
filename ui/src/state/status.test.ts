import { describe, expect, it } from 'vitest';
import type { HostInfo, InstalledPlugin, RemotePlugin } from '../ipc/types';
import {
  chooseDescription,
  entriesForView,
  hostLabel,
  hostFitProblem,
  hostLine,
  indexHosts,
  indexInstalled,
  initials,
  pluginStatus,
  type ProgressTable,
} from './status';
import sharedCases from './shared-cases.json';

function entry(id: string, latestVersion = '1.0.0', extra: Partial<RemotePlugin> = {}): RemotePlugin {
  return { id, name: id, hostApp: 'premiere', latestVersion, zxpUrl: `http://x/${id}.zxp`, ...extra };
}

describe('pluginStatus', () => {
  // The same table drives the command line's status tests, so both sides keep one rule.
  const cases = sharedCases.pluginStatus as {
    name: string;
    installed?: InstalledPlugin[];
    progress?: ProgressTable;
    expected: ReturnType<typeof pluginStatus>;
  }[];
  it.each(cases)('$name', ({ installed, progress, expected }) => {
    const index = indexInstalled(installed ?? []);
    expect(pluginStatus(sharedCases.entry, index, progress ?? {})).toEqual(expected);
  });
});

describe('entriesForView', () => {
  const plugins = [
    entry('same', '1.0.0'),
    entry('newer', '1.9.0'),
    entry('empty', '1.0.0'),
    entry('unknown', '1.0.0'),
    entry('absent', '1.0.0'),
    entry('same', '1.0.0'),
  ];
  const installed = indexInstalled([
    { bundleId: 'same', version: '1.0.0' },
    { bundleId: 'newer', version: '1.0.0' },
    { bundleId: 'empty', version: '' },
    { bundleId: 'unknown', version: null },
    { bundleId: 'not-in-catalogue', version: '3.0.0' },
  ]);
  const ids = (list: RemotePlugin[]) => list.map((item) => item.id);

  it.each([
    ['apps', ['same', 'newer', 'empty', 'unknown', 'absent', 'same']],
    ['myPlugins', ['same', 'newer', 'empty', 'unknown', 'same', 'not-in-catalogue']],
    ['updates', ['newer']],
  ] as const)('%s lists %j in catalogue order', (view, expected) => {
    expect(ids(entriesForView(view, plugins, installed))).toEqual(expected);
  });

  it('keeps an installing entry in its views', () => {
    const progress: ProgressTable = {
      newer: { bundleId: 'newer', phase: 'downloading', bytesDone: 1, bytesTotal: 2 },
    };
    expect(pluginStatus(plugins[1], installed, progress).kind).toBe('installing');
    expect(ids(entriesForView('updates', plugins, installed))).toEqual(['newer']);
  });

  it('lists only the installed extensions, from their own records, without a catalogue', () => {
    for (const view of ['apps', 'updates'] as const) {
      expect(entriesForView(view, undefined, installed)).toEqual([]);
    }
    const offline = indexInstalled([
      { bundleId: 'a', version: '1.0.0', name: 'Auto Captions', hostApps: ['premiere'] },
      { bundleId: 'b', version: null, name: null, hostApps: [], scope: 'system' },
    ]);
    expect(entriesForView('myPlugins', undefined, offline)).toEqual([
      { id: 'a', name: 'Auto Captions', hostApp: 'premiere', latestVersion: '', zxpUrl: '' },
      { id: 'b', name: 'b', hostApp: '', latestVersion: '', zxpUrl: '' },
    ]);
  });

  it('prefers the per-user copy of an extension installed in both scopes', () => {
    const user = { bundleId: 'a', version: '2.0.0', scope: 'user' } as const;
    const system = { bundleId: 'a', version: '1.0.0', scope: 'system' } as const;
    expect(indexInstalled([user, system]).get('a')).toBe(user);
    expect(indexInstalled([system, user]).get('a')).toBe(user);
  });
});

describe('chooseDescription', () => {
  it.each([
    ['absent', undefined, 'de', undefined],
    ['null', null, 'de', undefined],
    ['empty text', '', 'de', undefined],
    ['one text for every language', 'Hello', 'ko', 'Hello'],
    ['the page language first', { en: 'Hello', de: 'Hallo' }, 'de', 'Hallo'],
    ['English when the page language is missing', { en: 'Hello', ko: '안녕' }, 'de', 'Hello'],
    ['English when the page language is empty', { de: '', en: 'Hello' }, 'de', 'Hello'],
    ['another language when English is empty too', { de: '', en: '', fr: 'Salut' }, 'de', 'Salut'],
    ['none when every text is empty', { de: '', en: '' }, 'de', undefined],
    ['an empty map', {}, 'en', undefined],
  ] as const)('%s', (_name, description, locale, expected) => {
    expect(chooseDescription(description as RemotePlugin['description'], locale)).toBe(expected);
  });
});

describe('initials', () => {
  it.each([
    ['Color match pro', 'CM'],
    ['auto', 'A'],
    ['  motion   kit  ', 'MK'],
    ['   ', '?'],
    ['', '?'],
    ['\t\n', '?'],
    ['éclair über', 'ÉÜ'],
    ['😀 smile', '😀S'],
  ])('%j gives %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('host label', () => {
  const hosts = indexHosts([
    host('premiere', 'Adobe Premiere Pro'),
    host('afterEffects', 'Adobe\t  After Effects'),
    host('photoshop', 'AdobePhotoshop'),
  ]);
  it.each([
    ['premiere', 'Premiere Pro'],
    ['afterEffects', 'After Effects'],
    ['photoshop', 'AdobePhotoshop'],
    ['illustrator', 'illustrator'],
  ])('%s reads %j', (hostApp, expected) => {
    expect(hostLabel(hostApp, hosts)).toBe(expected);
  });

  it('adds the minimum host version when there is one', () => {
    expect(hostLine('Premiere Pro', '24.0')).toBe('Premiere Pro · 24.0+');
    expect(hostLine('Premiere Pro', '')).toBe('Premiere Pro');
    expect(hostLine('Premiere Pro', null)).toBe('Premiere Pro');
  });
});

function host(id: string, displayName: string): HostInfo {
  return { id, displayName, installed: true, version: '1' };
}

describe('hostFitProblem', () => {
  const hosts = indexHosts([
    { id: 'premiere', displayName: 'Adobe Premiere Pro', installed: true, version: '24.0' },
    { id: 'photoshop', displayName: 'Adobe Photoshop', installed: false, version: null },
  ]);
  it.each([
    ['a newer minimum', 'premiere', '25.0', { host: 'Premiere Pro', min: '25', has: '24.0' }],
    ['a newer minor', 'premiere', '24.1', { host: 'Premiere Pro', min: '24.1', has: '24.0' }],
    ['the same version written shorter', 'premiere', '24', undefined],
    ['an older minimum', 'premiere', '23.5', undefined],
    ['no minimum', 'premiere', null, undefined],
    ['a missing host', 'photoshop', '25.0', undefined],
  ])('%s', (_name, hostApp, minHostVersion, expected) => {
    expect(hostFitProblem(entry('a', '1.0.0', { hostApp, minHostVersion }), hosts)).toEqual(expected);
  });
});
