// How catalogue, hosts, installed extensions and install progress join into what each card
// shows. Plain functions over plain records, recomputed on every draw.
import type { HostInfo, InstalledPlugin, InstallProgress, RemotePlugin } from '../ipc/types';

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

/** Bundle id to installed record; a later record with the same id replaces an earlier one. */
export function indexInstalled(installed: readonly InstalledPlugin[]): InstalledIndex {
  return new Map(installed.map((record) => [record.bundleId, record]));
}

/** True when the installed record names a version that differs from the catalogue's. */
function hasUpdate(record: InstalledPlugin | undefined, latestVersion: string): boolean {
  const version = record?.version;
  return typeof version === 'string' && version !== '' && version !== latestVersion;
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

/** The entries a view lists, in catalogue order. */
export function entriesForView(
  view: CatalogueViewId,
  plugins: readonly RemotePlugin[] | undefined,
  installed: InstalledIndex,
): RemotePlugin[] {
  if (!plugins) return [];
  switch (view) {
    case 'apps':
      return [...plugins];
    case 'myPlugins':
      return plugins.filter((entry) => installed.has(entry.id));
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
