// Model ids across restarts of the desktop program, end to end: the official
// SDK client drives lumovessa-mcp, which drives the real lumovessa-desktop.
// The desktop is killed as a crash would end it and started again over the
// same user data: the ids go on (an id kept from before names nothing), a
// call with an old id says why, and the status after the reconnect says the
// program restarted and lists the unsaved work the crash left.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop } from "./desktop.mjs";
import { controlSession, resultText } from "./harness.mjs";

test("ids are never reused across a crash; the status tells of the restart and the work it left", async () => {
  const desktop = new Desktop();
  const appData = join(desktop.home, "Library", "Application Support", "org.lumovessa.desktop");
  mkdirSync(appData, { recursive: true });
  // The window snapshots unsaved work every second instead of every minute.
  writeFileSync(join(appData, "preferences.json"), JSON.stringify({ autosaveSeconds: 1 }));
  let s;
  const call = async (tool, args = {}) => {
    const r = await s.call(tool, args);
    return { text: resultText(r), isError: r.isError === true };
  };
  // Started inside the try: a session that fails to start must not leave the
  // program running (which would keep this file's process from ending).
  try {
    await desktop.start();
    s = await controlSession(desktop.controlFile);
    assert.match((await call("new_part", { name: "Before" })).text, /^Created part m1 /);
    assert.equal((await call("set_parameters", { model_id: "m1", values: { width: 40 } })).isError, false);
    const recovery = join(appData, "recovery");
    // The snapshot is whole once its entry (written after the document)
    // names the revision the parameter change made.
    const entryRevision = (session) => {
      try {
        return JSON.parse(readFileSync(join(recovery, session, "m1.json"), "utf8")).revision;
      } catch {
        return undefined;
      }
    };
    const snapshotted = () =>
      existsSync(recovery) &&
      readdirSync(recovery).some(
        (session) => entryRevision(session) === 2 && existsSync(join(recovery, session, "m1.lvcad")),
      );
    await desktop.whileRunning("the window's snapshot of m1 at revision 2", snapshotted);
    assert.ok(snapshotted(), "the window wrote no snapshot of m1");
    const firstPid = desktop.control.pid;

    // A crash, and the program started again over the same user data.
    process.kill(-desktop.child.pid, "SIGKILL");
    await desktop.exited;
    await desktop.start();

    const status = JSON.parse((await call("lumovessa_status")).text);
    assert.equal(status.openModelCount, 0);
    assert.equal(status.restarted.previousPid, firstPid);
    assert.equal(status.restarted.pid, desktop.control.pid);
    assert.match(status.restarted.note, /^Lumovessa restarted since this session last reached it\. Model ids from before/);
    const left = status.recovery.earlierRuns.find((e) => e.modelId === "m1");
    assert.equal(left.name, "Before");
    assert.equal(left.kind, "part");
    assert.equal(left.revision, 2);
    assert.match(status.recovery.note, /Recover unsaved work/);
    // Told once.
    assert.equal(JSON.parse((await call("lumovessa_status")).text).restarted, undefined);

    // The old id names nothing, and says why; a new model gets a new id.
    const old = await call("get_part", { model_id: "m1" });
    assert.equal(old.isError, true);
    assert.equal(
      old.text,
      "Lumovessa error [not_found]: no open model with id 'm1'\nHint: 'm1' is from before Lumovessa last started: " +
        "model ids are never reused, so it names no model now. Call list_models for the models open now; " +
        "lumovessa_status lists unsaved work that can be recovered.",
    );
    const made = (await call("new_part", { name: "After" })).text.match(/^Created part (m\d+) /)[1];
    assert.notEqual(made, "m1");
    assert.ok(Number(made.slice(1)) > 1, made);
    assert.equal((await call("close_model", { model_id: "m1" })).isError, true);
    assert.match((await call("get_model_info", { model_id: made })).text, /"name": "After"/);
  } finally {
    await s?.close();
    await desktop.dispose();
  }
});
