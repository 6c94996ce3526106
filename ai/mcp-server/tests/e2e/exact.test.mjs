// Imported models give exact numbers, end to end: the official SDK client
// drives lumovessa-mcp, which drives the real lumovessa-desktop. A
// cylinder, a sphere and a torus are made as parts, written as STEP and
// opened again as imported models; every tool that gives their volume gives
// the closed form to the digits it shows (the display meshes were 0.55 to
// 0.94 % small), and nothing is marked approximate. measure gives the same
// on the imported solid: the body's volume and area from the kernel, and
// each face's exact area (the torus's sixteen spline faces came to 0.55 mm²
// too little, and were called exact).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { desktopSuite } from "./desktop.mjs";

const suite = desktopSuite("exact");
const { ok } = suite;
const round4 = (x) => Math.round(x * 1e4) / 1e4;

const solids = [
  {
    name: "Cylinder",
    volume: Math.PI * 25 * 12,
    area: 2 * Math.PI * 5 * 12 + 2 * Math.PI * 25,
    features: [{ id: "c", type: "cylinder", radius: 5, height: 12 }],
  },
  {
    name: "Sphere",
    volume: (4 / 3) * Math.PI * 125,
    area: 4 * Math.PI * 25,
    features: [{ id: "s", type: "sphere", radius: 5 }],
  },
  {
    name: "Torus",
    volume: 2 * Math.PI * Math.PI * 20 * 25,
    area: 4 * Math.PI * Math.PI * 20 * 5,
    features: [
      { id: "sk", type: "sketch", plane: { base: "XZ" }, profiles: [{ kind: "circle", center: [20, 0], radius: 5 }] },
      { id: "r", type: "revolve", sketch: "sk", axis: { origin: [0, 0], direction: [0, 1] } },
    ],
  },
];

test("a cylinder, a sphere and a torus read back from STEP report their exact volumes in every tool", async () => {
  await suite.windowReady();
  const opened = [];
  for (const s of solids) {
    const part = (await ok("new_part", { name: s.name })).match(/^Created part (\S+) /)[1];
    await ok("apply_operations", { model_id: part, operations: s.features.map((feature) => ({ op: "add_feature", feature })) });
    const path = join(suite.files, `${s.name}.step`);
    await ok("export_model", { model_id: part, path });
    await ok("close_model", { model_id: part });
    const text = await ok("open_step_file", { path });
    opened.push({ ...s, id: text.match(/ as model (\S+);/)[1] });
  }
  const status = JSON.parse(await ok("lumovessa_status", {}));
  const listed = JSON.parse(await ok("list_models", {}).then((t) => t.slice(t.indexOf("["), t.lastIndexOf("]") + 1)));
  for (const s of opened) {
    const expected = round4(s.volume);
    const info = JSON.parse(await ok("get_model_info", { model_id: s.id }));
    assert.equal(info.kind, "imported", s.name);
    assert.equal(info.bodies[0].volume, expected, `${s.name} get_model_info`);
    assert.equal(info.bodies[0].exact, true, s.name);
    assert.equal(info.totals.volume, expected, `${s.name} totals`);
    assert.equal(info.totals.volumeApproximate, undefined, s.name);
    const mass = JSON.parse(await ok("mass_properties", { model_id: s.id }));
    assert.equal(mass.volume, expected, `${s.name} mass_properties`);
    assert.equal(mass.approximateNote, undefined, s.name);
    assert.equal(status.models.find((m) => m.modelId === s.id).totals.volume, expected, `${s.name} status`);
    assert.equal(listed.find((m) => m.modelId === s.id).totals.volume, expected, `${s.name} list_models`);

    // measure on the imported solid: exact, from the kernel.
    const measured = async (a) => {
      const m = JSON.parse(await ok("measure", { model_id: s.id, a }));
      assert.deepEqual([m.exact, m.method, m.warnings], [true, "kernel", []], `${s.name} ${JSON.stringify(a)}`);
      return m.a;
    };
    const body = await measured({ kind: "body", body_id: "b0" });
    assert.equal(body.volume, expected, `${s.name} measure volume`);
    assert.equal(body.area, round4(s.area), `${s.name} measure area`);
    let faces = 0;
    for (let id = 0; id < info.bodies[0].faceCount; ++id) faces += (await measured({ kind: "face", body_id: "b0", id })).area;
    assert.ok(Math.abs(faces - s.area) < 1e-3, `${s.name}: the faces' areas add up to ${faces}, not ${s.area}`);
  }
});

// A shell with a face missing encloses nothing: read from STEP it is a
// mesh-only body with an area and no volume, and every tool says so (it
// came back with the 6,000 mm³ of the closed box, only marked approximate).
test("an open shell read from STEP gives no volume, and each tool says why", async () => {
  const part = (await ok("new_part", { name: "Box" })).match(/^Created part (\S+) /)[1];
  await ok("apply_operations", {
    model_id: part,
    operations: [{ op: "add_feature", feature: { id: "b", type: "box", size: [10, 20, 30] } }],
  });
  const closed = join(suite.files, "box.step");
  await ok("export_model", { model_id: part, path: closed });
  await ok("close_model", { model_id: part });
  // The shell's first face (the 10 x 20 bottom) left out.
  const step = readFileSync(closed, "utf8");
  const shell = step.match(/CLOSED_SHELL\('[^']*',\s*\(([^)]*)\)\)/);
  const kept = shell[1].split(",").slice(1).join(",");
  const path = join(suite.files, "open.step");
  writeFileSync(path, step.replace(shell[0], shell[0].replace(shell[1], kept)));
  const id = (await ok("open_step_file", { path })).match(/ as model (\S+);/)[1];

  const info = JSON.parse(await ok("get_model_info", { model_id: id }));
  assert.deepEqual([info.bodies[0].exact, info.bodies[0].volume, info.totals.volume], [false, null, undefined]);
  assert.match(info.bodies[0].warning, /^mesh-only body: an open shell \(or a surface\), it encloses no volume/);
  assert.equal(info.totals.volumeNote, "1 of 1 bodies are not closed solids; their volume is not included");
  const listed = JSON.parse(await ok("list_models", {}).then((t) => t.slice(t.indexOf("["), t.lastIndexOf("]") + 1)));
  assert.equal(listed.find((m) => m.modelId === id).totals.volume, undefined);

  const mass = JSON.parse(await ok("mass_properties", { model_id: id, density_g_cm3: 2.7 }));
  assert.deepEqual([mass.volume, mass.mass_g, mass.area, mass.open], [0, 0, 2000, ["b0"]]);
  assert.match(mass.openNote, /^b0 is open \(a shell with a face missing, or a surface\) and encloses no volume/);
  assert.match(mass.approximateNote, /^approximate \(display mesh\): b0 has no exact solid/);

  const measured = JSON.parse(await ok("measure", { model_id: id, a: { kind: "body", body_id: "b0" } }));
  assert.deepEqual([measured.exact, measured.a.volume, measured.a.centroid, measured.a.area], [false, undefined, undefined, 2000]);
  assert.ok(measured.warnings.includes("body 'b0' is an open shell (or a surface): it encloses no volume"), measured.warnings);
});
