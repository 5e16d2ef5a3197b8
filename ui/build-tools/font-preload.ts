// The font files every page start needs, picked from the built style sheet: the faces of the
// first family of the font stack whose Unicode range holds a space, a digit or a Latin letter.
// Every language shows those (the brand name, version numbers), so the page preloads these few
// files and the web view fetches them while the script and the style sheet are still loading,
// not only after the first layout. (Other ASCII signs are spread over many subsets, each
// together with kanji; they load when a text needs them.)
import type { Plugin } from 'vite';

// Space, 0-9, A-Z, a-z.
const BASIC_LATIN: [number, number][] = [
  [0x20, 0x20],
  [0x30, 0x39],
  [0x41, 0x5a],
  [0x61, 0x7a],
];

/** Whether a CSS unicode-range value ("U+20, U+41-5a, ...") holds a space, digit or letter. */
export function coversBasicLatin(range: string): boolean {
  return range.split(',').some((part) => {
    const match = /^\s*U\+([0-9a-f]+)(?:-([0-9a-f]+))?\s*$/i.exec(part);
    if (!match) return false;
    const first = parseInt(match[1], 16);
    const last = match[2] ? parseInt(match[2], 16) : first;
    return BASIC_LATIN.some(([low, high]) => first <= high && last >= low);
  });
}

/** The font URLs of `family`'s faces in `css` whose range holds basic Latin, in CSS order. */
export function basicLatinFontFiles(css: string, family: string): string[] {
  const files: string[] = [];
  for (const [, body] of css.matchAll(/@font-face\s*{([^}]*)}/g)) {
    const name = /font-family:\s*(['"]?)([^;'"]+)\1\s*(;|$)/.exec(body)?.[2].trim();
    const url = /src:\s*url\(\s*(['"]?)([^'")]+)\1\s*\)/.exec(body)?.[2];
    const range = /unicode-range:\s*([^;]+)/.exec(body)?.[1];
    if (name === family && url && range && coversBasicLatin(range)) files.push(url);
  }
  return files;
}

/** Adds a preload link for each of `family`'s basic Latin font files to the built page. */
export function preloadBasicLatinFonts(family: string): Plugin {
  return {
    name: 'korvale-preload-basic-latin-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const sheets = Object.values(context.bundle ?? {}).filter(
          (file) => file.type === 'asset' && file.fileName.endsWith('.css'),
        );
        const files = sheets.flatMap((sheet) =>
          sheet.type === 'asset' ? basicLatinFontFiles(String(sheet.source), family) : [],
        );
        if (files.length === 0) throw new Error(`no basic Latin font files of ${family} in the page`);
        return files.map((href) => ({
          tag: 'link',
          attrs: { rel: 'preload', href, as: 'font', type: 'font/woff2', crossorigin: '' },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}
