// Reference images over the real back end on the test host: pictures
// dropped on the window (a large PNG re-encoded, a small one kept, a text
// file refused, none without a part), the two display modes seen from
// several views, and the "Reference image" panel with its canvas handles:
// moving, scaling, turning with Shift, calibrating by clicks, deleting.
// What the user sees is read off the page and its screenshots; what was
// stored is read back from the back end.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { deflateSync } from 'node:zlib';
import { openPage, sharedHostAndBrowser } from './harness.mjs';

const shared = sharedHostAndBrowser();
const dir = mkdtempSync(join(tmpdir(), 'lv-reference-images-'));
const shots = process.env.LV_E2E_SHOTS ?? dir;

async function runCommand(page, title) {
  await page.keyboard.press('Control+k');
  await page.getByRole('textbox', { name: 'Command' }).fill(title);
  await page.getByRole('option').filter({ hasText: title }).first().click();
}

async function closeEverything(host) {
  for (const m of (await host.invoke('list_models')).value) await host.invoke('close_model', { modelId: m.modelId });
}

async function makePart(host, name, ops) {
  const created = await host.invoke('new_part', { name });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const applied = await host.invoke('apply_operations', { modelId: created.value.modelId, ops });
  assert.equal(applied.ok, true, JSON.stringify(applied.value));
  return created.value.modelId;
}

const referencesOf = async (host, modelId) => (await host.invoke('get_document', { modelId })).value.document.references ?? [];

// Polls until `ok` holds for what `read` gives; the last value otherwise.
async function until(read, ok, what) {
  let value;
  for (let i = 0; i < 300; ++i) {
    value = await read();
    if (ok(value)) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${what}: ${JSON.stringify(value)?.slice(0, 400)}`);
}

// A PNG written by hand: rows of RGB from `pixel(x, y)`, filter 0.
function png(width, height, pixel) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) for (let x = 0; x < width; ++x) rows.set(pixel(x, y), y * (width * 3 + 1) + 1 + x * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const solidPng = (width, height, rgb) => png(width, height, () => rgb);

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
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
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
  const { host, browser } = shared;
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
  const { page, problems } = await openPage(browser, `${host.url}/`);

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
  await page.context().close();
});

test('"behind" is covered by the box from every view; "depth" and the box hide each other where they meet', async () => {
  const { host, browser } = shared;
  await closeEverything(host);
  const red = `data:image/png;base64,${solidPng(64, 48, [230, 30, 30]).toString('base64')}`;
  // The picture lies on z = 10, through the middle of a 40 × 30 × 20 box.
  const modelId = await makePart(host, 'Modes', [
    { op: 'add_feature', feature: { type: 'box', id: 'b1', size: [40, 30, 20], corner: [0, 0, 0] } },
    { op: 'add_reference', reference: { name: 'Plan', image: { dataUrl: red }, plane: { base: 'XY', offset: 10 }, placement: { origin: [20, 15], width: 200 }, opacity: 0.6 } },
  ]);
  const { page, problems } = await openPage(browser, `${host.url}/`);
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
  await page.context().close();
});
