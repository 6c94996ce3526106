// The analysis tools end to end: the official SDK client drives
// lumovessa-mcp, which drives the real lumovessa-desktop (on a virtual display).
// A plate with four through holes is built, its holes recognised, exported
// as STEP, reopened as an imported model and converted back into a part; a
// box with rounded corners is measured, checked for manufacture and its
// surfaces analysed with the full report written to disk; a bug report is
// drafted without a mail app. The refusals that send nothing are checked
// through the same client.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assertAnnotations, jsonBlock } from "./harness.mjs";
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
const boxOps = [
  { op: "add_feature", feature: { id: "sk", type: "sketch", plane: { base: "XY" },
      profiles: [{ kind: "rect", center: [0, 0], width: 40, height: 20 }] } },
  { op: "add_feature", feature: { id: "body", type: "extrude", sketch: "sk", distance: 10 } },
  { op: "add_feature", feature: { id: "corners", type: "fillet", edges: { parallel: "Z" }, radius: 4 } },
];
const specFields =
  "`required`, `g0GapMm`, `g0_gap_mm`, `g1AngleDeg`, `g1_angle_deg`, `g2CurvatureRel`, `g2_curvature_rel`, " +
  "`g2CurvatureAbs`, `g2_curvature_abs`, `sliverMinWidthMm`, `sliver_min_width_mm`, `rippleCurvatureTol`, " +
  "`ripple_curvature_tol`, `nearMissAngleDeg`, `near_miss_angle_deg`";
const analysisTools = [
  ["convert_to_part", "Convert imported model to part", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["recognize_features", "Recognize features", { readOnlyHint: true }],
  ["measure", "Measure", { readOnlyHint: true }],
  ["check_design", "Design check", { readOnlyHint: true }],
  ["prepare_bug_report", "Prepare bug report", { readOnlyHint: false, destructiveHint: false, idempotentHint: false }],
  ["analyze_surfaces", "Analyze surfaces", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
];

const suite = desktopSuite("analysis");
const { ok, failed } = suite;

test("tools/list has the analysis tools with their titles and hints", async () => {
  const { tools } = await suite.session.client.listTools();
  assertAnnotations(tools, analysisTools);
});

test("analyze_surfaces with no model open; the report path is checked first", async () => {
  assert.equal(
    await failed("analyze_surfaces", { face_ids: [] }),
    "Invalid arguments [bad_request]: no part or imported model is open; open or create one first",
  );
  assert.equal(
    await failed("analyze_surfaces", { report_path: join(suite.files, "r.txt") }),
    "Invalid arguments [bad_request]: report_path must end in .json",
  );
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

test("a box with rounded corners measured, checked and its surfaces analysed", async () => {
  const box = (await ok("new_part", { name: "Box" })).match(/^Created part (\S+) /)[1];
  await ok("apply_operations", { model_id: box, operations: boxOps });
  const units = "lengths mm, areas mm², volumes mm³, angles degrees";

  // The bottom face: 40 x 20 less four corners of radius 4 (800 - 64 + 16π).
  const face = JSON.parse(await ok("measure", { model_id: box, a: { kind: "face", body_id: "b0", id: 0 } }));
  assert.equal(face.units, units);
  assert.equal(face.exact, true);
  assert.deepEqual(face.a.normal, [0.0, 0.0, -1.0]);
  assert.equal(face.a.area, Number((736 + 16 * Math.PI).toFixed(4)));
  // Bottom and top: parallel planes 10 apart.
  const two = JSON.parse(
    await ok("measure", { model_id: box, a: { kind: "face", body_id: "b0", id: 0 }, b: { kind: "face", body_id: "b0", id: 5 } }),
  );
  assert.equal(two.units, units);
  assert.deepEqual(two.b.normal, [0.0, 0.0, 1.0]);
  assert.equal(two.distance.value, 10.0);
  assert.deepEqual(two.angle, { between: "planes", degrees: 0.0, supplement: 180.0 });
  for (const p of [...two.distance.pointA, ...two.distance.pointB]) {
    assert.equal(Number(p.toFixed(4)), p, "four decimals at most");
  }

  // No process given: the general rules.
  const check = JSON.parse(await ok("check_design", { model_id: box }));
  assert.equal(check.process, "general");
  assert.deepEqual(check.summary, { errors: 0, warnings: 0, infos: check.summary.infos });
  assert.equal(check.next, "No errors or warnings for this process. Mention any infos to the user as advice.");
  assert.equal(check.units, "mm, mm², degrees; ratios are multiples of the hole diameter / pocket width");
  assert.equal(check.heatmap, undefined);
  assert.equal(check.ms, undefined);
  assert.ok(check.checks.performed.some((c) => c.rule === "invalid_solid"));

  // Several parts and imported models are open: the refusal names them all.
  const models = (await suite.desktop.request("list_models")).filter((m) => m.kind === "part" || m.kind === "imported");
  assert.ok(models.length >= 3, JSON.stringify(models));
  assert.equal(
    await failed("analyze_surfaces", {}),
    "Invalid arguments [bad_request]: several models are open; pass model_id (one of: " +
      models.map((m) => `${m.modelId} "${m.name ?? ""}"`).join(", ") + ")",
  );

  // Tangent joins required: the sixteen sharp edges fail; three are listed.
  const report = join(suite.files, "reports", "deep", "box.JSON");
  const text = await ok("analyze_surfaces", { model_id: box, spec: { required: "g1" }, max_listed: 3, reportPath: report });
  const lines = text.split("\n");
  assert.match(lines[0], new RegExp(`^Surface analysis of ${box} \\(revision \\d+\\): 24 edges checked, 10 faces, 16 issues, [\\d.]+ ms\\.$`));
  assert.equal(lines[1], "Spec: required G1; gap 0.001 mm, tangent 0.1°, curvature 5% (floor 0.0001 1/mm), sliver width 0.05 mm, ripple tol 0.001 1/mm, near-miss 2°.");
  assert.equal(lines[2], "Continuity achieved: G2 0, G1 8, G0 16, none 0. Failing the acceptance criteria: 16.");
  assert.equal(lines[3], "Failing edges, worst first:");
  for (const line of lines.slice(4, 7)) {
    assert.match(line, /^- b0 edge \d+ \(faces \d+\|\d+\): achieved G0, gap 0 mm, normal angle 90°, curvature difference .* worst at \[.*\]$/);
  }
  assert.equal(lines[7], "(13 more failing edges not listed; raise max_listed or use report_path)");
  assert.ok(lines.includes(`Full report written to ${report}.`), text);
  assert.ok(lines.includes(
    "Next: look at the defects (set_display_mode zebra or curvature, render_views, set_selection with the bodyId + " +
      "edge/face ids), explain them to the user, propose fixes as apply_operations batches and ask before changing " +
      "the design, then run analyze_surfaces again."), text);
  assert.ok(text.includes("\n\nStructured result (JSON):\n{\n"), text);
  const compact = jsonBlock(text);
  assert.equal(compact.modelId, box);
  assert.equal(compact.failingEdges.length, 3);
  assert.equal(compact.passingEdges, 8);
  assert.equal(compact.reportPath, report);
  assert.equal(compact.summary.groups, undefined);
  assert.equal(compact.issues.length, compact.issueGroups.length);

  // The file: the whole reply, pretty-printed, every edge with its samples.
  const written = readFileSync(report, "utf8");
  assert.ok(written.startsWith('{\n  "edges": [\n    {\n'), written.slice(0, 40));
  assert.ok(!written.endsWith("\n"));
  const full = JSON.parse(written);
  assert.equal(full.edges.length, 24);
  assert.equal(full.edges.filter((e) => !e.passes).length, 16);
  assert.equal(full.issues.length, 16);
  assert.equal(full.modelId, box);

  // An existing, longer report is replaced whole when the call says overwrite.
  const old = join(suite.files, "old.json");
  writeFileSync(old, JSON.stringify({ ...full, pad: "x".repeat(500000) }));
  await ok("analyze_surfaces", { model_id: box, report_path: old, overwrite: true });
  assert.equal(JSON.parse(readFileSync(old, "utf8")).edges.length, 24);
  assert.equal(JSON.parse(readFileSync(old, "utf8")).pad, undefined);

  // Where nothing may be written, the call fails and gives no analysis.
  const refusedWrite = await failed("analyze_surfaces", { model_id: box, report_path: "/proc/lv-report.json" });
  assert.match(refusedWrite, /^Invalid arguments \[bad_request\]: \/proc\/lv-report\.json is in the system folder \/proc;/);
  assert.ok(!refusedWrite.includes("Surface analysis of"));
  mkdirSync(join(suite.files, "plain.json"));
  assert.equal(
    await failed("analyze_surfaces", { model_id: box, report_path: join(suite.files, "plain.json") }),
    "Invalid arguments [bad_request]: report_path is a directory; give a file path ending in .json",
  );
  assert.equal(
    await failed("analyze_surfaces", { model_id: box, spec: { g1AngleDeg: -1 } }),
    "Invalid arguments [bad_request]: spec.g1AngleDeg must be a non-negative number",
  );
  assert.equal(
    await failed("analyze_surfaces", { model_id: box, spec: { g1_angle: 1 } }),
    `failed to deserialize parameters: unknown field \`g1_angle\`, expected one of ${specFields}`,
  );
});

test("measure of the user's selection in the window", async () => {
  // A part opened from its file is taken into the window's viewer (a part
  // made by new_part after the window started is not shown there yet).
  const made = (await ok("new_part", { name: "Selected" })).match(/^Created part (\S+) /)[1];
  await ok("apply_operations", { model_id: made, operations: boxOps });
  const file = join(suite.files, "selected.lvcad");
  await ok("save_part", { model_id: made, path: file });
  const part = /as model (m\d+)/.exec(await ok("open_step_file", { path: file }))[1];
  // Selecting before the viewer has the part is refused; retried until then,
  // for as long as the program runs.
  const select = async (items) => {
    const { result } = await suite.desktop.whileRunning(`the viewer to take ${part} for a selection`, async () => {
      try {
        return { result: await suite.desktop.request("set_selection", { items }) };
      } catch (e) {
        if (!/ui_unavailable|not_found/.test(e.message)) throw e;
        return undefined;
      }
    });
    return result;
  };
  const face = (id) => ({ modelId: part, bodyId: "b0", kind: "face", id });
  await select([]);
  assert.equal(
    await failed("measure", {}),
    "Invalid arguments [bad_request]: nothing is selected: ask the user to click one or two faces/edges in " +
      "Lumovessa (Ctrl/Cmd-click for a second), or pass a and b",
  );
  await select([face(0), face(1), face(5)]);
  assert.equal(
    await failed("measure", {}),
    "Invalid arguments [bad_request]: 3 items are selected; measure takes one or two: pass a and b explicitly",
  );
  await select([face(0), face(5)]);
  const two = JSON.parse(await ok("measure", {}));
  assert.equal(two.a.modelId, part);
  assert.equal(two.distance.value, 10.0);
  // A selected vertex is measured as its body.
  await select([{ modelId: part, bodyId: "b0", kind: "vertex", id: 0 }]);
  const body = JSON.parse(await ok("measure", {}));
  assert.equal(body.a.kind, "body");
  assert.equal(body.a.volume, Number((8000 - 40 * (16 - 4 * Math.PI)).toFixed(4)));
});

// The design-check topic's table of default limits, per process: a number
// (a percentage as a fraction), three numbers for a volume, null for "–" or
// a rule of its own ("≥ sheet thickness"), true or false for the switches.
function topicLimits(topic) {
  const processes = ["cnc", "print_fdm", "print_sla", "injection", "sheet_metal", "general"];
  const limits = Object.fromEntries(processes.map((p) => [p, {}]));
  for (const row of topic.split("\n").filter((l) => /^\| `[a-z_]+`/.test(l))) {
    const cells = row.split("|").slice(1, -1).map((c) => c.trim());
    const param = /^`(\w+)`/.exec(cells[1])?.[1];
    if (!param) continue;
    cells.slice(2).forEach((cell, i) => {
      let value;
      if (param === "undercuts" || param === "standardHoles") value = cell !== "–";
      else if (/^\d+(\.\d+)? × \d+ × \d+$/.test(cell)) value = cell.split(" × ").map(Number);
      else if (/^\d/.test(cell)) value = parseFloat(cell) / (/^[\d.]+ %/.test(cell) ? 100 : 1);
      else value = null;
      limits[processes[i]][param] = value;
    });
  }
  return limits;
}

test("the reference topics agree with the desktop's defaults", async () => {
  const box = (await ok("new_part", { name: "Limits" })).match(/^Created part (\S+) /)[1];
  await ok("apply_operations", { model_id: box, operations: boxOps });

  const designCheck = await ok("modeling_reference", { topic: "design_check" });
  const expected = topicLimits(designCheck);
  assert.ok(designCheck.includes("`minFeature` 0.1 mm"));
  for (const [process, limits] of Object.entries(expected)) {
    assert.equal(Object.keys(limits).length, 16, process);
    const reply = JSON.parse(await ok("check_design", { model_id: box, process }));
    for (const [param, value] of Object.entries(limits)) {
      assert.deepEqual(reply.limits[param], value, `${process} ${param}`);
    }
    assert.equal(reply.limits.minFeature, 0.1, process);
  }

  // The acceptance criteria the topic shows are the ones the desktop applies
  // when the client names none.
  const surface = await ok("modeling_reference", { topic: "surface_analysis" });
  const block = /### Acceptance criteria, all optional, defaults shown\n\n```json\n([^`]+)```/.exec(surface)[1];
  const camel = (name) => name.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
  const shown = Object.fromEntries(Object.entries(JSON.parse(block)).map(([k, v]) => [camel(k), v]));
  const applied = jsonBlock(await ok("analyze_surfaces", { model_id: box })).spec;
  assert.deepEqual(applied, shown);

  // The imported-geometry topic names every direct edit and face filter that
  // recognize_features points the client to.
  const imported = await ok("modeling_reference", { topic: "imported" });
  const hint = JSON.parse(await ok("recognize_features", { model_id: box })).next;
  for (const word of ["resize_hole", "delete_face", "offset_face", "move_face", "surface", "concave", "diameter",
    "radius", "normal", "near"]) {
    assert.ok(hint.includes(word), word);
    assert.ok(imported.includes(`\`${word}\``), word);
  }
});

test("a bug report drafted, nothing sent and no mail app opened", async () => {
  const text = await ok("prepare_bug_report", {
    title: "Fillet fails on a box",
    what_happened: "The fillet of the top edges failed.",
    expected: "Rounded top edges",
    steps_to_reproduce: ["new_part", "fillet the top edges"],
    open_mail_app: false,
  });
  const [first] = text.split("\n");
  assert.match(first, /^DRAFT SAVED, NOTHING HAS BEEN SENT and no mail app was opened\. Show the user the report below and where it is saved \((.+\/report\.md)\)\. To report it they email report\.md to support@lumovessa\.org themselves \(or open the mailto link\)\. Do not say the report was sent\.$/);
  const draft = jsonBlock(text);
  assert.equal(draft.mailAppOpened, false);
  assert.equal(draft.supportEmail, "support@lumovessa.org");
  assert.ok(first.includes(`(${draft.reportPath})`));
  assert.match(draft.mailto, /^mailto:support@lumovessa\.org\?subject=Lumovessa%20bug%3A%20Fillet%20fails%20on%20a%20box&body=/);
  const separator = "\n--- report text (report.md) ---\n";
  assert.ok(text.includes(separator), text);
  const report = text.slice(text.indexOf(separator) + separator.length);
  assert.equal(report, readFileSync(draft.reportPath, "utf8"));
  assert.ok(report.startsWith("# Lumovessa bug: Fillet fails on a box\n"), report);
  assert.ok(report.includes("1. new_part\n2. fillet the top edges"), report);
});

test("refusals before anything is sent", async () => {
  assert.equal(
    await failed("measure", { b: { kind: "body", body_id: "b0" } }),
    "Invalid arguments [bad_request]: give a (and optionally b), or neither to measure the selection",
  );
  assert.equal(
    await failed("measure", { model_id: "m1", a: { kind: "face", id: 3 } }),
    "Invalid arguments [bad_request]: a: a face or edge needs body_id and id (from get_selection)",
  );
  assert.match(await failed("measure", { a: { kind: "face", id: 3.5 } }),
    /^failed to deserialize parameters: invalid type: floating point `3\.5`, expected u32/);
  assert.equal(
    await failed("check_design", { model_id: "m1", build_direction: [0, 0] }),
    'Invalid arguments [bad_request]: build_direction must be "+Z", "-Z", "+X", ... or [x, y, z]',
  );
  assert.equal(
    await failed("recognize_features", { model_id: "m1", max_items: 0 }),
    "Invalid arguments [bad_request]: max_items must be at least 1",
  );
  assert.equal(
    await failed("prepare_bug_report", { title: "  ", what_happened: "x", expected: "" }),
    "Invalid arguments [bad_request]: title is required: a short one-line summary of the bug",
  );
});
