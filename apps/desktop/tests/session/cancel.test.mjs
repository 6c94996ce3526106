// Long work stopped from the window: a part whose holes are a pattern of a
// parameter's count is opened, rebuilt from scratch and cancelled from the
// card that the rebuild shows; then the count is raised far beyond what
// could finish and that change is cancelled the same way. Each time the
// card goes, the toast says nothing was changed and the part keeps its
// holes; a change that can finish still commits afterwards.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { sessionSteps } from './steps.mjs';

const profile = newProfile();
let d;

// A 4000 x 40 x 10 plate and three rows of `n` holes of 1 mm, 2 mm apart:
// the work grows with n (1,500 holes rebuild in several seconds, the
// card's Cancel reached well within that; 3,000 — the most a
// pattern of 1000 makes here — far longer than the test waits). A single
// row of 500 once took one to two seconds; the cuts got faster and it ended
// before the click.
const kCount = 500;
const kRows = 3;
const part = join(profile.files, 'row.lvcad');
writeFileSync(
  part,
  JSON.stringify({
    schema: 'lumovessa.part/1',
    name: 'Row',
    parameters: [{ name: 'n', value: kCount, unit: '' }],
    features: [
      { id: 'plate', type: 'box', size: [4000, 40, 10], corner: [0, 0, 0] },
      { id: 'h', type: 'hole', plane: { base: 'XY', offset: 10 }, through: true, diameter: 1, points: [[1, 10]] },
      { id: 'row', type: 'linear_pattern', features: ['h'], direction: [1, 0, 0], count: 'n', spacing: 2 },
      { id: 'rows', type: 'linear_pattern', features: ['row'], direction: [0, 1, 0], count: kRows, spacing: 2 },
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

const { step } = sessionSteps(() => d);

const card = { testid: 'progress-card' };
const kNothingChanged = 'the operation was cancelled before it committed; nothing was changed';
const volumeWith = (n) => (1600000 - kRows * n * Math.PI * 0.25 * 10).toLocaleString('en-US', { maximumFractionDigits: 2 });

// Waits for the card titled `title`, clicks its Cancel and gives the time
// from the click until the card is gone. The screenshot, of the window
// after the cancel, comes last: taken before the click (with software
// drawing it takes most of a second) it let a rebuild of two seconds end
// before the click.
async function cancelFromTheCard(title, shot) {
  await d.waitForText(title, card);
  await d.click(d.button('Cancel', { exact: true, within: card }));
  const clicked = Date.now();
  await waitFor(async () => !(await d.exists(card)), 'the card to go');
  const ms = Date.now() - clicked;
  await d.screenshot(shot);
  return ms;
}

// Runs `wait` again for as long as the progress card is up when it gives
// up: the program is still at the work the card shows. Opening the part
// regenerates every hole (the file holds no geometry), work whose time
// follows the cores the program gets: on a starved machine it outlasts any
// fixed patience (it took over a minute beside other tests on two busy
// cores). A work that never ends is ended by the run's own limit.
async function whileTheCardShows(wait) {
  for (;;) {
    try {
      return await wait();
    } catch (e) {
      if (!(await d.exists(card))) throw e;
    }
  }
}

step('the part opens with its row of holes', async () => {
  await whileTheCardShows(() => d.waitForText('Row'));
  await whileTheCardShows(() => d.waitFor(() => !document.querySelector('[data-testid="progress-card"]'), 'the open to end'));
  await d.waitForText(volumeWith(kCount), { testid: 'inspector' });
});

step('a rebuild from scratch is cancelled from its card', async () => {
  await d.focus();
  await d.key('ctrl+shift+b');
  const ms = await cancelFromTheCard('Rebuilding…', 'cancel-01-rebuild');
  console.log(`rebuild: the card went ${ms} ms after Cancel`);
  await d.waitForText('Rebuild of Row cancelled');
  await d.waitForText(kNothingChanged);
  await d.waitForText(volumeWith(kCount), { testid: 'inspector' });
});

step('a change of the count that would run for hours is cancelled from its card', async () => {
  await d.key('ctrl+k');
  await d.waitForFocus({ role: 'textbox', name: 'Command' });
  await d.type('Parameters');
  await d.click({ role: 'option', text: 'Parameters', nth: 0 });
  const field = d.field('n value');
  await d.waitForElement(field);
  await d.fill(field, 1000);
  const ms = await cancelFromTheCard('Applying the change…', 'cancel-02-edit');
  console.log(`edit: the card went ${ms} ms after Cancel`);
  await d.waitForText('Change cancelled');
  await d.waitForText(volumeWith(kCount), { testid: 'inspector' });
  const shown = await d.on(field, (el) => el.value);
  assert.equal(shown, String(kCount));
});

step('a change that can finish still commits', async () => {
  await d.fill(d.field('n value'), 3);
  await d.waitForText(volumeWith(3), { testid: 'inspector' });
  await d.screenshot('cancel-03-committed');
  assert.deepEqual(d.problems, []);
});
