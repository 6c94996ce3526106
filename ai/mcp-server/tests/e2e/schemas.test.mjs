// Every input schema the server can list compiles in Ajv's strict mode as
// JSON Schema draft 2020-12 (the MCP default) and accepts what its record
// reads; the catalogue keeps to standard, typed schemas and its size.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import Ajv2020 from "ajv/dist/2020.js";
import { connect } from "./harness.mjs";

// Strict mode in full (unknown keywords and formats, required members
// without a definition, ignored keywords, untyped applicators, tuples), with
// no formats added. allowUnionTypes admits the standard "type" list
// (["object", "string"]), which strictTypes otherwise reports.
function compiler() {
  return new Ajv2020({ strict: true, strictRequired: true, allowUnionTypes: true });
}

// Every schema object in `schema` with the path that leads to it.
function* subschemas(schema, path = "") {
  if (schema === null || typeof schema !== "object") return;
  yield [path, schema];
  for (const key of ["properties", "$defs"]) {
    for (const [name, s] of Object.entries(schema[key] ?? {})) yield* subschemas(s, `${path}/${key}/${name}`);
  }
  for (const key of ["anyOf", "oneOf", "allOf"]) {
    for (const [i, s] of (schema[key] ?? []).entries()) yield* subschemas(s, `${path}/${key}/${i}`);
  }
  if (schema.items) yield* subschemas(schema.items, `${path}/items`);
  if (typeof schema.additionalProperties === "object") {
    yield* subschemas(schema.additionalProperties, `${path}/additionalProperties`);
  }
}

// What a property schema must say about its values: a type, a reference, an
// enumeration or alternatives that do.
function typed(s) {
  return "type" in s || "$ref" in s || "enum" in s || "const" in s || "anyOf" in s || "oneOf" in s;
}

test("record schemas compile and validate", () => {
  const schemas = JSON.parse(execFileSync(process.env.SCHEMA_DUMP, { encoding: "utf8" }));
  assert.deepEqual(Object.keys(schemas).sort(), ["ModelIdArgs", "NoArguments", "OperationStatusArgs", "RenderArgs", "TopicArgs"]);
  const ajv = compiler();
  const validate = Object.fromEntries(Object.entries(schemas).map(([name, s]) => [name, ajv.compile(s)]));
  assert.equal(validate.ModelIdArgs({ model_id: "m1" }), true);
  assert.equal(validate.ModelIdArgs({}), false);
  assert.equal(validate.OperationStatusArgs({ operation_id: "op1", wait_seconds: 3 }), true);
  // An optional member is left out, not sent as null.
  assert.equal(validate.OperationStatusArgs({ operation_id: null }), false);
  assert.equal(validate.RenderArgs({ views: ["front", { from: [1, -1, 1] }], quality: "render", target: { ids: [1] } }), true);
  assert.equal(validate.RenderArgs({ views: ["front"], target: 3 }), false);
  assert.equal(validate.RenderArgs({ views: [] }), false);
  assert.equal(validate.RenderArgs({ views: ["front"], width: -1 }), false);
  assert.equal(validate.RenderArgs({ views: ["front"], section: { offset: 1 } }), false);
  assert.equal(validate.TopicArgs({ topic: "surface_analysis" }), true);
  assert.equal(validate.TopicArgs({ topic: "Overview" }), false);
  assert.equal(validate.NoArguments({}), true);
});

test("listed tool schemas compile in strict mode and are typed and standard", async () => {
  for (const args of [[], ["--profile", "core"]]) {
    const s = await connect({ args });
    try {
      const ajv = compiler();
      const tools = (await s.client.listTools()).tools;
      assert.equal(tools.length, args.length ? 15 : 47);
      for (const tool of tools) {
        assert.equal(tool.inputSchema.type, "object", tool.name);
        assert.equal(tool.inputSchema.$schema, undefined, tool.name);
        assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
        for (const [path, sub] of subschemas(tool.inputSchema)) {
          const where = `${tool.name}${path}`;
          assert.equal(sub.format, undefined, `${where} has a format`);
          // null only where it is a value with a meaning of its own ("null
          // removes"), never for a member that may be left out.
          const nullable = (Array.isArray(sub.type) && sub.type.includes("null")) || (sub.anyOf ?? []).some((a) => a.type === "null");
          assert.ok(!nullable || /\bnull\b/.test(sub.description ?? ""), `${where} is nullable`);
          assert.notEqual(sub.default, null, `${where} has default null`);
          if (/\/properties\/[^/]+$/.test(path)) assert.ok(typed(sub), `${where} has no type`);
          for (const name of sub.required ?? []) {
            assert.ok(sub.properties && name in sub.properties, `${where} requires undefined ${name}`);
          }
        }
      }
    } finally {
      await s.close();
    }
  }
});

test("titles say what each tool does", async () => {
  const s = await connect();
  try {
    const titles = Object.fromEntries((await s.client.listTools()).tools.map((t) => [t.name, t.annotations?.title]));
    assert.equal(titles.fit_view, "Fit view");
    assert.equal(titles.set_view, "Set view");
    assert.equal(titles.export_model, "Export model");
    assert.equal(new Set(Object.values(titles)).size, 47, "every title is its tool's own");
  } finally {
    await s.close();
  }
});

// The full profile's tools/list was 103,346 characters (compact JSON of the
// listing) and its instructions 6,866; the core profile's 5,887 and 5,472.
test("the catalogue costs at most half of what it did", async () => {
  const sizes = {};
  for (const [profile, args] of [["full", []], ["core", ["--profile", "core"]]]) {
    const s = await connect({ args });
    try {
      const listing = await s.client.listTools();
      sizes[profile] = { tools: JSON.stringify(listing).length, instructions: (s.client.getInstructions() ?? "").length };
    } finally {
      await s.close();
    }
  }
  assert.ok(sizes.full.tools <= 103346 / 2, `tools/list ${sizes.full.tools} characters`);
  // Shared rules moved into the instructions once instead of in every tool.
  assert.ok(sizes.full.instructions <= 8000, `instructions ${sizes.full.instructions} characters`);
  assert.ok(sizes.core.tools <= 6500, `core tools/list ${sizes.core.tools} characters`);
  assert.ok(sizes.core.instructions <= 5472, `core instructions ${sizes.core.instructions} characters`);
});
