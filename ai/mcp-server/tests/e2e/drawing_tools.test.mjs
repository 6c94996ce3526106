// The drawing tools end to end: the official SDK client drives
// lumovessa-mcp, which drives the real lumovessa-desktop. A plate with a
// hole is drawn, read, dimensioned (for real and as a dry run), exported to
// PDF (read back by poppler's pdfinfo) and to DXF one file per sheet,
// re-projected and saved; refusals say that nothing was sent.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { jsonBlock } from "./harness.mjs";
import { desktopSuite } from "./desktop.mjs";

const plateOps = [
  { op: "add_feature", feature: { id: "sk", type: "sketch", plane: { base: "XY" },
      profiles: [{ kind: "rect", center: [0, 0], width: 80, height: 50 }] } },
  { op: "add_feature", feature: { id: "body", type: "extrude", sketch: "sk", distance: 8 } },
  { op: "add_feature", feature: { id: "hole", type: "hole", plane: { base: "XY", offset: 8 }, points: [[-20, 0]],
      diameter: 6, through: true } },
];
const opNames =
  "add_view, update_view, move_view, remove_view, add_dimension, update_dimension, remove_dimension, " +
  "add_annotation, update_annotation, remove_annotation, update_title_block, update_sheet, auto_dimension, " +
  "rename_drawing, add_sheet, remove_sheet, move_sheet, add_dimension_set, auto_balloon";

const suite = desktopSuite("drawing");
const { call, ok, failed } = suite;

test("a plate drawn, read, dimensioned, exported, re-projected and saved", async () => {
  const part = (await ok("new_part", { name: "Plate" })).match(/^Created part (\S+) /)[1];
  await ok("apply_operations", { model_id: part, operations: plateOps });

  const created = await ok("new_drawing", { source: part });
  const drawing = created.match(/^Created drawing (\S+);/)[1];
  assert.equal(created.split("\n")[0],
    `Created drawing ${drawing}; it is open in the user's Lumovessa window. Check the dimension values and warnings ` +
      `below, refine with apply_drawing_operations (model_id "${drawing}"), then export_drawing (PDF/DXF) if the user ` +
      "wants a file.");
  const digest = jsonBlock(created);
  assert.equal(digest.modelId, drawing);
  assert.equal(digest.sourceModelId, part);
  assert.match(digest.sheet.scale, /^\d+(\.\d+)?:\d+(\.\d+)?$/);
  assert.ok(digest.views.length >= 1);
  for (const v of digest.views) {
    assert.ok(v.sheetBox, v.id);
    assert.match(v.scale, /:/);
    assert.ok(v.edges.length <= 80);
  }

  const read = await ok("get_drawing", { model_id: drawing });
  assert.ok(read.startsWith("{") && read.endsWith("}"));
  const all = jsonBlock(await ok("get_drawing", { model_id: drawing, all_edges: true }));
  const front = all.views[0];
  const line = front.edges.find((e) => e.shape === "line");
  assert.ok(line, "the front view has a straight edge");
  const dimension = { op: "add_dimension", dimension: { id: "dw", view: front.id, kind: "linear", refs: [line.id] } };

  const dry = await ok("apply_drawing_operations", { model_id: drawing, operations: [dimension], dry_run: true });
  assert.equal(dry.split("\n")[0], "Dry run OK: 1 operation(s) validated; NOTHING was committed.");
  const applied = await ok("apply_drawing_operations", { model_id: drawing, operations: [dimension] });
  assert.match(applied.split("\n")[0],
    new RegExp(`^Applied 1 operation\\(s\\) to drawing ${drawing}: now at revision \\d+ \\(one undo step\\)\\.$`));
  const dims = jsonBlock(applied).dimensions;
  assert.ok(dims.some((d) => d.id === "dw" && typeof d.value === "number"), JSON.stringify(dims));

  assert.equal(
    await failed("apply_drawing_operations", { model_id: drawing, operations: [{ op: "add_view" }, { op: "Add_Sheet" }] }),
    `Invalid arguments [bad_request]: operations[1]: unknown op "Add_Sheet"; use one of ${opNames}\n` +
      "Nothing was sent to Lumovessa; the drawing is unchanged.");

  const pdf = join(suite.files, "plate.pdf");
  const wrote = await ok("export_drawing", { model_id: drawing, path: pdf });
  const kb = (statSync(pdf).size / 1024).toFixed(1);
  assert.equal(wrote, `Wrote PDF drawing to ${pdf} (${kb} KB).`);
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  assert.match(info, /Pages:\s+1\b/);
  assert.equal(
    await failed("export_drawing", { model_id: drawing, path: join(suite.files, "x.pdf"), format: "svg" }),
    'Invalid arguments [bad_request]: the path ends in .pdf but format is "svg"; make them match');

  // A second sheet with a view on it: DXF writes one file per sheet.
  await ok("apply_drawing_operations", { model_id: drawing, operations: [
    { op: "add_sheet", sheet: { id: "s2" } },
    { op: "add_view", view: { id: "extra", type: "standard", orientation: "iso", sheet: "s2" } },
  ] });
  const dxf = await ok("export_drawing", { model_id: drawing, path: join(suite.files, "plate.dxf") });
  const m = dxf.match(/^Wrote 2 DXF files, one per sheet \(([\d.]+) KB\): (.+)$/);
  assert.ok(m, dxf);
  const written = m[2].split(", ");
  assert.equal(written.length, 2);
  const total = written.reduce((n, f) => n + statSync(f).size, 0);
  assert.equal(m[1], (total / 1024).toFixed(1));
  for (const f of written) assert.match(readFileSync(f, "latin1"), /^\s*0\s*\r?\nSECTION/);

  const rebuilt = await ok("rebuild_part", { model_id: drawing });
  assert.match(rebuilt, new RegExp(`^Re-projected drawing ${drawing} from its source \\(revision \\d+\\)\\. Call ` +
    "get_drawing for edge ids and dimension values\\.$"));

  // A drawing is saved after its part.
  await ok("save_part", { model_id: part, path: join(suite.files, "plate") });
  const saved = await ok("save_part", { model_id: drawing, path: join(suite.files, "d") });
  assert.ok(saved.includes(join(suite.files, "d.lvdrw")), saved);
  assert.ok(existsSync(join(suite.files, "d.lvdrw")));
  const refused = await failed("save_part", { model_id: drawing, path: join(suite.files, "d.lvcad") });
  assert.match(refused, /^Invalid arguments \[bad_request\]: /);
  assert.ok(!existsSync(join(suite.files, "d.lvcad")));
});
