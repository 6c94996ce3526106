// The parameters panel, the appearance panel and the direct-drag handle over
// the real back end on the test host: sliders that preview while they move
// and commit one step when let go, a rename sent as one batch, appearance
// patches committed after a pause (at once for a finish or a swatch), and
// materials on the faces' bodies. A wrapper around the bridge counts the
// dry runs in flight; the host's log shows what was sent.
import assert from 'node:assert/strict';
import { closeEverything, connectAiClient, frames, pagePerFile, runCommand, sharedHostAndBrowser, test, waitFor } from './harness.mjs';

const shared = sharedHostAndBrowser();
const open = pagePerFile(() => shared);

// Runs in the page before its scripts: wraps fetch, which the host's
// bridge posts commands with, so that the test can read how many dry runs
// were in flight at once and which commits the page started.
function countApplies() {
  const stats = { dry: 0, inFlight: 0, maxInFlight: 0, commits: [], commitsAnswered: 0 };
  window.__lvApplies = stats;
  const fetch0 = window.fetch.bind(window);
  window.fetch = async (url, init) => {
    if (typeof url !== 'string' || !url.startsWith('/invoke?name=apply_operations')) return fetch0(url, init);
    const args = JSON.parse(init.body);
    if (!args.dryRun) {
      stats.commits.push(args.ops);
      try {
        return await fetch0(url, init);
      } finally {
        stats.commitsAnswered += 1;
      }
    }
    stats.dry += 1;
    stats.inFlight += 1;
    stats.maxInFlight = Math.max(stats.maxInFlight, stats.inFlight);
    try {
      const response = await fetch0(url, init);
      // The answer is read in full before the slot counts as free.
      const text = await response.text();
      return new Response(text, { status: response.status, headers: response.headers });
    } finally {
      stats.inFlight -= 1;
    }
  };
}

const stats = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__lvApplies)));
const commitsAfter = async (page, n) => {
  await page.waitForFunction((k) => window.__lvApplies.commits.length > k, n);
  return (await stats(page)).commits.slice(n);
};

async function makePart(host, name, ops) {
  const created = await host.invoke('new_part', { name });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const modelId = created.value.modelId;
  const applied = await host.invoke('apply_operations', { modelId, ops });
  assert.equal(applied.ok, true, JSON.stringify(applied.value));
  return modelId;
}

async function volume(host, modelId) {
  const r = await host.invoke('mass_properties', { modelId });
  assert.equal(r.ok, true, JSON.stringify(r.value));
  return r.value.volume;
}

const parameterOf = async (host, modelId, name) => ((await host.invoke('get_document', { modelId })).value.document.parameters ?? []).find((p) => p.name === name);

test('parameters: a slider drag previews one at a time and commits once; keys commit after a pause; rename is one batch', async () => {
  const { host } = shared;
  await closeEverything(host);
  const modelId = await makePart(host, 'Params', [
    { op: 'set_parameter', name: 'w', value: 40 },
    { op: 'set_parameter', name: 'h', value: 'w/2' },
    { op: 'set_parameter', name: 'n', value: 0.5, unit: '' },
    { op: 'add_feature', feature: { type: 'box', id: 'b1', size: ['w', 30, 20], corner: [0, 0, 0] } },
    { op: 'add_feature', feature: { type: 'box', id: 'b2', size: [10, 10, 'w/4'], corner: [100, 0, 0] } },
  ]);
  const { page, problems } = await open(`${host.url}/`, { initScript: countApplies });
  await runCommand(page, 'Parameters');
  const panel = page.getByRole('region', { name: 'Parameters' });
  await panel.getByRole('heading', { name: 'Parameters · Params' }).waitFor();
  await panel.getByText('Drag a slider to preview; release to apply (one undo step). Values accept expressions.').waitFor();
  const row = (name) => panel.locator(`[data-parameter="${name}"]`);

  // Ranges: 40 mm gives 20 … 60 by 0.5; unitless 0.5 gives 0.5 … 3.5 by 1;
  // an expression shows its value instead of a slider.
  const wSlider = row('w').getByRole('slider', { name: 'w slider' });
  assert.deepEqual(await wSlider.evaluate((e) => [e.min, e.max, e.step, e.value]), ['20', '60', '0.5', '40']);
  assert.deepEqual(await row('n').getByRole('slider').evaluate((e) => [e.min, e.max, e.step]), ['0.5', '3.5', '1']);
  assert.equal((await row('h').textContent()).includes('= 20.0000 mm · driven by an expression'), true);

  // Used by b1, b2 and h: not deletable.
  await row('w').hover();
  await row('w').getByRole('button', { name: 'Parameter options' }).click();
  const del = page.getByRole('menuitem', { name: 'Delete (used by 3)' });
  await del.waitFor();
  assert.equal(await del.isDisabled(), true);
  await page.keyboard.press('Escape');
  await del.waitFor({ state: 'detached' });

  // A range of 0 … 100 (steps of 0.5 from 0, so keys step back onto the value).
  const r0 = (await stats(page)).commits.length;
  await row('w').hover();
  await row('w').getByRole('button', { name: 'Parameter options' }).click();
  await page.getByRole('menuitem', { name: 'Slider range…' }).click();
  await row('w').getByRole('textbox', { name: 'Slider minimum' }).fill('0');
  await row('w').getByRole('textbox', { name: 'Slider maximum' }).fill('100');
  await row('w').getByRole('button', { name: 'Set' }).click();
  assert.deepEqual(await commitsAfter(page, r0), [[{ op: 'set_parameter', name: 'w', min: 0, max: 100 }]]);
  await page.waitForFunction(() => document.querySelector('[data-parameter="w"] input[type=range]')?.max === '100');

  // One second of dragging at 60 moves a second.
  const box = await wSlider.boundingBox();
  const y = box.y + box.height / 2;
  const xAt = (v) => box.x + 8 + (v / 100) * (box.width - 16);
  const before = await stats(page);
  await page.mouse.move(xAt(40), y);
  await page.mouse.down();
  for (let i = 1; i <= 60; ++i) {
    await page.mouse.move(xAt(40 + (10 * i) / 60), y);
    await new Promise((r) => setTimeout(r, 16));
  }
  const during = await stats(page);
  await page.mouse.up();
  const [committed] = await commitsAfter(page, before.commits.length);
  const after = await stats(page);
  assert.equal(after.maxInFlight, 1, 'never two previews in flight');
  assert.ok(during.dry - before.dry >= 3, `previews while dragging: ${during.dry - before.dry}`);
  assert.equal(committed.length, 1);
  assert.equal(committed[0].op, 'set_parameter');
  assert.equal(committed[0].name, 'w');
  const dragged = committed[0].value;
  assert.ok(dragged > 45 && dragged <= 50, `dragged to ${dragged}`);
  // The drag's commit is answered (the host holds the new value) before the
  // host's document is read.
  await page.waitForFunction(() => window.__lvApplies.inFlight === 0 && window.__lvApplies.commitsAnswered === window.__lvApplies.commits.length);
  assert.equal((await stats(page)).commits.length, before.commits.length + 1, 'one commit for the drag');
  assert.equal((await parameterOf(host, modelId, 'w')).value, dragged);
  assert.ok(Math.abs((await volume(host, modelId)) - (dragged * 30 * 20 + 100 * (dragged / 4))) < 1e-3);

  // Arrow keys: one commit 450 ms after the last key (from the committed value).
  await page.waitForFunction((v) => document.querySelector('[data-parameter="w"] input[type=range]')?.value === String(v), dragged);
  const n0 = (await stats(page)).commits.length;
  await wSlider.focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  const [keys] = await commitsAfter(page, n0);
  assert.deepEqual(keys, [{ op: 'set_parameter', name: 'w', value: dragged + 1.5 }]);

  // Back to the stored value before the pause: nothing is sent.
  await row('w').getByTestId('parameter-readout').filter({ hasText: `${(dragged + 1.5).toFixed(2)} mm` }).waitFor();
  const n1 = (await stats(page)).commits.length;
  await wSlider.focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await row('w').getByTestId('parameter-readout').and(page.locator('.text-accent-text')).waitFor();
  await row('w').getByTestId('parameter-readout').and(page.locator('.text-fg-muted')).waitFor();
  assert.equal((await stats(page)).commits.length, n1, 'no commit on the stored value');

  // Rename w to width: one batch.
  const mark = (await host.recorded()).calls.length;
  await row('w').getByText('w', { exact: true }).dblclick();
  const nameField = panel.getByRole('textbox', { name: 'Parameter name' });
  await nameField.fill('width');
  await nameField.press('Enter');
  await row('width').waitFor();
  const sent = (await host.recorded()).calls.slice(mark).filter((c) => c.name === 'apply_operations' && !c.args.dryRun);
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].args.ops, [
    { op: 'set_parameter', name: 'width', value: dragged + 1.5, min: 0, max: 100 },
    { op: 'set_parameter', name: 'h', value: 'width/2' },
    { op: 'update_feature', id: 'b1', patch: { size: ['width', 30, 20] } },
    { op: 'update_feature', id: 'b2', patch: { size: [10, 10, 'width/4'] } },
    { op: 'delete_parameter', name: 'w' },
  ]);
  assert.equal(await row('w').count(), 0);
  assert.equal((await parameterOf(host, modelId, 'h')).value, 'width/2');
  assert.deepEqual(problems, []);
});

test('appearance: a finish at once, a slider after a pause, faces by their points, materials on the faces\u2019 bodies, custom materials checked', async () => {
  const { host } = shared;
  await closeEverything(host);
  const modelId = await makePart(host, 'Looks', [{ op: 'add_feature', feature: { type: 'box', id: 'b1', size: [40, 30, 20], corner: [0, 0, 0] } }]);
  const bodyId = (await host.invoke('get_model', { modelId })).value.bodies[0].bodyId;
  const key = `${modelId}/${bodyId}`;
  const { page, problems } = await open(`${host.url}/`, { initScript: countApplies });
  await page.waitForFunction((k) => window.lumovessaViewer?.getMesh(k) != null, key);
  await runCommand(page, 'Appearance & materials');
  const panel = page.getByRole('region', { name: 'Appearance' });
  await panel.getByRole('heading', { name: 'Appearance · Looks' }).waitFor();
  assert.equal(await panel.getByTestId('appearance-target').textContent(), 'Whole part');
  const reset = panel.getByRole('button', { name: 'Reset' });
  assert.equal(await reset.count(), 0, 'no Reset without an own appearance');

  // A finish is sent at once, clearing roughness and clear coat.
  const c0 = (await stats(page)).commits.length;
  await panel.getByRole('button', { name: 'Glossy' }).click();
  assert.deepEqual(await commitsAfter(page, c0), [[{ op: 'set_appearance', appearance: { finish: 'glossy', roughness: null, clearcoat: null } }]]);
  await reset.waitFor();

  // A roughness drag: twelve steps in one burst (as fast as a pointer
  // moves; a loaded machine cannot stretch them past the pause), then one
  // commit after the last.
  const slider = panel.getByRole('slider', { name: 'Roughness' });
  const c1 = (await stats(page)).commits.length;
  await slider.evaluate((input) => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    for (let i = 1; i <= 12; ++i) {
      set.call(input, String(0.2 + i * 0.05));
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  const [rough] = await commitsAfter(page, c1);
  assert.equal(rough.length, 1);
  assert.equal(rough[0].op, 'set_appearance');
  assert.deepEqual(Object.keys(rough[0].appearance), ['roughness']);
  assert.deepEqual(rough[0].appearance, { roughness: 0.8 });
  await page.waitForFunction((n) => window.__lvApplies.commits.length === n, c1 + 1);

  // Two faces of the body: named by their sample points.
  const faces = await page.evaluate((k) => [...new Set(window.lumovessaViewer.getTopologyIds(k).faceIds)].slice(0, 2), key);
  await page.evaluate(([k, ids]) => window.lumovessaViewer.setSelection(ids.map((id) => ({ bodyId: k, kind: 'face', id }))), [key, faces]);
  await panel.getByTestId('appearance-target').filter({ hasText: '2 faces' }).waitFor();
  await panel.getByText('Materials apply to whole bodies; picking one here sets it on the selected faces\' bodies.').waitFor();
  const c2 = (await stats(page)).commits.length;
  await panel.getByRole('button', { name: 'Red', exact: true }).click();
  const [red] = await commitsAfter(page, c2);
  assert.equal(red.length, 1);
  assert.equal(red[0].body, bodyId);
  assert.deepEqual(red[0].appearance, { color: '#c62828' });
  assert.equal(red[0].faces.near.length, 2);
  for (const p of red[0].faces.near) assert.ok(p.every((x) => Math.round(x * 1000) / 1000 === x), JSON.stringify(p));

  // A material picked with faces selected goes to their body.
  const c3 = (await stats(page)).commits.length;
  const first = panel.getByRole('listitem').first();
  const materialId = await first.getAttribute('data-material');
  await first.click();
  assert.deepEqual(await commitsAfter(page, c3), [[{ op: 'set_material', body: bodyId, material: materialId }]]);
  await first.getByLabel('Current material').waitFor();

  // A custom material: density 31 cannot be saved, 0.05 is saved and assigned.
  await panel.getByRole('button', { name: 'Custom…' }).click();
  const form = panel.getByRole('group', { name: 'Custom material' });
  await form.getByRole('textbox', { name: 'Name' }).fill('PU foam');
  await form.getByRole('textbox', { name: 'Density' }).fill('31');
  const save = form.getByRole('button', { name: 'Save & assign' });
  assert.equal(await save.isDisabled(), true);
  await form.getByRole('textbox', { name: 'Density' }).fill('0.05');
  const c4 = (await stats(page)).commits.length;
  await save.click();
  const [custom] = await commitsAfter(page, c4);
  assert.deepEqual(custom, [
    { op: 'set_material', body: bodyId, material: { id: 'custom_pu_foam', name: 'PU foam', category: 'custom', density: 0.05, appearance: { color: '#9aa1a8', metalness: 0, roughness: 0.5 } } },
  ]);
  await panel.getByText('My materials').waitFor();
  await panel.getByTestId('appearance-material').filter({ hasText: 'PU foam' }).waitFor();
  const shot = await page.screenshot({ path: process.env.LV_E2E_SHOTS ? `${process.env.LV_E2E_SHOTS}/appearance.png` : undefined });
  assert.ok(shot.length > 10_000);
  assert.deepEqual(problems, []);
});


// The arrow's base and tip on the page.
async function arrowOnPage(page) {
  const g = page.getByTestId('instant3d').getByRole('slider');
  await g.waitFor();
  return g.evaluate((el) => {
    const svg = el.ownerSVGElement.getBoundingClientRect();
    const c = el.querySelector('circle');
    const [tip] = el.querySelector('polygon').getAttribute('points').split(' ');
    const [tx, ty] = tip.split(',').map(Number);
    return { base: { x: svg.left + Number(c.getAttribute('cx')), y: svg.top + Number(c.getAttribute('cy')) }, tip: { x: svg.left + tx, y: svg.top + ty } };
  });
}

// Drags the arrow by `px` along itself in a few moves.
async function dragArrow(page, px) {
  const { base, tip } = await arrowOnPage(page);
  const len = Math.hypot(tip.x - base.x, tip.y - base.y);
  const u = { x: (tip.x - base.x) / len, y: (tip.y - base.y) / len };
  const from = { x: base.x + u.x * 30, y: base.y + u.y * 30 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 6; ++i) await page.mouse.move(from.x + (u.x * px * i) / 6, from.y + (u.y * px * i) / 6);
}

test('drag handles: an extrude\u2019s end face drags its distance, a hole\u2019s parameter depth sets the parameter, an expression asks first, typed units convert', async () => {
  const { host } = shared;
  await closeEverything(host);
  const modelId = await makePart(host, 'Handles', [
    { op: 'set_parameter', name: 'depth', value: 8 },
    { op: 'set_parameter', name: 'd', value: 4 },
    { op: 'add_feature', feature: { type: 'sketch', id: 's1', plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [0, 0], width: 40, height: 30 }] } },
    { op: 'add_feature', feature: { type: 'extrude', id: 'e1', sketch: 's1', distance: 20 } },
    { op: 'add_feature', feature: { type: 'hole', id: 'h1', plane: { base: 'XY', offset: 20 }, points: [[5, 5]], diameter: 5, depth: 'depth' } },
    { op: 'add_feature', feature: { type: 'sketch', id: 's2', plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [60, 0], width: 10, height: 10 }] } },
    { op: 'add_feature', feature: { type: 'extrude', id: 'e2', sketch: 's2', distance: 'd + 2' } },
  ]);
  const model = (await host.invoke('get_model', { modelId })).value;
  const { page, problems } = await open(`${host.url}/`, { initScript: countApplies });
  const keys = model.bodies.map((b) => `${modelId}/${b.bodyId}`);
  await page.waitForFunction((ks) => ks.every((k) => window.lumovessaViewer?.getMesh(k) != null), keys);
  await page.evaluate(() => {
    window.lumovessaViewer.setView('iso', { fit: true, animate: false });
    window.lumovessaViewer.finishAnimations();
  });

  // The top face of the 20 mm extrude at the height z (mesh positions are
  // float32, a step of 3.8e-6 past 32 mm; distances snap to 0.1).
  await page.evaluate(() => {
    window.__lvTopFace = (ks, z) => {
      const e = window.lumovessaViewer;
      for (const k of ks) {
        const mesh = e.getMesh(k);
        if (!mesh) continue;
        for (const id of new Set(mesh.faceIds)) {
          const s = e.getFaceSample({ bodyId: k, kind: 'face', id });
          if (s?.planar && s.normal[2] > 0.99 && Math.abs(s.point[2] - z) < 1e-3 && Math.abs(s.point[0]) < 20) return { key: k, id };
        }
      }
      return null;
    };
  });
  const topFace = (z) => page.evaluate(({ ks, z }) => window.__lvTopFace(ks, z), { ks: keys, z });
  const top = await topFace(20);
  assert.ok(top, 'a top face at z = 20');
  await page.evaluate(({ key, id }) => window.lumovessaViewer.setSelection([{ bodyId: key, kind: 'face', id }]), top);
  const handle = page.getByTestId('instant3d');
  await handle.getByRole('slider', { name: 'Distance: drag to change' }).waitFor();
  assert.equal(await handle.getByTestId('instant3d-label').textContent(), 'Distance20.00 mm');
  await frames(page);
  const shot = await page.screenshot({ path: process.env.LV_E2E_SHOTS ? `${process.env.LV_E2E_SHOTS}/handle.png` : undefined });
  assert.ok(shot.length > 10_000);

  // Drag out and let go: previews one at a time, one commit of a snapped value.
  const s0 = await stats(page);
  await dragArrow(page, 60);
  const label = await handle.getByTestId('instant3d-label').textContent();
  await page.mouse.up();
  const [dragged] = await commitsAfter(page, s0.commits.length);
  const s1 = await stats(page);
  assert.ok(s1.dry > s0.dry, 'previewed while dragging');
  assert.equal(s1.maxInFlight, 1);
  assert.equal(dragged.length, 1);
  assert.equal(dragged[0].op, 'update_feature');
  assert.equal(dragged[0].id, 'e1');
  const distance = dragged[0].patch.distance;
  assert.ok(distance > 20, `dragged to ${distance}`);
  assert.equal(label, `Distance${distance.toFixed(2)} mm`);
  assert.equal(Math.abs(distance * 10 - Math.round(distance * 10)) < 1e-9, true, `${distance} is snapped`);

  // The face stays selected on the regenerated body and keeps its arrow;
  // the label takes a typed value with a unit.
  // Until the commit is answered the last preview is shown; a dry run still
  // running when the drag ended must not come back over the commit, so the
  // face is looked at again once nothing is in flight.
  await page.waitForFunction(
    ({ ks, z }) => {
      const s = window.__lvApplies;
      return s.inFlight === 0 && s.commitsAnswered === s.commits.length && window.__lvTopFace(ks, z) !== null;
    },
    { ks: keys, z: distance },
  );
  const raised = await topFace(distance);
  assert.ok(raised, `a top face at z = ${distance}`);
  assert.deepEqual(await page.evaluate(() => window.lumovessaViewer.getSelection()), [{ bodyId: raised.key, kind: 'face', id: raised.id }]);
  await handle.getByRole('slider', { name: 'Distance: drag to change' }).waitFor();
  await page.waitForFunction((d) => document.querySelector('[data-testid="instant3d-label"]')?.textContent === `Distance${d.toFixed(2)} mm`, distance);
  const c2 = (await stats(page)).commits.length;
  await handle.getByTestId('instant3d-label').getByRole('button').click();
  const typed = handle.getByRole('textbox', { name: 'Distance value' });
  await typed.fill('1in');
  await typed.press('Enter');
  assert.deepEqual(await commitsAfter(page, c2), [[{ op: 'update_feature', id: 'e1', patch: { distance: 25.4 } }]]);

  // Looking along the direction: no arrow.
  await page.evaluate(() => {
    window.lumovessaViewer.setView('top', { fit: true, animate: false });
    window.lumovessaViewer.finishAnimations();
  });
  await handle.getByRole('slider').waitFor({ state: 'detached' });
  await page.evaluate(() => {
    window.lumovessaViewer.setView('iso', { fit: true, animate: false });
    window.lumovessaViewer.finishAnimations();
  });

  // The hole chosen in the history: its depth is the parameter depth.
  await page.evaluate(() => window.lumovessaViewer.setSelection([]));
  await page.locator('[data-feature="h1"]').click();
  await handle.getByRole('slider', { name: 'Depth: drag to change' }).waitFor();
  await handle.getByText('= depth').waitFor();
  const c3 = (await stats(page)).commits.length;
  await dragArrow(page, 50);
  await page.mouse.up();
  const [hole] = await commitsAfter(page, c3);
  assert.equal(hole.length, 1);
  assert.equal(hole[0].op, 'set_parameter');
  assert.equal(hole[0].name, 'depth');
  assert.ok(hole[0].value > 8, JSON.stringify(hole));
  // The depth's commit is answered (the part rebuilt with it) before the
  // volume the next step must keep is read.
  await page.waitForFunction(() => window.__lvApplies.commitsAnswered === window.__lvApplies.commits.length);

  // An expression asks before it is replaced; keeping it sends nothing.
  await page.locator('[data-feature="e2"]').click();
  await handle.getByRole('slider', { name: 'Distance: drag to change' }).waitFor();
  const volumeBefore = await volume(host, modelId);
  const c4 = (await stats(page)).commits.length;
  await dragArrow(page, 50);
  await page.mouse.up();
  const ask = page.getByRole('alertdialog', { name: 'Replace expression' });
  await ask.waitFor();
  assert.match(await ask.textContent(), /^Replace the expression d \+ 2 with \d+(\.\d+)?\?/);
  await ask.getByRole('button', { name: 'Keep expression' }).click();
  await ask.waitFor({ state: 'detached' });
  await handle.getByTestId('instant3d-label').filter({ hasText: 'Distance6.00 mm' }).waitFor();
  await page.waitForFunction(() => window.__lvApplies.inFlight === 0);
  assert.equal((await stats(page)).commits.length, c4, 'nothing committed');
  assert.equal(await volume(host, modelId), volumeBefore);

  // The extrude canvas while the editor edits the first extrude: the direct
  // handle makes way; a distance of 0 keeps the drawn length; Escape cancels.
  await page.locator('[data-feature="e1"]').dblclick();
  const canvas = page.getByTestId('extrude-canvas');
  const onCanvas = canvas.getByRole('group', { name: 'Extrude on canvas' });
  await onCanvas.waitFor();
  assert.equal(await handle.count(), 0);
  const arrow = canvas.getByRole('slider', { name: 'Extrude distance: drag to change' });
  assert.equal(await arrow.getAttribute('aria-valuenow'), '25.4');
  const distanceField = onCanvas.getByRole('textbox', { name: 'Distance' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Distance');
  await distanceField.fill('0');
  assert.equal(await arrow.getAttribute('aria-valuenow'), '25.4');
  await distanceField.fill('30');
  await page.waitForFunction(() => document.querySelector('[aria-label="Extrude distance: drag to change"]')?.getAttribute('aria-valuenow') === '30');
  await onCanvas.getByRole('button', { name: 'Symmetric: half each way' }).click();
  assert.equal(await onCanvas.getByRole('button', { name: 'Flip direction' }).isDisabled(), true);
  await distanceField.focus();
  await distanceField.press('Escape');
  await canvas.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});

// A slider held still after a move, and a drag handle held still: an AI
// client's change meanwhile puts the committed meshes back, and the held
// value is previewed again on the new revision (one dry run each) instead
// of the committed part showing until the next move.
test('held gestures: a slider and a drag handle held still through an AI client\u2019s change show their value again', async () => {
  const { host } = shared;
  await closeEverything(host);
  const modelId = await makePart(host, 'Held', [
    { op: 'set_parameter', name: 'w', value: 40 },
    { op: 'add_feature', feature: { type: 'box', id: 'b1', size: ['w', 30, 20], corner: [0, 0, 0] } },
    { op: 'add_feature', feature: { type: 'sketch', id: 's1', plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [100, 0], width: 10, height: 10 }] } },
    { op: 'add_feature', feature: { type: 'extrude', id: 'e1', sketch: 's1', distance: 20, operation: 'new' } },
  ]);
  const bot = await connectAiClient(host, 'CAD Bot');
  try {
    const { page, problems } = await open(`${host.url}/`, { initScript: countApplies });
    const keys = (await host.invoke('get_model', { modelId })).value.bodies.map((b) => `${modelId}/${b.bodyId}`);
    await page.waitForFunction((ks) => ks.every((k) => window.lumovessaViewer?.getMesh(k) != null), keys);
    await page.evaluate(() => {
      window.lumovessaViewer.setView('iso', { fit: true, animate: false });
      window.lumovessaViewer.finishAnimations();
    });
    // What the view draws: the box's length along x (the body from x = 0)
    // and the extrude's height (the body beyond x = 90).
    const drawn = () =>
      page.evaluate((ks) => {
        const out = {};
        for (const k of ks) {
          const p = window.lumovessaViewer.getMesh(k)?.positions;
          if (!p) continue;
          const lo = [Infinity, Infinity, Infinity];
          const hi = [-Infinity, -Infinity, -Infinity];
          for (let i = 0; i < p.length; ++i) {
            lo[i % 3] = Math.min(lo[i % 3], p[i]);
            hi[i % 3] = Math.max(hi[i % 3], p[i]);
          }
          if (Math.abs(lo[0]) < 1e-3) out.length = hi[0] - lo[0];
          else if (lo[0] > 90) out.height = hi[2] - lo[2];
        }
        return out;
      }, keys);
    const drawnIs = (what, value, when = '') =>
      waitFor(async () => Math.abs((await drawn())[what] - value) < 1e-3, `the view to draw the ${what} ${value}${when}`);
    const settled = () => page.waitForFunction(() => window.__lvApplies.inFlight === 0 && window.__lvApplies.commitsAnswered === window.__lvApplies.commits.length);
    let changes = 0;
    const theirChange = async () => {
      const reply = await bot.call('apply_operations', {
        modelId,
        ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XY', offset: 40 + changes }, profiles: [{ kind: 'rect', center: [0, 0], width: 5, height: 5 }] } }],
      });
      assert.ok(reply.result, JSON.stringify(reply.error));
      changes += 1;
      await page.waitForFunction((n) => window.lvToastsShown.filter((t) => t.text.includes('CAD Bot updated Held')).length >= n, changes);
    };
    // The held value drawn again, by one dry run, and still drawn after a
    // fixed window (a slow machine can only make this pass too easily).
    const heldThrough = async (what, value) => {
      await drawnIs(what, value);
      await settled();
      const d0 = (await stats(page)).dry;
      await theirChange();
      await drawnIs(what, value, ' again after the change');
      await new Promise((r) => setTimeout(r, 400));
      await settled();
      assert.equal((await stats(page)).dry - d0, 1, `one dry run for the ${what} held through the change`);
      assert.ok(Math.abs((await drawn())[what] - value) < 1e-3, JSON.stringify(await drawn()));
    };

    // The slider of w, pressed and moved from 40 towards 50, then held.
    await runCommand(page, 'Parameters');
    const panel = page.getByRole('region', { name: 'Parameters' });
    const wSlider = panel.locator('[data-parameter="w"]').getByRole('slider', { name: 'w slider' });
    await wSlider.waitFor();
    const box = await wSlider.boundingBox();
    const y = box.y + box.height / 2;
    const xAt = (v) => box.x + 8 + ((v - 20) / 40) * (box.width - 16);
    await page.mouse.move(xAt(40), y);
    await page.mouse.down();
    for (let i = 1; i <= 10; ++i) {
      await page.mouse.move(xAt(40 + i), y);
      await new Promise((r) => setTimeout(r, 16));
    }
    const held = Number(await wSlider.inputValue());
    assert.ok(held > 40, `moved to ${held}`);
    await heldThrough('length', held);
    assert.equal(Number(await wSlider.inputValue()), held);
    const c0 = (await stats(page)).commits.length;
    await page.mouse.up();
    assert.deepEqual(await commitsAfter(page, c0), [[{ op: 'set_parameter', name: 'w', value: held }]]);
    await settled();
    await drawnIs('length', held);

    // The extrude's arrow, dragged up and held.
    await page.locator('[data-feature="e1"]').click();
    const arrow = page.getByTestId('instant3d').getByRole('slider', { name: 'Distance: drag to change' });
    await arrow.waitFor();
    await frames(page);
    await dragArrow(page, 40);
    const distance = Number(await arrow.getAttribute('aria-valuenow'));
    assert.ok(distance > 20, `dragged to ${distance}`);
    await heldThrough('height', distance);
    const c1 = (await stats(page)).commits.length;
    await page.mouse.up();
    assert.deepEqual(await commitsAfter(page, c1), [[{ op: 'update_feature', id: 'e1', patch: { distance } }]]);
    await settled();
    await drawnIs('height', distance);
    assert.deepEqual(problems, []);
  } finally {
    bot.close();
  }
});
