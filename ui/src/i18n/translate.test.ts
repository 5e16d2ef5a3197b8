import { describe, expect, it } from 'vitest';
import { LANGUAGES, TABLES, type Locale } from './languages';
import type { TextTable } from './table';
import { fillPlaceholders, startingLocale, textAt, translate } from './translate';

function keysOf(table: TextTable, prefix = ''): string[] {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keysOf(value, `${prefix}${name}.`),
  );
}

describe('text tables', () => {
  const english = keysOf(TABLES.en);

  it.each(LANGUAGES.map((language) => language.code))(
    '%s holds no key that English lacks',
    (code) => {
      expect(keysOf(TABLES[code]).filter((key) => !english.includes(key))).toEqual([]);
    },
  );

  it('every table but English and Korean lacks only the brand group', () => {
    for (const code of ['ja', 'de', 'fr', 'it'] as Locale[]) {
      const missing = english.filter((key) => textAt(TABLES[code], key) === undefined);
      expect(missing).toEqual(['brand.name']);
    }
    expect(english.filter((key) => textAt(TABLES.ko, key) === undefined)).toEqual([]);
  });
});

describe('translate', () => {
  it.each([
    ['de', 'nav.myPlugins', undefined, 'Meine Plug-ins'],
    ['ja', 'brand.name', undefined, 'Korvale for Editor'],
    ['fr', 'plugin.hostRequired', { host: 'Photoshop' }, 'Photoshop requis'],
    ['en', 'panel.countSuffix', { n: 3 }, '3 item(s)'],
    ['ko', 'panel.countSuffix', { n: 0 }, '0 개'],
    ['en', 'no.such.key', undefined, 'no.such.key'],
    ['de', 'plugin', undefined, 'plugin'],
    ['en', 'plugin.install.more', undefined, 'plugin.install.more'],
    ['en', 'toString', undefined, 'toString'],
    ['it', 'status.lastChecked', {}, 'Ultimo controllo: {time}'],
  ] as const)('%s %s', (locale, key, values, expected) => {
    expect(translate(locale, key, values)).toBe(expected);
  });

  it('falls back to English for a key the language table lacks', () => {
    const tables = { ...TABLES, de: { nav: { apps: 'Apps' } } };
    expect(translate('de', 'nav.updates', undefined, tables)).toBe('Updates');
  });
});

describe('fillPlaceholders', () => {
  it.each([
    ['$& and $1 stay as they are', 'Failed: {message}', { message: 'cost $& $1 $$' }, 'Failed: cost $& $1 $$'],
    ['braces in a value are not placeholders', 'Couldn\'t launch {host}: {message}', { host: 'A', message: '{host} {x}' }, "Couldn't launch A: {host} {x}"],
    ['a value naming a later placeholder', '{host}: {message}', { host: '{message}', message: 'm' }, '{message}: m'],
    ['every occurrence', '{n}+{n}', { n: 2 }, '2+2'],
    ['missing values stay', '{a} {b}', { a: 'x' }, 'x {b}'],
    ['numbers in plain decimal', '{n}', { n: 1048576 }, '1048576'],
  ])('%s', (_name, template, values, expected) => {
    expect(fillPlaceholders(template, values)).toBe(expected);
  });
});

describe('startingLocale', () => {
  it.each([
    ['de', 'de'],
    ['it', 'it'],
    ['DE', 'en'],
    ['xx', 'en'],
    ['', 'en'],
    [null, 'en'],
    [undefined, 'en'],
  ])('stored %j starts in %s', (stored, expected) => {
    expect(startingLocale(() => stored)).toBe(expected);
  });

  it('starts in English when storage cannot be read', () => {
    expect(
      startingLocale(() => {
        throw new DOMException('denied', 'SecurityError');
      }),
    ).toBe('en');
  });
});
