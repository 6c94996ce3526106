// The workbench page over the real back end on the test host: start-up
// order and the files handed over at start, opening through the scripted
// file panel, the browser, inspector, status line and toasts, closing,
// the pane widths, a model opened by an AI client over the control socket,
// and the model source's file panels.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { closeEverything, connectAiClient, imageLook, launchBrowser, openPage, pagePerFile, runCommand, startHost, tempFolder, test, toastsShown, viewAtRest, waitFor } from './harness.mjs';

const dir = tempFolder('lv-workbench-');
const files = {
  bracket: join(dir, 'bracket.step'),
  plate: join(dir, 'plate.step'),
  post: join(dir, 'post.step'),
  notes: join(dir, 'notes.txt'),
};

let host;
let browser;

// STEP files written by the back end from parts it builds, then closed, so
// that every page starts with nothing open.
async function writeStep(h, path, name, features) {
  const created = await h.invoke('new_part', { name });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const modelId = created.value.modelId;
  const applied = await h.invoke('apply_operations', { modelId, ops: features.map((feature) => ({ op: 'add_feature', feature })) });
  assert.equal(applied.ok, true, JSON.stringify(applied.value));
  await h.grant(path);
  const exported = await h.invoke('export_model', { modelId, format: 'step', path });
  assert.equal(exported.ok, true, JSON.stringify(exported.value));
  await h.invoke('close_model', { modelId });
}

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  await writeStep(host, files.bracket, 'Bracket', [
    { type: 'box', size: [40, 20, 10] },
    { type: 'box', size: [10, 10, 10], center: [100, 0, 0] },
  ]);
  await writeStep(host, files.plate, 'Plate', [{ type: 'box', size: [60, 40, 5] }]);
  await writeStep(host, files.post, 'Post', [{ type: 'cylinder', radius: 10, height: 30 }]);
  writeFileSync(files.notes, 'not a model\n');
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

// The cases on the file's host share one page; the start-up case and the
// window without WebGL (its init script) open pages of their own.
const open = pagePerFile(() => ({ host, browser }));

// Closes what the back end has open, so that a page starts empty.
const statusText = (page) => page.getByTestId('status-message').textContent();
const waitStatus = (page, text) => page.getByTestId('status-message').getByText(text, { exact: true }).waitFor();
const since = async (h, mark) => (await h.recorded()).calls.slice(mark);
const callCount = async (h) => (await h.recorded()).calls.length;

// Distinct colours over a grid of the viewport's canvas, read after a
// drawn frame (the whole canvas in one read: each read waits for the GPU
// process).
const viewportColours = (page) =>
  page.evaluate(() => {
    const e = window.lumovessaViewer;
    e.drawFrame();
    const gl = e.renderer.getContext();
    const seen = new Set();
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    const all = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, all);
    for (let i = 1; i < 24; ++i) {
      for (let j = 1; j < 24; ++j) {
        const k = (Math.floor((j * h) / 24) * w + Math.floor((i * w) / 24)) * 4;
        seen.add(`${all[k] >> 3},${all[k + 1] >> 3},${all[k + 2] >> 3}`);
      }
    }
    return seen.size;
  });

async function summaryOf(h, path) {
  const list = (await h.invoke('list_models')).value;
  return list.find((m) => m.sourcePath === path);
}

test('start-up: ui_ready before the start-up open; a file named at start and handed over by the system opens once, early drops after it in order, an unsupported file is logged', async () => {
  const h = await startHost({ LUMOVESSA_OPEN: files.bracket });
  try {
    // Handed over before the page exists: the same file again, a text file
    // and two more models, in this order.
    await h.post('/_test/open-files', [files.bracket, files.notes, files.post, files.plate].join('\n'));
    const { page, problems, context } = await openPage(browser, h.url + '/');
    await page.getByTestId('model-row').nth(2).waitFor();
    await waitStatus(page, 'Loaded plate (1 body)');
    const names = await page.getByTestId('model-row').allTextContents();
    assert.deepEqual(names.map((n) => n.replace(/\d+$/, '')), ['bracket', 'post', 'plate']);
    const rec = await h.recorded();
    const order = rec.commands.filter((c) => ['ui_ready', 'startup_args', 'take_pending_open_files', 'open_file'].includes(c));
    assert.deepEqual(order, ['ui_ready', 'startup_args', 'take_pending_open_files', 'open_file', 'open_file', 'open_file']);
    const opened = rec.calls.filter((c) => c.name === 'open_file').map((c) => c.args.path);
    assert.deepEqual(opened, [files.bracket, files.post, files.plate]);
    const warned = rec.calls.filter((c) => c.name === 'log_message' && c.args.level === 'warn').map((c) => c.args.message);
    assert.deepEqual(warned, [`ignored unsupported files: ${files.notes}`]);
    assert.equal(await page.title(), 'plate — Lumovessa');
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    await h.stop();
  }
});

test('opening, browsing, inspecting and closing models with the scripted file panel', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/', { viewport: { width: 1280, height: 800 } });
  assert.equal(await page.title(), 'Lumovessa');
  await page.getByText('No model open.').waitFor();

  // A dismissed panel: "Ready", no toast, no open.
  await host.scriptDialogs([null]);
  let mark = await callCount(host);
  await page.getByRole('button', { name: 'Open STEP file…' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid=progress-card]') === null);
  await waitStatus(page, 'Ready');
  assert.equal(await page.getByTestId('toast').count(), 0);
  assert.deepEqual((await since(host, mark)).map((c) => c.name).filter((n) => n.startsWith('pick_') || n === 'open_file'), ['pick_open_file']);
  const panel = (await host.dialogsShown()).at(-1);
  assert.equal(panel.title, 'Open');
  assert.deepEqual(panel.filters.map((f) => f.name), ['CAD files', 'Lumovessa part', 'Lumovessa assembly', 'Lumovessa drawing', 'STEP']);

  // A STEP chosen in the panel: loaded, its bodies drawn and listed.
  await host.scriptDialogs([files.bracket]);
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByTestId('status-message').getByText(/^Loaded bracket/).waitFor();
  const bracket = await summaryOf(host, files.bracket);
  assert.equal(await statusText(page), `Loaded ${bracket.name} (${bracket.bodies.length} bodies)`);
  assert.equal(await page.getByTestId('body-row').count(), bracket.bodies.length);
  assert.equal(await page.title(), `${bracket.name} — Lumovessa`);
  assert.ok((await viewportColours(page)) > 8, 'the viewport draws the bodies');
  assert.equal(await page.getByTestId('inspector-model-name').textContent(), bracket.name);
  assert.equal(await page.getByTestId('status-bodies').textContent(), `${bracket.bodies.length} bodies`);

  // Open pressed twice quickly starts one open only.
  await host.scriptDialogs([files.plate, files.plate]);
  mark = await callCount(host);
  // Both presses land in one task, before the first open can finish.
  await page.evaluate(() => {
    const open = document.querySelector('[role=tabpanel] button[aria-label="Open"]');
    open.click();
    open.click();
  });
  const plate = () => summaryOf(host, files.plate);
  await waitStatus(page, 'Loaded plate (1 body)');
  const opens = (await since(host, mark)).filter((c) => c.name === 'open_file');
  assert.equal(opens.length, 1);
  assert.equal((await host.invoke('list_models')).value.filter((m) => m.sourcePath === files.plate).length, 1);
  assert.ok(await plate());

  // With two models the active one is bold; selecting a body from the
  // browser shows it in the inspector and the status line.
  const rows = page.getByTestId('model-row');
  assert.equal(await rows.count(), 2);
  assert.match((await rows.nth(1).getAttribute('class')) ?? '', /font-semibold/);
  await page.getByTestId('body-row').last().click();
  await page.getByTestId('selection-title').getByText(bracket.bodies.length ? /./ : /x/).waitFor();
  assert.match(await page.getByTestId('status-selection').textContent(), /^\S/);

  // Closing the active of two activates the other.
  if (process.env.LV_SCREENSHOTS) await page.screenshot({ path: `${process.env.LV_SCREENSHOTS}/workbench.png` });
  await rows.nth(1).getByRole('button', { name: 'Close model' }).click();
  await waitStatus(page, 'Closed plate');
  assert.equal(await rows.count(), 1);
  assert.equal(await page.title(), `${bracket.name} — Lumovessa`);
  assert.doesNotMatch((await rows.nth(0).getAttribute('class')) ?? '', /font-semibold/);

  // A failing open: a file that is gone shows the error toast.
  await host.scriptDialogs([join(dir, 'gone.step')]);
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  // The file chosen in the panel is named: in the toast and the status.
  const toast = page.getByTestId('toast').filter({ hasText: 'Could not open gone.step' });
  await toast.waitFor();
  assert.match(await statusText(page), /^Open failed: gone\.step: .*gone\.step/);
  assert.equal(await toast.getAttribute('data-kind'), 'error');
  await toast.getByRole('button', { name: 'Dismiss notification' }).click();
  await rows.nth(0).getByRole('button', { name: 'Close model' }).click();
  await page.getByText('No model open.').waitFor();
  assert.deepEqual(problems, []);
});

test('pane widths: at 1000 px the model browser stops at 392 px beside a 288 px inspector, at 520 px with it closed', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/', { viewport: { width: 1000, height: 700 } });
  const pane = page.getByTestId('left-pane');
  const handle = page.getByTestId('left-handle');
  const drag = async () => {
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 900, box.y + 210, { steps: 4 });
    await page.mouse.up();
  };
  assert.equal((await pane.boundingBox()).width, 264);
  await drag();
  assert.equal((await pane.boundingBox()).width, 392);
  await handle.dblclick();
  assert.equal((await pane.boundingBox()).width, 264);
  await page.getByTestId('inspector').getByRole('button', { name: 'Hide inspector' }).click();
  await drag();
  assert.equal((await pane.boundingBox()).width, 520);
  assert.deepEqual(problems, []);
});

test('a model an AI client opens over the control socket shows the progress card and loads; its view requests are answered', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  const ai = await connectAiClient(host, 'Test Assistant');
  try {
    // The card may stand for a moment only: watch the page for it.
    await page.evaluate(() => {
      window.lvSawCard = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid=progress-card]')) window.lvSawCard = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    const reply = await ai.call('open_file', { path: files.post });
    assert.ok(reply.result, JSON.stringify(reply.error));
    await waitStatus(page, 'Loaded post (1 body)');
    assert.equal(await page.evaluate(() => window.lvSawCard), true);
    assert.equal(await page.getByTestId('model-row').count(), 1);
    // The window answers the view requests now that it is ready.
    const selected = await ai.call('set_selection', { items: [{ modelId: reply.result.modelId, bodyId: 'nope', kind: 'body' }] });
    assert.equal(selected.error.code, 'not_found');
    assert.deepEqual((await ai.call('get_selection')).result, { items: [] });
    const view = await ai.call('set_view', { view: 'top' });
    assert.deepEqual(view.result, { projection: 'ortho', section: null });
    const closed = await ai.call('close_model', { modelId: reply.result.modelId });
    assert.ok(closed.result, JSON.stringify(closed.error));
    await waitStatus(page, 'Closed post');
  } finally {
    ai.close();
  }
  assert.deepEqual(problems, []);
});

test('a part an AI client builds over the control socket is drawn and announced, its edits reload its meshes, and its views and selection see it', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/');
  const ai = await connectAiClient(host, 'Test Assistant');
  try {
    const created = await ai.call('new_part', { name: 'Gusset' });
    assert.ok(created.result, JSON.stringify(created.error));
    const modelId = created.result.modelId;
    await page.getByText('Test Assistant created Gusset', { exact: true }).waitFor();
    assert.deepEqual(await page.getByTestId('model-row').allTextContents().then((r) => r.map((t) => t.replace(/\d+$/, ''))), ['Gusset']);

    const box = { op: 'add_feature', feature: { type: 'box', size: [30, 20, 10] } };
    const applied = await ai.call('apply_operations', { modelId, ops: [box] });
    assert.ok(applied.result, JSON.stringify(applied.error));
    // A failure lists every notification the page showed: whether the
    // change came with the part's first reading (announced as created) or
    // the toast came and went before this look.
    await page.getByText('Test Assistant updated Gusset (1 change)', { exact: true }).waitFor().catch(async (e) => {
      throw new Error(`${e.message}; shown: ${JSON.stringify(await toastsShown(page))}`);
    });
    await page.getByTestId('body-row').first().waitFor();
    const [model] = (await host.invoke('list_models')).value;
    const shown = () => page.evaluate(() => window.lumovessaViewer.bodyIds());
    assert.deepEqual(await shown(), model.bodies.map((b) => `${modelId}/${b.bodyId}`));
    assert.ok((await viewportColours(page)) > 1);

    // A second box: the new body is loaded beside the first.
    const moved = { op: 'add_feature', feature: { type: 'box', size: [10, 10, 10], center: [60, 0, 0] } };
    assert.ok((await ai.call('apply_operations', { modelId, ops: [moved] })).result);
    const after = (await host.invoke('list_models')).value[0];
    await waitStatus(page, `Gusset rebuilt (revision ${after.revision}) · Test Assistant`);
    await page.waitForFunction((n) => window.lumovessaViewer.bodyIds().length === n, after.bodies.length);
    assert.deepEqual((await shown()).sort(), after.bodies.map((b) => `${modelId}/${b.bodyId}`).sort());

    // The window's view requests know the part: selection and images.
    const bodyId = after.bodies[0].bodyId;
    const selected = await ai.call('set_selection', { items: [{ modelId, bodyId, kind: 'body' }] });
    assert.deepEqual(selected.result, { selected: 1, requested: 1 });
    const got = await ai.call('get_selection');
    assert.deepEqual(got.result.items.map((i) => [i.modelId, i.bodyId, i.kind]), [[modelId, bodyId, 'body']]);
    await ai.call('render_views', { views: ['iso'], width: 64, height: 64 });
    const rendered = await ai.call('render_views', { views: ['iso'], width: 200, height: 150, modelId });
    assert.ok(rendered.result, JSON.stringify(rendered.error));
    const look = await imageLook(page, rendered.result.images[0].data);
    assert.deepEqual(look, { w: 200, h: 150, differs: true });
  } finally {
    ai.close();
  }
  assert.deepEqual(problems, []);
});

test('the model source: a dismissed save panel sends no command; export and text files ask the panel with their extension; mesh errors by HTTP status', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/test/bridge.html');
  const created = await host.invoke('new_part', { name: 'Source' });
  const modelId = created.value.modelId;
  await host.scriptDialogs([null]);
  let mark = await callCount(host);
  const cancelled = await page.evaluate((id) => window.lvSource.exportModel(id, 'stl').then(() => 'resolved', (e) => e), modelId);
  assert.deepEqual(cancelled, { code: 'cancelled', message: 'no file chosen' });
  let calls = await since(host, mark);
  assert.deepEqual(calls.map((c) => c.name), ['pick_save_file']);
  assert.deepEqual(calls[0].args, { title: 'Export STL', filters: [{ name: 'STL', extensions: ['stl'] }], defaultPath: null, extension: 'stl', remember: false });

  await host.scriptDialogs([null]);
  mark = await callCount(host);
  await page.evaluate(() => window.lvSource.saveTextFile('bom', 'a,b\n').catch(() => undefined));
  calls = await since(host, mark);
  assert.deepEqual(calls.map((c) => [c.name, c.args.filters, c.args.extension]), [['pick_save_file', [{ name: 'CSV', extensions: ['csv'] }], 'csv']]);

  const missing = await page.evaluate(() => window.lvSource.fetchMesh('mesh/m9/b1').then(() => 'resolved', (e) => e));
  assert.deepEqual(missing, { code: 'not_found', message: 'mesh mesh/m9/b1: HTTP 404' });
  await host.invoke('close_model', { modelId });
  // The browser reports the refused mesh request itself.
  assert.deepEqual(problems.filter((p) => !p.includes('status of 404')), []);
});

test('a window without a 3D viewport answers view requests "ui_unavailable"', async () => {
  await closeEverything(host);
  // A machine without WebGL: the viewport cannot start.
  const noWebGl = () => {
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return /webgl/i.test(String(type)) ? null : original.call(this, type, ...rest);
    };
  };
  const { page, problems, context } = await openPage(browser, host.url + '/', { initScript: noWebGl });
  await page.getByText('3D viewport unavailable').waitFor();
  const ai = await connectAiClient(host, 'Test Assistant');
  try {
    const view = await ai.call('set_view', { view: 'top' });
    assert.deepEqual([view.error?.code, view.error?.message], ['ui_unavailable', 'the 3D viewport is not ready']);
    const fit = await ai.call('fit', {});
    assert.equal(fit.error?.code, 'ui_unavailable');
  } finally {
    ai.close();
  }
  const rec = await host.recorded();
  assert.ok(rec.calls.some((c) => c.name === 'log_message' && c.args.level === 'error' && c.args.message.startsWith('3D viewport: ')));
  assert.deepEqual(problems.filter((p) => !p.includes('WebGL')), []);
  await context.close();
});

// A point over a face of each body (by body key), in page pixels: the
// middle one of the grid points where the viewer's own picking finds a
// face of it, away from its edges (the same face 4 px around, so that a
// click rounded to whole pixels lands on it too), once the view has stood
// still for a few frames (a model is fitted into view once it is drawn).
const pointsOverBodies = async (page) => {
  await viewAtRest(page);
  return page.evaluate(() => {
    const e = window.lumovessaViewer;
    const r = e.canvas.getBoundingClientRect();
    const hits = {};
    const same = (a, b) => b?.kind === 'face' && b.bodyId === a.bodyId && b.id === a.id;
    for (let i = 2; i < 40; ++i) {
      for (let j = 2; j < 30; ++j) {
        const x = Math.round((i * r.width) / 42);
        const y = Math.round((j * r.height) / 32);
        const hit = e.pick(x, y);
        if (hit?.kind !== 'face' || ![[4, 0], [-4, 0], [0, 4], [0, -4]].every(([dx, dy]) => same(hit, e.pick(x + dx, y + dy)))) continue;
        (hits[hit.bodyId] ??= []).push({ x: r.left + x, y: r.top + y });
      }
    }
    const bodies = Object.fromEntries(Object.entries(hits).map(([k, list]) => [k, list[Math.floor(list.length / 2)]]));
    return { bodies, empty: { x: r.left + 8, y: r.top + r.height - 8 } };
  });
};

test('the pop-ups over the viewport: context menus, the mouse gesture, the toolbox, select-other into the exact measurement, the magnifier and a navigation tool; a long press in the browser', async () => {
  await closeEverything(host);
  const { page, problems } = await open(host.url + '/', { viewport: { width: 1280, height: 800 } });
  await host.scriptDialogs([files.bracket]);
  await page.getByRole('button', { name: 'Open STEP file…' }).click();
  await page.getByTestId('status-message').getByText(/^Loaded bracket/).waitFor();
  const bracket = await summaryOf(host, files.bracket);
  const { bodies, empty } = await pointsOverBodies(page);
  const [firstKey] = Object.keys(bodies).sort();
  const over = bodies[firstKey];
  const menu = page.getByRole('menu');

  // A right click on a body: its face, selection and body actions.
  await page.mouse.click(over.x, over.y, { button: 'right' });
  assert.match(await menu.textContent(), /^Face \d+ · /);
  await menu.getByRole('menuitem', { name: 'Hide body' }).click();
  await page.getByRole('button', { name: '1 hidden · Show all' }).waitFor();
  // On empty space: the view and display choices, and "Show all bodies".
  await page.mouse.click(empty.x, empty.y, { button: 'right' });
  for (const item of ['Zoom to fit', 'Normal to (nearest view)', 'Isometric']) await menu.getByRole('menuitem', { name: item }).waitFor();
  await menu.getByRole('menuitemcheckbox', { name: 'Wireframe' }).waitFor();
  await menu.getByRole('menuitem', { name: 'Show all bodies' }).click();
  await page.getByRole('button', { name: '1 hidden · Show all' }).waitFor({ state: 'detached' });

  // A right drag straight up is the "Top" gesture.
  await page.mouse.move(over.x, over.y);
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(over.x, over.y - 60, { steps: 6 });
  assert.equal(await page.getByTestId('radial-menu').getAttribute('aria-label'), 'Mouse gestures');
  await page.mouse.up({ button: 'right' });
  await page.getByTestId('radial-menu').waitFor({ state: 'detached' });
  await page.waitForFunction(() => {
    const d = window.lumovessaViewer.viewDirection();
    return Math.abs(d[2] + 1) < 1e-3;
  });

  // S: the toolbox at the pointer, in the model context; Escape closes it.
  const points = await pointsOverBodies(page);
  const top = points.bodies[firstKey];
  await page.mouse.move(top.x, top.y);
  await page.keyboard.press('s');
  const toolbox = page.getByRole('dialog', { name: 'Shortcut toolbox' });
  await toolbox.getByText('Model', { exact: true }).waitFor();
  // A query that matches nothing in every run. Letters alone may not: the
  // recent file "bracket" is found through its path, and the random part
  // of this file's temporary folder holds, now and then, the query's
  // letters in order (a folder "lv-workbench-CbtTzZ" lists it for "zz").
  // "§" is in no command's text and never in that folder's name.
  await toolbox.getByRole('textbox', { name: 'Search all commands' }).fill('zz§');
  await toolbox.getByText('No commands match “zz§”.').waitFor();
  await page.keyboard.press('Escape');
  await toolbox.waitFor({ state: 'detached' });

  // Select other by the palette's keys (the pointer stays over the body):
  // the list of what lies under it; Enter selects the first, and the
  // inspector measures that face exactly.
  const runByKeys = async (title) => {
    await page.keyboard.press('Control+k');
    await page.getByRole('textbox', { name: 'Command' }).fill(title);
    await page.keyboard.press('Enter');
  };
  await runByKeys('Select other');
  const list = page.getByRole('listbox', { name: 'Select other' });
  await list.getByText('Select other · Tab / wheel to cycle').waitFor();
  const first = (await list.getByRole('option').first().textContent()).replace(/^\d+/, '');
  assert.match(first, /^Face \d+ · /);
  if (process.env.LV_SCREENSHOTS) await page.screenshot({ path: `${process.env.LV_SCREENSHOTS}/select-other.png` });
  await page.keyboard.press('Enter');
  await list.waitFor({ state: 'detached' });
  const inspector = page.getByTestId('inspector');
  await inspector.getByText(first.split(' · ')[0], { exact: true }).waitFor();
  // The note says what the back end's answer says (an imported model is
  // measured on the exact solid its import holds).
  const faceId = Number(/^Face (\d+)/.exec(first)[1]);
  const measured = await host.invoke('measure', { modelId: bracket.modelId, a: { kind: 'face', bodyId: firstKey.split('/')[1], id: faceId } });
  assert.equal(measured.ok, true, JSON.stringify(measured.value));
  const note = measured.value.exact ? 'exact' : 'approx.';
  await page.waitForFunction((n) => document.querySelector('[data-testid=inspector]').textContent.includes(`Geometry${n}`), note);
  await inspector.getByText('Surface', { exact: true }).waitFor();
  assert.equal(await inspector.getByText(measured.value.a.geometry, { exact: true }).count(), 1);
  assert.deepEqual(await inspector.locator('[data-testid=bbox-table] tbody th').allTextContents(), ['X', 'Y', 'Z']);

  // The magnifier and a navigation tool show their chips; Escape ends the
  // magnifier, "Done · Esc" the tool.
  await runByKeys('Magnifying glass');
  const chip = page.getByTestId('magnifier-chip');
  assert.equal(await chip.textContent(), 'Magnifying glass3.0×Wheel: magnification · click selectsDone · Esc');
  if (process.env.LV_SCREENSHOTS) await page.screenshot({ path: `${process.env.LV_SCREENSHOTS}/magnifier.png` });
  await page.keyboard.press('Escape');
  await chip.waitFor({ state: 'detached' });
  await runByKeys('Pan');
  await page.getByTestId('navtool-chip').getByRole('button', { name: 'Done · Esc' }).click();
  await page.getByTestId('navtool-chip').waitFor({ state: 'detached' });

  // The single-key preset: a right click opens the marking menu at the
  // click and the context menu beside it; both close on Escape.
  await page.getByTestId('status-bar').getByRole('button', { name: 'Classic' }).click();
  await page.getByRole('menuitemcheckbox', { name: /^Marking menu/ }).click();
  await page.mouse.click(top.x, top.y, { button: 'right' });
  const marking = page.getByTestId('radial-menu');
  assert.equal(await marking.getAttribute('aria-label'), 'Marking menu');
  assert.deepEqual(await marking.getByRole('menuitem').allTextContents(), ['Repeat', 'Extrude', 'Redo', 'Hole', 'Sketch', 'Look At', 'Undo', 'Delete']);
  const menuBox = await menu.filter({ hasText: /^Face / }).boundingBox();
  // (The click lands on whole pixels and the menu's box may sit a pixel
  // or two off its anchor.)
  assert.ok(Math.abs(menuBox.x - top.x - 150) <= 3 && Math.abs(menuBox.y - top.y - 30) <= 3, JSON.stringify([menuBox, top]));
  await page.keyboard.press('Escape');
  await marking.waitFor({ state: 'detached' });
  await menu.first().waitFor({ state: 'detached' });

  // A long press on a body row opens its menu; that first touch turns
  // touch mode on (taller rows).
  const row = page.getByTestId('body-row').first();
  const box = await row.boundingBox();
  const at = { clientX: box.x + 40, clientY: box.y + box.height / 2, bubbles: true, pointerType: 'touch', pointerId: 7, isPrimary: true, button: 0 };
  await row.dispatchEvent('pointerdown', at);
  await menu.getByRole('menuitem', { name: 'Isolate' }).waitFor();
  await row.dispatchEvent('pointerup', at);
  await page.waitForFunction(() => document.querySelector('[data-testid=body-row]').getBoundingClientRect().height === 40);
  assert.equal(bracket.bodies.length, Object.keys(bodies).length);
  assert.deepEqual(problems, []);
});

test('the empty-part card keeps clear of every tool panel: beside it, below it, or out of sight while there is no room', async () => {
  await closeEverything(host);
  // An empty part (a reference picture, no features), so that the reference
  // panel opens too; without bodies there is no section view to open.
  const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const created = await host.invoke('new_part', { name: 'Blank' });
  const modelId = created.value.modelId;
  const added = await host.invoke('apply_operations', {
    modelId,
    ops: [{ op: 'add_reference', reference: { name: 'Plan', image: { dataUrl: pixel }, plane: { base: 'XY' }, placement: { origin: [0, 0], width: 50 } } }],
  });
  assert.equal(added.ok, true, JSON.stringify(added.value));
  const { page, problems } = await open(host.url + '/', { viewport: { width: 1280, height: 800 } });
  const card = page.getByTestId('empty-part');
  const column = page.getByTestId('tool-panels');
  await card.getByText('Blank is empty').waitFor();
  const centred = await card.boundingBox();
  const viewport = await page.getByRole('main', { name: '3D viewport' }).boundingBox();
  assert.ok(Math.abs(centred.x + centred.width / 2 - (viewport.x + viewport.width / 2)) <= 1, 'centred without a panel');

  const apart = (a, b) => a.x >= b.x + b.width || b.x >= a.x + a.width || a.y >= b.y + b.height || b.y >= a.y + a.height;
  // The card once placed for the panel: shown clear of it, or not shown.
  const settled = async (what) => {
    let last;
    await waitFor(
      async () => {
        const c = (await card.isVisible()) ? await card.boundingBox() : null;
        const p = await column.boundingBox();
        last = { c, p };
        return p && p.width > 0 && (!c || apart(c, p));
      },
      () => `${what}: card ${JSON.stringify(last?.c)} clear of the panels ${JSON.stringify(last?.p)}`,
    );
    return last;
  };
  // Each panel opened and closed as a user would: its command toggles it,
  // the picture's panel opens from the history and has a Close button.
  const command = (title) => ({ open: () => runCommand(page, title), close: () => runCommand(page, title) });
  const panels = {
    Measure: command('Measure'),
    'Design check': command('Design check'),
    'Surface analysis': command('Surface analysis'),
    'Mass properties': command('Mass properties'),
    'Appearance & materials': command('Appearance & materials'),
    Parameters: command('Parameters'),
    'Reference image': {
      open: () => page.getByRole('treeitem', { name: 'Plan' }).click(),
      close: () => page.getByRole('region', { name: 'Reference image' }).getByRole('button', { name: 'Close' }).click(),
    },
  };
  for (const [name, { open, close }] of Object.entries(panels)) {
    await open();
    const { c } = await settled(name);
    assert.ok(c, `${name}: there is room for the card at 1280 × 800`);
    await page.screenshot({ path: join(dir, `empty-card-${name.replace(/\W+/g, '-')}.png`) });
    await close();
    await column.waitFor({ state: 'detached' });
    assert.deepEqual(await card.boundingBox(), centred, `${name}: centred again once the panel is closed`);
  }

  // A narrow window: beside the panel there is no room, below it there is
  // (a short panel), then none (a tall one): the card is not shown.
  await page.setViewportSize({ width: 960, height: 800 });
  await runCommand(page, 'Mass properties');
  const below = await settled('narrow, short panel');
  assert.ok(below.c && below.c.y >= below.p.y + below.p.height, `below the panel: ${JSON.stringify(below)}`);
  await page.screenshot({ path: join(dir, 'empty-card-below.png') });
  await runCommand(page, 'Mass properties');
  await column.waitFor({ state: 'detached' });
  await page.setViewportSize({ width: 960, height: 600 });
  await runCommand(page, 'Design check');
  const none = await settled('narrow, tall panel');
  await page.screenshot({ path: join(dir, 'empty-card-none.png') });
  if (none.c) assert.ok(apart(none.c, none.p));
  await runCommand(page, 'Design check');
  await column.waitFor({ state: 'detached' });
  await card.waitFor({ state: 'visible' });
  assert.deepEqual(problems, []);
});
