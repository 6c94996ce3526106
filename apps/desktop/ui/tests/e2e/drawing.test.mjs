// The drawing editor over the real back end on the test host: a drawing of
// a 100 × 50 × 20 box made from the window, a Smart Dimension on the front
// view's bottom edge, a dragged dimension, undo, a note, a second sheet,
// the title block, save, exports read back by poppler and xmllint, and an
// AI client's edit of the drawing and of its source part.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage, startSession, tempFolder, waitFor } from './harness.mjs';

const dir = tempFolder('lv-drawing-');
const home = join(dir, 'home');
mkdirSync(home);
const shots = process.env.LV_SCREENSHOTS ?? dir;

let host;
let browser;
let ai;

let session;

before(async () => {
  session = await startSession({ env: { HOME: home }, aiClient: 'CAD Bot' });
  ({ host, browser, ai } = session);
});

after(async () => {
  await session?.close();
});

const status = (page) => page.getByTestId('status-message');
const waitStatus = (page, text) => status(page).getByText(text, { exact: true }).waitFor();
const callCount = async () => (await host.recorded()).calls.length;
const callsSince = async (mark) => (await host.recorded()).calls.slice(mark);
const toast = (page, title) => page.getByText(title, { exact: true }).first();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function runCommand(page, query, title) {
  await page.keyboard.press('Control+K');
  const input = page.getByRole('textbox', { name: 'Command' });
  await input.fill(query);
  await page.getByRole('option', { name: new RegExp(`^${title}`) }).first().click();
}

// The sheet's camera as the canvas draws it, and a sheet point on screen.
async function sheetToScreen(page, point) {
  const svg = page.getByRole('img', { name: 'Drawing sheet' });
  const box = await svg.boundingBox();
  const transform = await svg.locator('> g').first().getAttribute('transform');
  const m = /translate\(([-\d.e]+) ([-\d.e]+)\) scale\(([-\d.e]+)/.exec(transform);
  const [x, y, z] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return [box.x + x + point[0] * z, box.y + y - point[1] * z];
}

async function drawingState(modelId) {
  const r = await host.invoke('get_drawing', { modelId });
  assert.equal(r.ok, true, JSON.stringify(r.value));
  return r.value;
}

function edgeOnSheet(state, viewId, edgeId) {
  const item = state.sheets[0].items.find((i) => i.view === viewId && i.ref === edgeId && !i.dim);
  assert.ok(item, `no item of ${viewId}/${edgeId}`);
  return [(item.a[0] + item.b[0]) / 2, (item.a[1] + item.b[1]) / 2];
}

test('a drawing of a box: new drawing, smart dimension, drag, undo, note, sheets, title block, save, export, AI edits', async () => {
  const part = await host.invoke('new_part', { name: 'Part 1' });
  assert.equal(part.ok, true, JSON.stringify(part.value));
  const partId = part.value.modelId;
  const box = await host.invoke('apply_operations', { modelId: partId, ops: [{ op: 'add_feature', feature: { type: 'box', size: [100, 50, 20] } }] });
  assert.equal(box.ok, true, JSON.stringify(box.value));
  // A drawing is saved with a reference to its source's file.
  const partFile = join(dir, 'box.lvcad');
  await host.grant(partFile);
  const partSaved = await host.invoke('save_part', { modelId: partId, path: partFile });
  assert.equal(partSaved.ok, true, JSON.stringify(partSaved.value));

  const { page, problems } = await openPage(browser, host.url + '/');
  if (process.env.LV_E2E_PATIENCE) page.context().setDefaultTimeout(Number(process.env.LV_E2E_PATIENCE));
  try {
    await scenario(page, partId);
  } catch (e) {
    await page.screenshot({ path: join(shots, 'drawing-failure.png') }).catch(() => undefined);
    const calls = (await host.recorded()).calls.slice(-8);
    console.error(`last commands: ${JSON.stringify(calls).slice(0, 3000)}`);
    throw e;
  }
  assert.deepEqual(problems, []);
});

async function scenario(page, partId) {
  await page.getByText('Part 1', { exact: true }).first().waitFor();

  // New drawing with the dialog's defaults, auto dimension off.
  let mark = await callCount();
  await runCommand(page, 'new drawing', 'New Drawing');
  const dialog = page.getByRole('dialog', { name: 'New drawing of Part 1' });
  await dialog.waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Front', exact: true }).getAttribute('aria-pressed'), 'true');
  assert.equal(await dialog.getByRole('button', { name: 'Left', exact: true }).getAttribute('aria-pressed'), 'false');
  await dialog.getByRole('checkbox', { name: 'Auto dimension (overall sizes, holes, radii)' }).uncheck();
  await dialog.getByRole('button', { name: 'Create drawing' }).click();
  await waitStatus(page, 'Created Part 1 drawing');
  const created = (await callsSince(mark)).find((c) => c.name === 'new_drawing');
  assert.deepEqual(created.args.views, ['front', 'top', 'right', 'iso']);
  assert.deepEqual(created.args.sheet, { orientation: 'landscape', projection: 'first-angle' });
  assert.equal(created.args.autoDimension, false);
  await page.getByRole('img', { name: 'Drawing sheet' }).waitFor();
  const tree = page.getByRole('tree', { name: 'Drawing tree' });
  await tree.getByText('None — use Auto Dimension or Smart Dimension').waitFor();
  const drawingId = (await host.invoke('list_models')).value.find((m) => m.kind === 'drawing').modelId;

  // On a sheet the 3D commands are off.
  await page.keyboard.press('Control+K');
  await page.getByRole('textbox', { name: 'Command' }).fill('fit all');
  const fitRow = page.getByRole('option', { name: /Zoom to fit/ }).first();
  await fitRow.waitFor();
  assert.match(await fitRow.textContent(), /Not available on a drawing sheet/);
  await page.getByRole('textbox', { name: 'Command' }).fill('measure');
  const measureRow = page.getByRole('option', { name: /^Measure/ }).first();
  await measureRow.waitFor();
  assert.match(await measureRow.textContent(), /Not available on a drawing sheet/);
  await page.keyboard.press('Escape');

  // Smart Dimension on the front view's bottom edge, picked twice.
  let state = await drawingState(drawingId);
  const front = state.views.find((v) => v.id === 'v1');
  const bottom = front.edges.find((e) => e.shape === 'line' && Math.abs(e.a[1]) < 1e-9 && Math.abs(e.b[1]) < 1e-9);
  assert.ok(bottom, JSON.stringify(front.edges));
  await page.keyboard.press('d');
  await page.getByText('Smart Dimension — click an edge, circle or arc').waitFor();
  const at = await sheetToScreen(page, edgeOnSheet(state, 'v1', bottom.id));
  mark = await callCount();
  await page.mouse.click(at[0], at[1]);
  await page.getByText('Click a second edge, the same edge again (or Enter) to dimension it alone, Esc to cancel').waitFor();
  await page.mouse.click(at[0], at[1]);
  await tree.getByText('100', { exact: true }).waitFor();
  const added = (await callsSince(mark)).filter((c) => c.name === 'apply_drawing_operations');
  assert.equal(added.length, 1);
  assert.deepEqual(added[0].args.ops, [
    { op: 'add_dimension', dimension: { view: 'v1', kind: 'horizontal', refs: [`${bottom.id}.start`, `${bottom.id}.end`] } },
  ]);
  const sheetTexts = await page.getByRole('img', { name: 'Drawing sheet' }).locator('text').allTextContents();
  assert.ok(sheetTexts.includes('100'), sheetTexts.join('|'));
  await page.keyboard.press('Escape');

  // Drag the dimension: one update_dimension, the position to 0.01 mm.
  state = await drawingState(drawingId);
  const dimText = state.sheets[0].items.find((i) => i.k === 'text' && i.dim);
  const from = await sheetToScreen(page, [dimText.p[0], dimText.p[1] + dimText.h / 2]);
  mark = await callCount();
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move(from[0] + 10, from[1] - 10);
  await page.mouse.move(from[0] + 20, from[1] - 25);
  await page.mouse.up();
  // The drag's edit (the first call after the release need not be it).
  const edits = async () => (await callsSince(mark)).filter((c) => c.name === 'apply_drawing_operations');
  await waitFor(async () => (await edits()).length > 0, "the dragged dimension's edit");
  // No second edit comes within a fixed window: a slow machine can only
  // make this pass too easily, never fail.
  await sleep(300);
  const moved = await edits();
  assert.equal(moved.length, 1);
  const update = moved[0].args.ops[0];
  assert.equal(update.op, 'update_dimension');
  for (const v of update.patch.position) assert.equal(Math.round(v * 100) / 100, v);

  // Mod+Z runs drawing_undo.
  mark = await callCount();
  await page.keyboard.press('Control+z');
  await page.waitForFunction(async (n) => (await (await fetch('/_test/recorded')).json()).calls.some((c, i) => i >= n && c.name === 'drawing_undo'), mark);

  // A note at a clicked point.
  await runCommand(page, 'note', 'Note');
  await page.getByText('Note — click where the note goes').waitFor();
  const notePoint = await sheetToScreen(page, [60, 60]);
  await page.mouse.click(notePoint[0], notePoint[1]);
  const noteDialog = page.getByRole('dialog', { name: 'Add note' });
  await noteDialog.getByRole('textbox').fill('BREAK ALL SHARP EDGES');
  await noteDialog.getByRole('button', { name: 'Add' }).click();
  await tree.getByText('BREAK ALL SHARP EDGES').waitFor();
  assert.ok((await page.getByRole('img', { name: 'Drawing sheet' }).locator('text').allTextContents()).includes('BREAK ALL SHARP EDGES'));

  // Select the iso view, delete it: the selection clears.
  await tree.getByText('Isometric', { exact: true }).click();
  await page.getByRole('complementary', { name: 'Inspector' }).getByText('View · Isometric').waitFor();
  await page.getByRole('img', { name: 'Drawing sheet' }).click({ position: { x: 5, y: 5 } });
  await tree.getByText('Isometric', { exact: true }).click();
  await page.keyboard.press('Delete');
  await page.getByRole('complementary', { name: 'Inspector' }).getByText('View · Isometric').waitFor({ state: 'detached' });
  assert.equal(await tree.getByText('Isometric', { exact: true }).count(), 0);

  // The title block.
  const inspector = page.getByRole('complementary', { name: 'Inspector' });
  await inspector.getByRole('textbox', { name: 'Drawn by' }).fill('A. Tester');
  await inspector.getByRole('textbox', { name: 'Drawn by' }).press('Enter');
  await page.getByRole('img', { name: 'Drawing sheet' }).getByText('A. Tester').waitFor();

  await page.screenshot({ path: join(shots, 'drawing-sheet.png') });

  // A second sheet.
  await runCommand(page, 'add sheet', 'Add Sheet');
  await page.getByRole('tab', { name: 'Sheet 2' }).waitFor();
  assert.equal(await page.getByRole('tab', { name: 'Sheet 2' }).getAttribute('aria-selected'), 'true');
  await page.getByRole('tab', { name: 'Sheet 1' }).click();

  // Save through the menu's Save (part.save runs the drawing's save).
  const savePath = join(dir, 'plan.lvdrw');
  await host.scriptDialogs([savePath]);
  mark = await callCount();
  await page.keyboard.press('Control+s');
  await toast(page, 'Saved plan.lvdrw').waitFor();
  assert.ok(existsSync(savePath));
  assert.ok((await callsSince(mark)).some((c) => c.name === 'save_part'));

  // Export PDF named "plan" in the dialog: the format's extension is added.
  await runCommand(page, 'export drawing', 'Export drawing');
  const exportDialog = page.getByRole('dialog', { name: 'Export Part 1 drawing' });
  await host.scriptDialogs([join(dir, 'plan')]);
  await exportDialog.getByRole('button', { name: /^PDF/ }).click();
  await toast(page, 'Exported plan.pdf').waitFor();
  const pdf = join(dir, 'plan.pdf');
  assert.ok(existsSync(pdf), readdirSync(dir).join(','));
  const kb = (statSync(pdf).size / 1024).toFixed(1);
  await page.getByText(`PDF, ${kb} KB`, { exact: true }).waitFor();
  const info = execFileSync('pdfinfo', [pdf]).toString();
  assert.match(info, /Pages:\s+2/);
  const text = execFileSync('pdftotext', ['-f', '1', '-l', '1', pdf, '-']).toString();
  assert.match(text, /100/);
  assert.match(text, /BREAK ALL SHARP EDGES/);
  assert.match(text, /A\. Tester/);

  // SVG: one file per sheet, each well-formed.
  await host.scriptDialogs([join(dir, 'plan.svg')]);
  await runCommand(page, 'export svg', 'Export SVG');
  await page.getByText(/^Exported (2 SVG files|plan\.svg)$/).first().waitFor();
  const svgs = readdirSync(dir).filter((f) => f.endsWith('.svg'));
  assert.ok(svgs.length >= 1, readdirSync(dir).join(','));
  for (const f of svgs) execFileSync('xmllint', ['--noout', join(dir, f)]);
  assert.match(execFileSync('xmllint', ['--xpath', 'string(//*[local-name()="text"][.="100"])', join(dir, svgs[0])]).toString(), /100/);

  // A third sheet, then DXF: one file per sheet.
  await runCommand(page, 'add sheet', 'Add Sheet');
  await page.getByRole('tab', { name: 'Sheet 3' }).waitFor();
  await host.scriptDialogs([join(dir, 'plan.dxf')]);
  await runCommand(page, 'export dxf', 'Export DXF');
  await toast(page, 'Exported 3 DXF files').waitFor();

  // Nothing to undo: a status line, no toast.
  for (let i = 0; i < 40; i++) {
    const r = await host.invoke('drawing_undo', { modelId: drawingId });
    if (!r.ok) break;
  }
  await page.reload();
  await page.waitForSelector('body[data-lv-ready]');
  await page.getByRole('img', { name: 'Drawing sheet' }).waitFor();
  const toastsBefore = await page.getByRole('alert').count();
  await page.keyboard.press('Control+z');
  await waitStatus(page, 'nothing to undo');
  assert.equal(await page.getByRole('alert').count(), toastsBefore);

  // The AI client edits the drawing: announced and reloaded.
  const edit = await ai.call('apply_drawing_operations', {
    modelId: drawingId,
    ops: [{ op: 'update_title_block', patch: { author: 'CAD Bot' } }],
  });
  assert.ok(edit.result, JSON.stringify(edit.error));
  await toast(page, 'CAD Bot updated Part 1 drawing').waitFor();
  await page.getByRole('img', { name: 'Drawing sheet' }).getByText('CAD Bot').waitFor();

  // A longer box reprojects the drawing.
  const doc = (await host.invoke('get_document', { modelId: partId })).value;
  const featureId = (doc.document ?? doc).features.find((f) => f.type === 'box').id;
  const longer = await host.invoke('apply_operations', { modelId: partId, ops: [{ op: 'update_feature', id: featureId, patch: { size: [150, 50, 20] } }] });
  assert.equal(longer.ok, true, JSON.stringify(longer.value));
  await page.waitForFunction(() => [...document.querySelectorAll('svg[aria-label="Drawing sheet"] path')].length > 0);
  await page.waitForFunction(async (id) => {
    const r = await (await fetch(`/invoke?name=get_drawing`, { method: 'POST', body: JSON.stringify({ modelId: id }) })).json();
    return r.value.views.find((v) => v.id === 'v1').bbox.max[0] > 149;
  }, drawingId);
}
