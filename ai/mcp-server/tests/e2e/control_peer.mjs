// A stand-in for the desktop program's control server, written from the
// wire format: control.json (version 1, this process's pid, the socket, a
// token), the hello handshake with the token checked, one JSON line per
// request and reply. It keeps a small table of open models and answers
// status, list_models, open_file, get_model, close_model and
// operation_status the way the desktop does. It is a test peer only: the
// run against the real desktop program replaces it once that program serves
// its control socket.
import { createServer } from "node:net";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, extname, join } from "node:path";

function summary(id, path, kind, bodies) {
  return {
    modelId: id,
    kind,
    name: basename(path, extname(path)),
    revision: kind === "part" ? 1 : undefined,
    dirty: false,
    sourcePath: path,
    units: "mm",
    loadMs: 12,
    warnings: [],
    notices: [],
    bbox: { min: [0, 0, 0], max: [80, 50.123456, 8] },
    bodies: Array.from({ length: bodies }, (_, i) => ({
      bodyId: `b${i + 1}`,
      name: `Body ${i + 1}`,
      meshPath: `/m/${id}/${i + 1}`,
      faceCount: 6,
      edgeCount: 12,
      triangleCount: 12,
      volume: 32000.000001,
      bbox: { min: [0, 0, 0], max: [80, 50, 8] },
    })),
  };
}

export class ControlPeer {
  constructor({ uiReady = true } = {}) {
    this.dir = mkdtempSync(join(tmpdir(), "lv-mcp-peer-"));
    this.controlFile = join(this.dir, "control.json");
    this.endpoint = join(this.dir, "control.sock");
    this.uiReady = uiReady;
    this.models = new Map();
    this.nextModel = 1;
    this.hellos = [];
    this.requests = [];
    this.sockets = new Set();
  }

  async start() {
    this.token = randomBytes(32).toString("hex");
    rmSync(this.endpoint, { force: true });
    this.server = createServer((socket) => this.serve(socket));
    await new Promise((resolve) => this.server.listen(this.endpoint, resolve));
    const text = JSON.stringify(
      { appVersion: "0.5.2", endpoint: this.endpoint, pid: process.pid, token: this.token, version: 1 },
      null,
      2,
    );
    writeFileSync(`${this.controlFile}.tmp`, text, { mode: 0o600 });
    renameSync(`${this.controlFile}.tmp`, this.controlFile);
  }

  // The desktop quits: connections closed, files removed.
  async stop() {
    for (const s of this.sockets) s.destroy();
    this.sockets.clear();
    await new Promise((resolve) => this.server.close(resolve));
    rmSync(this.controlFile, { force: true });
    rmSync(this.endpoint, { force: true });
  }

  async restart() {
    await this.stop();
    await this.start();
  }

  async dispose() {
    if (this.server?.listening) await this.stop();
    rmSync(this.dir, { recursive: true, force: true });
  }

  openParts(count) {
    for (let i = 0; i < count; ++i) this.open(`/parts/p${i}.lvcad`);
  }

  open(path) {
    const ext = extname(path).toLowerCase();
    const kind = ext === ".lvcad" ? "part" : ext === ".lvasm" ? "assembly" : "imported";
    const id = `m${this.nextModel++}`;
    this.models.set(id, summary(id, path, kind, 1));
    return this.models.get(id);
  }

  serve(socket) {
    this.sockets.add(socket);
    socket.on("close", () => this.sockets.delete(socket));
    socket.on("error", () => {});
    let buffer = "";
    let greeted = false;
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      buffer += chunk;
      let at;
      while ((at = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 1);
        const message = JSON.parse(line);
        if (!greeted) {
          this.hellos.push(line);
          if (message.hello?.token !== this.token) {
            socket.end(JSON.stringify({ hello: { ok: false, error: { code: "unauthorized", message: "invalid token" } } }) + "\n");
            return;
          }
          greeted = true;
          socket.write(JSON.stringify({ hello: { ok: true, protocol: 1, appVersion: "0.5.2", kernel: "lumovessa-kernel" } }) + "\n");
          continue;
        }
        this.requests.push(message);
        const reply = this.answer(message.method, message.params ?? {});
        socket.write(JSON.stringify({ id: message.id, ...reply }) + "\n");
      }
    });
  }

  answer(method, params) {
    const error = (code, message, hint) => ({ error: { code, message, ...(hint ? { hint } : {}) } });
    const model = () => this.models.get(params.modelId);
    switch (method) {
      case "status":
        return {
          result: {
            appVersion: "0.5.2",
            kernel: "lumovessa-kernel",
            uiReady: this.uiReady,
            models: [...this.models.values()],
            unsavedModels: [],
            recovery: { available: true, snapshots: 0, unsavedWithoutCurrentSnapshot: [], note: "" },
            busy: [],
          },
        };
      case "list_models":
        return { result: [...this.models.values()] };
      case "open_file":
        if (!params.path?.startsWith("/")) return error("bad_request", "path must be absolute");
        if (!existsSync(params.path)) return error("not_found", `no file at ${params.path}`);
        return { result: this.open(params.path) };
      case "get_model":
        return model() ? { result: { ...model(), busy: [] } } : error("not_found", `no open model with id '${params.modelId}'`);
      case "close_model":
        if (!model()) return error("not_found", `no open model with id '${params.modelId}'`);
        this.models.delete(params.modelId);
        return { result: { closed: params.modelId } };
      case "operation_status":
        return error("not_found", `no operation with id '${params.operationId ?? params.requestId}'`);
      default:
        return error("unknown_method", `unknown method '${method}'`);
    }
  }
}
