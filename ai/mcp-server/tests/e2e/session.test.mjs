// An MCP session through the official SDK client, as an AI client has it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { connect } from "./harness.mjs";

test("full profile: identity, capabilities, version, instructions", async () => {
  const s = await connect();
  try {
    assert.deepEqual(s.client.getServerVersion(), { name: "lumovessa-mcp", title: "Lumovessa", version: "0.5.2" });
    assert.deepEqual(s.initialize.result.capabilities, { tools: {}, resources: {} });
    assert.deepEqual(s.initialize.result.serverInfo, { name: "lumovessa-mcp", title: "Lumovessa", version: "0.5.2" });
    assert.equal(s.initialize.result.protocolVersion, "2025-11-25");
    assert.ok(
      s.client
        .getInstructions()
        .startsWith(
          "Lumovessa is a desktop CAD application running on the user's computer; these tools control the user's open Lumovessa window",
        ),
    );
    // The full profile serves every registered tool (each group's tests
    // check its own tools).
    const names = (await s.client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes("lumovessa_status") && names.includes("modeling_reference"), names.join(", "));
  } finally {
    await s.close();
  }
});

test("core profile: the compact instructions and the fifteen core tools", async () => {
  const s = await connect({ args: ["--profile", "core"] });
  try {
    const instructions = s.client.getInstructions();
    assert.ok(instructions.startsWith("Lumovessa tools (compact set)."));
    assert.ok(!instructions.includes("@"));
    assert.match(instructions, /^[\x00-\x7f]*$/);
    assert.equal((await s.client.listTools()).tools.length, 15);
  } finally {
    await s.close();
  }
});

test("resources: the two references, read as the Markdown they are listed as", async () => {
  const s = await connect();
  try {
    const { resources } = await s.client.listResources();
    assert.deepEqual(
      resources.map((r) => [r.uri, r.name, r.title, r.mimeType]),
      [
        ["lumovessa://reference/modeling", "lumovessa-modeling-reference", "Lumovessa modeling reference", "text/markdown"],
        ["lumovessa://reference/drawing", "lumovessa-drawing-reference", "Lumovessa drawing reference", "text/markdown"],
      ],
    );
    const modeling = await s.client.readResource({ uri: "lumovessa://reference/modeling" });
    assert.equal(modeling.contents.length, 1);
    assert.equal(modeling.contents[0].uri, "lumovessa://reference/modeling");
    assert.equal(modeling.contents[0].mimeType, "text/markdown");
    const text = modeling.contents[0].text;
    assert.ok(text.startsWith("# Lumovessa modeling reference (part model v1)"));
    assert.ok(!text.includes("<!-- topic:"));
    assert.ok(text.endsWith('materials, appearances and renders: topic "materials".)'));

    const drawing = await s.client.readResource({ uri: "lumovessa://reference/drawing" });
    assert.equal(drawing.contents[0].uri, "lumovessa://reference/drawing");
    assert.equal(drawing.contents[0].mimeType, "text/markdown");
    assert.ok(drawing.contents[0].text.startsWith("## Drawings (2D engineering drawings"));
  } finally {
    await s.close();
  }
});

test("errors: unknown tool and unknown resource", async () => {
  const s = await connect();
  try {
    await assert.rejects(s.client.callTool({ name: "x", arguments: {} }), (e) => {
      assert.equal(e.code, -32602);
      assert.match(e.message, /tool not found$/);
      return true;
    });
    await assert.rejects(s.client.readResource({ uri: "lumovessa://reference/Modeling" }), (e) => {
      assert.equal(e.code, -32002);
      assert.match(e.message, /unknown resource lumovessa:\/\/reference\/Modeling$/);
      return true;
    });
  } finally {
    await s.close();
  }
});
