// What the page's update banner shows, read the way a user sees it.
import type { Page } from 'playwright-core';

export const bannerText = (page: Page) =>
  page.evaluate(() => document.querySelector('.update-banner')?.textContent ?? null);

/** Records every text the banner shows from now on, including short-lived ones. */
export async function recordBanner(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { bannerTexts: string[] }).bannerTexts = seen;
    const note = () => {
      const text = document.querySelector('.update-banner')?.textContent ?? '';
      if (seen.at(-1) !== text) seen.push(text);
    };
    new MutationObserver(note).observe(document.querySelector('.main-panel') as Node, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
  return () => page.evaluate(() => (window as unknown as { bannerTexts: string[] }).bannerTexts);
}
