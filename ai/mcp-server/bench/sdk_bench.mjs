// Benchmark through the official MCP SDK client: spawning lumovessa-mcp to
// the answered initialize (goal: under 50 ms), the round trip of
// resources/read of the modelling reference (goal: under 2 ms), and the
// round trip of lumovessa_status with ten parts open (goal: under 10 ms;
// the desktop is the test's stand-in control peer until the desktop
// program serves its control socket).
//
//   node ai/mcp-server/bench/sdk_bench.mjs build/ai/mcp-server/lumovessa-mcp
//   taskset -c 0 node ai/mcp-server/bench/sdk_bench.mjs ...   # one core
//
// Needs the end-to-end test's npm packages (tests/e2e, npm ci).
import { performance } from "node:perf_hooks";

process.env.MCP_BINARY ??= process.argv[2];
const { connect } = await import("../tests/e2e/harness.mjs");
const { ControlPeer } = await import("../tests/e2e/control_peer.mjs");

const spawns = Number(process.env.SPAWNS ?? 30);
const reads = Number(process.env.READS ?? 500);

function summary(name, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(
    `${name}: n=${sorted.length} median ${pick(0.5).toFixed(3)} ms, p90 ${pick(0.9).toFixed(3)} ms, min ${sorted[0].toFixed(3)} ms`,
  );
}

const spawnTimes = [];
for (let i = 0; i < spawns; ++i) {
  const started = performance.now();
  const s = await connect();
  spawnTimes.push(performance.now() - started);
  await s.close();
}
summary("spawn to initialize answered", spawnTimes);

const s = await connect();
let bytes = 0;
for (let i = 0; i < 20; ++i) await s.client.readResource({ uri: "lumovessa://reference/modeling" });
const readTimes = [];
for (let i = 0; i < reads; ++i) {
  const started = performance.now();
  const r = await s.client.readResource({ uri: "lumovessa://reference/modeling" });
  readTimes.push(performance.now() - started);
  bytes = r.contents[0].text.length;
}
await s.close();
summary(`resources/read modelling reference (${bytes} characters)`, readTimes);

const peer = new ControlPeer();
await peer.start();
peer.openParts(10);
const c = await connect({ env: { LUMOVESSA_CONTROL_FILE: peer.controlFile } });
for (let i = 0; i < 20; ++i) await c.client.callTool({ name: "lumovessa_status", arguments: {} });
const statusTimes = [];
for (let i = 0; i < reads; ++i) {
  const started = performance.now();
  const r = await c.client.callTool({ name: "lumovessa_status", arguments: {} });
  statusTimes.push(performance.now() - started);
  if (r.isError) throw new Error(r.content[0].text);
}
await c.close();
await peer.dispose();
summary("lumovessa_status with ten parts open", statusTimes);
