// The window's commands, frame and services over the real back end on the
// test host: the ribbon and palette before and after a model is open, the
// title bar with three models, the view requests of an AI client on the
// control socket, preferences written once per burst with the theme and
// the navigation preset following them.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { imageLook, ownCommandsSettled, pagePerFile, startSession, tempFolder, test, waitFor } from './harness.mjs';

const dir = tempFolder('lv-commands-');
// The program's application-data folder (preferences, recovery, the
// control server's discovery file) lives under this home.
const home = join(dir, 'home');
mkdirSync(home);
const samples = join(dirname(fileURLToPath(import.meta.url)), '../../../../../kernel/adapter/tests/data/step-samples');
const files = { a: join(dir, 'axle.step'), b: join(dir, 'bracket.step'), c: join(dir, 'cover.step') };
copyFileSync(join(samples, 'cylinder.step'), files.a);
copyFileSync(join(samples, 'box.step'), files.b);
copyFileSync(join(samples, 'plate_hole_cut.step'), files.c);

let host;
let browser;
// An AI client on the control socket; it also opens the files (the page
// loads what it opens).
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

const waitStatus = (page, text) => page.getByTestId('status-message').getByText(text, { exact: true }).waitFor();
const callsSince = async (mark) => (await host.recorded()).calls.slice(mark);
const callCount = async () => (await host.recorded()).calls.length;
const ribbonButton = (page, name) => page.getByRole('tabpanel').getByRole('button', { name, exact: true });
// The page writes its preferences after this much quiet (its preferences
// sync's delay).
const kPreferencesQuietMs = 250;
// Waits until the preferences the program holds satisfy `check`.
const storedPrefs = (check, what) =>
  waitFor(async () => {
    const held = await host.invoke('get_preferences');
    return held.ok && check(held.value);
  }, what);

// Shows a ribbon tab's buttons (clicking the selected tab folds them).
async function showTab(page, name) {
  const tab = page.getByRole('tab', { name, exact: true });
  if ((await tab.getAttribute('aria-selected')) !== 'true') await tab.click();
  if ((await page.getByRole('tabpanel').count()) === 0) await tab.click();
}

async function openByAssistant(page, path, loaded) {
  const reply = await ai.call('open_file', { path });
  assert.ok(reply.result, JSON.stringify(reply.error));
  await waitStatus(page, loaded);
  return reply.result.modelId;
}

async function paletteRows(page, query) {
  await page.keyboard.press('Control+k');
  const input = page.getByRole('textbox', { name: 'Command' });
  await input.fill(query);
  const rows = await page.getByRole('option').allTextContents();
  const empty = await page.getByRole('dialog', { name: 'Command palette' }).textContent();
  await page.keyboard.press('Escape');
  return { rows, text: empty };
}

test('commands wait for a model; the palette finds them; three models show "+2"; close all closes them', async () => {
  const { page, problems } = await open(host.url + '/');
  // No model: fitting is refused with its reason, display styles are not.
  const fit = ribbonButton(page, 'Fit All');
  assert.equal(await fit.getAttribute('aria-disabled'), 'true');
  assert.equal(await fit.getAttribute('data-tip-note'), 'Open a model first');
  await showTab(page, 'View');
  assert.equal(await ribbonButton(page, 'Wireframe').getAttribute('aria-disabled'), null);
  assert.equal(await ribbonButton(page, 'Isometric').getAttribute('aria-disabled'), 'true');

  let p = await paletteRows(page, 'zz');
  assert.deepEqual(p.rows, []);
  assert.match(p.text, /No commands match “zz”\./);
  p = await paletteRows(page, 'zoom to fit');
  assert.match(p.rows[0], /^Zoom to fitOpen a model first/);

  await openByAssistant(page, files.a, 'Loaded axle (1 body)');
  assert.equal(await ribbonButton(page, 'Fit All').getAttribute('aria-disabled'), null);
  p = await paletteRows(page, 'close all');
  assert.ok(!p.rows.some((r) => r.startsWith('Close all models')), 'one model: no close all');
  await openByAssistant(page, files.b, 'Loaded bracket (1 body)');
  await openByAssistant(page, files.c, 'Loaded cover (1 body)');
  const title = page.getByLabel('Title bar');
  assert.match(await title.textContent(), /cover\+2/);
  await page.getByRole('button', { name: 'Open models' }).click();
  await page.getByRole('menu').getByText('axle', { exact: false }).first().click();
  assert.match(await title.textContent(), /axle\+2/);

  // Close all through the palette: the models are clean, nothing is asked.
  await page.keyboard.press('Control+k');
  await page.getByRole('textbox', { name: 'Command' }).fill('close all');
  await page.keyboard.press('Enter');
  await page.getByTestId('model-row').first().waitFor({ state: 'detached' });
  assert.doesNotMatch(await title.textContent(), /\+\d/);
  assert.deepEqual(problems, []);
});

test('an AI client\'s view requests: refusals with hints, selection all or nothing, four rendered views, the id as it came', async () => {
  // A window whose viewport cannot start answers every request
  // "ui_unavailable".
  const broken = await browser.newContext({ viewport: { width: 800, height: 600 } });
  await broken.addInitScript(() => {
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return /webgl/.test(String(kind)) ? null : original.call(this, kind, ...rest);
    };
  });
  const brokenPage = await broken.newPage();
  const readyBefore = (await host.recorded()).commands.filter((c) => c === 'ui_ready').length;
  await brokenPage.goto(host.url + '/');
  // The window says it is ready for requests although its viewport never
  // starts.
  await waitFor(
    async () => (await host.recorded()).commands.filter((c) => c === 'ui_ready').length > readyBefore,
    'the window without a viewport to say it is ready',
  );
  {
    const early = await ai.call('get_selection');
    assert.deepEqual(early.error, { code: 'ui_unavailable', message: 'the 3D viewport is not ready' });
    await broken.close();

    const { page, problems } = await open(host.url + '/');
    const modelId = await openByAssistant(page, files.b, 'Loaded bracket (1 body)');
    const model = await ai.call('get_model', { modelId });
    assert.ok(model.result, JSON.stringify(model.error));
    const bodyId = model.result.bodies[0].bodyId ?? model.result.bodies[0].id;

    // The control server checks the view names before the window sees them
    // (the window's own text for them is a unit test's).
    const view = await ai.call('set_view', { view: 'x' });
    assert.deepEqual(view.error, { code: 'bad_request', message: 'view must be front, back, left, right, top, bottom or iso' });
    const mixed = await ai.call('set_selection', {
      items: [
        { modelId, bodyId, kind: 'body' },
        { modelId, bodyId: 'zz', kind: 'body' },
      ],
    });
    assert.equal(mixed.error.code, 'not_found');
    assert.equal(mixed.error.message, `model ${modelId} has no body 'zz'`);
    assert.deepEqual((await ai.call('get_selection')).result, { items: [] });
    const one = await ai.call('set_selection', { items: [{ modelId, bodyId, kind: 'body' }] });
    assert.deepEqual(one.result, { selected: 1, requested: 1 });
    // The window shows what the assistant selected.
    await page.waitForFunction(() => !/Nothing selected/.test(document.querySelector('[data-testid=status-selection]')?.textContent ?? ''));
    const none = await ai.call('set_selection', { items: [] });
    assert.deepEqual(none.result, { selected: 0, requested: 0 });

    // The control server refuses a zero direction itself.
    const bad = await ai.call('render_views', { views: ['iso', { from: [0, 0, 0] }] });
    assert.deepEqual(bad.error, { code: 'bad_request', message: 'a custom view direction must not be zero' });

    // The default views, at a size software rendering finishes within the
    // control server's 15 s once one image has compiled the drawing
    // programs (the first one may not).
    await ai.call('render_views', { views: ['iso'], width: 64, height: 64 });
    const rendered = await ai.call('render_views', { width: 400, height: 300 });
    assert.ok(rendered.result, JSON.stringify(rendered.error));
    const images = rendered.result.images;
    assert.deepEqual(images.map((i) => i.view), ['iso', 'front', 'top', 'right']);
    // Each image is a PNG of 400 × 300 with the body in its middle: the
    // centre differs from the backdrop above it.
    const looks = [];
    for (const i of images) looks.push(await imageLook(page, i.data));
    for (const l of looks) assert.deepEqual(l, { w: 400, h: 300, differs: true });
    assert.equal(new Set(images.map((i) => i.data)).size, 4);

    // The page answers each request with the id the program sent (a
    // number), never converted.
    const answers = (await host.recorded()).calls.filter((c) => c.name === 'ui_response');
    assert.ok(answers.length >= 5, String(answers.length));
    for (const a of answers) assert.equal(typeof a.args.requestId, 'number');

    // Curvature with only a minimum: the window switches to the curvature
    // map (nothing is open, so nothing waits for colours) and says the map
    // is on no model.
    await showTab(page, 'Home');
    await ribbonButton(page, 'Close').click();
    await waitStatus(page, 'Closed bracket');
    const curvature = await ai.call('set_display_mode', { mode: 'curvature', min: 0.1 });
    assert.deepEqual(curvature.result, { modelId: null });
    await showTab(page, 'View');
    assert.equal(await ribbonButton(page, 'Curvature').getAttribute('aria-pressed'), 'true');
    await ai.call('set_display_mode', { mode: 'shaded-edges' });
    assert.deepEqual(problems, []);
  }
});

test('preferences: one write per burst of changes, the dark theme on the page, the navigation preset both ways and after a reload', async () => {
  const { page, problems } = await open(host.url + '/');
  await page.keyboard.press('Control+,');
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.waitFor();
  const mark = await callCount();
  // Three changes within a few milliseconds.
  await page.evaluate(() => {
    const d = document.querySelector('[role="dialog"][aria-label="Settings"]');
    const pick = (group, text) => [...d.querySelectorAll(`[aria-label="${group}"] button`)].find((b) => b.textContent === text).click();
    pick('Theme', 'Dark');
    pick('Display units', 'in');
    pick('Touch mode', 'Off');
  });
  // The write comes on a page timer, which a starved page runs late: wait
  // for it, then for a page timer longer than the quiet it waits for (page
  // timers run in the order they fall due), so that a second write of the
  // burst would have been sent too.
  const prefWrites = async () => (await callsSince(mark)).filter((c) => c.name === 'set_preferences');
  await waitFor(async () => (await prefWrites()).length > 0, 'the preferences to be written');
  await ownCommandsSettled(page, 2 * kPreferencesQuietMs);
  const writes = await prefWrites();
  assert.equal(writes.length, 1);
  assert.equal(writes[0].args.prefs.theme, 'dark');
  assert.equal(writes[0].args.prefs.units, 'in');
  assert.equal(writes[0].args.prefs.touchMode, 'off');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');

  // The preference moves the ribbon's preset; the ribbon's menu moves the
  // preference.
  await settings.getByRole('tab', { name: 'Mouse & view' }).click();
  await settings.getByLabel('Mouse navigation').selectOption('onshape');
  await settings.getByRole('button', { name: 'Done' }).click();
  await showTab(page, 'Home');
  await ribbonButton(page, 'Right-drag orbit').click();
  await page.getByRole('menu').getByText('Shift-orbit', { exact: true }).click();
  await page.keyboard.press('Control+,');
  await settings.getByRole('tab', { name: 'Mouse & view' }).click();
  assert.equal(await settings.getByLabel('Mouse navigation').inputValue(), 'inventor');
  await settings.getByRole('button', { name: 'Done' }).click();
  // A reload drops a write still waiting for its quiet: the program holds
  // the preset before the page goes.
  await storedPrefs((p) => p.navPreset === 'inventor', 'the navigation preset to be written');

  // After a reload the loaded preferences set the theme and the preset.
  await page.reload();
  await page.waitForSelector('body[data-lv-ready]');
  await showTab(page, 'Home');
  await ribbonButton(page, 'Shift-orbit').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
  // Back to the defaults for the tests that follow.
  await page.keyboard.press('Control+,');
  await page.evaluate(() => {
    const d = document.querySelector('[role="dialog"][aria-label="Settings"]');
    const pick = (group, text) => [...d.querySelectorAll(`[aria-label="${group}"] button`)].find((b) => b.textContent === text).click();
    pick('Theme', 'System');
    pick('Display units', 'mm');
  });
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
  await storedPrefs((p) => p.theme === 'system' && p.units === 'mm', 'the default preferences to be written');
  assert.deepEqual(problems, []);
});
