import { defineConfig } from 'vitest/config';

// The browser suite: one real chromium and one korvale-serve per file, run one file at a time
// because the machine is small and each file starts its own processes.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // The page answers within milliseconds, but the machine is shared and small.
    expect: { poll: { timeout: 10_000, interval: 50 } },
  },
});
