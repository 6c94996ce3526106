// The real lumovessa-desktop for the end-to-end tests: started on a
// virtual display of its own (scripts/with-display), with a private HOME
// and runtime folder, and stopped again. `request` speaks to its control socket directly (the hello
// with the token, then one JSON line per request); the tests use it only to
// prepare files, never on the path under test. `desktopSuite` gives the
// tests of one file a program and an SDK session of their own.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { controlSession, resultText, sleep, whileRunning } from "./harness.mjs";

export const desktopBinary = process.env.DESKTOP_BINARY ? resolve(process.env.DESKTOP_BINARY) : "";

// Each program gets an X server of its own that picks its display number
// itself: programs started together never share one.
const withDisplay = resolve(dirname(fileURLToPath(import.meta.url)), "../../../../scripts/with-display");

export class Desktop {
  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), "lv-mcp-desktop-"));
    this.home = join(this.dir, "home");
    this.run = join(this.dir, "run");
    mkdirSync(this.home);
    mkdirSync(this.run, { mode: 0o700 });
    this.controlFile = join(this.home, "Library", "Application Support", "org.lumovessa.desktop", "control.json");
    this.log = "";
  }

  // Starts the program and waits until its control file names a live
  // socket (see `whileRunning`).
  async start() {
    if (!desktopBinary) throw new Error("DESKTOP_BINARY is not set");
    rmSync(this.controlFile, { force: true });
    this.status = undefined;
    this.child = spawn(withDisplay, [desktopBinary], {
      cwd: this.dir,
      env: { PATH: process.env.PATH, HOME: this.home, XDG_RUNTIME_DIR: this.run },
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    this.child.stdout.setEncoding("utf8");
    this.child.stderr.setEncoding("utf8");
    this.child.stdout.on("data", (c) => (this.log += c));
    this.child.stderr.on("data", (c) => (this.log += c));
    this.exited = new Promise((resolve) =>
      this.child.on("close", (code, signal) => {
        this.status = signal ? `ended by ${signal}` : `exit status ${code}`;
        resolve(code);
      }),
    );
    this.control = await this.whileRunning("the desktop's control socket", () => {
      try {
        const control = JSON.parse(readFileSync(this.controlFile, "utf8"));
        return existsSync(control.endpoint) ? control : undefined;
      } catch {
        return undefined;
      }
    });
    return this;
  }

  // Until check() gives a truthy value (which it returns), for as long as
  // the program runs (harness `whileRunning`): a start beside other work on
  // a busy machine can take minutes. The program ending fails the wait at
  // once, with its exit status and output.
  whileRunning(what, check) {
    return whileRunning(what, check, {
      running: () => this.child.exitCode === null && this.child.signalCode === null,
      ended: async () => {
        // The output is complete once its pipes have closed.
        await Promise.race([this.exited, sleep(2000)]);
        return this.report();
      },
    });
  }

  // Ends the program (and the X server with-display started with it).
  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    try {
      process.kill(-this.child.pid, "SIGTERM");
    } catch {}
    const timer = setTimeout(() => {
      try {
        process.kill(-this.child.pid, "SIGKILL");
      } catch {}
    }, 10000);
    await this.exited;
    clearTimeout(timer);
  }

  // What a failed call shows of the program: whether it still runs (or how
  // it ended) and the end of what it wrote.
  report(lines = 60) {
    const state = this.status ?? (this.child?.exitCode === null ? "still running" : "not started");
    const tail = this.log.split("\n").slice(-lines).join("\n");
    return `the desktop program: ${state}; the end of its output:\n${tail}`;
  }

  async dispose() {
    await this.stop();
    rmSync(this.dir, { recursive: true, force: true });
  }

  // One control request on a connection of its own; the reply's result, or
  // a thrown Error with the desktop's error.
  async request(method, params = {}) {
    const socket = createConnection(this.control.endpoint);
    socket.setEncoding("utf8");
    let buffer = "";
    const lines = [];
    let wake = null;
    socket.on("data", (chunk) => {
      buffer += chunk;
      let at;
      while ((at = buffer.indexOf("\n")) >= 0) {
        lines.push(buffer.slice(0, at));
        buffer = buffer.slice(at + 1);
      }
      wake?.();
    });
    const closed = new Promise((resolve) => socket.on("close", resolve));
    socket.on("close", () => wake?.());
    const next = async () => {
      while (!lines.length) {
        if (socket.destroyed) throw new Error(`control connection closed; log:\n${this.log}`);
        await new Promise((resolve) => (wake = resolve));
      }
      return JSON.parse(lines.shift());
    };
    try {
      socket.write(JSON.stringify({ hello: { token: this.control.token } }) + "\n");
      const hello = await next();
      if (!hello.hello?.ok) throw new Error(`hello refused: ${JSON.stringify(hello)}`);
      socket.write(JSON.stringify({ id: 1, method, params }) + "\n");
      const reply = await next();
      if (reply.error) throw new Error(`${method}: ${JSON.stringify(reply.error)}`);
      return reply.result;
    } finally {
      socket.end();
      await closed;
    }
  }

  // A new part holding a width x 20 plate, 5 thick, made by the desktop's
  // own methods; gives its model id.
  async newPlate(name, width = 40) {
    const { modelId } = await this.request("new_part", { name });
    await this.request("apply_operations", {
      modelId,
      ops: [
        {
          op: "add_feature",
          feature: {
            id: "s1",
            type: "sketch",
            plane: { base: "XY" },
            profiles: [{ kind: "rect", center: [0, 0], width, height: 20 }],
          },
        },
        { op: "add_feature", feature: { id: "e1", type: "extrude", sketch: "s1", distance: 5 } },
      ],
    });
    return modelId;
  }
}

// The desktop program and an SDK client session (through lumovessa-mcp) for
// the tests of one file: started before them and stopped after them, with
// `files`, a folder for what they write. call(name, args) gives the text of
// the result and whether it is an error; ok and failed give the text and
// fail the test on the other outcome.
export function desktopSuite(name) {
  const suite = {
    async call(tool, args) {
      const r = await suite.session.call(tool, args);
      return { text: resultText(r), isError: r.isError === true };
    },
    async ok(tool, args) {
      const r = await suite.call(tool, args);
      assert.equal(r.isError, false, r.isError ? await suite.explained(r.text) : r.text);
      return r.text;
    },
    async failed(tool, args) {
      const r = await suite.call(tool, args);
      assert.equal(r.isError, true, r.text);
      return r.text;
    },
    // The text of a failed call, with the program's state and output and
    // the server's log when the connection to the program was lost. A
    // program on its way out is given a moment to end, so that its exit
    // status is told.
    async explained(text) {
      if (!/^Error \[connection_lost\]|^Lumovessa is not running/.test(text)) return text;
      await Promise.race([suite.desktop.exited, sleep(2000)]);
      const server = suite.session.stderr().split("\n").slice(-30).join("\n");
      return `${text}\n--- ${suite.desktop.report()}\n--- the end of lumovessa-mcp's log:\n${server}`;
    },
    // Until lumovessa_status says the window is ready, for as long as the
    // program runs (`Desktop.whileRunning`).
    async windowReady() {
      await suite.desktop.whileRunning(
        "the Lumovessa window",
        async () => JSON.parse(await suite.ok("lumovessa_status", {})).uiReady === true,
      );
    },
  };
  before(async () => {
    suite.desktop = await new Desktop().start();
    suite.session = await controlSession(suite.desktop.controlFile);
    suite.files = mkdtempSync(join(tmpdir(), `lv-mcp-${name}-files-`));
  });
  after(async () => {
    await suite.session?.close();
    await suite.desktop?.dispose();
    if (suite.files) rmSync(suite.files, { recursive: true, force: true });
  });
  return suite;
}
