// A feature's live preview in the real window: a part of one box is opened,
// its dialog opened from the history and a new length typed into its field.
// The view draws the box at the typed length while the part itself keeps
// the stored one (the inspector's volume), and the dialog says the change
// would rebuild; a newer value typed before the first one's preview is
// drawn is the one the view ends on; an AI client's change of the part while
// the dialog is open leaves the typed length drawn; Cancel brings the stored
// box back.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { feature, featureDialog, sessionSteps } from './steps.mjs';

const profile = newProfile();
let d;
const { step, waitGone, volumeIs, drawnIs: drawnIsOf } = sessionSteps(() => d);

const kSize = [100, 60, 10];
const part = join(profile.files, 'block.lvcad');
writeFileSync(
  part,
  JSON.stringify({
    schema: 'lumovessa.part/1',
    name: 'Block',
    units: 'mm',
    features: [{ id: 'block', name: 'Block', type: 'box', size: kSize, corner: [0, 0, 0], operation: 'new' }],
  }),
);

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  d = await Desktop.start({ profile, args: [part] });
});

after(async () => {
  await d?.kill();
});


const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const drawnIs = (length) => drawnIsOf(length, 'box');

const dialog = featureDialog('Edit Box');
const sizeX = { role: 'textbox', name: 'Size X', exact: true, within: dialog };
const status = { testid: 'feature-status', within: dialog };
const stored = kSize[0] * kSize[1] * kSize[2];

step('the part opens with its box', async () => {
  await d.waitForElement(feature('Block'));
  await drawnIs(kSize[0]);
  await volumeIs(stored);
});

step('a length typed into the dialog is previewed in the view, the part unchanged', async () => {
  await d.click(feature('Block'), { count: 2 });
  await d.waitForElement(sizeX);
  await d.fill(sizeX, 140, { enter: false });
  await drawnIs(140);
  await d.waitForText('OK', status);
  assert.equal(await d.exists({ css: '.text-danger', within: status }), false);
  await d.screenshot('preview-01-typed');
  // Only a preview: the part's stored volume is what the inspector shows.
  await volumeIs(stored);
});

step('a newer value typed at once is the one the view ends on', async () => {
  await d.fill(sizeX, 70, { enter: false });
  await d.type('5');
  await drawnIs(705);
  await d.waitForText('OK', status);
  await d.fill(sizeX, 120, { enter: false });
  await drawnIs(120);
  await d.waitForText('OK', status);
  await volumeIs(stored);
});

step("an AI client's change while the dialog is open leaves the typed length drawn", async () => {
  // The view names its bodies "<model>/<body>".
  const modelId = await d.evaluate(() => window.lumovessaViewer.bodyIds()[0].split('/')[0]);
  await d.aiClientCall('Session Bot', 'apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'sketch', plane: { base: 'XY', offset: 20 }, profiles: [{ kind: 'rect', center: [0, 0], width: 5, height: 5 }] } }],
  });
  await d.waitForText('Session Bot updated Block');
  // The change puts the stored box back at once; the dialog's draft is then
  // previewed again on the new revision. (The pause only lets the stored
  // box come: a slow machine can only make this pass too easily.)
  await sleep(1500);
  await drawnIs(120);
  await d.waitForText('OK', status);
  await volumeIs(stored);
  await d.screenshot('preview-02-after-ai-change');
});

step('Cancel brings the stored box back', async () => {
  await d.click(d.button('Cancel', { exact: true, within: dialog }));
  await waitGone(dialog);
  await drawnIs(kSize[0]);
  await volumeIs(stored);
  await d.screenshot('preview-03-cancelled');
  assert.deepEqual(d.problems, []);
});
