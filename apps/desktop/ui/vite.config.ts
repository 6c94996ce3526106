/// <reference types="vitest/config" />
// One build of the page: one HTML page, one script and one style sheet under
// fixed names (the program embeds exactly these files), for the engine of
// the desktop window (Chromium 102), with no eval. The mode "testpages"
// builds the end-to-end tests' pages (tests/pages/*.html) from the same
// modules; the test host serves them under /test/.
import { readdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const root = dirname(fileURLToPath(import.meta.url));

export default defineConfig(({ mode }) => {
  const testPages = mode === 'testpages';
  const input = testPages
    ? Object.fromEntries(
        readdirSync(resolve(root, 'tests/pages'))
          .filter((f) => f.endsWith('.html'))
          .map((f) => [f.replace(/\.html$/, ''), resolve(root, 'tests/pages', f)]),
      )
    : { index: resolve(root, 'index.html') };
  return {
    root: testPages ? resolve(root, 'tests/pages') : root,
    base: './',
    plugins: [react()],
    build: {
      target: 'chrome102',
      outDir: resolve(root, testPages ? 'dist-test' : 'dist'),
      emptyOutDir: true,
      cssCodeSplit: false,
      modulePreload: false,
      assetsInlineLimit: 0,
      reportCompressedSize: false,
      rollupOptions: {
        input,
        output: testPages
          ? { entryFileNames: 'assets/[name].js', chunkFileNames: 'assets/[name].js', assetFileNames: 'assets/[name][extname]' }
          : {
              entryFileNames: 'assets/index.js',
              assetFileNames: 'assets/index[extname]',
              inlineDynamicImports: true,
            },
      },
    },
    esbuild: { legalComments: 'none' },
    // The loopback address itself, so that nothing waits on a lookup of the
    // name "localhost" (a bare system may have no hosts file).
    server: { host: '127.0.0.1' },
    preview: { host: '127.0.0.1' },
    test: {
      // A document costs each test file over a second to set
      // up: only the files that draw or read one ask for it, with
      // "@vitest-environment jsdom" on their first line.
      environment: 'node',
      // Worker threads start faster than child processes. A worker runs
      // file after file: a fresh worker for each file loaded React, three
      // and the document's implementation again every time, most of the
      // run on two cores (68 s for 11 s of tests; 23 s with the workers
      // shared). Each file still gets the page's modules anew and leaves a
      // clean document, global scope and timers behind (src/testFileSetup.ts).
      // Benchmarks keep a worker for each file, so that what one file's run
      // leaves (compiled code, garbage) never counts in another's figures.
      pool: 'threads',
      isolate: mode === 'benchmark',
      setupFiles: ['src/testFileSetup.ts'],
      // No test is timed: the limit only stops one that hangs, also on a
      // machine busy with a parallel build.
      testTimeout: 120_000,
      hookTimeout: 120_000,
      include: ['src/**/*.test.{ts,tsx}'],
      benchmark: { include: ['src/**/*.bench.ts'] },
    },
  };
});
