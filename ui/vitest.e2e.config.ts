import { defineConfig } from 'vitest/config';

// The browser suite: one real chromium and one korvale-serve per file, run one file at a time
// because the machine is small and each file starts its own processes.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    // No per-test or per-hook limit: Vitest measures those against the wall clock, and a fresh
    // machine that sets its clock while the suite runs failed a passing case with it. Every step
    // is bounded on its own instead (Playwright's 30 s per action, the poll timeouts, the start
    // timeouts of the child programs), and ctest bounds the whole suite.
    testTimeout: 0,
    hookTimeout: 0,
    // The page answers within milliseconds, but the machine is shared and small.
    expect: { poll: { timeout: 10_000, interval: 50 } },
  },
});
