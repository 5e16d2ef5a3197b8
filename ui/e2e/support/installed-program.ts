// The Windows program as a user has it: KorvaleLauncher.exe installed by its setup into the run's
// Wine prefix, started from its install folder, showing its page in a browser found through
// App Paths\msedge.exe. Wine has no Edge: the stand-in browser (tests/win32) is registered there
// and writes every start, with the page address it was given, to browser.log in its folder.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { expect } from 'vitest';
import { runWine, wineEnv, wineOutput, windowsPath, winePrefix } from './platform';

export const SETUP = process.env.KORVALE_SETUP ?? '';
export const NEWER_SETUP = process.env.KORVALE_NEWER_SETUP ?? '';
export const NEWER_VERSION = process.env.KORVALE_NEWER_VERSION ?? '';
export const STAND_IN_BROWSER = process.env.KORVALE_STAND_IN_BROWSER ?? '';

const PROGRAM = 'KorvaleLauncher.exe';
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvaleLauncher';
const EDGE_APP_PATH = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe';
const PAGE_ADDRESS = /--app="?(http:\/\/127\.0\.0\.1:\d+\/\?token=[^"\s]+)/;

/** The user's local application data folder of the prefix (%LOCALAPPDATA%), on this machine. */
export function localAppData(): string {
  const user = process.env.USER || userInfo().username;
  return join(winePrefix(), 'drive_c', 'users', user, 'AppData', 'Local');
}

export function installFolder(): string {
  return join(localAppData(), 'Programs', 'KorvaleLauncher');
}

/** Runs a setup silently (/S) to its end. */
export function installSilently(setup: string): void {
  runWine([setup, '/S']);
}

/** A value of the setup's "Add or remove programs" entry, or null when there is none. */
export function uninstallEntry(value: string): string | null {
  try {
    const output = wineOutput(['reg', 'query', UNINSTALL_KEY, '/v', value]);
    const match = new RegExp(`${value}\\s+REG_\\w+\\s+(.*)`).exec(output);
    return match ? match[1].trim() : null;
  } catch {
    return null;
  }
}

/** Registers the stand-in as the user's Edge, as Edge's own installer registers itself. */
export function registerStandInBrowser(): void {
  if (!existsSync(STAND_IN_BROWSER)) throw new Error(`no stand-in browser at ${STAND_IN_BROWSER}`);
  runWine(['reg', 'add', EDGE_APP_PATH, '/ve', '/d', windowsPath(STAND_IN_BROWSER), '/f']);
}

/** Ends whatever the installed program left running and removes the program and the entry. */
export function uninstall(): void {
  for (const image of [PROGRAM, 'korvale_stand_in_browser.exe']) {
    try {
      runWine(['taskkill', '/f', '/im', image]);
    } catch {
      // none running
    }
  }
  const uninstaller = join(installFolder(), 'uninstall.exe');
  // In place (_?=): the uninstaller then ends when it is done instead of handing over to a copy.
  if (existsSync(uninstaller)) runWine([uninstaller, '/S', `_?=${windowsPath(installFolder())}`]);
  rmSync(installFolder(), { recursive: true, force: true });
  try {
    runWine(['reg', 'delete', EDGE_APP_PATH, '/f']);
  } catch {
    // not registered
  }
}

/** One start of the installed program, and what its browser was asked to show. */
export class InstalledProgram {
  private constructor(
    readonly browserDir: string,
    readonly process: ChildProcess,
  ) {}

  /** Starts the installed KorvaleLauncher.exe with `args`, and `env` in its environment. */
  static start(args: string[], env: NodeJS.ProcessEnv = {}): InstalledProgram {
    const browserDir = mkdtempSync(join(tmpdir(), 'korvale-e2e-browser-'));
    const child = spawn('wine', [join(installFolder(), PROGRAM), ...args], {
      env: wineEnv({ KORVALE_STAND_IN_DIR: windowsPath(browserDir), ...env }),
      stdio: 'ignore',
    });
    return new InstalledProgram(browserDir, child);
  }

  /** The stand-in browser's log: "start <pid> <command line>", "page …", "call …" lines. */
  browserLog(): string[] {
    const file = join(this.browserDir, 'browser.log');
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  }

  /** The page addresses the browser was started with, in order. */
  pageAddresses(): string[] {
    return this.browserLog()
      .filter((line) => line.startsWith('start '))
      .map((line) => PAGE_ADDRESS.exec(line)?.[1])
      .filter((address): address is string => address !== undefined);
  }

  /** The address of the `count`th browser start, once the program has made it. */
  async pageAddress(count = 1, timeout = 60_000): Promise<string> {
    await expect.poll(() => this.pageAddresses().length, { timeout }).toBeGreaterThanOrEqual(count);
    return this.pageAddresses()[count - 1];
  }

  /** Whether the first program process (the one this test started) is still running. */
  get running(): boolean {
    return this.process.exitCode === null && this.process.signalCode === null;
  }

  /** Closes the browser window as the user would (the program then ends) and removes the log. */
  async close(): Promise<void> {
    writeFileSync(join(this.browserDir, 'close'), '');
    if (this.running) {
      await new Promise<void>((resolve) => {
        const force = setTimeout(() => this.process.kill('SIGKILL'), 20_000);
        this.process.once('exit', () => {
          clearTimeout(force);
          resolve();
        });
      });
    }
    rmSync(this.browserDir, { recursive: true, force: true });
  }
}
