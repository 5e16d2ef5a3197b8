// Debian's chromium driven by playwright-core, with a fresh profile per launch and no traffic
// beyond the loopback address.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export const CHROMIUM_PATH = process.env.KORVALE_CHROMIUM ?? '/usr/bin/chromium';

export interface BrowserSession {
  context: BrowserContext;
  page: Page;
  /** Every request the pages made to a host other than the loopback address (all refused). */
  offLoopback: string[];
  close(): Promise<void>;
}

export async function openBrowser(
  options: { width?: number; height?: number; colorScheme?: 'light' | 'dark' } = {},
): Promise<BrowserSession> {
  const profile = mkdtempSync(join(tmpdir(), 'korvale-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM_PATH,
    headless: true,
    viewport: { width: options.width ?? 1200, height: options.height ?? 800 },
    colorScheme: options.colorScheme ?? 'light',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  // The machine has no network: refuse every request beyond the loopback address at once, as a
  // machine without one would, and keep the address so a test can tell none was attempted.
  const offLoopback: string[] = [];
  const beyondLoopback = /^(?!(https?|wss?):\/\/(127\.0\.0\.1|localhost)[:/])(https?|wss?):/;
  await context.route(beyondLoopback, (route) => {
    offLoopback.push(route.request().url());
    return route.abort('internetdisconnected');
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    offLoopback,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
