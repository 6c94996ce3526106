// The sketch panel, the sketch overlay and the DXF import dialog over the
// real back end on the test host. DXF drawings are written by the test; what
// the user sees is read off the page and what was sent off the host's
// command log.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { closeEverything, frames, imageLook, imagePixel, pagePerFile, runCommand, sharedHostAndBrowser, tempFolder, test } from './harness.mjs';

const shared = sharedHostAndBrowser();
const open = pagePerFile(() => shared);
const dir = tempFolder('lv-sketch-panel-');

// A text DXF: $INSUNITS when given, a layer table and the entities.
function dxf({ insunits, layers, entities }) {
  const g = [];
  const put = (code, value) => g.push(String(code).padStart(3, ' '), String(value));
  put(0, 'SECTION');
  put(2, 'HEADER');
  put(9, '$ACADVER');
  put(1, 'AC1015');
  if (insunits !== undefined) {
    put(9, '$INSUNITS');
    put(70, insunits);
  }
  put(0, 'ENDSEC');
  put(0, 'SECTION');
  put(2, 'TABLES');
  put(0, 'TABLE');
  put(2, 'LAYER');
  for (const l of layers) {
    put(0, 'LAYER');
    put(2, l.name);
    put(70, l.frozen ? 1 : 0);
    put(62, l.off ? -7 : 7);
  }
  put(0, 'ENDTAB');
  put(0, 'ENDSEC');
  put(0, 'SECTION');
  put(2, 'ENTITIES');
  for (const e of entities) {
    put(0, e.type);
    put(8, e.layer);
    if (e.type === 'LINE') {
      put(10, e.from[0]);
      put(20, e.from[1]);
      put(11, e.to[0]);
      put(21, e.to[1]);
    }
  }
  put(0, 'ENDSEC');
  put(0, 'EOF');
  const path = join(dir, `${Math.random().toString(36).slice(2)}.dxf`);
  writeFileSync(path, g.join('\n') + '\n');
  return path;
}

// Twelve lines on two layers inside a 10 × 5 inch box, three hatches that
// cannot be imported, and a frozen layer.
function inchPlate() {
  const lines = [{ type: 'LINE', layer: 'Cut', from: [0, 0], to: [10, 0.5] }];
  for (let i = 1; i < 6; ++i) lines.push({ type: 'LINE', layer: 'Cut', from: [i, 0], to: [i + 1, 1] });
  for (let i = 0; i < 6; ++i) lines.push({ type: 'LINE', layer: 'Etch', from: [i + 1, 2], to: [i + 4, 5] });
  const hatches = [0, 1, 2].map(() => ({ type: 'HATCH', layer: 'Cut' }));
  return dxf({
    insunits: 1,
    layers: [{ name: 'Cut' }, { name: 'Etch' }, { name: 'Hidden', frozen: true }],
    entities: [...lines, ...hatches, { type: 'LINE', layer: 'Hidden', from: [0, 0], to: [1, 1] }],
  });
}

const toast = (page, title) => page.getByRole('status').filter({ hasText: title }).first();

async function openDxfDialog(page, host, path) {
  await host.scriptDialogs([path]);
  await runCommand(page, 'Import DXF…');
  const dialog = page.getByRole('dialog', { name: `Import ${path.split('/').pop()}` });
  await dialog.getByTestId('dxf-preview').waitFor();
  return dialog;
}

const facts = (dialog) => dialog.getByTestId('dxf-facts');
const importCalls = async (host, since) => (await host.recorded()).calls.slice(since).filter((c) => c.name === 'import_dxf');

test('DXF import: units, scale, layers, a new part, then into the active part', async () => {
  const { host } = shared;
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  const mark = (await host.recorded()).calls.length;

  // A file in inches, no part open.
  const plate = inchPlate();
  let dialog = await openDxfDialog(page, host, plate);
  const units = dialog.getByRole('combobox', { name: 'Units' });
  assert.equal(await units.inputValue(), 'in');
  assert.equal(await units.locator('option:checked').textContent(), 'in (file)');
  assert.deepEqual(await units.locator('option').allTextContents(), ['mm', 'cm', 'm', 'in (file)', 'ft', 'um']);
  await facts(dialog).getByText('254.00 × 127.00 mm').waitFor();
  await facts(dialog).getByText('Not imported: 3 HATCH').waitFor();
  assert.equal(await dialog.getByRole('checkbox', { name: 'Layer Cut' }).isChecked(), true);
  assert.equal(await dialog.getByRole('checkbox', { name: 'Layer Hidden' }).isChecked(), false);
  await dialog.getByTestId('dxf-layers').getByText('1 · frozen').waitFor();
  // The preview keeps its proportions whatever the unit.
  const before = await dialog.getByTestId('dxf-preview').locator('path').evaluateAll((ps) => ps.map((p) => p.getAttribute('d')));
  await units.selectOption('mm');
  await facts(dialog).getByText('10.00 × 5.00 mm').waitFor();
  const after = await dialog.getByTestId('dxf-preview').locator('path').evaluateAll((ps) => ps.map((p) => p.getAttribute('d')));
  assert.deepEqual(after, before);
  // Scale 0 leaves the scale as it was; 2 doubles.
  const scale = dialog.getByRole('spinbutton', { name: 'Scale' });
  await scale.fill('0');
  await facts(dialog).getByText('10.00 × 5.00 mm').waitFor();
  await scale.fill('2');
  await facts(dialog).getByText('20.00 × 10.00 mm').waitFor();
  await scale.fill('1');
  await units.selectOption('in');
  // Without an active part: no Into or Plane, and "Create part".
  assert.equal(await dialog.getByRole('radiogroup', { name: 'Into' }).count(), 0);
  assert.equal(await dialog.getByRole('radiogroup', { name: 'Plane' }).count(), 0);
  await dialog.getByTestId('dxf-import').filter({ hasText: 'Create part' }).click();
  await dialog.waitFor({ state: 'detached' });
  const created = toast(page, 'Imported 12 entities');
  await created.waitFor();
  const message = await created.textContent();
  assert.match(message, /Sketch \S+ \(in\) · 3 skipped/);
  let calls = await importCalls(host, mark);
  assert.equal(calls.length, 1);
  assert.deepEqual(calls[0].args.options, { layers: ['Cut', 'Etch'], units: 'in', scale: 1, origin: 'file', text: true });
  const models = (await host.invoke('list_models')).value;
  assert.equal(models.length, 1);
  // The new part is the active one and is counted as the user's own change.
  await page.getByRole('tree', { name: 'Feature history' }).getByRole('treeitem').first().waitFor();
  assert.equal(await page.getByRole('status').filter({ hasText: 'AI assistant' }).count(), 0);

  // A file in kilometres, switched to millimetres: the size shown is the one
  // the import makes.
  const km = dxf({ insunits: 7, layers: [{ name: '0' }], entities: [{ type: 'LINE', layer: '0', from: [0, 0], to: [2, 1] }] });
  dialog = await openDxfDialog(page, host, km);
  const kmUnits = dialog.getByRole('combobox', { name: 'Units' });
  assert.equal(await kmUnits.inputValue(), 'km');
  assert.equal(await kmUnits.locator('option:not([hidden])').count(), 6);
  await facts(dialog).getByText('2000000.00 × 1000000.00 mm').waitFor();
  await kmUnits.selectOption('mm');
  await facts(dialog).getByText('2.00 × 1.00 mm').waitFor();
  await dialog.getByRole('radiogroup', { name: 'Plane' }).getByRole('radio', { name: 'XZ' }).click();
  const partName = models[0].name;
  await dialog.getByTestId('dxf-import').filter({ hasText: `Add sketch to ${partName}` }).click();
  await dialog.waitFor({ state: 'detached' });
  await toast(page, 'Imported 1 entities').waitFor();
  calls = await importCalls(host, mark);
  assert.equal(calls.length, 2);
  assert.deepEqual(calls[1].args.options, { layers: ['0'], units: 'mm', scale: 1, origin: 'file', text: true, modelId: models[0].modelId, plane: { base: 'XZ' } });
  const doc = (await host.invoke('get_document', { modelId: models[0].modelId })).value.document;
  const sketches = doc.features.filter((f) => f.type === 'sketch');
  assert.equal(sketches.length, 2);
  const line = sketches[1].entities[0];
  assert.deepEqual(sketches[1].plane, { base: 'XZ' });
  assert.ok(Math.abs(Math.abs(line.end[0] - line.start[0]) - 2) < 1e-9, JSON.stringify(line));
  assert.ok(Math.abs(Math.abs(line.end[1] - line.start[1]) - 1) < 1e-9, JSON.stringify(line));

  // Every layer frozen or off: nothing selected, nothing drawn, no import
  // until a layer is checked.
  const frozen = dxf({
    layers: [{ name: 'A', frozen: true }, { name: 'B', off: true }],
    entities: [{ type: 'LINE', layer: 'A', from: [0, 0], to: [4, 0] }, { type: 'LINE', layer: 'B', from: [0, 0], to: [0, 3] }],
  });
  dialog = await openDxfDialog(page, host, frozen);
  await dialog.getByText('The file does not state its units.').waitFor();
  const go = dialog.getByTestId('dxf-import');
  assert.equal(await go.isDisabled(), true);
  assert.equal(await dialog.getByTestId('dxf-preview').locator('path').count(), 0);
  await dialog.getByRole('checkbox', { name: 'Layer B' }).check();
  assert.equal(await go.isDisabled(), false);
  assert.equal(await dialog.getByTestId('dxf-preview').locator('path').count(), 1);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal((await importCalls(host, mark)).length, 2);

  assert.deepEqual(problems, []);
});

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
const statusSeen = (page) => page.evaluate(() => window.__statusSeen);

async function viewportBox(page) {
  const box = await page.getByTestId('sketch-overlay').boundingBox();
  return { cx: box.x + box.width / 2, cy: box.y + box.height / 2, box };
}

// The drawn lines of the sketch in page pixels, by entity id: the positions
// the page shows (its last sketch call to the program, made again) on the
// plane the program reported, through the viewer's camera.
async function drawnLines(page, host) {
  const sent = (await host.recorded()).calls.filter((c) => c.name === 'solve_sketch' || c.name === 'edit_sketch').at(-1);
  const reply = await host.invoke(sent.name, sent.args);
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  const { origin, uAxis, vAxis } = reply.value.frame;
  const world = ([x, y]) => [0, 1, 2].map((i) => origin[i] + x * uAxis[i] + y * vAxis[i]);
  const lines = reply.value.entities.filter((e) => e.type === 'line');
  // Read until two reads agree: the view may still be settling.
  let last = null;
  for (;;) {
    const now = await page.evaluate(
      (ls) => {
        const v = window.lumovessaViewer;
        const r = v.canvas.getBoundingClientRect();
        const at = (p) => {
          const s = v.projectPoint(p);
          return [r.left + s.x, r.top + s.y];
        };
        const out = {};
        for (const l of ls) {
          const a = at(l.a);
          const b = at(l.b);
          out[l.id] = { a, b, mid: [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2], construction: l.construction };
        }
        return out;
      },
      lines.map((l) => ({ id: l.id, a: world(l.start), b: world(l.end), construction: l.construction === true })),
    );
    if (last && JSON.stringify(now) === JSON.stringify(last)) return now;
    last = now;
    await frames(page);
  }
}

// What the overlay's canvas reports drawing: entities and grid strokes.
const drawnCount = (page, what) => page.getByTestId('sketch-canvas').evaluate((c, w) => Number(c.dataset[w]), what);
const waitDrawn = (page, what, test) =>
  page.waitForFunction(({ w, t }) => {
    const n = Number(document.querySelector('[data-testid="sketch-canvas"]')?.dataset[w]);
    return t === 'grid' ? n > 1 : t === 'no grid' ? n <= 1 : n === t;
  }, { w: what, t: test });

test('sketch panel and overlay: a rectangle from empty to fully defined, labels, glyphs, confirm', async () => {
  const { host } = shared;
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  await runCommand(page, 'New Part');
  await page.getByRole('tree', { name: 'Feature history' }).waitFor();
  const modelId = (await host.invoke('list_models')).value[0].modelId;
  // A parameter for an expression value.
  const param = await host.invoke('apply_operations', { modelId, ops: [{ op: 'set_parameter', name: 'width', value: 40 }] });
  assert.equal(param.ok, true, JSON.stringify(param.value));

  await runCommand(page, 'Sketch');
  const panel = page.getByRole('dialog', { name: 'New sketch' });
  await panel.waitFor();
  const status = panel.getByTestId('sketch-status');
  assert.equal(await status.textContent(), 'Empty sketch — pick a tool (L, R, C, A)');
  assert.equal(await panel.getByRole('button', { name: 'Line', exact: true }).getAttribute('aria-pressed'), 'true');
  await panel.getByRole('radiogroup', { name: 'Sketch plane' }).waitFor();
  // The select tool has no key; the line tool shows L.
  assert.equal(await panel.getByRole('button', { name: 'Select / drag' }).getAttribute('data-tip-kbd'), null);
  assert.equal(await panel.getByRole('button', { name: 'Line', exact: true }).getAttribute('data-tip-kbd'), 'L');
  await page.getByTestId('sketch-overlay').waitFor();

  // R and two clicks draw a rectangle.
  await watchStatus(page);
  const mark = (await host.recorded()).calls.length;
  await page.keyboard.press('r');
  assert.equal(await panel.getByRole('button', { name: 'Corner rectangle' }).getAttribute('aria-pressed'), 'true');
  await panel.getByTestId('sketch-tool-help').getByText('Click two opposite corners (or drag).').waitFor();
  const { cx, cy } = await viewportBox(page);
  await page.mouse.click(cx - 120, cy + 70);
  await page.mouse.click(cx + 120, cy - 50);
  await status.filter({ hasText: /^Under defined · \d+ DOF$/ }).waitFor();
  const seen = await statusSeen(page);
  assert.ok(seen.indexOf('Solving…') >= 0 && seen.indexOf('Solving…') < seen.findIndex((t) => t.startsWith('Under defined')), JSON.stringify(seen));
  // The count is the back end's: solve the sketch the page last sent.
  const solves = (await host.recorded()).calls.slice(mark).filter((c) => c.name === 'solve_sketch');
  const last = solves[solves.length - 1].args;
  assert.equal(last.sketch.entities.length, 4);
  const again = await host.invoke('solve_sketch', last);
  assert.equal(await status.textContent(), `Under defined · ${again.value.dof} DOF`);
  // H and V glyphs, no coincident glyph.
  const overlay = page.getByTestId('sketch-overlay');
  const glyphs = await overlay.locator('[data-glyph]').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label').split(' (')[0]).sort());
  assert.deepEqual(glyphs, ['horizontal', 'horizontal', 'vertical', 'vertical']);

  // Two dimensions: the bottom as width/2 (20 with width 40), the right side 15.
  let lines = await drawnLines(page, host);
  const bottom = Object.values(lines).reduce((a, b) => (a.mid[1] > b.mid[1] ? a : b));
  await page.keyboard.press('d');
  await page.mouse.click(bottom.mid[0], bottom.mid[1]);
  await page.mouse.click(bottom.mid[0], bottom.mid[1] + 40);
  const value = overlay.getByRole('textbox', { name: 'Dimension value' });
  await value.waitFor();
  await value.fill('width/2');
  await value.press('Enter');
  await overlay.getByRole('button', { name: /^Dimension d\d+: width\/2 = 20$/ }).waitFor();
  await status.filter({ hasText: /^Under defined · 3 DOF$/ }).waitFor();
  lines = await drawnLines(page, host);
  const right2 = Object.values(lines).reduce((a, b) => (a.mid[0] > b.mid[0] ? a : b));
  await page.mouse.click(right2.mid[0], right2.mid[1]);
  await page.mouse.click(right2.mid[0] + 50, right2.mid[1]);
  await value.waitFor();
  await value.fill('15');
  await value.press('Enter');
  await overlay.getByRole('button', { name: /^Dimension d\d+: 15$/ }).waitFor();
  await status.filter({ hasText: /^Under defined · 2 DOF$/ }).waitFor();

  // A fix on a corner gives "Fully defined".
  await page.keyboard.press('Escape');
  await panel.getByRole('button', { name: 'Select / drag' }).click();
  lines = await drawnLines(page, host);
  const corner = Object.values(lines)[0].a;
  await page.mouse.click(corner[0], corner[1]);
  await panel.getByRole('button', { name: /Fix/ }).first().click();
  await status.filter({ hasText: 'Fully defined' }).waitFor();
  assert.equal(await drawnCount(page, 'entities'), 4);
  await page.mouse.click(cx - 300, cy - 200);
  // The defined colour on screen: dark strokes where the rectangle is.
  const shot = await overlay.screenshot({ path: join(dir, 'fully-defined.png') });
  const look = await imageLook(page, shot.toString('base64'));
  assert.ok(look.w > 100 && look.h > 100);
  const edge = await drawnLines(page, host);
  const ob = await overlay.boundingBox();
  // Every side, a quarter along it (clear of the glyphs at the middles): the
  // darkest pixel within one of the point, as a 1.8-pixel line covers a pixel
  // fully only near its centre.
  for (const [id, line] of Object.entries(edge)) {
    const at = [line.a[0] + (line.b[0] - line.a[0]) / 4, line.a[1] + (line.b[1] - line.a[1]) / 4];
    let px = [255, 255, 255];
    for (const dx of [-1, 0, 1]) {
      for (const dy of [-1, 0, 1]) {
        const p = await imagePixel(page, shot.toString('base64'), at[0] - ob.x + dx, at[1] - ob.y + dy);
        if (p[0] + p[1] + p[2] < px[0] + px[1] + px[2]) px = p;
      }
    }
    // --sk-sketch-defined is #141821.
    assert.ok(px.every((v) => v < 90), `pixel on ${id} ${px}`);
  }

  // A dimension between two perpendicular lines of a defined sketch is driven: "(90°)".
  lines = await drawnLines(page, host);
  const [l1, l2] = Object.values(lines);
  await page.keyboard.press('d');
  await page.mouse.click(l1.mid[0], l1.mid[1]);
  await page.mouse.click(l2.mid[0], l2.mid[1]);
  await page.mouse.click((l1.mid[0] + l2.mid[0]) / 2 - 20, (l1.mid[1] + l2.mid[1]) / 2 - 20);
  await overlay.getByRole('button', { name: /: \(90°\)$/ }).waitFor();
  await panel.getByTestId('sketch-hint').getByText('Dimension made driven (reference): a driving value would over-define the sketch').waitFor();
  await panel.getByTestId('sketch-dimensions').getByText('driven: 90').waitFor();

  // Confirm sends one apply_operations.
  const before = (await host.recorded()).calls.length;
  await panel.getByRole('button', { name: 'OK', exact: true }).click();
  await panel.waitFor({ state: 'detached' });
  const applied = (await host.recorded()).calls.slice(before).filter((c) => c.name === 'apply_operations');
  assert.equal(applied.length, 1);
  assert.equal(applied[0].args.ops[0].op, 'add_feature');
  assert.equal(applied[0].args.ops[0].feature.type, 'sketch');
  assert.equal(applied[0].args.ops[0].feature.dimensions.length, 3);

  assert.deepEqual(problems, []);
});

test('sketch panel values, mirror, touch labels and the plane seen edge-on', async () => {
  const { host } = shared;
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  await runCommand(page, 'New Part');
  await page.getByRole('tree', { name: 'Feature history' }).waitFor();
  await runCommand(page, 'Sketch');
  const panel = page.getByRole('dialog', { name: 'New sketch' });
  await panel.waitFor();
  const overlay = page.getByTestId('sketch-overlay');
  await overlay.waitFor();

  // Rho: 0.99 is stored as 0.95, 0.01 is ignored.
  await panel.getByRole('button', { name: 'Conic', exact: true }).click();
  const rho = panel.getByRole('spinbutton', { name: 'Rho' });
  await rho.fill('0.99');
  await rho.press('Tab');
  assert.equal(await rho.inputValue(), '0.95');
  await rho.fill('0.01');
  await rho.press('Tab');
  assert.equal(await rho.inputValue(), '0.95');

  // XY with offset 10 to XZ keeps the offset.
  const planes = panel.getByRole('radiogroup', { name: 'Sketch plane' });
  const offset = panel.getByRole('textbox', { name: 'Plane offset' });
  await offset.fill('10');
  await offset.press('Enter');
  await planes.getByRole('radio', { name: 'Front (XZ)' }).click();
  assert.equal(await planes.getByRole('radio', { name: 'Front (XZ)' }).getAttribute('aria-checked'), 'true');
  assert.equal(await offset.inputValue(), '10');
  await planes.getByRole('radio', { name: 'Top (XY)' }).click();

  // Two lines and a construction line; mirror the lines about it (once the
  // view looks down on the plane again: the grid is drawn).
  await waitDrawn(page, 'grid', 'grid');
  const { cx, cy } = await viewportBox(page);
  await panel.getByRole('button', { name: 'Centerline (construction line)' }).click();
  await page.mouse.click(cx + 100, cy - 120);
  await page.mouse.click(cx + 100, cy + 120);
  await page.keyboard.press('Escape');
  await waitDrawn(page, 'entities', 1);
  await panel.getByRole('button', { name: 'Line', exact: true }).click();
  await page.mouse.click(cx - 150, cy - 60);
  await page.mouse.click(cx - 40, cy - 10);
  await page.mouse.click(cx - 90, cy + 80);
  await page.keyboard.press('Escape');
  await waitDrawn(page, 'entities', 3);
  const lines = await drawnLines(page, host);
  await panel.getByRole('button', { name: 'Select / drag' }).click();
  const ids = Object.keys(lines);
  await page.keyboard.down('Shift');
  for (const id of ids) await page.mouse.click(lines[id].mid[0], lines[id].mid[1]);
  await page.keyboard.up('Shift');
  const axis = ids.find((id) => lines[id].construction);
  const mark = (await host.recorded()).calls.length;
  await panel.getByRole('button', { name: `Mirror about ${axis}` }).click();
  await waitDrawn(page, 'entities', 5);
  const mirror = (await host.recorded()).calls.slice(mark).find((c) => c.name === 'edit_sketch');
  assert.deepEqual(mirror.args.edits, [{ edit: 'mirror', entities: ids.filter((id) => id !== axis), axis }]);

  // A tap on a dimension label opens its value editor at once.
  await panel.getByRole('button', { name: 'Smart dimension' }).click();
  const l = lines[ids.find((id) => id !== axis)];
  await page.mouse.click(l.mid[0], l.mid[1]);
  await page.mouse.click(l.mid[0] - 30, l.mid[1] - 30);
  const value = overlay.getByRole('textbox', { name: 'Dimension value' });
  await value.waitFor();
  await value.press('Escape');
  await value.waitFor({ state: 'detached' });
  const label = overlay.locator('[data-dimension]').first();
  const lb = await label.boundingBox();
  for (const type of ['pointerdown', 'pointerup']) {
    await label.dispatchEvent(type, { pointerType: 'touch', pointerId: 7, isPrimary: true, button: 0, clientX: lb.x + 4, clientY: lb.y + 4, bubbles: true });
  }
  await value.waitFor();
  await value.press('Escape');

  // The plane seen edge-on: no grid, and a press is not taken by the sketch.
  assert.ok((await drawnCount(page, 'grid')) > 1);
  await page.keyboard.press('Escape');
  await runCommand(page, 'Front view');
  await waitDrawn(page, 'grid', 'no grid');
  const before = (await host.recorded()).calls.length;
  await panel.getByRole('button', { name: 'Line', exact: true }).click();
  await page.mouse.click(cx - 200, cy - 150);
  await page.mouse.click(cx - 150, cy - 100);
  assert.equal((await host.recorded()).calls.slice(before).filter((c) => c.name === 'solve_sketch').length, 0);
  // Other buttons keep navigating: a middle drag turns the view and the grid returns.
  await page.mouse.move(cx, cy);
  await page.mouse.down({ button: 'middle' });
  await page.mouse.move(cx + 40, cy - 80, { steps: 8 });
  await page.mouse.up({ button: 'middle' });
  await waitDrawn(page, 'grid', 'grid');

  assert.deepEqual(problems, []);
});
