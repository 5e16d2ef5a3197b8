// The browser suite runs twice: against the Linux korvale-serve over a Wine-style stand-in prefix,
// and (KORVALE_E2E_WINDOWS=1) against korvale-serve.exe under Wine, on the test run's real Wine
// prefix: hosts in Wine's registry, extensions in the prefix's real AppData.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

export const ON_WINDOWS = process.env.KORVALE_E2E_WINDOWS === '1';

/** The Wine prefix of the Windows run (made by the test run, never ~/.wine). */
export function winePrefix(): string {
  const prefix = process.env.WINEPREFIX;
  if (!prefix) throw new Error('the Windows run needs WINEPREFIX: the test run makes one');
  return prefix;
}

/** The environment of a Wine program of the Windows run. */
export function wineEnv(extra: NodeJS.ProcessEnv = {}): NodeJS.ProcessEnv {
  return {
    ...process.env,
    WINEPREFIX: winePrefix(),
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml,winemenubuilder.exe=d',
    ...extra,
  };
}

/** The Windows path of a file of the Linux machine (Wine's drive Z: is the Linux root). */
export function windowsPath(linuxPath: string): string {
  return `Z:${linuxPath.replace(/\//g, '\\')}`;
}

/** The Linux path of a path on the prefix's drive C:. */
export function linuxPathOnDriveC(windows: string): string {
  const match = /^[cC]:[\\/](.*)$/.exec(windows);
  if (!match) throw new Error(`not a path on drive C: ${windows}`);
  return join(winePrefix(), 'drive_c', ...match[1].split(/[\\/]/));
}

/** Runs a Windows program of the prefix (reg.exe and the like) to its end. */
export function runWine(args: string[]): void {
  execFileSync('wine', args, { env: wineEnv(), stdio: 'ignore' });
}

/** Runs a Windows program of the prefix to its end and returns what it wrote to its output. */
export function wineOutput(args: string[]): string {
  return execFileSync('wine', args, { env: wineEnv(), encoding: 'utf8' });
}
