// Part editing over the real back end on the test host: a new part, a box
// and a cut cylinder from the feature editor with their dry runs and
// commits, live preview on the command log, a slow commit's reply that
// leaves the editor opened meanwhile alone (its preview shown), the
// history's rename, suppress, reorder, rollback and delete with dependents,
// undo, saving and exporting through the file panels, a STEP model turned
// into a part, the changes of AI clients announced by name, a refused
// commit's editor with no stale status, and an open editor's preview shown
// again over an AI client's change.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { connectAiClient, frames, launchBrowser, openPage, runCommand, startHost, tempFolder, toastsShown, waitFor, waitForToast } from './harness.mjs';

const dir = tempFolder('lv-part-');
const home = join(dir, 'home');
mkdirSync(home);
const samples = join(dirname(fileURLToPath(import.meta.url)), '../../../../../kernel/adapter/tests/data/step-samples');
const bracket = join(dir, 'Bracket.step');
copyFileSync(join(samples, 'box.step'), bracket);

let host;
let browser;
let bot;
let session;

before(async () => {
  host = await startHost({ HOME: home });
  browser = await launchBrowser();
  bot = await connectAiClient(host, 'CAD Bot');
  session = await openPage(browser, host.url + '/');
  session.context.setDefaultTimeout(60_000);
});

after(async () => {
  bot?.close();
  await session?.context.close();
  await browser?.close();
  await host?.stop();
});

const callCount = async () => (await host.recorded()).calls.length;
const callsSince = async (mark, name) => (await host.recorded()).calls.slice(mark).filter((c) => !name || c.name === name);
const status = (page) => page.getByTestId('status-message');
const waitStatus = (page, text) => status(page).getByText(text, { exact: true }).waitFor();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const history = (page) => page.getByRole('tree', { name: 'Feature history' });
const row = (page, name) => history(page).getByRole('treeitem', { name, exact: true });
const editor = (page) => page.getByTestId('feature-editor');
const dryRuns = (calls) => calls.filter((c) => c.name === 'apply_operations' && c.args.dryRun === true);
const commits = (calls) => calls.filter((c) => c.name === 'apply_operations' && c.args.dryRun === false);

// Mesh requests of the page, decoded (preview meshes carry "/preview").
function meshLog(page) {
  const seen = [];
  page.on('request', (r) => {
    const url = decodeURIComponent(r.url());
    const i = url.indexOf('mesh/');
    if (i >= 0 && !url.includes('/assets/')) seen.push(url.slice(i));
  });
  return seen;
}

async function inspectorText(page) {
  return page.getByTestId('inspector').textContent();
}

test('a new part, a default box, a cut cylinder previewed then committed, and Cancel back to the committed meshes', async () => {
  const { page, problems } = session;
  const meshes = meshLog(page);
  await runCommand(page, 'New Part');
  await waitStatus(page, 'Created Part 1');
  await page.getByTestId('empty-part').getByText('Part 1 is empty').waitFor();
  await history(page).getByText('No features yet.').waitFor();

  // A default box: previewed once, committed as one strict operation.
  let mark = await callCount();
  await page.getByTestId('empty-part').getByRole('button', { name: 'Box' }).click();
  await page.getByRole('dialog', { name: 'New Box' }).waitFor();
  await page.getByTestId('feature-status').getByText('OK').waitFor();
  await editor(page).getByRole('button', { name: 'OK', exact: true }).last().click();
  await row(page, 'Box 1').waitFor();
  let calls = await callsSince(mark);
  assert.equal(dryRuns(calls).length, 1);
  assert.deepEqual(commits(calls).map((c) => [c.args.ops[0].op, c.args.strict]), [['add_feature', true]]);
  await waitFor(async () => (await inspectorText(page)).includes('24,000 mm³'), 'the box volume');

  // A cylinder set to Cut: its dry run shows preview meshes, OK commits.
  mark = await callCount();
  const before = meshes.length;
  await page.getByRole('button', { name: 'Add feature' }).click();
  await page.getByRole('menuitem', { name: 'Cylinder' }).click();
  await page.getByRole('dialog', { name: 'New Cylinder' }).waitFor();
  await editor(page).getByRole('radio', { name: 'Cut' }).click();
  await page.getByTestId('feature-status').getByText('OK').waitFor();
  await waitFor(() => meshes.slice(before).some((m) => m.includes('/preview')), 'preview meshes');
  await editor(page).getByRole('button', { name: 'OK', exact: true }).last().click();
  await row(page, 'Cylinder 1').waitFor();
  await waitFor(() => meshes.slice(before).some((m) => /mesh\/[^/]+\/r\d+\//.test(m) || !m.includes('/preview')), 'committed meshes');
  calls = await callsSince(mark);
  assert.equal(commits(calls).at(-1).args.ops[0].feature.operation, 'cut');
  const cut = (24000 - 500 * Math.PI).toLocaleString('en-US', { maximumFractionDigits: 1 });
  await waitFor(async () => (await inspectorText(page)).includes(cut), `the cut volume ${cut}`);
  await page.screenshot({ path: join(dir, 'part-cut.png') });

  // Cancel after a preview restores the committed meshes.
  const committed = await page.evaluate(() => window.lumovessaViewer?.bodyIds?.() ?? []);
  await page.getByRole('button', { name: 'Add feature' }).click();
  await page.getByRole('menuitem', { name: 'Sphere' }).click();
  await page.getByTestId('feature-status').getByText('OK').waitFor();
  const previewAt = meshes.length;
  await editor(page).getByRole('button', { name: 'Cancel', exact: true }).last().click();
  await waitFor(
    () => meshes.slice(previewAt).some((m) => !m.includes('/preview')),
    () => `committed meshes again (asked for since the Cancel: ${JSON.stringify(meshes.slice(previewAt))})`,
  );
  assert.deepEqual(await page.evaluate(() => window.lumovessaViewer?.bodyIds?.() ?? []), committed);
  assert.deepEqual(problems, []);
});

test('live preview sends one dry run for a burst of typing; the stored value typed back gives "No changes"', async () => {
  const { page } = session;
  await row(page, 'Cylinder 1').dblclick();
  await page.getByRole('dialog', { name: 'Edit Cylinder' }).waitFor();
  const field = editor(page).getByRole('textbox', { name: /^height$/i });
  const stored = await field.inputValue();
  const mark = await callCount();
  // Three edits in one burst, typed in the page itself so that a busy
  // machine cannot stretch the gaps between them beyond the debounce.
  await field.evaluate((input) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    for (const text of ['4', '45', '456']) {
      setter.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await page.getByTestId('feature-status').getByText('OK', { exact: false }).waitFor();
  // The status shows the last dry run's answer; no other dry run comes within
  // a fixed window (a slow machine can only make this pass too easily).
  await sleep(400);
  const runs = dryRuns(await callsSince(mark));
  assert.equal(runs.length, 1, JSON.stringify(runs.map((c) => c.args.ops)));
  assert.deepEqual(runs[0].args.ops, [{ op: 'update_feature', id: runs[0].args.ops[0].id, patch: { height: 456 } }]);
  await field.fill(stored);
  await page.getByTestId('feature-status').getByText('No changes').waitFor();
  await page.keyboard.press('Escape');
  await history(page).waitFor();
});

test('a slow commit leaves the editor opened meanwhile open, its preview shown once the commit is answered', async () => {
  const { page, problems } = session;
  await row(page, 'Cylinder 1').dblclick();
  const cylinder = page.getByRole('dialog', { name: 'Edit Cylinder' });
  await cylinder.waitFor();
  const height = cylinder.getByRole('textbox', { name: /^height$/i });
  await height.fill(String(Number(await height.inputValue()) + 5));
  await cylinder.getByTestId('feature-status').getByText('OK', { exact: false }).waitFor();
  // The host runs the commit at once; its reply reaches the page only when
  // let go (the model-changed event comes first). The page counts the
  // commit replies it has read, in a task after each one: every step that
  // waited on the reply has run by then.
  let letGo;
  const held = new Promise((resolve) => (letGo = resolve));
  const route = (url) => url.pathname === '/invoke' && url.searchParams.get('name') === 'apply_operations';
  await page.route(route, async (r) => {
    if (JSON.parse(r.request().postData() || '{}').dryRun !== false) return r.continue();
    const response = await r.fetch();
    await held;
    await r.fulfill({ response });
  });
  await page.evaluate(() => {
    const plain = window.fetch;
    window.lvCommitReplies = 0;
    window.lvPlainFetch = plain;
    window.fetch = (url, init) => {
      const answer = plain(url, init);
      if (!String(url).includes('name=apply_operations') || !String(init?.body).includes('"dryRun":false')) return answer;
      return answer.then((response) => {
        const read = response.text.bind(response);
        response.text = () => read().then((text) => (setTimeout(() => (window.lvCommitReplies += 1)), text));
        return response;
      });
    };
  });
  const meshes = meshLog(page);
  try {
    const mark = await callCount();
    await cylinder.getByRole('button', { name: 'OK', exact: true }).last().click();
    await waitFor(async () => commits(await callsSince(mark)).length === 1, 'the commit at the host');
    await runCommand(page, 'Sphere');
    const sphere = page.getByRole('dialog', { name: 'New Sphere' });
    await sphere.waitFor();
    // The sphere's pause before its dry run runs out while the reply is
    // held: the dry run waits for the commit instead of going out unseen.
    const sphereRuns = async () => dryRuns(await callsSince(mark)).filter((c) => c.args.ops[0]?.feature?.type === 'sphere');
    await sleep(600);
    assert.deepEqual(await sphereRuns(), [], 'no dry run while the commit runs');
    const seen = meshes.length;
    letGo();
    await page.waitForFunction(() => window.lvCommitReplies === 1);
    await frames(page);
    assert.equal(await sphere.isVisible(), true, 'the new editor is still open');
    assert.equal(await cylinder.count(), 0);
    // The sphere's dry run waited for the commit: its preview is shown, and
    // it is the only one.
    await sphere.getByTestId('feature-status').getByText('OK', { exact: false }).waitFor();
    await waitFor(() => meshes.slice(seen).some((m) => m.includes('/preview')), () => `the sphere's preview meshes (asked for: ${JSON.stringify(meshes.slice(seen))})`);
    const runs = await sphereRuns();
    assert.equal(runs.length, 1, JSON.stringify(runs.map((c) => c.args.ops)));
    await sphere.getByRole('button', { name: 'Cancel', exact: true }).last().click();
  } finally {
    letGo();
    await page.evaluate(() => (window.fetch = window.lvPlainFetch));
    await page.unroute(route);
  }
  await history(page).waitFor();
  assert.deepEqual(problems, []);
});

test('history: rename, suppress, reorder, roll back and delete with dependents', async () => {
  const { page } = session;
  // Rename through F2; an empty name sends null.
  let mark = await callCount();
  await row(page, 'Box 1').click();
  await page.keyboard.press('F2');
  const rename = row(page, 'Box 1').getByRole('textbox', { name: 'Feature name' });
  await rename.fill('Base');
  await rename.press('Enter');
  await row(page, 'Base').waitFor();
  await row(page, 'Base').click();
  await page.keyboard.press('F2');
  await row(page, 'Base').getByRole('textbox', { name: 'Feature name' }).fill('');
  await page.keyboard.press('Enter');
  await row(page, 'Box 1').waitFor();
  let calls = commits(await callsSince(mark));
  assert.deepEqual(calls.map((c) => c.args.ops[0].patch), [{ name: 'Base' }, { name: null }]);

  // Suppress and unsuppress from the row button.
  mark = await callCount();
  await row(page, 'Cylinder 1').hover();
  await row(page, 'Cylinder 1').getByRole('button', { name: 'Suppress' }).click();
  await row(page, 'Cylinder 1').getByText('suppressed').waitFor();
  await row(page, 'Cylinder 1').getByRole('button', { name: 'Unsuppress' }).click();
  await waitFor(async () => (await row(page, 'Cylinder 1').getByText('suppressed').count()) === 0, 'unsuppressed');

  // A sphere joined to the box, moved above the cut: after the box.
  await page.getByRole('button', { name: 'Add feature' }).click();
  await page.getByRole('menuitem', { name: 'Sphere' }).click();
  await page.getByTestId('feature-status').getByText('OK').waitFor();
  await editor(page).getByRole('button', { name: 'OK', exact: true }).last().click();
  await row(page, 'Sphere 1').waitFor();
  await row(page, 'Sphere 1').focus();
  await page.keyboard.press('Alt+ArrowUp');
  const order = async () => (await history(page).locator('[data-feature]').all()).length && (await history(page).locator('[data-feature]').evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label'))));
  await waitFor(async () => JSON.stringify(await order()) === JSON.stringify(['Box 1', 'Sphere 1', 'Cylinder 1']), 'the sphere above the cut');
  calls = commits(await callsSince(mark));
  assert.deepEqual(calls.map((c) => c.args.ops[0].op), ['suppress_feature', 'suppress_feature', 'add_feature', 'move_feature']);
  const boxId = await row(page, 'Box 1').getAttribute('data-feature');
  assert.equal(calls[3].args.ops[0].after, boxId);

  // Roll back above everything with Home, and to the end with End.
  mark = await callCount();
  const bar = page.getByRole('slider', { name: 'Rollback bar' });
  await bar.focus();
  await page.keyboard.press('Home');
  await waitFor(async () => (await bar.getAttribute('aria-valuetext')) === '0 of 3 features', 'rolled back');
  await page.getByRole('slider', { name: 'Rollback bar' }).focus();
  await page.keyboard.press('End');
  await waitFor(async () => (await page.getByRole('slider', { name: 'Rollback bar' }).getAttribute('aria-valuetext')) === 'All features', 'rolled forward');
  calls = commits(await callsSince(mark));
  assert.deepEqual(calls.map((c) => c.args.ops), [[{ op: 'set_rollback', to: '@start' }], [{ op: 'set_rollback' }]]);

  // A sketch used by an extrude that a pattern repeats: deleted with both,
  // the pattern first. The AI client builds them (the program names new
  // features itself: "Linear pattern 1").
  const modelId = await page.evaluate(() => document.querySelector('[data-model]')?.getAttribute('data-model'));
  const reply = await bot.call('apply_operations', {
    modelId,
    ops: [
      { op: 'add_feature', feature: { type: 'sketch', id: 'sk', plane: { base: 'XY', offset: 20 }, profiles: [{ kind: 'rect', center: [0, 0], width: 10, height: 10 }] } },
      { op: 'add_feature', feature: { type: 'extrude', id: 'ex', sketch: 'sk', distance: 5 } },
      { op: 'add_feature', feature: { type: 'linear_pattern', id: 'pt', features: ['ex'], direction: [1, 0, 0], count: 2, spacing: 15 } },
    ],
  });
  assert.ok(reply.result, JSON.stringify(reply.error));
  await row(page, 'Linear pattern 1').waitFor();
  mark = await callCount();
  await row(page, 'Sketch 1').click();
  await page.keyboard.press('Delete');
  const dialog = page.getByRole('dialog', { name: 'Delete Sketch 1?' });
  await dialog.getByText('Used by: Extrude 1, Linear pattern 1.').waitFor();
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
  await waitFor(async () => (await row(page, 'Sketch 1').count()) === 0, 'the sketch deleted');
  calls = commits(await callsSince(mark));
  assert.deepEqual(calls[0].args.ops, [
    { op: 'delete_feature', id: 'pt' },
    { op: 'delete_feature', id: 'ex' },
    { op: 'delete_feature', id: 'sk' },
  ]);
});

test('AI clients: changes announced by name, own commits silent, a created part announced', async () => {
  const { page } = session;
  const modelId = await page.evaluate(() => document.querySelector('[data-model]')?.getAttribute('data-model'));
  const got = await host.invoke('get_document', { modelId });
  assert.ok(got.ok, JSON.stringify(got));
  const doc = got.value.document;
  const sphere = doc.features.find((f) => f.type === 'sphere');
  // The last test ended on the window's own delete, whose reply may still be
  // on its way: the client's change names the client, and is announced all
  // the same.
  const reply = await bot.call('apply_operations', { modelId, ops: [{ op: 'suppress_feature', id: sphere.id, suppressed: true }] });
  assert.ok(reply.result, JSON.stringify(reply.error));
  await waitForToast(page, 'CAD Bot updated Part 1 (1 change)', 'suppressed Sphere 1');
  await page.getByTestId('external-edit').getByText('CAD Bot').waitFor();
  const revision = (await host.invoke('get_document', { modelId })).value.report.revision;
  await waitStatus(page, `Part 1 rebuilt (revision ${revision}) · CAD Bot`);

  // The window's own commits (every earlier test) announced nothing: the
  // only notices of changes, on screen now or shown since the page opened,
  // are the client's.
  const notices = [
    ...(await page.getByText(/updated Part 1/).allTextContents()),
    ...(await toastsShown(page)).map((t) => t.text).filter((t) => /updated Part 1/.test(t)),
  ];
  assert.ok(notices.length > 0 && notices.every((t) => t.startsWith('CAD Bot updated Part 1')), JSON.stringify(notices));

  // A client without a name, creating a part.
  const anonymous = await connectAiClient(host, '');
  try {
    const made = await anonymous.call('new_part', { name: 'Plate' });
    assert.ok(made.result, JSON.stringify(made.error));
    await waitForToast(page, 'AI assistant created Plate');
    // A 40 × 30 profile sketch the client adds opens in the profile form;
    // extruded by 10 in the window it gives 12,000 mm³.
    const added = await anonymous.call('apply_operations', {
      modelId: made.result.modelId,
      ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [0, 0], width: 40, height: 30 }] } }],
    });
    assert.ok(added.result, JSON.stringify(added.error));
    await waitForToast(page, 'AI assistant updated Plate (1 change)', 'added Sketch 1');
    await page.getByTestId('app-shell').getByText('Plate').first().waitFor();
    await row(page, 'Sketch 1').dblclick();
    await page.getByRole('dialog', { name: 'Edit Sketch' }).waitFor();
    await editor(page).getByRole('button', { name: 'Cancel', exact: true }).last().click();
    await page.getByRole('button', { name: 'Add feature' }).click();
    await page.getByRole('menuitem', { name: 'Extrude' }).click();
    await page.getByRole('dialog', { name: 'New Extrude' }).waitFor();
    await page.getByTestId('feature-status').getByText('OK').waitFor();
    await editor(page).getByRole('button', { name: 'OK', exact: true }).last().click();
    await row(page, 'Extrude 1').waitFor();
    await waitFor(async () => (await inspectorText(page)).includes('12,000 mm³'), 'the extruded volume');
  } finally {
    anonymous.close();
  }
});

// A commit the program refuses after an "OK" preview: the controller puts
// the committed meshes back, and the status line says nothing more of the
// preview (the refusal is in the box above it). The commit is made to fail
// at the host: its operations are swapped for an edit of a feature that is
// not there.
test('a refused commit leaves the editor open with its refusal and no stale "OK"', async () => {
  const { page, problems } = session;
  const meshes = meshLog(page);
  await row(page, 'Extrude 1').dblclick();
  const extrude = page.getByRole('dialog', { name: 'Edit Extrude' });
  await extrude.waitFor();
  const distance = extrude.getByRole('textbox', { name: /^distance$/i });
  await distance.fill(String(Number(await distance.inputValue()) + 5));
  const status = extrude.getByTestId('feature-status');
  await status.getByText('OK', { exact: false }).waitFor();
  await waitFor(() => meshes.some((m) => m.includes('/preview')), 'the preview meshes');
  const route = (url) => url.pathname === '/invoke' && url.searchParams.get('name') === 'apply_operations';
  await page.route(route, async (r) => {
    const args = JSON.parse(r.request().postData() || '{}');
    if (args.dryRun !== false) return r.continue();
    await r.continue({ postData: JSON.stringify({ ...args, ops: [{ op: 'update_feature', id: 'no_such_feature', patch: { distance: 1 } }] }) });
  });
  try {
    const mark = await callCount();
    const seen = meshes.length;
    await extrude.getByRole('button', { name: 'OK', exact: true }).last().click();
    const refusal = extrude.getByRole('alert');
    await refusal.waitFor();
    assert.match(await refusal.textContent(), /no feature with id .no_such_feature. \(nothing was applied/);
    await status.getByText('Waiting for changes…', { exact: true }).waitFor();
    await waitFor(() => meshes.slice(seen).some((m) => !m.includes('/preview')), 'the committed meshes again');
    // Nothing previewed or committed since, within a fixed window (a slow
    // machine can only make this pass too easily); the last meshes asked
    // for are the committed ones.
    await sleep(400);
    assert.equal(await status.textContent(), 'Waiting for changes…');
    assert.ok(!meshes.at(-1).includes('/preview'), JSON.stringify(meshes.slice(seen)));
    const calls = await callsSince(mark);
    assert.equal(dryRuns(calls).length, 0, JSON.stringify(dryRuns(calls).map((c) => c.args.ops)));
    assert.equal(commits(calls).length, 1);
  } finally {
    await page.unroute(route);
  }
  await extrude.getByRole('button', { name: 'Cancel', exact: true }).last().click();
  await extrude.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});

// An AI client's change while an editor is open puts the committed meshes
// back; the editor's draft, its operations unchanged, is previewed again on
// the new revision instead of "OK" over the committed model.
test("an AI client's change while an editor is open leaves the editor's preview shown", async () => {
  const { page, problems } = session;
  const meshes = meshLog(page);
  const modelId = await page.evaluate(() => document.querySelector('[data-model]')?.getAttribute('data-model'));
  const name = (await host.invoke('get_document', { modelId })).value.document.name;
  await row(page, 'Extrude 1').dblclick();
  const extrude = page.getByRole('dialog', { name: 'Edit Extrude' });
  await extrude.waitFor();
  const distance = extrude.getByRole('textbox', { name: /^distance$/i });
  await distance.fill(String(Number(await distance.inputValue()) + 5));
  await extrude.getByTestId('feature-status').getByText('OK', { exact: false }).waitFor();
  await waitFor(() => meshes.some((m) => m.includes('/preview')), 'the preview meshes');
  const mark = await callCount();
  const seen = meshes.length;
  const reply = await bot.call('apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XY', offset: 30 }, profiles: [{ kind: 'rect', center: [0, 0], width: 5, height: 5 }] } }],
  });
  assert.ok(reply.result, JSON.stringify(reply.error));
  await waitForToast(page, `CAD Bot updated ${name} (1 change)`);
  await waitFor(() => meshes.slice(seen).some((m) => m.includes('/preview')), () => `the preview again (asked for since the change: ${JSON.stringify(meshes.slice(seen))})`);
  await extrude.getByTestId('feature-status').getByText('OK', { exact: false }).waitFor();
  // One dry run for the new revision, and no other within a fixed window
  // (a slow machine can only make this pass too easily); the last meshes
  // asked for are the preview's.
  await sleep(400);
  const runs = dryRuns(await callsSince(mark));
  assert.equal(runs.length, 1, JSON.stringify(runs.map((c) => c.args.ops)));
  assert.ok(meshes.at(-1).includes('/preview'), JSON.stringify(meshes.slice(seen)));
  const previewAt = meshes.length;
  await extrude.getByRole('button', { name: 'Cancel', exact: true }).last().click();
  await waitFor(() => meshes.slice(previewAt).some((m) => !m.includes('/preview')), 'the committed meshes again');
  assert.deepEqual(problems, []);
});

test('files: save proposals and panels, export names and messages, a STEP model made a part, undo with nothing to undo', async () => {
  const { page } = session;
  // An opened STEP file turned into a part proposes Bracket.lvcad beside it.
  const opened = await bot.call('open_file', { path: bracket });
  assert.ok(opened.result, JSON.stringify(opened.error));
  await waitStatus(page, 'Loaded Bracket (1 body)').catch(() => undefined);
  await page.getByText('Bracket').first().waitFor();
  await runCommand(page, 'Edit as Part');
  await waitForToast(page, 'is now an editable part');

  let mark = await callCount();
  await host.scriptDialogs([null]);
  await page.keyboard.press('Control+s');
  await waitFor(async () => (await callsSince(mark, 'pick_save_file')).length === 1, 'the save panel');
  const [panel] = await callsSince(mark, 'pick_save_file');
  assert.equal(panel.args.defaultPath, join(dir, 'Bracket.lvcad'));
  // No error follows the dismissed panel within a fixed window (a slow
  // machine can only make this pass too easily).
  await sleep(300);
  assert.equal(await page.getByRole('status').filter({ hasText: 'Could not save' }).count(), 0);

  // Saved for real: "Saved Bracket.lvcad", and a rebuild keeps it saved.
  await host.scriptDialogs([join(dir, 'Bracket.lvcad')]);
  await page.keyboard.press('Control+s');
  await waitForToast(page, 'Saved Bracket.lvcad');
  assert.ok(existsSync(join(dir, 'Bracket.lvcad')));

  // Export named "plate" in the panel writes plate.step.
  mark = await callCount();
  await host.scriptDialogs([join(dir, 'plate')]);
  await runCommand(page, 'Export STEP');
  await waitForToast(page, 'Exported STEP');
  const [exportPanel] = await callsSince(mark, 'pick_save_file');
  assert.equal(exportPanel.args.extension, 'step');
  assert.ok(existsSync(join(dir, 'plate.step')), 'plate.step written');

  // STL: the toast names the path and its size.
  await host.scriptDialogs([join(dir, 'plate.stl')]);
  await runCommand(page, 'Export STL');
  const kb = await waitFor(() => (existsSync(join(dir, 'plate.stl')) ? (statSync(join(dir, 'plate.stl')).size / 1024).toFixed(1) : null), 'plate.stl');
  await waitForToast(page, 'Exported STL', `${join(dir, 'plate.stl')} · ${kb} KB`);

  // A dismissed export sets "Ready".
  await host.scriptDialogs([null]);
  await runCommand(page, 'Export OBJ');
  await waitStatus(page, 'Ready');

  // Undo on a part with nothing to undo: the back end's words, no toast.
  const toasts = await page.getByRole('status').count();
  await runCommand(page, 'New Part');
  await status(page).getByText(/^Created Part \d+$/).waitFor();
  await page.keyboard.press('Control+z');
  await waitFor(async () => /undo/i.test((await status(page).textContent()) ?? ''), 'the undo message');
  assert.ok((await page.getByRole('status').count()) <= toasts + 1);
});
