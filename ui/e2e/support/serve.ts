// korvale-serve for one test file: the core behind the loopback bridge, serving the built page,
// pointed at a throw-away prefix and a catalogue address of the test's choosing.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ON_WINDOWS, wineEnv, windowsPath } from './platform';
import { startProgram, type RunningProgram } from './processes';
import type { WinePrefix } from './prefix';

const UI_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const REPO_ROOT = resolve(UI_ROOT, '..');

export const SERVE_PATH =
  process.env.KORVALE_SERVE ?? join(REPO_ROOT, 'build', 'dev', 'src', 'serve', 'korvale-serve');
export const UI_DIST = process.env.KORVALE_UI_DIST ?? join(UI_ROOT, 'dist');
export const SCREENSHOT_DIR =
  process.env.KORVALE_SCREENSHOT_DIR ?? join(REPO_ROOT, 'build', 'dev', 'screenshots');
export const DOWNLOAD_SERVER = join(REPO_ROOT, 'tools', 'download_server.py');

export interface Serve {
  /** The page address with its access token. */
  pageUrl: string;
  program: RunningProgram;
  stop(): Promise<void>;
}

export async function startServe(
  prefix: WinePrefix,
  catalogueUrl: string,
  extra: { args?: string[]; env?: NodeJS.ProcessEnv; embeddedPage?: boolean } = {},
): Promise<Serve> {
  // The page built into korvale-serve, as the programs ship it, or the suite's own build of it.
  const page = extra.embeddedPage ? [] : ['--ui', ON_WINDOWS ? windowsPath(UI_DIST) : UI_DIST];
  if (!extra.embeddedPage && !existsSync(join(UI_DIST, 'index.html'))) {
    throw new Error(`the page is not built: ${UI_DIST}/index.html is missing (npm run build)`);
  }
  const ready = /^listening on http:\/\/127\.0\.0\.1:\d+\/\?token=/;
  const args = ['--catalogue-url', catalogueUrl, ...(extra.args ?? [])];
  // The Windows program runs under Wine in the run's prefix and takes Windows paths.
  const program = ON_WINDOWS
    ? await startProgram(
        'wine',
        [SERVE_PATH, ...page, ...args],
        ready,
        wineEnv({ NO_COLOR: '1', ...extra.env }),
        60_000,
      )
    : await startProgram(
        SERVE_PATH,
        [...page, ...args],
        ready,
        { ...process.env, WINEPREFIX: prefix.path, USER: prefix.user, NO_COLOR: '1', ...extra.env },
      );
  const pageUrl = program.readyLine.replace(/^listening on /, '').trim();
  return { pageUrl, program, stop: () => program.stop() };
}
