// A designer's session in the real window: a new part sketched on a plane
// and on one of its faces, extruded, drilled, filleted and chamfered by
// picks, a dimension changed, undone and redone with the keys the tooltips
// name, saved, closed, opened again, exported, drawn on a sheet and printed
// to PDF, put into an assembly with a mate, and a restart that keeps the
// recent files. The steps run in order on one program; each asserts what
// the user sees and leaves a screenshot (LV_SESSION_SHOTS) for its author
// to look at.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Desktop, newProfile, shotsFolder } from './desktop.mjs';

const profile = newProfile();
let d;

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  d = await Desktop.start({ profile });
});

after(async () => {
  await d?.kill();
});

// A step: on failure a screenshot of the window is kept and the program's
// log printed.
function step(name, body) {
  test(name, async () => {
    try {
      await body();
    } catch (e) {
      const shot = await d?.screenGrab(`failed-${name.replace(/\W+/g, '-')}`).catch(() => undefined);
      if (shot) console.log(`screenshot of the failure: ${shot}`);
      console.log(`--- program log\n${d?.log}`);
      throw e;
    }
  });
}

const ribbon = { css: '[data-testid="app-shell"]', nth: 0 };
const history = { role: 'tree', name: 'Feature history' };
const feature = (name) => ({ role: 'treeitem', name, exact: true, within: history });
const sketchPanel = { role: 'dialog', name: 'sketch' };
const inspector = { testid: 'inspector' };
const status = { testid: 'status-message' };

// The inspector's text holds `text` (a volume, a material).
const inspectorShows = (text) => d.waitForText(text, inspector);

// Sketch points (millimetres on the sketch plane, as model points) clicked
// in turn with the tool whose key is `key`.
async function drawWith(key, points) {
  await d.key(key);
  for (const p of points) {
    const at = await d.screenOf(p);
    // The tools follow the pointer: it moves there before it clicks.
    await d.moveTo(at.x - 4, at.y - 4);
    await d.clickAt(at.x, at.y);
  }
}

// A smart dimension: the element under `pick` clicked, the label placed at
// `place`, the value typed.
async function dimension(pick, place, value) {
  await d.key('d');
  await d.clickModel(pick);
  await d.clickModel(place);
  await d.waitForElement({ role: 'textbox', name: 'Dimension value' });
  await d.key('ctrl+a');
  await d.type(String(value));
  await d.key('Return');
}

step('a new part from the ribbon', async () => {
  await d.click(d.button('New Part', { exact: true }));
  await d.waitForText('Part 1 is empty');
  await d.waitForText('Created Part 1', status);
  await d.screenshot('01-new-part');
});

step('a sketch on the Top plane: a rectangle dimensioned 60 x 40', async () => {
  await d.click(d.button('Sketch', { exact: true }));
  await d.waitForElement({ testid: 'sketch-overlay' });
  await d.viewAtRest();
  await drawWith('r', [[-30, -20, 0], [30, 20, 0]]);
  await d.waitForText('1 region', sketchPanel);
  await dimension([0, 20, 0], [0, 28, 0], 60);
  await dimension([30, 0, 0], [38, 0, 0], 40);
  await d.screenshot('02-sketch');
});

// Commits the open feature dialog titled `title` once its preview is OK.
async function commitDialog(title) {
  const dialog = { role: 'dialog', name: title, exact: true };
  await d.waitForText('OK', { testid: 'feature-status', within: dialog });
  await d.click(d.button('OK', { exact: true, within: dialog, nth: 0 }));
  await waitGone(dialog);
}

const waitGone = (target) => d.waitFor((resolve, t) => !eval(`(${resolve})`)(t), `${JSON.stringify(target)} to close`, d.resolver, target);

step('the sketch confirmed and extruded 10 mm: 24,000 mm³', async () => {
  await d.click(d.button('OK', { exact: true, within: sketchPanel }));
  await d.waitForElement(feature('Sketch 1'));
  await d.click(d.button('Extrude', { exact: true }));
  await d.waitForElement({ role: 'dialog', name: 'New Extrude' });
  await commitDialog('New Extrude');
  await d.waitForElement(feature('Extrude 1'));
  await inspectorShows('24,000 mm³');
  await d.viewAtRest();
  await d.screenshot('03-extrude');
});
