// The Windows program as a user gets it, under Wine: its setup installs it silently, it starts from
// its install folder and opens its page in the browser registered as Edge, and chromium drives that
// page through the program's own bridge: the catalogue, an install for all users refused where the
// user may not write, an install with progress into the prefix's AppData, the update offer of a
// signed feed, and the self-update end to end, where "Install + restart" runs the newer setup
// passively and the newer program is the one that starts, on the same origin (the page keeps its
// language), with the options of the old one, and with the downloaded setup gone.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, type BrowserSession } from './support/browser';
import { DownloadServer } from './support/download-server';
import {
  InstalledProgram,
  installFolder,
  installSilently,
  localAppData,
  NEWER_SETUP,
  NEWER_VERSION,
  registerStandInBrowser,
  SETUP,
  uninstall,
  uninstallEntry,
} from './support/installed-program';
import { bridgeCall, PHOTOSHOP, PREMIERE, screenshot } from './support/launcher';
import { writeCatalogue, writePackage } from './support/packages';
import { ON_WINDOWS } from './support/platform';
import { WinePrefix } from './support/prefix';
import { bannerText, recordBanner } from './support/update-banner';
import { FEED_PATH, UpdateFeed } from './support/update-feed';

// Only the Windows run that built the setups (ctest's windows_program_e2e) has them.
const INSTALLED = ON_WINDOWS && SETUP !== '';
const VERSION = process.env.KORVALE_VERSION ?? '';
const CAPTIONS = 'com.korvale.captions';
const PACKAGE_BYTES = 384 * 1024;

let root: string | undefined;
let server: DownloadServer | undefined;
let feed: UpdateFeed | undefined;
let prefix: WinePrefix | undefined;
let program: InstalledProgram | undefined;
let browser: BrowserSession | undefined;
let firstAddress = '';

beforeAll(async () => {
  if (!INSTALLED) return;
  root = mkdtempSync(join(tmpdir(), 'korvale-e2e-server-'));
  server = await DownloadServer.start(root);
  writePackage(join(root, 'pkg', 'captions.zxp'), {
    bundleId: CAPTIONS,
    version: '1.1.0',
    payloadBytes: PACKAGE_BYTES,
  });
  writeCatalogue(join(root, 'catalogue.json'), [
    {
      id: CAPTIONS,
      name: 'Auto Captions',
      hostApp: 'premiere',
      latestVersion: '1.1.0',
      minHostVersion: '24.0',
      description: 'Captions from the timeline audio.',
      zxpUrl: server.url('/pkg/captions.zxp'),
    },
    // Listed only, so the window shows a catalogue as a user sees one.
    {
      id: 'com.korvale.colour',
      name: 'Colour Match',
      hostApp: 'photoshop',
      latestVersion: '2.0.0',
      description: 'Matches colours between shots.',
      zxpUrl: server.url('/pkg/colour.zxp'),
    },
    {
      id: 'com.korvale.motion',
      name: 'Motion Kit',
      hostApp: 'afterEffects',
      latestVersion: '3.0.0',
      description: 'Presets for titles and transitions.',
      zxpUrl: server.url('/pkg/motion.zxp'),
    },
  ]);
  // Slow enough for the progress to be seen on its way.
  await server.setRules({ '/pkg/captions.zxp': { slow: { bytes: 32 * 1024, interval_ms: 100 } } });
  feed = await UpdateFeed.start();
  feed.publish(NEWER_VERSION, readFileSync(NEWER_SETUP));
  prefix = new WinePrefix([PREMIERE, PHOTOSHOP]);
  installSilently(SETUP);
  registerStandInBrowser();
});

afterAll(async () => {
  await browser?.close();
  await program?.close();
  if (INSTALLED) uninstall();
  prefix?.remove();
  await feed?.stop();
  await server?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

function card(page: Page, name: string) {
  return page.locator('.plugin-card', { has: page.locator('.plugin-name', { hasText: name }) });
}

describe.skipIf(!INSTALLED)('the installed Windows program', () => {
  it('shows its page through its own bridge, installs into AppData and offers the update', async () => {
    expect(existsSync(join(installFolder(), 'KorvaleLauncher.exe'))).toBe(true);
    expect(uninstallEntry('DisplayVersion')).toBe(VERSION);

    program = InstalledProgram.start(
      [
        '--catalogue-url', server!.url('/catalogue.json'),
        '--update-endpoint', feed!.url(FEED_PATH),
        '--update-pubkey', feed!.publicKey,
      ],
      feed!.trustEnv,
    );
    firstAddress = await program.pageAddress();
    // The browser got the page and reached the bridge with the address's token.
    await expect
      .poll(() => program!.browserLog().filter((line) => /^(page|call) /.test(line)))
      .toEqual(['page 200 Korvale for Editor', expect.stringMatching(`^call 200 .*"${VERSION}"`)]);

    browser = await openBrowser();
    const { page } = browser;
    await page.goto(firstAddress);
    await expect.poll(() => page.locator('.sidebar-brand-sub').textContent()).toBe(`v${VERSION}`);
    await page.locator('.sidebar-nav-item', { hasText: 'Apps' }).first().click();
    const captions = card(page, 'Auto Captions');
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(3);
    expect(await captions.locator('.plugin-host').textContent()).toBe('Premiere Pro · 24.0+');
    await expect
      .poll(() => bannerText(page))
      .toBe(`New version v${NEWER_VERSION} available (current v${VERSION})Install + restart`);
    await screenshot(page, 'windows-program');

    // For all users, where a standard user may not write (Program Files): refused before anything
    // is downloaded or written, saying on the card what it needs; the card is back at "Install".
    const common = join(prefix!.driveC, 'Program Files (x86)', 'Common Files');
    execFileSync('chattr', ['+i', common]);
    try {
      await captions.locator('.install-split-caret').click();
      await captions.locator('.install-scope-item', { hasText: 'Install for all users' }).click();
      const panel = captions.locator('.plugin-failure[role="alert"]');
      await expect
        .poll(() => panel.locator('.plugin-failure-why').textContent())
        .toBe('Installing for all users needs administrator rights.');
      await panel.locator('.btn-link', { hasText: 'Technical details' }).click();
      expect(await panel.locator('.plugin-failure-detail').textContent()).toContain(
        'installing for all users needs administrator rights: ',
      );
      await panel.locator('.btn-link', { hasText: 'Dismiss' }).click();
      await expect.poll(() => panel.count()).toBe(0);
    } finally {
      execFileSync('chattr', ['-i', common]);
    }
    expect(await captions.locator('.install-split-main').textContent()).toBe('Install');
    expect(existsSync(join(common, 'Adobe'))).toBe(false);

    await captions.locator('.install-split-main').click();
    await expect
      .poll(() => captions.locator('.progress-row').innerText())
      .toMatch(/^Downloading\s+\d+ K?B \/ 38\d KB$/);
    await expect
      .poll(() => captions.locator('.btn-ghost').textContent(), { timeout: 60_000 })
      .toBe('Open in Premiere Pro');
    expect(await captions.locator('.plugin-version-row').innerText()).toMatch(/Installed:\s*1\.1\.0/);
    expect(existsSync(join(prefix!.userExtensions, CAPTIONS, 'CSXS', 'manifest.xml'))).toBe(true);
  });

  it('updates itself: the newer setup runs passively and the newer program starts', async () => {
    const { page } = browser!;
    // The user's language, kept by the page on its origin.
    await page.locator('.sidebar-nav-item', { hasText: 'Settings' }).first().click();
    await page.locator('.locale-tile', { hasText: 'Deutsch' }).click();
    await page.locator('.sidebar-nav-item', { hasText: 'Apps' }).first().click();
    const shown = await recordBanner(page);
    await page.getByRole('button', { name: 'Jetzt installieren + Neustart' }).click();

    // The old program answers "ready", then ends; the setup replaces it and starts the new one,
    // which opens its page in the browser again, at an address of its own.
    await expect.poll(() => program!.running, { timeout: 120_000 }).toBe(false);
    const texts = await shown();
    expect(texts[0]).toBe('Herunterladen… 0 B');
    expect(texts.slice(-2)).toEqual([
      'Installieren… (App startet gleich neu)',
      'Installation abgeschlossen, Neustart…',
    ]);
    // A new run (a token of its own) on the same origin.
    const newAddress = await program!.pageAddress(2, 120_000);
    expect(newAddress).not.toBe(firstAddress);
    expect(new URL(newAddress).origin).toBe(new URL(firstAddress).origin);

    expect(uninstallEntry('DisplayVersion')).toBe(NEWER_VERSION);
    expect(await bridgeCall(newAddress, 'app.version')).toEqual({ ok: true, value: NEWER_VERSION });
    await page.goto(newAddress);
    await expect
      .poll(() => page.locator('.sidebar-brand-sub').textContent())
      .toBe(`v${NEWER_VERSION}`);
    // Still in German, with the catalogue and the update feed the old program was started with:
    // the test server's three extensions, and no update beyond the one now running.
    await page.locator('.sidebar-nav-item', { hasText: 'Apps' }).first().click();
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(3);
    expect(await page.locator('.sidebar-nav-item', { hasText: 'Einstellungen' }).count()).toBe(1);
    await expect.poll(() => page.locator('.update-banner').count()).toBe(0);
    // The downloaded setup is removed once it has ended.
    const downloads = join(localAppData(), 'Temp', 'korvale-launcher-update');
    await expect.poll(() => existsSync(downloads), { timeout: 60_000 }).toBe(false);
    // The install of the old version is the user's and stays.
    expect(existsSync(join(prefix!.userExtensions, CAPTIONS, 'CSXS', 'manifest.xml'))).toBe(true);
  });
});
