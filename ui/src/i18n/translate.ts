// Text look-up and placeholder filling, free of any page state so that it can be tested alone.
import type { TextTable } from './table';
import { FALLBACK_LOCALE, TABLES, isLocale, type Locale } from './languages';

export type TextValues = Record<string, string | number>;

/** The text at a dotted key in one table, or nothing when the walk does not end on a text. */
export function textAt(table: TextTable, key: string): string | undefined {
  let node: TextTable | string | undefined = table;
  for (const piece of key.split('.')) {
    if (typeof node !== 'object' || !Object.hasOwn(node, piece)) return undefined;
    node = node[piece];
  }
  return typeof node === 'string' ? node : undefined;
}

/**
 * Replaces each "{name}" of the template whose name has a value. The template is scanned once, so
 * a value is inserted exactly as it stands: braces or "$" in a value are never read as
 * placeholders or replacement patterns. Placeholders without a value stay as they are.
 */
export function fillPlaceholders(template: string, values: TextValues = {}): string {
  return template.replace(/\{([^{}]*)\}/g, (placeholder, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : placeholder,
  );
}

/** The finished text for a key: the language's table, then English, then the key itself. */
export function translate(
  locale: Locale,
  key: string,
  values?: TextValues,
  tables: Record<Locale, TextTable> = TABLES,
): string {
  const template = textAt(tables[locale], key) ?? textAt(tables[FALLBACK_LOCALE], key) ?? key;
  return fillPlaceholders(template, values);
}

/**
 * The language the page starts in: the stored code when it is one of the page languages, English
 * for anything else, including a storage that cannot be read.
 */
export function startingLocale(readStored: () => string | null | undefined): Locale {
  try {
    const stored = readStored();
    return isLocale(stored) ? stored : FALLBACK_LOCALE;
  } catch {
    return FALLBACK_LOCALE;
  }
}
