// A throw-away Wine-style prefix: the machine hive system.reg, the user's roaming folder under
// drive_c and the dosdevices link for drive C:.
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';

export interface HostRegistration {
  /** Registry product key name under SOFTWARE\Adobe, e.g. "Premiere Pro". */
  productKey: string;
  version: string;
  /** Windows path of the install folder. */
  installPath: string;
}

export class WinePrefix {
  readonly path = mkdtempSync(join(tmpdir(), 'korvale-e2e-prefix-'));
  readonly user = process.env.USER || userInfo().username;

  constructor(hosts: HostRegistration[] = []) {
    mkdirSync(this.roaming, { recursive: true });
    mkdirSync(join(this.path, 'dosdevices'), { recursive: true });
    symlinkSync('../drive_c', join(this.path, 'dosdevices', 'c:'));
    this.writeHosts(hosts);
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

  /** Writes an installed extension: its folder and a CEP manifest with the given version. */
  installExtension(bundleId: string, version: string): void {
    const csxs = join(this.userExtensions, bundleId, 'CSXS');
    mkdirSync(csxs, { recursive: true });
    writeFileSync(
      join(csxs, 'manifest.xml'),
      `<?xml version="1.0" encoding="UTF-8"?>\n` +
        `<ExtensionManifest Version="7.0" ExtensionBundleId="${bundleId}" ` +
        `ExtensionBundleVersion="${version}"></ExtensionManifest>\n`,
    );
  }

  remove(): void {
    rmSync(this.path, { recursive: true, force: true });
  }
}
