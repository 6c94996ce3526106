// Every input schema the server can list compiles as JSON Schema draft
// 2020-12 and accepts what its record reads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import Ajv2020 from "ajv/dist/2020.js";
import { connect } from "./harness.mjs";

function compiler() {
  // strictRequired off: the operation list's `reference` requires members
  // it does not describe (the modelling reference documents them).
  const ajv = new Ajv2020({ strict: true, strictRequired: false, allowUnionTypes: true });
  // The generator's number formats, which Ajv does not know.
  for (const format of ["double", "uint32", "uint", "uint64"]) ajv.addFormat(format, true);
  return ajv;
}

test("record schemas compile and validate", () => {
  const schemas = JSON.parse(execFileSync(process.env.SCHEMA_DUMP, { encoding: "utf8" }));
  assert.deepEqual(Object.keys(schemas).sort(), ["ModelIdArgs", "NoArguments", "OperationStatusArgs", "RenderArgs", "TopicArgs"]);
  const ajv = compiler();
  const validate = Object.fromEntries(Object.entries(schemas).map(([name, s]) => [name, ajv.compile(s)]));
  assert.equal(validate.ModelIdArgs({ model_id: "m1" }), true);
  assert.equal(validate.ModelIdArgs({}), false);
  assert.equal(validate.OperationStatusArgs({ operation_id: null, wait_seconds: 3 }), true);
  assert.equal(validate.RenderArgs({ views: ["front", { from: [1, -1, 1] }], projection: null, quality: "render" }), true);
  assert.equal(validate.RenderArgs({ views: [] }), false);
  assert.equal(validate.RenderArgs({ views: ["front"], section: { offset: 1 } }), false);
  assert.equal(validate.TopicArgs({ topic: "surface_analysis" }), true);
  assert.equal(validate.TopicArgs({ topic: "Overview" }), false);
  assert.equal(validate.NoArguments({}), true);
});

test("listed tool schemas compile", async () => {
  for (const args of [[], ["--profile", "core"]]) {
    const s = await connect({ args });
    try {
      const ajv = compiler();
      for (const tool of (await s.client.listTools()).tools) {
        assert.equal(tool.inputSchema.type, "object", tool.name);
        ajv.compile(tool.inputSchema);
      }
    } finally {
      await s.close();
    }
  }
});
