// The window's frame pieces over the real back end on the test host: the
// licences dialog with the notices the program ships, unsaved work (the
// title, the close and quit questions, autosave snapshots and recovery
// after a crash), the capture dialog of the render view, the section panel,
// and the palette's order.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { closeEverything, connectAiClient, filesUnder, openPage, pagePerFile, runCommand, startHost, startSession, tempFolder, test, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const notices = readFileSync(join(here, '../../../resources/THIRD_PARTY_NOTICES.md'), 'utf8');
const dir = tempFolder('lv-frame-');

let host;
let browser;
let ai;

let session;

before(async () => {
  session = await startSession({ aiClient: 'Test Assistant' });
  ({ host, browser, ai } = session);
});

after(async () => {
  await session?.close();
});

// The cases on the file's host share one page; the crash cases start hosts
// and pages of their own.
const open = pagePerFile(() => ({ host, browser }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const callsSince = async (h, mark) => (await h.recorded()).calls.slice(mark);
const callCount = async (h) => (await h.recorded()).calls.length;

// A part an AI client builds: never saved, so it has unsaved changes.
async function buildPart(client, name, size = [30, 20, 10]) {
  const created = await client.call('new_part', { name });
  assert.ok(created.result, JSON.stringify(created.error));
  const modelId = created.result.modelId;
  const applied = await client.call('apply_operations', { modelId, ops: [{ op: 'add_feature', feature: { type: 'box', size } }] });
  assert.ok(applied.result, JSON.stringify(applied.error));
  return modelId;
}

test('licences: About opens the notices the program ships, cut into one section per package; the filter narrows them', async () => {
  const { page, problems } = await open(host.url + '/');
  await runCommand(page, 'About');
  const about = page.getByRole('dialog', { name: 'About Lumovessa' });
  await about.getByText('Lumovessa includes open-source software. See Third-party licenses for their notices.').waitFor();
  await about.getByRole('button', { name: 'Third-party licenses' }).click();
  const dialog = page.getByRole('dialog', { name: 'Third-party licenses' });
  const sections = notices.split('\n').filter((l) => /^#{1,2} /.test(l)).length;
  await dialog.getByText(`${sections} sections`, { exact: true }).waitFor();
  await dialog.getByRole('region', { name: 'react-dom 19.3.1' }).waitFor();
  await dialog.getByRole('textbox', { name: 'Filter licenses' }).fill('web view');
  await dialog.getByText(`1 of ${sections} sections match`, { exact: true }).waitFor();
  assert.equal(await dialog.getByRole('region').count(), 1);
  assert.match(await dialog.getByRole('region').getAttribute('aria-label'), /^qtwebengine-everywhere-src /);
  assert.deepEqual(problems, []);
});

test('unsaved work: a part an AI client builds is unsaved in the title; closing asks; quitting answers cancel_close or confirm_close', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  await buildPart(ai, 'Gusset');
  await page.waitForFunction(() => document.title === '• Gusset — Lumovessa');

  // Closing from the browser asks; Cancel keeps the part.
  await page.getByTestId('model-row').getByRole('button', { name: 'Close model' }).click();
  const closing = page.getByRole('dialog', { name: 'Close with unsaved changes?' });
  await closing.getByText('Do you want to save the changes to Gusset?').waitFor();
  await closing.getByRole('button', { name: 'Cancel' }).click();
  await closing.waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('model-row').count(), 1);

  // The window is asked to close: Cancel answers cancel_close, Don't Save
  // confirm_close.
  // The answer is a request of its own that reaches the host when it does,
  // not with the dialog's going (on a starved machine, well after it): the
  // answers since `mark`, once there is one.
  const answers = async (mark) => {
    const given = async () => (await callsSince(host, mark)).map((c) => c.name).filter((n) => /_close$/.test(n));
    await waitFor(async () => (await given()).length > 0, 'the answer to the close request');
    return given();
  };
  let mark = await callCount(host);
  await host.post('/_test/close-requested', '');
  const quitting = page.getByRole('dialog', { name: 'Quit with unsaved changes?' });
  await quitting.getByRole('button', { name: 'Cancel' }).click();
  await quitting.waitFor({ state: 'detached' });
  assert.deepEqual(await answers(mark), ['cancel_close']);
  mark = await callCount(host);
  await host.post('/_test/close-requested', '');
  await quitting.getByRole('button', { name: "Don't Save" }).click();
  await quitting.waitFor({ state: 'detached' });
  assert.deepEqual(await answers(mark), ['confirm_close']);
  assert.deepEqual(problems, []);
});

test('the render view captures a PNG of the chosen size through the save panel, and the section panel closes without ending the section', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  await buildPart(ai, 'Block');
  await page.getByText('Test Assistant updated Block (1 change)').waitFor();

  // Section view: on, its handle shown; closing the panel keeps the cut.
  // From the starting view (above the part) the upper half is cut away.
  await runCommand(page, 'Section view');
  const panel = page.getByRole('region', { name: 'Section view' });
  await panel.waitFor();
  const section = () => page.evaluate(() => ({ plane: window.lumovessaViewer.getSection(), handle: window.lumovessaViewer.handleVisible }));
  assert.deepEqual(await section(), { plane: { normal: [0, 0, 1], offset: 5, flip: false }, handle: true });
  await panel.getByRole('button', { name: 'Close panel (keeps the section)' }).click();
  await panel.waitFor({ state: 'detached' });
  assert.deepEqual(await section(), { plane: { normal: [0, 0, 1], offset: 5, flip: false }, handle: false });
  await runCommand(page, 'Section view');
  await page.waitForFunction(() => window.lumovessaViewer.getSection() === null);

  // Render view → Capture → a custom size → Save PNG.
  await runCommand(page, 'Render mode');
  await page.getByRole('button', { name: 'Capture' }).click();
  const dialog = page.getByRole('dialog', { name: 'Capture image' });
  await dialog.getByRole('radio', { name: 'Custom…' }).check();
  await dialog.getByRole('spinbutton', { name: 'Width' }).fill('96');
  await dialog.getByRole('spinbutton', { name: 'Height' }).fill('64');
  await dialog.getByText('96 × 64 px, anti-aliased (supersampled), from the current camera.').waitFor();
  const target = join(dir, 'Block render.png');
  await host.scriptDialogs([target]);
  const mark = await callCount(host);
  await dialog.getByRole('button', { name: 'Save PNG' }).click();
  await page.getByText('Image saved', { exact: true }).waitFor();
  await page.getByText(target, { exact: true }).waitFor();
  await dialog.waitFor({ state: 'detached' });
  const picked = (await callsSince(host, mark)).find((c) => c.name === 'pick_save_file');
  assert.equal(picked.args.defaultPath, 'Block render.png');
  assert.equal(picked.args.extension, 'png');
  const png = readFileSync(target);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [96, 64]);
  // The render view is still on (Escape closed nothing else).
  await page.getByRole('button', { name: 'Capture' }).waitFor();
  assert.deepEqual(problems, []);
});

test('the palette ranks "ex" by where it matches and keeps the registry order among equal matches', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  await buildPart(ai, 'Plate');
  await page.getByText('Test Assistant updated Plate (1 change)').waitFor();
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  await palette.getByRole('textbox', { name: 'Command' }).fill('ex');
  const rows = await palette.getByRole('option').allTextContents();
  // The titles that start with "ex" come first, in the registry's order
  // (the part's file commands before its features, then the other
  // editors' commands); then the others.
  const titles = ['Export…', 'Export STEP', 'Export STL', 'Export 3MF', 'Export OBJ', 'Export Sketch as DXF…', 'Extrude'];
  // A row's text runs on into its group and shortcut: the longest title it
  // starts with is its title.
  const titleOf = (r) => titles.filter((t) => r.startsWith(t)).sort((a, b) => b.length - a.length)[0];
  assert.deepEqual(rows.slice(0, 7).map(titleOf), titles, JSON.stringify(rows));
  const prefixed = rows.map((r) => /^ex/i.test(r));
  assert.ok(prefixed.indexOf(false) > 0 && prefixed.lastIndexOf(true) < prefixed.indexOf(false), JSON.stringify(rows));
  await page.keyboard.press('Escape');
  assert.deepEqual(problems, []);
});

test('autosave snapshots an unsaved part once per revision; after a crash the next start offers it and recovers it unsaved', async () => {
  const crashHome = join(dir, 'crash-home');
  mkdirSync(crashHome);
  const first = await startHost({ LV_TESTHOST_HOME: crashHome });
  let second;
  try {
    const prefs = await first.invoke('set_preferences', { prefs: { autosaveSeconds: 1 } });
    assert.equal(prefs.ok, true, JSON.stringify(prefs.value));
    const { page, context } = await openPage(browser, first.url + '/');
    const client = await connectAiClient(first, 'Test Assistant');
    const modelId = await buildPart(client, 'Bracket');
    const snapshots = async () => (await first.recorded()).calls.filter((c) => c.name === 'recovery_snapshot' && c.args.modelId === modelId).length;
    // Ticks every second: one snapshot for the revision, however many ticks.
    await waitFor(async () => (await snapshots()) > 0, 'the first snapshot');
    // No second snapshot of the same revision comes within a fixed window
    // of a few ticks: a slow machine can only make this pass too easily
    // (fewer ticks), never fail.
    await sleep(2500);
    assert.equal(await snapshots(), 1);
    await client.call('apply_operations', { modelId, ops: [{ op: 'add_feature', feature: { type: 'box', size: [5, 5, 5], center: [40, 0, 0] } }] });
    await waitFor(async () => (await snapshots()) > 1, 'the snapshot of the next revision');
    // As above: a fixed window in which no further snapshot comes.
    await sleep(2500);
    assert.equal(await snapshots(), 2);
    client.close();
    await context.close();
    await first.kill();

    second = await startHost({ LV_TESTHOST_HOME: crashHome });
    const next = await openPage(browser, second.url + '/');
    const offer = next.page.getByRole('dialog', { name: 'Recover unsaved work' });
    await offer.getByText('Lumovessa did not shut down cleanly last time. These had unsaved changes:').waitFor();
    await offer.getByRole('button', { name: 'Recover part' }).click();
    await next.page.getByText('Recovered Bracket', { exact: true }).waitFor();
    await next.page.waitForFunction(() => document.title === '• Bracket — Lumovessa');
    assert.deepEqual((await next.page.getByTestId('model-row').allTextContents()).map((t) => t.replace(/\d+$/, '')), ['Bracket']);
    assert.deepEqual(next.problems, []);
    await next.context.close();
  } finally {
    await first.stop();
    await second?.stop();
  }
});

// The document file of a model's snapshot in a home's recovery folder.
function snapshotFile(home, modelId) {
  const found = filesUnder(home).find((p) => p.endsWith(`/${modelId}.lvcad`) && p.includes('recovery'));
  assert.ok(found, `no snapshot of ${modelId} under ${home}`);
  return join(home, found);
}

test('recovering some of several snapshots after a crash: a damaged one toasts while the other recovers; the rest stay offered', async () => {
  const crashHome = join(dir, 'crash-home-several');
  mkdirSync(crashHome);
  const first = await startHost({ LV_TESTHOST_HOME: crashHome });
  let second;
  try {
    await first.invoke('set_preferences', { prefs: { autosaveSeconds: 1 } });
    const { context } = await openPage(browser, first.url + '/');
    const client = await connectAiClient(first, 'Test Assistant');
    const ids = {};
    for (const name of ['Alpha', 'Beta', 'Gamma']) ids[name] = await buildPart(client, name);
    // The host records a command when it arrives, before it runs: the crash
    // below must come after the snapshots are on disk, not after they were asked for.
    const snapshotted = async () => new Set((await first.recorded()).calls.filter((c) => c.name === 'recovery_snapshot').map((c) => c.args.modelId));
    const written = () => Object.values(ids).every((id) => filesUnder(crashHome).some((p) => p.endsWith(`/${id}.lvcad`) && p.includes('recovery')));
    await waitFor(async () => (await snapshotted()).size >= 3 && written(), 'the three snapshots on disk');
    assert.equal((await snapshotted()).size, 3);
    client.close();
    await context.close();
    await first.kill();
    writeFileSync(snapshotFile(crashHome, ids.Beta), 'not a part\n');

    second = await startHost({ LV_TESTHOST_HOME: crashHome });
    const { page, problems, context: next } = await openPage(browser, second.url + '/');
    const offer = page.getByRole('dialog', { name: 'Recover unsaved work' });
    await offer.getByRole('button', { name: 'Recover all' }).waitFor();
    await offer.getByRole('checkbox', { name: 'Recover Gamma' }).uncheck();
    await offer.getByRole('button', { name: 'Recover 2 selected' }).click();
    await page.getByTestId('toast').filter({ hasText: 'Recovered Alpha' }).waitFor();
    const failed = page.getByTestId('toast').filter({ hasText: 'Could not recover Beta' });
    await failed.waitFor();
    assert.equal(await failed.getAttribute('data-kind'), 'error');
    assert.deepEqual((await page.getByTestId('model-row').allTextContents()).map((t) => t.replace(/\d+$/, '')), ['Alpha']);

    // Still offered: the damaged snapshot and the one left unticked.
    await offer.getByRole('checkbox', { name: 'Recover Gamma' }).waitFor();
    for (const box of await offer.getByRole('checkbox').all()) {
      if ((await box.getAttribute('aria-label')) !== 'Recover Gamma') await box.uncheck();
    }
    await offer.getByRole('button', { name: 'Recover 1 selected' }).click();
    await page.getByTestId('toast').filter({ hasText: 'Recovered Gamma' }).waitFor();
    assert.deepEqual((await page.getByTestId('model-row').allTextContents()).map((t) => t.replace(/\d+$/, '')), ['Alpha', 'Gamma']);
    assert.deepEqual(problems, []);
    await next.close();
  } finally {
    await first.stop();
    await second?.stop();
  }
});
