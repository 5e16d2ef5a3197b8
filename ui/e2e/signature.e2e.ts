// The install's checks of a package on the card: a signed package installs quietly, an unsigned
// one installs with its warning on one line (in the page's language), and a package whose
// signature does not match its contents is refused with the core's text, leaving nothing behind.
// The packages are the signature suites' fixtures, signed with xmlsec1 at build time.
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { card } from './support/cards';
import { DownloadServer } from './support/download-server';
import { PREMIERE, screenshot, startLauncher, type Launcher } from './support/launcher';
import { writeCatalogue } from './support/packages';

const FIXTURES = process.env.KORVALE_SIGNING_FIXTURES ?? '';
const UNSIGNED_WARNING =
  'this package is not signed: the hosts load it only with their signature check switched off';
const CHANGED =
  "the package's signature does not match its contents: js/main.js was changed";

let root: string;
let server: DownloadServer;
let launcher: Launcher | undefined;

/** Zips the fixture package `name`, after `tamper`, to the server's folder. */
function writeFixturePackage(name: string, file: string, tamper?: (folder: string) => void) {
  const folder = mkdtempSync(join(tmpdir(), 'korvale-e2e-signed-'));
  try {
    cpSync(join(FIXTURES, 'packages', name), folder, { recursive: true });
    tamper?.(folder);
    mkdirSync(join(root, 'pkg'), { recursive: true });
    execFileSync('zip', ['-q', '-r', join(root, 'pkg', file), '.'], { cwd: folder });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

beforeAll(async () => {
  expect(existsSync(join(FIXTURES, 'packages', 'signed')), 'KORVALE_SIGNING_FIXTURES').toBe(true);
  root = mkdtempSync(join(tmpdir(), 'korvale-e2e-signature-'));
  server = await DownloadServer.start(root);
  writeFixturePackage('signed', 'signed.zxp');
  writeFixturePackage('unsigned', 'unsigned.zxp');
  writeFixturePackage('signed', 'changed.zxp', (folder) =>
    writeFileSync(join(folder, 'js', 'main.js'), "console.log('changed');\n"),
  );
  const entry = (id: string, name: string, file: string) => ({
    id,
    name,
    hostApp: 'premiere' as const,
    latestVersion: '1.2.0',
    zxpUrl: server.url(`/pkg/${file}`),
  });
  writeCatalogue(join(root, 'catalogue.json'), [
    entry('com.korvale.signed', 'Signed Tools', 'signed.zxp'),
    entry('com.korvale.plain', 'Plain Tools', 'unsigned.zxp'),
    entry('com.korvale.changed', 'Changed Tools', 'changed.zxp'),
  ]);
});

afterAll(async () => {
  await server?.stop();
  rmSync(root, { recursive: true, force: true });
});

afterEach(async () => {
  await launcher?.close();
  launcher = undefined;
});

async function install(page: Page, name: string) {
  await card(page, name).locator('.install-split-main').click();
}

describe('package checks on the card', () => {
  it('installs signed quietly, warns of an unsigned package and refuses a changed one', async () => {
    launcher = await startLauncher({
      catalogueUrl: server.url('/catalogue.json'),
      hosts: [PREMIERE],
    });
    const { page } = launcher;
    await page.locator('.sidebar-nav-item', { hasText: 'Apps' }).first().click();
    await expect.poll(() => page.locator('.plugin-card').count()).toBe(3);

    await install(page, 'Signed Tools');
    const signed = card(page, 'Signed Tools');
    await expect
      .poll(() => signed.locator('.btn-ghost').textContent(), { timeout: 30_000 })
      .toBe('Open in Premiere Pro');
    expect(await signed.locator('.plugin-notice').count()).toBe(0);
    // The fixture signs itself: its name is shown, and so is that nobody confirms it.
    expect(await signed.locator('.plugin-signer').textContent()).toBe(
      'Signed by “CN=Korvale Test Signer, O=Korvale Tests” — self-signed: the name is not confirmed',
    );

    await install(page, 'Plain Tools');
    const plain = card(page, 'Plain Tools');
    const warning = plain.locator('.plugin-notice-warning[role="status"]');
    await expect
      .poll(() => warning.textContent(), { timeout: 30_000 })
      .toBe(`Installed with a warning: ${UNSIGNED_WARNING}`);
    expect(await plain.locator('.btn-ghost').textContent()).toBe('Open in Premiere Pro');
    // Said in full on the card: nothing is cut off or left to a tooltip.
    expect(await warning.evaluate((line) => line.scrollWidth <= line.clientWidth)).toBe(true);
    expect(await warning.getAttribute('title')).toBeNull();

    await install(page, 'Changed Tools');
    const changed = card(page, 'Changed Tools');
    const refusal = changed.locator('.plugin-failure[role="alert"]');
    await expect
      .poll(() => refusal.locator('.plugin-failure-title').textContent(), { timeout: 30_000 })
      .toBe("Couldn't install Changed Tools");
    expect(await refusal.locator('.plugin-failure-why').textContent()).toBe(
      "The package's signature does not match its contents, so it was not installed.",
    );
    await refusal.getByRole('button', { name: 'Technical details' }).click();
    expect(await refusal.locator('.plugin-failure-detail').textContent()).toBe(CHANGED);
    expect(await changed.locator('.install-split-main').textContent()).toBe('Install');
    expect(existsSync(join(launcher.prefix.userExtensions, 'com.korvale.changed'))).toBe(false);
    await screenshot(page, 'signature-notices');

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('.locale-tile', { hasText: 'Deutsch' }).click();
    await page.locator('.sidebar-nav-item', { hasText: 'Apps' }).first().click();
    await expect
      .poll(() => card(page, 'Plain Tools').locator('.plugin-notice').textContent())
      .toBe(`Installiert, mit Warnung: ${UNSIGNED_WARNING}`);
    expect(
      await card(page, 'Changed Tools').locator('.plugin-failure-title').textContent(),
    ).toBe('Changed Tools konnte nicht installiert werden');
  });
});
