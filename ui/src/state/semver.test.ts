import { describe, expect, it } from 'vitest';
import { isNewerVersion, parseVersion } from './semver';

describe('isNewerVersion', () => {
  it.each([
    ['1.0.10', '1.0.9', true],
    ['1.10.0', '1.9.0', true],
    ['10.0.0', '9.0.0', true],
    ['1.2.0', '2.0.0', false],
    ['1.0.0', '1.0.0', false],
    ['1.0.0', '1.0.0-rc.1', true],
    ['1.0.0-rc.10', '1.0.0-rc.9', true],
    ['1.0.0-rc.1', '1.0.0-beta', true],
    ['1.0.0-alpha.beta', '1.0.0-alpha.1', true],
    ['1.0.0-alpha.1', '1.0.0-alpha', true],
    ['v2.0.0', '1.0.0', true],
    ['2.0.0+b.1', '2.0.0+b.2', false],
    ['2.0', '1.0.0', false],
    ['2.0.0', '1.0', false],
    ['01.0.0', '0.1.0', false],
    ['18446744073709551616.0.0', '1.0.0', false],
  ])('%s newer than %s: %s', (latest, installed, expected) => {
    expect(isNewerVersion(latest, installed)).toBe(expected);
  });

  it('refuses empty identifiers and stray characters', () => {
    for (const text of ['', '1..0', '1.0.0-', '1.0.0-a..b', '1.0.0+', '1.0.0 ', '1.0.0-01']) {
      expect(parseVersion(text), text).toBeUndefined();
    }
  });
});
