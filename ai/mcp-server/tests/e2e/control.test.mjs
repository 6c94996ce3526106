// The six status and open-model tools through the official SDK client,
// with lumovessa-mcp talking to a stand-in control peer (control_peer.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { controlSession, resultText } from "./harness.mjs";
import { ControlPeer } from "./control_peer.mjs";

const NOT_RUNNING = "Lumovessa is not running. Ask the user to open the Lumovessa app, then try again.";

const text = resultText;
const session = (peer) => controlSession(peer.controlFile);

test("tools/list: the six tools with their titles and hints", async () => {
  const peer = new ControlPeer();
  const s = await session(peer);
  try {
    const six = ["close_model", "get_model_info", "list_models", "lumovessa_status", "open_step_file", "operation_status"];
    const tools = (await s.client.listTools()).tools.filter((t) => six.includes(t.name));
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    assert.deepEqual(tools.map((t) => t.name).sort(), [
      "close_model",
      "get_model_info",
      "list_models",
      "lumovessa_status",
      "open_step_file",
      "operation_status",
    ]);
    assert.deepEqual(
      Object.fromEntries(tools.map((t) => [t.name, t.annotations])),
      {
        lumovessa_status: { title: "Lumovessa status", readOnlyHint: true, openWorldHint: false },
        operation_status: {
          title: "Operation status",
          readOnlyHint: false,
          destructiveHint: false,
          idempotentHint: true,
          openWorldHint: false,
        },
        open_step_file: {
          title: "Open STEP file",
          readOnlyHint: false,
          destructiveHint: false,
          idempotentHint: false,
          openWorldHint: false,
        },
        list_models: { title: "List open models", readOnlyHint: true, openWorldHint: false },
        get_model_info: { title: "Get model info", readOnlyHint: true, openWorldHint: false },
        close_model: {
          title: "Close model",
          readOnlyHint: false,
          destructiveHint: true,
          idempotentHint: false,
          openWorldHint: false,
        },
      },
    );
    assert.deepEqual(byName.get_model_info.inputSchema, byName.close_model.inputSchema);
    assert.deepEqual(byName.get_model_info.inputSchema.required, ["model_id"]);
    assert.deepEqual(Object.keys(byName.operation_status.inputSchema).sort(), ["properties", "type"]);
    assert.deepEqual(byName.lumovessa_status.inputSchema, { type: "object", properties: {} });
  } finally {
    await s.close();
    await peer.dispose();
  }
});

test("no desktop: lumovessa_status is the not-running error", async () => {
  const peer = new ControlPeer();
  const s = await session(peer);
  try {
    const r = await s.client.callTool({ name: "lumovessa_status", arguments: {} });
    assert.equal(r.isError, true);
    assert.equal(text(r), NOT_RUNNING);
  } finally {
    await s.close();
    await peer.dispose();
  }
});

test("status, models, open, info, close and operation status against a stand-in control peer", async () => {
  const peer = new ControlPeer({ uiReady: false });
  await peer.start();
  const files = mkdtempSync(join(tmpdir(), "lv-mcp-files-"));
  const part = join(files, "bracket.lvcad");
  const step = join(files, "housing.step");
  writeFileSync(part, "{}");
  writeFileSync(step, "ISO-10303-21;");
  // Opened inside the try: a server that fails to start must not leave the
  // peer listening (which would keep this file's process from ending).
  let s;
  try {
    s = await session(peer);
    const status = await s.client.callTool({ name: "lumovessa_status", arguments: {} });
    assert.equal(status.isError, false);
    const statusText = text(status);
    const answer = JSON.parse(statusText);
    assert.deepEqual(Object.keys(answer), [
      "appVersion",
      "kernel",
      "mcpServerVersion",
      "models",
      "note",
      "openModelCount",
      "running",
      "uiReady",
    ]);
    assert.equal(answer.mcpServerVersion, "0.5.2");
    assert.equal(answer.uiReady, false);
    assert.match(answer.note, /^The Lumovessa window is not ready yet;/);
    assert.ok(statusText.startsWith('{\n  "appVersion": "0.5.2",\n'));
    // The handshake named the AI client.
    const hello = JSON.parse(peer.hellos[0]).hello;
    assert.deepEqual(Object.keys(hello), ["aiClient", "client", "clientVersion", "token"]);
    assert.equal(hello.client, "lumovessa-mcp");
    assert.equal(hello.clientVersion, "0.5.2");
    assert.equal(hello.aiClient.version, "1.0.0");

    const none = await s.client.callTool({ name: "list_models", arguments: { ignored: 1 } });
    assert.equal(
      text(none),
      '{\n  "note": "No models are open. Use open_step_file with an absolute path to a .step/.stp/.lvcad file, or ' +
        'new_part to start a new parametric part.",\n  "count": 0,\n  "models": []\n}',
    );

    const opened = text(await s.client.callTool({ name: "open_step_file", arguments: { path: part } }));
    assert.ok(
      opened.startsWith(
        'Opened "bracket" as model m1; it is now shown in the user\'s Lumovessa window. It is an editable parametric ' +
          "part: call get_part for its parameters and features, and render_views to look at it.\n{",
      ),
      opened,
    );
    const digest = JSON.parse(opened.slice(opened.indexOf("\n") + 1));
    assert.deepEqual(digest.bbox.size, [80, 50.1235, 8]);
    assert.equal(digest.bodies[0].meshPath, undefined);
    assert.equal(digest.totals.volume, 32000);

    const imported = text(await s.client.callTool({ name: "open_step_file", arguments: { path: `  "${step}" ` } }));
    assert.ok(imported.startsWith('Opened "housing" as model m2; it is now shown in the user\'s Lumovessa window. Call render_views to look at it. To change its geometry, call convert_to_part'));

    const relative = await s.client.callTool({ name: "open_step_file", arguments: { path: "parts/b.step" } });
    assert.equal(relative.isError, true);
    assert.equal(
      text(relative),
      'Invalid arguments [bad_request]: path must be absolute (got "parts/b.step"). Ask the user for the full path of the file.',
    );

    const info = JSON.parse(text(await s.client.callTool({ name: "get_model_info", arguments: { modelId: "m1" } })));
    assert.equal(info.modelId, "m1");
    assert.deepEqual(info.busy, []);
    assert.equal(info.bodyCount, 1);

    const listed = JSON.parse(text(await s.client.callTool({ name: "list_models", arguments: {} })));
    assert.equal(listed.count, 2);
    assert.equal(listed.models[0].bodies, undefined);

    const closed = await s.client.callTool({ name: "close_model", arguments: { model_id: "m1" } });
    assert.equal(text(closed), "Closed model m1 and removed it from the Lumovessa window.");

    const unknown = await s.client.callTool({ name: "operation_status", arguments: { operation_id: "op404" } });
    assert.equal(unknown.isError, true);
    assert.equal(
      text(unknown),
      "Lumovessa error [not_found]: no operation with id 'op404'\nHint: Check the path or id. For files use an " +
        "absolute path that exists; for models call list_models to get valid model ids.",
    );

    const unread = await s.client.callTool({ name: "close_model", arguments: {} });
    assert.equal(unread.isError, true);
    assert.equal(text(unread), "failed to deserialize parameters: missing field `model_id`");

    // The desktop restarts between two calls (new token, new socket).
    await peer.restart();
    await s.whileRunning("lumovessa-mcp to log that the connection ended", () =>
      s.stderr().includes("control connection ended: Lumovessa closed the connection"),
    );
    const again = JSON.parse(text(await s.client.callTool({ name: "lumovessa_status", arguments: {} })));
    assert.equal(again.running, true);
    assert.match(s.stderr(), /INFO lumovessa_mcp::control: previous connection to Lumovessa is gone; reconnecting\n/);
    assert.ok(!s.stderr().includes(peer.token));

    // The desktop quits for good.
    await peer.stop();
    const gone = await s.client.callTool({ name: "list_models", arguments: {} });
    assert.equal(gone.isError, true);
    assert.equal(text(gone), NOT_RUNNING);
  } finally {
    await s?.close();
    await peer.dispose();
    rmSync(files, { recursive: true, force: true });
  }
});
