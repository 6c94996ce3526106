// AI-assistants dialog benchmark in headless Chromium over the real back
// end (not a test): all eight AI clients present in a temporary HOME (the
// configuration folders, and stand-in `claude`, `gemini` and `codex`
// programs that answer at once), the dialog opened from the native menu
// until all eight rows show. Prints the median and the slowest of the
// runs, and the back end's status call alone for comparison. Goal: under
// 300 ms.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/ai-dialog.bench.mjs [runs]
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? '10');
const home = mkdtempSync(join(tmpdir(), 'lv-ai-dialog-bench-'));
const bin = join(home, 'bin');
mkdirSync(bin);
for (const name of ['claude', 'gemini', 'codex']) {
  writeFileSync(join(bin, name), '#!/bin/sh\necho "No MCP server found with name: lumovessa" >&2\nexit 1\n');
  chmodSync(join(bin, name), 0o755);
}
const mcp = process.env.LV_MCP || join(process.env.LV_TESTHOST, '..', '..', 'lumovessa-mcp');
const host = await startHost({ LV_TESTHOST_HOME: home, LV_TESTHOST_MCP: mcp, PATH: `${bin}:${process.env.PATH}` });
const browser = await launchBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  // Every client's configuration folder, where the back end looks.
  const status = await host.invoke('ai_clients_status');
  for (const c of status.value.clients) if (c.configPath) mkdirSync(dirname(c.configPath), { recursive: true });
  const backEnd = [];
  for (let i = 0; i < runs; ++i) {
    const t = performance.now();
    const s = await host.invoke('ai_clients_status');
    backEnd.push(performance.now() - t);
    if (s.value.clients.some((c) => !c.installed)) throw new Error(`not all clients present: ${JSON.stringify(s.value.clients)}`);
  }
  const { page, context } = await openPage(browser, host.url + '/');
  const times = [];
  for (let i = 0; i < runs; ++i) {
    // Timed in the page: from the menu event's arrival to the eighth row.
    await page.evaluate(() => {
      window.__lvBench = new Promise((resolve) => {
        const stop = window.lumovessa.listen('lumovessa://menu', () => {
          const t0 = performance.now();
          const look = () => {
            if (document.querySelectorAll('li[data-testid^="ai-client-"]').length === 8) resolve(performance.now() - t0);
            else requestAnimationFrame(look);
          };
          look();
          void stop.then((f) => f());
        });
      });
    });
    await host.post('/_test/menu?id=connect_ai');
    times.push(await page.evaluate(() => window.__lvBench));
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'AI assistants' }).waitFor({ state: 'detached' });
  }
  await context.close();
  const f = (x) => x.toFixed(1);
  console.log(`ai_clients_status (back end, through the test host): median ${f(median(backEnd))} ms, slowest ${f(Math.max(...backEnd))} ms`);
  console.log(`AI-assistants dialog until eight rows show: median ${f(median(times))} ms, slowest ${f(Math.max(...times))} ms (goal < 300 ms; ${runs} runs)`);
} finally {
  await browser.close();
  await host.stop();
}
