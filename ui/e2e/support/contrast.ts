// Colour contrast as WCAG 2.1 defines it, computed in the page from the colours the browser
// actually draws: text against the backgrounds beneath it (translucent layers blended in), and a
// focus ring against the background around its element.
import type { Locator, Page } from 'playwright-core';

export interface ContrastFailure {
  text: string;
  ratio: number;
  needed: number;
}

export interface FocusRing {
  focused: boolean;
  width: number;
  ratio: number;
}

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

/** Runs in the page (Playwright sends its source): measures the text under `root`, or the focus
 * ring of `root` itself. Everything it needs is inside it. */
function measureInPage(root: Element, what: string): ContrastFailure[] | FocusRing {
  const parse = (color: string): Rgba => {
    const parts = color.match(/[\d.]+/g)?.map(Number) ?? [0, 0, 0, 0];
    return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
  };
  const over = (top: Rgba, below: Rgba): Rgba => ({
    r: top.r * top.a + below.r * (1 - top.a),
    g: top.g * top.a + below.g * (1 - top.a),
    b: top.b * top.a + below.b * (1 - top.a),
    a: 1,
  });
  // The background an element is drawn on: every background colour from the page down to it.
  const backgroundOf = (element: Element | null): Rgba => {
    const layers: Rgba[] = [];
    for (let node = element; node; node = node.parentElement) {
      const color = parse(getComputedStyle(node).backgroundColor);
      if (color.a > 0) layers.push(color);
      if (color.a >= 1) break;
    }
    let result: Rgba = { r: 255, g: 255, b: 255, a: 1 };
    for (const layer of layers.reverse()) result = over(layer, result);
    return result;
  };
  const channel = (value: number) => {
    const v = value / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (c: Rgba) =>
    0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  const ratio = (a: Rgba, b: Rgba) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100;
  };

  if (what === 'focus') {
    const style = getComputedStyle(root);
    const around = backgroundOf(root.parentElement);
    return {
      focused: root.matches(':focus-visible'),
      width: style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth),
      ratio: ratio(over(parse(style.outlineColor), around), around),
    };
  }
  const failures: ContrastFailure[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!element || (node.textContent ?? '').trim() === '') continue;
    const rect = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    if (rect.width === 0 || rect.height === 0 || style.visibility === 'hidden') continue;
    // WCAG exempts the text of controls that cannot be used.
    if (element.closest('button:disabled, [aria-disabled="true"]')) continue;
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const background = backgroundOf(element);
    const value = ratio(over(parse(style.color), background), background);
    const needed = large ? 3 : 4.5;
    if (value < needed) {
      failures.push({ text: (node.textContent ?? '').trim().slice(0, 60), ratio: value, needed });
    }
  }
  return failures;
}

/** Every piece of visible text whose contrast is below what WCAG 2.1 AA asks: 4.5:1, or 3:1 for
 * large text. */
export function textContrastFailures(page: Page): Promise<ContrastFailure[]> {
  return page.locator('body').evaluate(measureInPage, 'text') as Promise<ContrastFailure[]>;
}

/** The focus ring of `control`: whether it shows as keyboard focus, its width in pixels and its
 * contrast against the background around the control (WCAG 2.1 asks 3:1 of it). */
export function focusRing(control: Locator): Promise<FocusRing> {
  return control.evaluate(measureInPage, 'focus') as Promise<FocusRing>;
}
