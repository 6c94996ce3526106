// The plate's eight-operation apply_operations through the official MCP SDK
// client, lumovessa-mcp and the real lumovessa-desktop (under xvfb-run):
// the round trip of each call on a new part. The MCP server's own share of
// it (checks, summary, reply text) is BM_PlateApplyOperationsShare in
// lv_ai_mcp_server_bench (goal: under 5 ms).
//
//   node ai/mcp-server/bench/part_sdk_bench.mjs <lumovessa-mcp> <lumovessa-desktop>
//   taskset -c 0 node ai/mcp-server/bench/part_sdk_bench.mjs ...   # one core
//
// Needs the end-to-end test's npm packages (tests/e2e, npm ci).
import { performance } from "node:perf_hooks";

process.env.MCP_BINARY ??= process.argv[2];
process.env.DESKTOP_BINARY ??= process.argv[3];
const { controlSession } = await import("../tests/e2e/harness.mjs");
const { Desktop } = await import("../tests/e2e/desktop.mjs");

const rounds = Number(process.env.ROUNDS ?? 10);
const ops = [
  { op: "set_parameter", name: "width", value: 80 },
  { op: "set_parameter", name: "depth", value: 50 },
  { op: "set_parameter", name: "thickness", value: 8 },
  { op: "set_parameter", name: "hole_d", value: 6 },
  { op: "set_parameter", name: "margin", value: 10 },
  { op: "add_feature", feature: { id: "base_sk", type: "sketch", plane: { base: "XY" },
      profiles: [{ kind: "rect", center: [0, 0], width: "width", height: "depth" }] } },
  { op: "add_feature", feature: { id: "base", type: "extrude", sketch: "base_sk", distance: "thickness" } },
  { op: "add_feature", feature: { id: "holes", type: "hole", plane: { base: "XY", offset: "thickness" },
      points: [["width/2-margin", "depth/2-margin"], ["-(width/2-margin)", "depth/2-margin"],
               ["width/2-margin", "-(depth/2-margin)"], ["-(width/2-margin)", "-(depth/2-margin)"]],
      diameter: "hole_d", through: true } },
];

const desktop = await new Desktop().start();
const s = await controlSession(desktop.controlFile);
try {
  const times = [];
  for (let i = 0; i < rounds + 2; ++i) {
    const created = await s.call("new_part", { name: `Plate ${i}` });
    const id = /^Created part (\S+)/.exec(created.content[0].text)[1];
    const started = performance.now();
    const r = await s.call("apply_operations", { model_id: id, operations: ops });
    const elapsed = performance.now() - started;
    if (r.isError) throw new Error(r.content[0].text);
    if (i >= 2) times.push(elapsed);  // the first two warm the desktop up
    await s.call("close_model", { model_id: id });
  }
  times.sort((a, b) => a - b);
  const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`apply_operations (plate, 8 operations) round trip: n=${times.length} median ${pick(0.5).toFixed(1)} ms, ` +
              `p90 ${pick(0.9).toFixed(1)} ms, min ${times[0].toFixed(1)} ms`);
} finally {
  await s.close();
  await desktop.dispose();
}
