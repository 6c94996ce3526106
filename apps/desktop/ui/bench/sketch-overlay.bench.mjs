// Sketch overlay redraw benchmark in headless Chromium over the real page
// (not a test): a sketch of 2,000 entities (400 rectangles of four lines,
// 200 circles, 200 arcs) with 1,000 relations and 200 dimensions is opened in
// the sketcher, and the camera is moved a little, one frame at a time.
// Prints, per redraw, the page thread's time from the camera change until the
// overlay has been rendered (React render, commit and drawing), then with the
// browser's style and layout of the moved buttons, and the time until the
// next painted frame. Goal: an overlay redraw under 16 ms.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/sketch-overlay.bench.mjs [redraws]
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const redraws = Number(process.argv[2] ?? 40);
const host = await startHost();
const browser = await launchBrowser();

function bigSketch() {
  const entities = [];
  const constraints = [];
  const dimensions = [];
  for (let i = 0; i < 400; ++i) {
    const x = (i % 20) * 30;
    const y = Math.floor(i / 20) * 30;
    const p = (dx, dy) => [x + dx, y + dy];
    entities.push(
      { id: `a${i}`, type: 'line', start: p(0, 0), end: p(20, 0) },
      { id: `b${i}`, type: 'line', start: p(20, 0), end: p(20, 12) },
      { id: `c${i}`, type: 'line', start: p(20, 12), end: p(0, 12) },
      { id: `d${i}`, type: 'line', start: p(0, 12), end: p(0, 0) },
    );
    constraints.push({ id: `kh${i}`, type: 'horizontal', refs: [`a${i}`] }, { id: `kv${i}`, type: 'vertical', refs: [`b${i}`] });
    if (i < 200) dimensions.push({ id: `dl${i}`, type: 'length', refs: [`a${i}`], value: 20 });
  }
  for (let i = 0; i < 200; ++i) {
    const x = 700 + (i % 10) * 30;
    const y = Math.floor(i / 10) * 30;
    entities.push({ id: `o${i}`, type: 'circle', center: [x, y], radius: 8 });
    entities.push({ id: `r${i}`, type: 'arc', center: [x, y], start: [x + 12, y], end: [x, y + 12] });
    constraints.push({ id: `ke${i}`, type: 'concentric', refs: [`o${i}`, `r${i}`] });
  }
  return { entities, constraints, dimensions };
}

// In the page: moves the camera by a pixel's worth, announces the change as
// the viewer does after drawing a frame, and times until the overlay has
// rendered (React render, commit and the canvas painted in the commit: the
// DOM's mutations are reported right after it). The viewer's own frame is
// left out; the next painted frame is timed as well.
function timeRedraws(n) {
  const v = window.lumovessaViewer;
  const overlay = document.querySelector('[data-testid="sketch-overlay"]');
  const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const committed = () =>
    new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        watch.disconnect();
        resolve();
      });
      watch.observe(overlay, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  return (async () => {
    const work = [];
    const laidOut = [];
    const frame = [];
    for (let i = 0; i < n; ++i) {
      await nextPaint();
      const step = (i % 2 === 0 ? 1 : -1) * v.pixelSize();
      v.controls.truck(step, 0, false);
      v.controls.update(0);
      v.camera.updateMatrixWorld();
      const done = committed();
      const t0 = performance.now();
      v.emit('camerachange', v.getCameraState());
      await done;
      const t1 = performance.now();
      // Reading a size makes the browser restyle and lay out the page now.
      void overlay.getBoundingClientRect();
      const t2 = performance.now();
      await nextPaint();
      work.push(t1 - t0);
      laidOut.push(t2 - t0);
      frame.push(performance.now() - t0);
    }
    return { work, laidOut, frame };
  })();
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], mean: s.reduce((a, b) => a + b, 0) / s.length };
};
const ms = (x) => `${x.toFixed(1)} ms`;

try {
  const created = await host.invoke('new_part', { name: 'Bench' });
  const modelId = created.value.modelId;
  const applied = await host.invoke('apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XY' }, ...bigSketch() } }],
  });
  if (!applied.ok) throw new Error(JSON.stringify(applied.value));
  const { page } = await openPage(browser, host.url + '/');
  await page.waitForFunction(() => window.lumovessaViewer);
  const row = page.getByRole('tree', { name: 'Feature history' }).getByRole('treeitem', { name: 'Sketch 1', exact: true });
  await row.dblclick();
  await page.getByTestId('sketch-overlay').waitFor({ state: 'attached' });
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-testid="sketch-status"]')?.textContent ?? '';
    return t !== '' && !t.startsWith('Solving');
  }, undefined, { timeout: 600_000 });
  await page.waitForTimeout(2000);
  const glyphs = await page.getByTestId('sketch-overlay').locator('[data-glyph]').count();
  const labels = await page.getByTestId('sketch-overlay').locator('[data-dimension]').count();
  const r = await page.evaluate(timeRedraws, redraws);
  const w = stats(r.work);
  const l = stats(r.laidOut);
  const f = stats(r.frame);
  console.log(`overlay redraw of 2,000 entities, 1,000 relations (${glyphs} glyphs), 200 dimensions (${labels} labels), ${redraws} camera moves:`);
  console.log(`  page thread, camera change to overlay drawn: median ${ms(w.median)}, mean ${ms(w.mean)}, min ${ms(w.min)} (goal < 16 ms)`);
  console.log(`  with the buttons' style and layout: median ${ms(l.median)}, min ${ms(l.min)}`);
  console.log(`  until the next painted frame (with the viewer's own frame): median ${ms(f.median)}, min ${ms(f.min)}`);
} finally {
  await browser.close();
  await host.stop();
}
