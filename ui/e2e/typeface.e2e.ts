// The page's typeface on a machine with no network: Pretendard comes with the page that
// korvale-serve has built in, the web view fetches only the font subsets the shown text needs,
// and nothing is asked of any host but the page's own and the catalogue's (both on loopback).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DownloadServer } from './support/download-server';
import {
  closedAddress,
  PREMIERE,
  screenshot,
  startLauncher,
  type Launcher,
} from './support/launcher';
import { writeCatalogue, writePackage } from './support/packages';

const STACK =
  '"Pretendard JP Variable", "Pretendard Variable", Pretendard, -apple-system, ' +
  'BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
// The dynamic-subset style sheets of pretendard-jp and pretendard 1.3.9.
const SUBSETS = 119 + 92;

let root: string;
let server: DownloadServer;
let launcher: Launcher | undefined;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvale-e2e-server-'));
  server = await DownloadServer.start(root);
  writePackage(join(root, 'pkg', 'captions.zxp'), {
    bundleId: 'com.korvale.captions',
    version: '1.1.0',
    payloadBytes: 4096,
  });
  writeCatalogue(join(root, 'catalogue.json'), [
    {
      id: 'com.korvale.captions',
      name: 'Auto Captions',
      hostApp: 'premiere',
      latestVersion: '1.1.0',
      description: {
        en: 'Captions from the timeline audio.',
        ko: '타임라인 오디오로 자막을 만듭니다.',
        ja: 'タイムラインの音声から字幕を作成します。',
      },
      zxpUrl: server.url('/pkg/captions.zxp'),
    },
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

interface FontResponse {
  url: string;
  status: number;
  type: string | undefined;
}

/** The families the web view actually drew an element's text with (Chromium's own answer). */
async function drawnWith(
  page: Page,
  selector: string,
): Promise<{ name: string; custom: boolean }[]> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root: document } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: document.nodeId, selector });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  await cdp.detach();
  return fonts.map((font) => ({ name: font.familyName, custom: font.isCustomFont }));
}

describe('typeface with no network', () => {
  // The Japanese family comes first in the stack and carries Latin and kana; Hangul comes from
  // the base family.
  const JP = 'Pretendard JP Variable';
  const BASE = 'Pretendard Variable';
  it.each([
    ['en', 'Apps', [JP]],
    ['ko', '앱', [JP, BASE]],
    ['ja', 'アプリ', [JP]],
  ])('draws %s text in Pretendard from the page itself', async (locale, appsLabel, families) => {
    // The core's update check stays on loopback too (nothing listens there).
    const feed = (await closedAddress('/latest.json')).replace('http:', 'https:');
    launcher = await startLauncher({
      catalogueUrl: server.url('/catalogue.json'),
      hosts: [PREMIERE],
      embeddedPage: true,
      serveArgs: ['--update-endpoint', feed],
    });
    const { page } = launcher;
    await page.evaluate((code) => localStorage.setItem('korvale-launcher-locale', code), locale);
    const fonts: FontResponse[] = [];
    page.on('response', (response) => {
      if (response.request().resourceType() === 'font') {
        fonts.push({
          url: response.url(),
          status: response.status(),
          type: response.headers()['content-type'],
        });
      }
    });
    await page.reload();
    await page.getByRole('button', { name: appsLabel, exact: true }).click();
    await page.locator('.plugin-card').first().waitFor();
    await page.evaluate(() => document.fonts.ready);

    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toBe(STACK);
    const loaded = await page.evaluate(() =>
      Array.from(document.fonts as unknown as Iterable<FontFace>)
        .filter((face) => face.status === 'loaded')
        .map((face) => face.family.replace(/^"|"$/g, '')),
    );
    expect([...new Set(loaded)].sort()).toEqual([...families].sort());
    for (const selector of ['.main-title', '.plugin-name', '.plugin-description']) {
      const drawn = await drawnWith(page, selector);
      expect(drawn.length, selector).toBeGreaterThan(0);
      for (const font of drawn) {
        expect(font.name, selector).toMatch(/^Pretendard/);
        expect(font.custom, selector).toBe(true);
      }
    }

    // Only the subsets the text needs (and the few basic Latin ones the page preloads), each
    // served by korvale-serve as a font.
    const origin = new URL(launcher.serve.pageUrl).origin;
    expect(fonts.length).toBeGreaterThanOrEqual(loaded.length);
    expect(fonts.length).toBeLessThan(SUBSETS / 4);
    for (const font of fonts) {
      expect(font.url.startsWith(`${origin}/assets/`), font.url).toBe(true);
      expect(font.status, font.url).toBe(200);
      expect(font.type, font.url).toBe('font/woff2');
    }
    expect(launcher.browser.offLoopback).toEqual([]);
    await screenshot(page, `typeface-${locale}`);
  });
});
