// The sketcher over the real solver on the test host: a rectangle drawn from
// an extrude's "Create a sketch first" to fully defined, confirmed once and
// extruded; the back end's trim, fillet, offset and projection; the
// editor's refusals, driven dimensions, delete cascade and the "is ready"
// extrude; a drag as one undo step with one drag solve in flight, touch
// picks, and switching models. Every scenario starts with nothing open on a
// fresh page; positions are sketch millimetres mapped to the screen through
// the viewer. What the user sees is read off the page, what was sent off
// the host's command log.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { closeEverything, frames, imagePixel, pagePerFile, runCommand, sharedHostAndBrowser, tempFolder, test, viewAtRest, waitFor } from './harness.mjs';

const shared = sharedHostAndBrowser();
const dir = tempFolder('lv-sketch-');

// A fresh page with nothing open on the host (the file's page opened
// again). A scenario that fails leaves a screenshot of the page beside the
// others (its path is printed; the folder is kept with LV_E2E_KEEP set).
const open = pagePerFile(() => shared);
let current = null;
async function freshPage(options) {
  await closeEverything(shared.host);
  current = await open(shared.host.url + '/', options);
  return current;
}
function scenario(body) {
  return async () => {
    try {
      await body();
    } catch (e) {
      const path = join(dir, `failed-${Date.now()}.png`);
      if (current && !current.page.isClosed()) await current.page.screenshot({ path }).then(() => console.log(`screenshot of the failure: ${path}`), () => undefined);
      throw e;
    } finally {
      current = null;
    }
  };
}

// Closes what the back end has open, so that every page starts empty.
async function newPart(page, host) {
  const before = (await host.invoke('list_models')).value.length;
  await runCommand(page, 'New Part');
  const models = await waitFor(async () => {
    const now = (await host.invoke('list_models')).value;
    return now.length > before && now;
  }, 'the new part');
  await page.getByRole('tree', { name: 'Feature history' }).waitFor();
  return models[models.length - 1];
}

async function newSketch(page) {
  await runCommand(page, 'Sketch');
  const panel = page.getByRole('dialog', { name: 'New sketch' });
  await panel.waitFor();
  await page.getByTestId('sketch-overlay').waitFor();
  await settled(page);
  return panel;
}

// The page position of a model point, read through the viewer.
function screenOf(page, [x, y, z = 0]) {
  return page.evaluate((p) => {
    const v = window.lumovessaViewer;
    const s = v.projectPoint(p);
    const r = v.canvas.getBoundingClientRect();
    return s ? [r.left + s.x, r.top + s.y] : null;
  }, [x, y, z]);
}

// Waits until the camera has come to rest looking down the sketch's normal
// (the sketcher turns the view to the plane when it opens). A turn about the
// origin keeps the origin where it is, so three points are watched.
async function settled(page) {
  const look = () =>
    page.evaluate(() => {
      const v = window.lumovessaViewer;
      // The camera looks along its local −z; matrix elements 8–10 are that axis in model space.
      return { pts: [[0, 0, 0], [50, 0, 0], [0, 50, 0]].map((p) => v.projectPoint(p)), along: Math.abs(v.camera.matrixWorld.elements[10]) };
    });
  let last = await look();
  let calm = 0;
  await waitFor(
    async () => {
      await frames(page, 3);
      const now = await look();
      const still = now.pts.every((p, k) => p && last.pts[k] && Math.abs(p.x - last.pts[k].x) < 0.05 && Math.abs(p.y - last.pts[k].y) < 0.05);
      calm = still && now.along > 0.9999 ? calm + 1 : 0;
      last = now;
      return calm >= 3;
    },
    () => `the view to come to rest along the sketch normal: ${JSON.stringify(last)}`,
  );
}

// Sketch points on the XY plane, clicked (with Shift held when `shift`)
// and moved to.
async function click(page, p, { shift = false } = {}) {
  const [x, y] = await screenOf(page, p);
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.click(x, y);
  if (shift) await page.keyboard.up('Shift');
}
async function moveTo(page, p, steps = 1) {
  const [x, y] = await screenOf(page, p);
  await page.mouse.move(x, y, { steps });
}

const toast = (page, title) => page.getByRole('status').filter({ hasText: title }).first();
const calls = async (host, since, name) => (await host.recorded()).calls.slice(since).filter((c) => !name || c.name === name);
const mark = async (host) => (await host.recorded()).calls.length;

// The last sketch call of the page: what it sent to the solver or to the
// editing tools.
async function lastCall(host) {
  const all = (await host.recorded()).calls.filter((c) => c.name === 'solve_sketch' || c.name === 'edit_sketch');
  return all[all.length - 1];
}
const lastSent = async (host) => (await lastCall(host)).args.sketch;

// What the page shows after its last sketch call: that call made again (a
// solve or an edit answers the same for the same request).
async function solvedNow(host) {
  const c = await lastCall(host);
  const r = await host.invoke(c.name, c.args);
  assert.equal(r.ok, true, JSON.stringify(r.value));
  return r.value;
}

// The panel's status texts in the order they showed.
async function watchStatus(page) {
  await page.evaluate(() => {
    window.__statusSeen = [];
    const seen = window.__statusSeen;
    const note = () => {
      const t = document.querySelector('[data-testid="sketch-status"]')?.textContent;
      if (t && seen[seen.length - 1] !== t) seen.push(t);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    note();
  });
}

// The number of entities the overlay's canvas reports drawing.
const entityCount = (page) => page.getByTestId('sketch-canvas').evaluate((c) => Number(c.dataset.entities));
async function waitEntities(page, n, more = false) {
  await page.waitForFunction(
    ({ k, m }) => {
      const drawn = Number(document.querySelector('[data-testid="sketch-canvas"]')?.dataset.entities);
      return m ? drawn > k : drawn === k;
    },
    { k: n, m: more },
  );
}

// The darkest pixel of a screenshot within a pixel of a page point: lines
// 1.8 pixels wide cover a pixel fully only near their centre.
async function darkestNear(page, shot, origin, [x, y]) {
  let best = [255, 255, 255];
  for (const dx of [-1, 0, 1]) {
    for (const dy of [-1, 0, 1]) {
      const px = await imagePixel(page, shot, x - origin.x + dx, y - origin.y + dy);
      if (px[0] + px[1] + px[2] < best[0] + best[1] + best[2]) best = px;
    }
  }
  return best;
}

async function expectVolume(host, modelId, expected) {
  let got;
  await waitFor(
    async () => {
      const r = await host.invoke('mass_properties', { modelId });
      got = r.ok ? r.value.volume : undefined;
      return got !== undefined && Math.abs(got - expected) < 1e-3 * Math.max(1, expected);
    },
    () => `the volume ${expected} (last ${got})`,
  );
}

async function commitFeature(page, title) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.getByTestId('feature-status').filter({ hasText: /OK/ }).waitFor();
  await dialog.getByRole('button', { name: 'OK', exact: true }).last().click();
  await dialog.waitFor({ state: 'detached' });
}

// A value typed into the open dimension editor; with `shows`, waits until
// the label reads it (the change has been solved and accepted).
async function typeValue(page, text, shows) {
  const overlay = page.getByTestId('sketch-overlay');
  const value = overlay.getByRole('textbox', { name: 'Dimension value' });
  await value.waitFor();
  await value.fill(text);
  await value.press('Enter');
  if (shows !== undefined) await overlay.getByRole('button', { name: new RegExp(`^Dimension d\\d+: ${shows}$`) }).waitFor();
}

test('a rectangle from an extrude\'s "Create a sketch first" to fully defined, confirmed once and extruded', scenario(async () => {
  const { host } = shared;
  const { page, problems } = await freshPage();
  const part = await newPart(page, host);

  // An extrude without a sketch offers to make one first.
  await runCommand(page, 'Extrude');
  const extrude = page.getByRole('dialog', { name: 'New Extrude' });
  await extrude.getByText('No sketch before this feature.').waitFor();
  await extrude.getByRole('button', { name: 'Create a sketch first' }).click();
  const panel = page.getByRole('dialog', { name: 'New sketch' });
  await panel.waitFor();
  await page.getByTestId('sketch-overlay').waitFor();
  await settled(page);

  // A new sketch: the line tool, the empty hint and the Plane section open.
  const status = panel.getByTestId('sketch-status');
  assert.equal(await status.textContent(), 'Empty sketch — pick a tool (L, R, C, A)');
  assert.equal(await panel.getByRole('button', { name: 'Line', exact: true }).getAttribute('aria-pressed'), 'true');
  assert.equal(await panel.getByRole('radiogroup', { name: 'Sketch plane' }).isVisible(), true);

  // R and two clicks: four lines and six relations; "Solving…", then the
  // back end's count of freedoms.
  await watchStatus(page);
  const drawn = await mark(host);
  await page.keyboard.press('r');
  await click(page, [-20, -10]);
  await click(page, [20, 15]);
  await status.filter({ hasText: /^Under defined · \d+ DOF$/ }).waitFor();
  const seen = await page.evaluate(() => window.__statusSeen);
  const solving = seen.indexOf('Solving…');
  assert.ok(solving >= 0 && solving < seen.findIndex((t) => t.startsWith('Under defined')), JSON.stringify(seen));
  const solves = await calls(host, drawn, 'solve_sketch');
  const sent = solves[solves.length - 1].args;
  assert.deepEqual(sent.sketch.entities.map((e) => e.type), ['line', 'line', 'line', 'line']);
  const types = sent.sketch.constraints.map((k) => k.type).sort();
  assert.equal(types.filter((t) => t === 'coincident').length, 4, JSON.stringify(types));
  assert.equal(types.filter((t) => t === 'horizontal').length, 1, JSON.stringify(types));
  assert.equal(types.filter((t) => t === 'vertical').length, 1, JSON.stringify(types));
  assert.equal(types.length, 6, JSON.stringify(types));
  const again = await host.invoke('solve_sketch', sent);
  assert.equal(await status.textContent(), `Under defined · ${again.value.dof} DOF`);

  // Two dimensions (30 wide, 20 high) and a fix on a corner.
  await page.keyboard.press('d');
  await click(page, [-10, -10]);
  await click(page, [-10, -25]);
  await typeValue(page, '30', '30');
  await status.filter({ hasText: 'Under defined · 3 DOF' }).waitFor();
  const right = (await solvedNow(host)).entities.find((e) => e.id === 'l2');
  await click(page, [right.start[0], right.start[1] + (right.end[1] - right.start[1]) / 4]);
  await click(page, [right.start[0] + 12, right.start[1] + (right.end[1] - right.start[1]) / 4]);
  await typeValue(page, '20', '20');
  await status.filter({ hasText: 'Under defined · 2 DOF' }).waitFor();
  await page.keyboard.press('Escape');
  await panel.getByRole('button', { name: 'Select / drag' }).click();
  const corner = (await solvedNow(host)).entities.find((e) => e.id === 'l1').start;
  await click(page, corner);
  await panel.getByRole('button', { name: /Fix$/ }).click();
  await status.filter({ hasText: 'Fully defined' }).waitFor();

  // The defined colour (#141821) on a screenshot, on every side a quarter
  // along it (clear of the glyphs at the middles).
  await page.mouse.click(...(await screenOf(page, [-60, 35])));
  await frames(page);
  const overlay = page.getByTestId('sketch-overlay');
  const shot = (await overlay.screenshot({ path: join(dir, 'fully-defined.png') })).toString('base64');
  const ob = await overlay.boundingBox();
  for (const side of (await solvedNow(host)).entities) {
    const at = await screenOf(page, [side.start[0] + (side.end[0] - side.start[0]) / 4, side.start[1] + (side.end[1] - side.start[1]) / 4]);
    const px = await darkestNear(page, shot, ob, at);
    assert.ok(px.every((v) => v < 90), `pixel on ${side.id}: ${px}`);
  }

  // Confirm: one committed apply_operations, then back in the extrude, which
  // uses the new sketch; 10 mm makes a 30 × 20 × 10 block. The extrude's live
  // preview may already have sent its own dry run by the time the record is
  // read: that one is not the sketch's commit.
  const confirm = await mark(host);
  await panel.getByRole('button', { name: 'OK', exact: true }).click();
  await panel.waitFor({ state: 'detached' });
  const applied = (await calls(host, confirm, 'apply_operations')).filter((c) => !c.args.dryRun);
  assert.equal(applied.length, 1);
  assert.equal(applied[0].args.ops.length, 1);
  assert.equal(applied[0].args.ops[0].op, 'add_feature');
  assert.equal(applied[0].args.ops[0].feature.type, 'sketch');
  assert.equal(applied[0].args.ops[0].feature.entities.length, 4);
  assert.equal(applied[0].args.ops[0].feature.dimensions.length, 2);
  await extrude.waitFor();
  const picked = extrude.getByRole('combobox', { name: 'Sketch' });
  assert.equal(await picked.locator('option:checked').textContent(), 'Sketch 1');
  assert.equal(await extrude.getByRole('textbox', { name: 'Distance' }).inputValue(), '10');
  await commitFeature(page, 'New Extrude');
  await expectVolume(host, part.modelId, 30 * 20 * 10);

  assert.deepEqual(problems, []);
}));

test('the back end\'s edits: a stroke trims two lines at once, a corner fillet, an offset to both sides, a projected edge', scenario(async () => {
  const { host } = shared;
  const { page, problems } = await freshPage();
  const part = await newPart(page, host);
  // A 40 × 30 × 20 block in the positive quadrant, for the projection; the
  // other shapes are drawn beside it.
  await runCommand(page, 'Box');
  await commitFeature(page, 'New Box');
  await expectVolume(host, part.modelId, 24000);
  const panel = await newSketch(page);
  const hint = panel.getByTestId('sketch-hint');

  // Two vertical lines crossed by a horizontal one; the snap badge shows H
  // while the pointer runs level with the first click.
  for (const [a, b] of [[[-40, -30], [-40, 10]], [[-30, -30], [-30, 10]]]) {
    await click(page, a);
    await click(page, b);
    await page.keyboard.press('Escape');
  }
  await click(page, [-45, -10]);
  await moveTo(page, [-25, -10.3], 4);
  await page.getByTestId('sketch-overlay').locator('svg text').filter({ hasText: /^H$/ }).waitFor();
  await click(page, [-25, -10]);
  await page.keyboard.press('Escape');
  await waitEntities(page, 3);
  const lines = (await lastSent(host)).entities;
  const [v1, v2, h] = lines.map((e) => e.id);

  // One stroke across both vertical lines above the horizontal one: one
  // edit_sketch with a trim of each, the stroke drawn dashed meanwhile.
  await panel.getByRole('button', { name: 'Trim (click, or drag across entities)' }).click();
  let since = await mark(host);
  await moveTo(page, [-45, 0]);
  await page.mouse.down();
  await moveTo(page, [-35, 0], 6);
  await moveTo(page, [-25, 0], 6);
  // The stroke in the over colour (#dc2626), dashed: red along its way.
  await page.getByTestId('sketch-canvas').and(page.locator('[data-trim]')).waitFor();
  const overlay = page.getByTestId('sketch-overlay');
  const ob = await overlay.boundingBox();
  const shot = (await overlay.screenshot({ path: join(dir, 'trim-stroke.png') })).toString('base64');
  let red = 0;
  for (let x = -44; x <= -26; x += 0.5) {
    const [sx, sy] = await screenOf(page, [x, 0]);
    const [r, g, b] = await imagePixel(page, shot, sx - ob.x, sy - ob.y);
    if (r > 150 && g < 130 && b < 130) ++red;
  }
  assert.ok(red >= 5, `${red} red samples along the trim stroke`);
  await page.mouse.up();
  await page.getByTestId('sketch-canvas').and(page.locator(':not([data-trim])')).waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="sketch-status"]')?.textContent?.startsWith('Under defined'));
  let edits = await calls(host, since, 'edit_sketch');
  assert.equal(edits.length, 1, JSON.stringify(edits.map((e) => e.args.edits)));
  assert.deepEqual(edits[0].args.edits.map((e) => [e.edit, e.entity]), [['trim', v1], ['trim', v2]]);
  for (const e of edits[0].args.edits) assert.ok(Math.abs(e.at[1]) < 1, JSON.stringify(e));
  const trimmed = (await solvedNow(host)).entities;
  for (const id of [v1, v2]) {
    const line = trimmed.find((e) => e.id === id);
    assert.ok(line, `${id} is still there`);
    assert.ok(Math.max(line.start[1], line.end[1]) < -9.99 && Math.max(line.start[1], line.end[1]) > -10.01, JSON.stringify(line));
  }
  assert.ok(trimmed.some((e) => e.id === h));

  // A rectangle, and a fillet of radius 2 on one corner: an arc with its
  // radius dimension.
  await panel.getByRole('button', { name: 'Corner rectangle' }).click();
  await click(page, [-20, -30]);
  await click(page, [-5, -15]);
  await page.waitForFunction(() => document.querySelector('[data-testid="sketch-status"]')?.textContent?.startsWith('Under defined'));
  await waitEntities(page, 7);
  await panel.getByRole('button', { name: 'Sketch fillet' }).click();
  assert.equal(await panel.getByRole('spinbutton', { name: 'Radius' }).inputValue(), '2');
  since = await mark(host);
  await click(page, [-5, -15]);
  await waitEntities(page, 8);
  edits = await calls(host, since, 'edit_sketch');
  assert.equal(edits.length, 1);
  assert.deepEqual({ ...edits[0].args.edits[0], corner: undefined }, { edit: 'fillet', corner: undefined, radius: 2, dimension: true });
  assert.match(edits[0].args.edits[0].corner, /^l\d+\.(start|end)$/);
  const filleted = (await solvedNow(host)).entities;
  const arc = filleted.find((e) => e.type === 'arc');
  assert.ok(arc && Math.abs(Math.hypot(arc.start[0] - arc.center[0], arc.start[1] - arc.center[1]) - 2) < 1e-6, JSON.stringify(arc));
  await page.getByTestId('sketch-overlay').getByRole('button', { name: /^Dimension d\d+: R2$/ }).waitFor();

  // A line offset to both sides: one edit with `both`, a closed outline
  // around it.
  await panel.getByRole('button', { name: 'Line', exact: true }).click();
  await click(page, [-20, 5]);
  await click(page, [-5, 5]);
  await page.keyboard.press('Escape');
  await waitEntities(page, 9);
  const line = (await lastSent(host)).entities.at(-1);
  await panel.getByRole('button', { name: 'Offset entities' }).click();
  await panel.getByRole('checkbox', { name: 'Both sides (arc caps)' }).check();
  await click(page, [-12, 5]);
  await hint.getByText('Click on the side to offset to (or press Enter for both sides with "Both")').waitFor();
  since = await mark(host);
  await panel.getByRole('button', { name: 'Offset both sides' }).click();
  await waitEntities(page, 9, true);
  edits = await calls(host, since, 'edit_sketch');
  assert.equal(edits.length, 1);
  assert.deepEqual(edits[0].args.edits, [{ edit: 'offset', entities: [line.id], distance: 2, both: true }]);
  const offset = (await solvedNow(host)).entities.filter((e) => !filleted.some((f) => f.id === e.id) && e.id !== line.id);
  assert.ok(offset.length >= 2, JSON.stringify(offset));
  for (const e of offset.filter((o) => o.type === 'line')) {
    assert.ok(Math.abs(Math.abs(e.start[1] - 5) - 2) < 1e-6, JSON.stringify(e));
  }

  // An edge of the block brought into the sketch.
  await panel.getByRole('button', { name: 'Project / convert model edges' }).click();
  since = await mark(host);
  const count = await entityCount(page);
  await click(page, [20, 0, 20]);
  await hint.getByText('Edge projected').waitFor();
  await waitEntities(page, count, true);
  edits = await calls(host, since, 'edit_sketch');
  assert.equal(edits.length, 1);
  assert.equal(edits[0].args.edits[0].edit, 'project');
  assert.equal(edits[0].args.edits[0].construction, false);
  const projected = (await solvedNow(host)).created;
  assert.equal(projected.length, 1, JSON.stringify(projected));
  await page.screenshot({ path: join(dir, 'edits.png') });

  assert.deepEqual(problems, []);
}));

test('refused changes, a driven dimension, the delete cascade, then "is ready" → Extrude', scenario(async () => {
  const { host } = shared;
  const { page, problems } = await freshPage();
  const part = await newPart(page, host);
  const panel = await newSketch(page);
  const status = panel.getByTestId('sketch-status');
  const hint = panel.getByTestId('sketch-hint');
  const overlay = page.getByTestId('sketch-overlay');

  // Confirming an empty sketch keeps the editor open.
  let since = await mark(host);
  await panel.getByRole('button', { name: 'OK', exact: true }).click();
  await panel.getByText('Nothing drawn yet. Draw a shape, then confirm.').waitFor();
  assert.equal((await calls(host, since, 'apply_operations')).length, 0);

  // A 60 × 40 rectangle, made fully defined.
  await page.keyboard.press('r');
  await click(page, [-30, -20]);
  await click(page, [30, 20]);
  await status.filter({ hasText: /^Under defined/ }).waitFor();
  await page.keyboard.press('d');
  await click(page, [-15, -20]);
  await click(page, [-15, -32]);
  await typeValue(page, '60', '60');
  await click(page, [30, -10]);
  await click(page, [42, -10]);
  await typeValue(page, '40', '40');
  await status.filter({ hasText: 'Under defined · 2 DOF' }).waitFor();
  await page.keyboard.press('Escape');
  await panel.getByRole('button', { name: 'Select / drag' }).click();
  await click(page, [-30, -20]);
  await panel.getByRole('button', { name: /Fix$/ }).click();
  await status.filter({ hasText: 'Fully defined' }).waitFor();
  const rect = await lastSent(host);
  const [bottom, , topLine] = rect.entities.map((e) => e.id);

  // A mouse picks within 8 pixels: 14 pixels beside the bottom line is a
  // miss, 5 pixels beside it a hit.
  const [bx, by] = await screenOf(page, [-15, -20]);
  await page.mouse.click(bx, by + 14);
  await frames(page);
  assert.equal(await panel.getByRole('button', { name: /^Selection/ }).count(), 0);
  await page.mouse.click(bx, by + 5);
  await panel.getByRole('button', { name: 'Selection 1' }).waitFor();

  // Parallel on two sides already parallel: refused with the new id.
  await click(page, [-15, -20]);
  await click(page, [-15, 20], { shift: true });
  const nextK = `k${Math.max(...rect.constraints.map((k) => Number(k.id.slice(1)))) + 1}`;
  since = await mark(host);
  await panel.getByRole('button', { name: /Parallel$/ }).click();
  await hint.getByText(`Not added: parallel (${nextK}) already defined by other constraints`).waitFor();
  assert.deepEqual((await lastSent(host)).constraints.at(-1), { id: nextK, type: 'parallel', refs: [bottom, topLine] });
  assert.equal(await panel.getByTestId('sketch-relations').getByRole('button', { name: /^Delete relation$/ }).count(), rect.constraints.length);
  assert.equal(await status.textContent(), 'Fully defined');

  // A dimension on the defined top line turns driven at once, without a
  // value editor; "Make driving" would over-define it again.
  await page.keyboard.press('d');
  await click(page, [15, 20]);
  await click(page, [15, 30]);
  await hint.getByText('Dimension made driven (reference): a driving value would over-define the sketch').waitFor();
  await overlay.getByRole('button', { name: /^Dimension d\d+: \(60\)$/ }).waitFor();
  assert.equal(await overlay.getByRole('textbox', { name: 'Dimension value' }).count(), 0);
  const dims = panel.getByTestId('sketch-dimensions');
  await dims.getByText('driven: 60').waitFor();
  const driven = (await lastSent(host)).dimensions.at(-1);
  assert.equal(driven.reference, true);
  since = await mark(host);
  await dims.getByRole('button', { name: 'Make driving' }).click();
  await waitFor(async () => {
    const tried = (await calls(host, since, 'solve_sketch')).map((c) => c.args.sketch.dimensions.find((d) => d.id === driven.id));
    return tried.some((d) => d && d.reference !== true) && tried.at(-1)?.reference === true;
  }, 'the driving value tried and made driven again');
  await hint.getByText('Dimension made driven (reference): a driving value would over-define the sketch').waitFor();
  await dims.getByText('driven: 60').waitFor();
  assert.equal(await dims.getByRole('button', { name: 'Make driving' }).count(), 1);

  // A value that cannot be met keeps the old one and shows the back end's message.
  await page.keyboard.press('Escape');
  const labels = overlay.locator('[data-dimension]');
  const first = labels.first();
  await first.dblclick();
  await typeValue(page, '-5');
  const refusal = overlay.getByRole('alert');
  await refusal.waitFor();
  assert.match(await refusal.textContent(), /value must be > 0 \(got -5\)/);
  assert.match(await hint.textContent(), /value must be > 0 \(got -5\)/);
  await overlay.getByRole('textbox', { name: 'Dimension value' }).press('Escape');
  await overlay.getByRole('button', { name: /^Dimension d1: 60$/ }).waitFor();

  // A label dragged 40 pixels moves without a solve.
  const lb = await first.boundingBox();
  since = await mark(host);
  await page.mouse.move(lb.x + lb.width / 2, lb.y + lb.height / 2);
  await page.mouse.down();
  await page.mouse.move(lb.x + lb.width / 2 + 20, lb.y + lb.height / 2 + 10, { steps: 4 });
  await page.mouse.move(lb.x + lb.width / 2 + 40, lb.y + lb.height / 2 + 20, { steps: 4 });
  await page.mouse.up();
  const moved = await first.boundingBox();
  assert.ok(Math.abs(moved.x - lb.x - 40) < 3 && Math.abs(moved.y - lb.y - 20) < 3, JSON.stringify({ lb, moved }));
  assert.equal((await calls(host, since, 'solve_sketch')).length, 0);

  // Deleting the bottom line takes its relations and dimensions with it;
  // one undo brings them back.
  const before = await lastSent(host);
  await click(page, [-10, -20]);
  since = await mark(host);
  await page.keyboard.press('Delete');
  await waitEntities(page, 3);
  const after = await lastSent(host);
  const names = (refs) => refs.some((r) => r.split('.')[0] === bottom);
  assert.deepEqual(after.entities.map((e) => e.id).includes(bottom), false);
  assert.deepEqual(after.constraints, before.constraints.filter((k) => !names(k.refs)));
  assert.deepEqual(after.dimensions, before.dimensions.filter((d) => !names(d.refs)));
  assert.ok(after.constraints.length < before.constraints.length && after.dimensions.length < before.dimensions.length);
  await page.keyboard.press('Control+z');
  await waitEntities(page, 4);
  await status.filter({ hasText: 'Fully defined' }).waitFor();
  assert.deepEqual((await lastSent(host)).constraints, before.constraints);
  assert.ok((await lastSent(host)).entities.some((e) => e.id === topLine));

  // Confirmed, the sketch "is ready": Extrude makes the 60 × 40 × 10 block.
  await panel.getByRole('button', { name: 'OK', exact: true }).click();
  await panel.waitFor({ state: 'detached' });
  const ready = page.getByTestId('sketch-ready');
  await ready.getByText('is ready').waitFor();
  await ready.getByRole('button', { name: /^Extrude/ }).click();
  const extrude = page.getByRole('dialog', { name: 'New Extrude' });
  await extrude.waitFor();
  assert.equal(await extrude.getByRole('textbox', { name: 'Distance' }).inputValue(), '10');
  await commitFeature(page, 'New Extrude');
  await expectVolume(host, part.modelId, 60 * 40 * 10);

  assert.deepEqual(problems, []);
}));

// Counts the drag solves in flight in the page (their `dragged` is set).
function countDragSolves() {
  const send = window.fetch;
  const m = { now: 0, max: 0, sent: 0 };
  window.__dragSolves = m;
  window.fetch = function (url, init) {
    const drag = typeof url === 'string' && url.includes('name=solve_sketch') && typeof init?.body === 'string' && !init.body.includes('"dragged":null');
    if (!drag) return send.call(this, url, init);
    m.now += 1;
    m.sent += 1;
    m.max = Math.max(m.max, m.now);
    return send.call(this, url, init).finally(() => {
      m.now -= 1;
    });
  };
}

test('a drag is one undo step with one drag solve in flight; touch picks wider; relation glyphs side by side; switching models drops the sketch', scenario(async () => {
  const { host } = shared;
  const { page, problems } = await freshPage({ initScript: countDragSolves, hasTouch: true });
  const other = await newPart(page, host);
  const part = await newPart(page, host);
  const panel = await newSketch(page);
  const status = panel.getByTestId('sketch-status');
  const overlay = page.getByTestId('sketch-overlay');

  await page.keyboard.press('r');
  await click(page, [-20, -10]);
  await click(page, [20, 10]);
  await status.filter({ hasText: /^Under defined/ }).waitFor();
  await panel.getByRole('button', { name: 'Select / drag' }).click();
  const drawn = await lastSent(host);
  const bottom = drawn.entities[0].id;

  // One line offers Horizontal, Vertical and Fix. Equal on it and the right
  // side: its glyph stands 16 pixels right of the bottom line's H.
  await click(page, [-10, -10]);
  const relations = panel.locator('section').filter({ has: page.getByRole('button', { name: /^Relations/ }) });
  await relations.getByRole('button', { name: 'Fix' }).waitFor();
  const offers = () =>
    relations.getByRole('button').evaluateAll((bs) => bs.filter((b) => !b.closest('[data-testid="sketch-relations"]') && !b.hasAttribute('aria-expanded')).map((b) => b.textContent.trim()));
  assert.deepEqual(await offers(), ['H Horizontal', 'V Vertical', '⚓ Fix']);
  await click(page, [20, 5], { shift: true });
  await relations.getByRole('button', { name: 'Equal' }).click();
  await status.filter({ hasText: 'Under defined · 3 DOF' }).waitFor();
  const equal = (await lastSent(host)).constraints.find((k) => k.type === 'equal');
  assert.deepEqual(equal.refs, [bottom, drawn.entities[1].id]);
  const horizontal = (await lastSent(host)).constraints.find((k) => k.type === 'horizontal' && k.refs[0] === bottom);
  await frames(page);
  const hBox = await overlay.locator(`[data-glyph="${horizontal.id}"]`).first().boundingBox();
  const eBox = await overlay.locator(`[data-glyph="${equal.id}"]`).first().boundingBox();
  assert.ok(Math.abs(eBox.x - hBox.x - 16) < 0.5 && Math.abs(eBox.y - hBox.y) < 0.5, JSON.stringify({ hBox, eBox }));
  // Its row in the relations list selects it: the glyph turns to the selection colour.
  await panel.getByTestId('sketch-relations').getByRole('button', { name: /Equal/ }).click();
  await page.waitForFunction((id) => getComputedStyle(document.querySelector(`[data-glyph="${id}"]`)).color === 'rgb(255, 255, 255)', equal.id);
  await panel.getByTestId('sketch-relations').getByRole('button', { name: 'Delete relation' }).last().click();
  await page.waitForFunction((id) => !document.querySelector(`[data-glyph="${id}"]`), equal.id);
  await status.filter({ hasText: 'Under defined · 4 DOF' }).waitFor();

  // Drag the upper right corner: drag solves one at a time, the corner
  // follows, and one undo puts it back.
  const cornerOf = (entities) => entities.find((e) => e.id === drawn.entities[1].id).end;
  const c0 = cornerOf((await solvedNow(host)).entities);
  const since = await mark(host);
  await moveTo(page, c0);
  await page.mouse.down();
  for (let i = 1; i <= 30; ++i) await moveTo(page, [c0[0] + i * 0.5, c0[1] + i * 0.3]);
  await page.mouse.up();
  // The drag ends with one solve of the result.
  const dragEnded = async () => {
    const solves = await calls(host, since, 'solve_sketch');
    const lastDrag = solves.findLastIndex((c) => c.args.dragged !== null);
    return lastDrag >= 0 && solves.slice(lastDrag + 1).some((c) => c.args.dragged === null);
  };
  await waitFor(dragEnded, 'the solve that ends the drag');
  await page.waitForFunction(() => !document.querySelector('[data-testid="sketch-status"]')?.textContent?.startsWith('Solving'));
  const solves = await calls(host, since, 'solve_sketch');
  const dragSolves = solves.filter((c) => c.args.dragged !== null);
  assert.ok(dragSolves.length >= 2, `${dragSolves.length} drag solves`);
  assert.equal(solves.filter((c) => c.args.dragged === null).length, 1);
  const inPage = await page.evaluate(() => window.__dragSolves);
  assert.equal(inPage.max, 1, JSON.stringify(inPage));
  assert.equal(inPage.sent, dragSolves.length);
  const c1 = cornerOf((await solvedNow(host)).entities);
  assert.ok(Math.abs(c1[0] - c0[0] - 15) < 0.5 && Math.abs(c1[1] - c0[1] - 9) < 0.5, JSON.stringify({ c0, c1 }));
  const undone = await mark(host);
  await panel.getByRole('button', { name: 'Undo (sketch)' }).click();
  await waitFor(async () => (await calls(host, undone, 'solve_sketch')).length > 0, 'the solve of the undone sketch');
  const back = cornerOf((await solvedNow(host)).entities);
  assert.ok(Math.abs(back[0] - c0[0]) < 1e-6 && Math.abs(back[1] - c0[1]) < 1e-6, JSON.stringify({ c0, back }));
  // The steps before the drag are still there.
  assert.equal(await panel.getByRole('button', { name: 'Undo (sketch)' }).isDisabled(), false);

  // A touch 14 pixels beside the top line picks it (the pick radius of
  // touch is 18 pixels; a mouse's 8, see the scenario before).
  const topLine = (await solvedNow(host)).entities.find((e) => e.id === drawn.entities[2].id);
  const along = [topLine.start[0] + 0.75 * (topLine.end[0] - topLine.start[0]), topLine.start[1] + 0.75 * (topLine.end[1] - topLine.start[1])];
  const [tx, ty] = await screenOf(page, along);
  assert.equal(await panel.getByRole('button', { name: /^Selection/ }).count(), 0);
  await page.touchscreen.tap(tx, ty - 14);
  await panel.getByRole('button', { name: /^Selection/ }).waitFor();

  // Another model made active closes the sketcher without committing.
  const switched = await mark(host);
  await page.getByRole('button', { name: 'Open models' }).click();
  await page.getByRole('menuitemcheckbox', { name: new RegExp(`^${other.name}`) }).click();
  await panel.waitFor({ state: 'detached' });
  assert.equal(await overlay.count(), 0);
  assert.equal((await calls(host, switched, 'apply_operations')).length, 0);
  const doc = (await host.invoke('get_document', { modelId: part.modelId })).value.document;
  assert.equal(doc.features.filter((f) => f.type === 'sketch').length, 0);

  assert.deepEqual(problems, []);
}));

// The top face of the body drawn under `key`: its face id and a point on it.
async function topFace(page, key) {
  return page.evaluate((k) => {
    const v = window.lumovessaViewer;
    let best = null;
    for (const id of v.getTopologyIds(k).faceIds) {
      const s = v.getFaceSample({ bodyId: k, kind: 'face', id });
      if (s?.planar && s.normal[2] > 0.999 && (best === null || s.point[2] > best.point[2])) best = { id, point: s.point };
    }
    return best;
  }, key);
}

test('a sketch on a selected planar face, from the Sketch command and from the face\'s context menu, solves and extrudes', scenario(async () => {
  const { host } = shared;
  const { page, problems } = await freshPage();
  const part = await newPart(page, host);
  const made = await host.invoke('apply_operations', { modelId: part.modelId, ops: [{ op: 'add_feature', feature: { type: 'box', size: [40, 30, 10], corner: [0, 0, 0] } }] });
  assert.equal(made.ok, true, JSON.stringify(made.value));
  const bodyId = (await host.invoke('get_model', { modelId: part.modelId })).value.bodies[0].bodyId;
  const key = `${part.modelId}/${bodyId}`;
  await page.waitForFunction((k) => window.lumovessaViewer.getTopologyIds(k) !== null, key);
  const top = await topFace(page, key);
  assert.notEqual(top, null);

  // The Sketch command with the top face selected: the plane is the face,
  // picked by a list of one point on it.
  await page.evaluate(([k, id]) => window.lumovessaViewer.setSelection([{ bodyId: k, kind: 'face', id }]), [key, top.id]);
  const started = await mark(host);
  const panel = await newSketch(page);
  const status = panel.getByTestId('sketch-status');
  await page.keyboard.press('r');
  await click(page, [10, 10, 10]);
  await click(page, [30, 20, 10]);
  await status.filter({ hasText: /^Under defined · \d+ DOF$/ }).waitFor();
  const solves = await calls(host, started, 'solve_sketch');
  const plane = solves[solves.length - 1].args.sketch.plane;
  assert.equal(plane.body, bodyId);
  assert.equal(plane.face.near.length, 1, JSON.stringify(plane));
  assert.equal(plane.face.near[0].length, 3, JSON.stringify(plane));
  assert.ok(Math.abs(plane.face.near[0][2] - 10) < 1e-9, JSON.stringify(plane));
  const reply = await host.invoke('solve_sketch', solves[solves.length - 1].args);
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  assert.equal(reply.value.regions, 1, JSON.stringify(reply.value));
  const confirm = await mark(host);
  await panel.getByRole('button', { name: 'OK', exact: true }).click();
  await panel.waitFor({ state: 'detached' });
  const applied = (await calls(host, confirm, 'apply_operations')).filter((c) => !c.args.dryRun);
  assert.equal(applied.length, 1);
  assert.deepEqual(applied[0].args.ops[0].feature.plane, plane);
  await runCommand(page, 'Extrude');
  await page.getByRole('dialog', { name: 'New Extrude' }).waitFor();
  await commitFeature(page, 'New Extrude');
  // A boss on the top: the box and the extruded rectangle (its size is the
  // dragged rectangle's, read off the committed sketch).
  const features = (await host.invoke('get_document', { modelId: part.modelId })).value.document.features;
  const sketch = features.find((f) => f.type === 'sketch');
  const xs = sketch.entities.flatMap((e) => [e.start[0], e.end[0]]);
  const ys = sketch.entities.flatMap((e) => [e.start[1], e.end[1]]);
  const area = (Math.max(...xs) - Math.min(...xs)) * (Math.max(...ys) - Math.min(...ys));
  const distance = Number(features.find((f) => f.type === 'extrude').distance);
  await expectVolume(host, part.modelId, 40 * 30 * 10 + area * distance);

  // The face's context menu: "Sketch on face" opens a sketch on that face.
  // The dialog panel's closing widens the view and the extrude's mesh
  // replaces the body's: the right click waits for both, or it finds no face.
  await page.evaluate(() => window.lumovessaViewer.setSelection([]));
  await viewAtRest(page);
  await page.waitForFunction((p) => {
    const v = window.lumovessaViewer;
    const s = v.projectPoint(p);
    const ref = s && v.pick(s.x, s.y);
    return ref?.kind === 'face' && v.getFaceSample(ref)?.normal[2] > 0.999;
  }, [5, 25, 10]);
  const [x, y] = await screenOf(page, [5, 25, 10]);
  await page.mouse.click(x, y, { button: 'right' });
  await page.getByRole('menuitem', { name: 'Sketch on face' }).click();
  const second = page.getByRole('dialog', { name: 'New sketch' });
  await second.waitFor();
  await page.getByTestId('sketch-overlay').waitFor();
  await settled(page);
  const opened = await mark(host);
  await page.keyboard.press('r');
  await click(page, [2, 22, 10]);
  await click(page, [8, 28, 10]);
  await second.getByTestId('sketch-status').filter({ hasText: /^Under defined · \d+ DOF$/ }).waitFor();
  const again = (await calls(host, opened, 'solve_sketch')).at(-1).args.sketch.plane;
  assert.equal(again.face.near.length, 1, JSON.stringify(again));
  assert.ok(Math.abs(again.face.near[0][2] - 10) < 1e-9, JSON.stringify(again));
  await page.keyboard.press('Escape');
  assert.deepEqual(problems, []);
}));
