// A parameter slider held in the real window while an AI client changes the
// part: a part of one box whose length is the parameter len is opened, the
// Parameters panel's slider of len pressed and moved, then held still. The
// view draws the box at the slider's value; the AI client's change puts the
// stored box back for a moment, and the held value is drawn again while the
// part keeps the stored length (the inspector's volume); letting go commits
// the value. The AI client's change, one added sketch, is announced as one.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { feature, sessionSteps } from './steps.mjs';

const profile = newProfile();
let d;
const { step, volumeIs, drawnLength, drawnIs: drawnIsOf } = sessionSteps(() => d);

const kLength = 100;
const kSection = 60 * 10;
const part = join(profile.files, 'slider.lvcad');
writeFileSync(
  part,
  JSON.stringify({
    schema: 'lumovessa.part/1',
    name: 'Bar',
    units: 'mm',
    parameters: [{ name: 'len', value: kLength, unit: 'mm' }],
    features: [{ id: 'bar', name: 'Bar', type: 'box', size: ['len', 60, 10], corner: [0, 0, 0], operation: 'new' }],
  }),
);

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  d = await Desktop.start({ profile, args: [part] });
});

after(async () => {
  await d?.release().catch(() => undefined);
  await d?.kill();
});

const drawnIs = (length) => drawnIsOf(length, 'bar');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The slider of the floating panel (the inspector shows one too).
const slider = { css: 'input[type="range"]', name: 'len slider', exact: true, within: { testid: 'parameters-panel' } };
let held = null;

step('the part opens with its bar', async () => {
  await d.waitForElement(feature('Bar'));
  await drawnIs(kLength);
  await volumeIs(kLength * kSection);
});

step('the slider pressed and moved previews its value, and stays held', async () => {
  await d.key('ctrl+k');
  await d.waitForFocus({ role: 'textbox', name: 'Command' });
  await d.type('Parameters');
  await d.click({ role: 'option', text: 'Parameters', nth: 0 });
  await d.waitForElement(slider);
  const [low, high] = await d.on(slider, (el) => [Number(el.min), Number(el.max)]);
  const box = await d.box(slider);
  // The thumb's centre runs from about 8 px inside one end to the other.
  const xAt = (v) => box.x + 8 + ((v - low) / (high - low)) * (box.width - 16);
  const y = box.y + box.height / 2;
  await d.press({ x: xAt(kLength), y }, { x: xAt(kLength + 20), y }, 10);
  // The page takes the last moves a moment later: the value it ends on
  // (the same half a second later) is the one drawn.
  const value = async () => Number(await d.on(slider, (el) => el.value));
  held = await waitFor(async () => {
    const v = await value();
    await sleep(500);
    return v > kLength && (await value()) === v && Math.abs((await drawnLength()) - v) < 1e-3 ? v : null;
  }, 'the moved slider value drawn');
  // Held past the slider's release pause: still a preview.
  await sleep(1000);
  await drawnIs(held);
  await volumeIs(kLength * kSection);
  await d.screenshot('held-01-slider-held');
});

step("an AI client's change while the slider is held leaves the held value drawn", async () => {
  const modelId = await d.evaluate(() => window.lumovessaViewer.bodyIds()[0].split('/')[0]);
  await d.aiClientCall('Session Bot', 'apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XY', offset: 20 }, profiles: [{ kind: 'rect', center: [0, 0], width: 5, height: 5 }] } }],
  });
  await d.waitForText('Session Bot updated Bar', { testid: 'toast-stack' });
  // The part opened from its file (the document of the open's reply) and the
  // one after the change (the change notice's) differ only in the sketch.
  const toast = await d.evaluate(() =>
    [...document.querySelectorAll('[data-testid="toast"]')].map((t) => t.innerText).find((t) => t.includes('Session Bot updated Bar')),
  );
  assert.match(toast, /Session Bot updated Bar \(1 change\)/);
  assert.match(toast, /added Sketch 1/);
  assert.doesNotMatch(toast, /edited/);
  // The change puts the stored bar back at once; the held value is then
  // previewed again on the new revision. (The pause only lets the stored
  // bar come: a slow machine can only make this pass too easily.)
  await sleep(1500);
  await drawnIs(held);
  assert.equal(Number(await d.on(slider, (el) => el.value)), held);
  await volumeIs(kLength * kSection);
  await d.screenshot('held-02-after-ai-change');
});

step('letting go commits the held value', async () => {
  await d.release();
  await volumeIs(held * kSection);
  await drawnIs(held);
  await d.screenshot('held-03-committed');
  assert.deepEqual(d.problems, []);
});
