/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

export default defineConfig({
  plugins: [preact()],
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
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // Vitest's limits run on the wall clock, which a machine setting its clock moves; ctest
    // bounds the suite instead.
    testTimeout: 0,
    hookTimeout: 0,
  },
});
