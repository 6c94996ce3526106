// The viewport, selection and material tools end to end: the official SDK
// client drives lumovessa-mcp, which drives the real lumovessa-desktop (on
// a virtual display). The catalogue entries and schemas; the
// refusals that send nothing; the library listed, a material and a look set
// on a plate; the window tools, which render real images once the window
// is ready and otherwise answer the desktop's ui_unavailable with its hint.
import { test } from "node:test";
import assert from "node:assert/strict";
import { assertAnnotations, jsonBlock } from "./harness.mjs";
import { desktopSuite } from "./desktop.mjs";

const suite = desktopSuite("views");
const { call, ok, failed } = suite;
const bad = (message) => `Invalid arguments [bad_request]: ${message}`;
const uiUnavailable =
  "Lumovessa error [ui_unavailable]: the Lumovessa window is not ready yet\nHint: The Lumovessa window is not ready " +
  "(still starting, or the window is closed). Wait a few seconds and retry, or ask the user to bring the Lumovessa " +
  "window to the front.";

// Width and height of a PNG from its base64 text (the IHDR chunk).
function pngSize(base64) {
  const bytes = Buffer.from(base64, "base64");
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], "PNG signature");
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function plate(name) {
  const text = await ok("new_part", { name });
  const model = text.match(/^Created part (\S+) /)[1];
  await ok("apply_operations", {
    model_id: model,
    operations: [
      { op: "add_feature", feature: { id: "s1", type: "sketch", plane: { base: "XY" },
          profiles: [{ kind: "rect", center: [0, 0], width: 80, height: 50 }] } },
      { op: "add_feature", feature: { id: "e1", type: "extrude", sketch: "s1", distance: 8 } },
    ],
  });
  return model;
}

test("before the window is ready", async () => {
  // Called at once after the program started: the page may not have said it
  // is ready yet, and then the desktop's refusal is passed on with its hint.
  const r = await call("get_selection", {});
  if (r.isError) assert.equal(r.text, uiUnavailable);
});

test("the nine tools in the catalogue, with the render and display-mode schemas", async () => {
  const { tools } = await suite.session.client.listTools();
  assertAnnotations(tools, [
    ["render_views", "Render views", { readOnlyHint: true }],
    ["set_view", "Set view", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
    ["set_display_mode", "Set display mode", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
    ["fit_view", "Fit view", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
    ["get_selection", "Get user selection", { readOnlyHint: true }],
    ["set_selection", "Set user selection", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
    ["list_materials", "List materials", { readOnlyHint: true }],
    ["set_material", "Set material", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
    ["set_appearance", "Set appearance", { readOnlyHint: false, destructiveHint: false, idempotentHint: true }],
  ]);
  assert.equal(tools.length, 47);
  const schema = (name) => tools.find((t) => t.name === name).inputSchema;
  assert.deepEqual(schema("get_selection"), { type: "object", properties: {} });

  // Typed and standard: optional members are left out (no null types), no
  // formats, enumerations inline and described by their field.
  const render = schema("render_views");
  assert.equal(render.$schema, undefined);
  assert.equal(render.type, "object");
  assert.equal(render.required, undefined);
  assert.deepEqual(Object.keys(render.properties), [
    "background", "environment", "height", "hide", "include_references", "include_selection", "isolate", "model_id", "projection",
    "quality", "scene", "section", "views", "width",
  ]);
  const p = render.properties;
  assert.deepEqual(p.views, {
    type: "array", items: { $ref: "#/$defs/ViewSpec" }, minItems: 1, maxItems: 8,
    description: '1 to 8: front, back, left, right, top, bottom, iso or {"from": [x, y, z], "name"?}. Default iso, front, top, right.',
  });
  for (const side of ["width", "height"]) {
    assert.deepEqual(p[side], {
      type: "integer", minimum: 64, maximum: 2048,
      description: `Pixels, 64 to 2048. Default ${side === "width" ? 800 : 600}.`,
    });
  }
  assert.deepEqual(p.projection, { type: "string", enum: ["ortho", "persp"], description: "Default: the user's." });
  assert.deepEqual(p.quality, {
    type: "string", enum: ["standard", "render"],
    description: "standard: CAD look with edges (default); render: materials, light, shadow, no edges.",
  });
  assert.deepEqual(p.background.enum, ["gradient", "white", "transparent", "environment"]);
  assert.deepEqual(p.environment.enum, ["studio", "outdoor", "warehouse"]);
  assert.equal(p.isolate.$ref, "#/$defs/IsolateArgs");
  assert.deepEqual(p.hide, { type: "array", items: { type: "string" }, description: "Body ids to leave out." });
  assert.deepEqual(p.scene, { type: "boolean", description: "Render every open model (not with model_id, isolate or hide)." });
  assert.deepEqual(p.include_selection, { type: "boolean", description: "Draw the user's selection highlight." });
  assert.deepEqual(Object.keys(render.$defs).sort(), ["CustomView", "IsolateArgs", "SectionArgs", "ViewSpec"]);
  const d = render.$defs;
  assert.deepEqual(d.ViewSpec, {
    anyOf: [
      { type: "string", enum: ["front", "back", "left", "right", "top", "bottom", "iso"] },
      { $ref: "#/$defs/CustomView" },
    ],
  });
  assert.deepEqual(d.CustomView, {
    type: "object", required: ["from"],
    properties: {
      from: { type: "array", items: { type: "number" }, minItems: 3, maxItems: 3,
        description: "Direction from the model toward the camera, e.g. [0, 0, -1] from below; a face normal looks " +
          "straight at the face." },
      name: { type: "string", description: "Label of the image." },
    },
  });
  assert.deepEqual(d.SectionArgs.required, ["axis"]);
  assert.deepEqual(d.SectionArgs.properties.axis, { type: "string", enum: ["x", "y", "z", "off"], description: "off: no section." });
  assert.deepEqual(d.IsolateArgs, {
    type: "object", required: ["bodies"],
    properties: { bodies: { type: "array", items: { type: "string" }, minItems: 1,
      description: "Body ids of the model (get_model_info bodies[].id), at least one." } },
  });

  const mode = schema("set_display_mode");
  assert.deepEqual(mode.required, ["mode"]);
  assert.equal(mode.$defs, undefined);
  assert.deepEqual(Object.keys(mode.properties), [
    "auto_range", "direction", "invert", "kind", "max", "min", "mode", "model_id", "stripes", "width",
  ]);
  const m = mode.properties;
  assert.deepEqual(m.mode.enum, ["shaded-edges", "shaded", "wireframe", "hidden-lines", "zebra", "curvature"]);
  assert.deepEqual(m.kind.enum, ["gaussian", "mean", "max", "min", "maxAbs"]);
  assert.deepEqual(m.direction.enum, ["vertical", "horizontal"]);
  assert.deepEqual(m.stripes, { type: "integer", minimum: 0, description: "Zebra: 4 to 96 stripes. Default 24." });
  assert.deepEqual(m.width, { type: "number", description: "Zebra: light share of a stripe period, 0.1 to 0.9. Default 0.5." });
  assert.deepEqual(m.model_id, {
    type: "string", description: "Curvature: the model to map; it becomes the active model. Default: the active model.",
  });
  assert.deepEqual(m.auto_range, { type: "boolean", description: "Curvature: back to the automatic range (5th to 95th percentile)." });
});

test("refusals send nothing", async () => {
  const nine = ["iso", "front", "top", "right", "left", "back", "bottom", { from: [0, 0, -1] }, { from: [1, 1, 1] }];
  const items = Array.from({ length: 501 }, (_, i) => ({ model_id: "m1", kind: "body", body_id: `b${i}` }));
  const cases = [
    ["render_views", { views: nine }, "at most 8 views per call (got 9)"],
    ["render_views", { width: 63 }, "width must be between 64 and 2048 pixels (got 63)"],
    ["render_views", { environment: "studio" }, 'environment only applies to quality "render"; add quality: "render"'],
    ["set_display_mode", { mode: "zebra", stripes: 3 }, "stripes must be between 4 and 96"],
    ["set_display_mode", { mode: "zebra", kind: "mean" }, 'kind, min, max and auto_range apply to mode "curvature" only'],
    ["set_view", { view: "front", from: [0, 0, 1] }, "give either view or from, not both"],
    ["set_view", { fit: true }, "nothing to change: give view, from, projection, section or model_id"],
    ["set_selection", { items }, "at most 500 items"],
    ["set_selection", { items: [items[0], items[1], { model_id: "m1", kind: "face", body_id: "b0" }] },
      "items[2]: a face needs its numeric id"],
    ["set_material", { model_id: "m1", material: { name: "X", density: 30.5 } },
      'a custom material needs `name` and `density` in g/cm³ (0..30), e.g. {"name": "PU foam", "density": 0.05}'],
    ["set_material", { model_id: "m1", material: 7 },
      "`material` must be a library id string, a custom material object or null"],
    ["set_appearance", { model_id: "m1", opacity: 0 },
      "opacity 0 would make it invisible; use 0.05 or more (or hide the body in the UI)"],
    ["set_appearance", { model_id: "m1", clearcoat: 1.5 }, "clearcoat must be between 0 and 1 (got 1.5)"],
    ["set_appearance", { model_id: "m1", faces: { normal: "+Z" }, color: "red" },
      "`faces` needs `body_id` (the body the faces belong to; see get_part bodies or get_selection)"],
  ];
  for (const [tool, args, message] of cases) assert.equal(await failed(tool, args), bad(message), tool);
});

test("the material library, a material and a look on a plate", async () => {
  const listed = JSON.parse(await ok("list_materials", {}));
  assert.equal(listed.count, 22);
  assert.equal(listed.materials.length, 22);
  assert.equal(listed.units, "density g/cm³, youngsModulus GPa, yieldStrength / tensileStrength MPa");
  const aluminium = listed.materials.find((x) => x.id === "aluminium_6061");
  assert.equal(aluminium.look, "#c8ccd2 brushed");
  assert.equal(aluminium.category, "metal");
  assert.deepEqual(Object.keys(listed), ["count", "units", "finishes", "materials", "next"]);
  const plastics = JSON.parse(await ok("list_materials", { category: "plastic", query: "  " }));
  assert.ok(plastics.count > 0 && plastics.materials.every((x) => x.category === "plastic"));

  const model = await plate("Plate");
  const before = JSON.parse(await ok("get_part", { model_id: model })).revision;
  const set = await ok("set_material", { model_id: model, material: "aluminium_6061" });
  const lines = set.split("\n");
  assert.equal(lines[0],
    `Set material aluminium_6061 on part ${model}: now at revision ${before + 1} (one undo step; geometry unchanged).`);
  assert.equal(lines.at(-1), 'Next: render_views with quality "render" to see the look; mass_properties for the mass.');
  const summary = jsonBlock(set);
  assert.equal(summary.bodyCount, 1);
  assert.equal(summary.parameters, undefined);
  assert.equal(summary.features, undefined);
  assert.match(summary.material, /aluminium_6061/);
  // 80 x 50 x 8 mm of aluminium at 2.7 g/cm³.
  assert.ok(Math.abs(summary.totals.mass_g - 86.4) < 0.01, JSON.stringify(summary.totals));

  const look = await ok("set_appearance", { model_id: model, body_id: "b0", color: "#2a5db0", finish: "satin" });
  assert.equal(look.split("\n")[0],
    `Set the appearance of body b0 on part ${model}: now at revision ${before + 2} (one undo step; geometry unchanged).`);
  assert.equal(jsonBlock(look).bodies[0].appearance.color, "#2a5db0");

  const refused = await failed("set_appearance", { model_id: model, body_id: "b 0", color: "red" });
  assert.match(refused, /^Lumovessa error \[/);
  assert.equal(refused.split("\n").at(-1),
    "Nothing was changed. Fix the argument and retry (get_part shows body ids; list_materials the library).");
  assert.equal(JSON.parse(await ok("get_part", { model_id: model })).revision, before + 2);
});

test("a material on an assembly component", async () => {
  const base = await plate("Base");
  const asm = (await ok("new_assembly", { name: "Stack" })).match(/^Created assembly (\S+);/)[1];
  await ok("apply_assembly_operations", {
    model_id: asm,
    operations: [{ op: "add_component", component: { id: "c1", source: { model: base }, fixed: true } }],
  });
  const set = await ok("set_material", { model_id: asm, component_id: " c1 ", body_id: "b7", material: "steel_1018" });
  const [line, ...rest] = set.split("\n");
  assert.equal(line, `Component c1 of assembly ${asm} now uses material steel_1018 (one undo step).`);
  const { bodies } = JSON.parse(rest.join("\n"));
  assert.ok(bodies.length >= 1, set);
  assert.match(JSON.stringify(bodies[0]), /steel_1018/);
  const refused = await failed("set_material", { model_id: asm, component_id: "c9", material: "abs" });
  assert.match(refused, /^Lumovessa error \[/);
  assert.ok(!refused.includes("Nothing was"), refused);
});

test("the window tools", async () => {
  const model = await plate("Shown");
  // The page tells the program when the window is ready (a few seconds
  // after start under Xvfb); until then the desktop refuses window requests.
  await suite.windowReady();
  const rendered = await suite.session.call("render_views", {});
  assert.notEqual(rendered.isError, true, rendered.content[0].text);
  assert.equal(rendered.content[0].text,
    "Rendered 4 view(s) of the current Lumovessa scene at 800x600 px, in this order: iso, front, top, right. " +
      "(Units mm, Z up; front looks along +Y.)");
  assert.equal(rendered.content.length, 5);
  for (const image of rendered.content.slice(1)) {
    assert.equal(image.type, "image");
    assert.equal(image.mimeType, "image/png");
    assert.deepEqual(pngSize(image.data), [800, 600]);
  }
  const under = await suite.session.call("render_views", { views: [{ from: [0, 0, -1], name: "under" }], width: 320, height: 240 });
  assert.match(under.content[0].text, /^Rendered 1 view\(s\) .* at 320x240 px, in this order: under\./);
  assert.deepEqual(pngSize(under.content[1].data), [320, 240]);

  assert.equal(await ok("set_view", { view: "iso", projection: "ortho" }),
    "In the user's Lumovessa window: the camera shows the iso view; projection ortho.");
  assert.equal(await ok("set_display_mode", { mode: "zebra" }),
    "Display mode set to zebra. Call render_views to see it; set shaded-edges again when done.");
  assert.equal(await ok("set_display_mode", { mode: "shaded-edges" }), "Display mode set to shaded-edges.");

  // Requests that name the part: the page answers for the models it shows,
  // and a part made through the control socket is not among them yet, so
  // its refusal is passed on unchanged; once it is shown, the sentences.
  const unknownModel =
    `Lumovessa error [not_found]: no open model with id '${model}'\nHint: Check the path or id. For files use an ` +
    "absolute path that exists; for models call list_models to get valid model ids.";
  const either = async (tool, args, sentence) => {
    const r = await call(tool, args);
    assert.equal(r.text, r.isError ? unknownModel : sentence, tool);
    return !r.isError;
  };
  await either("set_view", { view: "iso", model_id: model, projection: "ortho" },
    `In the user's Lumovessa window: the camera shows the iso view; zoomed to fit model ${model}; projection ortho.`);
  await either("fit_view", { model_id: model }, `Zoomed the user's view to fit model ${model}.`);
  const selected = await either("set_selection", { items: [{ model_id: model, kind: "body", body_id: "b0" }] },
    "Selected 1 item(s) in the user's Lumovessa window.");
  const selection = JSON.parse(await ok("get_selection", {}));
  assert.equal(selection.count, selected ? 1 : 0);
  if (selected) {
    assert.equal(selection.items[0].bodyId, "b0");
    assert.equal(selection.items[0].modelId, model);
  }
  assert.equal(await ok("fit_view", {}), "Zoomed the user's view to fit all models.");
});

test("a call that fails the reader is an error result the model reads", async () => {
  assert.match(await failed("set_view", { view: "Front" }),
    /^failed to deserialize parameters: unknown variant `Front`, expected one of `front`, `back`/);
});
