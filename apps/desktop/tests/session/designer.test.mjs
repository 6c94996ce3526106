// A designer's session in the real window: a new part sketched on a plane
// and on one of its faces, extruded, drilled, filleted and chamfered by
// picks, a dimension changed, undone and redone with the keys the tooltips
// name, saved, closed, opened again, exported, drawn on a sheet and printed
// to PDF, put into an assembly with a mate, and a restart that keeps the
// recent files. The steps run in order on one program; each asserts what
// the user sees and leaves a screenshot (LV_SESSION_SHOTS) for its author
// to look at.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { feature, filletCut, inspector, sessionSteps, status } from './steps.mjs';
import { masses, occtMissing, runDraw } from '../../../../ai/mcp-server/tests/e2e/occt.mjs';

const run = promisify(execFile);
const profile = newProfile();
let d;
const { step, waitGone, commitDialog, inspectorRow, inspectorNumber, volumeIs } = sessionSteps(() => d);

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  d = await Desktop.start({ profile });
});

after(async () => {
  await d?.kill();
});

const ribbon = { css: '[data-testid="app-shell"]', nth: 0 };
const sketchPanel = { role: 'dialog', name: 'sketch' };

// The inspector's text holds `text` (a volume, a material).
const inspectorShows = (text) => d.waitForText(text, inspector);

// Sketch points (millimetres on the sketch plane, as model points) clicked
// in turn with the tool whose key is `key`.
async function drawWith(key, points) {
  await d.key(key);
  for (const p of points) {
    const at = await d.screenOf(p);
    // The tools follow the pointer: it moves there before it clicks.
    await d.moveTo(at.x - 4, at.y - 4);
    await d.clickAt(at.x, at.y);
  }
}

// A smart dimension: the element under `pick` clicked, the label placed at
// `place`, the value typed.
async function dimension(pick, place, value) {
  await d.key('d');
  await d.clickModel(pick);
  await d.clickModel(place);
  await d.waitForFocus({ role: 'textbox', name: 'Dimension value' });
  await d.key('ctrl+a');
  await d.type(String(value));
  await d.key('Return');
}

step('a new part from the ribbon', async () => {
  await d.click(d.button('New Part', { exact: true }));
  await d.waitForText('Part 1 is empty');
  await d.waitForText('Created Part 1', status);
  await d.screenshot('01-new-part');
});

step('a sketch on the Top plane: a rectangle dimensioned 60 x 40', async () => {
  await d.click(d.button('Sketch', { exact: true }));
  await d.waitForElement({ testid: 'sketch-overlay' });
  await d.viewAtRest();
  await drawWith('r', [[-30, -20, 0], [30, 20, 0]]);
  await d.waitForText('1 region', sketchPanel);
  await dimension([0, 20, 0], [0, 28, 0], 60);
  await dimension([30, 0, 0], [38, 0, 0], 40);
  await d.screenshot('02-sketch');
});

// The dimensions the sketch panel lists.
const sketchDimensions = () => d.evaluate(() => document.querySelectorAll('[data-testid="sketch-dimensions"] > div:not(.text-xs)').length);

step('the sketch\'s own undo and redo by the keys their tooltips show', async () => {
  await d.key('Escape');
  assert.equal(await sketchDimensions(), 2);
  const undo = await d.tooltip(d.button('Undo (sketch)'));
  const redo = await d.tooltip(d.button('Redo (sketch)'));
  assert.deepEqual([undo.keys, redo.keys], ['Ctrl+Z', 'Ctrl+Y']);
  // The keys go through the window's menu first, as a user's do.
  await d.moveTo(700, 500);
  await d.pressShown(undo.keys);
  await d.waitFor(() => document.querySelectorAll('[data-testid="sketch-dimensions"] > div:not(.text-xs)').length === 1, 'the last dimension undone');
  await d.pressShown(redo.keys);
  await d.waitFor(() => document.querySelectorAll('[data-testid="sketch-dimensions"] > div:not(.text-xs)').length === 2, 'the dimension redone');
  // The part's history saw none of it.
  assert.doesNotMatch(d.log, /nothing to (undo|redo)/);
});

step('the sketch confirmed and extruded 10 mm: 24,000 mm³', async () => {
  await d.click(d.button('OK', { exact: true, within: sketchPanel }));
  await d.waitForElement(feature('Sketch 1'));
  await d.click(d.button('Extrude', { exact: true }));
  await d.waitForElement({ role: 'dialog', name: 'New Extrude' });
  await commitDialog('New Extrude');
  await d.waitForElement(feature('Extrude 1'));
  await inspectorShows('24,000 mm³');
  await d.viewAtRest();
  await d.screenshot('03-extrude');
});

const kPlate = 60 * 40 * 10;
const kHole = Math.PI * 3.3 * 3.3 * 10;
// A chamfer of distance c on the rim of a hole of radius a: a ring of
// triangular section c²/2 whose centroid is at a + c/3 (Pappus).
const rimChamfer = (a, c) => 2 * Math.PI * (a + c / 3) * (c * c) / 2;

// The drag arrow on a selected end face, in page pixels: its base and its tip.
const arrow = () =>
  d.on({ css: '[role="slider"]', name: 'Distance: drag to change', within: { testid: 'instant3d' } }, (el) => {
    const svg = el.ownerSVGElement.getBoundingClientRect();
    const c = el.querySelector('circle');
    const [tx, ty] = el.querySelector('polygon').getAttribute('points').split(' ')[0].split(',').map(Number);
    return { base: { x: svg.left + Number(c.getAttribute('cx')), y: svg.top + Number(c.getAttribute('cy')) }, tip: { x: svg.left + tx, y: svg.top + ty } };
  });

// The selected face as the inspector shows it: its area, its kind of
// surface and its normal (the bottom face is as large as the top).
const selectedFace = async () => ({ area: await inspectorNumber('Area'), surface: await inspectorRow('Surface'), normal: await inspectorRow('Normal') });

step('the top face pushed up by its arrow and typed back to 10 mm: the face stays selected through each rebuild', async () => {
  await d.key('Escape');
  await d.key('ctrl+7');
  await d.viewAtRest();
  await d.clickModel([10, 5, 10]);
  await d.waitForText('Face', inspector);
  // The inspector shows the display mesh's area at once and the face's
  // surface and normal when its exact measurement comes back.
  let top;
  await waitFor(async () => (top = await selectedFace()).surface !== null, 'the exact measurement of the picked face');
  assert.deepEqual(top, { area: 2400, surface: 'plane', normal: '0.000, 0.000, 1.000' });
  // Dragged along itself by 60 px with the button held, let go once.
  const { base, tip } = await arrow();
  const len = Math.hypot(tip.x - base.x, tip.y - base.y);
  const u = { x: (tip.x - base.x) / len, y: (tip.y - base.y) / len };
  const from = { x: base.x + u.x * 30, y: base.y + u.y * 30 };
  await d.drag(from, { x: from.x + u.x * 60, y: from.y + u.y * 60 });
  const label = { testid: 'instant3d-label' };
  let distance = 10;
  await waitFor(async () => {
    distance = Number((await d.text(label)).match(/Distance\s*([0-9.]+)/)?.[1]);
    return distance > 10;
  }, 'the distance the drag gave');
  await volumeIs(60 * 40 * distance);
  // The end face is still the one selected, its arrow still on it.
  await waitFor(async () => JSON.stringify(await selectedFace()) === JSON.stringify(top), 'the top face still selected after the drag');
  await d.screenshot('03b-pushed');
  await d.click({ css: 'button', within: label });
  await d.fill({ role: 'textbox', name: 'Distance value', exact: true }, 10);
  await volumeIs(kPlate);
  await waitFor(async () => JSON.stringify(await selectedFace()) === JSON.stringify(top), 'the top face still selected after the typed value');
  await d.waitForElement({ css: '[role="slider"]', name: 'Distance: drag to change', within: { testid: 'instant3d' } });
  console.log(`push-pull: dragged to ${distance} mm, typed back to 10 mm`);
});

step('two clearance holes placed on the top face, positions typed', async () => {
  await d.key('ctrl+7');
  await d.viewAtRest();
  await d.click(d.button('Hole', { exact: true }));
  const dialog = { role: 'dialog', name: 'New Hole', exact: true };
  await d.waitForElement(dialog);
  await d.clickModel([-15, 5, 10]);
  await d.waitForText('Start face: the picked face.', dialog);
  await d.clickModel([15, 5, 10]);
  await d.waitForElement({ role: 'textbox', name: 'Point 2 u', exact: true });
  // The position fields are wide enough to read what they hold.
  for (const name of ['Point 1 u', 'Point 1 v', 'Point 2 u', 'Point 2 v']) {
    const box = await d.box({ role: 'textbox', name, exact: true });
    assert.ok(box.width >= 48, `${name} is ${box.width} px wide`);
  }
  for (const [name, value] of [['Point 1 u', -15], ['Point 1 v', 0], ['Point 2 u', 15], ['Point 2 v', 0]]) {
    await d.fill({ role: 'textbox', name, exact: true }, value, { enter: false });
  }
  await d.screenshot('04-holes');
  await commitDialog('New Hole');
  await d.waitForElement(feature('Hole 1'));
  await volumeIs(kPlate - 2 * kHole);
});

step('a fillet on two picked edges, drawn as picked', async () => {
  // The front and back top edges, the second with Ctrl held.
  await d.clickModel([0, -20, 10]);
  await d.clickModel([0, 20, 10], { hold: ['ctrl'] });
  await d.waitForText('2 edges selected', inspector);
  // A picked edge is drawn in the selection colour across its width, not
  // covered by the outline of the body's edges.
  await d.moveTo(5, 400);
  const at = await d.screenOf([-10, -20, 10]);
  const column = (await d.pixels(at.x, at.y - 3, 1, 7)).map((r) => r[0]);
  const blue = column.filter(([r, , b]) => b > 200 && r < 100);
  assert.ok(blue.length >= 2, `the picked edge across: ${JSON.stringify(column)}`);
  await d.click(d.button('Fillet', { exact: true }));
  const dialog = { role: 'dialog', name: 'New Fillet', exact: true };
  await d.waitForText('2 picked edges', dialog);
  await d.fill({ role: 'textbox', name: 'Radius' }, 2, { enter: false });
  await d.screenshot('05-fillet');
  await commitDialog('New Fillet');
  await d.waitForElement(feature('Fillet 1'));
  await volumeIs(kPlate - 2 * kHole - 2 * filletCut(2, 60));
});

step('a new chamfer waits for picks without an error; then the hole rims picked in the dialog', async () => {
  await d.key('Escape');
  await d.click(d.button('Chamfer', { exact: true }));
  const dialog = { role: 'dialog', name: 'New Chamfer', exact: true };
  await d.waitForElement(dialog);
  await d.waitForText('Pick the edges to bevel', { testid: 'feature-status', within: dialog });
  assert.equal(await d.exists({ css: '.text-danger', within: { testid: 'feature-status', within: dialog } }), false);
  // The near rims of both holes, picked with the dialog open (away from
  // the seams of the hole walls, which end on the rims).
  const rim = (x) => [x + 3.3 * Math.cos(-Math.PI / 3), 3.3 * Math.sin(-Math.PI / 3), 10];
  await d.clickModel(rim(-15));
  await d.clickModel(rim(15), { hold: ['ctrl'] });
  await d.click({ css: 'button', text: 'Use selected edges', within: dialog });
  await d.waitForText('2 picked edges', dialog);
  await d.fill({ role: 'textbox', name: 'Distance' }, 0.5, { enter: false });
  await commitDialog('New Chamfer');
  await d.waitForElement(feature('Chamfer 1'));
  await volumeIs(kPlate - 2 * kHole - 2 * filletCut(2, 60) - 2 * rimChamfer(3.3, 0.5));
  await d.screenshot('06-chamfer');
});

// The History panel's Undo or Redo button.
const historyButton = (name) => ({ css: 'button', name, exact: true, within: { css: 'section[aria-label="History"]' } });
const featureNames = () => d.evaluate(() => [...document.querySelectorAll('[role="tree"][aria-label="Feature history"] [data-feature]')].map((r) => r.getAttribute('aria-label')));
const kChamfered = () => kPlate - 2 * kHole - 2 * filletCut(2, 60) - 2 * rimChamfer(3.3, 0.5);

// The inspector's total area of the selected faces, in mm².
const selectedArea = () => inspectorNumber('Area (2 faces)');

step('the part\'s undo and redo by the keys the History tooltips show; the selection stays on its faces', async () => {
  await d.key('Escape');
  const undo = await d.tooltip(historyButton('Undo'));
  const redo = await d.tooltip(historyButton('Redo'));
  assert.deepEqual([undo.keys, redo.keys], ['Ctrl+Z', 'Ctrl+Y']);
  // The top face (round the chamfered holes) and the right end picked.
  await d.clickModel([0, 8, 10]);
  await d.clickModel([30, 0, 5], { hold: ['ctrl'] });
  await d.waitForText('2 faces selected', inspector);
  const picked = await selectedArea();
  await d.moveTo(700, 600);
  await d.pressShown(undo.keys);
  await d.waitFor(() => !document.querySelector('[data-feature][aria-label="Chamfer 1"]'), 'the chamfer undone');
  await volumeIs(kPlate - 2 * kHole - 2 * filletCut(2, 60));
  // Without the chamfers the top face gains the rings they took,
  // π (3.8² - 3.3²) each (the display mesh's polygons within a hair).
  const ring = Math.PI * (3.8 * 3.8 - 3.3 * 3.3);
  let area;
  await waitFor(async () => Math.abs((area = await selectedArea()) - (picked + 2 * ring)) < 1, 'the same faces selected after the undo').catch((e) => {
    throw new Error(`${e.message}: ${area} mm² where ${picked} + ${2 * ring} was expected`);
  });
  await d.pressShown(redo.keys);
  await d.waitForElement(feature('Chamfer 1'));
  await volumeIs(kChamfered());
  await waitFor(async () => Math.abs((area = await selectedArea()) - picked) < 0.02, 'the same faces selected after the redo').catch((e) => {
    throw new Error(`${e.message}: ${area} mm² where ${picked} was expected`);
  });
  await d.key('Escape');
  assert.deepEqual(await featureNames(), ['Sketch 1', 'Extrude 1', 'Hole 1', 'Fillet 1', 'Chamfer 1']);
});

step('a sketch dimension changed: 1e9 mm refused by name, 70 mm taken and rebuilt through the fillets', async () => {
  await d.click(feature('Sketch 1'), { count: 2 });
  await d.waitForElement({ testid: 'sketch-overlay' });
  await d.viewAtRest();
  const label = (text) => ({ css: 'button', text, exact: true, within: { testid: 'sketch-overlay' } });
  await d.click(label('60'), { count: 2 });
  await d.waitForFocus({ role: 'textbox', name: 'Dimension value' });
  await d.key('ctrl+a');
  await d.type('1e9');
  await d.key('Return');
  await d.waitForText('outside the modelling range', { testid: 'sketch-hint' });
  assert.equal(await d.exists(label('60')), true, 'the old value stays');
  await d.screenshot('07-dimension-refused');
  // The value editor stays open on the refused text.
  await d.fill({ role: 'textbox', name: 'Dimension value' }, 70);
  await d.waitForElement(label('70'));
  await d.click(d.button('OK', { exact: true, within: sketchPanel }));
  await waitGone(sketchPanel);
  await volumeIs(70 * 40 * 10 - 2 * kHole - 2 * filletCut(2, 70) - 2 * rimChamfer(3.3, 0.5));
  await d.screenshot('08-dimension-changed');
});

// Whether the boss sketched on the top face was made (see below).
let boss = false;
const kBoss = Math.PI * 4 * 4 * 3;
const kFinal = () => 70 * 40 * 10 - 2 * kHole - 2 * filletCut(2, 70) - 2 * rimChamfer(3.3, 0.5) + (boss ? kBoss : 0);

// A sketch on a picked face. Should it fail, the steps after it do not
// depend on it: the volumes they expect leave the boss out.
step('a boss sketched on the picked top face: a circle of radius 4 extruded 3 mm', async () => {
  try {
    await d.key('Escape');
    await d.key('ctrl+7');
    await d.viewAtRest();
    await d.clickModel([0, 8, 10]);
    await d.waitForText('Face', inspector);
    await d.click(d.button('Sketch', { exact: true }));
    await d.waitForElement({ testid: 'sketch-overlay' });
    await d.viewAtRest();
    await drawWith('c', [[0, 0, 10], [4, 0, 10]]);
    // (Where the face pick is refused the circle gives no region: a short wait.)
    await d.waitForText('1 region', sketchPanel, 15_000);
    // The rim lies where the grid put it (4 or 5 mm out): the pick between
    // the two takes it either way, and the diameter is set to 8.
    await dimension([4.5, 0, 10], [8, 4, 10], 8);
    await d.waitForElement({ css: 'button', text: 'Ø8', exact: true, within: { testid: 'sketch-overlay' } });
    await d.click(d.button('OK', { exact: true, within: sketchPanel }));
    await d.waitForElement(feature('Sketch 2'));
    await d.click(d.button('Extrude', { exact: true }));
    await d.fill({ role: 'textbox', name: 'Distance' }, 3, { enter: false });
    await commitDialog('New Extrude');
    // On the face the boss adds its volume; on the XY plane it would lie
    // inside the plate and add none.
    await volumeIs(kFinal() + kBoss);
    boss = true;
    await d.screenshot('09-boss-on-face');
  } finally {
    // Whatever failed leaves no sketch or dialog open for the next steps.
    if (!boss) await d.screenshot('09-boss-on-face-failed');
    for (let i = 0; i < 3 && !boss; ++i) {
      if (await d.exists(d.button('Cancel', { exact: true, within: sketchPanel }))) await d.click(d.button('Cancel', { exact: true, within: sketchPanel }));
      else if (await d.exists({ testid: 'feature-editor' })) await d.click(d.button('Cancel', { exact: true, within: { testid: 'feature-editor' } }));
      else break;
      if (await d.exists(d.button('Discard', { exact: true }))) await d.click(d.button('Discard', { exact: true }));
    }
    await d.key('Escape');
  }
});

// The colours the part's bodies are drawn in.
const bodyColours = () => d.evaluate(() => [...window.lumovessaViewer.bodies.values()].map((b) => `#${b.color.getHexString()}`));
const modelRows = () => d.evaluate(() => [...document.querySelectorAll('[data-testid="model-row"]')].map((r) => r.textContent.trim()));
const bracket = join(profile.files, 'Bracket.lvcad');

step('saved, closed and opened again: the same part in the same colour; opened once more, it is not loaded twice', async () => {
  const volume = await inspectorRow('Volume');
  const colours = await bodyColours();
  await d.key('ctrl+s');
  await d.answerFilePanel('^Save part$', bracket);
  await d.waitFor(() => !document.title.startsWith('•'), 'the title without the unsaved mark');
  assert.ok(existsSync(bracket));
  await d.key('ctrl+w');
  await d.waitForText('No model open.');
  await d.key('ctrl+o');
  await d.answerFilePanel('^Open$', bracket);
  await d.waitForElement(feature('Chamfer 1'));
  await inspectorShows(volume);
  assert.deepEqual(await bodyColours(), colours);
  await d.key('ctrl+o');
  await d.answerFilePanel('^Open$', bracket);
  await d.waitForText('is already open', { testid: 'toast-stack' });
  assert.equal((await modelRows()).length, 1);
  await d.screenshot('09-reopened');
});

// Runs the ribbon menu `menu`'s entry `entry` and answers the file panel
// it opens (titled like the entry) with `path`.
async function exportBy(menu, entry, path) {
  await d.click(d.button(menu, { exact: true }));
  await d.click({ role: 'menuitem', text: entry });
  await d.answerFilePanel(`^${entry}$`, path);
  await waitFor(() => existsSync(path), `${path} written`);
}

// The volume a closed mesh of triangles [[x, y, z] x 3] bounds, and the
// count of its edges that are not shared by exactly two triangles running
// them opposite ways (a crack, a flap or a flipped triangle), its corners
// matched by their coordinates as written.
function closedMesh(triangles) {
  let six = 0;
  const edges = new Map();
  for (const [a, b, c] of triangles) {
    six += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    for (const [p, q] of [[a, b], [b, c], [c, a]]) {
      const forward = `${p}|${q}`;
      const back = `${q}|${p}`;
      if (edges.has(back)) {
        const left = edges.get(back) - 1;
        if (left) edges.set(back, left);
        else edges.delete(back);
      } else edges.set(forward, (edges.get(forward) ?? 0) + 1);
    }
  }
  return { volume: six / 6, open: [...edges.values()].reduce((n, k) => n + k, 0) };
}

// The triangles of a binary STL: an 80-byte header, the count, then 50
// bytes a triangle (its normal and three corners as 32-bit floats).
function stlTriangles(bytes) {
  const n = bytes.readUInt32LE(80);
  assert.equal(bytes.length, 84 + 50 * n, 'the STL is as long as its count says');
  const out = [];
  for (let i = 0; i < n; ++i) {
    const at = 84 + 50 * i + 12;
    const corner = (k) => [0, 1, 2].map((j) => bytes.readFloatLE(at + 12 * k + 4 * j));
    out.push([corner(0), corner(1), corner(2)]);
  }
  return out;
}

// The triangles of a 3MF package's model part, its unit, and its path in
// the package, read with unzip and checked by xmllint.
async function threeMfTriangles(file) {
  const list = (await run('unzip', ['-Z1', file])).stdout.split('\n').filter(Boolean);
  const part = list.find((p) => /^3D\/.*\.model$/.test(p));
  assert.ok(part, `a model part in ${list.join(', ')}`);
  const xml = (await run('unzip', ['-p', file, part], { maxBuffer: 256 << 20 })).stdout;
  const model = join(profile.files, 'package.model');
  writeFileSync(model, xml);
  await run('xmllint', ['--noout', model]);
  const unit = (await run('xmllint', ['--xpath', 'string(/*[local-name()="model"]/@unit)', model])).stdout.trim();
  const vertices = [...xml.matchAll(/<vertex\s+x="([^"]+)"\s+y="([^"]+)"\s+z="([^"]+)"/g)].map((m) => [Number(m[1]), Number(m[2]), Number(m[3])]);
  const triangles = [...xml.matchAll(/<triangle\s+v1="(\d+)"\s+v2="(\d+)"\s+v3="(\d+)"/g)].map((m) => [vertices[m[1]], vertices[m[2]], vertices[m[3]]]);
  assert.ok(triangles.every((t) => t.every(Boolean)), 'every triangle names vertices the mesh has');
  return { unit, triangles };
}

// A mesh of the part bounds the exact volume within a hair (its round
// faces are polygons inside or across them): 1e-4 of it is less than the
// rims' chamfers take away.
const kMeshShare = 1e-4;

step('exported as STEP, STL and 3MF: the files readers take hold the part', async (t) => {
  const step = join(profile.files, 'Bracket.step');
  const stl = join(profile.files, 'Bracket.stl');
  const threeMf = join(profile.files, 'Bracket.3mf');
  const volume = kFinal();
  await exportBy('Export', 'Export STEP', step);
  await d.waitForText(`Exported ${step}`, status);
  assert.match(readFileSync(step, 'latin1'), /^ISO-10303-21;/);
  let read = 'not read back';
  if (occtMissing) t.diagnostic(`STEP not read back by OCCT: ${occtMissing}`);
  else {
    const out = runDraw(`stepread ${step} a *\nputs "CHECK [checkshape a_1]"\nputs [vprops a_1 1e-9 -full]`);
    assert.match(out, /CHECK This shape seems to be valid/, out);
    [read] = masses(out);
    assert.ok(Math.abs(read - volume) < 1e-6 * volume, `OCCT reads ${read} mm³, the closed form is ${volume}`);
  }

  await exportBy('Export', 'Export STL', stl);
  const fromStl = closedMesh(stlTriangles(readFileSync(stl)));
  assert.equal(fromStl.open, 0, 'the STL mesh is closed');
  assert.ok(Math.abs(fromStl.volume - volume) < kMeshShare * volume, `the STL bounds ${fromStl.volume} mm³, the part ${volume}`);

  await exportBy('Export', 'Export 3MF', threeMf);
  const { unit, triangles } = await threeMfTriangles(threeMf);
  assert.equal(unit, 'millimeter');
  const from3mf = closedMesh(triangles);
  assert.equal(from3mf.open, 0, 'the 3MF mesh is closed');
  assert.ok(Math.abs(from3mf.volume - volume) < kMeshShare * volume, `the 3MF bounds ${from3mf.volume} mm³, the part ${volume}`);
  console.log(`exports: OCCT reads the STEP as ${read}, the STL bounds ${fromStl.volume.toFixed(2)}, the 3MF ${from3mf.volume.toFixed(2)}, for ${volume.toFixed(2)} mm³`);
});

step('a drawing of the part from the Model tab, printed to PDF', async () => {
  await d.click(d.button('New Drawing', { exact: true }));
  await d.click(d.button('Create drawing', { exact: true }));
  await d.waitForElement({ testid: 'sheet-canvas' });
  await d.waitFor(() => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent === 'Drawing', 'the Drawing tab');
  await d.screenshot('10-drawing');
  const pdf = join(profile.files, 'Bracket.pdf');
  await exportBy('Export', 'Export PDF', pdf);
  // poppler reads one page that carries the sheet's dimensions.
  assert.match(await run('pdfinfo', [pdf]).then((r) => r.stdout), /Pages:\s+1\n/);
  const words = (await run('pdftotext', [pdf, '-']).then((r) => r.stdout)).split(/\s+/);
  for (const value of ['70', '40']) assert.ok(words.includes(value), `${value} on the sheet: ${words.join(' ')}`);
  // Closed without saving: the window asks first.
  await d.key('ctrl+w');
  await d.click(d.button("Don't Save", { exact: true }));
  await d.waitFor(() => !document.querySelector('[data-testid="sheet-canvas"]'), 'the drawing closed');
});

step('an assembly of two plates from the saved file with a mate between their fronts', async () => {
  // The part closes first, so that only the assembly's components are in view.
  await d.key('ctrl+w');
  await d.waitForText('No model open.');
  await d.click(d.button('New Assembly', { exact: true }));
  await d.waitFor(() => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent === 'Assembly', 'the Assembly tab');
  for (let k = 0; k < 2; ++k) {
    await d.click(d.button('Insert', { exact: true }));
    await d.click({ css: 'button', text: 'Browse for a file', within: { role: 'dialog' } });
    await d.answerFilePanel('^Insert component$', bracket);
    await d.waitForText(`${k + 1} component${k ? 's' : ''} ·`, { css: '[aria-label="Assembly browser"]' });
    // The dialog closes once the insertion has returned, a moment after the
    // browser shows the component: a click on "Insert" before that lands on
    // the dialog's backdrop.
    await d.waitFor(() => !document.querySelector('[role="dialog"]'), 'the insert dialog closed');
  }
  await d.key('ctrl+7');
  await d.viewAtRest();
  // The second plate sits beside the first along X: its front face, and
  // the first's, are picked with the mate editor open.
  const fronts = await d.evaluate(() =>
    [...window.lumovessaViewer.bodies.values()].map((b) => {
      const box = b.bbox;
      return [(box.min.x + box.max.x) / 2, box.min.y, (box.min.z + box.max.z) / 2];
    }),
  );
  assert.equal(fronts.length, 2);
  await d.click(d.button('Mate', { exact: true }));
  const editor = { testid: 'mate-editor' };
  await d.waitForElement(editor);
  await d.clickModel(fronts[0]);
  await d.clickModel(fronts[1]);
  await d.waitFor(() => document.querySelector('[data-testid="mate-editor"]')?.textContent.match(/· face/g)?.length === 2, 'two faces in the mate editor');
  await d.click({ css: 'button', text: 'Coincident', exact: true, within: editor });
  await d.click({ css: 'button', text: 'Add mate', exact: true, within: editor });
  await d.waitForText('1 mate', { css: '[aria-label="Assembly browser"]' });
  await d.screenshot('11-assembly');
});

step('the assembly\'s undo and redo by the keys its browser\'s tooltips show', async () => {
  const browser = { css: '[aria-label="Assembly browser"]' };
  const undo = await d.tooltip({ css: 'button', name: 'Undo', exact: true, within: browser });
  const redo = await d.tooltip({ css: 'button', name: 'Redo', exact: true, within: browser });
  assert.deepEqual([undo.keys, redo.keys], ['Ctrl+Z', 'Ctrl+Y']);
  await d.moveTo(700, 600);
  await d.pressShown(undo.keys);
  await d.waitFor(() => !document.querySelector('[data-mate]'), 'the mate undone');
  await d.waitForText('2 components', browser);
  await d.pressShown(redo.keys);
  await d.waitForText('1 mate', browser);
  assert.equal(await d.evaluate(() => document.querySelectorAll('[data-mate]').length), 1);
});

// The colour of the page at a point, as [r, g, b].
const colourAt = async (x, y) => (await d.pixels(x, y))[0][0];
const dark = ([r, g, b]) => r + g + b < 3 * 90;

step('the dark theme, a quit from the keyboard and a new start: the recent files and the theme are kept', async () => {
  await d.key('ctrl+comma');
  await d.click({ role: 'radio', name: 'Dark', exact: true, within: { role: 'dialog' } });
  await d.key('Escape');
  await d.waitFor(() => document.documentElement.getAttribute('data-theme') === 'dark', 'the dark theme');
  // The ribbon's panel and the inspector are drawn dark too.
  const ribbon = await d.box({ role: 'tabpanel' });
  const inspect = await d.box(inspector);
  assert.ok(dark(await colourAt(ribbon.x + ribbon.width - 4, ribbon.y + 4)), 'the ribbon is dark');
  assert.ok(dark(await colourAt(inspect.x + inspect.width - 8, inspect.y + inspect.height - 8)), 'the inspector is dark');
  await d.screenshot('12-dark');
  await d.key('ctrl+q');
  // The unsaved assembly: the window asks before it ends.
  await d.click(d.button("Don't Save", { exact: true }));
  const ended = await d.ended();
  assert.deepEqual(ended, { code: 0, signal: null }, d.log);
  assert.deepEqual(d.problems, []);

  d = await Desktop.start({ profile });
  await d.waitForText('Bracket.lvcad', { testid: 'recent-files' });
  assert.equal(await d.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
  await d.screenshot('13-restarted');
  // The recent file opens the part again.
  await d.click({ css: 'button[title]', text: 'Bracket.lvcad', within: { testid: 'recent-files' } });
  await d.waitForElement(feature('Chamfer 1'));
  await volumeIs(kFinal());
});

step('a damaged STEP file: the error names the file; tried again, it is shown once', async () => {
  const broken = join(profile.files, 'broken.step');
  writeFileSync(broken, "ISO-10303-21;\nHEADER;\nFILE_NAME('x';\nENDSEC;\n");
  await d.key('ctrl+o');
  await d.answerFilePanel('^Open$', broken);
  await d.waitForText('Could not open broken.step', { testid: 'toast-stack' });
  await d.waitForText('Open failed: broken.step: ', status);
  await d.screenshot('14-broken-step');
  // Tried again, the same error takes the place of the one shown.
  const failures = () => d.log.match(/Open failed: broken\.step/g)?.length ?? 0;
  const before = failures();
  await d.key('ctrl+o');
  await d.answerFilePanel('^Open$', broken);
  await waitFor(() => failures() > before, 'the second failure in the log');
  await d.waitForText('Could not open broken.step', { testid: 'toast-stack' });
  assert.equal(await d.evaluate(() => [...document.querySelectorAll('[data-testid="toast"]')].filter((t) => t.textContent.includes('Could not open broken.step')).length), 1);
  // The part stays as it was.
  assert.deepEqual(await modelRows(), ['Part 1']);
  assert.deepEqual(d.problems, []);
});
