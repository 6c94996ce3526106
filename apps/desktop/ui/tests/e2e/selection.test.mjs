// The viewport's selection through rebuilds, over the real back end on the
// test host: picked edges stay on the same edges when a change lists the
// body's elements in another order (the ids move), and an edge the change
// takes away leaves the selection instead of landing on another edge; the
// inspector's count and lengths follow.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { frames, openPage, startSession, tempFolder, waitFor } from './harness.mjs';

const dir = tempFolder('lv-selection-');
const home = join(dir, 'home');
mkdirSync(home);

let session;

before(async () => {
  session = await startSession({ env: { HOME: home } });
});

after(async () => {
  await session?.close();
});

async function makePart(name, features) {
  const { host } = session;
  const created = await host.invoke('new_part', { name });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const modelId = created.value.modelId;
  const applied = await host.invoke('apply_operations', { modelId, ops: features.map((feature) => ({ op: 'add_feature', feature })) });
  assert.equal(applied.ok, true, JSON.stringify(applied.value));
  return (await host.invoke('get_model', { modelId })).value;
}

async function screenOf(page, point) {
  return page.evaluate((p) => {
    const e = window.lumovessaViewer;
    e.finishAnimations?.();
    const s = e.projectToScreen(p);
    const r = e.canvas.getBoundingClientRect();
    return { x: r.left + s.x, y: r.top + s.y };
  }, point);
}

async function click(page, point, ctrl = false) {
  const at = await screenOf(page, point);
  if (ctrl) await page.keyboard.down('Control');
  await page.mouse.click(at.x, at.y);
  if (ctrl) await page.keyboard.up('Control');
}

// The selected edges as the viewer holds them: id and the middle of the
// box of its polyline, rounded to a micrometre.
const selectedEdges = (page) =>
  page.evaluate(() => {
    const e = window.lumovessaViewer;
    return e.getSelection().map((r) => {
      const line = e.getEdgePolyline(r);
      const lo = [Infinity, Infinity, Infinity];
      const hi = [-Infinity, -Infinity, -Infinity];
      for (let i = 0; i < line.length; i += 3) {
        for (let a = 0; a < 3; ++a) {
          lo[a] = Math.min(lo[a], line[i + a]);
          hi[a] = Math.max(hi[a], line[i + a]);
        }
      }
      return { kind: r.kind, id: r.id, middle: lo.map((v, a) => Math.round(((v + hi[a]) / 2) * 1000) / 1000) };
    });
  });

const inspectorRow = (page, label) =>
  page.evaluate((l) => {
    for (const row of document.querySelectorAll('[data-testid="inspector"] [data-testid="inspector-row"]'))
      if (row.children[0]?.textContent?.trim() === l) return row.children[1]?.textContent?.trim() ?? '';
    return null;
  }, label);

const shownMesh = (page) => page.evaluate(() => [...window.lumovessaViewer.bodies.keys()].map((k) => k));

test('picked edges follow their names through suppress and unsuppress; an edge taken away leaves the selection', async () => {
  // A plate 100 x 60 x 10 with a cut cylinder: the cut comes first in the
  // listing of the plate's edges, so suppressing it moves the ids of the
  // plate's own edges.
  const plate = await makePart('Plate', [
    { id: 'f1', type: 'box', size: [100, 60, 10], corner: [0, 0, 0] },
    { id: 'f2', type: 'cylinder', radius: 5, height: 30, base: [20, 30, -5], operation: 'cut' },
  ]);
  const { page, problems, context } = await openPage(session.browser, session.host.url + '/');
  context.setDefaultTimeout(60_000);
  await page.waitForFunction(() => window.lumovessaViewer && window.lumovessaViewer.bodies.size === 1);
  await page.evaluate(() => {
    const e = window.lumovessaViewer;
    e.setView('iso', { fit: true, animate: false });
    e.finishAnimations();
  });
  await frames(page);
  const key = (await shownMesh(page))[0];
  assert.ok(key.startsWith(`${plate.modelId}/`), key);

  // The top's right and front edges and a piece of the hole's rim.
  await click(page, [100, 45, 10]);
  await click(page, [70, 0, 10], true);
  await click(page, [20 + 5 * Math.cos(-Math.PI / 4), 30 + 5 * Math.sin(-Math.PI / 4), 10], true);
  const inspector = page.getByTestId('inspector');
  await inspector.getByText('3 edges selected').waitFor();
  const picked = await selectedEdges(page);
  assert.deepEqual(picked.slice(0, 2).map((e) => e.middle), [[100, 30, 10], [50, 0, 10]]);
  const plateLength = 60 + 100;
  const rimLength = Number(String(await inspectorRow(page, 'Length (3 edges)')).replace(/[^0-9.]/g, '')) - plateLength;
  assert.ok(rimLength > 0 && rimLength < 2 * Math.PI * 5, `a piece of the rim: ${rimLength}`);

  const history = page.getByRole('tree', { name: 'Feature history' });
  const cylinder = history.getByRole('treeitem', { name: 'Cylinder 1', exact: true });
  await cylinder.hover();
  await cylinder.getByRole('button', { name: 'Suppress' }).click();
  await cylinder.getByText('suppressed').waitFor();
  // The rim went with the cut; the plate's edges stay selected where they
  // are, under the ids the plate alone gives them.
  await inspector.getByText('2 edges selected').waitFor();
  const plain = await selectedEdges(page);
  assert.deepEqual(plain.map((e) => e.middle), [[100, 30, 10], [50, 0, 10]]);
  assert.notDeepEqual(plain.map((e) => e.id), picked.slice(0, 2).map((e) => e.id), 'the ids moved');
  await waitFor(async () => (await inspectorRow(page, 'Length (2 edges)')) === '160 mm', 'the two edges\' length');

  await page.screenshot({ path: join(dir, 'selection-suppressed.png') });
  await cylinder.getByRole('button', { name: 'Unsuppress' }).click();
  await waitFor(async () => (await cylinder.getByText('suppressed').count()) === 0, 'unsuppressed');
  await waitFor(async () => JSON.stringify((await selectedEdges(page)).map((e) => e.id)) === JSON.stringify(picked.slice(0, 2).map((e) => e.id)), 'the cut plate\'s ids again');
  assert.deepEqual((await selectedEdges(page)).map((e) => e.middle), [[100, 30, 10], [50, 0, 10]]);
  await inspector.getByText('2 edges selected').waitFor();
  assert.deepEqual(problems, []);
});
