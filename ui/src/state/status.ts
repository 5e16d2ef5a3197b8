// How catalogue, hosts, installed extensions and install progress join into what each card
// shows. Plain functions over plain records, recomputed on every draw.
import type { HostInfo, InstalledPlugin, InstallProgress, RemotePlugin } from '../ipc/types';
import { isNewerVersion } from './semver';

export type PluginStatus =
  | { kind: 'notInstalled' }
  | { kind: 'upToDate'; installedVersion: string }
  | { kind: 'updateAvailable'; installedVersion: string; latestVersion: string }
  | { kind: 'installing'; progress: InstallProgress };

export type ViewId = 'myPlugins' | 'apps' | 'updates' | 'settings';
export type CatalogueViewId = Exclude<ViewId, 'settings'>;

export const VIEWS: readonly ViewId[] = ['myPlugins', 'apps', 'updates', 'settings'];

export type HostIndex = Map<string, HostInfo>;
export type InstalledIndex = Map<string, InstalledPlugin>;
export type ProgressTable = Record<string, InstallProgress>;

/** Host id to record; a later record with the same id replaces an earlier one. */
export function indexHosts(hosts: readonly HostInfo[]): HostIndex {
  return new Map(hosts.map((host) => [host.id, host]));
}

/** Bundle id to installed record; a later record with the same id replaces an earlier one,
 * except that an all-users copy never hides a per-user one (the copy CEP loads first). */
export function indexInstalled(installed: readonly InstalledPlugin[]): InstalledIndex {
  const index: InstalledIndex = new Map();
  for (const record of installed) {
    const known = index.get(record.bundleId);
    if (known && known.scope !== 'system' && record.scope === 'system') continue;
    index.set(record.bundleId, record);
  }
  return index;
}

/** The card of an installed extension the catalogue does not list (or that is shown while the
 * catalogue cannot be had): its name and host from its own manifest, and no latest version. */
export function inventoryEntry(record: InstalledPlugin): RemotePlugin {
  return {
    id: record.bundleId,
    name: record.name || record.bundleId,
    hostApp: record.hostApps?.[0] ?? '',
    latestVersion: '',
    zxpUrl: '',
  };
}

/** True when the catalogue's version is a newer semantic version than the installed one: an
 * installed version that is newer, or that is no semantic version, is never offered a downgrade. */
function hasUpdate(record: InstalledPlugin | undefined, latestVersion: string): boolean {
  const version = record?.version;
  return typeof version === 'string' && isNewerVersion(latestVersion, version);
}

export function pluginStatus(
  entry: RemotePlugin,
  installed: InstalledIndex,
  progress: ProgressTable,
): PluginStatus {
  const running = Object.hasOwn(progress, entry.id) ? progress[entry.id] : undefined;
  if (running && running.phase !== 'done') return { kind: 'installing', progress: running };
  const record = installed.get(entry.id);
  if (!record) return { kind: 'notInstalled' };
  if (hasUpdate(record, entry.latestVersion)) {
    return {
      kind: 'updateAvailable',
      installedVersion: record.version as string,
      latestVersion: entry.latestVersion,
    };
  }
  return { kind: 'upToDate', installedVersion: record.version ?? '?' };
}

/** The entries a view lists, in catalogue order; "My plugins" then lists the installed
 * extensions the catalogue lacks, by name, so that it never depends on the catalogue. */
export function entriesForView(
  view: CatalogueViewId,
  plugins: readonly RemotePlugin[] | undefined,
  installed: InstalledIndex,
): RemotePlugin[] {
  if (view === 'myPlugins') {
    const listed = (plugins ?? []).filter((entry) => installed.has(entry.id));
    const catalogued = new Set(listed.map((entry) => entry.id));
    const others = [...installed.values()]
      .filter((record) => !catalogued.has(record.bundleId))
      .map(inventoryEntry)
      .sort((a, b) => a.name.localeCompare(b.name));
    return [...listed, ...others];
  }
  if (!plugins) return [];
  switch (view) {
    case 'apps':
      return [...plugins];
    case 'updates':
      return plugins.filter((entry) => hasUpdate(installed.get(entry.id), entry.latestVersion));
  }
}

/** A host's display name without the leading word "Adobe" and the white space after it. */
export function shortHostName(host: HostInfo): string {
  return host.displayName.replace(/^Adobe\s+/, '');
}

/** The host label of an entry's host, or the wire name when no host record has that id. */
export function hostLabel(hostApp: string, hosts: HostIndex): string {
  const host = hosts.get(hostApp);
  return host ? shortHostName(host) : hostApp;
}

export function isHostPresent(hostApp: string, hosts: HostIndex): boolean {
  return hosts.get(hostApp)?.installed === true;
}

/** Up to two upper-case initials of the name's first words, "?" for a name without words. */
export function initials(name: string): string {
  const words = name.split(/\s+/).filter((word) => word !== '');
  const firstCharacter = (word: string) => (Array.from(word)[0] ?? '').toUpperCase();
  if (words.length === 0) return '?';
  return words.slice(0, 2).map(firstCharacter).join('');
}

/** The description for the page language, then English, then any other non-empty text. */
export function chooseDescription(
  description: RemotePlugin['description'],
  locale: string,
): string | undefined {
  if (description === undefined || description === null || description === '') return undefined;
  if (typeof description === 'string') return description;
  const usable = (text: unknown): text is string => typeof text === 'string' && text !== '';
  const own = (code: string) => (Object.hasOwn(description, code) ? description[code] : undefined);
  const localized = own(locale);
  if (usable(localized)) return localized;
  const english = own('en');
  if (usable(english)) return english;
  return Object.values(description).find(usable);
}

/** The host line of a card: the host label, and " · 24.0+" when a minimum version is given. */
export function hostLine(label: string, minHostVersion: string | null | undefined): string {
  return minHostVersion ? `${label} · ${minHostVersion}+` : label;
}

/** Version numbers compared one by one, a missing number counting as 0 (24 equals 24.0). */
function compareHostVersions(a: string, b: string): number {
  const left = a.split('.').map((part) => Number.parseInt(part, 10) || 0);
  const right = b.split('.').map((part) => Number.parseInt(part, 10) || 0);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const order = (left[i] ?? 0) - (right[i] ?? 0);
    if (order !== 0) return Math.sign(order);
  }
  return 0;
}

/** A host version without its trailing zero parts: "25" for "25.0", "24.1" for "24.1.0". */
function shortVersion(version: string): string {
  return version.replace(/(\.0+)+$/, '');
}

/** What the catalogue already tells before an install: the entry needs a newer version of its host
 * than this computer has. Undefined when it fits, when the host is missing (the install button
 * says so itself) or when either version is unknown. */
export function hostFitProblem(
  entry: RemotePlugin,
  hosts: HostIndex,
): { host: string; min: string; has: string } | undefined {
  const host = hosts.get(entry.hostApp);
  const min = entry.minHostVersion;
  if (!host?.installed || !host.version || !min) return undefined;
  if (compareHostVersions(host.version, min) >= 0) return undefined;
  return { host: shortHostName(host), min: shortVersion(min), has: host.version };
}
