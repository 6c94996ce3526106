// Slider benchmark in headless Chromium over the real back end (not a
// test): a box whose width is the parameter w, carrying one hole and one
// fillet; the parameters panel's slider for w is dragged for a few seconds
// with pointer moves at 60 Hz. Prints the previews drawn per second (dry
// runs answered and their meshes shown), the back end's share (the dry
// run's request from sent to answered), and the most previews asked for in
// one animation frame (never more than one).
// Goal: 10 previews per second or more.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/params.bench.mjs [seconds]
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 5);
const host = await startHost();
const browser = await launchBrowser();
try {
  const created = await host.invoke('new_part', { name: 'Bench' });
  const modelId = created.value.modelId;
  const applied = await host.invoke('apply_operations', {
    modelId,
    ops: [
      { op: 'set_parameter', name: 'w', value: 40 },
      { op: 'add_feature', feature: { type: 'box', id: 'b1', size: ['w', 30, 20], corner: [0, 0, 0] } },
      { op: 'add_feature', feature: { type: 'hole', id: 'h1', plane: { face: { plane: 'max_z' } }, points: [[15, 15]], standard: 'iso', kind: 'clearance', size: 'M6', through: true } },
      { op: 'add_feature', feature: { type: 'fillet', id: 'f1', edges: { near: [[0, 0, 10]] }, radius: 2 } },
    ],
  });
  if (!applied.ok) throw new Error(JSON.stringify(applied.value));
  const failed = applied.value.report.features.filter((f) => f.status !== 'ok');
  if (failed.length > 0) throw new Error(`features failed: ${JSON.stringify(failed)}`);
  const { page } = await openPage(browser, host.url + '/', {
    initScript: () => {
      const s = { asked: 0, askedAt: [], answered: [], frames: [], perFrame: 0, maxPerFrame: 0, longTasks: [] };
      window.__lvBench = s;
      // The page's main thread: tasks of 50 ms or more.
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) s.longTasks.push({ at: e.startTime, ms: e.duration });
      }).observe({ type: 'longtask', buffered: true });
      performance.setResourceTimingBufferSize(10000);
      const tick = (t) => {
        s.perFrame = 0;
        s.frames.push(t);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const fetch0 = window.fetch.bind(window);
      window.fetch = async (url, init) => {
        if (typeof url !== 'string' || !url.startsWith('/invoke?name=apply_operations') || !JSON.parse(init.body).dryRun) return fetch0(url, init);
        s.asked += 1;
        s.askedAt.push(performance.now());
        s.perFrame += 1;
        s.maxPerFrame = Math.max(s.maxPerFrame, s.perFrame);
        const t0 = performance.now();
        const r = await fetch0(url, init);
        const text = await r.text();
        s.answered.push({ at: performance.now(), backEnd: performance.now() - t0 });
        return new Response(text, { status: r.status, headers: r.headers });
      };
    },
  });
  await page.keyboard.press('Control+k');
  await page.getByRole('textbox', { name: 'Command' }).fill('Parameters');
  await page.getByRole('option').filter({ hasText: 'Parameters' }).first().click();
  // The panel's slider (the inspector lists the parameters too).
  const slider = page.getByRole('region', { name: 'Parameters' }).locator('[data-parameter="w"]').getByRole('slider');
  await slider.waitFor();
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  const xAt = (f) => box.x + 8 + f * (box.width - 16);
  await page.mouse.move(xAt(0.5), y);
  await page.mouse.down();
  const t0 = await page.evaluate(() => performance.now());
  const moves = Math.round(seconds * 60);
  // Moves are sent at 60 Hz as a mouse sends them, each without waiting
  // for the page to take the one before (the browser merges those still
  // queued, as it does for a real mouse); awaiting each one measured how
  // fast the page takes input events instead.
  const sent = [];
  for (let i = 1; i <= moves; ++i) {
    // Back and forth between 30 % and 70 % of the range.
    const phase = (i % 120) / 120;
    sent.push(page.mouse.move(xAt(0.3 + 0.4 * Math.abs(2 * phase - 1)), y));
    await new Promise((r) => setTimeout(r, 1000 / 60));
  }
  await Promise.all(sent);
  const t1 = await page.evaluate(() => performance.now());
  await page.mouse.up();
  const s = await page.evaluate(() => JSON.parse(JSON.stringify(window.__lvBench)));
  // Meshes are read with XMLHttpRequest: their timings come from the resource entries.
  const meshReads = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .filter((e) => e.name.includes('/kmesh/'))
      .map((e) => ({ at: e.responseEnd, ms: e.duration })),
  );
  const within = s.answered.filter((a) => a.at >= t0 && a.at <= t1);
  const span = (t1 - t0) / 1000;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
  console.log(`${moves} pointer moves over ${span.toFixed(2)} s; previews asked ${s.asked}, drawn ${within.length}`);
  console.log(`previews drawn per second: ${(within.length / span).toFixed(1)} (goal >= 10); back end per preview median ${median(within.map((a) => a.backEnd)).toFixed(0)} ms (${((within.reduce((n, a) => n + a.backEnd, 0) / 1000 / span) * 100).toFixed(0)} % of the time)`);
  console.log(`most previews asked in one frame: ${s.maxPerFrame} (must be 1)`);
  // The page's share of a preview cycle: from one dry run's answer to the
  // next request (its meshes fetched, decoded and drawn, the slider's work).
  const gaps = [];
  for (const a of within) {
    const next = s.askedAt.find((t) => t > a.at);
    if (next !== undefined && next <= t1) gaps.push(next - a.at);
  }
  const meshes = meshReads.filter((m) => m.at >= t0 && m.at <= t1);
  const frames = s.frames.filter((t) => t >= t0 && t <= t1);
  console.log(`page per preview (answer to next request) median ${median(gaps).toFixed(0)} ms; mesh reads ${meshes.length}, median ${median(meshes.map((m) => m.ms)).toFixed(0)} ms`);
  console.log(`pointer moves took ${((span * 1000) / moves).toFixed(0)} ms each on average (16.7 ms asked); the page drew ${(frames.length / span).toFixed(1)} frames per second`);
  const long = s.longTasks.filter((l) => l.at >= t0 && l.at <= t1);
  console.log(`the page's main thread ran ${long.length} tasks of 50 ms or more, ${((long.reduce((n, l) => n + l.ms, 0) / 1000 / span) * 100).toFixed(0)} % of the time, median ${median(long.map((l) => l.ms)).toFixed(0)} ms`);
  // The back end alone: the same dry run from here, without the page.
  const alone = [];
  for (let i = 0; i < 10; ++i) {
    const a = performance.now();
    await host.invoke('apply_operations', { modelId, ops: [{ op: 'set_parameter', name: 'w', value: 36 + i }], dryRun: true, strict: false });
    alone.push(performance.now() - a);
  }
  console.log(`the same dry run sent by itself: median ${median(alone).toFixed(0)} ms (at most ${(1000 / median(alone)).toFixed(1)} previews per second from the back end)`);
} finally {
  await browser.close();
  await host.stop();
}
