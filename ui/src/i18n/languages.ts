import type { TextTable } from './table';
import { en } from './locales/en';
import { ko } from './locales/ko';
import { ja } from './locales/ja';
import { de } from './locales/de';
import { fr } from './locales/fr';
import { it } from './locales/it';

/** The page languages, in the order of the tiles in the settings view. */
export const LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'ko', name: '한국어' },
  { code: 'ja', name: '日本語' },
  { code: 'de', name: 'Deutsch' },
  { code: 'fr', name: 'Français' },
  { code: 'it', name: 'Italiano' },
] as const;

export type Locale = (typeof LANGUAGES)[number]['code'];

export const FALLBACK_LOCALE: Locale = 'en';

export const TABLES: Record<Locale, TextTable> = { en, ko, ja, de, fr, it };

export function isLocale(value: unknown): value is Locale {
  return LANGUAGES.some((language) => language.code === value);
}
