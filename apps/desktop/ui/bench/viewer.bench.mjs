// Viewer benchmark in headless Chromium over the real back end (not a
// test): a kernel sphere of about one million triangles drawn at 800 × 600
// in "shaded-edges" with silhouettes. Prints frames per second while
// orbiting (beside the bare library drawing the same arrays under room
// lighting, in the same run), the time of loadBody, of a warm pick and of
// a pick right after a camera move, and of a four-view capture.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/viewer.bench.mjs [radius]
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const radius = Number(process.argv[2] ?? 13500);
const host = await startHost();
const browser = await launchBrowser();
try {
  const created = await host.invoke('new_part', { name: 'Bench' });
  const modelId = created.value.modelId;
  const t = Date.now();
  const applied = await host.invoke('apply_operations', { modelId, ops: [{ op: 'add_feature', feature: { type: 'sphere', radius } }] });
  if (!applied.ok) throw new Error(JSON.stringify(applied.value));
  const model = (await host.invoke('get_model', { modelId })).value;
  const body = model.bodies[0];
  console.error(`kernel body: ${body.triangleCount} triangles (${Date.now() - t} ms to build)`);
  const { page, context } = await openPage(browser, `${host.url}/test/viewport.html`, { viewport: { width: 800, height: 600 } });
  // loadBody alone: decode first, then time the engine.
  const load = await page.evaluate(async (path) => {
    const e = window.lvEngine;
    const times = [];
    for (let i = 0; i < 3; ++i) {
      await window.lvLoadUrl('probe', `/kmesh/${encodeURIComponent(path)}`);
      const m = e.getMesh('probe');
      e.removeBody('probe');
      const t0 = performance.now();
      e.loadBody('bench/1', m, { fit: true });
      times.push(performance.now() - t0);
    }
    return times;
  }, body.meshPath);
  const rates = await page.evaluate(() => {
    const e = window.lvEngine;
    e.setViewTransition(0);
    e.setDisplayMode('shaded-edges');
    e.setSilhouettes(true);
    window.lvOrbitRate(3);
    return { engine: window.lvOrbitRate(20), bare: window.lvBareRate('bench/1', 20) };
  });
  const picks = await page.evaluate(() => {
    const e = window.lvEngine;
    const time = (fn, n) => {
      const t0 = performance.now();
      for (let i = 0; i < n; ++i) fn(i);
      return (performance.now() - t0) / n;
    };
    e.pick(400, 300);
    const warm = time(() => e.pick(400, 300), 50);
    const afterMove = time(() => {
      void e.controls.rotate(0.01, 0, false);
      e.drawFrame();
      e.pick(400, 300);
    }, 10);
    const drawOnly = time(() => {
      void e.controls.rotate(0.01, 0, false);
      e.drawFrame();
    }, 10);
    return { warmMs: warm, afterMoveMs: afterMove - drawOnly };
  });
  const capture = await page.evaluate(async () => {
    const t0 = performance.now();
    await window.lvEngine.capture(['front', 'top', 'right', 'iso'], { width: 800, height: 600 });
    return performance.now() - t0;
  });
  console.log(JSON.stringify({ triangles: body.triangleCount, loadBodyMs: load, fps: rates, pick: picks, fourViewCaptureMs: capture }, null, 1));
  await context.close();
} finally {
  await browser.close();
  await host.stop();
}
