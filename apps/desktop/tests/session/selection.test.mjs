// Picked edges through rebuilds in the real window: a plate 100 x 60 x 10
// with a cut hole is opened, two of its top edges and a piece of the hole's
// rim are picked, then the plate is made 120 long by its length parameter
// in the inspector, the hole suppressed from the history and both changes
// undone with Ctrl+Z. After
// every rebuild the inspector counts and measures the edges that were
// picked, wherever the rebuild put them and whatever ids they got; the rim
// leaves the selection with the hole and does not come back.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { feature, inspector, sessionSteps } from './steps.mjs';

const profile = newProfile();
let d;

const part = join(profile.files, 'plate.lvcad');
writeFileSync(
  part,
  JSON.stringify({
    schema: 'lumovessa.part/1',
    name: 'Plate',
    parameters: [{ name: 'L', value: 100 }],
    features: [
      { id: 'f1', type: 'box', size: ['L', 60, 10], corner: [0, 0, 0] },
      { id: 'f2', type: 'cylinder', radius: 5, height: 30, base: [20, 30, -5], operation: 'cut' },
    ],
  }),
);

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  d = await Desktop.start({ profile, args: [part] });
});

after(async () => {
  await d?.kill();
});

const { step, inspectorRow } = sessionSteps(() => d);

// Waits until the inspector's row `label` reads `mm` millimetres (to the
// display's tenth).
async function lengthIs(label, mm) {
  let last;
  await waitFor(async () => {
    last = await inspectorRow(label);
    return last !== null && Math.abs(Number(String(last).replace(/[^0-9.]/g, '')) - mm) < 0.06;
  }, `${label} ${mm.toFixed(1)} mm`).catch((e) => {
    throw new Error(`${e.message}: the inspector shows ${last}`);
  });
}

// The middles of the selected edges' polylines, rounded to a micrometre.
const selectedMiddles = () =>
  d.evaluate(() => {
    const e = window.lumovessaViewer;
    return e.getSelection().map((r) => {
      const line = e.getEdgePolyline(r);
      const n = line.length / 3;
      const at = (a) => (line[a] + line[3 * (n - 1) + a]) / 2;
      return [0, 1, 2].map((a) => Math.round(at(a) * 1000) / 1000);
    });
  });

let rim = 0;

step('the plate opened; two top edges and a piece of the hole rim picked', async () => {
  await d.waitForElement(feature('Cylinder 1'));
  await d.key('ctrl+7');
  await d.viewAtRest();
  await d.clickModel([100, 45, 10]);
  await d.clickModel([70, 0, 10], { hold: ['ctrl'] });
  await d.clickModel([20 + 5 * Math.cos(-Math.PI / 4), 30 + 5 * Math.sin(-Math.PI / 4), 10], { hold: ['ctrl'] });
  await d.waitForText('3 edges selected', inspector);
  assert.deepEqual((await selectedMiddles()).slice(0, 2), [[100, 30, 10], [50, 0, 10]]);
  rim = Number(String(await inspectorRow('Length (3 edges)')).replace(/[^0-9.]/g, '')) - 160;
  assert.ok(rim > 1 && rim < 2 * Math.PI * 5, `a piece of the rim: ${rim} mm`);
  await d.screenshot('selection-01-picked');
});

step('the plate made 120 long by its parameter: the same three edges stay selected', async () => {
  await d.fill({ role: 'textbox', name: 'L value', exact: true, within: inspector }, 120);
  await lengthIs('Length (3 edges)', 180 + rim);
  assert.deepEqual((await selectedMiddles()).slice(0, 2), [[120, 30, 10], [60, 0, 10]]);
  await d.waitForText('3 edges selected', inspector);
});

step('the hole suppressed: its rim leaves the selection, the plate\'s edges stay', async () => {
  // The row's buttons show under the pointer.
  const row = await d.box(feature('Cylinder 1'));
  await d.moveTo(row.x + row.width / 2, row.y + row.height / 2);
  await d.click({ css: 'button', name: 'Suppress', exact: true, within: feature('Cylinder 1') });
  await d.waitForText('suppressed', feature('Cylinder 1'));
  await d.waitForText('2 edges selected', inspector);
  await lengthIs('Length (2 edges)', 180);
  assert.deepEqual(await selectedMiddles(), [[120, 30, 10], [60, 0, 10]]);
  await d.screenshot('selection-02-suppressed');
});

step('both changes undone by Ctrl+Z: the two edges stay selected, the rim does not come back', async () => {
  await d.moveTo(700, 600);
  await d.key('ctrl+z');
  await d.waitFor(() => !document.querySelector('[role="treeitem"][aria-label="Cylinder 1"]')?.textContent?.includes('suppressed'), 'the hole back');
  await lengthIs('Length (2 edges)', 180);
  await d.key('ctrl+z');
  await lengthIs('Length (2 edges)', 160);
  assert.deepEqual(await selectedMiddles(), [[100, 30, 10], [50, 0, 10]]);
  await d.waitForText('2 edges selected', inspector);
  await d.screenshot('selection-03-undone');
});
