import { describe, expect, it } from 'vitest';
import { basicLatinFontFiles, coversBasicLatin } from './font-preload';

describe('coversBasicLatin', () => {
  it.each([
    ['U+20', true],
    ['U+7a', true],
    ['U+1f-20', true],
    ['U+5a-60', true],
    ['U+2b', false],
    ['U+3a-40, U+5b-60, U+7b-7e', false],
    ['U+0-1f', false],
    ['U+d7, U+4e07, U+4e', true],
    ['U+a0, U+3041-307f', false],
    ['', false],
  ])('%s → %s', (range, expected) => {
    expect(coversBasicLatin(range)).toBe(expected);
  });
});

describe('basicLatinFontFiles', () => {
  const css =
    '@font-face{font-family:Pretendard JP Variable;src:url(/assets/jp.1.woff2) format("woff2-variations");unicode-range:U+2b,U+4e00-4e10}' +
    '@font-face{font-family:Pretendard JP Variable;src:url(/assets/jp.2.woff2) format("woff2-variations");unicode-range:U+2b,U+20,U+3041}' +
    '@font-face{font-family:"Pretendard Variable";src:url(/assets/base.1.woff2) format("woff2-variations");unicode-range:U+41-5a}' +
    "@font-face{font-family:'Pretendard JP Variable';src:url('/assets/jp.3.woff2');unicode-range:U+61-7a}";

  it('takes the faces of the named family whose range holds basic Latin, in order', () => {
    expect(basicLatinFontFiles(css, 'Pretendard JP Variable')).toEqual([
      '/assets/jp.2.woff2',
      '/assets/jp.3.woff2',
    ]);
    expect(basicLatinFontFiles(css, 'Pretendard Variable')).toEqual(['/assets/base.1.woff2']);
    expect(basicLatinFontFiles(css, 'Other')).toEqual([]);
  });
});
