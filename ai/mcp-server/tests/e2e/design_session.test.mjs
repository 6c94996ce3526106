// A design session as an AI assistant runs it, end to end: the official SDK
// client drives lumovessa-mcp, which drives the real lumovessa-desktop.
// Twelve calls make, check, weigh, render, export and save a 120 x 80 x 10
// aluminium plate with four Ø6.6 through holes and R5 corners. Its volume is
// 120·80·10 − 4·(5² − π·5²/4)·10 − 4·π·3.3²·10 = 94,416.9204 mm³ to every
// digit shown. OCCT reads the exported STEP file as a valid solid of that
// volume, and its Boolean differences with a plate OCCT builds on its own
// are empty.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { desktopSuite } from "./desktop.mjs";
import { masses, occtMissing, runDraw } from "./occt.mjs";

const suite = desktopSuite("design");
const { ok } = suite;
const volume = 120 * 80 * 10 - 4 * (25 - (Math.PI * 25) / 4) * 10 - 4 * Math.PI * 3.3 * 3.3 * 10;

test("a plate designed, checked, weighed, rendered, exported and saved in twelve calls", async (t) => {
  // The window is ready before the session starts, as when the user opened it.
  await suite.windowReady();
  const calls = [];
  const call = async (tool, args) => {
    calls.push(tool);
    return ok(tool, args);
  };
  assert.equal(JSON.parse(await call("lumovessa_status", {})).running, true);
  assert.match(await call("modeling_reference", { topic: "examples" }), /four corner holes/i);
  const model = (await call("new_part", { name: "Plate" })).match(/^Created part (\S+) /)[1];
  await call("set_parameters", {
    model_id: model,
    values: { width: 120, depth: 80, thickness: 10, hole_d: 6.6, margin: 10, corner_r: 5 },
  });
  const built = await call("apply_operations", {
    model_id: model,
    operations: [
      { op: "add_feature", feature: { id: "base_sk", type: "sketch", plane: { base: "XY" },
          profiles: [{ kind: "rect", center: [0, 0], width: "width", height: "depth", cornerRadius: "corner_r" }] } },
      { op: "add_feature", feature: { id: "base", type: "extrude", sketch: "base_sk", distance: "thickness" } },
      { op: "add_feature", feature: { id: "holes", type: "hole", plane: { base: "XY", offset: "thickness" },
          points: [["width/2-margin", "depth/2-margin"], ["-(width/2-margin)", "depth/2-margin"],
                   ["width/2-margin", "-(depth/2-margin)"], ["-(width/2-margin)", "-(depth/2-margin)"]],
          diameter: "hole_d", through: true } },
    ],
  });
  assert.match(built, /^Applied 3 operation\(s\) on part /);
  const part = JSON.parse(await call("get_part", { model_id: model }));
  assert.equal(part.features.length, 3);
  for (const feature of part.features) assert.match(feature, / ok/);
  assert.equal(part.errors, 0);
  assert.equal(part.bodyCount, 1);
  assert.deepEqual(part.bodies[0].bbox.size, [120, 80, 10]);
  await call("set_material", { model_id: model, material: "aluminium_6061" });
  const mass = JSON.parse(await call("mass_properties", { model_id: model }));
  assert.equal(mass.volume, 94416.9204);
  assert.equal(mass.volume, Math.round(volume * 1e4) / 1e4);
  assert.equal(mass.mass_g, Math.round(volume * 2.7e-3 * 1e4) / 1e4);
  assert.equal(mass.approximateNote, undefined);
  const images = await suite.session.call("render_views", { model_id: model });
  calls.push("render_views");
  assert.equal(images.isError, false, JSON.stringify(images.content).slice(0, 2000));
  assert.equal(images.content.filter((c) => c.type === "image").length, 4);
  await call("check_design", { model_id: model, process: "cnc" });
  const step = join(suite.files, "plate.step");
  assert.match(await call("export_model", { model_id: model, path: step }), /^Exported model \S+ as STEP to /);
  const saved = join(suite.files, "plate.lvcad");
  assert.match(await call("save_part", { model_id: model, path: saved }), /^Saved part /);
  assert.equal(calls.length, 12);
  assert.ok(existsSync(saved) && readFileSync(step, "utf8").startsWith("ISO-10303-21;"));

  if (occtMissing) {
    t.diagnostic(`not read back by OCCT: ${occtMissing}`);
    return;
  }
  const out = runDraw(`
stepread ${step} a *
puts "CHECK [checkshape a_1]"
puts [vprops a_1 1e-9 -full]
box b1 -55 -40 0 110 80 10
box b2 -60 -35 0 120 70 10
bfuse m b1 b2
foreach {x y} {55 35 -55 35 55 -35 -55 -35} { pcylinder c 5 10; ttranslate c $x $y 0; bfuse m m c }
foreach {x y} {50 30 -50 30 50 -30 -50 -30} { pcylinder h 3.3 10; ttranslate h $x $y 0; bcut m m h }
bcut d1 a_1 m
bcut d2 m a_1
puts [vprops d1 1e-9 -full]
puts [vprops d2 1e-9 -full]`);
  assert.match(out, /CHECK This shape seems to be valid/);
  const [read, only_ours, only_theirs] = masses(out);
  assert.ok(Math.abs(read - volume) < 1e-6 * volume, `OCCT reads ${read}, exact ${volume}`);
  assert.ok(Math.abs(only_ours) < 1e-6 && Math.abs(only_theirs) < 1e-6, `differences ${only_ours} ${only_theirs}`);
});
