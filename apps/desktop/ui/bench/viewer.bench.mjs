// Viewer benchmark in headless Chromium over the real back end (not a
// test): a body of about one million triangles drawn at 800 × 600 in
// "shaded-edges" with silhouettes. The kernel's display mesh of a sphere
// is tiled into one body (the kernel meshes a single face with a bounded
// grid, and a pattern of 60 spheres takes minutes to build). Prints frames per second while
// orbiting (beside the bare library drawing the same arrays under room
// lighting, in the same run), the time of loadBody, of a warm pick and of
// a pick right after a camera move, and of a four-view capture.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/viewer.bench.mjs [radius]
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const radius = 13500;
const copies = Number(process.argv[2] ?? 62);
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
  // loadBody alone: decode and tile first, then time the engine.
  const load = await page.evaluate(
    async ([path, n, spacing]) => {
      const e = window.lvEngine;
      await window.lvLoadUrl('probe', `/kmesh/${encodeURIComponent(path)}`);
      const m = e.getMesh('probe');
      e.removeBody('probe');
      const side = Math.ceil(Math.sqrt(n));
      const tile = (a, k, shift) => {
        const out = new a.constructor(a.length * n);
        for (let c = 0; c < n; ++c) for (let i = 0; i < a.length; ++i) out[c * a.length + i] = a[i] + shift(c, i);
        return out;
      };
      const offset = (c, i) => (i % 3 === 0 ? (c % side) * spacing : i % 3 === 1 ? Math.floor(c / side) * spacing : 0);
      const mesh = {
        ...m,
        vertexCount: m.vertexCount * n,
        indexCount: m.indexCount * n,
        triangleCount: m.triangleCount * n,
        faceCount: m.faceCount * n,
        edgeCount: m.edgeCount * n,
        edgePointCount: m.edgePointCount * n,
        positions: tile(m.positions, n, offset),
        normals: tile(m.normals, n, () => 0),
        indices: tile(m.indices, n, (c) => c * m.vertexCount),
        faceRanges: tile(m.faceRanges, n, (c, i) => (i % 2 === 0 ? c * m.indexCount : 0)),
        faceIds: tile(m.faceIds, n, (c) => c * 1000),
        edgePoints: tile(m.edgePoints, n, offset),
        edgeRanges: tile(m.edgeRanges, n, (c, i) => (i % 2 === 0 ? c * m.edgePointCount : 0)),
        edgeIds: tile(m.edgeIds, n, (c) => c * 1000),
      };
      window.lvBenchMesh = mesh;
      const times = [];
      for (let i = 0; i < 3; ++i) {
        const t0 = performance.now();
        e.loadBody('bench/1', mesh, { fit: true });
        times.push(performance.now() - t0);
      }
      return { times, triangles: e.getStats().triangles, bareHierarchyMs: window.lvBareBvhMs('bench/1') };
    },
    [body.meshPath, copies, 2.2 * radius],
  );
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
  console.log(JSON.stringify({ kernelTriangles: body.triangleCount, copies, loadBodyMs: load, fps: rates, pick: picks, fourViewCaptureMs: capture }, null, 1));
  await context.close();
} finally {
  await browser.close();
  await host.stop();
}
