// The geometry dialogs of the feature editor over the real back end on the
// test host: a box and a cutting cylinder made in their panels, a profile
// sketch edited in its form and extruded, a revolve about the sketch's v
// axis, and an imported STEP model moved in its panel. Volumes come from
// the back end; what the user sees is read off the page. A standard hole is
// made from its defaults, then positions are picked on the part's faces.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { closeEverything, pagePerFile, runCommand, sharedHostAndBrowser, solidPng, tempFolder, test, viewAtRest, waitFor } from './harness.mjs';

const shared = sharedHostAndBrowser();
const open = pagePerFile(() => shared);
const dir = tempFolder('lv-part-dialogs-');

async function activeModelId(host, name) {
  const models = (await host.invoke('list_models')).value;
  const found = models.find((m) => m.name === name);
  assert.ok(found, `no model named ${name} in ${JSON.stringify(models.map((m) => m.name))}`);
  return found.modelId;
}

async function volume(host, modelId) {
  const r = await host.invoke('mass_properties', { modelId });
  assert.equal(r.ok, true, JSON.stringify(r.value));
  return r.value.volume;
}

// Waits until the back end's volume of the model is the expected one.
async function expectVolume(host, modelId, expected) {
  let got;
  await waitFor(
    async () => {
      got = await volume(host, modelId).catch(() => undefined);
      return got !== undefined && Math.abs(got - expected) < 1e-3 * Math.max(1, expected);
    },
    () => `the volume ${expected} (last ${got})`,
  );
}

async function commit(page, title) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.getByTestId('feature-status').filter({ hasText: /OK/ }).waitFor();
  await dialog.getByRole('button', { name: 'OK', exact: true }).last().click();
  await dialog.waitFor({ state: 'detached' });
}

// Closes what the back end has open, so that every page starts empty.
const row = (page, name) => page.getByRole('tree', { name: 'Feature history' }).getByRole('treeitem', { name, exact: true });

test('a box and a cutting cylinder from their panels', async () => {
  const { host } = shared;
  await closeEverything(host);
  const { page, problems } = await open(`${host.url}/`);
  await runCommand(page, 'New Part');
  await page.getByRole('treeitem', { name: 'Part Part 1' }).waitFor();
  const modelId = await activeModelId(host, 'Part 1');

  await runCommand(page, 'Box');
  const box = page.getByRole('dialog', { name: 'New Box' });
  assert.equal(await box.getByRole('textbox', { name: 'Size X' }).inputValue(), '40');
  assert.match(await box.textContent(), /This creates the first solid of the part\.|Operation/);
  await commit(page, 'New Box');
  await row(page, 'Box 1').waitFor();
  await expectVolume(host, modelId, 24000);

  await runCommand(page, 'Cylinder');
  const cyl = page.getByRole('dialog', { name: 'New Cylinder' });
  await cyl.getByRole('textbox', { name: 'Radius' }).fill('5');
  await cyl.getByRole('textbox', { name: 'Height' }).fill('20');
  await cyl.getByRole('textbox', { name: 'Base center X' }).fill('20');
  await cyl.getByRole('textbox', { name: 'Base center Y' }).fill('15');
  await cyl.getByRole('radio', { name: 'Cut' }).click();
  await commit(page, 'New Cylinder');
  await row(page, 'Cylinder 1').waitFor();
  await expectVolume(host, modelId, 24000 - Math.PI * 25 * 20);
  // The editor sent dry runs before the strict commit.
  const calls = (await host.recorded()).calls ?? [];
  const applies = calls.filter((c) => c.name === 'apply_operations').map((c) => c.args);
  assert.ok(applies.some((a) => a.dryRun === true && a.strict === false), 'a dry run was sent');
  assert.deepEqual(applies.at(-1).ops, [
    { op: 'add_feature', feature: { type: 'cylinder', radius: 5, height: 20, base: [20, 15, 0], axis: 'Z', operation: 'cut' } },
  ]);
  assert.deepEqual(problems, []);
});

test('a profile sketch edited in its form, then extruded; a revolve about the v axis', async () => {
  const { host } = shared;
  await closeEverything(host);
  const { page, problems } = await open(`${host.url}/`);
  await runCommand(page, 'New Part');
  await page.getByRole('treeitem', { name: 'Part Part 1' }).waitFor();
  const modelId = await activeModelId(host, 'Part 1');
  // Another party adds a 40 × 30 profile sketch.
  const added = await host.invoke('apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [0, 0], width: 40, height: 30 }] } }],
  });
  assert.equal(added.ok, true, JSON.stringify(added.value));
  await row(page, 'Sketch 1').dblclick();
  const form = page.getByRole('dialog', { name: 'Edit Sketch' });
  await form.getByTestId('profile-status').filter({ hasText: '1 closed' }).waitFor();
  await form.getByRole('button', { name: 'Circle', exact: true }).click();
  await form.getByTestId('profile-2').getByRole('textbox', { name: 'Radius' }).fill('5');
  await form.getByTestId('profile-status').filter({ hasText: '2 closed' }).waitFor();
  await page.screenshot({ path: join(dir, 'profile-form.png') });
  await commit(page, 'Edit Sketch');

  await row(page, 'Sketch 1').click();
  await runCommand(page, 'Extrude');
  const extrude = page.getByRole('dialog', { name: 'New Extrude' });
  assert.equal(await extrude.getByRole('textbox', { name: 'Distance' }).inputValue(), '10');
  await commit(page, 'New Extrude');
  await row(page, 'Extrude 1').waitFor();
  // The circle inside the rectangle is a hole through the block.
  await expectVolume(host, modelId, 12000 - Math.PI * 25 * 10);

  // A ring: a 5 × 20 profile 10 from the axis, revolved about v.
  const ring = await host.invoke('apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XZ', offset: 100 }, profiles: [{ kind: 'rect', corner: [10, 0], width: 5, height: 20 }] } }],
  });
  assert.equal(ring.ok, true, JSON.stringify(ring.value));
  await row(page, 'Sketch 2').click();
  await runCommand(page, 'Revolve');
  const revolve = page.getByRole('dialog', { name: 'New Revolve' });
  assert.equal(await revolve.getByRole('radio', { name: 'v axis' }).getAttribute('aria-checked'), 'true');
  await revolve.getByRole('radio', { name: 'New', exact: true }).click();
  await commit(page, 'New Revolve');
  await expectVolume(host, modelId, 12000 - Math.PI * 25 * 10 + Math.PI * (15 * 15 - 10 * 10) * 20);
  assert.deepEqual(problems, []);
});

test('an imported STEP model moved in its panel', async () => {
  const { host } = shared;
  const step = join(dir, 'Bracket.step');
  const made = await host.invoke('new_part', { name: 'Bracket' });
  const source = made.value.modelId;
  await host.invoke('apply_operations', { modelId: source, ops: [{ op: 'add_feature', feature: { type: 'box', size: [10, 10, 10] } }] });
  await host.grant(step);
  assert.equal((await host.invoke('export_model', { modelId: source, format: 'step', path: step })).ok, true);
  await closeEverything(host);
  const { page, problems } = await open(`${host.url}/`);
  await host.scriptDialogs([step]);
  await runCommand(page, 'Open…');
  await page.getByTestId('status-message').filter({ hasText: /Loaded Bracket/ }).waitFor();
  await runCommand(page, 'Edit as Part');
  // The imported solids' feature is named after the file.
  await page.getByRole('tree', { name: 'Feature history' }).locator('[data-feature]').first().dblclick();
  const panel = page.getByRole('dialog', { name: 'Edit Imported' });
  assert.match(await panel.textContent(), /Solids of .*, stored in this part\. Edit them with Delete Face, Offset Face, Move Face, Resize Hole or any other feature\./);
  await panel.getByRole('textbox', { name: 'Move by X' }).fill('100');
  await commit(page, 'Edit Imported');
  const models = (await host.invoke('list_models')).value;
  const part = models.find((m) => m.kind === 'part');
  const doc = await host.invoke('get_document', { modelId: part.modelId });
  assert.deepEqual(doc.value.document.features[0].transform, { translate: [100, 0, 0] });
  const box = (await host.invoke('mass_properties', { modelId: part.modelId })).value.bbox;
  assert.ok(Math.abs(box.min[0] - 100) < 1e-6, JSON.stringify(box));
  assert.deepEqual(problems, []);
});

// The client point of a world point, and what the viewer picks there.
// Where a model point lies on the page and what the viewer picks there, once
// the view is at rest.
async function probe(page, point) {
  await viewAtRest(page);
  return page.evaluate((p) => {
    const e = window.lumovessaViewer;
    const rect = e.canvas.getBoundingClientRect();
    const s = e.projectToScreen(p);
    const ref = e.pick(s.x, s.y);
    const sample = ref && ref.kind === 'face' ? e.getFaceSample(ref) : null;
    return { x: rect.left + s.x, y: rect.top + s.y, bodyId: ref?.bodyId ?? null, planar: sample?.planar ?? null, normal: sample?.normal ?? null };
  }, point);
}

const camera = (page) => page.evaluate(() => JSON.stringify(window.lumovessaViewer.getCameraState()));
const pointValue = async (dialog, k) =>
  Promise.all(['u', 'v'].map(async (a) => Number(await dialog.getByRole('textbox', { name: `Point ${k} ${a}`, exact: true }).inputValue())));

test('the default hole through a box; positions picked on its faces', async () => {
  const { host } = shared;
  await closeEverything(host);
  const { page, problems } = await open(`${host.url}/`);
  await runCommand(page, 'New Part');
  await page.getByRole('treeitem', { name: 'Part Part 1' }).waitFor();
  const modelId = await activeModelId(host, 'Part 1');
  await runCommand(page, 'Box');
  await commit(page, 'New Box');
  await expectVolume(host, modelId, 24000);

  // The default: ISO clearance M6 through all at the top face's centre.
  await runCommand(page, 'Hole');
  let dialog = page.getByRole('dialog', { name: 'New Hole' });
  assert.equal(await dialog.getByRole('note').first().textContent(), 'Clearance Ø6.6 (normal fit)');
  assert.match(await dialog.textContent(), /Start face: the max z face\./);
  await commit(page, 'New Hole');
  await row(page, 'Hole 1').waitFor();
  await expectVolume(host, modelId, 24000 - Math.PI * 3.3 * 3.3 * 20);

  // A cylinder beside the box, and a new hole picked on the part.
  const added = await host.invoke('apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'cylinder', radius: 6, height: 20, base: [70, 15, 0], axis: 'Z', operation: 'new' } }],
  });
  assert.equal(added.ok, true, JSON.stringify(added.value));
  await row(page, 'Cylinder 1').waitFor();
  await page.evaluate(() => {
    window.lumovessaViewer.setView('iso', { fit: true, animate: false });
    window.lumovessaViewer.finishAnimations();
  });
  await runCommand(page, 'Hole');
  dialog = page.getByRole('dialog', { name: 'New Hole' });
  const toggle = dialog.getByRole('button', { name: 'Picking positions…' });
  assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
  // The side of the cylinder that faces the camera.
  let wall = null;
  for (let k = 0; k < 16 && !wall; ++k) {
    const a = (k * Math.PI) / 8;
    const hit = await probe(page, [70 + 6 * Math.cos(a), 15 + 6 * Math.sin(a), 10]);
    if (hit.bodyId && hit.planar === false) wall = hit;
  }
  assert.ok(wall, 'no cylinder wall in view');
  const before = await camera(page);
  const start = await pointValue(dialog, 1);
  await page.mouse.move(wall.x, wall.y);
  await page.mouse.down();
  await page.mouse.move(wall.x + 60, wall.y + 30, { steps: 5 });
  await page.mouse.up();
  assert.equal(await camera(page), before, 'a press on the cylinder does not orbit');
  assert.match(await dialog.textContent(), /Start face: the max z face\./);
  assert.deepEqual(await pointValue(dialog, 1), start);

  // The first click on the top face takes it and replaces the position.
  const top1 = await probe(page, [10, 8, 20]);
  await page.mouse.click(top1.x, top1.y);
  await dialog.getByText(/Start face: the picked face\./).waitFor();
  const [u1, v1] = await pointValue(dialog, 1);
  assert.ok(Math.abs(u1 - 10) < 0.5 && Math.abs(v1 - 8) < 0.5, `${u1}, ${v1}`);
  const top2 = await probe(page, [25, 10, 20]);
  await page.mouse.click(top2.x, top2.y);
  await dialog.getByRole('textbox', { name: 'Point 2 u', exact: true }).waitFor();
  // Shift+click on a side facing the camera moves the start plane there and appends.
  let side = null;
  for (const p of [[20, 0, 10], [40, 15, 10], [20, 30, 10], [0, 15, 10]]) {
    const hit = await probe(page, p);
    if (hit.planar && Math.abs(hit.normal[2]) < 0.1) side = { ...hit, point: p };
    if (side) break;
  }
  assert.ok(side, 'no side face in view');
  await page.keyboard.down('Shift');
  await page.mouse.click(side.x, side.y);
  await page.keyboard.up('Shift');
  await dialog.getByRole('textbox', { name: 'Point 3 u', exact: true }).waitFor();
  const doc = (await host.invoke('get_document', { modelId })).value.document;
  assert.equal(doc.features.filter((f) => f.type === 'hole').length, 1, 'nothing committed while picking');
  // Three positions: the previewed callout counts them.
  const callout = dialog.getByRole('generic', { name: 'Hole callout' }).or(dialog.getByLabel('Hole callout'));
  await callout.filter({ hasText: /^3X / }).waitFor();
  await dialog.getByTestId('feature-status').filter({ hasText: /OK/ }).waitFor();
  await page.screenshot({ path: join(dir, 'hole-picked.png') });
  await commit(page, 'New Hole');
  const sent = ((await host.recorded()).calls ?? []).filter((c) => c.name === 'apply_operations').at(-1).args.ops[0].feature;
  assert.equal(sent.points.length, 3);
  assert.equal(sent.plane.face.near.length, 1, JSON.stringify(sent.plane));
  // Two bodies: the start face names the clicked one, which the hole cuts.
  assert.equal(sent.plane.body, 'b0');
  assert.equal(sent.target, 'b0');
  await row(page, 'Hole 2').waitFor();
  assert.deepEqual(problems, []);
});

test('a pattern of a box and a closed hollow shell from their panels', async () => {
  const { host } = shared;
  await closeEverything(host);
  const { page, problems } = await open(`${host.url}/`);
  await runCommand(page, 'New Part');
  await page.getByRole('treeitem', { name: 'Part Part 1' }).waitFor();
  const modelId = await activeModelId(host, 'Part 1');
  // Nothing to repeat yet.
  await runCommand(page, 'Linear Pattern');
  let dialog = page.getByRole('dialog', { name: 'New Linear Pattern' });
  await dialog.getByText('No features before this one can be patterned (extrudes, revolves, holes and primitives can).').waitFor();
  await dialog.getByRole('button', { name: 'Cancel', exact: true }).last().click();
  await dialog.waitFor({ state: 'detached' });

  await runCommand(page, 'Box');
  await commit(page, 'New Box');
  await expectVolume(host, modelId, 24000);
  await runCommand(page, 'Linear Pattern');
  dialog = page.getByRole('dialog', { name: 'New Linear Pattern' });
  assert.equal(await dialog.getByRole('checkbox', { name: 'Box 1' }).isChecked(), true);
  assert.equal(await dialog.getByRole('radio', { name: 'X', exact: true }).getAttribute('aria-checked'), 'true');
  await dialog.getByRole('textbox', { name: 'Count' }).fill('2');
  await dialog.getByRole('textbox', { name: 'Spacing' }).fill('50');
  await commit(page, 'New Linear Pattern');
  await expectVolume(host, modelId, 48000);

  // A direction that is no unit axis reads Custom.
  await runCommand(page, 'Circular Pattern');
  dialog = page.getByRole('dialog', { name: 'New Circular Pattern' });
  await dialog.getByRole('textbox', { name: 'Direction Z' }).fill('2');
  await dialog.getByRole('radio', { name: 'Custom' }).and(page.locator('[aria-checked="true"]')).waitFor();
  await dialog.getByRole('button', { name: 'Cancel', exact: true }).last().click();
  await dialog.waitFor({ state: 'detached' });

  // A shell without open faces is a closed hollow box.
  await runCommand(page, 'New Part');
  await page.getByRole('treeitem', { name: 'Part Part 2' }).waitFor();
  const second = await activeModelId(host, 'Part 2');
  await runCommand(page, 'Box');
  await commit(page, 'New Box');
  await runCommand(page, 'Shell');
  dialog = page.getByRole('dialog', { name: 'New Shell' });
  await dialog.getByRole('combobox', { name: 'On face' }).selectOption('');
  await dialog.getByText('No faces removed: the result is a closed hollow body with an internal void.').waitFor();
  await commit(page, 'New Shell');
  await expectVolume(host, second, 24000 - 36 * 26 * 16);
  const shell = (await host.invoke('get_document', { modelId: second })).value.document.features.at(-1);
  assert.deepEqual(shell, { ...shell, type: 'shell', thickness: 2 });
  assert.equal('openFaces' in shell, false);
  assert.deepEqual(problems, []);
});

// How many pixels of a screenshot are clearly red (the picture blended
// over the backdrop), and whether the centre is.
// The reddish pixels of a PNG (base64) and whether the viewport's centre
// is one of them.
function redIn(page, data) {
  return page.evaluate(async (d) => {
    const img = new Image();
    img.src = `data:image/png;base64,${d}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const px = ctx.getImageData(0, 0, c.width, c.height).data;
    const red = (i) => px[i] > px[i + 1] + 60 && px[i] > px[i + 2] + 50;
    let n = 0;
    for (let i = 0; i < px.length; i += 4) if (red(i)) n += 1;
    const v = document.querySelector('canvas').getBoundingClientRect();
    const centre = 4 * (Math.round(v.top + v.height / 2) * c.width + Math.round(v.left + v.width / 2));
    return { n, centre: red(centre) };
  }, data);
}

const redPixels = async (page) => redIn(page, (await page.screenshot()).toString('base64'));

test('a reference image chosen for a part; a text file is refused', async () => {
  const { host } = shared;
  await closeEverything(host);
  const png = join(dir, 'Sketch photo.png');
  const text = join(dir, 'notes.png');
  writeFileSync(png, solidPng(64, 48, [230, 30, 30]));
  writeFileSync(text, 'these are words, not a picture');
  await host.grant(png);
  await host.grant(text);
  const { page, problems } = await open(`${host.url}/`);
  await runCommand(page, 'New Part');
  await page.getByRole('treeitem', { name: 'Part Part 1' }).waitFor();
  const modelId = await activeModelId(host, 'Part 1');
  await runCommand(page, 'Box');
  await commit(page, 'New Box');
  await page.evaluate(() => {
    window.lumovessaViewer.setView('top', { fit: true, animate: false });
    window.lumovessaViewer.finishAnimations();
  });
  // Only the axis triad and a few icons are red before.
  assert.ok((await redPixels(page)).n < 1000);

  await host.scriptDialogs([png]);
  await runCommand(page, 'Reference image…');
  let refs = [];
  await waitFor(async () => {
    refs = (await host.invoke('get_document', { modelId })).value.document.references ?? [];
    return refs.length > 0;
  }, 'the reference image in the document');
  assert.equal(refs.length, 1);
  const [ref] = refs;
  assert.equal(ref.name, 'Sketch photo');
  assert.deepEqual(ref.plane, { base: 'XY' });
  assert.deepEqual(ref.placement, { origin: [20, 15], width: 48 });
  assert.equal(ref.opacity, 0.6);
  assert.match(ref.image.dataUrl, /^data:image\/png;base64,iVBORw0KGgo/);
  // Seen from above, the picture shows around the box, which covers it.
  let shown = { n: 0 };
  await waitFor(async () => (shown = await redPixels(page)).n >= 5000, () => `the picture drawn (${shown.n} of 5000 red pixels)`);
  await page.screenshot({ path: join(dir, 'reference.png') });
  assert.ok(shown.n >= 5000, `reference pixels: ${shown.n}`);
  assert.equal(shown.centre, false, 'the box covers the picture');
  // Captures leave the picture out unless asked to include it.
  const capturedRed = async (options) => {
    const [url] = await page.evaluate((o) => window.lumovessaViewer.capture(['top'], 300, o), options);
    return (await redIn(page, url.replace(/^data:image\/png;base64,/, ''))).n;
  };
  const without = await capturedRed({ axes: false });
  const withPicture = await capturedRed({ axes: false, includeReferences: true });
  assert.ok(without < 50 && withPicture > 1000, `red pixels captured: ${without} without, ${withPicture} with the picture`);
  assert.ok((await redPixels(page)).n >= 5000, 'the viewport shows the picture again');

  await host.scriptDialogs([text]);
  await runCommand(page, 'Reference image…');
  await page.getByText('Could not add notes.png').waitFor();
  await page.getByText('the file is not an image this app can read').waitFor();
  assert.equal((await host.invoke('get_document', { modelId })).value.document.references.length, 1);
  assert.deepEqual(problems, []);
});
