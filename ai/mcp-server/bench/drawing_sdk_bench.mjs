// get_drawing of the drawing of a part of about 1,000 faces through the
// official MCP SDK client, lumovessa-mcp and the real lumovessa-desktop
// (under xvfb-run): a 500 x 400 x 10 plate with HOLES through holes (248 by
// default: each hole's wall is four faces, so 998 faces), its standard
// views, and the round trip of each get_drawing. The
// MCP server's own share of it (reading the reply, the digest, the edge cut,
// the answer text) is BM_GetDrawingShare in lv_ai_mcp_server_bench (goal:
// under 20 ms).
//
//   node ai/mcp-server/bench/drawing_sdk_bench.mjs <lumovessa-mcp> <lumovessa-desktop>
//   taskset -c 0 node ai/mcp-server/bench/drawing_sdk_bench.mjs ...   # one core
//
// Needs the end-to-end test's npm packages (tests/e2e, npm ci).
import { performance } from "node:perf_hooks";

process.env.MCP_BINARY ??= process.argv[2];
process.env.DESKTOP_BINARY ??= process.argv[3];
const { controlSession } = await import("../tests/e2e/harness.mjs");
const { Desktop } = await import("../tests/e2e/desktop.mjs");

const rounds = Number(process.env.ROUNDS ?? 10);
const holes = Number(process.env.HOLES ?? 248);

// Hole centres on a grid inside the plate, 12.1 apart across and 30.3 apart
// along (as the server-share benchmark's synthetic reply has them).
const points = [];
for (let h = 0; h < holes; ++h) points.push([-240 + (h % 40) * 12.1, -190 + Math.floor(h / 40) * 30.3]);

const desktop = await new Desktop().start();
const s = await controlSession(desktop.controlFile);
const text = async (name, args) => {
  const r = await s.call(name, args);
  if (r.isError) throw new Error(`${name}: ${r.content[0].text}`);
  return r.content[0].text;
};
try {
  // The plate is built through the desktop's own methods: under load its
  // holes take minutes, longer than a tool call waits before it answers
  // still_running.
  const { modelId: part } = await desktop.request("new_part", { name: "Plate" });
  const built = performance.now();
  const ops = [
    { op: "add_feature", feature: { id: "sk", type: "sketch", plane: { base: "XY" },
        profiles: [{ kind: "rect", center: [0, 0], width: 500, height: 400 }] } },
    { op: "add_feature", feature: { id: "body", type: "extrude", sketch: "sk", distance: 10 } },
    { op: "add_feature", feature: { id: "holes", type: "hole", plane: { base: "XY", offset: 10 }, points,
        diameter: 6, through: true } },
  ];
  // The desktop answers still_running after a while; the change goes on and
  // operation_status waits for its end.
  try {
    await desktop.request("apply_operations", { modelId: part, ops, requestId: "plate" });
  } catch (e) {
    if (!/still_running/.test(e.message)) throw e;
    let status;
    do status = await desktop.request("operation_status", { requestId: "plate", wait: 120 });
    while (status.status === "running");
    if (status.status !== "committed") throw new Error(`the plate was not built: ${JSON.stringify(status)}`);
  }
  const faces = (await text("get_part", { model_id: part })).match(/"faceCount": ?(\d+)/)?.[1];
  console.log(`plate with ${holes} holes built in ${((performance.now() - built) / 1000).toFixed(1)} s` +
              (faces ? `, ${faces} faces` : ""));
  const drawing = (await text("new_drawing", { source: part })).match(/^Created drawing (\S+);/)[1];
  const times = [];
  let chars = 0;
  for (let i = 0; i < rounds + 2; ++i) {
    const started = performance.now();
    const answer = await text("get_drawing", { model_id: drawing });
    const elapsed = performance.now() - started;
    chars = answer.length;
    if (i >= 2) times.push(elapsed);  // the first two warm both programs up
  }
  times.sort((a, b) => a - b);
  const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`get_drawing round trip (${chars} characters of answer): n=${times.length} ` +
              `median ${pick(0.5).toFixed(1)} ms, p90 ${pick(0.9).toFixed(1)} ms, min ${times[0].toFixed(1)} ms`);
} finally {
  await s.close();
  await desktop.dispose();
}
