// Workbench benchmark in headless Chromium over the real back end (not a
// test): a STEP file of N separate boxes (500 by default), written by the
// back end, opened through the page's own open flow (the scripted file
// panel) and drawn; and one keystroke in the model browser's filter over
// those bodies. Prints the page's load time (the status line's viewer
// time, `clientMs`: meshes fetched, decoded and loaded) beside the
// kernel's, and the time from a keystroke to the browser list's update.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/workbench.bench.mjs [bodies]
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

// The argument: the number of boxes, or a STEP file written by an earlier
// run (building 500 boxes takes the kernel minutes).
const given = process.argv[2] ?? '500';
const reuse = given.endsWith('.step');
const count = reuse ? 0 : Number(given);
const side = Math.ceil(Math.sqrt(count));
const path = reuse ? given : join(mkdtempSync(join(tmpdir(), 'lv-workbench-bench-')), `boxes-${count}.step`);
const host = await startHost();
const browser = await launchBrowser();
try {
  if (!reuse) await writeBoxes();
  async function writeBoxes() {
  const created = await host.invoke('new_part', { name: 'Boxes' });
  const modelId = created.value.modelId;
  const t = Date.now();
  const ops = [];
  for (let i = 0; i < count; ++i) {
    ops.push({ op: 'add_feature', feature: { type: 'box', size: [8, 8, 8], center: [(i % side) * 12, Math.floor(i / side) * 12, 0] } });
  }
  const applied = await host.invoke('apply_operations', { modelId, ops });
  if (!applied.ok) throw new Error(JSON.stringify(applied.value));
  await host.grant(path);
  const exported = await host.invoke('export_model', { modelId, format: 'step', path });
  if (!exported.ok) throw new Error(JSON.stringify(exported.value));
  await host.invoke('close_model', { modelId });
  console.error(`${count} boxes built and written to ${path} in ${Date.now() - t} ms`);
  }
  if (reuse) await host.grant(path);

  const { page, context } = await openPage(browser, host.url + '/', { viewport: { width: 1280, height: 800 } });
  await host.scriptDialogs([path]);
  // Room for every mesh request in the browser's resource timings.
  await page.evaluate(() => performance.setResourceTimingBufferSize(100_000));
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByTestId('status-message').getByText(/^Loaded /).waitFor({ timeout: 600_000 });
  const status = await page.evaluate(() => {
    const line = document.querySelector('[data-testid=status-message]').textContent;
    // The browser draws only the rows near its scrolled window: the count
    // is its footer's.
    const footer = document.querySelector('[data-testid=browser-footer]').textContent;
    return { line, bodies: Number(/^([\d,]+) bod/.exec(footer)[1].replace(/,/g, '')), rows: document.querySelectorAll('[data-testid=body-row]').length };
  });
  const timing = await page.getByTestId('status-message').locator('..').getAttribute('data-tip-note');
  console.log(`open: ${status.line}; ${status.bodies} bodies (${status.rows} rows drawn); ${timing} (goal: viewer ≤ 2000 ms for 500 bodies)`);
  // Where the page time goes: the mesh requests as the browser timed them
  // (from the first request's start to the last response's end, and each
  // request's own time).
  const net = await page.evaluate(() => {
    const meshes = performance.getEntriesByType('resource').filter((e) => /mesh/.test(e.name));
    const own = meshes.map((e) => e.responseEnd - e.startTime).sort((a, b) => a - b);
    const span = meshes.length ? Math.max(...meshes.map((e) => e.responseEnd)) - Math.min(...meshes.map((e) => e.startTime)) : 0;
    return { count: meshes.length, span, median: own[Math.floor(own.length / 2)] ?? 0 };
  });
  console.log(`mesh requests: ${net.count}, first start to last end ${net.span.toFixed(0)} ms, each median ${net.median.toFixed(1)} ms`);

  // One keystroke: the time the input event takes (the field updates at
  // once; the list follows as a deferred render) and the time until the
  // browser list's rows are updated in the document; 15 keystrokes. The
  // frame itself is the compositor's (here a software one).
  const times = await page.evaluate(async () => {
    const input = document.querySelector('input[aria-label="Filter bodies"]');
    const tree = document.querySelector('[data-testid=model-tree]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const idle = () => new Promise((r) => setTimeout(r, 50));
    const out = [];
    const texts = ['1', '12', '1', '2', '23', '2', '3', '34', '3', '4', '45', '4', '5', '56', '5'];
    for (const text of texts) {
      await idle();
      const changed = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          watch.disconnect();
          resolve(performance.now());
        });
        watch.observe(tree, { childList: true, subtree: true, characterData: true });
      });
      const t0 = performance.now();
      setter.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const handled = performance.now() - t0;
      out.push([handled, (await changed) - t0]);
    }
    setter.call(input, '');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return out;
  });
  const stats = (xs) => {
    const sorted = [...xs].sort((a, b) => a - b);
    return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
  };
  console.log(`filter keystroke over ${status.bodies} bodies (goal < 16 ms): handled (the field updated, the list deferred) ${stats(times.map((t) => t[0]))}; list updated ${stats(times.map((t) => t[1]))}`);
  await context.close();
} finally {
  await browser.close();
  await host.stop();
}
