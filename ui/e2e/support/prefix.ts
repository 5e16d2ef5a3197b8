// A throw-away Wine-style prefix: the machine hive system.reg, the user's roaming folder under
// drive_c and the dosdevices link for drive C:. In the Windows run it is the run's real Wine
// prefix instead: hosts go into Wine's registry, and the user's folders are emptied for each
// launcher rather than made anew.
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { linuxPathOnDriveC, ON_WINDOWS, runWine, winePrefix } from './platform';

export interface HostRegistration {
  /** Registry product key name under SOFTWARE\Adobe, e.g. "Premiere Pro". */
  productKey: string;
  version: string;
  /** Windows path of the install folder. */
  installPath: string;
}

const ADOBE_KEY = 'HKLM\\Software\\Adobe';

export class WinePrefix {
  readonly path = ON_WINDOWS ? winePrefix() : mkdtempSync(join(tmpdir(), 'korvale-e2e-prefix-'));
  readonly user = process.env.USER || userInfo().username;

  constructor(hosts: HostRegistration[] = []) {
    if (ON_WINDOWS) {
      this.clearUserFolders();
    } else {
      mkdirSync(this.roaming, { recursive: true });
      mkdirSync(join(this.path, 'dosdevices'), { recursive: true });
      symlinkSync('../drive_c', join(this.path, 'dosdevices', 'c:'));
    }
    this.writeHosts(hosts);
  }

  /** A path the core answered, as a path of this machine (in the Windows run: in the prefix). */
  localPath(answered: string): string {
    return ON_WINDOWS ? linuxPathOnDriveC(answered) : answered;
  }

  get driveC(): string {
    return join(this.path, 'drive_c');
  }

  get roaming(): string {
    return join(this.driveC, 'users', this.user, 'AppData', 'Roaming');
  }

  get userExtensions(): string {
    return join(this.roaming, 'Adobe', 'CEP', 'extensions');
  }

  /** Replaces the hive with one version key per registered host. */
  writeHosts(hosts: HostRegistration[]): void {
    if (ON_WINDOWS) {
      this.writeRegistryHosts(hosts);
      return;
    }
    const escape = (text: string) => text.replace(/\\/g, '\\\\');
    const keys = hosts.map(
      (host) =>
        `[Software\\\\Adobe\\\\${host.productKey}\\\\${host.version}] 1700000000\n` +
        `"InstallPath"="${escape(host.installPath)}"\n`,
    );
    writeFileSync(
      join(this.path, 'system.reg'),
      'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n' +
        keys.join('\n'),
    );
  }

  /** The all-users extensions folder, where the core finds it with no environment set. */
  get systemExtensions(): string {
    return join(this.driveC, 'Program Files (x86)', 'Common Files', 'Adobe', 'CEP', 'extensions');
  }

  /** Writes an installed extension: its folder and a CEP manifest with the given version, and
   * with a name and the hosts (CEP codes such as "PPRO") when given. */
  installExtension(
    bundleId: string,
    version: string,
    extra: { name?: string; hosts?: string[]; hostVersion?: string; scope?: 'user' | 'system' } = {},
  ): void {
    const folder = extra.scope === 'system' ? this.systemExtensions : this.userExtensions;
    const csxs = join(folder, bundleId, 'CSXS');
    mkdirSync(csxs, { recursive: true });
    const name = extra.name === undefined ? '' : ` ExtensionBundleName="${extra.name}"`;
    const range = extra.hostVersion ?? '[22.0,99.9]';
    const hosts = (extra.hosts ?? []).map((code) => `<Host Name="${code}" Version="${range}"/>`);
    writeFileSync(
      join(csxs, 'manifest.xml'),
      `<?xml version="1.0" encoding="UTF-8"?>\n` +
        `<ExtensionManifest Version="7.0" ExtensionBundleId="${bundleId}"${name} ` +
        `ExtensionBundleVersion="${version}"><ExecutionEnvironment><HostList>${hosts.join('')}` +
        `</HostList></ExecutionEnvironment></ExtensionManifest>\n`,
    );
  }

  remove(): void {
    if (ON_WINDOWS) {
      this.clearUserFolders();
      this.writeRegistryHosts([]);
      return;
    }
    rmSync(this.path, { recursive: true, force: true });
  }

  /** The Windows run: the hosts as Wine's registry holds them, written by Wine's reg.exe. */
  private writeRegistryHosts(hosts: HostRegistration[]): void {
    try {
      runWine(['reg', 'delete', ADOBE_KEY, '/f']);
    } catch {
      // no key yet
    }
    for (const host of hosts) {
      const key = `${ADOBE_KEY}\\${host.productKey}\\${host.version}`;
      runWine(['reg', 'add', key, '/v', 'InstallPath', '/t', 'REG_SZ', '/d', host.installPath, '/f']);
    }
  }

  /** The Windows run: what earlier launchers installed, downloaded or unpacked goes. */
  private clearUserFolders(): void {
    for (const folder of [
      this.userExtensions,
      join(this.roaming, 'KorvaleLauncher'),
      join(this.driveC, 'Program Files (x86)', 'Common Files', 'Adobe'),
    ]) {
      rmSync(folder, { recursive: true, force: true });
    }
  }
}
