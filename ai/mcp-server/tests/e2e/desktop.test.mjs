// lumovessa-mcp through the official SDK client against the real
// lumovessa-desktop (on a virtual display): the status and open-model tools, and
// the sketch and DXF tools. Files are prepared with the desktop's own
// control methods (a part saved by save_part, its STEP export).
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { connect, controlSession, resultText } from "./harness.mjs";
import { Desktop } from "./desktop.mjs";

const NOT_RUNNING = "Lumovessa is not running. Ask the user to open the Lumovessa app, then try again.";
const here = dirname(fileURLToPath(import.meta.url));
const plateDxf = join(here, "data", "plate_40x20.dxf");

const text = resultText;
const session = (desktop) => controlSession(desktop.controlFile);

// A 40 x 20 plate, 5 thick, made and saved by the desktop; also exported as
// STEP. The model stays open as the desktop's first model.
async function preparePlate(desktop, folder) {
  const modelId = await desktop.newPlate("Plate");
  const part = join(folder, "plate.lvcad");
  const step = join(folder, "plate.step");
  await desktop.request("save_part", { modelId, path: part });
  await desktop.request("export_model", { modelId, path: step, format: "step" });
  return { part, step };
}

test("status and open-model tools against lumovessa-desktop", async () => {
  const desktop = new Desktop();
  const files = mkdtempSync(join(tmpdir(), "lv-mcp-files-"));
  const s = await session(desktop);
  try {
    // No desktop yet.
    const before = await s.call("lumovessa_status");
    assert.equal(before.isError, true);
    assert.equal(text(before), NOT_RUNNING);

    await desktop.start();
    const statusText = text(await s.call("lumovessa_status"));
    const status = JSON.parse(statusText);
    const keys = ["appVersion", "kernel", "mcpServerVersion", "models", "openModelCount", "running", "uiReady"];
    if (!status.uiReady) keys.splice(4, 0, "note");
    assert.deepEqual(Object.keys(status), keys);
    assert.equal(status.mcpServerVersion, "0.5.2");
    assert.equal(status.running, true);
    assert.equal(status.openModelCount, 0);
    assert.ok(statusText.startsWith('{\n  "appVersion": '));
    if (!status.uiReady) assert.match(status.note, /^The Lumovessa window is not ready yet;/);

    assert.equal(
      text(await s.call("list_models", { ignored: 1 })),
      '{\n  "note": "No models are open. Use open_step_file with an absolute path to a .step/.stp/.lvcad file, or ' +
        'new_part to start a new parametric part.",\n  "count": 0,\n  "models": []\n}',
    );

    const { part, step } = await preparePlate(desktop, files);
    const opened = text(await s.call("open_step_file", { path: part }));
    assert.ok(
      opened.startsWith(
        'Opened "Plate" as model m2; it is now shown in the user\'s Lumovessa window. It is an editable parametric ' +
          "part: call get_part for its parameters and features, and render_views to look at it.\n{",
      ),
      opened,
    );
    const digest = JSON.parse(opened.slice(opened.indexOf("\n") + 1));
    assert.equal(digest.kind, "part");
    assert.deepEqual(digest.bbox.size, [40, 20, 5]);
    assert.equal(digest.totals.volume, 4000);
    assert.equal(digest.bodies[0].meshPath, undefined);

    const imported = text(await s.call("open_step_file", { path: step }));
    assert.ok(
      imported.startsWith(
        'Opened "plate" as model m3; it is now shown in the user\'s Lumovessa window. Call render_views to look at ' +
          "it. To change its geometry, call convert_to_part",
      ),
      imported,
    );
    assert.equal(JSON.parse(imported.slice(imported.indexOf("\n") + 1)).kind, "imported");

    const relative = await s.call("open_step_file", { path: "parts/b.step" });
    assert.equal(relative.isError, true);
    assert.equal(
      text(relative),
      'Invalid arguments [bad_request]: path must be absolute (got "parts/b.step"). Ask the user for the full path of the file.',
    );

    const info = JSON.parse(text(await s.call("get_model_info", { modelId: "m2" })));
    assert.equal(info.modelId, "m2");
    assert.equal(info.bodyCount, 1);
    assert.equal(info.bodies[0].volume, 4000);

    const listed = JSON.parse(text(await s.call("list_models")));
    assert.equal(listed.count, 3);
    assert.deepEqual(
      listed.models.map((m) => [m.modelId, m.kind]),
      [
        ["m1", "part"],
        ["m2", "part"],
        ["m3", "imported"],
      ],
    );

    // Closing takes the window, which is ready once the page says so: a
    // window not ready at the status call may have become ready since.
    const closed = await s.call("close_model", { model_id: "m3" });
    if (!closed.isError) {
      assert.equal(text(closed), "Closed model m3 and removed it from the Lumovessa window.");
    } else {
      assert.equal(status.uiReady, false, text(closed));
      assert.match(text(closed), /^Lumovessa error \[ui_unavailable\]: the Lumovessa window is not ready yet\nHint: /);
    }

    const unknown = await s.call("operation_status", { operation_id: "op404" });
    assert.equal(unknown.isError, true);
    assert.match(text(unknown), /^Lumovessa error \[not_found\]: no operation with that id .*\nHint: Check the path or id\./s);

    const unread = await s.call("close_model");
    assert.equal(unread.isError, true);
    assert.equal(text(unread), "failed to deserialize parameters: missing field `model_id`");

    // The desktop restarts between two calls (new process, token, socket).
    const token = desktop.control.token;
    await desktop.stop();
    await s.whileRunning("lumovessa-mcp to log that the connection ended", () => s.stderr().includes("control connection ended"));
    await desktop.start();
    const again = JSON.parse(text(await s.call("lumovessa_status")));
    assert.equal(again.running, true);
    assert.equal(again.openModelCount, 0);
    assert.match(s.stderr(), /INFO lumovessa_mcp::control: previous connection to Lumovessa is gone; reconnecting\n/);
    assert.ok(!s.stderr().includes(token) && !s.stderr().includes(desktop.control.token));

    // The desktop quits for good.
    await desktop.stop();
    const gone = await s.call("list_models");
    assert.equal(gone.isError, true);
    assert.equal(text(gone), NOT_RUNNING);
  } finally {
    await s.close();
    await desktop.dispose();
    rmSync(files, { recursive: true, force: true });
  }
});

test("sketch and DXF tools against lumovessa-desktop", async () => {
  // Started inside the try: a session that fails to start must not leave the
  // program running (which would keep this file's process from ending).
  const desktop = new Desktop();
  let s;
  try {
    await desktop.start();
    s = await session(desktop);
    const inspected = JSON.parse(text(await s.call("inspect_dxf", { path: plateDxf })));
    assert.equal(inspected.previewPolylines, 5);
    assert.equal(inspected.preview, undefined);
    assert.deepEqual(inspected.extents, [
      [0, 0],
      [40, 20],
    ]);
    assert.deepEqual(inspected.counts, { circle: 1, line: 4 });

    const importedText = text(await s.call("import_dxf", { path: plateDxf }));
    const imported = JSON.parse(importedText);
    assert.deepEqual(Object.keys(imported), ["modelId", "import", "newPart", "next", "sketch", "sketchId"]);
    assert.equal(imported.newPart, true);
    assert.equal(imported.sketchId, "dxf1");
    assert.equal(
      imported.next,
      'Check the region count in sketch.message, then extrude: apply_operations [{"op": "add_feature", "feature": ' +
        '{"id": "e1", "type": "extrude", "sketch": "dxf1", "distance": 3}}]; render_views to verify.',
    );
    assert.equal(imported.sketch.status, "ok");
    assert.match(imported.sketch.message, /^1 region\(s\)/);
    const model = imported.modelId;

    // A corner fillet on the stored sketch, by id.
    const edited = JSON.parse(
      text(await s.call("edit_sketch", { model_id: model, sketch: "dxf1", edits: [{ edit: "fillet", corner: "l1.end", radius: 3 }] })),
    );
    assert.equal(edited.solved, true);
    assert.equal(
      edited.next,
      `Edited sketch solves (${edited.regions} closed region(s)). To keep it, write entities, constraints and ` +
        "dimensions back with apply_operations update_feature (or use the edit_sketch operation on the stored sketch).",
    );
    assert.equal(edited.frame, undefined);
    assert.equal(edited.outlines, undefined);
    assert.deepEqual(edited.created, ["a1"]);

    // A fully constrained 60 x 30 rectangle.
    const rectangle = {
      type: "sketch",
      plane: { base: "XY" },
      entities: [
        { id: "l1", type: "line", start: [0, 0], end: [60, 0] },
        { id: "l2", type: "line", start: [60, 0], end: [60, 30] },
        { id: "l3", type: "line", start: [60, 30], end: [0, 30] },
        { id: "l4", type: "line", start: [0, 30], end: [0, 0] },
      ],
      constraints: [
        { type: "coincident", refs: ["l1.end", "l2.start"] },
        { type: "coincident", refs: ["l2.end", "l3.start"] },
        { type: "coincident", refs: ["l3.end", "l4.start"] },
        { type: "coincident", refs: ["l4.end", "l1.start"] },
        { type: "horizontal", refs: ["l1"] },
        { type: "horizontal", refs: ["l3"] },
        { type: "vertical", refs: ["l2"] },
        { type: "vertical", refs: ["l4"] },
        { type: "fix", refs: ["l1.start"] },
      ],
      dimensions: [
        { type: "length", refs: ["l1"], value: 60 },
        { type: "length", refs: ["l2"], value: 30 },
      ],
    };
    const solved = JSON.parse(text(await s.call("solve_sketch", { modelId: model, sketch: rectangle })));
    assert.equal(solved.summary, "Fully constrained; 1 closed region(s)", JSON.stringify(solved));

    // Refusals: nothing reaches the desktop but the one get_document.
    const refusals = [
      ["import_dxf", { path: plateDxf, plane: "XY" }, '`plane` must be an object such as {"base": "XY"}'],
      ["import_dxf", { path: plateDxf, scale: 0 }, "`scale` must be a positive number"],
      ["import_dxf", { path: plateDxf, origin: "Center" }, '`origin` must be "file", "center" or "min"'],
      [
        "edit_sketch",
        { model_id: model, sketch: "dxf1", edits: 5 },
        '`edits` must be an array of edit objects, e.g. [{"edit": "trim", "entity": "l2", "at": [10, 0]}]',
      ],
      ["edit_sketch", { model_id: model, sketch: null, edits: [] }, "`sketch` must be a sketch feature object or a sketch id"],
      ["solve_sketch", { model_id: model, sketch: "s1" }, "`sketch` must be a sketch feature object, e.g. " +
        '{"type": "sketch", "plane": {"base": "XY"}, "entities": [...], "constraints": [...], "dimensions": [...]}'],
    ];
    for (const [tool, args, message] of refusals) {
      const r = await s.call(tool, args);
      assert.equal(r.isError, true, tool);
      assert.equal(text(r), `Invalid arguments [bad_request]: ${message}`);
    }
    // The extrude of a part is no sketch.
    await desktop.request("apply_operations", {
      modelId: model,
      ops: [{ op: "add_feature", feature: { id: "e1", type: "extrude", sketch: "dxf1", distance: 3 } }],
    });
    const notSketch = await s.call("edit_sketch", { model_id: model, sketch: "e1", edits: [] });
    assert.equal(text(notSketch), "Invalid arguments [bad_request]: the part has no sketch with id 'e1'");

    const unread = [
      ["solve_sketch", { model_id: model, modelId: model, sketch: {} }, "duplicate field `model_id`"],
      ["import_dxf", { path: plateDxf, layers: "0" }, 'invalid type: string "0", expected a sequence'],
      ["import_dxf", { path: plateDxf, scale: "2" }, 'invalid type: string "2", expected f64'],
    ];
    for (const [tool, args, message] of unread) {
      const r = await s.call(tool, args);
      assert.equal(r.isError, true);
      assert.equal(text(r), `failed to deserialize parameters: ${message}`);
    }
    // Every part the tools touched is still as the import left it, but for
    // the extrude added above: the tools committed nothing.
    const document = await desktop.request("get_document", { modelId: model });
    assert.deepEqual(document.document.features.map((f) => f.id), ["dxf1", "e1"]);
    assert.equal(document.report.revision, 3);
  } finally {
    await s?.close();
    await desktop.dispose();
  }
});

test("tools/list holds the sketch, DXF and reference tools", async () => {
  const s = await connect();
  try {
    const { tools } = await s.client.listTools();
    const mine = ["edit_sketch", "import_dxf", "inspect_dxf", "modeling_reference", "solve_sketch"];
    const byName = Object.fromEntries(tools.filter((t) => mine.includes(t.name)).map((t) => [t.name, t]));
    assert.deepEqual(Object.keys(byName).sort(), mine);
    const readOnly = (title) => ({ title, readOnlyHint: true, openWorldHint: false });
    assert.deepEqual(
      Object.fromEntries(mine.map((n) => [n, byName[n].annotations])),
      {
        edit_sketch: readOnly("Edit sketch"),
        import_dxf: { title: "Import DXF", readOnlyHint: false, destructiveHint: false, openWorldHint: false },
        inspect_dxf: readOnly("Inspect DXF"),
        modeling_reference: readOnly("Modeling reference"),
        solve_sketch: readOnly("Solve sketch"),
      },
    );
    assert.deepEqual(byName.edit_sketch.inputSchema.required, ["model_id", "sketch", "edits"]);
    assert.deepEqual(byName.edit_sketch.inputSchema.properties.sketch.type, ["object", "string"]);
    assert.deepEqual(byName.edit_sketch.inputSchema.properties.edits.type, ["array", "object", "string"]);
    assert.equal(byName.solve_sketch.inputSchema.properties.sketch.type, "object");
    assert.deepEqual(byName.import_dxf.inputSchema.required, ["path"]);
    assert.equal(byName.modeling_reference.inputSchema.required, undefined);

    const index = text(await s.client.callTool({ name: "modeling_reference", arguments: {} }));
    assert.equal(text(await s.client.callTool({ name: "modeling_reference", arguments: { topic: null } })), index);
    const unknownTopic = await s.client.callTool({ name: "modeling_reference", arguments: { topic: "Drawings" } });
    assert.equal(unknownTopic.isError, true);
    assert.match(text(unknownTopic), /^failed to deserialize parameters: unknown variant `Drawings`, expected one of `all`, `full`, /);
  } finally {
    await s.close();
  }
});
