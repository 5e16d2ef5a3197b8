// The catalogue view against the real core: statuses from a real prefix, installs of real
// packages from the test download server with live progress, cancel, update, remove, the host
// rules of the card actions, the launch message and the grid at the window's two widths.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { card, showView } from './support/cards';
import { DownloadServer } from './support/download-server';
import { ON_WINDOWS } from './support/platform';
import {
  PHOTOSHOP,
  PREMIERE,
  screenshot,
  startLauncher,
  type Launcher,
} from './support/launcher';
import { writeCatalogue, writePackage, type CatalogueEntry } from './support/packages';

const CAPTIONS = 'com.korvale.captions';
const COLOUR = 'com.korvale.colour';
const MOTION = 'com.korvale.motion';
const SLOW = 'com.korvale.slow';

let root: string;
let server: DownloadServer;
let launcher: Launcher | undefined;

function entries(): CatalogueEntry[] {
  return [
    {
      id: CAPTIONS,
      name: 'Auto Captions',
      hostApp: 'premiere',
      latestVersion: '1.1.0',
      minHostVersion: '24.0',
      description: { en: 'Captions from the timeline audio.', de: 'Untertitel aus dem Ton.' },
      zxpUrl: server.url('/pkg/captions.zxp'),
    },
    {
      id: COLOUR,
      name: 'Colour Match',
      hostApp: 'photoshop',
      latestVersion: '2.0.0',
      description: 'Matches colours between shots.',
      zxpUrl: server.url('/pkg/colour.zxp'),
      sha256: colourSha256,
    },
    {
      id: MOTION,
      name: 'Motion Kit',
      hostApp: 'afterEffects',
      latestVersion: '3.0.0',
      description: 'Presets for titles and transitions.',
      zxpUrl: server.url('/pkg/motion.zxp'),
    },
  ];
}

let colourSha256: string;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvale-e2e-server-'));
  server = await DownloadServer.start(root);
  writePackage(join(root, 'pkg', 'captions.zxp'), {
    bundleId: CAPTIONS,
    version: '1.1.0',
    payloadBytes: 4096,
  });
  colourSha256 = writePackage(join(root, 'pkg', 'colour.zxp'), {
    bundleId: COLOUR,
    version: '2.0.0',
    payloadBytes: 256 * 1024,
  });
  writePackage(join(root, 'pkg', 'motion.zxp'), {
    bundleId: MOTION,
    version: '3.0.0',
    payloadBytes: 4096,
  });
  writePackage(join(root, 'pkg', 'slow.zxp'), {
    bundleId: SLOW,
    version: '1.0.0',
    payloadBytes: 2 * 1024 * 1024,
  });
  writeCatalogue(join(root, 'catalogue.json'), entries());
  writeCatalogue(join(root, 'slow.json'), [
    {
      id: SLOW,
      name: 'Timeline Tools',
      hostApp: 'premiere',
      latestVersion: '1.0.0',
      minHostVersion: '23.0',
      description: 'Ripple, slip and roll helpers for long edits.',
      zxpUrl: server.url('/pkg/slow.zxp'),
    },
    ...entries(),
  ]);
  await server.setRules({
    // Slow enough for the progress block to be seen, quick enough for the test.
    '/pkg/colour.zxp': { slow: { bytes: 16 * 1024, interval_ms: 120 } },
    // Takes half a minute: only ever cancelled.
    '/pkg/slow.zxp': { slow: { bytes: 64 * 1024, interval_ms: 1000 } },
  });
});

afterAll(async () => {
  await server?.stop();
  rmSync(root, { recursive: true, force: true });
});

afterEach(async () => {
  await launcher?.close();
  launcher = undefined;
});

function gridColumns(page: Page): Promise<number> {
  return page
    .locator('.plugin-grid')
    .evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
}

describe('catalogue view', () => {
  it('joins catalogue, hosts and inventory and installs with live progress', async () => {
    launcher = await startLauncher({
      catalogueUrl: server.url('/catalogue.json'),
      hosts: [PREMIERE, PHOTOSHOP],
      installed: { [CAPTIONS]: '1.1.0' },
    });
    const { page } = launcher;

    await expect.poll(() => page.locator('.plugin-card').count()).toBe(1);
    expect(await page.locator('.main-subtitle').textContent()).toBe('1 item(s)');
    await expect.poll(() => page.locator('.status-bar').innerText()).toContain('Last checked: ');
    expect(await page.locator('.host-row').allInnerTexts()).toEqual([
      'Premiere Pro\n24.0',
      'After Effects',
      'Photoshop\n25.0',
    ]);
    expect(await page.locator('.host-dot.installed').count()).toBe(2);

    await showView(page, 'Apps');
    expect(await page.locator('.main-subtitle').textContent()).toBe('3 item(s)');
    expect(await page.locator('.plugin-name').allTextContents()).toEqual([
      'Auto Captions',
      'Colour Match',
      'Motion Kit',
    ]);
    const captions = card(page, 'Auto Captions');
    expect(await captions.locator('.plugin-host').textContent()).toBe('Premiere Pro · 24.0+');
    expect(await captions.locator('.plugin-version-row').innerText()).toMatch(
      /Installed:\s*1\.1\.0\s*For this user\s+Latest:\s*1\.1\.0/,
    );
    expect(await captions.locator('.btn-ghost').textContent()).toBe('Open in Premiere Pro');

    // A host that is absent: the install button names it, disabled, with no caret.
    const motion = card(page, 'Motion Kit');
    const required = motion.locator('.install-split-main');
    expect(await required.textContent()).toBe('After Effects required');
    expect(await required.isDisabled()).toBe(true);
    expect(await motion.locator('.install-split-caret').count()).toBe(0);

    expect(await gridColumns(page)).toBe(2);
    await page.setViewportSize({ width: 1000, height: 680 });
    expect(await gridColumns(page)).toBe(1);
    await page.setViewportSize({ width: 1200, height: 800 });

    const colour = card(page, 'Colour Match');
    await colour.locator('.install-split-main').click();
    await colour.locator('.progress-row').waitFor();
    // The first event comes before the response head and knows no total yet.
    await expect
      .poll(() => colour.locator('.progress-row').innerText())
      .toMatch(/^Downloading\s+\d+ K?B \/ 25\d KB$/);
    expect(await colour.locator('.btn-primary').textContent()).toBe('Working…');
    expect(await colour.locator('.btn-primary').isDisabled()).toBe(true);
    expect(await colour.locator('.plugin-version-row').innerText()).toContain('Working…');
    // While installing, the card stays in its view.
    expect(await page.locator('.plugin-card').count()).toBe(3);

    await expect
      .poll(() => colour.locator('.btn-ghost').textContent(), { timeout: 30_000 })
      .toBe('Open in Photoshop');
    expect(await colour.locator('.progress-row').count()).toBe(0);
    expect(await colour.locator('.plugin-version-row').innerText()).toMatch(/Installed:\s*2\.0\.0/);
    expect(existsSync(join(launcher.prefix.userExtensions, COLOUR, 'CSXS', 'manifest.xml'))).toBe(
      true,
    );
    // The answers carry the machine's own paths: real Windows paths in the Windows run.
    const listed = await launcher.call('list_installed_plugins');
    const installed = listed.value as { bundleId: string; installPath: string }[];
    expect(installed.find((plugin) => plugin.bundleId === COLOUR)?.installPath).toBe(
      ON_WINDOWS
        ? `C:\\users\\${launcher.prefix.user}\\AppData\\Roaming\\Adobe\\CEP\\extensions\\${COLOUR}`
        : join(launcher.prefix.userExtensions, COLOUR),
    );
    await showView(page, 'My plugins');
    expect(await page.locator('.main-subtitle').textContent()).toBe('2 item(s)');

    await takeViewScreenshots(page);
  });

  it('updates, opens with a launch failure kept on the card, and removes', async () => {
    launcher = await startLauncher({
      catalogueUrl: server.url('/catalogue.json'),
      hosts: [PREMIERE],
      installed: { [CAPTIONS]: '1.0.0', [MOTION]: '3.0.0' },
    });
    const { page, prefix } = launcher;

    // The host of Motion Kit is absent: open is disabled with the reason as tooltip, remove is not.
    const motion = card(page, 'Motion Kit');
    await motion.waitFor();
    const open = motion.locator('.btn-ghost');
    expect(await open.textContent()).toBe('Open in After Effects');
    expect(await open.isDisabled()).toBe(true);
    expect(await open.getAttribute('title')).toBe('After Effects required');
    expect(await motion.locator('.btn-danger-ghost').isEnabled()).toBe(true);

    await showView(page, 'Updates');
    expect(await page.locator('.main-subtitle').textContent()).toBe('1 item(s)');
    const captions = card(page, 'Auto Captions');
    expect(await captions.locator('.plugin-version-row').innerText()).toMatch(
      /Installed:\s*1\.0\.0\s*For this user\s+Latest:\s*1\.1\.0/,
    );
    await captions.locator('.btn-primary', { hasText: 'Update' }).click();
    await expect.poll(() => page.locator('.empty-state-title').textContent(), { timeout: 30_000 })
      .toBe('All plugins are up to date');
    expect(await page.locator('.main-subtitle').textContent()).toBe('0 item(s)');

    await showView(page, 'My plugins');
    const openCaptions = captions.locator('.btn-ghost');
    expect(await openCaptions.textContent()).toBe('Open in Premiere Pro');
    const core = await launcher.call('launch_host_app', { host: 'premiere' });
    expect(core.ok).toBe(false);
    // The program of the registered host is missing: said on the card until the user acts.
    await openCaptions.click();
    const failure = captions.locator('.plugin-failure[role="alert"]');
    await expect
      .poll(() => failure.locator('.plugin-failure-title').textContent())
      .toBe("Couldn't open Auto Captions");
    expect(await failure.locator('.plugin-failure-why').textContent()).toBe(
      'The program of Adobe Premiere Pro was not found where it is registered.',
    );
    await failure.getByRole('button', { name: 'Technical details' }).click();
    expect(await failure.locator('.plugin-failure-detail').textContent()).toBe(core.error);
    await failure.getByRole('button', { name: 'Dismiss' }).click();
    expect(await failure.count()).toBe(0);

    await captions.locator('.btn-danger-ghost', { hasText: 'Remove' }).click();
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(1);
    expect(await page.locator('.main-subtitle').textContent()).toBe('1 item(s)');
    expect(existsSync(join(prefix.userExtensions, CAPTIONS))).toBe(false);
  });

  it('cancels an install of a slow package and installs for all users', async () => {
    launcher = await startLauncher({
      catalogueUrl: server.url('/slow.json'),
      hosts: [PREMIERE, PHOTOSHOP],
      installed: { [CAPTIONS]: '1.0.0' },
    });
    const { page, prefix } = launcher;
    await showView(page, 'Apps');

    const slow = card(page, 'Timeline Tools');
    await slow.locator('.install-split-main').click();
    await slow.locator('.progress-row').waitFor();
    expect(await slow.locator('.progress-row').innerText()).toContain('Downloading');
    // A picture of every kind of card: installing, update, up to date and host missing.
    const fill = slow.locator('.progress-bar-fill');
    await expect
      .poll(() => fill.evaluate((node) => parseFloat((node as HTMLElement).style.width)), {
        timeout: 20_000,
      })
      .toBeGreaterThan(20);
    await page.mouse.move(0, 0);
    await screenshot(page, 'apps-installing-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'apps-installing-dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await slow.locator('.btn-danger-ghost', { hasText: 'Cancel' }).click();
    await expect.poll(() => slow.locator('.install-split-main').textContent()).toBe('Install');
    expect(await slow.locator('.progress-row').count()).toBe(0);
    expect(existsSync(join(prefix.userExtensions, SLOW))).toBe(false);

    const systemDir = await launcher.call('recommended_install_dir', { scope: 'system' });
    expect(systemDir.ok).toBe(true);
    const colour = card(page, 'Colour Match');
    await colour.locator('.install-split-caret').click();
    const menu = colour.locator('.install-scope-menu[role="menu"]');
    expect(await menu.locator('.install-scope-label').allTextContents()).toEqual([
      'Install for me only',
      'Install for all users',
    ]);
    // A press outside the group closes the menu; inside it does not.
    await page.locator('.main-title').click();
    expect(await menu.count()).toBe(0);
    await colour.locator('.install-split-caret').click();
    await screenshot(page, 'scope-menu-light');
    await menu.getByRole('menuitem', { name: /Install for all users/ }).click();
    expect(await menu.count()).toBe(0);

    const systemManifest = join(prefix.localPath(String(systemDir.value)), COLOUR, 'CSXS', 'manifest.xml');
    await expect.poll(() => existsSync(systemManifest), { timeout: 30_000 }).toBe(true);
    expect(existsSync(join(prefix.userExtensions, COLOUR))).toBe(false);
  });
});

describe('empty catalogue and refresh', () => {
  it('leads from the empty views to Apps and picks up a changed catalogue on Refresh', async () => {
    writeCatalogue(join(root, 'changing.json'), []);
    launcher = await startLauncher({
      catalogueUrl: server.url('/changing.json'),
      hosts: [PREMIERE],
    });
    const { page } = launcher;
    const fetches = async () =>
      (await server.requests()).filter((request) => request.path === '/changing.json').length;

    await expect.poll(() => page.locator('.empty-state-title').textContent()).toBe(
      'No plugins installed',
    );
    expect(await page.locator('.empty-state-hint').textContent()).toBe('Install one from Apps');
    await page.locator('.empty-state-cta', { hasText: 'Browse Apps' }).click();
    expect(await page.locator('.main-title').textContent()).toBe('Apps');
    expect(await page.locator('.empty-state-title').textContent()).toBe('No plugins available');
    expect(await page.locator('.empty-state-hint').textContent()).toBe('Check the manifest');
    expect(await page.locator('.main-subtitle').textContent()).toBe('0 item(s)');

    // Keyboard: the navigation items and the refresh control act as buttons.
    await page.locator('.sidebar-nav-item', { hasText: 'Updates' }).focus();
    await page.keyboard.press('Enter');
    expect(await page.locator('.main-title').textContent()).toBe('Updates');
    await page.locator('.sidebar-nav-item', { hasText: 'Apps' }).focus();
    await page.keyboard.press(' ');
    expect(await page.locator('.main-title').textContent()).toBe('Apps');

    // The first refresh has settled (the status bar shows when the catalogue was read) before the
    // catalogue changes, so the cards below can only come from the Refresh.
    await expect.poll(() => page.locator('.status-bar').innerText()).toContain('Last checked: ');
    const before = await fetches();

    // A 1 × 1 PNG for the icon that loads; the other icon address answers 404.
    writeFileSync(
      join(root, 'icon.png'),
      Buffer.from(
        'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
        'base64',
      ),
    );
    const markup = '<b>Bold</b> <img src=x onerror="document.title=1">';
    writeCatalogue(join(root, 'changing.json'), [
      { ...entries()[0], description: markup },
      { ...entries()[1], name: 'Icon That Loads', icon: server.url('/icon.png') },
      { ...entries()[2], name: 'Icon That Fails', icon: server.url('/missing.png') },
    ]);
    await page.getByRole('button', { name: 'Refresh', exact: true }).focus();
    await page.keyboard.press(' ');
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(3);
    expect(await fetches()).toBe(before + 1);
    expect(await page.locator('.empty-state').count()).toBe(0);
    expect(await page.locator('.main-subtitle').textContent()).toBe('3 item(s)');

    // Texts from the catalogue are text, never markup.
    const captions = card(page, 'Auto Captions');
    expect(await captions.locator('.plugin-description').textContent()).toBe(markup);
    expect(await captions.locator('.plugin-description *').count()).toBe(0);

    // Initials only without an icon; an icon that fails to load leaves the box empty.
    expect(await card(page, 'Auto Captions').locator('.plugin-icon').textContent()).toBe('AC');
    const loaded = card(page, 'Icon That Loads').locator('.plugin-icon img');
    await expect
      .poll(() => loaded.evaluate((image) => (image as HTMLImageElement).naturalWidth))
      .toBe(1);
    expect(await loaded.getAttribute('alt')).toBe('');
    const failed = card(page, 'Icon That Fails').locator('.plugin-icon');
    await expect.poll(() => failed.locator('img').count()).toBe(0);
    expect(await failed.textContent()).toBe('');
  });
});

async function takeViewScreenshots(page: Page) {
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [title, name] of [
      ['My plugins', 'my-plugins'],
      ['Apps', 'apps'],
      ['Updates', 'updates'],
      ['Settings', 'settings'],
    ]) {
      await showView(page, title);
      await page.mouse.move(0, 0);
      await screenshot(page, `${name}-${scheme}`);
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
}
