// What the user meets when things go wrong, against the real core: a failed install shown on its
// card with why and what to do, the installed extensions listed without the catalogue, a host that
// is too old said before the click, a catalogue version older than the installed one never offered
// as an update, and an extension installed for all users listed and removed.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { card, showView } from './support/cards';
import { DownloadServer } from './support/download-server';
import { closedAddress, PREMIERE, screenshot, startLauncher, type Launcher } from './support/launcher';
import { writeCatalogue, writePackage, type CatalogueEntry } from './support/packages';

let root: string;
let server: DownloadServer;
let launcher: Launcher | undefined;

function entry(id: string, name: string, extra: Partial<CatalogueEntry> = {}): CatalogueEntry {
  return {
    id,
    name,
    hostApp: 'premiere',
    latestVersion: '1.0.0',
    zxpUrl: server.url(`/pkg/${id}.zxp`),
    ...extra,
  };
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvale-e2e-failures-'));
  server = await DownloadServer.start(root);
  for (const id of ['com.k.dropped', 'com.k.digest', 'com.k.newer', 'com.k.wide']) {
    writePackage(join(root, 'pkg', `${id}.zxp`), { bundleId: id, version: '1.0.0', payloadBytes: 64 * 1024 });
  }
  writeCatalogue(join(root, 'catalogue.json'), [
    entry('com.k.missing', 'Missing Package'),
    entry('com.k.dropped', 'Dropped Download'),
    entry('com.k.digest', 'Wrong Digest', { sha256: '0'.repeat(64) }),
    entry('com.k.newer', 'Needs Newer Host', { minHostVersion: '25.0' }),
    entry('com.k.old', 'Older In Catalogue', { latestVersion: '1.2.0' }),
    entry('com.k.wide', 'All Users Kit'),
  ]);
  await server.setRules({ '/pkg/com.k.dropped.zxp': { drop_after: 1000 } });
});

afterAll(async () => {
  await server?.stop();
  rmSync(root, { recursive: true, force: true });
});

afterEach(async () => {
  await launcher?.close();
  launcher = undefined;
});

describe('a failed install', () => {
  it('stays on its card with why and what to do, the detail one click away, until acted on', async () => {
    launcher = await startLauncher({ catalogueUrl: server.url('/catalogue.json'), hosts: [PREMIERE] });
    const { page } = launcher;
    await showView(page, 'Apps');
    const host = new URL(server.baseUrl).hostname;
    const cases = [
      {
        name: 'Missing Package',
        why: `The download server ${host} has no package at this address (HTTP 404).`,
        advice: 'Try again later. If it keeps failing, tell the maker.',
        detail: /^http: HTTP status client error \(404 Not Found\) for url \(/,
      },
      {
        name: 'Dropped Download',
        why: `The download from ${host} stopped before the package was complete.`,
        advice: 'Try again.',
        detail: /^http: error reading response body for url \(/,
      },
      {
        name: 'Wrong Digest',
        why: 'The downloaded package is not the one the catalogue lists: its checksum differs.',
        advice: 'Try again.',
        detail: /^the package's SHA-256 digest [0-9a-f]{64} does not match the expected 0{64}$/,
      },
    ];
    for (const { name, why, advice, detail } of cases) {
      const failed = card(page, name);
      await failed.locator('.install-split-main').click();
      const panel = failed.locator('.plugin-failure[role="alert"]');
      await expect.poll(() => panel.count(), { timeout: 30_000 }).toBe(1);
      expect(await panel.locator('.plugin-failure-title').textContent()).toBe(`Couldn't install ${name}`);
      expect(await panel.locator('.plugin-failure-why').textContent()).toBe(why);
      expect(await panel.locator('.plugin-failure-advice').textContent()).toBe(advice);
      expect(await panel.locator('.plugin-failure-detail').count()).toBe(0);
      await panel.getByRole('button', { name: 'Technical details' }).click();
      expect(await panel.locator('.plugin-failure-detail').textContent()).toMatch(detail);
      expect(await failed.locator('.install-split-main').textContent()).toBe('Install');
    }
    await screenshot(page, 'failed-install');

    // The failure outlives a change of view and language, worded in the new language.
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('.locale-tile', { hasText: 'Deutsch' }).click();
    await page.locator('.sidebar-nav-item', { hasText: 'Apps' }).first().click();
    const missing = card(page, 'Missing Package').locator('.plugin-failure');
    expect(await missing.locator('.plugin-failure-title').textContent()).toBe(
      'Missing Package konnte nicht installiert werden',
    );
    await page.getByRole('button', { name: 'Einstellungen', exact: true }).click();
    await page.locator('.locale-tile', { hasText: 'English' }).click();
    await showView(page, 'Apps');

    // Dismissed, it goes; a retry that succeeds leaves nothing behind.
    await card(page, 'Wrong Digest').getByRole('button', { name: 'Dismiss' }).click();
    expect(await card(page, 'Wrong Digest').locator('.plugin-failure').count()).toBe(0);
    await server.setRules({ '/pkg/com.k.dropped.zxp': null });
    const dropped = card(page, 'Dropped Download');
    await dropped.getByRole('button', { name: 'Retry' }).click();
    await expect
      .poll(() => dropped.locator('.btn-ghost').textContent(), { timeout: 30_000 })
      .toBe('Open in Premiere Pro');
    expect(await dropped.locator('.plugin-failure').count()).toBe(0);
  });
});

describe('the installed extensions without the catalogue', () => {
  it('lists them from their own manifests, with Remove, and the catalogue as one line', async () => {
    launcher = await startLauncher({ catalogueUrl: await closedAddress(), hosts: [PREMIERE] });
    const { page, prefix } = launcher;
    prefix.installExtension('com.k.captions', '1.4.0', { name: 'Auto Captions', hosts: ['PPRO'] });
    prefix.installExtension('com.k.grade', '2.0.0', { name: 'Grade Kit', hosts: ['PPRO'] });
    await page.getByRole('button', { name: 'Refresh' }).click();

    await expect.poll(() => page.locator('.plugin-name').allTextContents()).toEqual([
      'Auto Captions',
      'Grade Kit',
    ]);
    expect(await page.locator('.main-subtitle').textContent()).toBe('2 item(s)');
    // The listing comes from the disk; the catalogue's failure may come after it.
    await expect.poll(() => page.locator('.catalogue-unavailable').count()).toBe(1);
    const captions = card(page, 'Auto Captions');
    expect(await captions.locator('.plugin-version-row').innerText()).toMatch(
      /Installed:\s*1\.4\.0\s*For this user\s+Latest:\s*—/,
    );
    expect(await captions.locator('.btn-ghost').textContent()).toBe('Open in Premiere Pro');
    expect(await captions.locator('.btn-ghost').isEnabled()).toBe(true);
    await screenshot(page, 'offline-inventory');

    await card(page, 'Grade Kit').getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(1);
    expect(existsSync(join(prefix.userExtensions, 'com.k.grade'))).toBe(false);
  });
});

describe('before the click', () => {
  it('says a host is too old, and never offers an older catalogue version as an update', async () => {
    launcher = await startLauncher({
      catalogueUrl: server.url('/catalogue.json'),
      hosts: [PREMIERE],
      installed: { 'com.k.old': '2.0.0' },
    });
    const { page } = launcher;
    await showView(page, 'Apps');
    const newer = card(page, 'Needs Newer Host');
    await expect
      .poll(() => newer.locator('.plugin-notice-warning').textContent())
      .toBe('Needs Premiere Pro 25 or later; this computer has 24.0.');
    expect(await newer.locator('.install-split-main').isEnabled()).toBe(true);
    expect(await card(page, 'Missing Package').locator('.plugin-notice').count()).toBe(0);
    await screenshot(page, 'fit-warning');

    const old = card(page, 'Older In Catalogue');
    expect(await old.locator('.plugin-version-row').innerText()).toMatch(
      /Installed:\s*2\.0\.0.*Latest:\s*1\.2\.0/s,
    );
    expect(await old.getByRole('button', { name: 'Update' }).count()).toBe(0);
    await showView(page, 'Updates');
    expect(await page.locator('.empty-state-title').textContent()).toBe('All plugins are up to date');
  });

  it("keeps an installed extension's verdicts on its card while they hold", async () => {
    launcher = await startLauncher({ catalogueUrl: await closedAddress(), hosts: [PREMIERE] });
    const { page, prefix } = launcher;
    prefix.installExtension('com.k.later', '1.0.0', {
      name: 'Later Kit',
      hosts: ['PPRO'],
      hostVersion: '[25.0,99.9]',
    });
    await page.getByRole('button', { name: 'Refresh' }).click();
    const later = card(page, 'Later Kit');
    await expect.poll(() => later.locator('.plugin-notice-warning').allTextContents()).toEqual([
      'Installed with a warning: this package is not signed: the hosts load it only with their ' +
        'signature check switched off',
      'Installed with a warning: needs Adobe Premiere Pro 25.0 or later; this computer has 24.0',
    ]);
    // Read again at each listing: a start later they are still there; a newer host lifts its one.
    await page.reload();
    await expect.poll(() => later.locator('.plugin-notice-warning').count()).toBe(2);
    prefix.writeHosts([{ ...PREMIERE, version: '25.0' }]);
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(() => later.locator('.plugin-notice-warning').count()).toBe(1);
  });
});

describe('an extension installed for all users', () => {
  it('is listed with its scope and removed from the all-users folder', async () => {
    launcher = await startLauncher({ catalogueUrl: server.url('/catalogue.json'), hosts: [PREMIERE] });
    const { page, prefix } = launcher;
    await showView(page, 'Apps');
    const wide = card(page, 'All Users Kit');
    await wide.locator('.install-split-caret').click();
    await wide.getByRole('menuitem', { name: /Install for all users/ }).click();
    await expect
      .poll(() => wide.locator('.plugin-version-row').innerText(), { timeout: 30_000 })
      .toMatch(/Installed:\s*1\.0\.0\s*For all users/);
    expect(existsSync(join(prefix.systemExtensions, 'com.k.wide'))).toBe(true);

    await showView(page, 'My plugins');
    expect(await page.locator('.plugin-name').allTextContents()).toEqual(['All Users Kit']);
    await card(page, 'All Users Kit').getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(0);
    expect(existsSync(join(prefix.systemExtensions, 'com.k.wide'))).toBe(false);
  });
});
