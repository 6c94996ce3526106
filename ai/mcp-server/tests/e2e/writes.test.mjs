// Where the tools write, end to end: the official SDK client drives
// lumovessa-mcp, which drives the real lumovessa-desktop. Paths are
// normalised and confined to the home and temporary folders (or a root the
// client declares); system folders and settings folders are refused; an
// existing file is replaced only when it holds the kind written and the call
// says overwrite. What is refused is never written: the files are read back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ListRootsRequestSchema } from "@modelcontextprotocol/sdk/types.js";
import { controlSession, resultText } from "./harness.mjs";
import { desktopSuite } from "./desktop.mjs";

const suite = desktopSuite("writes");
const { ok, failed } = suite;
const refused = (text) => `Invalid arguments [bad_request]: ${text}`;

test("system folders, dot-dot and settings folders are refused before anything is written", async () => {
  const model = await suite.desktop.newPlate("Confined");
  const { files } = suite;
  for (const [tool, path, folder] of [
    ["export_model", `${files}/x/../../../../../../etc/hostname.step`, "/etc/hostname.step is in the system folder /etc"],
    ["export_model", "/etc/passwd.stl", "/etc/passwd.stl is in the system folder /etc"],
    ["save_part", "/etc/passwd.lvcad", "/etc/passwd.lvcad is in the system folder /etc"],
    ["export_model", "/usr/lib/plate.step", "/usr/lib/plate.step is in the system folder /usr"],
  ]) {
    const text = await failed(tool, { model_id: model, path });
    assert.ok(text.startsWith(refused(folder)), text);
  }
  assert.equal(existsSync("/etc/hostname.step") || existsSync("/etc/passwd.stl") || existsSync("/etc/passwd.lvcad"), false);

  // A client's settings file, hidden or by its well-known name, is never a report.
  const hidden = join(files, ".cursor", "mcp.json");
  let text = await failed("analyze_surfaces", { model_id: model, report_path: hidden });
  assert.ok(text.includes("a hidden file or folder where programs keep their settings"), text);
  assert.equal(existsSync(hidden), false);
  text = await failed("analyze_surfaces", { model_id: model, report_path: join(files, "claude_desktop_config.json") });
  assert.ok(text.includes("is the name of another program's settings file"), text);
  const other = join(files, "notes.json");
  writeFileSync(other, '{"mcpServers": {"lumovessa": {}}}');
  text = await failed("analyze_surfaces", { model_id: model, report_path: other, overwrite: true });
  assert.ok(text.endsWith("is not a surface analysis report file; it is never replaced. Choose another file name."), text);
  assert.equal(readFileSync(other, "utf8"), '{"mcpServers": {"lumovessa": {}}}');
});

test("an existing file is replaced only when it is of the kind written and the call says overwrite", async () => {
  const model = await suite.desktop.newPlate("Replaced");
  const step = join(suite.files, "plate.step");
  assert.match(await ok("export_model", { model_id: model, path: `${suite.files}/./sub/../plate.step` }),
    new RegExp(`^Exported model ${model} as STEP to ${step} \\(`));
  const first = readFileSync(step, "utf8");
  assert.ok(first.startsWith("ISO-10303-21;"));
  let text = await failed("export_model", { model_id: model, path: step });
  assert.ok(text.startsWith(refused(`${step} already exists (a STEP file, `)), text);
  assert.ok(text.includes("Ask the user whether to replace it, then call again with overwrite: true"), text);
  await ok("export_model", { model_id: model, path: step, overwrite: true });
  assert.ok(readFileSync(step, "utf8").startsWith("ISO-10303-21;"));

  // A file that only bears the extension is never replaced.
  const notes = join(suite.files, "notes.stl");
  writeFileSync(notes, "my notes\n");
  text = await failed("export_model", { model_id: model, path: notes, overwrite: true });
  assert.equal(text, refused(`${notes} exists and is not a STL file; it is never replaced. Choose another file name.`));
  assert.equal(readFileSync(notes, "utf8"), "my notes\n");

  // A part is saved again to its own file; another part's file needs overwrite.
  const saved = join(suite.files, "replaced.lvcad");
  await ok("save_part", { model_id: model, path: saved });
  await ok("save_part", { model_id: model, path: saved });
  const second = await suite.desktop.newPlate("Second");
  text = await failed("save_part", { model_id: second, path: saved });
  assert.ok(text.startsWith(refused(`${saved} already exists (a Lumovessa part file, `)), text);
  assert.match(readFileSync(saved, "utf8"), /"Replaced"/);
  await ok("save_part", { model_id: second, path: saved, overwrite: true });
  assert.match(readFileSync(saved, "utf8"), /"Second"/);
});

test("a root the client declares opens its folder, asked for again when the roots change", async () => {
  const model = await suite.desktop.newPlate("Rooted");
  // A hidden folder is refused, unless the client declares it as a root.
  const declared = join(suite.files, ".workspace");
  mkdirSync(declared, { recursive: true });
  let roots = [];
  const s = await controlSession(suite.desktop.controlFile, {
    capabilities: { roots: { listChanged: true } },
    prepare: (client) => client.setRequestHandler(ListRootsRequestSchema, async () => ({ roots })),
  });
  try {
    const path = join(declared, "plate.step");
    let r = await s.call("export_model", { model_id: model, path });
    assert.equal(r.isError, true);
    assert.ok(resultText(r).includes("a hidden file or folder where programs keep their settings"), resultText(r));
    roots = [{ uri: `file://${encodeURI(declared)}`, name: "workspace" }];
    await s.client.sendRootsListChanged();
    r = await s.call("export_model", { model_id: model, path });
    assert.equal(r.isError, false, resultText(r));
    assert.ok(readFileSync(path, "utf8").startsWith("ISO-10303-21;"));
    // A declared root does not open a system folder.
    roots = [{ uri: "file:///etc" }];
    await s.client.sendRootsListChanged();
    r = await s.call("export_model", { model_id: model, path: "/etc/lumovessa.step" });
    assert.equal(r.isError, true);
    assert.ok(resultText(r).includes("is in the system folder /etc"), resultText(r));
  } finally {
    await s.close();
  }
});
