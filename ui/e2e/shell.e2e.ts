// The page around the catalogue: its shell before the core answers, the first start without a
// catalogue, the language choice and the colour scheme.
import type { Route } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { closedAddress, startLauncher, token, type Launcher } from './support/launcher';

let launcher: Launcher | undefined;
afterEach(async () => {
  await launcher?.close();
  launcher = undefined;
});

describe('first paint', () => {
  it('draws the sidebar, header and status bar while no command has answered', async () => {
    const held: Route[] = [];
    let holding = true;
    launcher = await startLauncher({
      catalogueUrl: await closedAddress(),
      beforeLoad: (page) =>
        page.route('**/ipc/**', (route) => (holding ? void held.push(route) : route.continue())),
    });
    const { page } = launcher;
    await expect.poll(() => held.length).toBeGreaterThan(0);
    expect(await page.locator('.sidebar-nav-item').allTextContents()).toEqual([
      'My plugins',
      'Apps',
      'Updates',
      'Settings',
    ]);
    expect(await page.locator('.main-title').textContent()).toBe('My plugins');
    expect(await page.locator('.status-bar').count()).toBe(1);

    // Once the core answers, the page goes on as on any start.
    holding = false;
    await Promise.all(held.map((route) => route.continue()));
    await expect
      .poll(() => page.locator('.catalogue-unavailable').count())
      .toBe(1);
  });
});

describe('first start with the catalogue unreachable', () => {
  it('says so in one calm line, with the core text on hover, and "Not checked yet"', async () => {
    launcher = await startLauncher({ catalogueUrl: await closedAddress() });
    const { page } = launcher;
    const core = await launcher.call('fetch_manifest');
    expect(core.ok).toBe(false);

    const line = page.locator('.catalogue-unavailable[role="status"]');
    await expect.poll(() => line.getAttribute('title')).toBe(core.error);
    expect(await line.innerText()).toMatch(
      /^The catalogue could not be loaded, so only what is installed on this computer is shown\.\s+Retry$/,
    );
    expect(await page.locator('.empty-state-title').textContent()).toBe('No plugins installed');
    expect(await page.locator('.main-title').textContent()).toBe('My plugins');
    expect(await page.locator('.main-subtitle').textContent()).toBe('0 item(s)');
    expect(await page.locator('.plugin-card').count()).toBe(0);
    await expect.poll(() => page.locator('.status-bar').innerText()).toContain('Not checked yet');

    // Every view says the same until a fetch succeeds; the catalogue's views show nothing else.
    await page.getByRole('button', { name: 'Updates', exact: true }).click();
    expect(await page.locator('.catalogue-unavailable').count()).toBe(1);
    expect(await page.locator('.empty-state').count()).toBe(0);
  });
});

describe('language', () => {
  it('switches to Deutsch at once and keeps it across a reload', async () => {
    launcher = await startLauncher({ catalogueUrl: await closedAddress() });
    const { page } = launcher;
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    expect(await page.locator('.locale-tile.active .locale-code').textContent()).toBe('EN');
    await page.locator('.locale-tile', { hasText: 'Deutsch' }).click();

    const expectGerman = async () => {
      await expect.poll(() => page.locator('.main-title').textContent()).toBe('Einstellungen');
      expect(await page.locator('.sidebar-nav-item').allTextContents()).toEqual([
        'Meine Plug-ins',
        'Apps',
        'Updates',
        'Einstellungen',
      ]);
      expect(await page.locator('.settings-heading').first().textContent()).toBe('Sprache');
      expect(await page.locator('.locale-tile.active .locale-code').textContent()).toBe('DE');
      // German has no brand texts of its own: the English brand name stays.
      expect(await page.locator('.sidebar-brand-title').textContent()).toBe('Korvale for Editor');
    };
    await expectGerman();
    expect(
      await page.evaluate(() => localStorage.getItem('korvale-launcher-locale')),
    ).toBe('de');

    await page.reload();
    await page.getByRole('button', { name: 'Einstellungen', exact: true }).click();
    await expectGerman();
    expect(await page.locator('.status-bar').innerText()).toContain('Noch nicht geprüft');
  });

  it('starts in English for a stored code it does not know', async () => {
    launcher = await startLauncher({ catalogueUrl: await closedAddress() });
    const { page } = launcher;
    await page.evaluate(() => localStorage.setItem('korvale-launcher-locale', 'DE'));
    await page.reload();
    await expect.poll(() => page.locator('.main-title').textContent()).toBe('My plugins');
  });
});

describe('colour scheme', () => {
  it('applies the dark tokens and follows a live switch of the system setting', async () => {
    launcher = await startLauncher({ catalogueUrl: await closedAddress(), colorScheme: 'dark' });
    const { page } = launcher;
    await page.locator('.app-shell').waitFor();
    expect(await token(page, '--bg-primary')).toBe('#151619');
    expect(await token(page, '--text-primary')).toBe('#edeef3');
    expect(await token(page, '--accent-blue-strong')).toBe('#50a2ff');
    const shell = page.locator('.app-shell');
    expect(await shell.evaluate((node) => getComputedStyle(node).backgroundColor)).toBe(
      'rgb(21, 22, 25)',
    );
    const sidebarBorder = () =>
      page.locator('.sidebar').evaluate((node) => getComputedStyle(node).borderRightColor);
    expect(await sidebarBorder()).toBe('rgba(237, 238, 243, 0.16)');
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe(
      'dark',
    );

    await page.emulateMedia({ colorScheme: 'light' });
    expect(await token(page, '--bg-primary')).toBe('#f7f8fd');
    expect(await shell.evaluate((node) => getComputedStyle(node).backgroundColor)).toBe(
      'rgb(247, 248, 253)',
    );
    expect(await sidebarBorder()).toBe('rgba(3, 3, 5, 0.12)');
  });

  it('keeps the fixed regions and leaves text unselectable', async () => {
    launcher = await startLauncher({ catalogueUrl: await closedAddress(), width: 1000 });
    const { page } = launcher;
    await page.setViewportSize({ width: 1000, height: 680 });
    const box = async (selector: string) => (await page.locator(selector).boundingBox())!;
    expect((await box('.sidebar')).width).toBe(248);
    expect((await box('.status-bar')).height).toBe(28);
    expect((await box('.status-bar')).y).toBe(680 - 28);
    expect(
      await page.evaluate(() => getComputedStyle(document.body).userSelect),
    ).toBe('none');
  });
});
