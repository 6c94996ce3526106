// Benchmark through the official MCP SDK client: spawning lumovessa-mcp to
// the answered initialize (goal: under 50 ms), the round trip of
// resources/read of the modelling reference (goal: under 2 ms), the round
// trip of lumovessa_status with ten parts open (goal: under 10 ms) and of
// import_dxf of a generated 5 MB drawing (the server's own share of it is
// lv_ai_mcp_server_bench's BM_ImportDxfServerShare, goal under 50 ms).
// With DESKTOP_BINARY set, the desktop is the real lumovessa-desktop under
// xvfb-run; without it, a stand-in control peer (no import_dxf then).
//
//   DESKTOP_BINARY=build/apps/desktop/lumovessa-desktop \
//     node ai/mcp-server/bench/sdk_bench.mjs build/apps/desktop/lumovessa-mcp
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

// Ten parts open in the desktop, each a plate made by the desktop itself.
async function openDesktop() {
  const { Desktop } = await import("../tests/e2e/desktop.mjs");
  const desktop = await new Desktop().start();
  for (let i = 0; i < 10; ++i) await desktop.newPlate(`Part ${i}`, 40 + i);
  return { controlFile: desktop.controlFile, dispose: () => desktop.dispose(), desktop };
}
async function openPeer() {
  const peer = new ControlPeer();
  await peer.start();
  peer.openParts(10);
  return { controlFile: peer.controlFile, dispose: () => peer.dispose() };
}

const app = process.env.DESKTOP_BINARY ? await openDesktop() : await openPeer();
try {
  const c = await connect({ env: { LUMOVESSA_CONTROL_FILE: app.controlFile } });
  for (let i = 0; i < 20; ++i) await c.client.callTool({ name: "lumovessa_status", arguments: {} });
  const statusTimes = [];
  for (let i = 0; i < reads; ++i) {
    const started = performance.now();
    const r = await c.client.callTool({ name: "lumovessa_status", arguments: {} });
    statusTimes.push(performance.now() - started);
    if (r.isError) throw new Error(r.content[0].text);
  }
  summary(`lumovessa_status with ten parts open (${app.desktop ? "lumovessa-desktop" : "stand-in peer"})`, statusTimes);

  const imports = Number(process.env.IMPORTS ?? 5);
  if (app.desktop && imports > 0) {
    const { writeDxf } = await import("./dxf_fixture.mjs");
    const { mkdtempSync, rmSync } = await import("node:fs");
    const { tmpdir } = await import("node:os");
    const { join } = await import("node:path");
    const folder = mkdtempSync(join(tmpdir(), "lv-mcp-bench-"));
    const path = join(folder, "big.dxf");
    const bytes = writeDxf(path, Number(process.env.DXF_ENTITIES ?? 60000));
    const viaSdk = [];
    const direct = [];
    for (let i = 0; i < imports; ++i) {
      let started = performance.now();
      const r = await c.client.callTool({ name: "import_dxf", arguments: { path } });
      viaSdk.push(performance.now() - started);
      if (r.isError) throw new Error(r.content[0].text);
      // The same import sent straight to the control socket, for the
      // desktop's own time.
      started = performance.now();
      await app.desktop.request("import_dxf", { path });
      direct.push(performance.now() - started);
    }
    summary(`import_dxf of ${(bytes / 1e6).toFixed(1)} MB through the SDK client`, viaSdk);
    summary("the same import straight on the control socket", direct);
    rmSync(folder, { recursive: true, force: true });
  }
  await c.close();
} finally {
  await app.dispose();
}
