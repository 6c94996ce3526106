// The core tool profile end to end: lumovessa-mcp started with
// `--profile core` through the official SDK client, against the real
// lumovessa-desktop. The fifteen tools with their short descriptions and
// schemas; the six calls of the worked example in the instructions (the
// holes written with the `symmetric` shortcut); add_feature with flat
// fields; the refusal to export a part without a body; a failed call that
// gains the model-id hint and a correct example.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { connect, resultText } from "./harness.mjs";
import { Desktop } from "./desktop.mjs";

const PARAMS = { width: 80, depth: 50, thickness: 8, hole_d: 6, margin: 10 };
const SKETCH = { id: "base_sk", type: "sketch", plane: { base: "XY" },
  profiles: [{ kind: "rect", center: [0, 0], width: "width", height: "depth" }] };
const EXTRUDE = { id: "base", type: "extrude", sketch: "base_sk", distance: "thickness" };
const HOLES = { id: "holes", type: "hole", plane: { base: "XY", offset: "thickness" },
  symmetric: { x: "width/2-margin", y: "depth/2-margin" }, diameter: "hole_d", through: true };

let desktop;
let session;

async function call(name, args) {
  const r = await session.client.callTool({ name, arguments: args });
  return { text: r.content.map((c) => c.text).join("\n"), isError: r.isError === true };
}
async function ok(name, args) {
  const r = await call(name, args);
  assert.equal(r.isError, false, r.text);
  return r.text;
}

before(async () => {
  desktop = await new Desktop().start();
  session = await connect({ args: ["--profile", "core"], env: { LUMOVESSA_CONTROL_FILE: desktop.controlFile } });
});

after(async () => {
  await session?.close();
  await desktop?.dispose();
});

test("the core tool list", async () => {
  const { tools } = await session.client.listTools();
  assert.deepEqual(tools.map((t) => t.name).sort(), [
    "add_feature", "apply_operations", "close_model", "export_model", "get_part", "list_models", "lumovessa_status",
    "mass_properties", "modeling_reference", "new_part", "render_views", "save_part", "set_material",
    "set_parameters", "undo",
  ]);
  for (const t of tools) {
    assert.equal(t.annotations, undefined, t.name);
    assert.equal(t.inputSchema.type, "object", t.name);
    assert.equal(t.inputSchema.$schema, undefined, t.name);
  }
  const tool = (name) => tools.find((t) => t.name === name);
  assert.equal(tool("add_feature").description,
    "Add ONE feature to a part (sketch, extrude, box, cylinder, hole, fillet, chamfer, shell ...). Easiest way to " +
      "build: one call per feature, then get_part. Define sizes first with set_parameters.");
  assert.equal(tool("render_views").description,
    "Show the part to the user in images (you cannot see them). Use get_part for checking.");
  const modelId = { type: "string", description: 'id from new_part, e.g. "m1"' };
  assert.deepEqual(tool("undo").inputSchema, { type: "object", properties: { model_id: modelId }, required: ["model_id"] });
  assert.deepEqual(tool("lumovessa_status").inputSchema, { type: "object", properties: {} });
  assert.deepEqual(tool("export_model").inputSchema, {
    type: "object", required: ["model_id", "path"],
    properties: {
      model_id: modelId,
      path: { type: "string", description: "absolute file path, e.g. /Users/me/cup.step" },
      format: { type: "string", enum: ["step", "stl", "3mf"], description: "default: from the file extension" },
      overwrite: { type: "boolean", description: "replace an existing file, after asking the user" },
    },
  });
  assert.deepEqual(tool("apply_operations").inputSchema.properties.operations.items.properties.op.enum,
    ["set_parameter", "add_feature", "update_feature", "delete_feature", "suppress_feature"]);
  // Full-profile tools cannot be called.
  await assert.rejects(session.client.callTool({ name: "set_view", arguments: { view: "iso" } }), /tool not found/);
});

test("the worked example of the instructions, six calls", async () => {
  const created = await ok("new_part", { name: "Plate" });
  const model = created.match(/^Created part (\S+) /)[1];
  await ok("set_parameters", { model_id: model, values: PARAMS });
  for (const feature of [SKETCH, EXTRUDE, HOLES]) await ok("add_feature", { model_id: model, feature });
  const part = JSON.parse(await ok("get_part", { model_id: model }));
  assert.equal(part.bodyCount, 1);
  assert.deepEqual(part.bodies[0].bbox.size, [80.0, 50.0, 8.0]);
  assert.equal(part.document, undefined);
  // set_parameters creates the parameters in name order.
  assert.deepEqual(part.parameters, ["depth = 50", "hole_d = 6", "margin = 10", "thickness = 8", "width = 80"]);
  assert.ok(part.features.every((f) => !f.includes("ERROR")), JSON.stringify(part.features));
  // The four holes of the shortcut: 80 x 50 x 8 less four 6 mm bores.
  const volume = 80 * 50 * 8 - 4 * Math.PI * 9 * 8;
  assert.ok(Math.abs(part.totals.volume - volume) < 1e-2, JSON.stringify(part.totals));
});

test("add_feature with flat fields, and the guards of the wrapper", async () => {
  const created = await ok("new_part", { name: "Flat" });
  const model = created.match(/^Created part (\S+) /)[1];
  const empty = (await ok("new_part", { name: "Empty" })).match(/^Created part (\S+) /)[1];

  // The first solid with "add" beside the feature: moved in, then dropped.
  const added = await ok("add_feature", { modelId: model, id: "b1", type: "box", size: [10, 20, 30], operation: "add" });
  assert.match(added, /^Applied 1 operation\(s\)/);
  const part = JSON.parse(await ok("get_part", { model_id: model }));
  assert.equal(part.bodyCount, 1);
  assert.deepEqual(part.bodies[0].bbox.size, [10.0, 20.0, 30.0]);

  const refused = await call("export_model", { model_id: empty, path: "/tmp/lv-core-empty.step" });
  assert.equal(refused.isError, true);
  assert.equal(refused.text,
    `Refusing to export_model: part ${empty} has no body yet (nothing built, or every feature failed). Build it ` +
      "with add_feature, check get_part (bodyCount 1 or more, features ok), then try again.");

  const unknown = await call("get_part", { model_id: "Plate" });
  assert.equal(unknown.isError, true);
  assert.match(unknown.text, /^Lumovessa error \[not_found\]: /);
  assert.ok(unknown.text.includes(
    'model_id must be the id from new_part (like "m1"), not the part name. Call list_models to see the open ids.'),
    unknown.text);
  assert.ok(unknown.text.endsWith('Correct input: {"model_id":"m1"}'), unknown.text);

  const unreadable = await call("add_feature", {});
  assert.equal(unreadable.isError, true);
  assert.match(unreadable.text, /^failed to deserialize parameters: missing field `model_id`/);
});
