// The page language: settled from local storage when the script first runs, changed from the
// settings view, and announced to every view that shows text.
import { useEffect, useState } from 'preact/hooks';
import { startingLocale, translate, type TextValues } from './translate';
import type { Locale } from './languages';

export const LOCALE_STORAGE_KEY = 'korvale-launcher-locale';

let current: Locale = startingLocale(() => window.localStorage.getItem(LOCALE_STORAGE_KEY));
const listeners = new Set<(locale: Locale) => void>();

/** The document's language is the page language, so that screen readers speak it and each
 * script is drawn in its own glyph forms (Japanese kanji are not Korean hanja). */
function markDocumentLanguage(locale: Locale): void {
  if (typeof document !== 'undefined') document.documentElement.lang = locale;
}
markDocumentLanguage(current);

export function currentLocale(): Locale {
  return current;
}

/** The text for a key in the page language. */
export function t(key: string, values?: TextValues): string {
  return translate(current, key, values);
}

export function setLocale(locale: Locale): void {
  if (locale === current) return;
  current = locale;
  markDocumentLanguage(locale);
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // The choice still applies for this page; only keeping it failed.
  }
  for (const listener of [...listeners]) listener(locale);
}

export function subscribeLocale(listener: (locale: Locale) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Redraws the calling view whenever the language changes; returns the page language. */
export function useLocale(): Locale {
  const [locale, setState] = useState(current);
  useEffect(() => {
    setState(current);
    return subscribeLocale(setState);
  }, []);
  return locale;
}
