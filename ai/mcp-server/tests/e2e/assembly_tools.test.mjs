// The assembly tools end to end: the official SDK client drives
// lumovessa-mcp, which drives the real lumovessa-desktop. Two plates with a
// hole are built as parts, put into a new assembly with a coincident and a
// concentric mate, read, dragged, listed as a bill of materials, checked for
// interference and stepped back; refusals say that nothing was sent, the
// desktop's own refusals that the batch was rolled back.
import { test } from "node:test";
import assert from "node:assert/strict";
import Ajv2020 from "ajv/dist/2020.js";
import { assertAnnotations, jsonBlock } from "./harness.mjs";
import { desktopSuite } from "./desktop.mjs";

const notSent = "Nothing was sent to Lumovessa; the assembly is unchanged. Fix the arguments and retry.";
const plateOps = [
  { op: "add_feature", feature: { id: "sk", type: "sketch", plane: { base: "XY" },
      profiles: [{ kind: "rect", center: [0, 0], width: 80, height: 50 }] } },
  { op: "add_feature", feature: { id: "body", type: "extrude", sketch: "sk", distance: 8 } },
  { op: "add_feature", feature: { id: "hole", type: "hole", plane: { base: "XY", offset: 8 }, points: [[-20, 0]],
      diameter: 6, through: true } },
];
const assemblyTools = [
  ["new_assembly", "New assembly", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["get_assembly", "Get assembly", { readOnlyHint: true }],
  ["apply_assembly_operations", "Apply assembly operations", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["assembly_bom", "Bill of materials", { readOnlyHint: true }],
  ["solve_assembly", "Solve / drag assembly", { readOnlyHint: true }],
  ["mate_options", "Mate options", { readOnlyHint: true }],
  ["check_interference", "Check interference", { readOnlyHint: true }],
];

const suite = desktopSuite("assembly");
const { call, ok, failed } = suite;
async function plate(name) {
  const created = await ok("new_part", { name });
  const id = created.match(/^Created part (\S+) /)[1];
  await ok("apply_operations", { model_id: id, operations: plateOps });
  return id;
}

test("tools/list has the seven assembly tools with their titles, hints and schemas", async () => {
  const { tools } = await suite.session.client.listTools();
  assertAnnotations(tools, assemblyTools);
  for (const [name] of assemblyTools) {
    new Ajv2020({ strict: true, allowUnionTypes: true }).compile(tools.find((t) => t.name === name).inputSchema);
  }
  const apply = tools.find((t) => t.name === "apply_assembly_operations").inputSchema;
  const validate = new Ajv2020({ strict: true, allowUnionTypes: true }).compile(apply);
  const op = { op: "rebuild" };
  assert.equal(validate({ model_id: "m1", operations: [] }), false);
  assert.equal(validate({ model_id: "m1", operations: Array(201).fill(op) }), false);
  assert.equal(validate({ model_id: "m1", operations: Array(200).fill(op) }), true);
  assert.equal(validate({ model_id: "m1", operations: [{ op: "add_mate", mate: { type: "Gear", a: {} } }] }), false);
  const solve = tools.find((t) => t.name === "solve_assembly").inputSchema;
  assert.deepEqual(solve.$defs.DragArg.required, ["component", "grab", "target"]);
  const bom = tools.find((t) => t.name === "assembly_bom").inputSchema;
  assert.deepEqual(bom.properties.structure.enum, ["top", "indented", "flat"]);
});

test("two plates assembled, mated, read, dragged, listed, checked and stepped back", async () => {
  const base = await plate("Base plate");
  const top = await plate("Top plate");

  const created = await ok("new_assembly", { name: " Stack " });
  const asm = created.match(/^Created assembly (\S+);/)[1];
  assert.equal(
    created.split("\n")[0],
    `Created assembly ${asm}; it is open in the user's Lumovessa window. Next: add components and mates with ` +
      `apply_assembly_operations (model_id "${asm}").`,
  );
  const empty = jsonBlock(created);
  assert.equal(empty.modelId, asm);
  assert.equal(empty.name, "Stack");
  assert.deepEqual(empty.components, []);
  const r0 = empty.revision;

  const applied = await ok("apply_assembly_operations", {
    model_id: asm,
    operations: [
      { op: "add_component", component: { id: "base", source: { model: base }, fixed: true } },
      { op: "add_component", component: { id: "top", source: { model: top }, transform: { position: [5, 3, 20] } } },
      { op: "add_mate", mate: { id: "seat", type: "coincident",
          a: { component: "top", face: { plane: "min_z" } }, b: { component: "base", face: { plane: "max_z" } } } },
      { op: "add_mate", mate: { id: "pin", type: "concentric",
          a: { component: "top", face: { near: [[-20, 0, 4]] } }, b: { component: "base", face: { near: [[-20, 0, 4]] } } } },
    ],
  });
  const lines = applied.split("\n");
  assert.equal(lines[0], `Applied 4 operation(s) on assembly ${asm}: now at revision ${r0 + 1} (one undo step).`);
  const digest = jsonBlock(applied);
  // The "Solver: …" line stands when the desktop's solve report carries a
  // message; this desktop's report has none yet.
  if (typeof digest.solve?.message === "string") assert.equal(lines[1], `Solver: ${digest.solve.message}`);
  else assert.equal(lines[1], "{");
  assert.equal(digest.solve.dof, 1);
  assert.equal(
    lines.at(-1),
    "Next: check solve.status / dof and every mate's status, then render_views to look at the assembly; " +
      "check_interference and assembly_bom verify it.",
  );
  assert.deepEqual(digest.components.map((c) => c.id), ["base", "top"]);
  assert.deepEqual(digest.mates.map((m) => [m.id, m.type]), [["seat", "coincident"], ["pin", "concentric"]]);
  const topPlaced = digest.components.find((c) => c.id === "top");
  assert.equal(topPlaced.bbox.min[2], 8);
  assert.equal(topPlaced.bbox.max[2], 16);
  assert.equal(topPlaced.volume, digest.components[0].volume);

  const read = jsonBlock(await ok("get_assembly", { modelId: asm }));
  assert.equal(read.modelId, asm);
  assert.equal(read.revision, r0 + 1);
  assert.ok(read.document && Array.isArray(read.document.components));

  // The top plate turns about the pin: drag a corner sideways.
  const dragged = await ok("solve_assembly", {
    model_id: asm, drag: { component: "top", grab: [40, 25, 16], target: [40, 45, 16] } });
  assert.equal(dragged.split("\n")[0],
    "Dragged (not committed): 1 component(s) would move. To keep this pose, apply update_component with these transforms.");
  const pose = jsonBlock(dragged);
  assert.deepEqual(pose.moved, ["top"]);
  assert.equal(pose.placements[0].component, "top");
  assert.equal(pose.placements[0].transform.position[2], 8, "the drag keeps the plates flush");
  assert.equal(jsonBlock(await ok("get_assembly", { modelId: asm })).revision, r0 + 1, "a drag commits nothing");

  const bom = jsonBlock(await ok("assembly_bom", { model_id: asm, density_g_cm3: 2.7 }));
  assert.equal(bom.units, "volume mm³ per unit, mass g per unit (totalMass g)");
  assert.equal(
    await failed("assembly_bom", { model_id: asm, density_g_cm3: 0 }),
    "Invalid arguments [bad_request]: density_g_cm3 must be a positive number (e.g. steel 7.85)",
  );

  const options = await ok("mate_options", {
    model_id: asm, a: { component: "top", face: { plane: "min_z" } }, b: { component: "base", face: { plane: "max_z" } } });
  assert.equal(options.split("\n")[0], "Mate types that fit these references (best first):");
  const clash = await ok("check_interference", { model_id: asm });
  assert.equal(clash.split("\n")[0],
    "No interference: no two components clash (contacts, if any, are listed under `contacts`).");

  // Refusals of the tool's own checks send nothing.
  const refusals = [
    [[], "`operations` is empty; send at least one operation"],
    [Array(201).fill({ op: "rebuild" }), "at most 200 operations per call (got 201); split the work"],
    [[{ op: "add_feature" }], 'operations[0]: unknown op "add_feature" (feature operations belong to parts: use ' +
      "apply_operations on a part); use one of add_component, update_component, remove_component, add_mate, " +
      "update_mate, remove_mate, set_parameter, delete_parameter, rename_assembly, set_exploded_view, rebuild"],
    [[{ op: "add_mate", mate: { type: "gear", a: { component: "top" } } }],
      "operations[0] (add_mate): a gear mate needs `ratio` (B turns ratio × A, e.g. teeth of A / teeth of B)"],
  ];
  for (const [operations, message] of refusals) {
    assert.equal(await failed("apply_assembly_operations", { model_id: asm, operations }),
      `Invalid arguments [bad_request]: ${message}\n${notSent}`);
  }

  // The desktop's refusals: nothing changed.
  const badMate = [{ op: "add_mate", mate: { id: "bad", type: "concentric",
    a: { component: "nowhere", face: { plane: "min_z" } }, b: { component: "base", face: { plane: "max_z" } } } }];
  const rolled = await failed("apply_assembly_operations", { model_id: asm, operations: badMate });
  assert.ok(rolled.endsWith(`Nothing was changed: the whole batch was rolled back (assembly ${asm}). Fix the operation ` +
    "named by opIndex / the mate or component named by featureId and resend the batch (get_assembly shows the " +
    "current state)."), rolled);
  const dry = await failed("apply_assembly_operations", { model_id: asm, operations: badMate, dry_run: true });
  assert.ok(dry.endsWith("\nDry run failed; dry runs never change the assembly."), dry);
  assert.equal(jsonBlock(await ok("get_assembly", { modelId: asm })).revision, r0 + 1);

  const undone = await ok("undo", { model_id: asm });
  const undoLines = undone.split("\n");
  assert.match(undoLines[0], new RegExp(`^Undid the last change on assembly ${asm}: now at revision \\d+\\.$`));
  assert.equal(undoLines.at(-1), "Call render_views to see the restored state.");
  assert.deepEqual(jsonBlock(undone).components, []);
  const rebuilt = await ok("rebuild_part", { model_id: asm });
  assert.match(rebuilt.split("\n")[0],
    new RegExp(`^Rebuilt \\(components reloaded, mates re-solved\\) on assembly ${asm}: now at revision \\d+\\.$`));
});
