// Analysis panels benchmark in headless Chromium over the real back end
// (not a test): (1) from a face click to the measure readout on screen, for
// a 40 × 30 × 20 box (goal under 100 ms); (2) from "Run analysis" to the
// report's markers drawn, on a part of 167 boxes (1,002 faces), with the
// back end's share (the same `analyze_surfaces` invoked directly) beside it.
// Prints medians. Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/analysis.bench.mjs
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const kClicks = 9;
const kRuns = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const host = await startHost();
const browser = await launchBrowser();
try {
  const box = (await host.invoke('new_part', { name: 'Box' })).value.modelId;
  await host.invoke('apply_operations', { modelId: box, ops: [{ op: 'add_feature', feature: { type: 'box', size: [40, 30, 20] } }] });

  const { page, context } = await openPage(browser, host.url + '/');
  page.on('crash', () => console.error('the page crashed'));
  page.on('close', () => console.error('the page closed'));
  await page.waitForFunction(() => window.lumovessaViewer && window.lumovessaViewer.bodies.size === 1);
  await page.keyboard.press('Control+k');
  await page.getByRole('textbox', { name: 'Command' }).fill('Measure');
  await page.keyboard.press('Enter');
  await page.getByRole('region', { name: 'Measure' }).waitFor();
  await page.evaluate(() => {
    const e = window.lumovessaViewer;
    e.setView('top', { fit: true, animate: false });
    e.finishAnimations();
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  const top = await page.evaluate(() => {
    const e = window.lumovessaViewer;
    const s = e.projectToScreen([20, 15, 20]);
    const r = e.canvas.getBoundingClientRect();
    return { x: r.left + s.x, y: r.top + s.y };
  });
  const clicks = [];
  for (let i = 0; i < kClicks; i++) {
    await page.evaluate(() => window.lumovessaViewer.setSelection([]));
    await page.getByRole('region', { name: 'Measure' }).getByText('Select a face, edge or body', { exact: false }).waitFor();
    // The time from the pointer going down to the first frame that shows
    // the readout's area row.
    await page.evaluate(() => {
      window.lvBench = new Promise((resolve) => {
        window.addEventListener(
          'pointerdown',
          () => {
            const t0 = performance.now();
            const panel = document.querySelector('[aria-label="Measure"]');
            const seen = () => [...panel.querySelectorAll('[data-testid=measure-row]')].some((r) => r.firstChild.textContent === 'Area');
            const poll = () => (seen() ? resolve(performance.now() - t0) : requestAnimationFrame(poll));
            poll();
          },
          { capture: true, once: true },
        );
      });
    });
    await page.mouse.click(top.x, top.y);
    clicks.push(await page.evaluate(() => window.lvBench));
    console.error(`click ${i}: ${clicks.at(-1).toFixed(1)} ms`);
  }
  console.log(`face click → measure readout on screen (box): median ${median(clicks).toFixed(1)} ms over ${kClicks} clicks (goal < 100 ms); all: ${clicks.map((t) => t.toFixed(0)).join(', ')}`);
  await context.close();
  await host.invoke('close_model', { modelId: box });

  const boxes = (await host.invoke('new_part', { name: 'Boxes' })).value.modelId;
  const ops = [];
  for (let i = 0; i < 167; i++) ops.push({ op: 'add_feature', feature: { type: 'box', size: [8, 8, 8], center: [(i % 13) * 12, Math.floor(i / 13) * 12, 0] } });
  await host.invoke('apply_operations', { modelId: boxes, ops });
  const faces = (await host.invoke('get_model', { modelId: boxes })).value.bodies.reduce((n, b) => n + b.faceCount, 0);
  const backEnd = [];
  for (let i = 0; i < kRuns; i++) {
    const t = performance.now();
    await host.invoke('analyze_surfaces', { modelId: boxes, options: { spec: { required: 'G1' } } });
    backEnd.push(performance.now() - t);
  }
  const second = await openPage(browser, host.url + '/');
  const p2 = second.page;
  await p2.waitForFunction(() => window.lumovessaViewer && window.lumovessaViewer.bodies.size === 167, null, { timeout: 600_000 });
  await p2.keyboard.press('Control+k');
  await p2.getByRole('textbox', { name: 'Command' }).fill('Surface analysis');
  await p2.keyboard.press('Enter');
  const panel = p2.getByRole('region', { name: 'Surface analysis' });
  const runs = [];
  for (let i = 0; i < kRuns; i++) {
    await p2.evaluate(() => window.lumovessaViewer.setAnalysisMarkers(null, null));
    const t = await p2.evaluate(() => {
      const button = [...document.querySelectorAll('[aria-label="Surface analysis"] button')].find((b) => b.textContent === 'Run analysis');
      return new Promise((resolve) => {
        const t0 = performance.now();
        button.click();
        const poll = () => (window.lumovessaViewer.layer('markers') ? resolve(performance.now() - t0) : requestAnimationFrame(poll));
        requestAnimationFrame(poll);
      });
    });
    runs.push(t);
    await panel.getByRole('button', { name: 'Run analysis' }).waitFor();
  }
  console.log(
    `"Run analysis" → markers drawn (${faces} faces): median ${median(runs).toFixed(0)} ms; the back end's analyze_surfaces alone (over HTTP): median ${median(backEnd).toFixed(0)} ms; the page's share about ${(median(runs) - median(backEnd)).toFixed(0)} ms`,
  );
  await second.context.close();
} finally {
  await browser.close();
  await host.stop();
}
