// The part tools end to end: the official SDK client drives lumovessa-mcp,
// which drives the real lumovessa-desktop (on a virtual display):
// the plate of the worked example is created, built in one batch, resized,
// stepped back and forth, read, saved, exported and weighed; refusals and
// the desktop's own failures carry the sentence that says whether the part
// changed. Files are read back from the disk.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import Ajv2020 from "ajv/dist/2020.js";
import { assertAnnotations, jsonBlock } from "./harness.mjs";
import { desktopSuite } from "./desktop.mjs";

const notSent = "Nothing was sent to Lumovessa; the part is unchanged. Fix the arguments and retry.";
const next =
  'Next: call render_views (e.g. views ["iso","top","front"]) to check the shape, compare the bbox sizes with the ' +
  "intended dimensions, and use mass_properties for exact volume/area/centre of mass.";
const plateOps = [
  { op: "set_parameter", name: "width", value: 80 },
  { op: "set_parameter", name: "depth", value: 50 },
  { op: "set_parameter", name: "thickness", value: 8 },
  { op: "set_parameter", name: "hole_d", value: 6 },
  { op: "set_parameter", name: "margin", value: 10 },
  {
    op: "add_feature",
    feature: {
      id: "base_sk",
      type: "sketch",
      plane: { base: "XY" },
      profiles: [{ kind: "rect", center: [0, 0], width: "width", height: "depth" }],
    },
  },
  { op: "add_feature", feature: { id: "base", type: "extrude", sketch: "base_sk", distance: "thickness" } },
  // The desktop's hole takes explicit points (it has no `symmetric` member).
  {
    op: "add_feature",
    feature: {
      id: "holes",
      type: "hole",
      plane: { base: "XY", offset: "thickness" },
      points: [
        ["width/2-margin", "depth/2-margin"],
        ["-(width/2-margin)", "depth/2-margin"],
        ["width/2-margin", "-(depth/2-margin)"],
        ["-(width/2-margin)", "-(depth/2-margin)"],
      ],
      diameter: "hole_d",
      through: true,
    },
  },
];
const partTools = [
  ["new_part", "New part", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["get_part", "Get part", { readOnlyHint: true }],
  ["apply_operations", "Apply modeling operations", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["set_parameters", "Set parameters", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
  ["undo", "Undo", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["redo", "Redo", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["rebuild_part", "Rebuild", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
  ["save_part", "Save part (.lvcad)", { readOnlyHint: false, destructiveHint: true, idempotentHint: true }],
  ["export_model", "Export model", { readOnlyHint: false, destructiveHint: true, idempotentHint: true }],
  ["mass_properties", "Mass properties", { readOnlyHint: true }],
];

const suite = desktopSuite("part");
const { call, ok, failed } = suite;
const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

test("tools/list has the ten part tools with their titles, hints and schemas", async () => {
  const { tools } = await suite.session.client.listTools();
  assertAnnotations(tools, partTools);
  const apply = tools.find((t) => t.name === "apply_operations").inputSchema;
  assert.deepEqual(apply.required, ["model_id", "operations"]);
  assert.equal(apply.properties.operations.description, "The operations, applied in order.");
  assert.equal(apply.$defs, undefined);
  const validate = new Ajv2020({ strict: true, allowUnionTypes: true }).compile(apply);
  const op = { op: "delete_feature", id: "f1" };
  assert.equal(validate({ model_id: "m1", operations: [] }), false);
  assert.equal(validate({ model_id: "m1", operations: Array(201).fill(op) }), false);
  assert.equal(validate({ model_id: "m1", operations: Array(200).fill(op) }), true);
  assert.equal(validate({ model_id: "m1", operations: [{ op: "edit_sketch", id: "s1", edits: [] }] }), true);
  assert.equal(validate({ model_id: "m1", operations: [{ op: "Delete_feature" }] }), false);
  const set = tools.find((t) => t.name === "set_parameters").inputSchema;
  assert.deepEqual(set.properties.values.additionalProperties, { type: ["number", "string"] });
  assert.equal(set.$defs, undefined);
  const setValidate = new Ajv2020({ strict: true, allowUnionTypes: true }).compile(set);
  assert.equal(setValidate({ model_id: "m1", values: { width: 80, hole_d: "m6_clear + 0.2" } }), true);
  assert.equal(setValidate({ model_id: "m1", values: { width: true } }), false);
  const exportSchema = tools.find((t) => t.name === "export_model").inputSchema;
  assert.deepEqual(exportSchema.required, ["model_id", "path"]);
  assert.deepEqual(exportSchema.properties.format.enum, ["step", "stl", "3mf", "obj", "dxf"]);
  assert.deepEqual(exportSchema.properties.overwrite.type, "boolean");
  assert.deepEqual(tools.find((t) => t.name === "mass_properties").inputSchema.required, ["model_id"]);
});

test("the plate: created, built in one batch, resized, stepped back and forth, read", async () => {
  const created = await ok("new_part", { name: "Plate" });
  const [headline] = created.split("\n");
  assert.equal(
    headline,
    'Created part m1 "Plate"; it is open in the user\'s Lumovessa window. Next: add named parameters and features with ' +
      'apply_operations (model_id "m1"); read modeling_reference first if you have not.',
  );
  const start = jsonBlock(created);
  assert.equal(start.modelId, "m1");
  assert.equal(start.bodyCount, 0);
  const r0 = start.revision;

  const built = await ok("apply_operations", { model_id: "m1", operations: plateOps });
  const lines = built.split("\n");
  assert.equal(lines[0], `Applied 8 operation(s) on part m1: now at revision ${r0 + 1} (one undo step).`);
  assert.equal(lines.at(-1), next);
  const plate = jsonBlock(built);
  assert.equal(plate.bodyCount, 1);
  assert.equal(plate.errors, 0);
  assert.deepEqual(plate.bodies[0].bbox.size, [80.0, 50.0, 8.0]);
  const volume = 80 * 50 * 8 - 288 * Math.PI;
  assert.ok(Math.abs(plate.totals.volume - volume) < 1e-3, String(plate.totals.volume));
  assert.ok(Math.abs(plate.bodies[0].volume - volume) < 1e-3);
  assert.match(plate.changes[0], /^b0: new body, size 80 x 50 x 8, volume 31095\.22\d*$/);
  assert.deepEqual(plate.features, ["base_sk (sketch) ok: 1 region(s)", "base (extrude) ok", "holes (hole) ok: 4 holes"]);
  assert.deepEqual(plate.parameters.slice(0, 3), ["width = 80 mm", "depth = 50 mm", "thickness = 8 mm"]);
  assert.equal(plate.applied, 8);
  // The reply's member order: revision before the counts, lists last.
  assert.ok(built.indexOf('"revision"') < built.indexOf('"bodyCount"'));
  assert.ok(built.indexOf('"changes"') < built.indexOf('"bodies"'));

  const dry = await ok("set_parameters", { model_id: "m1", values: { thickness: 10 }, dry_run: true });
  assert.equal(
    dry.split("\n")[0],
    `Dry run OK: set thickness = 10 validated and the part regenerates. NOTHING was committed (part m1 is still at ` +
      `revision ${r0 + 1}); call the tool again without dry_run to apply it. Would-be result:`,
  );
  assert.deepEqual(jsonBlock(dry).bodies[0].bbox.size, [80.0, 50.0, 10.0]);

  const thick = await ok("set_parameters", { model_id: "m1", values: { thickness: 10 } });
  assert.equal(thick.split("\n")[0], `Set thickness = 10 on part m1: now at revision ${r0 + 2} (one undo step).`);
  const resized = jsonBlock(thick);
  assert.match(resized.changes[0], /^b0: size 80 x 50 x 8 -> 80 x 50 x 10, volume 31095\.22\d* -> 38869\.02\d*$/);

  const undone = await ok("undo", { model_id: "m1" });
  assert.match(undone.split("\n")[0], /^Undid the last change on part m1: now at revision \d+\.$/);
  assert.match(jsonBlock(undone).changes[0], /^b0: size 80 x 50 x 10 -> 80 x 50 x 8, /);
  assert.equal(undone.split("\n").at(-1), "Call render_views to see the restored state.");
  const redone = await ok("redo", { modelId: "m1" });
  assert.match(redone.split("\n")[0], /^Redid the last undone change on part m1: now at revision \d+\.$/);
  assert.deepEqual(jsonBlock(redone).bodies[0].bbox.size, [80.0, 50.0, 10.0]);
  const rebuilt = await ok("rebuild_part", { model_id: " m1 ", force: null, request_id: "  " });
  assert.match(rebuilt.split("\n")[0], /^Rebuilt on part m1: now at revision \d+\.$/);
  assert.deepEqual(jsonBlock(rebuilt).changes, ["no change in body sizes, volumes or face counts"]);

  const part = await ok("get_part", { model_id: "m1" });
  const read = JSON.parse(part);
  const keys = Object.keys(read);
  assert.equal(keys[0], "modelId");
  assert.equal(keys.at(-1), "document");
  assert.equal(read.parameters, undefined);
  assert.equal(read.document.parameters.find((p) => p.name === "thickness").value, 10);
});

test("refusals send nothing; the desktop's failures say the part did not change", async () => {
  const refused = await failed("apply_operations", {
    model_id: "m1",
    operations: [{ op: "rename_part", name: "Plate 2" }, { op: "delete_feature" }],
  });
  assert.equal(
    refused,
    'Invalid arguments [bad_request]: operations[1] (delete_feature): missing `id`. Example: {"op":"delete_feature","id":"f3"}\n' +
      notSent,
  );
  const revision = JSON.parse(await ok("get_part", { model_id: "m1" })).revision;
  const fillet = await failed("apply_operations", {
    model_id: "m1",
    operations: [{ op: "add_feature", feature: { id: "f1", type: "fillet", edges: { parallel: "Z" }, radius: 30 } }],
  });
  const lines = fillet.split("\n");
  assert.match(lines[0], /^Lumovessa error \[geometry\]: feature 'f1' .*fillet/);
  assert.equal(lines[1], 'Failed at: operations[0], feature "f1"');
  assert.match(lines[2], /^Hint: /);
  assert.equal(
    lines[3],
    `Nothing was changed: the whole batch was rolled back (part m1 is still at revision ${revision}). Fix the failing ` +
      "operation and send the corrected batch again (get_part shows the current document, modeling_reference the exact fields).",
  );
  assert.equal(JSON.parse(await ok("get_part", { model_id: "m1" })).revision, revision);
  assert.equal(
    await failed("set_parameters", { model_id: "m1", values: { "2*hole_d": 1 } }),
    'Invalid arguments [bad_request]: parameter name "2*hole_d" is invalid; use letters, digits and _ and start with ' +
      "a letter or _\n" +
      notSent,
  );
  assert.match(await failed("set_parameters", { model_id: "m1", values: { w: true } }),
    /^failed to deserialize parameters: data did not match any variant of untagged enum Expr/);
  assert.equal(await failed("apply_operations", { model_id: "m1", ops: [], operations: [] }),
    "failed to deserialize parameters: duplicate field `operations`");
  assert.match(await failed("get_part", { model_id: "m404" }), /^Lumovessa error \[not_found\]: .*\nHint: /);
});

test("files: saved part, STEP, STL and DXF exports, read back from the disk", async () => {
  const saved = await ok("save_part", { model_id: "m1", path: join(suite.files, "plate") });
  const lvcad = join(suite.files, "plate.lvcad");
  assert.match(
    saved,
    new RegExp(
      `^Saved part m1 to ${lvcad.replaceAll(".", "\\.")} \\(revision \\d+, ${statSync(lvcad).size} bytes, sha256 ` +
        `${sha256(lvcad)}\\)\\. It keeps all parameters and features; reopen it with open_step_file\\.$`,
    ),
  );
  assert.equal(JSON.parse(readFileSync(lvcad, "utf8")).name, "Plate");

  const step = join(suite.files, "plate.step");
  const exported = await ok("export_model", { model_id: "m1", path: join(suite.files, "plate"), format: "step" });
  const kb = (statSync(step).size / 1024).toFixed(1);
  assert.equal(exported, `Exported model m1 as STEP to ${step} (${kb} KB).`);
  assert.match(readFileSync(step, "utf8"), /^ISO-10303-21;/);
  const opened = await ok("open_step_file", { path: step });
  const imported = /as model (m\d+)/.exec(opened)[1];
  assert.equal(
    await failed("rebuild_part", { model_id: imported }),
    `Invalid arguments [bad_request]: model ${imported} is an imported STEP model and has no features to rebuild; ` +
      "close and reopen the file to reload it, or convert_to_part to edit it",
  );

  const stl = join(suite.files, "plate.stl");
  assert.match(await ok("export_model", { model_id: "m1", path: stl }), new RegExp(`^Exported model m1 as STL to ${stl.replaceAll(".", "\\.")} \\(`));
  const bytes = readFileSync(stl);
  assert.equal(bytes.length, 84 + 50 * bytes.readUInt32LE(80));

  const dxf = join(suite.files, "outline.dxf");
  assert.match(
    await ok("export_model", { model_id: "m1", path: join(suite.files, "outline"), sketch: "base_sk" }),
    new RegExp(`^Exported sketch base_sk of model m1 as DXF to ${dxf.replaceAll(".", "\\.")} \\(.*\\) \\(sketch coordinates, mm\\)\\.$`),
  );
  assert.match(readFileSync(dxf, "utf8"), /SECTION/);

  assert.equal(
    await failed("export_model", { model_id: "m1", path: join(suite.files, "a.STEP"), format: "stl" }),
    'Invalid arguments [bad_request]: the path ends in .STEP (STEP) but format is "stl"; make them match',
  );
  assert.equal(
    await failed("export_model", { model_id: "m1", path: join(suite.files, "a"), format: "dxf" }),
    "Invalid arguments [bad_request]: DXF export writes one sketch: give `sketch` (a sketch feature id from get_part). " +
      "For a 2D drawing with views use export_drawing.",
  );
});

test("mass properties of the plate, with and without a density", async () => {
  const plain = JSON.parse(await ok("mass_properties", { model_id: "m1" }));
  const volume = 80 * 50 * 10 - 360 * Math.PI;
  assert.ok(Math.abs(plain.volumeCm3 - volume / 1000) < 1e-4, String(plain.volumeCm3));
  assert.equal(plain.scope, "all bodies");
  assert.deepEqual(plain.bbox.size, [80.0, 50.0, 10.0]);
  assert.match(plain.massNote, /^no material assigned to some bodies/);
  const dense = JSON.parse(await ok("mass_properties", { model_id: "m1", density: 2.7 }));
  assert.equal(dense.massSource, "density_g_cm3 argument");
  assert.ok(Math.abs(dense.mass_g - (volume / 1000) * 2.7) < 1e-3);
  assert.equal(
    await failed("mass_properties", { model_id: "m1", density_g_cm3: 30 }),
    "Invalid arguments [bad_request]: density_g_cm3 must be between 0 and 25 g/cm³ (got 30); e.g. aluminium 2.70, steel 7.85",
  );
});

test("names are printable text of at most 255 characters, refused before anything is made", async () => {
  const before = await ok("list_models", {});
  const control = (c) => `name holds the control character U+${c}; give printable text`;
  const refusals = [
    ["new_part", { name: "x".repeat(1 << 20) }, "name is 1048576 characters long; at most 255"],
    ["new_part", { name: "a\u0000b" }, control("0000")],
    ["new_part", { name: "ring\u0007" }, control("0007")],
    ["new_part", { name: "cod\u202Eexe.step" }, control("202E")],
    ["new_assembly", { name: "two\nlines" }, control("000A")],
    ["new_drawing", { source: "m1", name: "\u2066drawing" }, control("2066")],
  ];
  for (const [tool, args, text] of refusals) {
    assert.equal(await failed(tool, args), `Invalid arguments [bad_request]: ${text}`, tool);
  }
  // The operations that rename say which operation holds the name.
  const renames = [
    ["apply_operations", "rename_part"],
    ["apply_assembly_operations", "rename_assembly"],
    ["apply_drawing_operations", "rename_drawing"],
  ];
  for (const [tool, op] of renames) {
    const text = await failed(tool, { model_id: "m1", operations: [{ op, name: "bad\u202Ename" }] });
    assert.ok(text.includes(`operations[0] (${op}): name holds the control character U+202E; give printable text`), text);
  }
  assert.equal(await ok("list_models", {}), before, "nothing was created or renamed");

  const accepted = "Ø6.6 Halter – Rev. B 板 " + "x".repeat(230);
  const created = await ok("new_part", { name: `  ${accepted}  ` });
  assert.ok(created.startsWith(`Created part `) && created.includes(`"${accepted}"`), created);
});
