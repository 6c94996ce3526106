// Display modes and renders act on the model named, end to end: the
// official SDK client drives lumovessa-mcp, which drives the real
// lumovessa-desktop. The images are decoded and their pixels counted: the
// curvature map of a cylinder is strongly coloured, plain shading and the
// background are not, and the user's selection highlight is a saturated blue.
import { test } from "node:test";
import assert from "node:assert/strict";
import { countMiddlePixels, decodePng } from "./harness.mjs";
import { desktopSuite } from "./desktop.mjs";

const suite = desktopSuite("display");
const { ok } = suite;
const saturated = (r, g, b) => Math.max(r, g, b) - Math.min(r, g, b) > 90;
const selectionBlue = (r, g, b) => b > 180 && r < 120 && b - g > 60;

async function cylinder(name, radius) {
  const model = (await ok("new_part", { name })).match(/^Created part (\S+) /)[1];
  await ok("apply_operations", {
    model_id: model,
    operations: [{ op: "add_feature", feature: { id: "c1", type: "cylinder", radius, height: 30 } }],
  });
  return model;
}

async function image(args) {
  const r = await suite.session.call("render_views", { views: ["iso"], width: 320, height: 240, ...args });
  assert.equal(r.isError, false, r.content[0].text);
  return decodePng(r.content[1].data);
}

test("the curvature map is drawn on the model named, in the window and in renders of another model", async () => {
  await suite.windowReady();
  const first = await cylinder("First", 10);
  const second = await cylinder("Second", 6);
  const plain = countMiddlePixels(await image({ model_id: first }), saturated);

  assert.equal(
    await ok("set_display_mode", { mode: "curvature", model_id: second }),
    `Display mode set to curvature. The curvature map is on model ${second} (the active model); render_views of ` +
      "another model shows its own map. Call render_views to see it; set shaded-edges again when done.",
  );
  const mapped = countMiddlePixels(await image({ model_id: second }), saturated);
  // The other model, rendered while the map is on, shows its own map.
  const other = countMiddlePixels(await image({ model_id: first }), saturated);
  assert.ok(mapped > 2000 && other > 2000, `saturated pixels: plain ${plain}, mapped ${mapped}, other ${other}`);
  assert.ok(plain < other / 10, `saturated pixels: plain ${plain}, other ${other}`);
  // The user's active model is still the one named.
  assert.match(await ok("set_display_mode", { mode: "curvature" }), new RegExp(`is on model ${second} `));
  assert.equal(await ok("set_display_mode", { mode: "shaded-edges" }), "Display mode set to shaded-edges.");
});

test("renders leave the user's selection highlight out unless asked", async () => {
  const model = await cylinder("Selected", 8);
  // A render waits until the window shows the body, which can then be selected.
  const before = countMiddlePixels(await image({ model_id: model }), selectionBlue);
  assert.match(await ok("set_selection", { items: [{ model_id: model, body_id: "b0", kind: "body" }] }), /^Selected 1 item/);
  const without = countMiddlePixels(await image({ model_id: model }), selectionBlue);
  assert.equal(without, before);
  const withSelection = countMiddlePixels(await image({ model_id: model, include_selection: true }), selectionBlue);
  assert.ok(withSelection > 2000, `blue pixels with the selection: ${withSelection}`);
  assert.ok(without < withSelection / 20, `blue pixels without ${without}, with ${withSelection}`);
  // The user's selection itself stays.
  assert.equal(JSON.parse(await ok("get_selection", {})).count, 1);
});
