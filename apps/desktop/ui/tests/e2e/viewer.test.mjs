// The 3D viewport in Chromium over the real back end: bodies made by the
// kernel, drawn in every display mode and theme, picked and selected with
// real mouse and touch input, cut by the section plane and captured
// offscreen. Headless WebGL is software: every check waits for drawn
// frames and compares pixels with tolerances.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { openPage, sharedHostAndBrowser, waitFor } from './harness.mjs';

const shared = sharedHostAndBrowser();
const shots = process.env.LV_SCREENSHOTS;
if (shots) mkdirSync(shots, { recursive: true });

async function makePart(name, features) {
  const created = await shared.host.invoke('new_part', { name });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const modelId = created.value.modelId;
  const applied = await shared.host.invoke('apply_operations', { modelId, ops: features.map((feature) => ({ op: 'add_feature', feature })) });
  assert.equal(applied.ok, true, JSON.stringify(applied.value));
  return (await shared.host.invoke('get_model', { modelId })).value;
}

const models = {};
let made = null;
// The bodies of the scenarios, made once by the back end (after the
// shared host has started).
const ensureModels = () => (made ??= (async () => {
  models.box = await makePart('Box', [{ type: 'box', size: [100, 50, 20] }]);
  models.cube = await makePart('Cube', [{ type: 'box', size: [40, 40, 40] }]);
  models.cylinder = await makePart('Cylinder', [{ type: 'cylinder', radius: 10, height: 30 }]);
  models.sphere = await makePart('Sphere', [{ type: 'sphere', radius: 15, center: [200, 0, 0] }]);
  models.small = await makePart('Small', [{ type: 'box', size: [4, 4, 4], center: [0, 0, 0] }]);
  models.post = await makePart('Post', [{ type: 'cylinder', radius: 10, height: 30, base: [150, 25, 0] }]);
  models.plate = await makePart('Plate', [
    { type: 'box', size: [60, 40, 5] },
    { type: 'cylinder', radius: 8, height: 5, base: [30, 20, 0], operation: 'cut' },
  ]);
})());

// One page for all scenarios: opening a page costs a new renderer process,
// the script's start and the first frame's shaders, many seconds each with
// software WebGL. Every scenario still gets a fresh engine, store and
// settings from the query (`lvRemount`); the page has touch input, which
// leaves mouse input as it is.
let opened = null;
async function viewport(query = '') {
  await ensureModels();
  if (!opened) {
    opened = await openPage(shared.browser, `${shared.host.url}/test/viewport.html${query}`, { viewport: { width: 800, height: 600 }, hasTouch: true, outlivesCase: true });
    return { page: opened.page, context: opened.context, problems: opened.problems };
  }
  const problems = opened.freshProblems();
  await opened.page.mouse.move(0, 0);
  await opened.page.evaluate((q) => window.lvRemount(q), query);
  return { page: opened.page, context: opened.context, problems };
}

const keyOf = (model) => `${model.modelId}/${model.bodies[0].bodyId}`;

async function load(page, model, options = {}) {
  for (const b of model.bodies) {
    await page.evaluate(([key, path, o]) => window.lvLoad(key, path, o), [`${model.modelId}/${b.bodyId}`, b.meshPath, options]);
  }
  await settle(page);
  return keyOf(model);
}

// Waits until the camera has come to rest over a few drawn frames.
async function settle(page) {
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        let still = 0;
        let last = '';
        const tick = () => {
          const s = JSON.stringify(window.lvEngine.getCameraState());
          still = s === last ? still + 1 : 0;
          last = s;
          if (still >= 3) resolve();
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
  );
}

const pixels = (page, points) => page.evaluate((p) => window.lvPixels(p), points);
const near = (a, b, tol) => b.every((v, i) => Math.abs(a[i] - v) <= tol);
const grey = (c) => Math.max(...c) - Math.min(...c) <= 6;
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
// The background gradient's colour at a canvas row (sRGB interpolation).
const gradientAt = (top, bottom, y, height) => top.map((t, i) => t + (bottom[i] - t) * (y / height));
const shot = async (page, name) => shots && page.screenshot({ path: `${shots}/${name}.png` });

// Screen position of a world point.
const project = (page, p) => page.evaluate((q) => window.lvEngine.projectPoint(q), p);
const selection = (page) => page.evaluate(() => window.lvEngine.getSelection());
// The face of a body whose sample normal points along n.
const faceAlong = (page, key, n) =>
  page.evaluate(
    ([k, normal]) => {
      const e = window.lvEngine;
      for (const id of e.getTopologyIds(k).faceIds) {
        const s = e.getFaceSample({ bodyId: k, kind: 'face', id });
        if (s && s.planar && s.normal.every((v, i) => Math.abs(v - normal[i]) < 1e-6)) return id;
      }
      return null;
    },
    [key, n],
  );

test('picking and selection with the mouse and touch, case by case', async () => {
  const { page, problems, context } = await viewport();
  const box = await load(page, models.box, { fit: true });
  const top = await faceAlong(page, box, [0, 0, 1]);
  // The edge along x at y = 0, z = 20 (front top edge) and a point 3 px
  // from it on the top face.
  const a = await project(page, [50, 0, 20]);
  const b = await project(page, [50, 10, 20]);
  const len = Math.hypot(b.x - a.x, b.y - a.y);
  const beside = { x: a.x + ((b.x - a.x) / len) * 3, y: a.y + ((b.y - a.y) / len) * 3 };
  const rows = [
    {
      name: 'near an edge "shaded" selects the face',
      mode: 'shaded',
      run: () => page.mouse.click(beside.x, beside.y),
      expect: (s) => assert.deepEqual(s, [{ bodyId: box, kind: 'face', id: top }]),
    },
    {
      name: 'near an edge "shaded-edges" selects the edge',
      mode: 'shaded-edges',
      run: () => page.mouse.click(beside.x, beside.y),
      expect: (s) => assert.equal(s.length === 1 && s[0].kind, 'edge'),
    },
    {
      name: 'the vertex filter on a face selects nothing and clears',
      filter: 'vertex',
      before: () => page.evaluate(([k, id]) => window.lvEngine.setSelection([{ bodyId: k, kind: 'face', id }]), [box, top]),
      run: async () => {
        const c = await project(page, [50, 25, 20]);
        await page.mouse.click(c.x, c.y);
      },
      expect: (s) => assert.deepEqual(s, []),
    },
    {
      name: 'a 3 px press-release is a click',
      run: async () => {
        const c = await project(page, [50, 25, 20]);
        await page.mouse.move(c.x, c.y);
        await page.mouse.down();
        await page.mouse.move(c.x + 3, c.y);
        await page.mouse.up();
      },
      expect: (s) => assert.deepEqual(s, [{ bodyId: box, kind: 'face', id: top }]),
    },
    {
      name: 'a 5 px drag starting on geometry is neither a click nor a box',
      run: async () => {
        const c = await project(page, [50, 25, 20]);
        await page.mouse.move(c.x, c.y);
        await page.mouse.down();
        await page.mouse.move(c.x + 5, c.y, { steps: 2 });
        await page.mouse.move(c.x + 80, c.y + 40, { steps: 4 });
        await page.mouse.up();
      },
      expect: (s) => assert.deepEqual(s, []),
    },
  ];
  for (const row of rows) {
    await page.evaluate(([mode, filter]) => {
      const e = window.lvEngine;
      e.setDisplayMode(mode);
      e.setSelectionFilter(filter);
      e.clearSelection();
    }, [row.mode ?? 'shaded-edges', row.filter ?? 'any']);
    await row.before?.();
    await row.run();
    row.expect(await selection(page), row.name);
  }

  // Window and crossing drags over the left half of the box, body filter.
  await page.evaluate(() => window.lvEngine.setView('front', { fit: true, animate: false }));
  await settle(page);
  await page.evaluate(() => window.lvEngine.setSelectionFilter('body'));
  const left = await project(page, [0, 0, 0]);
  const mid = await project(page, [50, 0, 20]);
  const drag = async (x0, y0, x1, y1) => {
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    await page.mouse.move(x1, y1, { steps: 6 });
    await page.mouse.up();
  };
  await drag(left.x - 30, mid.y - 30, mid.x, left.y + 30);
  assert.deepEqual(await selection(page), [], 'a window over half the body takes nothing');
  await drag(mid.x, left.y + 30, left.x - 30, mid.y - 30);
  assert.deepEqual(await selection(page), [{ bodyId: box, kind: 'body' }], 'a crossing over half the body takes it');

  // Unknown refs are dropped.
  await page.evaluate(([k, id]) => window.lvEngine.setSelection([{ bodyId: k, kind: 'face', id }, { bodyId: k, kind: 'face', id: 99999 }, { bodyId: 'x/y', kind: 'body' }]), [box, top]);
  assert.deepEqual(await selection(page), [{ bodyId: box, kind: 'face', id: top }]);
  assert.deepEqual(problems, []);
});

test('a tap beside a small body selects its face; a mouse click there does not; a held finger opens the context menu', async () => {
  const { page, problems, context } = await viewport();
  const small = await load(page, models.small);
  await page.evaluate(() => {
    const e = window.lvEngine;
    e.setView('front', { fit: false, animate: false });
    e.setDisplayMode('shaded');
    e.zoomStep(0.5);
    e.setViewTransition(0);
    window.lvMenus = [];
    e.on('contextmenu', (m) => window.lvMenus.push(m));
  });
  await settle(page);
  const right = await project(page, [2, -2, 0]);
  const probe = { x: right.x + 12, y: right.y };
  await page.mouse.click(probe.x, probe.y);
  assert.deepEqual(await selection(page), []);
  await page.touchscreen.tap(probe.x, probe.y);
  const s = await selection(page);
  assert.equal(s.length, 1);
  assert.equal(s[0].kind, 'face');
  assert.equal(s[0].bodyId, small);

  const cdp = await context.newCDPSession(page);
  const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  await touch('touchStart', right.x - 4, right.y);
  // The hold opens the menu after 500 ms; the finger stays down until it has.
  await waitFor(() => page.evaluate(() => window.lvMenus.length > 0), 'the menu of the held touch');
  const menus = await page.evaluate(() => window.lvMenus);
  await touch('touchEnd');
  assert.equal(menus.length, 1, 'the menu opens while the finger is still down');
  assert.equal(menus[0].pointerType, 'touch');
  assert.equal(menus[0].ref?.bodyId, small);
  assert.deepEqual(problems, []);
});

test('a reload drops a vanished face with one selection change and keeps the body\'s look; a disposed engine refuses work', async () => {
  const { page, problems, context } = await viewport();
  const box = keyOf(models.box);
  // The viewport's warm-up comes in its first idle moment, which on a busy
  // machine falls after a body is loaded and before that body's first frame:
  // here it comes then. It makes no program that a reload drops.
  const warmed = await page.evaluate(async ([k, path]) => {
    const e = window.lvEngine;
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const programs = () => e.renderer.info.programs.map((p) => p.id).sort((a, b) => a - b).join(',');
    await window.lvLoad(k, path, { appearance: { color: '#ff0000' } });
    e.prepareFirstFrame();
    await frames();
    const before = programs();
    await window.lvLoad(k, path, { appearance: { color: '#ff0000' } });
    await frames();
    return { before, after: programs() };
  }, [box, models.box.bodies[0].meshPath]);
  assert.equal(warmed.after, warmed.before);
  const outcome = await page.evaluate(async ([k, spherePath]) => {
    const e = window.lvEngine;
    const sphereIds = await (async () => {
      const probe = 'probe/1';
      await window.lvLoad(probe, spherePath);
      const ids = [...e.getTopologyIds(probe).faceIds];
      e.removeBody(probe);
      return ids;
    })();
    const gone = [...e.getTopologyIds(k).faceIds].find((id) => !sphereIds.includes(id));
    const kept = [...e.getTopologyIds(k).faceIds].find((id) => sphereIds.includes(id));
    e.setSelection([{ bodyId: k, kind: 'face', id: gone }, ...(kept !== undefined ? [{ bodyId: k, kind: 'face', id: kept }] : []), { bodyId: k, kind: 'body' }]);
    let events = 0;
    e.on('selectionchange', () => (events += 1));
    await window.lvLoad(k, spherePath);
    const body = e.bodies.get(k);
    return {
      events,
      selection: e.getSelection(),
      gone,
      materials: body.appearanceMaterialCount(),
      colour: body.faceMaterials()[0].color.getHexString(),
    };
  }, [box, models.sphere.bodies[0].meshPath]);
  assert.equal(outcome.events, 1);
  assert.ok(!outcome.selection.some((r) => r.id === outcome.gone));
  assert.ok(outcome.selection.some((r) => r.kind === 'body'));
  assert.equal(outcome.materials, 1);
  assert.equal(outcome.colour, 'ff0000');

  // Reloads (as previews do) keep the shader programs and leave no body
  // behind: the replaced one is freed after the next frame.
  const reloads = await page.evaluate(async ([k, path]) => {
    const e = window.lvEngine;
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const state = () => ({
      programs: e.renderer.info.programs.map((p) => p.id).sort((a, b) => a - b).join(','),
      geometries: e.renderer.info.memory.geometries,
    });
    await frames();
    const before = state();
    for (let i = 0; i < 3; ++i) {
      await window.lvLoad(k, path);
      await frames();
    }
    return { before, after: state() };
  }, [box, models.sphere.bodies[0].meshPath]);
  assert.deepEqual(reloads.after, reloads.before);

  const refused = await page.evaluate(async ([k, path]) => {
    const e = window.lvEngine;
    e.dispose();
    e.dispose();
    const errors = [];
    try {
      await window.lvLoad(k, path);
    } catch (err) {
      errors.push(err.message);
    }
    for (const run of [() => e.setRenderMode({}), () => e.capture(['front']), () => e.captureCurrent({ width: 20, height: 20 })]) {
      try {
        await run();
      } catch (err) {
        errors.push(err.message);
      }
    }
    return { errors, canvas: document.querySelectorAll('canvas').length, disposed: e.isDisposed() };
  }, [box, models.box.bodies[0].meshPath]);
  assert.deepEqual(refused.errors, Array(4).fill('ViewerEngine has been disposed'));
  assert.equal(refused.canvas, 0);
  assert.equal(refused.disposed, true);
  assert.deepEqual(problems, []);
});

test('six display modes and two themes on screen', async () => {
  for (const theme of ['light', 'dark']) {
    const { page, problems, context } = await viewport(`?theme=${theme}`);
    await load(page, models.box, { fit: true });
    const c = await project(page, [50, 25, 20]);
    const corners = [
      [3, 3],
      [796, 3],
      [796, 596],
    ];
    const pal = theme === 'dark' ? { top: hex('#4a5462'), bottom: hex('#1d232b') } : { top: hex('#f4f7fa'), bottom: hex('#c2ccd8') };
    for (const mode of ['shaded-edges', 'shaded', 'wireframe', 'hidden-lines', 'zebra', 'curvature']) {
      if (theme === 'dark' && mode !== 'shaded-edges') continue;
      await page.evaluate((m) => window.lvEngine.setDisplayMode(m), mode);
      const [middle, ...edge] = await pixels(page, [[c.x, c.y], ...corners]);
      await shot(page, `mode-${theme}-${mode}`);
      edge.forEach((px, i) => assert.ok(near(px, gradientAt(pal.top, pal.bottom, corners[i][1], 600), 8), `${theme} ${mode} corner ${corners[i]} ${px}`));
      const atRow = gradientAt(pal.top, pal.bottom, c.y, 600);
      if (mode === 'wireframe' || mode === 'hidden-lines') assert.ok(near(middle, atRow, 8), `${mode}: no face colour in the middle (${middle})`);
      else if (mode === 'zebra') assert.ok(grey(middle) && !near(middle, atRow, 8), `zebra grey ${middle}`);
      else assert.ok(near(middle, [195, 204, 214], 45) && middle[2] > middle[0], `${theme} ${mode}: the body's colour in the middle (${middle})`);
    }
    assert.deepEqual(problems, []);
  }
});

test('looks, analysis colours and the empty scene\'s depth range', async () => {
  const { page, problems, context } = await viewport();
  const box = await load(page, models.box, { fit: true });
  const r = await page.evaluate((k) => {
    const e = window.lvEngine;
    const ids = [...e.getTopologyIds(k).faceIds];
    const look = { color: '#3366cc', metalness: 0.4 };
    e.setBodyAppearance(k, null, [
      { appearance: look, faceIds: [ids[0]] },
      { appearance: { ...look }, faceIds: [ids[1]] },
    ]);
    const body = e.bodies.get(k);
    const materials = body.appearanceMaterialCount();
    e.setBodyAppearance(k, { opacity: 0.5 }, null);
    const half = body.faceMaterials()[0];
    const halfLook = [half.transparent, half.depthWrite];
    e.setBodyAppearance(k, { opacity: 0.9 }, null);
    const most = body.faceMaterials()[0];
    const mostLook = [most.transparent, most.depthWrite];
    e.setBodyAppearance(k, null, null);
    e.setDisplayMode('zebra');
    e.setZebra({ count: 200 });
    const zebra = [e.getZebra().count, body.faceMaterials()[0].uniforms.uCount.value];
    e.setDisplayMode('curvature');
    const n = body.mesh.vertexCount;
    e.setCurvatureColors({ [k]: new Float32Array(3 * n - 1) });
    const wrong = body.vertexColorsShown;
    e.setCurvatureColors({ [k]: new Float32Array(3 * n).fill(0.5) }, 'tag');
    const right = body.vertexColorsShown;
    e.setHeatmap({ [k]: new Float32Array(3 * n).fill(0.1) });
    const heat = body.geometry.getAttribute('color').array[0];
    e.setDisplayMode('shaded');
    e.setDisplayMode('curvature');
    const curvatureAgain = body.geometry.getAttribute('color').array[0];
    return { materials, halfLook, mostLook, zebra, wrong, right, heat, curvatureAgain, tagged: [e.hasCurvatureColorsFor([k], 'tag'), e.hasCurvatureColorsFor([k], 'other')] };
  }, box);
  assert.equal(r.materials, 2, 'the body look and one shared face look');
  assert.deepEqual(r.halfLook, [true, false]);
  assert.deepEqual(r.mostLook, [true, true]);
  assert.deepEqual(r.zebra, [96, 96]);
  assert.equal(r.wrong, false);
  assert.equal(r.right, true);
  assert.ok(Math.abs(r.heat - 0.1) < 1e-6, 'the newer heat map wins');
  assert.ok(Math.abs(r.curvatureAgain - 0.5) < 1e-6, 'switching to curvature counts as setting it');
  assert.deepEqual(r.tagged, [true, false]);

  const empty = await viewport();
  const planes = await empty.page.evaluate(() => {
    const e = window.lvEngine;
    const results = [];
    for (const p of ['ortho', 'persp']) {
      e.setProjection(p);
      e.fitAll(false);
      e.drawFrame();
      const c = e.camera;
      const d = -c.position.clone().dot(c.getWorldDirection(c.position.clone()));
      results.push({ near: c.near, far: c.far, d });
    }
    return results;
  });
  for (const p of planes) {
    assert.ok(p.near <= p.d - 87 || p.near <= (p.d + 87) / 5000 + 1e-9, JSON.stringify(p));
    assert.ok(p.far >= p.d + 87, JSON.stringify(p));
  }
  assert.deepEqual([...problems, ...empty.problems], []);
});

test('camera: views, fits, roll, projections, history, transition and normal-to', async () => {
  const { page, problems, context } = await viewport();
  const r = await page.evaluate(() => {
    const e = window.lvEngine;
    const out = {};
    e.setViewTransition(0);
    e.fitAll(false);
    out.emptyFit = { target: e.getCameraState().target, corners: [] };
    for (let i = 0; i < 8; ++i) out.emptyFit.corners.push(e.projectPoint([i & 1 ? 50 : -50, i & 2 ? 50 : -50, i & 4 ? 50 : -50]));
    e.setView('top', { animate: false });
    const o = e.projectPoint([0, 0, 0]);
    out.topYUp = e.projectPoint([0, 10, 0]).y < o.y;
    out.topXRight = e.projectPoint([10, 0, 0]).x > o.x;
    e.setView('front', { animate: false });
    out.frontDir = e.viewDirection();
    out.frontZUp = e.projectPoint([0, 0, 10]).y < e.projectPoint([0, 0, 0]).y;
    e.rollView(90, false);
    out.rolled = e.isRolled();
    e.fitAll(false);
    out.rolledAfterFit = e.isRolled();
    e.setView('front', { animate: false });
    out.rolledAfterFront = e.isRolled();
    const vh = e.getCameraState().visibleHeight;
    e.setProjection('persp');
    const vhPersp = e.getCameraState().visibleHeight;
    e.setProjection('ortho');
    out.heights = [vh, vhPersp, e.getCameraState().visibleHeight];
    e.setViewTransition(5);
    out.transition = e.getViewTransition();
    e.setViewTransition(0);
    e.setView('front', { animate: false });
    e.normalTo([0, -1, 0], false);
    out.turned = e.viewDirection();
    return out;
  });
  assert.ok(r.emptyFit.target.every((v) => Math.abs(v) < 1e-6), JSON.stringify(r.emptyFit.target));
  const xs = r.emptyFit.corners.map((c) => c.x);
  const ys = r.emptyFit.corners.map((c) => c.y);
  assert.ok(Math.min(...xs) >= 0 && Math.max(...xs) <= 800 && Math.min(...ys) >= 0 && Math.max(...ys) <= 600);
  assert.ok(Math.abs((Math.max(...ys) - Math.min(...ys)) / 600 - 0.84) < 0.01, 'the default box fills 84 % of the height');
  assert.equal(r.topYUp, true);
  assert.equal(r.topXRight, true);
  assert.ok(Math.abs(r.frontDir[1] - 1) < 1e-9);
  assert.equal(r.frontZUp, true);
  assert.deepEqual([r.rolled, r.rolledAfterFit, r.rolledAfterFront], [true, true, false]);
  assert.ok(Math.abs(r.heights[1] - r.heights[0]) < 1e-6 * r.heights[0] && Math.abs(r.heights[2] - r.heights[0]) < 1e-6 * r.heights[0], JSON.stringify(r.heights));
  assert.equal(r.transition, 2);
  assert.ok(Math.abs(r.turned[1] + 1) < 1e-9, JSON.stringify(r.turned));

  // Three quick zoom steps are one history entry; previous view undoes all three.
  await page.evaluate(() => window.lvEngine.setViewTransition(0.2));
  const before = await page.evaluate(() => [window.lvEngine.previousViewCount, window.lvEngine.getCameraState().visibleHeight]);
  await page.evaluate(async () => {
    const e = window.lvEngine;
    await new Promise((r) => setTimeout(r, 600));
    e.zoomStep(1.2);
    e.zoomStep(1.2);
    e.zoomStep(1.2);
  });
  await settle(page);
  const after = await page.evaluate(() => window.lvEngine.previousViewCount);
  assert.equal(after, before[0] + 1);
  assert.equal(await page.evaluate(() => window.lvEngine.previousView()), true);
  await settle(page);
  const restored = await page.evaluate(() => window.lvEngine.getCameraState().visibleHeight);
  assert.ok(Math.abs(restored - before[1]) < 1e-3 * before[1], `${restored} vs ${before[1]}`);
  assert.deepEqual(problems, []);
});

// A body placed elsewhere (an assembly's component moved or exploded) is
// fitted, bounded and framed where it is drawn, not where its mesh lies.
test('a placed body: its bounds, the whole fit and its own fit follow its placement', async () => {
  const { page, problems } = await viewport();
  const box = await load(page, models.box, { fit: true });
  const cube = await load(page, models.cube);
  const r = await page.evaluate(
    ([boxKey, cubeKey]) => {
      const e = window.lvEngine;
      e.setViewTransition(0);
      e.setView('top', { animate: false });
      const bounds = (k) => e.boundsOf([{ bodyId: k, kind: 'body' }]);
      const corners = (b) => [0, 1, 2, 3, 4, 5, 6, 7].map((i) => e.projectPoint([(i & 1 ? b.max : b.min)[0], (i & 2 ? b.max : b.min)[1], (i & 4 ? b.max : b.min)[2]]));
      const out = { before: bounds(cubeKey), box: bounds(boxKey) };
      // A quarter turn about z, then 400 along x and -300 along y.
      e.batchBodies(() => e.setBodyTransform(cubeKey, [0, -1, 0, 400, 1, 0, 0, -300, 0, 0, 1, 0, 0, 0, 0, 1]));
      out.placed = bounds(cubeKey);
      e.fitAll(false);
      out.fitAll = [...corners(out.placed), ...corners(out.box)];
      e.fitBody(cubeKey, false);
      out.fitBody = corners(out.placed);
      out.fitBodyCentre = e.projectPoint(out.placed.min.map((v, i) => (v + out.placed.max[i]) / 2));
      e.setBodyTransform(cubeKey, null);
      out.back = bounds(cubeKey);
      return out;
    },
    [box, cube],
  );
  const close = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-9);
  const { min, max } = r.before;
  // (x, y) -> (-y + 400, x - 300)
  assert.ok(close(r.placed.min, [400 - max[1], min[0] - 300, min[2]]) && close(r.placed.max, [400 - min[1], max[0] - 300, max[2]]), JSON.stringify(r));
  const inside = (points) => points.every((c) => c.x >= 0 && c.x <= 800 && c.y >= 0 && c.y <= 600);
  assert.ok(inside(r.fitAll), `the whole fit frames the placed cube and the box: ${JSON.stringify(r.fitAll)}`);
  assert.ok(inside(r.fitBody), `the cube's own fit frames it where it is placed: ${JSON.stringify(r.fitBody)}`);
  assert.ok(Math.abs(r.fitBodyCentre.x - 400) < 2 && Math.abs(r.fitBodyCentre.y - 300) < 2, JSON.stringify(r.fitBodyCentre));
  assert.ok(close(r.back.min, r.before.min) && close(r.back.max, r.before.max));
  assert.deepEqual(problems, []);
});

test('input: Ctrl+wheel zooms by exp(−0.3) about the pointer; Alt+middle rolls only in the classic preset', async () => {
  const { page, problems, context } = await viewport();
  await load(page, models.box, { fit: true });
  const before = await page.evaluate(() => window.lvEngine.getCameraState().visibleHeight);
  const anchor = await page.evaluate(() => window.lvEngine.rayPlane(600, 200, [0, 0, 0], window.lvEngine.viewDirection()));
  await page.mouse.move(600, 200);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, 100);
  await page.keyboard.up('Control');
  await settle(page);
  const after = await page.evaluate(() => window.lvEngine.getCameraState().visibleHeight);
  assert.ok(Math.abs(after / before - 1 / Math.exp(-0.3)) < 1e-6, `${after / before}`);
  const still = await page.evaluate((p) => window.lvEngine.projectPoint(p), anchor);
  assert.ok(Math.abs(still.x - 600) < 1 && Math.abs(still.y - 200) < 1, JSON.stringify(still));

  const roll = async (preset) => {
    await page.evaluate((p) => {
      const e = window.lvEngine;
      e.setNavPreset(p);
      e.setView('iso', { fit: true, animate: false });
    }, preset);
    await settle(page);
    await page.mouse.move(600, 300);
    await page.keyboard.down('Alt');
    await page.mouse.down({ button: 'middle' });
    await page.mouse.move(400, 100, { steps: 8 });
    await page.mouse.up({ button: 'middle' });
    await page.keyboard.up('Alt');
    await settle(page);
    return page.evaluate(() => window.lvEngine.isRolled());
  };
  assert.equal(await roll('solidworks'), true);
  assert.equal(await roll('fusion'), false);
  assert.deepEqual(problems, []);
});

test('input: a middle drag whose moves all arrive before one frame turns the view as far as the same drag a frame per move', async () => {
  const { page, problems } = await viewport();
  await load(page, models.box, { fit: true });
  // The press, eight moves and the release as pointer events on the canvas,
  // either all in one task (a busy page receiving queued input) or with two
  // frames after each move.
  const drag = async (spread) => {
    await page.evaluate(() => window.lvEngine.setView('iso', { fit: true, animate: false }));
    await settle(page);
    const before = await page.evaluate(() => window.lvEngine.viewDirection());
    await page.evaluate(async (apart) => {
      const canvas = window.lvEngine.canvas;
      const r = canvas.getBoundingClientRect();
      const at = (type, x, y, buttons) =>
        canvas.dispatchEvent(
          new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: 'mouse', isPrimary: true, button: 1, buttons, clientX: r.left + x, clientY: r.top + y }),
        );
      const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      at('pointerdown', 400, 300, 4);
      for (let i = 1; i <= 8; ++i) {
        at('pointermove', 400 + 12 * i, 300 - 6 * i, 4);
        if (apart) await frames();
      }
      at('pointerup', 496, 252, 0);
    }, spread);
    await settle(page);
    const after = await page.evaluate(() => window.lvEngine.viewDirection());
    return { before, after };
  };
  const spread = await drag(true);
  const together = await drag(false);
  const angle = (a, b) => (Math.acos(Math.min(1, a.reduce((s, v, i) => s + v * b[i], 0))) * 180) / Math.PI;
  assert.ok(angle(spread.before, spread.after) > 10, `a frame per move turns the view (${angle(spread.before, spread.after)}°)`);
  assert.ok(angle(together.before, spread.before) < 1e-6, 'both drags start from one view');
  assert.ok(angle(together.after, spread.after) < 1e-3, `moves within one frame: ${angle(together.before, together.after)}°, a frame apart: ${angle(spread.before, spread.after)}°`);
  assert.deepEqual(problems, []);
});

test('section: caps in the shaded modes only, planes of faces, the handle drag and picking through the cut', async () => {
  const { page, problems, context } = await viewport();
  const cube = await load(page, models.cube, { fit: true });
  const s = await page.evaluate(() => {
    const e = window.lvEngine;
    const sec = e.sectionForAxis('z');
    e.setSection(sec);
    e.setSectionHandleVisible(false);
    e.setView('top', { fit: true, animate: false });
    return sec;
  });
  assert.deepEqual(s, { normal: [0, 0, 1], offset: 20, flip: false });
  await settle(page);
  const centre = await project(page, [20, 20, 20]);
  const line = Array.from({ length: 40 }, (_, i) => [centre.x - 20 + i, centre.y - 20 + i]);
  const bg = (await pixels(page, [[3, centre.y]]))[0];
  for (const mode of ['shaded', 'shaded-edges', 'wireframe', 'hidden-lines', 'zebra', 'curvature']) {
    await page.evaluate((m) => window.lvEngine.setDisplayMode(m), mode);
    const px = await pixels(page, line);
    const levels = new Set(px.map((p) => p.join(',')));
    await shot(page, `section-${mode}`);
    const background = px.every((p) => near(p, bg, 10));
    if (mode === 'shaded' || mode === 'shaded-edges') {
      assert.ok(levels.size >= 3 && !background, `${mode}: hatched cap (${levels.size} colours)`);
    } else if (mode === 'wireframe' || mode === 'hidden-lines') {
      assert.ok(background, `${mode}: no cap`);
    } else if (mode === 'curvature') {
      // The bottom face's inside shows through the cut, without a hatch.
      assert.ok(levels.size <= 2 && !background, `${mode}: no cap (${levels.size} colours)`);
    }
  }
  await page.evaluate(() => window.lvEngine.setDisplayMode('shaded-edges'));
  // Seen from the front the upper half is gone.
  await page.evaluate(() => window.lvEngine.setView('front', { fit: true, animate: false }));
  await settle(page);
  const up = await project(page, [20, 0, 30]);
  const low = await project(page, [20, 0, 10]);
  const [pu, pl, rowBg] = await pixels(page, [
    [up.x, up.y],
    [low.x, low.y],
    [3, up.y],
  ]);
  assert.ok(near(pu, rowBg, 8) && !near(pl, rowBg, 8), `upper ${pu} lower ${pl} background ${rowBg}`);

  // Dragging the handle by one unit's screen length adds one.
  await page.evaluate(() => {
    window.lvEngine.setSectionHandleVisible(true);
    window.lvEngine.setView('iso', { fit: true, animate: false });
  });
  await settle(page);
  const h = await page.evaluate(() => ({ ...window.lvEngine.handleBaseScreen(), handle: window.lvEngine.handleScreen() }));
  const grab = { x: (h.handle.base.x + h.handle.tip.x) / 2, y: (h.handle.base.y + h.handle.tip.y) / 2 };
  const unit = { x: h.unit.x - h.base.x, y: h.unit.y - h.base.y };
  await page.evaluate(() => {
    window.lvDrags = [];
    window.lvEngine.on('sectiondrag', (o) => window.lvDrags.push(o));
  });
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  await page.mouse.move(grab.x + unit.x, grab.y + unit.y, { steps: 4 });
  await page.mouse.up();
  const offset = await page.evaluate(() => window.lvEngine.getSection().offset);
  assert.ok(Math.abs(offset - 21) < 0.15, `offset ${offset}`);
  assert.ok((await page.evaluate(() => window.lvDrags.length)) > 0);
  assert.deepEqual(await selection(page), [], 'a handle drag selects nothing');

  // A click where the top face was selects what lies behind the cut.
  await page.evaluate(() => {
    window.lvEngine.setSection(window.lvEngine.sectionForAxis('z'));
    window.lvEngine.setSelectionFilter('face');
  });
  await settle(page);
  const top = await faceAlong(page, cube, [0, 0, 1]);
  const t = await project(page, [30, 10, 40]);
  const behind = await page.evaluate(([x, y]) => window.lvEngine.pick(x, y), [t.x, t.y]);
  assert.ok(behind && behind.kind === 'face' && behind.id !== top, JSON.stringify(behind));
  await page.evaluate(() => window.lvEngine.setSection(null));
  const restored = await page.evaluate(([x, y]) => window.lvEngine.pick(x, y), [t.x, t.y]);
  assert.equal(restored.id, top);

  // A cylinder's curved face has no plane; its flat ends do.
  const cyl = await load(page, models.cylinder);
  const planes = await page.evaluate((k) => {
    const e = window.lvEngine;
    return [...e.getTopologyIds(k).faceIds].map((id) => {
      const ref = { bodyId: k, kind: 'face', id };
      return { planar: e.getFaceSample(ref).planar, plane: e.getFacePlane(ref), axis: e.getFaceAxis(ref) };
    });
  }, cyl);
  for (const p of planes) {
    if (p.planar) assert.ok(p.plane && Math.abs(Math.abs(p.plane.normal[2]) - 1) < 1e-6, JSON.stringify(p));
    else {
      assert.equal(p.plane, null);
      assert.ok(Math.abs(Math.abs(p.axis[2]) - 1) < 1e-3, JSON.stringify(p.axis));
    }
  }
  assert.ok(planes.some((p) => !p.planar));
  assert.deepEqual(problems, []);
});

test('capture: views, errors, listed bodies, the light gradient, sizes', async () => {
  const { page, problems, context } = await viewport('?theme=dark');
  const box = await load(page, models.box, { fit: true });
  const sphere = await load(page, models.sphere);
  const r = await page.evaluate(async ([a, b]) => {
    const e = window.lvEngine;
    const out = {};
    const [front, iso] = await e.capture(['front', 'iso'], 512);
    out.front = await window.lvPng(front, [[256, 256]]);
    out.iso = await window.lvPng(iso);
    out.errors = [];
    for (const views of [['side'], [{ from: [0, 0, 0] }]]) {
      try {
        await e.capture(views, 64);
      } catch (err) {
        out.errors.push(err.message);
      }
    }
    const [only] = await e.capture(['front'], 256, { bodies: [a] });
    out.only = await window.lvPng(only, [[128, 128]]);
    out.visibleAfter = [e.bodies.get(a).group.visible, e.bodies.get(b).group.visible];
    const [both] = await e.capture(['front'], 256);
    out.both = await window.lvPng(both, [[128, 128]]);
    const [gradient] = await e.capture(['top'], 128, { background: 'gradient', bodies: [b] });
    out.gradient = await window.lvPng(gradient, [[2, 2], [125, 125]]);
    const big = await e.captureCurrent({ width: 20000, height: 10 }, { format: 'blob' });
    out.big = await window.lvPng(big);
    out.sel = e.getSelection().length;
    return out;
  }, [box, sphere]);
  assert.deepEqual([r.front.width, r.front.height, r.iso.width, r.iso.height], [512, 512, 512, 512]);
  assert.ok(r.front.colours > 50 && r.iso.colours > 50, `not blank (${r.front.colours}, ${r.iso.colours})`);
  assert.notEqual(r.front.sum, r.iso.sum);
  assert.deepEqual(r.errors, [
    'capture: unknown view "side" (expected front, back, left, right, top, bottom, iso)',
    'capture: a custom view needs a non-zero finite direction `from: [x, y, z]`',
  ]);
  assert.deepEqual(r.visibleAfter, [true, true]);
  assert.ok(near(r.only.pixels[0], [195, 204, 214], 50), `the box fills the middle (${r.only.pixels[0]})`);
  assert.notEqual(r.only.sum, r.both.sum);
  assert.ok(near(r.gradient.pixels[0], hex('#f4f7fa'), 8), `light gradient top (${r.gradient.pixels[0]})`);
  assert.ok(near(r.gradient.pixels[1], hex('#c2ccd8'), 8), `light gradient bottom (${r.gradient.pixels[1]})`);
  assert.ok(r.big.width <= 8192 && r.big.height === 16, `${r.big.width} × ${r.big.height}`);
  // The window's own view is drawn again afterwards.
  const after = await pixels(page, [[3, 3]]);
  assert.ok(near(after[0], hex('#4a5462'), 8), `dark view restored (${after[0]})`);
  assert.deepEqual(problems, []);
});

test('render view: the ground shadow is drawn once while the view turns, and again when a body moves, hides or comes, or the sun moves', async () => {
  const { page, problems } = await viewport();
  const box = await load(page, models.box, { fit: true });
  const r = await page.evaluate(async ([key, cube]) => {
    const e = window.lvEngine;
    const sm = e.renderer.shadowMap;
    let drawn = 0;
    const render = sm.render;
    sm.render = function (lights, ...rest) {
      if (this.enabled && (this.autoUpdate || this.needsUpdate) && lights.length > 0) drawn += 1;
      return render.call(this, lights, ...rest);
    };
    const points = [];
    for (let y = 10; y < 600; y += 20) for (let x = 10; x < 800; x += 20) points.push([x, y]);
    // Whether the view as drawn matches the view drawn with its shadow map
    // made afresh (a map kept too long differs), and how many points differ
    // from `before` (the shadow has changed on screen).
    const check = (before) => {
      const kept = window.lvPixels(points);
      sm.autoUpdate = true;
      const fresh = window.lvPixels(points);
      sm.autoUpdate = false;
      const differ = (a, b) => a.some((v, k) => Math.abs(v - b[k]) > 3);
      return { kept, stale: kept.filter((p, i) => differ(p, fresh[i])).length, changed: before ? kept.filter((p, i) => differ(p, before[i])).length : 0 };
    };
    const out = {};
    const steps = [
      ['on', () => e.setRenderMode({ groundShadow: true, background: 'white' })],
      ['turned', () => {
        for (let i = 0; i < 3; ++i) {
          e.orbit(15, 4, false);
          e.drawFrame();
        }
      }],
      ['moved', () => e.setBodyTransform(key, [1, 0, 0, 30, 0, 1, 0, 10, 0, 0, 1, 0, 0, 0, 0, 1])],
      ['hidden', () => e.setBodyVisible(key, false)],
      ['came', async () => window.lvLoad(cube.key, cube.path, {})],
      ['sun', () => e.setRenderMode({ groundShadow: true, background: 'white', environment: 'warehouse' })],
    ];
    let before = null;
    for (const [name, step] of steps) {
      const from = drawn;
      await step();
      const c = check(before);
      // The fresh drawing in check is one more.
      out[name] = { drawn: drawn - from - 1, stale: c.stale, changed: c.changed };
      before = c.kept;
    }
    return out;
  }, [box, { key: keyOf(models.cube), path: models.cube.bodies[0].meshPath }]);
  assert.deepEqual(r.on, { drawn: 1, stale: 0, changed: 0 });
  // Turning the view draws the map no more; the shadow on screen moves.
  assert.equal(r.turned.drawn, 0);
  assert.equal(r.turned.stale, 0);
  assert.ok(r.turned.changed > 0);
  for (const name of ['moved', 'hidden', 'came', 'sun']) {
    assert.ok(r[name].drawn >= 1, `${name}: ${JSON.stringify(r[name])}`);
    assert.equal(r[name].stale, 0, `${name}: ${JSON.stringify(r[name])}`);
    assert.ok(r[name].changed > 0, `${name}: ${JSON.stringify(r[name])}`);
  }
  assert.deepEqual(problems, []);
});

test('the view cube: a corner cell looks along the isometric direction; a drag orbits and does not click', async () => {
  const { page, problems, context } = await viewport();
  await load(page, models.plate, { fit: true });
  await page.evaluate(() => window.lvEngine.setViewTransition(0));
  await page.evaluate(() => window.lvEngine.setView('front', { animate: false }));
  await settle(page);
  await page.getByRole('button', { name: 'Front view (02)' }).click();
  await settle(page);
  const d = await page.evaluate(() => window.lvEngine.viewDirection());
  const k = 1 / Math.sqrt(3);
  assert.ok(near(d, [-k, k, -k], 1e-6), JSON.stringify(d));

  await page.evaluate(() => window.lvEngine.setView('front', { animate: false }));
  await settle(page);
  const cell = await page.getByRole('button', { name: 'Front view', exact: true }).boundingBox();
  const cx = cell.x + cell.width / 2;
  const cy = cell.y + cell.height / 2;
  const az = () => page.evaluate(() => window.lvEngine.controls.azimuthAngle);
  const a0 = await az();
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  await page.mouse.move(cx + 2, cy);
  await page.mouse.up();
  await settle(page);
  assert.ok(Math.abs((await az()) - a0) < 1e-9, 'a 2 px drag is a click on the front face');
  await page.evaluate(() => window.lvEngine.setView('right', { animate: false }));
  await settle(page);
  const a1 = await az();
  const box = await page.getByTestId('view-cube').boundingBox();
  await page.mouse.move(box.x + 67, box.y + 67);
  await page.mouse.down();
  await page.mouse.move(box.x + 72, box.y + 67);
  await page.mouse.up();
  await settle(page);
  const turned = (((await az()) - a1) * 180) / Math.PI;
  assert.ok(Math.abs(Math.abs(turned) - 4) < 1e-6, `${turned}°`);
  assert.ok(Math.abs((await page.evaluate(() => window.lvEngine.viewDirection()))[0] + 1) > 1e-3, 'the drag did not click the Right face');
  await shot(page, 'view-cube');
  assert.deepEqual(problems, []);
});

test('pop-ups over the real viewport: context menus on flat and curved faces, select other, radial gestures', async () => {
  const { page, problems, context } = await viewport('?popups=1&preset=fusion&gestures=0');
  await page.evaluate((ms) => ms.forEach((m) => window.lvStore.addModel(m)), [models.box, models.post]);
  const box = await load(page, models.box);
  await load(page, models.post);
  await page.evaluate(() => window.lvEngine.fitAll(false));
  await settle(page);
  const menuTexts = () => page.evaluate(() => [...document.querySelectorAll('[role=menu] [role=menuitem], [role=menu] [role=menuitemcheckbox], [role=menu] div')].map((e) => e.textContent.trim()).filter(Boolean));
  const top = await project(page, [50, 25, 20]);
  await page.mouse.click(top.x, top.y, { button: 'right' });
  await page.waitForSelector('[role=menu]');
  const flat = await menuTexts();
  const topId = await faceAlong(page, box, [0, 0, 1]);
  assert.ok(flat.includes(`Face ${topId} · ${models.box.bodies[0].name}`), flat.join(' | '));
  assert.ok(flat.includes('Sketch on face') && flat.includes('Normal to'), flat.join(' | '));
  assert.ok(flat.includes('Select other… (2)'), flat.join(' | '));
  await page.screenshot({ path: process.env.LV_VIEWER_SHOT || `${shots ?? '/tmp'}/viewer-popups.png` });

  // Select other: the face behind the top one, by Tab and Enter.
  await page.getByRole('menuitem', { name: 'Select other… (2)' }).click();
  const list = page.getByRole('listbox', { name: 'Select other' });
  await list.waitFor();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  const chosen = await selection(page);
  assert.equal(chosen.length, 1);
  assert.equal(chosen[0].kind, 'face');
  assert.notEqual(chosen[0].id, topId);

  const side = await project(page, [150 + 10 * Math.SQRT1_2, 25 - 10 * Math.SQRT1_2, 15]);
  await page.mouse.click(side.x, side.y, { button: 'right' });
  await page.waitForSelector('[role=menu]');
  const curved = await menuTexts();
  assert.ok(curved.some((t) => t.startsWith('Face ')), curved.join(' | '));
  assert.ok(!curved.includes('Sketch on face') && !curved.includes('Normal to'), curved.join(' | '));
  await page.keyboard.press('Escape');

  // Right drags in the single-key preset: up repeats, down sketches, a
  // short drag runs nothing.
  const rightDrag = async (dx, dy) => {
    await page.mouse.move(700, 450);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(700 + dx / 2, 450 + dy / 2, { steps: 3 });
    await page.mouse.move(700 + dx, 450 + dy, { steps: 3 });
    const shown = await page.getByTestId('radial-menu').count();
    await page.mouse.up({ button: 'right' });
    return shown;
  };
  assert.equal(await rightDrag(0, -100), 1);
  assert.equal(await rightDrag(0, 100), 1);
  assert.equal(await rightDrag(12, 0), 1);
  assert.deepEqual(await page.evaluate(() => window.lvRuns), ['edit.repeat', 'part.feature.sketch']);
  assert.equal(await page.getByTestId('radial-menu').count(), 0);
  assert.deepEqual(problems, []);

  const classic = await viewport('?popups=1&preset=solidworks&gestures=0');
  await load(classic.page, models.box, { fit: true });
  await classic.page.mouse.move(700, 450);
  await classic.page.mouse.down({ button: 'right' });
  await classic.page.mouse.move(700, 350, { steps: 5 });
  assert.equal(await classic.page.getByTestId('radial-menu').count(), 0);
  await classic.page.mouse.up({ button: 'right' });
  assert.deepEqual(await classic.page.evaluate(() => window.lvRuns), []);
  assert.deepEqual(classic.problems, []);
});

test("the kernel's STEP samples handed over as the system opens files: each drawn in its place and picked by face", async () => {
  const samples = join(dirname(fileURLToPath(import.meta.url)), '../../../../../kernel/adapter/tests/data/step-samples');
  const files = ['box_fillet12', 'cyl_rim_fillet', 'sphere', 'steinmetz'].map((n) => join(samples, `${n}.step`));
  const host = shared.host;
  // The page takes the files the system handed over and opens each.
  await host.post('/_test/open-files', files.join('\n'));
  const pending = await host.invoke('take_pending_open_files');
  assert.deepEqual(pending.value, files);
  const { page, problems } = await viewport();
  for (const file of files) {
    const opened = await host.invoke('open_file', { path: file });
    assert.equal(opened.ok, true, `${file}: ${JSON.stringify(opened.value)}`);
    const model = opened.value;
    assert.equal(model.bodies.length, 1, file);
    await page.evaluate(() => window.lvRemount(''));
    const key = await load(page, model, { fit: true });
    const body = model.bodies[0];
    assert.equal((await page.evaluate((k) => window.lvEngine.getTopologyIds(k).faceIds.length, key)), body.faceCount, file);
    // The box's centre is inside each of these solids: the body's colour is
    // drawn there and a click there picks one of its faces.
    const centre = body.bbox.min.map((v, i) => (v + body.bbox.max[i]) / 2);
    const at = await project(page, centre);
    const [colour, backdrop] = await pixels(page, [[at.x, at.y], [2, at.y]]);
    assert.ok(!near(colour, backdrop, 8) && colour[2] > colour[0] + 8, `${file}: the body's colour at the centre (${colour}), not the backdrop's (${backdrop})`);
    await page.evaluate(() => {
      window.lvEngine.setDisplayMode('shaded');
      window.lvEngine.setSelectionFilter('face');
      window.lvEngine.clearSelection();
    });
    await page.mouse.click(at.x, at.y);
    const picked = await selection(page);
    assert.equal(picked.length, 1, file);
    assert.equal(picked[0].bodyId, key, file);
    assert.equal(picked[0].kind, 'face', file);
    await shot(page, `viewer-step-${model.name}`);
  }
  assert.deepEqual(problems, []);
});
