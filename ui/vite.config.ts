/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { preloadBasicLatinFonts } from './build-tools/font-preload';

export default defineConfig({
  // The first family of the font stack (src/styles/tokens.css) draws the page's Latin text.
  plugins: [preact(), preloadBasicLatinFonts('Pretendard JP Variable')],
  // The desktop shell serves the page from its own scheme and korvale-serve from its root.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Font files stay files: the web view then fetches only the subsets the page shows, where
    // inlined into the style sheet every one of them would load with it.
    assetsInlineLimit: (file) => (file.endsWith('.woff2') ? false : undefined),
  },
  test: {
    include: ['src/**/*.test.ts', 'build-tools/**/*.test.ts'],
    environment: 'node',
    // Vitest's limits run on the wall clock, which a machine setting its clock moves; ctest
    // bounds the suite instead.
    testTimeout: 0,
    hookTimeout: 0,
  },
});
