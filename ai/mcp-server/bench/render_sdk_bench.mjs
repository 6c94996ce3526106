// render_views {} of the plate through the official MCP SDK client,
// lumovessa-mcp and the real lumovessa-desktop (under xvfb-run, software
// rendering): the round trip of each call, four 800 x 600 PNG images. The
// MCP server's own share of it (arguments, request line, reading the reply
// line, the image items) is BM_RenderViewsServerShare in
// lv_ai_mcp_server_bench. Goals: under 2 s and under 50 ms.
//
//   node ai/mcp-server/bench/render_sdk_bench.mjs <lumovessa-mcp> <lumovessa-desktop>
//   taskset -c 0 node ai/mcp-server/bench/render_sdk_bench.mjs ...   # one core
//
// Needs the end-to-end test's npm packages (tests/e2e, npm ci).
import { performance } from "node:perf_hooks";

process.env.MCP_BINARY ??= process.argv[2];
process.env.DESKTOP_BINARY ??= process.argv[3];
const { controlSession } = await import("../tests/e2e/harness.mjs");
const { Desktop } = await import("../tests/e2e/desktop.mjs");

const rounds = Number(process.env.ROUNDS ?? 10);
const desktop = await new Desktop().start();
const s = await controlSession(desktop.controlFile);
try {
  await desktop.whileRunning(
    "the Lumovessa window",
    async () => JSON.parse((await s.call("lumovessa_status", {})).content[0].text).uiReady === true,
  );
  await desktop.newPlate("Plate", 80);
  const times = [];
  let bytes = 0;
  for (let i = 0; i < rounds + 2; ++i) {
    const started = performance.now();
    const r = await s.call("render_views", {});
    const elapsed = performance.now() - started;
    if (r.isError) throw new Error(r.content[0].text);
    bytes = r.content.slice(1).reduce((n, c) => n + c.data.length, 0);
    if (i >= 2) times.push(elapsed);  // the first two warm the window up
  }
  times.sort((a, b) => a - b);
  const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`render_views {} round trip (4 views, 800x600, ${bytes} bytes of base64): n=${times.length} ` +
              `median ${pick(0.5).toFixed(1)} ms, p90 ${pick(0.9).toFixed(1)} ms, min ${times[0].toFixed(1)} ms`);
} finally {
  await s.close();
  await desktop.dispose();
}
