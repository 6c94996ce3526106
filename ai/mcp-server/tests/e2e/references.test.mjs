// The worked examples of the reference texts, end to end: the official SDK
// client reads them from lumovessa-mcp (modeling_reference) and sends them as
// written, against the real lumovessa-desktop; only the placeholders an
// example names stand for the real ones (the model ids, the edge ids that
// get_drawing gives, the file paths). Each gives what its text says.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { desktopSuite } from "./desktop.mjs";

const suite = desktopSuite("references");
const { ok, call } = suite;

// The JSON blocks of a reference topic, in order.
async function examples(topic) {
  const text = await ok("modeling_reference", { topic });
  return [...text.matchAll(/```json\n([\s\S]*?)\n```/g)].map((m) => JSON.parse(m[1]));
}
// The JSON part of an answer (from its first line "{" to its last "}").
const json = (text) => JSON.parse(text.slice(text.indexOf("\n{") + 1, text.lastIndexOf("\n}") + 2));
const newPart = async (name) => (await ok("new_part", { name })).match(/^Created part (\S+) /)[1];
// The text with each placeholder of `map` replaced.
const substitute = (value, map) => {
  let text = JSON.stringify(value);
  for (const [from, to] of Object.entries(map)) text = text.split(JSON.stringify(from)).join(JSON.stringify(to));
  return JSON.parse(text);
};

// The sizes and volumes the examples state; `near` is how close the volume
// is said to be ("≈" to the digit shown, "about").
const stated = [
  { size: [100, 60, 8], volume: 46658.0, near: 0.06 },
  { size: [80, 50, 20], volume: 76038.6, near: 0.06 },
  { size: [80, 50, 25], volume: 44712.4, near: 0.06 },
  { size: [60, 40, 60], between: [27143, 144000] },
  { size: [22, 22, 27], volume: 990, near: 10 },
  { size: [66, 66, 12], volume: 3850, near: 2 },
  { size: [100, 60, 40], volume: 34688.8, near: 0.06 },
  { size: [30, 30, 20], volume: 12552.2, near: 0.06 },
  { size: [60, 40, 30], volume: 67382.2, near: 0.06 },
  { size: [120, 60, 8], volume: 56258.0, near: 0.06 },
];

test("the ten modelling examples build what their texts state", async () => {
  const batches = await examples("examples");
  assert.equal(batches.length, 10);
  let first = null;
  for (const [i, batch] of batches.entries()) {
    // Example 10 widens the plate of example 1.
    const model = i === 9 ? first : await newPart(`Example ${i + 1}`);
    if (i === 0) first = model;
    const summary = json(await ok("apply_operations", substitute(batch, { m1: model })));
    for (const feature of summary.features) assert.match(feature, / ok/, `example ${i + 1}: ${feature}`);
    const expect = stated[i];
    const size = summary.bodies[0].bbox.size.map((x) => Math.round(x));
    assert.deepEqual(size, expect.size, `example ${i + 1} size`);
    const volume = summary.totals.volume;
    if (expect.between) {
      assert.ok(volume > expect.between[0] && volume < expect.between[1], `example ${i + 1}: ${volume}`);
    } else {
      assert.ok(Math.abs(volume - expect.volume) <= expect.near, `example ${i + 1}: ${volume}, stated ${expect.volume}`);
    }
  }
  // The same widening with set_parameters, as the text says.
  assert.equal(json(await ok("set_parameters", { model_id: first, values: { width: 120 } })).totals.volume,
    json(await ok("get_part", { model_id: first }).then((t) => `\n${t}`)).totals.volume);
});

test("the constrained plate is fully constrained; a fillet and a chamfer say what they take away", async () => {
  const [sketchOp] = await examples("constraints");
  const model = await newPart("Constrained");
  const built = json(await ok("apply_operations", {
    model_id: model,
    operations: [
      { op: "set_parameter", name: "w", value: 60 }, { op: "set_parameter", name: "h", value: 30 },
      sketchOp,
      { op: "add_feature", feature: { id: "e1", type: "extrude", sketch: "s1", distance: 5 } },
    ],
  }));
  assert.match(built.features[0], /^s1 \(sketch\) ok: 1 region\(s\); fully defined$/);
  const solved = json(`\n${await ok("solve_sketch", { model_id: model, sketch: sketchOp.feature })}`);
  assert.equal(solved.status, "fully_constrained");
  assert.equal(solved.dof, 0);

  const edit = (await examples("sketch_tools")).find((b) => b.edits);
  const tried = json(`\n${await ok("edit_sketch", substitute(edit, { m1: model }))}`);
  assert.equal(tried.solved, true);
  assert.deepEqual(tried.notes, ["fillet: removed d_w", "fillet: removed d_h"]);
  const committed = await ok("apply_operations", { model_id: model, operations: [{ op: "edit_sketch", id: "s1", edits: edit.edits }] });
  assert.match(committed, /\nNOTE: this change removed sketch dimension\(s\) s1 d_w \(length of l1 = w\); s1 d_h \(length of l2 = h\);/);
  assert.match(committed, /\nWARNING: parameter\(s\) h, w drove geometry before this change and drive nothing now/);
  assert.match(await ok("set_parameters", { model_id: model, values: { w: 80 } }), /\nWARNING: w drives nothing: /);
  // The distances the text proposes drive the sizes again.
  const part = json(`\n${await ok("get_part", { model_id: model })}`);
  const sketch = part.document.features.find((f) => f.id === "s1");
  const text = await ok("modeling_reference", { topic: "sketch_tools" });
  const proposed = [...text.matchAll(/`(\{"id": "d_[wh]", "type": "distance"[^`]*\})`/g)].map((m) => JSON.parse(m[1]));
  assert.equal(proposed.length, 2);
  const redriven = json(await ok("apply_operations", {
    model_id: model,
    operations: [{ op: "update_feature", id: "s1", patch: { dimensions: [...sketch.dimensions, ...proposed] } }],
  }));
  assert.deepEqual(redriven.bodies[0].bbox.size.map(Math.round), [80, 30, 5]);
});

test("the operations example edits the bracket it describes", async () => {
  const [batch] = await examples("operations");
  const model = await newPart("Bracket");
  await ok("apply_operations", {
    model_id: model,
    operations: [
      { op: "add_feature", feature: { id: "base_sk", type: "sketch", plane: { base: "XY" },
          profiles: [{ kind: "rect", center: [0, 0], width: 80, height: 40 }] } },
      { op: "add_feature", feature: { id: "base", type: "extrude", sketch: "base_sk", distance: 6 } },
      { op: "add_feature", feature: { id: "logo", type: "box", size: [10, 10, 1], corner: [-5, -5, 6], operation: "add" } },
      { op: "add_feature", feature: { id: "old_pocket", type: "box", size: [10, 10, 2], corner: [20, 0, 4], operation: "cut" } },
      { op: "add_feature", feature: { id: "holes", type: "hole", plane: { base: "XY", offset: 6 }, points: [[-30, 0], [30, 0]],
          diameter: 6.6, through: true } },
    ],
  });
  const summary = json(await ok("apply_operations", substitute(batch, { m1: model })));
  assert.equal(summary.name, "Bracket v2");
  const part = json(`\n${await ok("get_part", { model_id: model })}`);
  const features = part.document.features;
  assert.deepEqual(features.map((f) => f.id), ["base_sk", "base", "r1", "holes", "logo"]);
  assert.equal(features.find((f) => f.id === "base").distance, "wall * 2");
  assert.equal(features.find((f) => f.id === "logo").suppressed, true);
  assert.deepEqual(part.bodies[0].bbox.size, [80, 40, 6]);
});

test("the drawing examples are accepted as written and make what they describe", async () => {
  const plate = await newPart("Plate");
  await ok("apply_operations", {
    model_id: plate,
    operations: [
      { op: "add_feature", feature: { id: "s", type: "sketch", plane: { base: "XY" },
          profiles: [{ kind: "rect", center: [0, 0], width: 80, height: 50 }] } },
      { op: "add_feature", feature: { id: "e", type: "extrude", sketch: "s", distance: 8 } },
      { op: "add_feature", feature: { id: "h", type: "hole", plane: { base: "XY", offset: 8 },
          points: [[30, 15], [-30, 15], [30, -15], [-30, -15]], diameter: 6.6, through: true } },
    ],
  });
  const blocks = await examples("drawings");
  assert.equal(blocks.length, 5);
  const created = await ok("new_drawing", substitute(blocks[0], { m1: plate }));
  const drawing = created.match(/^Created drawing (\S+);/)[1];
  let state = json(`\n${await ok("get_drawing", { model_id: drawing })}`);
  assert.deepEqual(state.views.map((v) => [v.id, v.orientation]), [["v1", "front"], ["v2", "top"], ["v3", "right"], ["v4", "iso"]]);
  // The example's edges: a visible outline line of the front view and a
  // hole's circle in the top view.
  const outline = state.views[0].edges.find((e) => e.shape === "line" && e.visible).id;
  const circle = state.dimensions.find((d) => d.kind === "diameter" && d.view === "v2").refs[0];
  const map = { m3: drawing, "b0:e0": outline, "b0:e0.start": `${outline}.start`, "b0:e0.end": `${outline}.end`, "b0:e28": circle };
  for (const batch of blocks.slice(1, 4)) {
    assert.match(await ok("apply_drawing_operations", substitute(batch, map)), /^Applied \d+ operation\(s\) to drawing /);
  }
  state = json(`\n${await ok("get_drawing", { model_id: drawing })}`);
  assert.ok(state.views.some((v) => v.id === "detail_a" && v.type === "detail"));
  assert.ok(state.views.some((v) => v.id === "section_b" && v.type === "section"));
  assert.equal(state.sheet.size, "A3");
  assert.equal(state.sheet.projection, "third-angle");
  assert.equal(state.sheet.scale, "1:2");
  assert.deepEqual(state.annotations.map((a) => a.type).sort(), ["datum", "feature_control_frame", "surface_finish"]);
  assert.ok(state.dimensions.some((d) => d.kind === "diameter" && d.tolerance?.fit === "H7"));
  const pdf = join(suite.files, "bracket.pdf");
  await ok("export_drawing", { model_id: drawing, path: pdf });
  assert.equal(readFileSync(pdf).subarray(0, 5).toString("latin1"), "%PDF-");

  // The assembly drawing with its exploded view on a second sheet.
  const parts = [];
  for (const [name, size] of [["plate", [80, 50, 8]], ["bracket", [40, 30, 20]]]) {
    const part = await newPart(name);
    await ok("apply_operations", { model_id: part, operations: [{ op: "add_feature",
      feature: { id: "b", type: "box", size, corner: [-size[0] / 2, -size[1] / 2, 0] } }] });
    const path = join(suite.files, `${name}.lvcad`);
    await ok("save_part", { model_id: part, path });
    parts.push(path);
  }
  const assembly = (await ok("new_assembly", { name: "Hinge" })).match(/(m\d+)/)[1];
  await ok("apply_assembly_operations", { model_id: assembly, operations: [
    { op: "add_component", component: { id: "plate", source: { path: parts[0] } } },
    { op: "add_component", component: { id: "bracket", source: { path: parts[1] }, transform: { position: [0, 0, 8] } } },
  ] });
  const assemblyDrawing = (await ok("new_drawing", { source: assembly })).match(/^Created drawing (\S+);/)[1];
  assert.match(await ok("apply_drawing_operations", substitute(blocks[4], { m5: assemblyDrawing })), /^Applied 4 operation/);
  state = json(`\n${await ok("get_drawing", { model_id: assemblyDrawing })}`);
  const exploded = state.views.find((v) => v.id === "exploded");
  assert.equal(exploded.sheet, "s2");
  assert.ok(state.annotations.some((a) => a.type === "balloon" && a.view === "exploded"));
  assert.equal(state.titleBlock.title, "Hinge assembly");
  assert.equal(state.titleBlock.partNumber, "HA-100");
});

test("the assembly example seats the bracket on the plate; the material examples dress a part", async () => {
  const [batch] = await examples("assemblies");
  const paths = {};
  for (const [name, height] of [["plate", 8], ["bracket", 12]]) {
    const part = await newPart(name);
    await ok("apply_operations", { model_id: part, operations: [
      { op: "add_feature", feature: { id: "b", type: "box", size: [60, 30, height], corner: [-30, -15, 0] } },
      { op: "add_feature", feature: { id: "h", type: "hole", plane: { base: "XY", offset: height },
          points: [[-20, 0], [20, 0]], diameter: 6.6, through: true } },
    ] });
    paths[`/Users/demo/parts/${name}.lvcad`] = join(suite.files, `${name}-asm.lvcad`);
    await ok("save_part", { model_id: part, path: paths[`/Users/demo/parts/${name}.lvcad`] });
  }
  const assembly = (await ok("new_assembly", { name: "Bolted" })).match(/(m\d+)/)[1];
  const answer = await ok("apply_assembly_operations", substitute(batch, { m4: assembly, ...paths }));
  assert.match(answer, /"dof": 1\b/);
  const info = json(`\n${await ok("get_model_info", { model_id: assembly })}`);
  assert.deepEqual(info.bbox.size, [60, 30, 20]);

  const [dress, foam] = await examples("materials");
  const model = await newPart("Dressed");
  await ok("apply_operations", { model_id: model, operations: [
    { op: "add_feature", feature: { id: "b", type: "box", size: [40, 40, 10], corner: [-20, -20, 0] } },
    { op: "add_feature", feature: { id: "h", type: "hole", plane: { base: "XY", offset: 10 }, points: [[0, 0]], diameter: 8, through: true } },
  ] });
  assert.match(await ok("apply_operations", substitute(dress, { m1: model })), /^Applied 3 operation/);
  const steel = JSON.parse((await ok("mass_properties", { model_id: model })));
  assert.equal(steel.material, "Stainless steel 304");
  await ok("apply_operations", substitute(foam, { m1: model }));
  const mass = JSON.parse(await ok("mass_properties", { model_id: model }));
  assert.ok(Math.abs(mass.mass_g - mass.volume * 0.05e-3) < 1e-3, JSON.stringify(mass));
  assert.equal(existsSync(join(suite.files, "plate-asm.lvcad")), true);
});
