// The analysis panels over the real back end on the test host: measuring
// one and two picks in the viewport, the mass of a body, the curvature map
// with its probe and combs, the surface report with fly-to and export, and
// the design check with its heat map. Bodies are built with commands before
// the page opens (the workbench restores the open models at its start).
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { frames, pagePerFile, runCommand, startSession, tempFolder, test, waitFor } from './harness.mjs';

const dir = tempFolder('lv-analysis-');
const home = join(dir, 'home');
mkdirSync(home);
const shots = process.env.LV_SCREENSHOTS;
if (shots) mkdirSync(shots, { recursive: true });

let host;
let browser;
let ai;

let session;

before(async () => {
  session = await startSession({ env: { HOME: home }, aiClient: 'Test Assistant' });
  ({ host, browser, ai } = session);
});

after(async () => {
  await session?.close();
});

const open = pagePerFile(() => ({ host, browser }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const callCount = async () => (await host.recorded()).calls.length;
const callsSince = async (mark, name) => (await host.recorded()).calls.slice(mark).filter((c) => !name || c.name === name);

async function makePart(name, features) {
  const created = await host.invoke('new_part', { name });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const modelId = created.value.modelId;
  if (features.length) {
    const applied = await host.invoke('apply_operations', { modelId, ops: features.map((feature) => ({ op: 'add_feature', feature })) });
    assert.equal(applied.ok, true, JSON.stringify(applied.value));
  }
  return (await host.invoke('get_model', { modelId })).value;
}

async function closeAll() {
  for (const m of (await host.invoke('list_models')).value) await host.invoke('close_model', { modelId: m.modelId });
}

// A page on the workbench with the models open now; waits until their
// bodies are drawn.
async function workbench(models) {
  const opened = await open(host.url + '/');
  const { page } = opened;
  await page.waitForFunction((n) => window.lumovessaViewer && window.lumovessaViewer.bodies.size === n, models.reduce((n, m) => n + m.bodies.length, 0));
  return opened;
}

async function showTab(page, name) {
  const tab = page.getByRole('tab', { name, exact: true });
  if ((await tab.getAttribute('aria-selected')) !== 'true') await tab.click();
  if ((await page.getByRole('tabpanel').count()) === 0) await tab.click();
}


// The page position of a model point, in the current view.
async function screenOf(page, point) {
  return page.evaluate((p) => {
    const e = window.lumovessaViewer;
    e.finishAnimations?.();
    const s = e.projectToScreen(p);
    const r = e.canvas.getBoundingClientRect();
    return { x: r.left + s.x, y: r.top + s.y };
  }, point);
}

async function setView(page, name) {
  await page.evaluate((v) => {
    const e = window.lumovessaViewer;
    e.setView(v, { fit: true, animate: false });
    e.finishAnimations();
  }, name);
  await frames(page);
}

// A curved edge of the cylinder's rim at height z: both ends and a middle
// point at that height.
async function rimEdge(page, key, z) {
  return page.evaluate(([k, height]) => {
    const e = window.lumovessaViewer;
    for (const id of e.getTopologyIds(k).edgeIds) {
      const line = e.getEdgePolyline({ bodyId: k, kind: 'edge', id });
      if (line.length >= 9 && Math.abs(line[2] - height) < 1e-6 && Math.abs(line[line.length - 1] - height) < 1e-6) return id;
    }
    return null;
  }, [key, z]);
}

const rowsOf = (panel) =>
  panel.getByTestId('measure-row').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));

test('measure: two faces of a box, three faces; the mass of the box', async () => {
  await closeAll();
  const box = await makePart('Part 1', [{ type: 'box', size: [40, 30, 20] }]);
  const { page, problems, context } = await workbench([box]);
  await runCommand(page, 'Measure');
  const panel = page.getByRole('region', { name: 'Measure' });
  await panel.getByText('Select a face, edge or body to measure it;', { exact: false }).waitFor();

  await setView(page, 'iso');
  const top = await screenOf(page, [20, 15, 20]);
  await page.mouse.click(top.x, top.y);
  await panel.getByText('Exact', { exact: true }).waitFor();
  await setView(page, 'bottom');
  const bottom = await screenOf(page, [20, 15, 0]);
  const mark = await callCount();
  await page.keyboard.down('Control');
  await page.mouse.click(bottom.x, bottom.y);
  await page.keyboard.up('Control');
  await panel.getByText('Distance', { exact: true }).waitFor();
  const rows = await rowsOf(panel);
  assert.deepEqual(rows.slice(0, 3), [['Distance', '20 mm'], ['ΔX · ΔY · ΔZ', '0 · 0 · 20 mm'], ['Angle between planes', '0° (180°)']]);
  const captions = await panel.getByTestId('measure-block').evaluateAll((b) => b.map((x) => x.firstChild.textContent));
  assert.match(captions[1], /^A · Planar face \d+$/);
  assert.match(captions[2], /^B · Planar face \d+$/);
  const sent = await callsSince(mark, 'measure');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].args.a.kind, 'face');
  assert.equal(sent[0].args.b.kind, 'face');

  // The orange label sits over the annotation and follows the camera.
  const label = page.getByTestId('measure-label');
  assert.equal(await label.textContent(), '20 mm · 0°');
  const before = await label.boundingBox();
  await setView(page, 'front');
  await page.waitForFunction((y) => {
    const el = document.querySelector('[data-testid="measure-label"]');
    return el && Math.abs(el.getBoundingClientRect().y - y) > 5;
  }, before.y);
  if (shots) await page.screenshot({ path: `${shots}/analysis-measure.png` });

  // Copy: the text ends with the exactness line.
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await panel.getByRole('button', { name: 'Copy measurement' }).click();
  await panel.getByRole('button', { name: 'Copied' }).waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /Exact \(kernel geometry\)$/);

  // Three faces: the hint and nothing sent.
  const three = await callCount();
  await setView(page, 'iso');
  const side = await screenOf(page, [20, 0, 10]);
  await page.keyboard.down('Control');
  await page.mouse.click(side.x, side.y);
  await page.keyboard.up('Control');
  await panel.getByText('Select one or two entities to measure.', { exact: true }).waitFor();
  assert.equal((await callsSince(three, 'measure')).length, 0);

  // Mass: the box without a material, as steel.
  await runCommand(page, 'Mass properties');
  const mass = page.getByRole('region', { name: 'Mass properties' });
  await page.evaluate(() => window.lumovessaViewer.setSelection([]));
  await mass.getByText('All bodies · Part 1', { exact: true }).waitFor();
  assert.equal(await mass.getByRole('combobox', { name: 'Material' }).evaluate((s) => s.selectedOptions[0].textContent), 'Steel (carbon)');
  const massRows = await mass.getByTestId('mass-row').evaluateAll((rows) => Object.fromEntries(rows.map((r) => [r.children[0].textContent, r.children[1].textContent])));
  assert.equal(massRows.Mass, '188.4 g');
  assert.equal(massRows['Bounding box'], '40 × 30 × 20 mm');
  assert.deepEqual(problems, []);
});

test('measure: the rim of a Ø10 cylinder', async () => {
  await closeAll();
  const cyl = await makePart('Pin', [{ type: 'cylinder', radius: 5, height: 20 }]);
  const { page, problems } = await workbench([cyl]);
  await runCommand(page, 'Measure');
  const panel = page.getByRole('region', { name: 'Measure' });
  const key = `${cyl.modelId}/${cyl.bodies[0].bodyId}`;
  const rim = await rimEdge(page, key, 20);
  assert.notEqual(rim, null);
  await page.evaluate(([k, id]) => window.lumovessaViewer.setSelection([{ bodyId: k, kind: 'edge', id }]), [key, rim]);
  // The kernel's cylinder has its rims in quarter arcs, so the pick reads
  // as an arc: its length first, then radius, diameter and sweep.
  await panel.getByText(`Arc ${rim}`, { exact: true }).waitFor();
  const rows = Object.fromEntries(await rowsOf(panel));
  assert.equal(rows.Radius, '5 mm');
  assert.equal(rows.Diameter, '10 mm');
  assert.equal(rows.Sweep, '90°');
  assert.equal(await page.getByTestId('measure-label').textContent(), 'R 5 mm · Ø 10 mm');
  assert.deepEqual(problems, []);
});

test('surface analysis on the box: report, fly-to, G0, export and a cancelled export', async () => {
  await closeAll();
  const box = await makePart('Part 1', [{ type: 'box', size: [40, 30, 20] }]);
  const { page, problems } = await workbench([box]);
  await runCommand(page, 'Surface analysis');
  const panel = page.getByRole('region', { name: 'Surface analysis' });
  let mark = await callCount();
  await panel.getByRole('button', { name: 'Run analysis' }).click();
  await panel.getByText('Failing 12', { exact: true }).waitFor();
  const sent = await callsSince(mark, 'analyze_surfaces');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].args.options.spec.required, 'G1');
  assert.deepEqual(Object.keys(sent[0].args.options), ['spec']);
  await panel.getByText('G0 12', { exact: true }).waitFor();
  await panel.getByText('12 edges · 6 faces · 12 issues', { exact: true }).waitFor();
  await panel.getByText('12 × edges below the required continuity (90.00 °)', { exact: true }).waitFor();

  // A failing edge: selected and fitted.
  const camera = () => page.evaluate(() => JSON.stringify(window.lumovessaViewer.getCameraState()));
  const before = await camera();
  await panel.getByTestId('failing-edge').first().click();
  await page.waitForFunction(() => window.lumovessaViewer.getSelection().length === 1 && window.lumovessaViewer.getSelection()[0].kind === 'edge');
  await page.waitForFunction((b) => JSON.stringify(window.lumovessaViewer.getCameraState()) !== b, before);
  if (shots) await page.screenshot({ path: `${shots}/analysis-surface.png` });

  // Export: the suggested name and the reply as written, indented by two.
  const target = join(dir, 'box-report.json');
  await host.scriptDialogs([target]);
  await panel.getByRole('button', { name: 'Export report (JSON)' }).click();
  await page.getByText('Report saved', { exact: true }).waitFor();
  const shown = await host.dialogsShown();
  assert.equal(shown.at(-1).fileName, 'Part-1-surface-report.json');
  const written = readFileSync(target, 'utf8');
  assert.match(written, /^\{\n {2}"schemaVersion": 1,\n {2}"modelId": /);
  assert.equal(JSON.parse(written).summary.failing, 12);
  // A cancelled panel: no toast.
  const toasts = await page.getByTestId('toast').count();
  await host.scriptDialogs([null]);
  mark = await callCount();
  await panel.getByRole('button', { name: 'Export report (JSON)' }).click();
  await waitFor(async () => (await callsSince(mark, 'pick_save_file')).length > 0, 'the save panel');
  // What must not follow the dismissed panel is looked for within a fixed
  // window: a slow machine can only make this pass too easily, never fail.
  await sleep(500);
  assert.equal((await callsSince(mark, 'save_text_file')).length, 0);
  // The earlier toast may have timed out meanwhile; no new one came.
  assert.ok((await page.getByTestId('toast').count()) <= toasts);

  // Required G0: every edge passes.
  await panel.getByRole('combobox', { name: 'Required continuity' }).selectOption('G0');
  mark = await callCount();
  await panel.getByRole('button', { name: 'Run analysis' }).click();
  await panel.getByText('All checked edges meet the requirement.', { exact: true }).waitFor();
  assert.equal((await callsSince(mark, 'analyze_surfaces'))[0].args.options.spec.required, 'G0');

  // An edit by another party: the report is out of date, its markers go.
  await page.getByRole('checkbox', { name: 'Show markers (ripples, singularities, issues)' }).waitFor();
  await panel.getByRole('combobox', { name: 'Required continuity' }).selectOption('G1');
  await panel.getByRole('button', { name: 'Run analysis' }).click();
  await panel.getByText('Failing 12', { exact: true }).waitFor();
  await page.waitForFunction(() => window.lumovessaViewer.layer('markers') !== null);
  const feature = (await host.invoke('get_document', { modelId: box.modelId })).value.document.features[0];
  const edited = await ai.call('apply_operations', { modelId: box.modelId, ops: [{ op: 'update_feature', id: feature.id, patch: { size: [40, 30, 25] } }] });
  assert.ok(edited.result, JSON.stringify(edited.error));
  await panel.getByText('Out of date', { exact: true }).waitFor();
  await page.waitForFunction(() => window.lumovessaViewer.layer('markers') === null);
  assert.deepEqual(problems, []);
});

test('curvature on a cylinder: legend, probe, cached fields, combs on the rim; the AI client switches the map on', async () => {
  await closeAll();
  const cyl = await makePart('Pin', [{ type: 'cylinder', radius: 5, height: 20 }]);
  const { page, problems } = await workbench([cyl]);
  await runCommand(page, 'Surface analysis');
  const panel = page.getByRole('region', { name: 'Surface analysis' });
  let mark = await callCount();
  await panel.getByRole('button', { name: 'Curvature', exact: true }).click();
  // The map's first field (of the default kind) is asked for first; count
  // from after it, or a slow machine counts it with the one below.
  await waitFor(async () => (await callsSince(mark, 'curvature_field')).length > 0, 'the first curvature field');
  mark = await callCount();
  await panel.getByRole('combobox', { name: 'Curvature kind' }).selectOption('max');
  const legend = page.getByLabel('Curvature legend');
  await legend.getByText('Maximum curvature', { exact: true }).waitFor();
  await legend.getByText('1/mm', { exact: true }).waitFor();
  assert.equal((await callsSince(mark, 'curvature_field')).length, 1);

  // The probe on the side of the cylinder.
  await setView(page, 'front');
  const side = await screenOf(page, [0, -5, 10]);
  await page.mouse.move(side.x, side.y);
  await page.mouse.move(side.x + 1, side.y);
  await legend.getByText('0.2 1/mm · R 5 mm', { exact: true }).waitFor();
  if (shots) await page.screenshot({ path: `${shots}/analysis-curvature.png` });

  // Curvature → zebra → curvature at one revision: no new field request.
  mark = await callCount();
  await panel.getByRole('button', { name: 'Zebra', exact: true }).click();
  await legend.waitFor({ state: 'detached' });
  await panel.getByRole('button', { name: 'Curvature', exact: true }).click();
  await legend.getByText('Maximum curvature', { exact: true }).waitFor();
  assert.equal((await callsSince(mark, 'curvature_field')).length, 0);

  // Combs on the rim: one request after the last change, 120 samples.
  const key = `${cyl.modelId}/${cyl.bodies[0].bodyId}`;
  const rim = await rimEdge(page, key, 20);
  mark = await callCount();
  await panel.getByText('Show combs on selected edges and faces').click();
  await page.evaluate(([k, id]) => window.lumovessaViewer.setSelection([{ bodyId: k, kind: 'edge', id }]), [key, rim]);
  await page.waitForFunction(() => window.lumovessaViewer.layer('combTeeth') !== null);
  const combs = await callsSince(mark, 'curvature_combs');
  assert.equal(combs.length, 1);
  assert.deepEqual(combs[0].args, { modelId: cyl.modelId, edgeIds: [rim], samples: 120, bodyId: cyl.bodies[0].bodyId });

  // The AI client asks for the curvature map and gets its answer.
  await panel.getByRole('button', { name: 'Shaded', exact: true }).click();
  const reply = await ai.call('set_display_mode', { mode: 'curvature' });
  assert.deepEqual(reply.error, undefined);
  assert.ok(reply.result);
  assert.deepEqual(problems, []);
});

test('design check of a thin plate: findings, badge, thickness map, an edit by the AI client, the FDM process', async () => {
  await closeAll();
  const plate = await makePart('Plate', [{ type: 'box', size: [50, 40, 0.5] }]);
  const { page, problems } = await workbench([plate]);
  let mark = await callCount();
  await runCommand(page, 'Design check');
  const panel = page.getByRole('region', { name: 'Design check' });
  await panel.getByText(/^Errors · \d+$/).waitFor();
  const opened = await callsSince(mark, 'check_design');
  assert.equal(opened.length, 1);
  assert.deepEqual(opened[0].args, { modelId: plate.modelId, process: 'cnc', params: null, buildDirection: null, heatmap: 'none', bodyId: null });
  const finding = panel.getByTestId('check-finding').first();
  assert.match(await finding.textContent(), /^Thin wall0\.5 mm \(min 0\.8 mm\)Wall is 0\.5 mm thick here; CNC machining needs at least 0\.8 mm/);
  const errors = Number((await panel.getByText(/^Errors · \d+$/).textContent()).split('· ')[1]);
  const badge = page.getByRole('tab', { name: 'Inspect', exact: false }).locator('[aria-label$="design issues"]');
  await badge.waitFor();
  assert.ok(Number(await badge.textContent()) >= errors);

  // The thickness map: a run with it, the legend, red on the plate.
  mark = await callCount();
  await panel.getByRole('button', { name: 'Thickness', exact: true }).click();
  const legend = panel.getByLabel('Heat map legend');
  await legend.getByText('Wall thickness', { exact: true }).waitFor();
  assert.equal((await callsSince(mark, 'check_design'))[0].args.heatmap, 'thickness');
  assert.deepEqual(await legend.locator('span').allTextContents(), ['0', '0.8 mm min', '≥ 3.2 mm']);
  await page.waitForFunction(() => window.lumovessaViewer.hasHeatmap());
  await setView(page, 'top');
  const centre = await screenOf(page, [25, 20, 0.5]);
  const pixel = await page.evaluate(({ x, y }) => {
    const e = window.lumovessaViewer;
    e.drawFrame();
    const gl = e.renderer.getContext();
    const r = e.canvas.getBoundingClientRect();
    const px = new Uint8Array(4);
    const s = gl.drawingBufferWidth / r.width;
    gl.readPixels(Math.round((x - r.left) * s), Math.round(gl.drawingBufferHeight - (y - r.top) * s), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return [...px];
  }, centre);
  assert.ok(pixel[0] > 120 && pixel[0] > pixel[1] * 1.6 && pixel[0] > pixel[2] * 1.6, `plate pixel ${pixel}`);
  if (shots) await page.screenshot({ path: `${shots}/analysis-check.png` });

  // An AI client thickens the plate: out of date, the map hides, one run
  // later, no issues.
  mark = await callCount();
  const box = (await host.invoke('get_document', { modelId: plate.modelId })).value.document.features[0];
  const edited = await ai.call('apply_operations', { modelId: plate.modelId, ops: [{ op: 'update_feature', id: box.id, patch: { size: [50, 40, 20] } }] });
  assert.ok(edited.result, JSON.stringify(edited.error));
  await panel.getByText('No issues for CNC machining.', { exact: true }).waitFor();
  assert.equal((await callsSince(mark, 'check_design')).length, 1);

  // 3D print (FDM) with the map shown: overhang, remembered.
  mark = await callCount();
  await panel.getByRole('combobox', { name: 'Manufacturing process' }).selectOption('print_fdm');
  await panel.getByText('Overhang (° from vertical)', { exact: true }).waitFor();
  const fdm = await callsSince(mark, 'check_design');
  assert.equal(fdm[0].args.process, 'print_fdm');
  assert.equal(fdm[0].args.heatmap, 'overhang');
  assert.equal(await page.evaluate(() => localStorage.getItem('lumovessa.check.process')), 'print_fdm');
  assert.deepEqual(problems, []);
});

test('measure: a rebuild measures again; a face of an imported STEP file is exact', async () => {
  await closeAll();
  const samples = join(dirname(fileURLToPath(import.meta.url)), '../../../../../kernel/adapter/tests/data/step-samples');
  const step = join(dir, 'bracket.step');
  copyFileSync(join(samples, 'box.step'), step);
  await host.grant(step);
  const imported = (await host.invoke('open_file', { path: step })).value;
  const part = await makePart('Part 1', [{ type: 'box', size: [40, 30, 20], center: [200, 0, 0] }]);
  const { page, problems } = await workbench([imported, part]);
  await runCommand(page, 'Measure');
  const panel = page.getByRole('region', { name: 'Measure' });
  const importedKey = `${imported.modelId}/${imported.bodies[0].bodyId}`;
  const face = await page.evaluate((k) => window.lumovessaViewer.getTopologyIds(k).faceIds[0], importedKey);
  await page.evaluate(([k, id]) => window.lumovessaViewer.setSelection([{ bodyId: k, kind: 'face', id }]), [importedKey, face]);
  // The back end measures it on the exact solid the import holds.
  await panel.getByText('Exact', { exact: true }).waitFor();
  assert.equal(await panel.getByText('Approx.', { exact: true }).count(), 0);

  // The part's face, measured again when the part is rebuilt.
  const partKey = `${part.modelId}/${part.bodies[0].bodyId}`;
  const partFace = await page.evaluate((k) => window.lumovessaViewer.getTopologyIds(k).faceIds[0], partKey);
  await page.evaluate(([k, id]) => window.lumovessaViewer.setSelection([{ bodyId: k, kind: 'face', id }]), [partKey, partFace]);
  await panel.getByText('Exact', { exact: true }).waitFor();
  const mark = await callCount();
  const rebuilt = await ai.call('rebuild_part', { modelId: part.modelId, force: true });
  assert.ok(rebuilt.result, JSON.stringify(rebuilt.error));
  await waitFor(async () => (await callsSince(mark, 'measure')).length > 0, 'the selection measured again after the rebuild');
  assert.equal((await callsSince(mark, 'measure')).length, 1);
  assert.deepEqual(problems, []);
});
