// analyze_surfaces of a part of about 1,000 faces (167 blocks of 20 x 10 x 5,
// side by side, extruded from one sketch; tangent joins required, so every
// edge fails and is reported) through the official MCP SDK client,
// lumovessa-mcp and the real lumovessa-desktop (under xvfb-run): the round
// trip of each call, and of it the desktop's own analysis time (elapsedMs of
// the reply). The MCP server's own share (compacting, ordering, text) is
// BM_AnalyzeSurfacesShare in lv_ai_mcp_server_bench (goal: under 20 ms).
//
//   node ai/mcp-server/bench/surface_sdk_bench.mjs <lumovessa-mcp> <lumovessa-desktop> [report.json]
//   taskset -c 0 node ai/mcp-server/bench/surface_sdk_bench.mjs ...   # one core
//
// With a third argument the full reply of the last call is also written
// there (report_path). Needs the end-to-end test's npm packages (tests/e2e,
// npm ci).
import { performance } from "node:perf_hooks";

process.env.MCP_BINARY ??= process.argv[2];
process.env.DESKTOP_BINARY ??= process.argv[3];
const reportPath = process.argv[4];
const { controlSession, jsonBlock, resultText } = await import("../tests/e2e/harness.mjs");
const { Desktop } = await import("../tests/e2e/desktop.mjs");

const rounds = Number(process.env.ROUNDS ?? 10);
const blocks = Number(process.env.BLOCKS ?? 167);
const profiles = [];
for (let b = 0; b < blocks; ++b) {
  profiles.push({ kind: "rect", center: [(b % 13) * 30, Math.floor(b / 13) * 20], width: 20, height: 10 });
}
const ops = [
  { op: "add_feature", feature: { id: "sk", type: "sketch", plane: { base: "XY" }, profiles } },
  { op: "add_feature", feature: { id: "blocks", type: "extrude", sketch: "sk", distance: 5 } },
];

const desktop = await new Desktop().start();
const s = await controlSession(desktop.controlFile);
// Building and analysing the plate take longer than the SDK's default minute.
const ok = async (name, args) => {
  const r = await s.client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
  if (r.isError) throw new Error(resultText(r));
  return resultText(r);
};
try {
  const id = /^Created part (\S+)/.exec(await ok("new_part", { name: "Blocks" }))[1];
  let started = performance.now();
  await ok("apply_operations", { model_id: id, operations: ops });
  console.log(`part built in ${(performance.now() - started).toFixed(0)} ms`);
  const times = [];
  const desktopMs = [];
  let last = "";
  for (let i = 0; i < rounds + 2; ++i) {
    const args = { model_id: id, spec: { required: "G1" } };
    if (reportPath && i === rounds + 1) args.report_path = reportPath;
    started = performance.now();
    last = await ok("analyze_surfaces", args);
    const elapsed = performance.now() - started;
    if (i >= 2) {  // the first two warm the desktop up
      times.push(elapsed);
      desktopMs.push(jsonBlock(last).elapsedMs);
    }
  }
  const summary = jsonBlock(last).summary;
  const pick = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))];
  console.log(`part: ${summary.faces} faces, ${summary.edgesChecked} edges, ${summary.issues} issues; reply text ` +
              `${last.length} characters`);
  console.log(`analyze_surfaces round trip: n=${times.length} median ${pick(times, 0.5).toFixed(1)} ms, ` +
              `p90 ${pick(times, 0.9).toFixed(1)} ms, min ${pick(times, 0).toFixed(1)} ms; of it the desktop's ` +
              `analysis median ${pick(desktopMs, 0.5).toFixed(1)} ms`);
} finally {
  await s.close();
  await desktop.dispose();
}
