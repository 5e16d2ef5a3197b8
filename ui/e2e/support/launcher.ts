// One launcher under test: a prefix, korvale-serve on it, and a chromium page showing it.
import { createServer } from 'node:net';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { openBrowser, type BrowserSession } from './browser';
import { WinePrefix, type HostRegistration } from './prefix';
import { SCREENSHOT_DIR, startServe, type Serve } from './serve';

export interface LauncherOptions {
  catalogueUrl: string;
  hosts?: HostRegistration[];
  installed?: Record<string, string>;
  width?: number;
  colorScheme?: 'light' | 'dark';
  /** More korvale-serve options, and variables for its environment. */
  serveArgs?: string[];
  serveEnv?: NodeJS.ProcessEnv;
  /** Serve the page built into korvale-serve instead of the suite's build of it. */
  embeddedPage?: boolean;
  /** Runs on the browser's page before it opens the launcher's (to hold requests, say). */
  beforeLoad?: (page: Page) => Promise<unknown>;
}

export interface Launcher {
  prefix: WinePrefix;
  serve: Serve;
  browser: BrowserSession;
  page: Page;
  /** The answer of one bridge call, made the way the page makes it. */
  call(name: string, args?: Record<string, unknown>): Promise<BridgeAnswer>;
  close(): Promise<void>;
}

export const PREMIERE: HostRegistration = {
  productKey: 'Premiere Pro',
  version: '24.0',
  installPath: 'C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024',
};
export const PHOTOSHOP: HostRegistration = {
  productKey: 'Photoshop',
  version: '25.0',
  installPath: 'C:\\Program Files\\Adobe\\Adobe Photoshop 2024',
};

export async function startLauncher(options: LauncherOptions): Promise<Launcher> {
  const prefix = new WinePrefix(options.hosts ?? []);
  for (const [bundleId, version] of Object.entries(options.installed ?? {})) {
    prefix.installExtension(bundleId, version);
  }
  const serve = await startServe(prefix, options.catalogueUrl, {
    args: options.serveArgs,
    env: options.serveEnv,
    embeddedPage: options.embeddedPage,
  });
  const browser = await openBrowser({ width: options.width, colorScheme: options.colorScheme });
  const { page } = browser;
  await options.beforeLoad?.(page);
  await page.goto(serve.pageUrl);
  return {
    prefix,
    serve,
    browser,
    page,
    call: (name, args) => bridgeCall(serve.pageUrl, name, args),
    async close() {
      await browser.close();
      await serve.stop();
      prefix.remove();
    },
  };
}

export interface BridgeAnswer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

/** One bridge call to the program serving `pageUrl` (the page's address with its token), made the
 * way the page makes it. */
export async function bridgeCall(
  pageUrl: string,
  name: string,
  args: Record<string, unknown> = {},
): Promise<BridgeAnswer> {
  const origin = new URL(pageUrl);
  const response = await fetch(new URL(`/ipc/${name}`, origin), {
    method: 'POST',
    headers: {
      'X-Korvale-Token': origin.searchParams.get('token') ?? '',
      'Content-Type': 'application/json',
    },
    body: JSON.stringify(args),
  });
  return response.json() as Promise<BridgeAnswer>;
}

/** An address on 127.0.0.1 where nothing listens. */
export async function closedAddress(path = '/updater/manifest.json'): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}${path}`;
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  // Transitions are finished first, so a picture taken right after a theme switch is settled.
  await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`), animations: 'disabled' });
}

/** The value of a design token on the document root. */
export function token(page: Page, name: string): Promise<string> {
  return page.evaluate(
    (property) => getComputedStyle(document.documentElement).getPropertyValue(property).trim(),
    name,
  );
}
