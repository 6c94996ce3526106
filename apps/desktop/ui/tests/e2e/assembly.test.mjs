// The assembly editor over the real back end on the test host: a new
// assembly, two part files inserted, a mate picked in the viewport while the
// DOF count follows, a component dragged with the mates kept, the bill of
// materials saved as CSV and read back, interference (also after an AI
// client pushed one part into the other), the exploded view, and an AI
// client's mate announced by name.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { frames, openPage, runCommand, startSession, tempFolder, waitFor } from './harness.mjs';

const dir = tempFolder('lv-assembly-');
const home = join(dir, 'home');
mkdirSync(home);
const part = (name, size) => JSON.stringify({ schema: 'lumovessa.part/1', name, units: 'mm', features: [{ id: 'f1', type: 'box', size, corner: [0, 0, 0] }] });
const files = { plate: join(dir, 'plate.lvcad'), block: join(dir, 'block.lvcad'), bom: join(dir, 'out', 'Assembly-1-bom.csv'), assembly: join(dir, 'out', 'pair.lvasm') };
writeFileSync(files.plate, part('Plate', [100, 60, 10]));
writeFileSync(files.block, part('Block', [20, 20, 20]));
mkdirSync(join(dir, 'out'));

let host;
let browser;
let ai;

let session;

before(async () => {
  session = await startSession({ env: { HOME: home }, aiClient: 'AI assistant' });
  ({ host, browser, ai } = session);
});

after(async () => {
  await session?.close();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const waitStatus = (page, text) => page.getByTestId('status-message').getByText(text, { exact: true }).waitFor();
const calls = async () => (await host.recorded()).calls;
const named = async (name, since = 0) => (await calls()).slice(since).filter((c) => c.name === name);


// The centre of a body's face whose normal points along `dir`, on screen
// (after the frames that show the current camera).
async function faceOnScreen(page, key, dir) {
  await frames(page);
  await sleep(300);
  return page.evaluate(
    ({ key, dir }) => {
      const e = window.lumovessaViewer;
      const mesh = e.getMesh(key);
      for (const id of mesh.faceIds) {
        const s = e.getFaceSample({ bodyId: key, kind: 'face', id });
        if (!s) continue;
        if (s.normal[0] * dir[0] + s.normal[1] * dir[1] + s.normal[2] * dir[2] < 0.99) continue;
        const rect = e.canvas.getBoundingClientRect();
        const p = e.projectToScreen(s.point);
        return { id, x: rect.left + p.x, y: rect.top + p.y };
      }
      return null;
    },
    { key, dir },
  );
}

async function setView(page, view) {
  await page.evaluate((v) => {
    window.lumovessaViewer.setView(v, { fit: true, animate: false });
    window.lumovessaViewer.finishAnimations();
  }, view);
  await frames(page);
}

const waitColor = (page, key, colour) =>
  page.waitForFunction(([k, c]) => `#${window.lumovessaViewer.bodies.get(k).color.getHexString()}` === c, [key, colour]);
const bodyColor = (page, key) => page.evaluate((k) => `#${window.lumovessaViewer.bodies.get(k).color.getHexString()}`, key);
const bodyOffset = (page, key) => page.evaluate((k) => [...window.lumovessaViewer.bodies.get(k).group.matrix.elements], key);

test('assembly: insert, mate with the DOF count, drag, BOM CSV, interference, exploded view, an AI client', async () => {
  // The page's bridge sends each command as one fetch: count the drag
  // solves in flight.
  const initScript = () => {
    const send = window.fetch;
    const count = { now: 0, max: 0, total: 0 };
    window.lvSolves = count;
    window.fetch = function (url, init) {
      if (typeof url !== 'string' || !url.includes('name=solve_assembly')) return send.call(this, url, init);
      count.now += 1;
      count.total += 1;
      count.max = Math.max(count.max, count.now);
      return send.call(this, url, init).finally(() => {
        count.now -= 1;
      });
    };
  };
  const { page, problems } = await openPage(browser, host.url + '/', { initScript });
  // Each step below answers within seconds; a minute is patience enough on
  // a loaded machine.
  page.setDefaultTimeout(60_000);
  try {
    await scenario(page, problems);
  } catch (e) {
    await page.screenshot({ path: join(dir, 'failure.png') });
    console.log(`failure screenshot: ${join(dir, 'failure.png')}; selection ${await page.evaluate(() => JSON.stringify(window.lumovessaViewer.getSelection()))}`);
    throw e;
  }
});

async function scenario(page, problems) {
  await runCommand(page, 'New Assembly');
  await waitStatus(page, 'Created Assembly 1');
  assert.deepEqual((await named('new_assembly')).map((c) => c.args.name), ['Assembly 1']);

  // A saved plate, then a block 20 mm past the plate's largest x.
  for (const [path, name] of [
    [files.plate, 'Plate'],
    [files.block, 'Block'],
  ]) {
    await page.getByRole('button', { name: 'Insert component', exact: true }).click();
    await host.scriptDialogs([path]);
    await page.getByRole('button', { name: 'Browse for a file…' }).click();
    await page.getByText(`Inserted ${name}`, { exact: true }).waitFor();
  }
  const inserts = await named('apply_assembly_operations');
  assert.deepEqual(inserts[0].args.ops, [{ op: 'add_component', component: { source: { path: files.plate } } }]);
  assert.deepEqual(inserts[1].args.ops, [{ op: 'add_component', component: { source: { path: files.block }, transform: { position: [120, 0, 0] } } }]);
  await page.getByTestId('solve-chip').getByText('Under defined · 6 DOF', { exact: true }).waitFor();
  assert.equal(await page.getByTestId('dof-badge').textContent(), 'DOF 6');

  // Mate: the block's bottom, then the plate's top, picked in the viewport.
  const block = 'm1/c2/b0';
  const plate = 'm1/c1/b0';
  await page.getByRole('button', { name: 'Add mate', exact: true }).first().click();
  const editor = page.getByRole('region', { name: 'New mate' });
  await editor.waitFor();
  const beforeOptions = (await named('mate_options')).length;
  await setView(page, 'bottom');
  const bottom = await faceOnScreen(page, block, [0, 0, -1]);
  await page.mouse.click(bottom.x, bottom.y);
  await editor.getByText('Block · face').waitFor();
  await setView(page, 'top');
  const top = await faceOnScreen(page, plate, [0, 0, 1]);
  await page.mouse.click(top.x, top.y);
  await editor.getByText(/^Plate · face/).waitFor();
  await editor.getByText('Suggested for plane + plane: Coincident').waitFor();
  assert.equal((await named('mate_options')).length - beforeOptions, 1);
  assert.equal(await editor.getByRole('radio', { name: 'Coincident' }).getAttribute('aria-checked'), 'true');
  await editor.getByRole('button', { name: 'Add mate' }).click();
  await page.getByTestId('solve-chip').getByText('Under defined · 3 DOF', { exact: true }).waitFor();
  const mateCall = (await named('apply_assembly_operations')).at(-1);
  assert.equal(mateCall.args.strict, true);
  assert.equal(mateCall.args.ops[0].op, 'add_mate');
  assert.equal(mateCall.args.ops[0].mate.type, 'coincident');
  const revision = (await host.invoke('get_assembly', { modelId: 'm1' })).value.report.revision;
  await waitStatus(page, `Assembly 1 solved (revision ${revision}, under constrained, 3 DOF)`);

  // Two picks on one component.
  await page.getByRole('button', { name: 'Add mate', exact: true }).first().click();
  await editor.waitFor();
  const blockTop = await faceOnScreen(page, block, [0, 0, 1]);
  await page.mouse.click(blockTop.x, blockTop.y);
  await setView(page, 'front');
  const blockFront = await faceOnScreen(page, block, [0, -1, 0]);
  await page.mouse.click(blockFront.x, blockFront.y);
  await editor.getByText('Pick entities on at least two different components.').waitFor();
  assert.equal(await editor.getByRole('button', { name: 'Add mate' }).isDisabled(), true);
  await editor.getByRole('button', { name: 'Cancel' }).last().click();
  await editor.waitFor({ state: 'detached' });

  // Move Component: the block follows the pointer on the plate; one
  // update_component batch, not strict, on release.
  await setView(page, 'top');
  await runCommand(page, 'Move Component');
  await page.getByTestId('move-pill').waitFor();
  const mark = (await calls()).length;
  const from = await faceOnScreen(page, block, [0, 0, 1]);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(from.x + 5 * i, from.y + 3 * i);
  await page.mouse.up();
  await page.waitForFunction(async () => true);
  const commit = await waitFor(async () => (await named('apply_assembly_operations', mark))[0], 'the drag to commit');
  assert.ok(commit, 'the drag committed');
  assert.equal(commit.args.strict, false);
  assert.deepEqual(
    commit.args.ops.map((o) => [o.op, o.id]),
    [['update_component', 'c2']],
  );
  assert.ok((await named('solve_assembly', mark)).length >= 1);
  const solvesSeen = await page.evaluate(() => window.lvSolves);
  assert.equal(solvesSeen.max, 1, JSON.stringify(solvesSeen));
  console.log(`drag: ${solvesSeen.total} solves for 8 pointer moves`);
  // The window's own edits are never announced.
  assert.equal(await page.getByTestId('toast').filter({ hasText: 'updated Assembly 1' }).count(), 0);
  const moved = (await host.invoke('get_assembly', { modelId: 'm1' })).value.report.components.find((c) => c.id === 'c2');
  assert.ok(Math.abs(moved.matrix[3] - 120) > 1 || Math.abs(moved.matrix[7]) > 1, 'the block moved');
  assert.ok(Math.abs(moved.matrix[11] - 10) < 1e-6, 'the block stays on the plate');
  // A press on the fixed plate is not taken by the tool: it selects as
  // usual and solves nothing.
  const solves = (await named('solve_assembly')).length;
  const onPlate = await faceOnScreen(page, plate, [0, 0, 1]);
  await page.mouse.click(onPlate.x, onPlate.y);
  await page.waitForFunction((id) => window.lumovessaViewer.getSelection().some((r) => r.bodyId === 'm1/c1/b0' && r.id === id), onPlate.id);
  assert.equal((await named('solve_assembly')).length, solves);
  await page.keyboard.press('Escape');
  await page.getByTestId('move-pill').waitFor({ state: 'detached' });

  // Bill of materials saved as CSV and read back.
  await runCommand(page, 'Bill of Materials');
  const bom = page.getByRole('region', { name: 'Bill of materials' });
  await bom.getByTestId('bom-table').waitFor();
  await host.scriptDialogs([files.bom]);
  await bom.getByRole('button', { name: 'Save CSV…' }).click();
  await page.getByText('BOM saved', { exact: true }).waitFor();
  const shown = (await host.dialogsShown()).at(-1);
  assert.deepEqual([shown.title, shown.fileName, shown.filters], ['Save', 'Assembly-1-bom.csv', [{ name: 'CSV', extensions: ['csv'] }]]);
  const csv = readFileSync(files.bom, 'utf8');
  const lines = csv.split('\r\n');
  assert.equal(lines[0], 'Item,Name,Quantity,Source,Path,Volume (mm³),Mass each (g),Mass total (g),Components');
  assert.match(lines[1], /^1,Plate,1,path,.*plate\.lvcad,60000\.000,\d+\.\d{3},\d+\.\d{3},c1$/);
  assert.match(lines[2], /^2,Block,1,path,.*block\.lvcad,8000\.000,\d+\.\d{3},\d+\.\d{3},c2$/);
  assert.equal(lines[3], '');
  assert.ok(csv.endsWith('\r\n') && !/[^\r]\n/.test(csv));
  await bom.getByRole('button', { name: 'Close' }).click();

  // Interference: none, then one pair after an AI client pushed the block
  // into the plate; clashing bodies red while the panel is open.
  const blockColor = await bodyColor(page, block);
  const plateColor = await bodyColor(page, plate);
  await runCommand(page, 'Interference');
  const panel = page.getByRole('region', { name: 'Interference' });
  await panel.getByText(/^1 pair checked · \d+ ms$/).waitFor();
  await panel.getByText('No interference: no two components overlap.').waitFor();
  const push = await ai.call('apply_assembly_operations', {
    modelId: 'm1',
    ops: [
      { op: 'update_mate', id: 'm1', patch: { suppressed: true } },
      { op: 'update_component', id: 'c2', patch: { transform: { position: [10, 5, -5] } } },
    ],
  });
  assert.ok(push.result, JSON.stringify(push.error));
  await page.getByText('AI assistant updated Assembly 1', { exact: true }).first().waitFor();
  await panel.getByTestId('interference-pairs').getByText('Plate ↔ Block').waitFor();
  await waitColor(page, block, '#e5484d');
  await waitColor(page, plate, '#e5484d');
  await page.screenshot({ path: join(dir, 'interference.png') });
  await panel.getByRole('button', { name: 'Close' }).click();
  await waitColor(page, block, blockColor);
  await waitColor(page, plate, plateColor);

  // Exploded view: 0.6 spreads the bodies; closing resets the factor to 0.
  await runCommand(page, 'Exploded View');
  await page.getByTestId('explode-value').getByText('0.60').waitFor();
  const spread = await bodyOffset(page, block);
  assert.ok(Math.hypot(spread[12], spread[13], spread[14]) > 1, `block offset ${spread.slice(12, 15)}`);
  await page.screenshot({ path: join(dir, 'exploded.png') });
  await runCommand(page, 'Exploded View');
  await page.getByRole('region', { name: 'Exploded view' }).waitFor({ state: 'detached' });
  await page.waitForFunction((k) => window.lumovessaViewer.bodies.get(k).group.matrix.elements.slice(12, 15).every((x) => x === 0), block);

  // An AI client adds a mate: announced by name with the counts; the
  // window's own edits were never announced.
  const added = await ai.call('apply_assembly_operations', {
    modelId: 'm1',
    ops: [{ op: 'add_mate', mate: { type: 'parallel', a: { component: 'c2', face: { near: [[10, 10, 20]] } }, b: { component: 'c1', face: { near: [[50, 30, 10]] } } } }],
  });
  assert.ok(added.result, JSON.stringify(added.error));
  await page.getByTestId('toast').filter({ hasText: 'AI assistant updated Assembly 1' }).filter({ hasText: '2 components · 2 mates' }).waitFor();
  await page.screenshot({ path: join(dir, 'assembly.png') });

  // Saved through the menu's Save, closed, opened again: the editor takes
  // the opened assembly over.
  await host.scriptDialogs([files.assembly]);
  await runCommand(page, 'Save assembly');
  await page.getByTestId('toast').filter({ hasText: 'Saved pair.lvasm' }).waitFor();
  await waitStatus(page, `Saved ${files.assembly}`);
  assert.equal((await host.dialogsShown()).at(-1).title, 'Save assembly');
  await runCommand(page, 'Close Assembly 1');
  await waitStatus(page, 'Closed Assembly 1');
  assert.deepEqual(await page.evaluate(() => window.lumovessaViewer.bodyIds()), []);
  await host.scriptDialogs([files.assembly]);
  await runCommand(page, 'Open…');
  await page.getByTestId('status-message').getByText(/^Loaded Assembly 1 \(2 component bodies\)/).waitFor();
  await page.getByTestId('assembly-footer').getByText('2 components · 2 mates').waitFor();
  assert.equal((await page.evaluate(() => window.lumovessaViewer.bodyIds())).length, 2);
  assert.deepEqual(problems, []);
  // The folder is kept for them with LV_E2E_KEEP set.
  console.log(`screenshots in ${dir}`);
}
