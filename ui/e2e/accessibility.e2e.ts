// The page for keyboard and screen-reader users, measured in the browser: text contrast and a
// visible focus ring in both themes, the install menu as a menu button, the progress bar's values
// and the document's language.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { focusRing, textContrastFailures } from './support/contrast';
import { card, showView } from './support/cards';
import { DownloadServer } from './support/download-server';
import { PREMIERE, startLauncher, type Launcher } from './support/launcher';
import { writeCatalogue, writePackage } from './support/packages';

let root: string;
let server: DownloadServer;
let launcher: Launcher | undefined;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvale-e2e-a11y-'));
  server = await DownloadServer.start(root);
  writePackage(join(root, 'pkg', 'com.k.held.zxp'), {
    bundleId: 'com.k.held',
    version: '1.0.0',
    payloadBytes: 256 * 1024,
  });
  const entry = (id: string, name: string, extra: object = {}) => ({
    id,
    name,
    hostApp: 'premiere' as const,
    latestVersion: '1.1.0',
    description: 'Presets for titles.',
    zxpUrl: server.url(`/pkg/${id}.zxp`),
    ...extra,
  });
  writeCatalogue(join(root, 'catalogue.json'), [
    entry('com.k.held', 'Held Download'),
    entry('com.k.missing', 'Missing Package'),
    entry('com.k.newer', 'Needs Newer Host', { minHostVersion: '25.0' }),
    entry('com.k.installed', 'Installed Kit'),
    entry('com.k.other', 'Other Host', { hostApp: 'photoshop' }),
  ]);
  // The held download sends a part of the package, then nothing until the launcher is closed.
  await server.setRules({ '/pkg/com.k.held.zxp': { stall_after: 64 * 1024 } });
});

afterAll(async () => {
  await server?.stop();
  rmSync(root, { recursive: true, force: true });
});

afterEach(async () => {
  await launcher?.close();
  launcher = undefined;
});

describe('contrast and focus', () => {
  it('meet WCAG 2.1 AA in both themes, on every kind of card', async () => {
    launcher = await startLauncher({
      catalogueUrl: server.url('/catalogue.json'),
      hosts: [PREMIERE],
      installed: { 'com.k.installed': '1.0.0' },
    });
    const { page } = launcher;
    await showView(page, 'Apps');
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(5);
    await card(page, 'Missing Package').locator('.install-split-main').click();
    await card(page, 'Missing Package').locator('.plugin-failure').waitFor({ timeout: 60_000 });
    await card(page, 'Held Download').locator('.install-split-main').click();
    await card(page, 'Held Download').locator('[role="progressbar"]').waitFor();

    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const view of ['Apps', 'My plugins', 'Settings']) {
        await showView(page, view);
        // Transitions end before the colours are read.
        await page.waitForFunction(() => document.getAnimations().length === 0);
        expect(await textContrastFailures(page), `${scheme} ${view}`).toEqual([]);
      }
      await showView(page, 'Apps');
      await page.keyboard.press('Tab');
      const controls = [
        page.locator('.sidebar-nav-item.active'),
        card(page, 'Needs Newer Host').locator('.install-split-main'),
        card(page, 'Needs Newer Host').locator('.install-split-caret'),
        card(page, 'Installed Kit').locator('.btn-primary'),
        card(page, 'Installed Kit').locator('.btn-danger-ghost'),
        card(page, 'Missing Package').getByRole('button', { name: 'Retry' }),
        page.locator('.status-bar [role="button"]'),
      ];
      for (const control of controls) {
        await control.focus();
        await page.waitForFunction(() => document.getAnimations().length === 0);
        const ring = await focusRing(control);
        expect(ring.focused, `${scheme} ${await control.textContent()}`).toBe(true);
        expect(ring.width).toBeGreaterThanOrEqual(2);
        expect(ring.ratio, `${scheme} ${await control.textContent()}`).toBeGreaterThanOrEqual(3);
      }
    }
  });
});

describe('keyboard and screen readers', () => {
  it('use the install menu as a menu button, hear the progress and the language', async () => {
    launcher = await startLauncher({ catalogueUrl: server.url('/catalogue.json'), hosts: [PREMIERE] });
    const { page } = launcher;
    await showView(page, 'Apps');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');

    const caret = card(page, 'Needs Newer Host').locator('.install-split-caret');
    const menu = card(page, 'Needs Newer Host').locator('[role="menu"]');
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? '');
    // Focus moves once the page has drawn what a key opened: each check waits for it.
    await caret.focus();
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => caret.getAttribute('aria-expanded')).toBe('true');
    await expect.poll(focused).toMatch(/^Install for me only/);
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toMatch(/^Install for all users/);
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toMatch(/^Install for me only/);
    await page.keyboard.press('ArrowUp');
    await expect.poll(focused).toMatch(/^Install for all users/);
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);
    await expect
      .poll(() => caret.evaluate((element) => element === document.activeElement))
      .toBe(true);
    await page.keyboard.press('Enter');
    await expect.poll(focused).toMatch(/^Install for me only/);
    await page.keyboard.press('Tab');
    await expect.poll(() => menu.count()).toBe(0);

    await card(page, 'Held Download').locator('.install-split-main').click();
    const bar = card(page, 'Held Download').locator('[role="progressbar"]');
    await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('25');
    expect(await bar.getAttribute('aria-valuemin')).toBe('0');
    expect(await bar.getAttribute('aria-valuemax')).toBe('100');
    expect(await bar.getAttribute('aria-label')).toBe('Held Download: Downloading');
    expect(await bar.getAttribute('aria-valuetext')).toMatch(/^64 KB \/ 25\d KB$/);

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('.locale-tile', { hasText: '日本語' }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe('ja');
    await page.reload();
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe('ja');
  });
});
