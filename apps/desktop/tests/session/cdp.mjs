// A plain client of the web engine's debugging protocol over a WebSocket,
// written on Node's own modules. The window's engine is an older Chromium
// that refuses some calls newer clients send when they connect (a browser
// client asks for download behaviour first), so the suite speaks to the
// page's own target and sends only what it needs.
import { randomBytes } from 'node:crypto';
import { request } from 'node:http';

// One WebSocket connection (RFC 6455, client side): text messages in and out.
function openSocket(url) {
  const target = new URL(url);
  const key = randomBytes(16).toString('base64');
  return new Promise((resolve, reject) => {
    const req = request({
      host: target.hostname,
      port: target.port,
      path: target.pathname + target.search,
      headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': key, 'Sec-WebSocket-Version': '13' },
    });
    req.on('error', reject);
    req.on('response', (res) => reject(new Error(`${url}: HTTP ${res.statusCode} instead of a WebSocket`)));
    req.on('upgrade', (_res, socket, head) => {
      socket.setNoDelay(true);
      const listeners = { message: [], close: [] };
      let buffer = head;
      let pieces = [];
      const sendFrame = (opcode, payload) => {
        const mask = randomBytes(4);
        const length = payload.length;
        const header = length < 126 ? Buffer.alloc(2) : length < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
        header[0] = 0x80 | opcode;
        if (length < 126) header[1] = 0x80 | length;
        else if (length < 65536) {
          header[1] = 0x80 | 126;
          header.writeUInt16BE(length, 2);
        } else {
          header[1] = 0x80 | 127;
          header.writeBigUInt64BE(BigInt(length), 2);
        }
        const body = Buffer.alloc(length);
        for (let i = 0; i < length; ++i) body[i] = payload[i] ^ mask[i & 3];
        socket.write(Buffer.concat([header, mask, body]));
      };
      // Whole frames off the front of the buffer; a frame cut short waits
      // for the next chunk.
      const drain = () => {
        for (;;) {
          if (buffer.length < 2) return;
          const fin = (buffer[0] & 0x80) !== 0;
          const opcode = buffer[0] & 0x0f;
          let length = buffer[1] & 0x7f;
          let at = 2;
          if (length === 126) {
            if (buffer.length < 4) return;
            length = buffer.readUInt16BE(2);
            at = 4;
          } else if (length === 127) {
            if (buffer.length < 10) return;
            length = Number(buffer.readBigUInt64BE(2));
            at = 10;
          }
          // The server never masks its frames.
          if (buffer.length < at + length) return;
          const payload = buffer.subarray(at, at + length);
          buffer = buffer.subarray(at + length);
          if (opcode === 0x8) {
            socket.end();
            return;
          }
          if (opcode === 0x9) {
            sendFrame(0xa, payload);
            continue;
          }
          if (opcode === 0x1 || opcode === 0x0) {
            pieces.push(Buffer.from(payload));
            if (fin) {
              const text = Buffer.concat(pieces).toString('utf8');
              pieces = [];
              for (const f of listeners.message) f(text);
            }
          }
        }
      };
      socket.on('data', (chunk) => {
        buffer = buffer.length ? Buffer.concat([buffer, chunk]) : chunk;
        drain();
      });
      socket.on('close', () => {
        for (const f of listeners.close) f();
      });
      socket.on('error', () => socket.destroy());
      drain();
      resolve({
        send: (text) => sendFrame(0x1, Buffer.from(text, 'utf8')),
        on: (name, f) => listeners[name].push(f),
        close: () => {
          if (socket.destroyed) return;
          sendFrame(0x8, Buffer.alloc(0));
          socket.end();
        },
        get closed() {
          return socket.destroyed;
        },
      });
    });
    req.end();
  });
}

// How long a call may go unanswered; every call the sessions make is
// answered within seconds, even on a loaded machine.
const kCallTimeoutMs = 120_000;

// A session with one target: `send(method, params)` resolves with the
// result or rejects with the protocol's error; `on(event, f)` hears events.
export async function connectCdp(webSocketUrl) {
  const socket = await openSocket(webSocketUrl);
  const pending = new Map();
  const handlers = new Map();
  let next = 1;
  socket.on('message', (text) => {
    const message = JSON.parse(text);
    if (message.id !== undefined) {
      const waiting = pending.get(message.id);
      pending.delete(message.id);
      if (!waiting) return;
      clearTimeout(waiting.timer);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
    } else if (message.method) {
      for (const f of handlers.get(message.method) ?? []) f(message.params);
    }
  });
  socket.on('close', () => {
    for (const waiting of pending.values()) clearTimeout(waiting.timer);
    for (const waiting of pending.values()) waiting.reject(new Error(`${waiting.method}: the debugging connection closed`));
    pending.clear();
  });
  return {
    // A call the target never answers (its renderer killed while the
    // connection stays open) fails after `timeoutMs` with the method's name,
    // instead of holding the test until its own time limit.
    send(method, params = {}, { timeoutMs = kCallTimeoutMs } = {}) {
      if (socket.closed) return Promise.reject(new Error(`${method}: the debugging connection is closed`));
      const id = next++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          pending.delete(id);
          reject(new Error(`${method}: no answer in ${timeoutMs / 1000} s (has the page stopped?)`));
        }, timeoutMs);
        pending.set(id, { resolve, reject, method, timer });
        socket.send(JSON.stringify({ id, method, params }));
      });
    },
    on(event, f) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(f);
    },
    close: () => socket.close(),
    get closed() {
      return socket.closed;
    },
  };
}

// The debugging port's list of targets (http://host:port/json/list).
export async function listTargets(port) {
  const response = await fetch(`http://127.0.0.1:${port}/json/list`);
  return response.json();
}
