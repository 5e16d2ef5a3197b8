// Finding things on the launcher's page the way a user does: a card by the name it shows, a view
// by its sidebar entry.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';

/** The card whose name reads `name`. */
export function card(page: Page, name: string) {
  return page.locator('.plugin-card', { has: page.locator('.plugin-name', { hasText: name }) });
}

/** Chooses the view `title` in the sidebar and waits until the main panel shows it. */
export async function showView(page: Page, title: string): Promise<void> {
  await page.locator('.sidebar-nav-item', { hasText: title }).first().click();
  await expect.poll(() => page.locator('.main-title').textContent()).toBe(title);
}
