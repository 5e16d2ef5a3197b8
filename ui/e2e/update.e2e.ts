// The self-update banner against korvale-serve and a signed HTTPS update feed: the offer, the
// download with its bytes, the install over a stand-in program, the restart, Retry and Close.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { closedAddress, screenshot, startLauncher, type Launcher } from './support/launcher';
import { ON_WINDOWS } from './support/platform';
import { bannerText, recordBanner } from './support/update-banner';
import { FEED_PATH, UpdateFeed } from './support/update-feed';

const OLD_PROGRAM = '#!/bin/sh\necho old launcher\n';
// A program of this computer (an update of another kind is refused), with data appended: large
// enough that a throttled download shows several byte counts on its way.
const NEW_PROGRAM = Buffer.concat([readFileSync('/bin/true'), Buffer.alloc(1_160_000, 0x23)]);
// The version of the program under test, from the build.
const VERSION = process.env.KORVALE_VERSION ?? '';
const OFFER = `New version v0.4.0 available (current v${VERSION})`;

let launcher: Launcher | undefined;
let feed: UpdateFeed | undefined;
let work: string | undefined;
let unlock: (() => void) | undefined;
afterEach(async () => {
  await launcher?.close();
  await feed?.stop();
  unlock?.();
  if (work) rmSync(work, { recursive: true, force: true });
  launcher = feed = work = unlock = undefined;
});

/**
 * Makes `folder` unwritable, for root too, until the test ends: the immutable attribute as root,
 * no write permission otherwise. False when this machine allows neither.
 */
function makeUnwritable(folder: string): boolean {
  try {
    if (process.getuid?.() === 0) {
      execFileSync('chattr', ['+i', folder], { stdio: 'ignore' });
      unlock = () => execFileSync('chattr', ['-i', folder]);
    } else {
      chmodSync(folder, 0o555);
      unlock = () => chmodSync(folder, 0o755);
    }
    return true;
  } catch {
    return false;
  }
}

/** A feed offering 0.4.0, and korvale-serve installing it over a stand-in program. */
async function startWithFeed(
  prepare: (feed: UpdateFeed, artifactPath: string) => void = () => {},
  installFolder: (folder: string) => void = () => {},
) {
  feed = await UpdateFeed.start();
  const artifactPath = feed.publish('0.4.0', NEW_PROGRAM);
  prepare(feed, artifactPath);
  work = mkdtempSync(join(tmpdir(), 'korvale-e2e-install-'));
  const target = join(work, 'korvale-launcher');
  writeFileSync(target, OLD_PROGRAM, { mode: 0o755 });
  installFolder(work);
  launcher = await startLauncher({
    catalogueUrl: await closedAddress(),
    serveArgs: feed.serveArgs(target),
    serveEnv: feed.trustEnv,
  });
  return { page: launcher.page, feed, artifactPath, target };
}

const buttons = (page: Page) => page.locator('.update-banner button').allTextContents();

// On Windows the install step starts the downloaded setup program with its passive switch and
// ends the launcher; the setup restarts it. The replace-and-restart-in-place these two cases
// check is the Linux form, so they run on Linux only (tests/win32 runs the Windows install step
// under Wine). The check itself, its failures and the offer run on both.
const installsInPlace = it.skipIf(ON_WINDOWS);

describe('self-update', () => {
  installsInPlace('offers the update, counts the bytes, installs it and restarts', async () => {
    // The download holds after its first quarter until the banner's bar has been looked at.
    const slow = { slow: { bytes: 65536, interval_ms: 40 } };
    const { page, feed, artifactPath, target } = await startWithFeed((f, path) =>
      f.setRule(path, { ...slow, hold_after: 262144 }),
    );
    await expect.poll(() => bannerText(page)).toBe(`${OFFER}Install + restart`);
    expect(await page.locator('.update-banner .update-text .update-current').textContent()).toBe(
      ` (current v${VERSION})`,
    );
    await screenshot(page, 'update-available');
    const shown = await recordBanner(page);

    await page.getByRole('button', { name: 'Install + restart' }).click();
    await expect.poll(() => bannerText(page)).toBe('Downloading… 256 KB / 1.1 MB');
    const width = await page.locator('.update-progress-fill').evaluate((e) => e.style.width);
    expect(parseFloat(width)).toBeGreaterThan(0);
    expect(parseFloat(width)).toBeLessThan(100);
    await screenshot(page, 'update-downloading');
    feed.setRule(artifactPath, slow);

    await expect.poll(() => bannerText(page)).toBe('Install complete, restarting…');
    const texts = await shown();
    const downloading = texts.filter((t) => t.startsWith('Downloading…'));
    expect(downloading[0]).toBe('Downloading… 0 B');
    expect(downloading.length).toBeGreaterThan(3);
    expect(downloading.at(-1)).toBe('Downloading… 1.1 MB / 1.1 MB');
    expect(texts.slice(-2)).toEqual([
      'Installing… (app will restart shortly)',
      'Install complete, restarting…',
    ]);
    expect(readFileSync(target)).toEqual(NEW_PROGRAM);

    // The restart runs the program again in the same process: it announces itself once more,
    // with the token of the run before, which the tab holds.
    const output = () => launcher?.serve.program.output() ?? '';
    await expect.poll(() => output().match(/^listening on /gm)?.length).toBe(2);
    const announced = output().match(/^listening on (\S+)$/gm) ?? [];
    expect(announced[1]).toBe(announced[0]);
    // The tab reconnects and loads the page afresh from the new run, whose calls it may make.
    await expect
      .poll(() => page.evaluate(() => performance.getEntriesByType('navigation')[0]?.toJSON().type))
      .toBe('reload');
    await expect.poll(() => bannerText(page)).toBe(`${OFFER}Install + restart`);
    expect((await launcher!.call('detect_adobe_hosts')).ok).toBe(true);
  });

  installsInPlace('shows a failed download with Retry, which then goes through', async () => {
    const { page, feed: server, artifactPath, target } = await startWithFeed((f, path) =>
      f.setRule(path, { status: 503 }),
    );
    await expect.poll(() => bannerText(page)).toBe(`${OFFER}Install + restart`);
    await page.getByRole('button', { name: 'Install + restart' }).click();

    // Said in plain words, the core's text on hover.
    const text = page.locator('.update-banner .update-text');
    await expect
      .poll(() => text.textContent())
      .toBe('Update failed: The download server 127.0.0.1 answered with an error (HTTP 503).');
    expect(await text.getAttribute('title')).toBe(
      'http: HTTP status server error (503 Service Unavailable) ' +
        `for url (${server.url(artifactPath)})`,
    );
    expect(await buttons(page)).toEqual(['Retry', 'Close']);
    expect(readFileSync(target, 'utf8')).toBe(OLD_PROGRAM);
    await screenshot(page, 'update-failed');

    server.setRule(artifactPath, null);
    await page.locator('.update-banner').getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => bannerText(page)).toBe('Install complete, restarting…');
    expect(readFileSync(target)).toEqual(NEW_PROGRAM);
  });

  it('Close hides a failed check until the hourly check finds the update', async () => {
    const { page, feed: server } = await startWithFeed((f) => f.setRule(FEED_PATH, { status: 503 }));
    // The page's clock is ours from here; the reload starts the page with it.
    await page.clock.install();
    await page.reload();
    await expect
      .poll(() => page.locator('.update-banner .update-text').textContent())
      .toBe('Update failed: The download server 127.0.0.1 answered with an error (HTTP 503).');
    expect(await buttons(page)).toEqual(['Close']);

    await page.getByRole('button', { name: 'Close' }).click();
    expect(await bannerText(page)).toBeNull();
    server.setRule(FEED_PATH, null);
    await page.clock.fastForward(30 * 60_000);
    expect(await bannerText(page)).toBeNull();

    await page.clock.fastForward(30 * 60_000);
    await expect.poll(() => bannerText(page)).toBe(`${OFFER}Install + restart`);
  });

  // On Windows the update is a setup program that replaces the launcher itself, asking for the
  // rights it needs: the launcher's folder never stops it, so there is no such message there.
  it.skipIf(ON_WINDOWS)('says that updates come through the package manager where it cannot replace itself', async (context) => {
    let unwritable = true;
    const { page, target } = await startWithFeed(
      () => {},
      (folder) => (unwritable = makeUnwritable(folder)),
    );
    if (!unwritable) context.skip();
    await expect
      .poll(() => bannerText(page))
      .toBe(`${OFFER} Updates come through your system's package manager.Close`);
    expect(await buttons(page)).toEqual(['Close']);
    await screenshot(page, 'update-package-manager');
    await page.getByRole('button', { name: 'Close' }).click();
    expect(await bannerText(page)).toBeNull();
    expect(readFileSync(target, 'utf8')).toBe(OLD_PROGRAM);
  });

  it('shows an unreachable feed as a failure with only Close', async () => {
    const endpoint = (await closedAddress(FEED_PATH)).replace(/^http:/, 'https:');
    work = mkdtempSync(join(tmpdir(), 'korvale-e2e-install-'));
    launcher = await startLauncher({
      catalogueUrl: await closedAddress(),
      serveArgs: ['--update-endpoint', endpoint, '--update-target', join(work, 'korvale-launcher')],
    });
    const { page } = launcher;
    await expect
      .poll(() => page.locator('.update-banner .update-text').textContent())
      .toBe('Update failed: The server 127.0.0.1 refused the connection.');
    expect(await page.locator('.update-banner .update-text').getAttribute('title')).toBe(
      `http: error sending request for url (${endpoint}): the connection was refused (127.0.0.1)`,
    );
    expect(await buttons(page)).toEqual(['Close']);
    const color = await page
      .locator('.update-banner .update-text')
      .evaluate((e) => getComputedStyle(e).color);
    const errorColor = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--status-error-primary)';
      document.body.append(probe);
      const value = getComputedStyle(probe).color;
      probe.remove();
      return value;
    });
    expect(color).toBe(errorColor);
  });
});
