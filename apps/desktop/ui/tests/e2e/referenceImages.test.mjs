// Reference images over the real back end on the test host: pictures
// dropped on the window (a large PNG re-encoded, a small one kept, a text
// file refused, none without a part), the two display modes seen from
// several views, and the "Reference image" panel with its canvas handles:
// moving, scaling, turning with Shift, calibrating by clicks, deleting.
// What the user sees is read off the page and its screenshots; what was
// stored is read back from the back end.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { closeEverything, frames, pagePerFile, png, runCommand, sharedHostAndBrowser, solidPng, tempFolder, test, waitFor } from './harness.mjs';

const shared = sharedHostAndBrowser();
const open = pagePerFile(() => shared);
const dir = tempFolder('lv-reference-images-');
const shots = process.env.LV_E2E_SHOTS ?? dir;

async function makePart(host, name, ops) {
  const created = await host.invoke('new_part', { name });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const applied = await host.invoke('apply_operations', { modelId: created.value.modelId, ops });
  assert.equal(applied.ok, true, JSON.stringify(applied.value));
  return created.value.modelId;
}

const referencesOf = async (host, modelId) => (await host.invoke('get_document', { modelId })).value.document.references ?? [];

// Until `ok` holds for what `read` gives, which it returns (see waitFor: a
// note while it waits shows the last value).
async function until(read, ok, what) {
  let value;
  await waitFor(
    async () => ok((value = await read())),
    () => `${what}: ${JSON.stringify(value)?.slice(0, 400)}`,
  );
  return value;
}

// Noise does not compress: the file is about 3 bytes per pixel.
function noisePng(width, height, seed) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s & 0xff;
  };
  return png(width, height, () => [next(), next(), next()]);
}

// The size of a data URL's picture as the page decodes it.
const imageSize = (page, url) =>
  page.evaluate(async (u) => {
    const img = new Image();
    img.src = u;
    await img.decode();
    return [img.naturalWidth, img.naturalHeight];
  }, url);

const isRed = ([r, g, b]) => r > g + 60 && r > b + 50;

// The page position of a model point (null behind the camera).
const onPage = (page, p) =>
  page.evaluate((q) => {
    const s = window.lumovessaViewer.projectPoint(q);
    const rect = window.lumovessaViewer.canvas.getBoundingClientRect();
    return s ? { x: rect.left + s.x, y: rect.top + s.y } : null;
  }, p);

// The colours of a screenshot at page positions, and how many pixels are red.
function sample(page, data, points) {
  return page.evaluate(
    async ({ d, pts }) => {
      const img = new Image();
      img.src = `data:image/png;base64,${d}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const px = ctx.getImageData(0, 0, c.width, c.height).data;
      let red = 0;
      for (let i = 0; i < px.length; i += 4) if (px[i] > px[i + 1] + 60 && px[i] > px[i + 2] + 50) red += 1;
      const at = (p) => [...px.slice(4 * (Math.round(p.y) * c.width + Math.round(p.x)), 4 * (Math.round(p.y) * c.width + Math.round(p.x)) + 3)];
      return { red, colours: pts.map(at) };
    },
    { d: data, pts: points },
  );
}

async function setView(page, name) {
  await page.evaluate((n) => {
    window.lumovessaViewer.setView(n, { fit: true, animate: false });
    window.lumovessaViewer.finishAnimations();
  }, name);
  await frames(page);
}

// The colours at model points seen from a view, with a screenshot kept.
async function look(page, view, points, shot) {
  await setView(page, view);
  const at = [];
  for (const p of points) at.push(await onPage(page, p));
  const data = (await page.screenshot({ path: join(shots, shot) })).toString('base64');
  return (await sample(page, data, at)).colours;
}

const dropFiles = (host, paths) => host.post('/_test/open-files', paths.join('\n'));
const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor();

test('pictures dropped on the window: none without a part, a text file refused, a large PNG re-encoded, a small one kept', async () => {
  const { host } = shared;
  await closeEverything(host);
  const small = join(dir, 'small.png');
  const big = join(dir, 'big.png');
  const text = join(dir, 'notes.png');
  writeFileSync(small, noisePng(580, 580, 7));
  writeFileSync(big, noisePng(2600, 400, 11));
  writeFileSync(text, 'these are words, not a picture');
  const smallBytes = readFileSync(small);
  assert.ok(smallBytes.length > 1_000_000 && smallBytes.length < 1.96 * 1024 * 1024, `small PNG ${smallBytes.length} bytes`);
  assert.ok(readFileSync(big).length > 3_000_000, 'a 3 MB PNG');
  const { page, problems } = await open(`${host.url}/`);

  // Without a part the picture has nowhere to go.
  await dropFiles(host, [small]);
  await toast(page, 'Open or create a part first');
  await toast(page, 'Reference images are placed in a part, as a tracing underlay.');
  assert.deepEqual((await host.invoke('list_models')).value, []);

  await runCommand(page, 'New Part');
  await page.getByRole('treeitem', { name: 'Part Part 1' }).waitFor();
  const modelId = (await host.invoke('list_models')).value[0].modelId;
  const before = (await host.invoke('get_document', { modelId })).value.document;

  // A text file named like a picture: the error, and nothing else changes.
  await dropFiles(host, [text]);
  await toast(page, 'Could not add notes.png');
  await toast(page, 'the file is not an image this app can read');
  assert.deepEqual((await host.invoke('get_document', { modelId })).value.document, before);
  assert.equal((await host.invoke('list_models')).value.length, 1);
  assert.equal(await page.getByRole('region', { name: 'Reference image' }).count(), 0);

  await dropFiles(host, [big, small]);
  const refs = await until(() => referencesOf(host, modelId), (r) => r.length === 2, 'two references');
  assert.deepEqual(
    refs.map((r) => r.name),
    ['big', 'small'],
  );
  const [bigUrl, smallUrl] = refs.map((r) => r.image.dataUrl);
  assert.match(bigUrl, /^data:image\/jpeg;base64,/);
  const [w, h] = await imageSize(page, bigUrl);
  assert.ok(w === 2560 && Math.abs(h - (400 * 2560) / 2600) <= 1, `re-encoded to ${w} × ${h}`);
  assert.ok((bigUrl.length * 3) / 4 <= 1.96 * 1024 * 1024);
  // The small one is the file, byte for byte.
  assert.equal(smallUrl, `data:image/png;base64,${smallBytes.toString('base64')}`);
  // The last one placed is being edited: its panel is open.
  const panel = page.getByRole('region', { name: 'Reference image' });
  await panel.waitFor();
  await page.waitForFunction(() => document.querySelector('[aria-label="Reference name"]')?.value === 'small');
  await page.screenshot({ path: join(shots, 'reference-dropped.png') });
  assert.deepEqual(problems, []);
});

test('"behind" is covered by the box from every view; "depth" and the box hide each other where they meet', async () => {
  const { host } = shared;
  await closeEverything(host);
  const red = `data:image/png;base64,${solidPng(64, 48, [230, 30, 30]).toString('base64')}`;
  // The picture lies on z = 10, through the middle of a 40 × 30 × 20 box.
  const modelId = await makePart(host, 'Modes', [
    { op: 'add_feature', feature: { type: 'box', id: 'b1', size: [40, 30, 20], corner: [0, 0, 0] } },
    { op: 'add_reference', reference: { name: 'Plan', image: { dataUrl: red }, plane: { base: 'XY', offset: 10 }, placement: { origin: [20, 15], width: 200 }, opacity: 0.6 } },
  ]);
  const { page, problems } = await open(`${host.url}/`);
  const key = `${modelId}/${(await host.invoke('get_model', { modelId })).value.bodies[0].bodyId}`;
  // The box is drawn and the picture loaded.
  await page.waitForFunction(({ k, url }) => window.lumovessaViewer?.getMesh(k) != null && window.lumovessaViewer.imageAspect(url) !== null, { k: key, url: red });

  // Points: the box's top and bottom centres, its front face below and
  // above the picture's plane, and the picture beside the box's outline
  // (where a "behind" picture is not covered, also in front of the box).
  const top = [20, 15, 20];
  const bottom = [20, 15, 0];
  const lowFront = [20, 0, 5];
  const highFront = [20, 0, 15];
  const beside = [-3, 15, 10];
  const before = [-3, -3, 10];
  const behind = {
    top: await look(page, 'top', [top, beside], 'behind-top.png'),
    bottom: await look(page, 'bottom', [bottom, beside], 'behind-bottom.png'),
    iso: await look(page, 'iso', [lowFront, highFront, before], 'behind-iso.png'),
  };
  for (const [view, colours] of Object.entries(behind)) {
    assert.ok(isRed(colours.at(-1)), `${view}: the picture shows beside the box ${colours.at(-1)}`);
    for (const c of colours.slice(0, -1)) assert.ok(!isRed(c), `${view}: the box covers the picture ${c}`);
  }

  // A capture that includes the pictures frames them too: the whole 200 mm
  // wide picture lies inside the image (its corner shows the backdrop), the
  // 40 mm box small in its middle.
  const [captured] = await page.evaluate(() => window.lumovessaViewer.capture(['top'], 300, { axes: false, includeReferences: true }));
  const capturedPng = captured.replace(/^data:image\/png;base64,/, '');
  writeFileSync(join(shots, 'capture-with-pictures.png'), Buffer.from(capturedPng, 'base64'));
  const framed = await sample(page, capturedPng, [{ x: 150, y: 150 }, { x: 4, y: 4 }, { x: 40, y: 150 }]);
  assert.ok(framed.red > 0.4 * 300 * 300, `captured: ${framed.red} red pixels of ${300 * 300}`);
  assert.deepEqual(framed.colours.map(isRed), [false, false, true], `captured: centre, corner, left ${framed.colours}`);
  // The current view captured looks as the screen does: the translucent
  // picture over the backdrop and the box have the screen's colours.
  await setView(page, 'top');
  const onScreen = await look(page, 'top', [beside, top], 'behind-top-again.png');
  const canvasBox = await page.evaluate(() => {
    const r = window.lumovessaViewer.canvas.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const current = await page.evaluate((size) => window.lumovessaViewer.captureCurrent(size), { width: canvasBox.width, height: canvasBox.height });
  const currentPng = current.replace(/^data:image\/png;base64,/, '');
  writeFileSync(join(shots, 'capture-current-top.png'), Buffer.from(currentPng, 'base64'));
  const inCapture = [];
  for (const p of [beside, top]) {
    const q = await onPage(page, p);
    inCapture.push({ x: q.x - canvasBox.x, y: q.y - canvasBox.y });
  }
  const captured2 = (await sample(page, currentPng, inCapture)).colours;
  for (const [i, what] of ['the picture', 'the box'].entries()) {
    assert.ok(captured2[i].every((c, k) => Math.abs(c - onScreen[i][k]) <= 6), `${what}: ${onScreen[i]} on screen, ${captured2[i]} captured`);
  }

  // Chosen in the history, the picture's panel switches it to depth.
  await page.getByRole('treeitem', { name: 'Plan' }).click();
  const panel = page.getByRole('region', { name: 'Reference image' });
  await panel.getByRole('radio', { name: 'In 3D (depth)' }).click();
  await until(() => referencesOf(host, modelId), (r) => r[0]?.mode === 'depth', 'mode depth');
  await panel.getByRole('button', { name: 'Close' }).click();
  await panel.waitFor({ state: 'detached' });
  const depthIso = await look(page, 'iso', [lowFront, highFront, before], 'depth-iso.png');
  assert.ok(isRed(depthIso[0]), `depth: the picture hides the box below its plane ${depthIso[0]}`);
  assert.ok(!isRed(depthIso[1]), `depth: the box above the plane hides the picture ${depthIso[1]}`);
  assert.ok(isRed(depthIso[2]));
  const depthTop = await look(page, 'top', [top, beside], 'depth-top.png');
  assert.ok(!isRed(depthTop[0]) && isRed(depthTop[1]), `depth from the top ${depthTop}`);
  // Over the backdrop both modes blend the picture alike.
  assert.ok(depthTop[1].every((c, i) => Math.abs(c - behind.top[1][i]) <= 6), `the picture's colour ${behind.top[1]} behind, ${depthTop[1]} in depth`);
  const depthBottom = await look(page, 'bottom', [bottom, beside], 'depth-bottom.png');
  assert.ok(!isRed(depthBottom[0]) && isRed(depthBottom[1]), `depth from below ${depthBottom}`);
  assert.deepEqual(problems, []);
});

// A mouse drag in steps, with Shift held when asked.
async function drag(page, from, to, { shift = false, steps = 8 } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  if (shift) await page.keyboard.down('Shift');
  for (let i = 1; i <= steps; ++i) await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

// The page centre of a handle the overlay draws.
const handleAt = (page, selector) =>
  page.locator(selector).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });

test('the reference panel and its handles: move, scale, turn with Shift, calibrate by three clicks, delete', async () => {
  const { host } = shared;
  await closeEverything(host);
  const file = join(dir, 'Sketch photo.png');
  writeFileSync(file, solidPng(64, 48, [230, 30, 30]));
  await host.grant(file);
  const modelId = await makePart(host, 'Traced', [
    { op: 'add_feature', feature: { type: 'sketch', id: 's1', plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [20, 15], width: 40, height: 30 }] } },
    { op: 'add_feature', feature: { type: 'extrude', id: 'e1', sketch: 's1', distance: 20 } },
  ]);
  const { page, problems } = await open(`${host.url}/`);
  const key = `${modelId}/${(await host.invoke('get_model', { modelId })).value.bodies[0].bodyId}`;
  await page.waitForFunction((k) => window.lumovessaViewer?.getMesh(k) != null, key);
  await setView(page, 'iso');

  // The distance arrow of the extrude's end face hides while a navigation tool is on.
  const topFace = await page.evaluate((k) => {
    const e = window.lumovessaViewer;
    for (const id of new Set(e.getMesh(k).faceIds)) {
      const s = e.getFaceSample({ bodyId: k, kind: 'face', id });
      if (s?.planar && s.normal[2] > 0.99) return id;
    }
    return null;
  }, key);
  await page.evaluate(({ k, id }) => window.lumovessaViewer.setSelection([{ bodyId: k, kind: 'face', id }]), { k: key, id: topFace });
  const arrow = page.getByTestId('instant3d');
  await arrow.waitFor();
  await runCommand(page, 'Pan');
  await page.getByText('Done · Esc').first().waitFor();
  await arrow.waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await arrow.waitFor();
  await page.evaluate(() => window.lumovessaViewer.setSelection([]));

  // Placed from above: on XY at the box's centre, 1.2 × its 40 mm, and edited at once.
  await setView(page, 'top');
  await host.scriptDialogs([file]);
  await runCommand(page, 'Reference image…');
  const placed = await until(() => referencesOf(host, modelId), (r) => r.length === 1, 'a reference');
  assert.deepEqual(placed[0].placement, { origin: [20, 15], width: 48 });
  const panel = page.getByRole('region', { name: 'Reference image' });
  await panel.waitFor();
  await panel.getByText('Drag the image to move it, a corner to scale, the round knob to rotate.').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="reference-corner"]').length === 4);
  // Zoomed out so that the whole picture and its handles are on screen beside the panel.
  await page.evaluate(() => {
    window.lumovessaViewer.fitBox([-30, -25, 0], [70, 55, 20]);
    window.lumovessaViewer.finishAnimations();
  });
  await frames(page);
  await page.screenshot({ path: join(shots, 'reference-handles.png') });
  const at = (u, v) => onPage(page, [u, v, 0]);
  const placement = async (ok, what) => (await until(() => referencesOf(host, modelId), (r) => r[0] && ok(r[0].placement), what))[0].placement;
  const near = (a, b, tol) => Math.abs(a - b) <= tol;

  // Moving: the origin follows the pointer on the plane, rounded to 0.001.
  await drag(page, await at(30, 20), await at(35, 22.5));
  let p = await placement((q) => q.origin[0] !== 20, 'moved');
  assert.ok(near(p.origin[0], 25, 0.15) && near(p.origin[1], 17.5, 0.15) && p.width === 48, JSON.stringify(p));
  assert.equal(Math.round(p.origin[0] * 1000), p.origin[0] * 1000);
  const o = p.origin;

  // Scaling: the top-right corner dragged 37.5 mm from the centre makes the 4:3 image 60 mm wide.
  const corners = page.locator('[data-testid="reference-corner"]');
  const topRight = await corners.nth(2).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await drag(page, topRight, await at(o[0] + 30, o[1] + 22.5));
  p = await placement((q) => q.width !== 48, 'scaled');
  assert.ok(near(p.width, 60, 0.2), JSON.stringify(p));
  const width = p.width;

  // Turning with Shift: 37° from up snaps to 30°; straight down is −180, stored as 180.
  const a = (37 * Math.PI) / 180;
  await drag(page, await handleAt(page, '[data-testid="reference-knob"]'), await at(o[0] - 40 * Math.sin(a), o[1] + 40 * Math.cos(a)), { shift: true });
  p = await placement((q) => q.rotation !== undefined, 'turned');
  assert.equal(p.rotation, 30);
  await page.waitForFunction(() => document.querySelector('[aria-label="Angle"]')?.value === '30');
  await drag(page, await handleAt(page, '[data-testid="reference-knob"]'), await at(o[0] + 0.7, o[1] - 40), { shift: true });
  p = await placement((q) => q.rotation !== 30, 'turned down');
  assert.equal(p.rotation, 180);
  assert.equal(p.width, width);

  // Calibrating: three clicks keep the last two; their real distance scales the image about the first of them.
  await panel.getByRole('button', { name: 'Calibrate' }).click();
  await panel.getByText('Click point 1 of 2 on a feature of known size.').waitFor();
  await page.mouse.click(...Object.values(await at(o[0] + 5, o[1] + 10)));
  await panel.getByText('Click point 2 of 2 on a feature of known size.').waitFor();
  await page.mouse.click(...Object.values(await at(o[0] + 5, o[1] - 8)));
  await page.mouse.click(...Object.values(await at(o[0] + 25, o[1] - 8)));
  const prompt = panel.getByText(/^Picked distance .* mm\. Enter the real distance:$/);
  await prompt.waitFor();
  await page.screenshot({ path: join(shots, 'reference-calibration.png') });
  const picked = Number(/Picked distance ([\d.]+) mm/.exec(await prompt.textContent())[1]);
  assert.ok(near(picked, 20, 0.3), `picked ${picked} (the third click replaced the first)`);
  const real = panel.getByRole('textbox', { name: 'Real distance (mm)' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Real distance (mm)');
  await page.keyboard.type('40');
  await page.keyboard.press('Enter');
  const calibrated = (await until(() => referencesOf(host, modelId), (r) => r[0]?.calibration !== undefined, 'calibrated'))[0];
  assert.equal(calibrated.calibration.distance, 40);
  assert.ok(near(calibrated.calibration.p1[0], o[0] + 5, 0.15) && near(calibrated.calibration.p1[1], o[1] - 8, 0.15), JSON.stringify(calibrated.calibration));
  assert.ok(near(calibrated.placement.width, (width * 40) / 20, 1.2), JSON.stringify(calibrated.placement));
  await panel.getByText('Drag the image to move it, a corner to scale, the round knob to rotate.').waitFor();
  assert.equal(await real.count(), 0);

  // Deleting closes the panel and removes the picture.
  const redBefore = (await sample(page, (await page.screenshot()).toString('base64'), [])).red;
  await panel.getByRole('button', { name: 'Delete reference' }).click();
  await panel.waitFor({ state: 'detached' });
  await until(() => referencesOf(host, modelId), (r) => r.length === 0, 'deleted');
  await page.waitForFunction(() => document.querySelector('[data-testid="reference-handles"]') === null);
  await frames(page);
  const redAfter = (await sample(page, (await page.screenshot({ path: join(shots, 'reference-deleted.png') })).toString('base64'), [])).red;
  assert.ok(redBefore > 20_000 && redAfter < 1000, `red pixels ${redBefore} before, ${redAfter} after`);
  assert.deepEqual(problems, []);
});

test('a hole dialog opened during a reference edit still picks positions after the edit ends', async () => {
  const { host } = shared;
  await closeEverything(host);
  const red = `data:image/png;base64,${solidPng(64, 48, [230, 30, 30]).toString('base64')}`;
  const modelId = await makePart(host, 'Plate', [
    { op: 'add_feature', feature: { type: 'box', id: 'b1', size: [40, 30, 20], corner: [0, 0, 0] } },
    { op: 'add_reference', reference: { name: 'Plan', image: { dataUrl: red }, plane: { base: 'XY' }, placement: { origin: [-40, 15], width: 30 } } },
  ]);
  const { page, problems } = await open(`${host.url}/`);
  const key = `${modelId}/${(await host.invoke('get_model', { modelId })).value.bodies[0].bodyId}`;
  await page.waitForFunction((k) => window.lumovessaViewer?.getMesh(k) != null, key);
  await setView(page, 'iso');

  // The picture's edit: its panel and handles.
  await page.getByRole('treeitem', { name: 'Plan' }).click();
  const panel = page.getByRole('region', { name: 'Reference image' });
  await panel.waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="reference-corner"]').length === 4);

  // A hole dialog over it; the edit ends (its panel closed when still open).
  await runCommand(page, 'Hole');
  const dialog = page.getByRole('dialog', { name: 'New Hole' });
  await dialog.waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Picking positions…' }).getAttribute('aria-pressed'), 'true');
  if ((await panel.count()) > 0) await panel.getByRole('button', { name: 'Close' }).click();
  await panel.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelector('[data-testid="reference-handles"]') === null);
  await frames(page);

  // A click on the top face is still the dialog's: it picks the position.
  const top = await onPage(page, [10, 8, 20]);
  await page.mouse.click(top.x, top.y);
  const picked = dialog.getByText(/Start face: the picked face\./);
  await waitFor(() => picked.isVisible(), 'the dialog to take the picked face');
  await page.screenshot({ path: join(shots, 'reference-then-hole.png') });
  const point = () => Promise.all(['u', 'v'].map(async (a) => Number(await dialog.getByRole('textbox', { name: `Point 1 ${a}`, exact: true }).inputValue())));
  await until(point, ([u, v]) => Math.abs(u - 10) < 0.5 && Math.abs(v - 8) < 0.5, 'the picked position');
  assert.deepEqual(problems, []);
});
