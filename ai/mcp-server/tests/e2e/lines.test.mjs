// The server spoken to line by line, and its command line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { binary, initializeRequest, rawServer, tempHome } from "./harness.mjs";

test("initialize echoes the versions it speaks and answers the rest with its own", async () => {
  const server = rawServer();
  const cases = [
    ["2024-11-05", "2024-11-05"],
    ["2025-03-26", "2025-03-26"],
    ["2025-06-18", "2025-06-18"],
    ["2025-11-25", "2025-11-25"],
    ["2026-07-28", "2026-07-28"],
    ["2024-10-07", "2026-07-28"],
    ["1999-01-01", "2026-07-28"],
  ];
  let id = 1;
  for (const [asked, answered] of cases) {
    server.send(initializeRequest(id, asked));
    const reply = await server.next();
    assert.equal(reply.id, id++);
    assert.equal(reply.result.protocolVersion, answered, asked);
  }
  server.send({ jsonrpc: "2.0", method: "notifications/initialized" });
  server.send({ jsonrpc: "2.0", id: "p", method: "ping" });
  assert.deepEqual(await server.next(), { jsonrpc: "2.0", id: "p", result: {} });
  server.send({ jsonrpc: "2.0", id: 9, method: "no/such/method" });
  const unknown = await server.next();
  assert.equal(unknown.id, 9);
  assert.equal(unknown.error.code, -32601);
  const discover = (server.send({ jsonrpc: "2.0", id: 10, method: "server/discover" }), await server.next());
  assert.deepEqual(discover.result.supportedVersions, cases.slice(0, 5).map((c) => c[0]));
  const { status, stderr } = await server.end();
  assert.equal(status, 0);
  assert.match(stderr, /MCP client disconnected; exiting/);
});

test("start line, disconnect before and after initialize", async () => {
  const before = rawServer();
  const early = await before.end();
  assert.equal(early.status, 1);
  assert.match(early.stderr, /INFO lumovessa_mcp: lumovessa-mcp starting on stdio version="0\.5\.2" profile="full" control_file=\S+control\.json\n/);
  assert.match(early.stderr, /ERROR lumovessa_mcp: lumovessa-mcp stopped with an error: /);

  const silent = rawServer({ env: { LUMOVESSA_MCP_LOG: "" } });
  silent.send(initializeRequest(1, "2025-11-25"));
  await silent.next();
  const quiet = await silent.end();
  assert.equal(quiet.status, 0);
  assert.equal(quiet.stderr, "");

  const profile = rawServer({ env: { LUMOVESSA_MCP_PROFILE: "tiny" } });
  const warned = await profile.end();
  assert.match(warned.stderr, /WARN lumovessa_mcp::profile: LUMOVESSA_MCP_PROFILE=tiny is not `full` or `core`; using `full`/);
});

test("a line over 64 MiB is refused in bounded memory and the next request is served", async () => {
  const server = rawServer();
  const big = Buffer.alloc(67108865, 0x20);
  big[0] = 0x7b; // "{"
  await new Promise((resolve) => server.child.stdin.write(big, resolve));
  server.sendLine("");
  server.send({ jsonrpc: "2.0", id: 2, method: "ping" });
  const refused = await server.next();
  assert.equal(refused.id, null);
  assert.equal(refused.error.code, -32700);
  assert.deepEqual(await server.next(), { jsonrpc: "2.0", id: 2, result: {} });
  await server.end();
});

test("command line", () => {
  const home = tempHome();
  const run = (args, env = {}) =>
    spawnSync(binary, args, { env: { PATH: process.env.PATH, ...home.env, ...env }, encoding: "utf8" });
  try {
    const version = run(["-V"]);
    assert.equal(version.status, 0);
    assert.equal(version.stdout, "lumovessa-mcp 0.5.2\n");
    assert.equal(version.stderr, "");

    const help = run(["--help"]);
    assert.equal(help.status, 0);
    assert.ok(help.stdout.startsWith("lumovessa-mcp 0.5.2\n"));
    assert.ok(help.stdout.includes(`(default: ${home.home}/Library/Application Support/`));

    const unknown = run(["-x"]);
    assert.equal(unknown.status, 2);
    assert.equal(unknown.stdout, "");
    assert.equal(unknown.stderr, "lumovessa-mcp: unknown argument `-x`\n\n" + help.stdout + "\n");

    const profileHelp = run(["--profile", "--help"]);
    assert.equal(profileHelp.status, 2);
    assert.equal(profileHelp.stderr, "lumovessa-mcp: unknown profile `--help` (use full or core)\n");

    const badThenVersion = run(["--profile", "bad", "--version"]);
    assert.equal(badThenVersion.status, 0);
    assert.equal(badThenVersion.stdout, "lumovessa-mcp 0.5.2\n");

    const dangling = run(["--profile"]);
    assert.equal(dangling.status, 2);
    assert.equal(dangling.stderr, "lumovessa-mcp: --profile needs a value (full or core)\n");
  } finally {
    home.cleanup();
  }
});
