// A STEP file of a few hundred separate solids handed to the running
// program by a second launch, as a file manager does: every body is drawn
// (more bodies than one mesh request carries, so the meshes come in
// several sets), and a click on a body's top face picks that face of that
// body, its area read back as the box's or the cylinder's closed form.
// So many bodies are drawn together; each keeps its own colour, and one
// hidden from the view's menu goes and comes back. Bodies given a look and
// a body placed elsewhere (as an assembly places a component) are drawn
// together too, each where it is placed, and picked there.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { Desktop, newProfile, shotsFolder, waitFor } from './desktop.mjs';
import { sessionSteps } from './steps.mjs';
import { bodyOf, manyBodiesStep } from './many_bodies_step.mjs';

const kBodies = 300;
const profile = newProfile();
const file = join(profile.files, 'grid.step');
writeFileSync(file, manyBodiesStep(kBodies, 'grid'));
let d;

before(async () => {
  console.log(`screenshots: ${shotsFolder}`);
  d = await Desktop.start({ profile });
});

after(async () => {
  await d?.kill();
});

const { step } = sessionSteps(() => d);

const status = { testid: 'status-message' };
const inspector = { testid: 'inspector' };

step(`the file's ${kBodies} bodies are drawn`, async () => {
  await d.launchAgain([file]);
  await d.waitForText(`Loaded grid (${kBodies} bodies)`, status);
  // Opened into an empty view, the model stands at its fit from its first
  // frame instead of moving there from the empty view's framing: fitting
  // it again at once moves the camera by nothing.
  const offFit = await d.evaluate(() => {
    const e = window.lumovessaViewer;
    const now = e.getCameraState();
    e.fitAll(false);
    const fit = e.getCameraState();
    const apart = Math.max(...now.position.map((v, i) => Math.abs(v - fit.position[i])), ...now.target.map((v, i) => Math.abs(v - fit.target[i])));
    return Math.max(apart, Math.abs(now.visibleHeight - fit.visibleHeight)) / fit.visibleHeight;
  });
  assert.ok(offFit < 1e-6, `the camera is ${offFit} of the view's height off the model's fit as the model is shown`);
  assert.equal(await d.text({ testid: 'status-bodies' }), `${kBodies} bodies`);
  const drawn = await d.evaluate(() => {
    const e = window.lumovessaViewer;
    return { bodies: e.bodyIds().length, stats: e.getStats() };
  });
  assert.equal(drawn.bodies, kBodies);
  // A box is 12 triangles, a cylinder many more: every mesh arrived whole.
  assert.ok(drawn.stats.triangles > 12 * kBodies, `${drawn.stats.triangles} triangles`);
  await d.viewAtRest();
  await d.screenshot('many-bodies');
});

step('a click on a body picks its own face', async () => {
  // The first body, the last, and bodies of the second and third sets.
  for (const i of [0, 1, 150, 257, kBodies - 1]) {
    const body = bodyOf(i, kBodies);
    await d.key('Escape');
    // Wheeled in on the body first: drawn whole, a body is a few pixels
    // wide and a click near its middle lands on a corner.
    const at = await d.screenOf(body.topCentre);
    await d.clickAt(at.x, at.y, { button: 4, count: 14 });
    await d.viewAtRest();
    await d.clickModel(body.topCentre);
    const area = body.topArea.toLocaleString('en-US', { maximumFractionDigits: 2 });
    await d.waitForText(`${area} mm²`, inspector);
    await d.click(d.button('Fit All', { exact: true }));
    await d.viewAtRest();
  }
  await d.screenshot('many-bodies-picked');
});

// Bodies take the model's colours in turn (six of them), so bodies 0 and 6
// share one and body 2 has another; seen from above, every top face is
// lit alike and shows its body's colour alone.
const kSameColour = [0, 6];
const kOtherColour = 2;
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);

step('seen from above, each body shows its own colour; a hidden body goes and comes back', async () => {
  await d.key('Escape');
  const canvas = await d.evaluate(() => {
    const r = window.lumovessaViewer.canvas.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  // Empty space near the canvas's corner.
  const empty = { x: canvas.x + 12, y: canvas.y + canvas.height - 12 };
  await d.moveTo(empty.x, empty.y);
  await d.key('ctrl+5');
  await d.click(d.button('Fit All', { exact: true }));
  await d.viewAtRest();
  await d.moveTo(empty.x, empty.y);
  const colourOf = async (i) => {
    const at = await d.screenOf(bodyOf(i, kBodies).topCentre);
    return (await d.pixels(at.x, at.y))[0][0];
  };
  const [a, b] = [await colourOf(kSameColour[0]), await colourOf(kSameColour[1])];
  const other = await colourOf(kOtherColour);
  assert.ok(near(a, b), `bodies ${kSameColour} of one colour: ${a} and ${b}`);
  assert.ok(!near(a, other), `body ${kOtherColour} of another colour: ${other} beside ${a}`);
  await d.screenshot('many-bodies-top');

  const at = await d.screenOf(bodyOf(kOtherColour, kBodies).topCentre);
  await d.clickAt(at.x, at.y, { button: 3 });
  await d.click({ role: 'menuitem', text: 'Hide body' });
  await d.moveTo(empty.x, empty.y);
  const hidden = await waitFor(async () => {
    const now = await colourOf(kOtherColour);
    return near(now, other) ? null : now;
  }, `body ${kOtherColour} hidden`);
  // The neighbours stay as they were.
  assert.ok(near(await colourOf(kSameColour[0]), a), 'body 0 unchanged');
  await d.screenshot('many-bodies-one-hidden');
  await d.clickAt(empty.x, empty.y, { button: 3 });
  await d.click({ role: 'menuitem', text: 'Show all bodies' });
  await d.moveTo(empty.x, empty.y);
  await waitFor(async () => near(await colourOf(kOtherColour), other), `body ${kOtherColour} shown again (hidden it read ${hidden})`);
});

// Every third body takes a metal look and one body is placed elsewhere, as
// an assembly places a component: the bodies of the look are drawn together
// in one batch, the others (the placed one too) in another, and a click
// still picks each where it is drawn.
const kPlacedBody = 4;
const kLookBody = 9;
// Off the grid's front edge, where nothing else lies behind it.
const kOffset = [0, -40, 0];

step('bodies with a look and a placed body are drawn together and picked where they are drawn', async () => {
  await d.key('Escape');
  const batches = await d.evaluate(
    (placed, offset) => {
      const e = window.lumovessaViewer;
      const ids = e.bodyIds();
      ids.forEach((id, i) => {
        if (i % 3 === 0) e.setBodyAppearance(id, { color: '#c02020', metalness: 0.7, roughness: 0.35 }, null);
      });
      e.setBodyTransform(ids[placed], [1, 0, 0, offset[0], 0, 1, 0, offset[1], 0, 0, 1, offset[2], 0, 0, 0, 1]);
      e.requestRender();
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(e.staticBatches.all().map((b) => b.size)))));
    },
    kPlacedBody,
    kOffset,
  );
  assert.deepEqual(batches, [kBodies - kBodies / 3, kBodies / 3]);
  await d.click(d.button('Fit All', { exact: true }));
  await d.viewAtRest();
  await d.screenshot('many-bodies-looks');
  const placed = bodyOf(kPlacedBody, kBodies);
  const look = bodyOf(kLookBody, kBodies);
  // Drawn where it is placed: its top face is not the background just
  // beside it on the same row.
  const top = await d.screenOf(placed.topCentre.map((v, k) => v + kOffset[k]));
  const [face] = (await d.pixels(top.x, top.y))[0];
  const [beside] = (await d.pixels(top.x - 60, top.y))[0];
  assert.ok(!near(face, beside), `the placed body's top ${face} beside the background ${beside}`);
  for (const [body, at] of [
    [placed, placed.topCentre.map((v, k) => v + kOffset[k])],
    [look, look.topCentre],
  ]) {
    await d.key('Escape');
    const screen = await d.screenOf(at);
    await d.clickAt(screen.x, screen.y, { button: 4, count: 14 });
    await d.viewAtRest();
    await d.clickModel(at);
    const area = body.topArea.toLocaleString('en-US', { maximumFractionDigits: 2 });
    await d.waitForText(`${area} mm²`, inspector);
    await d.click(d.button('Fit All', { exact: true }));
    await d.viewAtRest();
  }
});
