// Live-preview benchmark in headless Chromium over the real back end (not a
// test): a part of 30 features (15 sketches, each extruded and joined), the
// last extrude opened in the feature editor and its distance typed. Prints,
// per run, the time from the last keystroke to the preview drawn (the
// editor waits 250 ms after the last edit before it asks), and the back
// end's share: the dry run's request from sent to answered, and when the
// preview meshes were loaded into the viewer (the drawn frame follows; in
// software GL on a loaded machine that frame dominates).
// Goal: under 500 ms from the last keystroke.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/part.bench.mjs [runs]
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 8);
const host = await startHost();
const browser = await launchBrowser();
try {
  const created = await host.invoke('new_part', { name: 'Bench' });
  const modelId = created.value.modelId;
  const ops = [];
  for (let i = 0; i < 15; ++i) {
    ops.push({ op: 'add_feature', feature: { type: 'sketch', id: `s${i}`, plane: { base: 'XY', offset: 10 * i }, profiles: [{ kind: 'rect', center: [0, 0], width: 40 - i, height: 30 - i }] } });
    ops.push({ op: 'add_feature', feature: { type: 'extrude', id: `e${i}`, sketch: `s${i}`, distance: 10 } });
  }
  const applied = await host.invoke('apply_operations', { modelId, ops });
  if (!applied.ok) throw new Error(JSON.stringify(applied.value));
  const { page } = await openPage(browser, host.url + '/');
  const last = page.locator('[data-feature="e14"]');
  await last.waitFor();
  await last.dblclick();
  const field = page.getByTestId('feature-editor').getByRole('textbox', { name: /^distance$/i });
  await field.waitFor();
  const results = [];
  for (let r = 0; r < runs; ++r) {
    await page.evaluate(() => {
      performance.clearResourceTimings();
      window.__lvBench = { keyAt: 0, drawnAt: 0 };
      const input = document.activeElement;
      input?.addEventListener('input', () => (window.__lvBench.keyAt = performance.now()));
      const status = document.querySelector('[data-testid="feature-status"]');
      const seen = new MutationObserver(() => {
        if (window.__lvBench.keyAt > 0 && status.textContent.trim().startsWith('OK') && !window.__lvBench.drawnAt) {
          window.__lvBench.statusAt = performance.now();
          requestAnimationFrame(() => requestAnimationFrame(() => (window.__lvBench.drawnAt = performance.now())));
        }
      });
      seen.observe(status, { childList: true, subtree: true, characterData: true });
      window.__lvBench.stop = () => seen.disconnect();
    });
    await field.focus();
    await field.fill('');
    await field.pressSequentially(String(12 + r), { delay: 30 });
    await page.waitForFunction(() => window.__lvBench.drawnAt > 0, null, { timeout: 30_000 });
    const m = await page.evaluate(() => {
      window.__lvBench.stop();
      const k = window.__lvBench.keyAt;
      const entries = performance.getEntriesByType('resource');
      const dry = entries.filter((e) => e.name.includes('apply_operations')).at(-1);
      const mesh = entries.filter((e) => decodeURIComponent(e.name).includes('/preview')).at(-1);
      return {
        total: window.__lvBench.drawnAt - k,
        backEnd: dry ? dry.responseEnd - dry.startTime : null,
        sent: dry ? dry.startTime - k : null,
        meshDone: mesh ? mesh.responseEnd - k : null,
        status: window.__lvBench.statusAt - k,
      };
    });
    results.push(m);
    const f = (x) => (x === null ? '?' : x.toFixed(0));
    console.log(`run ${r + 1}: keystroke → preview drawn ${f(m.total)} ms (dry run sent at ${f(m.sent)} ms, back end ${f(m.backEnd)} ms, preview mesh in at ${f(m.meshDone)} ms, loaded and shown at ${f(m.status)} ms)`);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `median: preview drawn ${median(results.map((x) => x.total)).toFixed(0)} ms (goal < 500 ms); loaded into the viewer ${median(results.map((x) => x.status)).toFixed(0)} ms; back end ${median(results.map((x) => x.backEnd ?? 0)).toFixed(0)} ms`,
  );
} finally {
  await browser.close();
  await host.stop();
}
