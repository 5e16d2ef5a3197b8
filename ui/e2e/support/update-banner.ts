// What the page's update banner shows, read the way a user sees it.
import type { Page } from 'playwright-core';

export const bannerText = (page: Page) =>
  page.evaluate(() => document.querySelector('.update-banner')?.textContent ?? null);

let recorders = 0;

/**
 * Records every text the banner shows from now on, including short-lived ones. The texts are kept
 * here, in the test, so that they outlive the page when it loads again after a restart.
 */
export async function recordBanner(page: Page): Promise<() => Promise<string[]>> {
  const seen: string[] = [];
  const binding = `noteBannerText${++recorders}`;
  await page.exposeFunction(binding, (text: string) => {
    if (seen.at(-1) !== text) seen.push(text);
  });
  await page.evaluate((name) => {
    const report = (window as unknown as Record<string, (text: string) => void>)[name];
    const note = () => report(document.querySelector('.update-banner')?.textContent ?? '');
    new MutationObserver(note).observe(document.querySelector('.main-panel') as Node, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  }, binding);
  return async () => [...seen];
}
