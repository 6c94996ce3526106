// The analysis tools end to end: the official SDK client drives
// lumovessa-mcp, which drives the real lumovessa-desktop (under xvfb-run).
// A plate with four through holes is built, its holes recognised, exported
// as STEP, reopened as an imported model and converted back into a part;
// the refusals that send nothing are checked through the same client.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { assertAnnotations, jsonBlock, resultText } from "./harness.mjs";
import { desktopSuite } from "./desktop.mjs";

const plateOps = [
  {
    op: "add_feature",
    feature: {
      id: "base_sk",
      type: "sketch",
      plane: { base: "XY" },
      profiles: [{ kind: "rect", center: [0, 0], width: 80, height: 50 }],
    },
  },
  { op: "add_feature", feature: { id: "base", type: "extrude", sketch: "base_sk", distance: 8 } },
  {
    op: "add_feature",
    feature: {
      id: "holes",
      type: "hole",
      plane: { base: "XY", offset: 8 },
      points: [[30, 15], [-30, 15], [30, -15], [-30, -15]],
      diameter: 6,
      through: true,
    },
  },
];
const analysisTools = [
  ["convert_to_part", "Convert imported model to part", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["recognize_features", "Recognize features", { readOnlyHint: true }],
  ["measure", "Measure", { readOnlyHint: true }],
  ["check_design", "Design check", { readOnlyHint: true }],
  ["prepare_bug_report", "Prepare bug report", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
];

const suite = desktopSuite("analysis");
const { ok } = suite;

test("tools/list has the analysis tools with their titles and hints", async () => {
  const { tools } = await suite.session.client.listTools();
  assertAnnotations(tools, analysisTools);
});

test("the plate's holes recognised; its STEP export converted back into a part", async () => {
  await ok("new_part", { name: "Holes" });
  await ok("apply_operations", { model_id: "m1", operations: plateOps });

  const recognised = JSON.parse(await ok("recognize_features", { model_id: "m1", max_items: 3 }));
  assert.equal(recognised.units, "mm, mm²");
  assert.match(recognised.next, /^Edit with apply_operations on the part: resize_hole/);
  const [body] = recognised.bodies;
  assert.equal(body.counts.holes, 4);
  assert.deepEqual(body.holeSizes, { "Ø6 through": 4 });
  assert.equal(body.holes.length, 3);
  assert.equal(body.holesNotListed, 1);
  assert.equal(body.planes, undefined);
  assert.ok(body.planarFaces >= 6, String(body.planarFaces));
  for (const hole of body.holes) {
    assert.equal(hole.diameter, 6);
    assert.equal(hole.through, true);
  }

  const step = join(suite.files, "holes.step");
  await ok("export_model", { model_id: "m1", path: step });
  const opened = await ok("open_step_file", { path: step });
  const imported = /as model (m\d+)/.exec(opened)[1];
  const converted = await ok("convert_to_part", { model_id: imported });
  const part = /into part (m\d+)/.exec(converted)[1];
  assert.equal(
    converted.split("\n")[0],
    `Converted imported model ${imported} into part ${part} (base feature "import"); it is open in the user's ` +
      `Lumovessa window and the imported model stays open. Next: recognize_features (model_id "${part}") to find ` +
      `holes and fillets, then apply_operations on "${part}".`,
  );
  const digest = jsonBlock(converted);
  assert.equal(digest.modelId, part);
  assert.equal(digest.bodyCount, 1);
  assert.deepEqual(digest.bodies[0].bbox.size, [80.0, 50.0, 8.0]);
  assert.ok(Math.abs(digest.totals.volume - (80 * 50 * 8 - 288 * Math.PI)) < 1e-2, String(digest.totals.volume));

  // The converted part's holes are found again, from the imported solid.
  const again = JSON.parse(await ok("recognize_features", { modelId: part }));
  assert.deepEqual(again.bodies[0].holeSizes, { "Ø6 through": 4 });
});

test("refusals before anything is sent", async () => {
  const refused = async (name, args) => {
    const r = await suite.session.call(name, args);
    assert.equal(r.isError, true, resultText(r));
    return resultText(r);
  };
  assert.equal(
    await refused("measure", { b: { kind: "body", body_id: "b0" } }),
    "Invalid arguments [bad_request]: give a (and optionally b), or neither to measure the selection",
  );
  assert.equal(
    await refused("measure", { model_id: "m1", a: { kind: "face", id: 3 } }),
    "Invalid arguments [bad_request]: a: a face or edge needs body_id and id (from get_selection)",
  );
  await assert.rejects(suite.session.call("measure", { a: { kind: "face", id: 3.5 } }), (e) => {
    assert.match(e.message, /failed to deserialize parameters: invalid type: floating point `3\.5`, expected u32/);
    return true;
  });
  assert.equal(
    await refused("check_design", { model_id: "m1", build_direction: [0, 0] }),
    'Invalid arguments [bad_request]: build_direction must be "+Z", "-Z", "+X", ... or [x, y, z]',
  );
  assert.equal(
    await refused("recognize_features", { model_id: "m1", max_items: 0 }),
    "Invalid arguments [bad_request]: max_items must be at least 1",
  );
  assert.equal(
    await refused("prepare_bug_report", { title: "  ", what_happened: "x", expected: "" }),
    "Invalid arguments [bad_request]: title is required: a short one-line summary of the bug",
  );
});
