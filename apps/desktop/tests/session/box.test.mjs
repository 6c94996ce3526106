// Picks that must follow the part when it changes, in the real window: a
// box 100 x 60 x 10 from the ribbon, three of its vertical edges picked in
// the view and filleted R5, then the box made 120 long through its dialog:
// the fillets stay on the edges the user picked (the volume is the closed
// form of that part, the fillet's status names no lost pick) and the faces
// selected before stay selected. Then the box
// is shelled with its top face picked in the view and the thickness typed,
// and made 100 long again: the shell keeps its open face and its walls.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { feature, featureDialog, filletCut, inspector, sessionSteps } from './steps.mjs';

const profile = newProfile();
let d;
const { step, commitDialog, inspectorNumber, inspectorRow, volumeIs } = sessionSteps(() => d);

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  d = await Desktop.start({ profile });
});

after(async () => {
  await d?.kill();
});

const kWidth = 60;
const kHeight = 10;
const kRadius = 5;
const kWall = 2;
// The box of length `x` with three vertical edges rounded.
const filleted = (x) => x * kWidth * kHeight - 3 * filletCut(kRadius, kHeight);
// Its shell open at the top: the cavity is the box shrunk by the wall on
// every side but the top, its three rounds of radius R - t (the inward
// offset of a round is a round about the same axis).
const shelled = (x) => filleted(x) - ((x - 2 * kWall) * (kWidth - 2 * kWall) * (kHeight - kWall) - 3 * filletCut(kRadius - kWall, kHeight - kWall));

// The box's size typed into its dialog, field by field.
async function typeSize(dialog, size) {
  for (const [axis, value] of [['X', size[0]], ['Y', size[1]], ['Z', size[2]]])
    await d.fill({ role: 'textbox', name: `Size ${axis}`, exact: true, within: dialog }, value, { enter: false });
}

// The feature's status in the inspector, with its row selected in the history.
async function statusOf(name) {
  await d.click(feature(name));
  const status = { testid: 'inspector-feature-status' };
  await d.waitFor((n) => document.querySelector('[data-testid="inspector"]')?.textContent.includes(n), `the inspector on ${name}`, name);
  return d.text(status);
}

// The three vertical edges picked (their middles), of the four the box has
// those the camera sees best.
let picks;

step('a box 100 x 60 x 10 from the ribbon', async () => {
  await d.click(d.button('New Part', { exact: true }));
  await d.waitForText('Part 1 is empty');
  await d.click(d.button('Box', { exact: true }));
  const dialog = featureDialog('New Box');
  await d.waitForElement(dialog);
  await typeSize(dialog, [100, kWidth, kHeight]);
  await commitDialog('New Box');
  await d.waitForElement(feature('Box 1'));
  await volumeIs(100 * kWidth * kHeight);
});

step('three vertical edges picked in the view and filleted R5', async () => {
  await d.key('Escape');
  await d.key('ctrl+7');
  await d.viewAtRest();
  // The corner farthest from the camera is hidden behind the box: the
  // other three are picked.
  const camera = await d.evaluate(() => window.lumovessaViewer.getCameraState().position);
  const corners = [[0, 0], [100, 0], [100, kWidth], [0, kWidth]];
  const away = (c) => Math.hypot(c[0] - camera[0], c[1] - camera[1]);
  picks = [...corners].sort((a, b) => away(a) - away(b)).slice(0, 3).map(([x, y]) => [x, y, kHeight / 2]);
  for (const [k, p] of picks.entries()) await d.clickModel(p, k ? { hold: ['ctrl'] } : undefined);
  await d.waitForText('3 edges selected', inspector);
  await d.click(d.button('Fillet', { exact: true }));
  const dialog = featureDialog('New Fillet');
  await d.waitForText('3 picked edges', dialog);
  await d.fill({ role: 'textbox', name: 'Radius' }, kRadius, { enter: false });
  await commitDialog('New Fillet');
  await d.waitForElement(feature('Fillet 1'));
  await volumeIs(filleted(100));
  await d.screenshot('box-01-filleted');
});

// The top face's area with the three corners rounded, and a round's (a
// quarter of a cylinder of radius R, as high as the box).
const topArea = (x) => x * kWidth - 3 * (1 - Math.PI / 4) * kRadius * kRadius;
const kRoundArea = (Math.PI / 2) * kRadius * kHeight;

// Waits until the inspector shows `n` selected faces of `mm2` in all (the
// total is the display mesh's, whose polygons take a tenth of a square
// millimetre off the round; any other face differs by far more).
async function selectedFacesAre(n, mm2) {
  let last;
  await d.waitForText(`${n} faces selected`, inspector);
  await waitFor(async () => Math.abs((last = await inspectorNumber(`Area (${n} faces)`)) - mm2) < 0.5, `${n} faces of ${mm2.toFixed(2)} mm²`).catch((e) => {
    throw new Error(`${e.message}: the inspector shows ${last} mm²`);
  });
}

step('the box made 120 long through its dialog: the fillets stay on the picked edges, the selection on its faces', async () => {
  await d.key('Escape');
  // The top face and the round nearest the camera selected: a point of
  // the round half way round it.
  const [cx, cy] = picks[0];
  const sx = cx === 0 ? 1 : -1;
  const sy = cy === 0 ? 1 : -1;
  const out = kRadius * (1 - Math.SQRT1_2);
  // (Picked with the box's dialog open: a row chosen in the history
  // selects its body.)
  await d.click(feature('Box 1'), { count: 2 });
  const dialog = featureDialog('Edit Box');
  await d.waitForElement(dialog);
  await d.clickModel([50, kWidth / 2, kHeight]);
  await d.clickModel([cx + sx * out, cy + sy * out, kHeight / 2], { hold: ['ctrl'] });
  await selectedFacesAre(2, topArea(100) + kRoundArea);
  await d.fill({ role: 'textbox', name: 'Size X', exact: true, within: dialog }, 120, { enter: false });
  await commitDialog('Edit Box');
  // 71,839.05 mm³: the three rounds on vertical edges (had two of them
  // moved to a bottom and an end edge, 70,670.72).
  await volumeIs(filleted(120));
  // The selection is on the same two faces, whatever ids the rebuild gave.
  await selectedFacesAre(2, topArea(120) + kRoundArea);
  const shown = await statusOf('Fillet 1');
  assert.match(shown, /^Ok\b/, shown);
  assert.doesNotMatch(shown, /no longer found|nearest/, shown);
  await d.viewAtRest();
  await d.screenshot('box-02-longer');
});

step('shelled 2 mm with the top face picked in the view, the thickness typed', async () => {
  await d.key('Escape');
  await d.key('ctrl+7');
  await d.viewAtRest();
  await d.clickModel([60, kWidth / 2, kHeight]);
  await d.waitForText('Face', inspector);
  await d.click(d.button('Shell', { exact: true }));
  const dialog = featureDialog('New Shell');
  await d.waitForText('1 face point', dialog);
  await d.fill({ role: 'textbox', name: 'Thickness' }, kWall, { enter: false });
  await commitDialog('New Shell');
  await d.waitForElement(feature('Shell 1'));
  await volumeIs(shelled(120));
  // The picked top face is the shell's opening: what is left of it is the
  // rim round the opening, which keeps its name and the selection (its
  // area the top's less the cavity's), never a wall or a round.
  const rim = topArea(120) - ((120 - 2 * kWall) * (kWidth - 2 * kWall) - 3 * (1 - Math.PI / 4) * (kRadius - kWall) ** 2);
  await waitFor(async () => Math.abs((await inspectorNumber('Area')) - rim) < 0.01, `the rim of ${rim.toFixed(2)} mm² selected`);
  // Its surface and normal come with the face's exact measurement, after the
  // display mesh's area.
  let kind;
  await waitFor(async () => (kind = [await inspectorRow('Surface'), await inspectorRow('Normal')])[0] !== null, 'the exact measurement of the rim');
  assert.deepEqual(kind, ['plane', '0.000, 0.000, 1.000']);
  await d.viewAtRest();
  await d.screenshot('box-03-shelled');
});

step('the shelled box made 100 long again: the open face and the rounds follow', async () => {
  await d.key('Escape');
  await d.click(feature('Box 1'), { count: 2 });
  const dialog = featureDialog('Edit Box');
  await d.waitForElement(dialog);
  await d.fill({ role: 'textbox', name: 'Size X', exact: true, within: dialog }, 100, { enter: false });
  await commitDialog('Edit Box');
  await volumeIs(shelled(100));
  for (const name of ['Fillet 1', 'Shell 1']) {
    const shown = await statusOf(name);
    assert.match(shown, /^Ok\b/, `${name}: ${shown}`);
  }
  await d.viewAtRest();
  await d.screenshot('box-04-shorter');
  assert.deepEqual(d.problems, []);
});
