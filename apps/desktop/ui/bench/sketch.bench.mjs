// Sketch drag benchmark in headless Chromium over the real solver (not a
// test): a fully defined sketch of 100 lines (25 rectangles, each with a
// fixed corner and two dimensions) is opened in the sketcher and one
// rectangle corner is dragged with a pointer move every 8 ms for a few
// seconds. Prints the solved redraws per second (drag solves answered and
// shown) and the solver's share of the time (drag solves in flight over the
// drag's duration; the page keeps at most one in flight).
// Goal: 25 solved redraws per second or more.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/sketch.bench.mjs [seconds]
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 5);
const host = await startHost();
const browser = await launchBrowser();
try {
  const created = await host.invoke('new_part', { name: 'Bench' });
  const modelId = created.value.modelId;
  const entities = [];
  const constraints = [];
  const dimensions = [];
  let k = 0;
  for (let r = 0; r < 25; ++r) {
    const x = (r % 5) * 30;
    const y = Math.floor(r / 5) * 20;
    const ids = [0, 1, 2, 3].map((i) => `l${4 * r + i + 1}`);
    const corners = [[x, y], [x + 20, y], [x + 20, y + 10], [x, y + 10]];
    ids.forEach((id, i) => entities.push({ id, type: 'line', start: corners[i], end: corners[(i + 1) % 4] }));
    for (let i = 0; i < 4; ++i) constraints.push({ id: `k${++k}`, type: 'coincident', refs: [`${ids[i]}.end`, `${ids[(i + 1) % 4]}.start`] });
    constraints.push({ id: `k${++k}`, type: 'horizontal', refs: [ids[0], ids[2]] });
    constraints.push({ id: `k${++k}`, type: 'vertical', refs: [ids[1], ids[3]] });
    constraints.push({ id: `k${++k}`, type: 'fix', refs: [`${ids[0]}.start`] });
    dimensions.push({ id: `d${2 * r + 1}`, type: 'length', refs: [ids[0]], value: 20 });
    dimensions.push({ id: `d${2 * r + 2}`, type: 'length', refs: [ids[1]], value: 10 });
  }
  const applied = await host.invoke('apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'sketch', id: 'grid', plane: { base: 'XY' }, entities, constraints, dimensions } }],
  });
  if (!applied.ok) throw new Error(JSON.stringify(applied.value));
  const initScript = () => {
    const send = window.fetch;
    const m = { now: 0, max: 0, answered: 0, solved: 0, busyMs: 0, since: 0, on: false };
    window.lvDrag = m;
    window.fetch = function (url, init) {
      const drag = typeof url === 'string' && url.includes('name=solve_sketch') && typeof init?.body === 'string' && !init.body.includes('"dragged":null');
      if (!drag || !m.on) return send.call(this, url, init);
      const t0 = performance.now();
      m.now += 1;
      m.max = Math.max(m.max, m.now);
      const reply = send.call(this, url, init);
      reply.then((r) => r.clone().text()).then((t) => {
        if (t.includes('"solved":true')) m.solved += 1;
      }, () => undefined);
      return reply.finally(() => {
        m.now -= 1;
        m.answered += 1;
        m.busyMs += performance.now() - t0;
      });
    };
  };
  const { page } = await openPage(browser, host.url + '/', { initScript });
  const row = page.getByRole('tree', { name: 'Feature history' }).getByRole('treeitem', { name: 'Sketch 1', exact: true });
  await row.waitFor();
  await row.dblclick();
  await page.getByTestId('sketch-status').getByText('Fully defined').waitFor();
  // The corner (20, 0) of the first rectangle on screen, once the view has
  // turned to look down the sketch's normal and come to rest (the sketcher
  // frames the view when it opens; until then the corner is elsewhere).
  const at = async () =>
    page.evaluate(() => {
      const v = window.lumovessaViewer;
      const p = v.projectPoint([20, 0, 0]);
      const q = v.projectPoint([140, 90, 0]);
      const r = v.canvas.getBoundingClientRect();
      return { x: r.left + p.x, y: r.top + p.y, far: q, along: Math.abs(v.camera.matrixWorld.elements[10]) };
    });
  let p = await at();
  for (let calm = 0, i = 0; calm < 3; ++i) {
    if (i === 300) throw new Error('the view did not come to rest looking down the sketch');
    await page.waitForTimeout(100);
    const q = await at();
    const still = Math.abs(q.x - p.x) < 0.05 && Math.abs(q.y - p.y) < 0.05 && Math.abs(q.far.x - p.far.x) < 0.05 && Math.abs(q.far.y - p.far.y) < 0.05;
    calm = still && q.along > 0.9999 ? calm + 1 : 0;
    p = q;
  }
  await page.getByRole('button', { name: /^Select \/ drag/ }).click();
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  // The pointer moves come from the page itself, one every 8 ms (a driver
  // outside the page cannot keep that pace on a busy machine, and the solver
  // would wait for it instead of the other way round).
  const m = await page.evaluate(
    ({ x, y, ms }) =>
      new Promise((resolve) => {
        const v = window.lumovessaViewer;
        Object.assign(window.lvDrag, { on: true, since: performance.now() });
        let i = 0;
        const timer = setInterval(() => {
          i += 1;
          const e = new PointerEvent('pointermove', { pointerId: 1, pointerType: 'mouse', isPrimary: true, buttons: 1, bubbles: true, clientX: x + 40 * Math.sin(i / 20), clientY: y + 30 * Math.cos(i / 25) });
          v.canvas.dispatchEvent(e);
          if (performance.now() - window.lvDrag.since >= ms) {
            clearInterval(timer);
            resolve({ ...window.lvDrag, moves: i, elapsed: performance.now() - window.lvDrag.since });
          }
        }, 8);
      }),
    { x: p.x, y: p.y, ms: seconds * 1000 },
  );
  await page.mouse.up();
  // The same drag solve asked directly of the program, without the page: the
  // round trip's solver part.
  const dragCall = (await host.recorded()).calls.filter((c) => c.name === 'solve_sketch' && c.args.dragged).at(-1);
  const direct = [];
  for (let i = 0; i < 40; ++i) {
    const t0 = performance.now();
    await host.invoke('solve_sketch', dragCall.args);
    direct.push(performance.now() - t0);
  }
  direct.sort((a, b) => a - b);
  const rate = (m.solved * 1000) / m.elapsed;
  console.log(
    `drag of a fully defined 100-line sketch: ${m.answered} drag solves answered (${m.solved} solved) in ${(m.elapsed / 1000).toFixed(2)} s = ${rate.toFixed(1)} solved redraws/s (goal ≥ 25); solver share ${((100 * m.busyMs) / m.elapsed).toFixed(0)}% (mean ${(m.busyMs / Math.max(1, m.answered)).toFixed(1)} ms per solve); most in flight at once: ${m.max}; ${m.moves} pointer moves; the same solve asked directly: median ${direct[20].toFixed(1)} ms, min ${direct[0].toFixed(1)} ms`,
  );
} finally {
  await browser.close();
  await host.stop();
}
