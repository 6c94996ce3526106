// Picks that follow the geometry, end to end: the official SDK client drives
// lumovessa-mcp, which drives the real lumovessa-desktop. An AI client adds
// features that pick edges and faces by `near` points through
// apply_operations, then edits the part as a user would (a longer box, a
// feature added before the picks, a dimension changed); each edit must build
// the part that was meant, checked by mass_properties against its closed
// form, or say by name which pick moved. The picks come back from get_part
// with the names they were given.
import { test } from "node:test";
import assert from "node:assert/strict";
import { desktopSuite } from "./desktop.mjs";

const suite = desktopSuite("picks");
const { ok } = suite;

const add = (feature, after) => ({ op: "add_feature", feature, ...(after ? { after } : {}) });
const patch = (id, members) => ({ op: "update_feature", id, patch: members });
const roundOff = (r, l) => r * r * (1 - Math.PI / 4) * l;
const bevelOff = (d, l) => (d * d * l) / 2;

const box = { id: "f1", type: "box", size: [100, 60, 10], corner: [0, 0, 0] };
const rounds = { id: "r1", type: "fillet", edges: { near: [[0, 0, 5], [100, 0, 5], [100, 60, 5]] }, radius: 5 };
const bevels = { id: "c1", type: "chamfer", edges: { near: [[0, 0, 5], [100, 0, 5], [100, 60, 5]] }, distance: 2 };
const plateSketch = {
  id: "s1",
  type: "sketch",
  plane: { base: "XY" },
  entities: [
    { id: "l1", type: "line", start: [0, 0], end: [100, 0] },
    { id: "l2", type: "line", start: [100, 0], end: [100, 60] },
    { id: "l3", type: "line", start: [100, 60], end: [0, 60] },
    { id: "l4", type: "line", start: [0, 60], end: [0, 0] },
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
    { type: "length", refs: ["l1"], value: "len" },
    { type: "length", refs: ["l2"], value: 60 },
  ],
};
const plate = [
  { op: "set_parameter", name: "len", value: 100 },
  add(plateSketch),
  add({ id: "e1", type: "extrude", sketch: "s1", distance: 10 }),
];
const pin = { id: "h1", type: "cylinder", radius: 5, height: 30, base: [50, 30, -10], operation: "cut" };
const hole = Math.PI * 25 * 10;
const three = 3 * roundOff(5, 10);

// Each row: the batch that builds the part, the edit, the volume of the part
// meant after the edit, and the warnings the edit must give.
const rows = [
  { what: "box longer", build: [add(box), add(rounds)], edit: [patch("f1", { size: [120, 60, 10] })], volume: 72000 - three },
  { what: "box shorter", build: [add(box), add(rounds)], edit: [patch("f1", { size: [80, 60, 10] })], volume: 48000 - three },
  {
    what: "box taller under chamfers",
    build: [add(box), add(bevels)],
    edit: [patch("f1", { size: [100, 60, 20] })],
    volume: 120000 - 3 * bevelOff(2, 20),
  },
  {
    what: "plate longer by its dimension",
    build: [...plate, add(rounds)],
    edit: [{ op: "set_parameter", name: "len", value: 120 }],
    volume: 72000 - three,
  },
  { what: "a hole before the rounds", build: [add(box), add(rounds)], edit: [add(pin, "f1")], volume: 60000 - hole - three },
  {
    what: "a pattern of holes before the rounds, one copy more",
    build: [add(box), add(pin), add({ id: "p1", type: "linear_pattern", features: ["h1"], direction: [1, 0, 0], count: 2, spacing: 15 }), add(rounds)],
    edit: [patch("p1", { count: 3 })],
    volume: 60000 - 3 * hole - three,
  },
  {
    what: "shell open at the top, the box taller",
    build: [add(box), add({ id: "sh", type: "shell", thickness: 1, openFaces: { near: [[50, 30, 10]] } })],
    edit: [patch("f1", { size: [100, 60, 20] })],
    volume: 120000 - 98 * 58 * 19,
  },
  {
    what: "move of the end face, the box longer",
    build: [add(box), add({ id: "mv", type: "move_face", faces: { near: [[100, 30, 5]] }, direction: [1, 0, 0], distance: 10 })],
    edit: [patch("f1", { size: [120, 60, 10] })],
    volume: 130 * 60 * 10,
  },
  {
    what: "a hole on the top, the box taller",
    build: [add(box), add({ id: "ho", type: "hole", plane: { face: { near: [[50, 30, 10]] } }, points: [[50, 30]], diameter: 6, depth: 5 })],
    edit: [patch("f1", { size: [100, 60, 20] })],
    volume: 120000 - Math.PI * 9 * 5,
  },
  {
    what: "a boss sketched on the top, the box taller",
    build: [
      add(box),
      add({ id: "s3", type: "sketch", plane: { face: { near: [[50, 30, 10]] } }, profiles: [{ kind: "rect", center: [0, 0], width: 20, height: 20 }] }),
      add({ id: "b3", type: "extrude", sketch: "s3", distance: 5 }),
    ],
    edit: [patch("f1", { size: [100, 60, 20] })],
    volume: 120000 + 2000,
  },
  {
    what: "plate shorter by its dimension",
    build: [...plate, add(rounds)],
    edit: [{ op: "set_parameter", name: "len", value: 80 }],
    volume: 48000 - three,
  },
  {
    what: "plate extruded the other way",
    build: [...plate, add(rounds)],
    edit: [patch("e1", { direction: "reverse" })],
    volume: 60000 - three,
  },
  {
    what: "a pocket before the rounds",
    build: [add(box), add(rounds)],
    edit: [add({ id: "k1", type: "box", size: [20, 20, 5], corner: [40, 20, 5], operation: "cut" }, "f1")],
    volume: 60000 - 2000 - three,
  },
  {
    what: "a round before two chamfers grows",
    build: [
      add(box),
      add({ id: "r0", type: "fillet", edges: { near: [[0, 0, 5]] }, radius: 2 }),
      add({ id: "c1", type: "chamfer", edges: { near: [[100, 0, 5], [100, 60, 5]] }, distance: 2 }),
    ],
    edit: [patch("r0", { radius: 3 })],
    volume: 60000 - roundOff(3, 10) - 2 * bevelOff(2, 10),
  },
  {
    what: "offset of the top, the box longer",
    build: [add(box), add({ id: "of", type: "offset_face", faces: { near: [[50, 30, 10]] }, distance: 5 })],
    edit: [patch("f1", { size: [120, 60, 10] })],
    volume: 120 * 60 * 15,
  },
  {
    what: "draft of the end face, the box longer",
    build: [add(box), add({ id: "dr", type: "draft", faces: { near: [[100, 30, 5]] }, angle: 5, pull: "+Z" })],
    edit: [patch("f1", { size: [120, 60, 10] })],
    volume: 72000 - 0.5 * 100 * Math.tan((5 * Math.PI) / 180) * 60,
  },
  {
    what: "delete of a hole's wall, another hole added before",
    build: [
      add(box),
      add({ id: "h2", type: "cylinder", radius: 5, height: 30, base: [20, 30, -10], operation: "cut" }),
      add({ id: "df", type: "delete_face", faces: { near: [[25, 30, 5]] } }),
    ],
    edit: [add({ id: "h3", type: "cylinder", radius: 5, height: 30, base: [32, 30, -10], operation: "cut" }, "h2")],
    volume: 60000 - hole,
  },
  {
    what: "a notch takes away a rounded corner",
    build: [add(box), add(rounds)],
    edit: [add({ id: "n1", type: "box", size: [20, 20, 30], corner: [-5, -5, -10], operation: "cut" }, "f1")],
    volume: 60000 - 2250 - three,
    warnings: ["edge pick 1 of Fillet 1 no longer found; using the nearest vertical edge"],
  },
  {
    what: "a slot splits the offset top",
    build: [add(box), add({ id: "of", type: "offset_face", faces: { near: [[50, 10, 10]] }, distance: 5 })],
    edit: [add({ id: "sl", type: "box", size: [120, 20, 15], corner: [-10, 20, 5], operation: "cut" }, "f1")],
    volume: 60000,
    warnings: ["face pick 1 of Offset face 1 is now 2 faces; using the nearest of them"],
  },
];

// The JSON block of a tool's answer (after its first line, before the next
// step's advice).
const jsonOf = (text) => JSON.parse(text.slice(text.indexOf("\n{") + 1, text.lastIndexOf("}") + 1));
const pickWords = / pick \d+ of .* (no longer found|is now \d+ faces)/;

test("picks sent as near points stay on what they picked when the part changes", async () => {
  await suite.windowReady();
  for (const row of rows) {
    const part = (await ok("new_part", { name: row.what })).match(/^Created part (\S+) /)[1];
    await ok("apply_operations", { model_id: part, operations: row.build });
    const edited = jsonOf(await ok("apply_operations", { model_id: part, operations: row.edit }));
    assert.equal(edited.errors, 0, `${row.what}: ${edited.features}`);
    // A pick that moved says so by name on its feature's line; the others say nothing.
    const said = edited.features.filter((line) => pickWords.test(line));
    assert.equal(said.length, (row.warnings ?? []).length, `${row.what}: ${said}`);
    for (const w of row.warnings ?? []) assert.ok(said.some((line) => line.endsWith(`; ${w}`)), `${row.what}: ${said}`);

    const mass = JSON.parse(await ok("mass_properties", { model_id: part }));
    assert.ok(Math.abs(mass.volume - row.volume) <= 1e-3, `${row.what}: volume ${mass.volume}, meant ${row.volume}`);

    // Every near pick of the part now carries the name of what it picked.
    const { document } = jsonOf(await ok("get_part", { model_id: part }));
    const selectors = [];
    const visit = (v) => {
      if (Array.isArray(v)) v.forEach(visit);
      else if (v && typeof v === "object") {
        if (Array.isArray(v.near) && v.near.length > 0 && Array.isArray(v.near[0])) selectors.push(v);
        Object.values(v).forEach(visit);
      }
    };
    visit(document.features);
    assert.ok(selectors.length > 0, row.what);
    for (const s of selectors) {
      assert.equal(s.names?.length, s.near.length, `${row.what}: ${JSON.stringify(s)}`);
      for (const n of s.names) assert.equal(typeof n?.name, "string", `${row.what}: ${JSON.stringify(s)}`);
    }
    await ok("close_model", { model_id: part });
  }
});
