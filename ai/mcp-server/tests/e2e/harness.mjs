// Shared pieces of the end-to-end tests: spawning lumovessa-mcp through the
// SDK's stdio transport with a private HOME, and a raw line client.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

export const binary = process.env.MCP_BINARY;
if (!binary) throw new Error("MCP_BINARY is not set");

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The longest delay a timer takes; a longer one fires at once.
const kLongestTimer = 2 ** 31 - 1;
// How often a long wait says on stderr what it still waits for.
const kNoteEveryMs = 30000;
// How often `whileRunning` asks its condition.
const kAskEveryMs = 100;

// Awaits `promise`, saying on stderr every 30 s that `what` is still
// awaited: on a busy machine a wait can last minutes, and a run that its
// own limit ends shows what it stood at.
export async function noted(what, promise) {
  const begun = Date.now();
  const timer = setInterval(
    () => process.stderr.write(`still waiting for ${what} after ${Math.round((Date.now() - begun) / 1000)} s\n`),
    kNoteEveryMs,
  );
  try {
    return await promise;
  } finally {
    clearInterval(timer);
  }
}

// Until check() gives a truthy value (which it returns), asked every
// 100 ms for as long as `program` runs. A wait has no limit of its own,
// since a busy machine can stretch any of them: the run's limit ends a
// program that hangs, and a note every 30 s says what is awaited. The
// program ending fails the wait at once, with what was awaited and how the
// program ended. `program` is {running(), ended()}: running() is false only
// once all of the program's output has arrived (so that a check made after
// it is the last word on a condition of the output), and ended() resolves
// with how the program ended and the end of its output.
export function whileRunning(what, check, program) {
  return noted(
    `${what} (the program runs)`,
    (async () => {
      for (;;) {
        const running = program.running();
        const value = await check();
        if (value) return value;
        if (!running) throw new Error(`waiting for ${what}: ${await program.ended()}`);
        await sleep(kAskEveryMs);
      }
    })(),
  );
}

// A temporary HOME with the control file inside it.
export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), "lv-mcp-e2e-"));
  return {
    home,
    env: { HOME: home, LUMOVESSA_CONTROL_FILE: join(home, "control.json") },
    cleanup: () => rmSync(home, { recursive: true, force: true }),
  };
}

// Passes every message through and keeps the ones received, so that the
// initialize answer (which the SDK keeps no getter for) can be read.
class TapTransport {
  constructor(inner) {
    this.inner = inner;
    this.received = [];
    // Set once the server's process has ended (or the session was closed).
    this.closed = false;
  }
  async start() {
    this.inner.onmessage = (m) => {
      this.received.push(m);
      this.onmessage?.(m);
    };
    this.inner.onclose = () => {
      this.closed = true;
      this.onclose?.();
    };
    this.inner.onerror = (e) => this.onerror?.(e);
    return this.inner.start();
  }
  send(message, options) {
    return this.inner.send(message, options);
  }
  close() {
    return this.inner.close();
  }
  setProtocolVersion(v) {
    this.inner.setProtocolVersion?.(v);
  }
  get stderr() {
    return this.inner.stderr;
  }
}

// An SDK client session with the server spawned through StdioClientTransport.
// `capabilities` are the client's (e.g. roots); `prepare(client)` runs
// before it connects (to register the handlers of requests the server sends).
export async function connect({ args = [], env = {}, capabilities = {}, prepare } = {}) {
  const home = tempHome();
  const transport = new TapTransport(
    new StdioClientTransport({ command: binary, args, env: { ...home.env, ...env }, stderr: "pipe" }),
  );
  const client = new Client({ name: "lumovessa-e2e", version: "1.0.0" }, { capabilities });
  // The SDK gives up on a reply after 60 s, which a call on a busy machine
  // can take. A request here waits for its reply as long as the server
  // runs: the SDK fails every pending request at once when the server's
  // connection closes, and a note every 30 s says which reply is awaited.
  const request = client.request.bind(client);
  client.request = (message, schema, options) =>
    noted(
      `lumovessa-mcp's reply to ${message.method}${message.params?.name ? ` ${message.params.name}` : ""}`,
      request(message, schema, { timeout: kLongestTimer, ...options }),
    );
  prepare?.(client);
  await client.connect(transport);
  const initialize = transport.received.find((m) => m.id !== undefined && m.result?.serverInfo);
  return {
    client,
    transport,
    initialize,
    close: async () => {
      await client.close();
      home.cleanup();
    },
  };
}

// The server spoken to line by line: send(object) writes one line, next()
// resolves with the next answer (and fails once the server has ended
// without giving one). end() closes its input and resolves with
// {status, stderr} when it exits.
export function rawServer({ args = [], env = {} } = {}) {
  const home = tempHome();
  const child = spawn(binary, args, { env: { PATH: process.env.PATH, ...home.env, ...env }, stdio: "pipe" });
  let buffer = "";
  let stderr = "";
  let status;
  const lines = [];
  const waiters = [];
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    let at;
    while ((at = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      if (waiters.length) waiters.shift().resolve(line);
      else lines.push(line);
    }
  });
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => (stderr += chunk));
  // Its output is complete once the process has closed.
  const gone = () =>
    new Error(`lumovessa-mcp ended (exit status ${status}) before the answer; its log:\n${stderr}`);
  const exited = new Promise((resolve) =>
    child.on("close", (code) => {
      status = code;
      for (const waiter of waiters.splice(0)) waiter.reject(gone());
      resolve(code);
    }),
  );
  return {
    child,
    sendLine: (text) => child.stdin.write(text + "\n"),
    send: (message) => child.stdin.write(JSON.stringify(message) + "\n"),
    next: () =>
      new Promise((resolve, reject) => {
        if (lines.length) resolve(lines.shift());
        else if (status !== undefined) reject(gone());
        else waiters.push({ resolve, reject });
      }).then((line) => JSON.parse(line)),
    end: async () => {
      child.stdin.end();
      const code = await exited;
      home.cleanup();
      return { status: code, stderr, stdout: buffer, pending: lines };
    },
  };
}

export function initializeRequest(id, protocolVersion, clientInfo = { name: "raw", version: "1" }) {
  return { jsonrpc: "2.0", id, method: "initialize", params: { protocolVersion, capabilities: {}, clientInfo } };
}

// A session whose server reads the control file given (a stand-in peer's or
// the desktop program's); stderr() is what the server logged so far and
// call(name, arguments) a tool call.
export async function controlSession(controlFile, options = {}) {
  const s = await connect({ ...options, env: { LUMOVESSA_CONTROL_FILE: controlFile, ...options.env } });
  let stderr = "";
  const log = s.transport.stderr;
  let logEnded = false;
  log.setEncoding("utf8");
  log.on("data", (chunk) => (stderr += chunk));
  log.on("end", () => (logEnded = true));
  s.stderr = () => stderr;
  // Until check() holds, for as long as the server runs (see `whileRunning`).
  s.whileRunning = (what, check) =>
    whileRunning(what, check, {
      running: () => !(s.transport.closed && logEnded),
      ended: async () => `lumovessa-mcp has ended; the end of its log:\n${stderr.split("\n").slice(-30).join("\n")}`,
    });
  s.call = (name, args = {}) => s.client.callTool({ name, arguments: args });
  return s;
}

// The single text of a tool result.
export function resultText(result) {
  if (result.content.length !== 1 || result.content[0].type !== "text") {
    throw new Error(`not one text: ${JSON.stringify(result.content)}`);
  }
  return result.content[0].text;
}

// The JSON block of a reply text: from the first line "{" to the next line
// "}".
export function jsonBlock(text) {
  const lines = text.split("\n");
  const from = lines.findIndex((l) => l === "{");
  const to = lines.indexOf("}", from);
  return JSON.parse(lines.slice(from, to + 1).join("\n"));
}

// Every tool of the table [name, title, hints] is listed with exactly these
// annotations (openWorldHint false on all).
export function assertAnnotations(tools, table) {
  for (const [name, title, hints] of table) {
    const tool = tools.find((t) => t.name === name);
    if (!tool) throw new Error(`tools/list lacks ${name}`);
    assert.deepEqual(tool.annotations, { title, ...hints, openWorldHint: false }, name);
  }
}

// The pixels of a PNG (8-bit RGB or RGBA, not interlaced) from its base64
// text: {width, height, channels, data}.
export function decodePng(base64) {
  const bytes = Buffer.from(base64, "base64");
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString("latin1");
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error("only 8-bit, non-interlaced PNGs are read");
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error(`colour type ${body[9]} is not read`);
    } else if (type === "IDAT") idat.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = data.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? data.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[x - channels] : 0;
      const b = prev[x];
      const c = x >= channels ? prev[x - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c;
        const [da, db, dc] = [Math.abs(e - a), Math.abs(e - b), Math.abs(e - c)];
        p = da <= db && da <= dc ? a : db <= dc ? b : c;
      }
      out[x] = (row[x] + p) & 255;
    }
  }
  return { width, height, channels, data };
}

// How many pixels of the image's middle (a fifth of each side left out,
// where the axes inset is) `test(r, g, b)` holds for.
export function countMiddlePixels(image, test) {
  let n = 0;
  for (let y = Math.floor(image.height / 5); y < Math.ceil((image.height * 4) / 5); ++y) {
    for (let x = Math.floor(image.width / 5); x < Math.ceil((image.width * 4) / 5); ++x) {
      const o = (y * image.width + x) * image.channels;
      if (test(image.data[o], image.data[o + 1], image.data[o + 2])) ++n;
    }
  }
  return n;
}
