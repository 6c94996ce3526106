// End-to-end harness: starts the loopback test host (the real command layer
// and kernel), launches Debian's Chromium headless through playwright-core
// and opens pages on the host. Nothing on this path is mocked.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, afterEach, before, beforeEach, test as nodeTest } from 'node:test';
import { deflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How often a wait asks its condition.
const kAskEveryMs = 100;
// How often a long wait says on stderr what it still waits for.
const kNoteEveryMs = 30_000;

// Awaits `promise`, saying on stderr every 30 s that `what` (a text, or a
// function giving it) is still awaited: on a busy machine a wait can last
// minutes, and a run that its own limit ends shows what it stood at.
function noted(what, promise) {
  const begun = Date.now();
  const note = setInterval(() => {
    const named = typeof what === 'function' ? what() : what;
    process.stderr.write(`still waiting for ${named} after ${Math.round((Date.now() - begun) / 1000)} s\n`);
  }, kNoteEveryMs);
  return promise.finally(() => clearInterval(note));
}

// The programs this file's waits depend on: every test host and browser it
// started and has not ended on purpose. `waitFor` goes on while they all
// run and fails at once, with how it ended, when one of them ends.
const programs = new Set();

// Adds a program to those waits depend on: `running()` tells whether it
// still runs, `ended()` how it ended. Returns the function that takes it
// out again (called before it is ended on purpose).
function dependOn(running, ended) {
  const program = { running, ended };
  programs.add(program);
  return () => programs.delete(program);
}

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see apps/desktop/ui/CMakeLists.txt)`);
  return value;
};

// `extraEnv` adds variables of the host's process (LUMOVESSA_OPEN: the
// files named at start).
export async function startHost(extraEnv = {}) {
  const child = spawn(env('LV_TESTHOST'), [env('LV_PAGE_DIR'), env('LV_TEST_PAGES_DIR')], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, ...extraEnv },
  });
  const url = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`test host ended with ${code} before listening`)));
  });
  const hasEnded = () => child.exitCode !== null || child.signalCode !== null;
  const howEnded = () =>
    `the test host at ${url} ended unasked (${child.signalCode ? `signal ${child.signalCode}` : `exit status ${child.exitCode}`}); its output is above`;
  const forget = dependOn(() => !hasEnded(), howEnded);
  const request = (method, path, body) =>
    noted(
      `the test host's answer to ${method} ${path}`,
      (async () => {
        try {
          const response = await fetch(url + path, { method, body });
          return { status: response.status, text: await response.text() };
        } catch (e) {
          // A request to a host that has ended says so, not only "fetch failed".
          if (hasEnded()) throw new Error(`${method} ${path}: ${howEnded()}`, { cause: e });
          throw e;
        }
      })(),
    );
  return {
    url,
    // The host's process (for a test that freezes or ends it behind the harness's back).
    pid: child.pid,
    request,
    post: (path, body) => request('POST', path, body),
    async invoke(name, args = {}) {
      const r = await request('POST', `/invoke?name=${encodeURIComponent(name)}`, JSON.stringify(args));
      return JSON.parse(r.text);
    },
    async recorded() {
      return JSON.parse((await request('GET', '/_test/recorded')).text);
    },
    // Answers for the next file panels: paths, or null for a dismissed one.
    async scriptDialogs(answers) {
      await request('POST', '/_test/dialog', JSON.stringify(answers));
    },
    async dialogsShown() {
      return JSON.parse((await request('GET', '/_test/dialogs')).text);
    },
    // Makes the back end accept a path as one the user chose.
    async grant(path) {
      await request('POST', '/_test/dialog', JSON.stringify([path]));
      const r = await this.invoke('pick_open_file', { title: 'grant', filters: [] });
      if (!r.ok) throw new Error(`cannot grant ${path}: ${JSON.stringify(r.value)}`);
    },
    // Forgets what was recorded and the panels' answers not taken.
    async reset() {
      const r = await request('POST', '/_test/reset');
      if (r.status !== 200) throw new Error(`the test host did not reset: ${r.status} ${r.text}`);
    },
    async controlInfo() {
      return JSON.parse((await request('GET', '/_test/control')).text);
    },
    // Ends the host at once, as a crash would (nothing is tidied up).
    async kill() {
      forget();
      if (hasEnded()) return;
      const ended = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGKILL');
      await ended;
    },
    async stop() {
      forget();
      if (hasEnded()) return;
      const ended = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

const kPatience = 180_000;

// The folders made by tempFolder, removed when the test file's process
// ends: by then every case and `after` has run, passed or failed, and the
// hosts writing into them have stopped.
const folders = [];
process.on('exit', () => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

// A new folder under the system's temporary folder for the files of one
// test file, removed when the file ends. With LV_E2E_KEEP set it stays (the
// screenshots some files leave in it are then kept to look at).
export function tempFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  if (process.env.LV_E2E_KEEP) console.log(`kept: ${folder}`);
  else folders.push(folder);
  return folder;
}

// The regular files below `folder`, as paths relative to it. Only folders
// are entered: a control socket a killed run left behind is a file here, and
// the recursive readdirSync of Node 18 tries to enter it.
export function filesUnder(folder, prefix = '') {
  return readdirSync(join(folder, prefix), { withFileTypes: true }).flatMap((entry) => {
    const path = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) return filesUnder(folder, path);
    return entry.isFile() ? [path] : [];
  });
}

// A page opened while a case runs belongs to that case and is closed when
// the case ends, passed or failed. A page a failed case left open would go
// on answering the host (a workbench page answers an AI client's view
// requests, for one) and so fail the cases after it. A page opened in a
// file's `before`, or with `outlivesCase` for pages the next cases go on
// using, is the file's to close.
let caseRunning = false;
const caseContexts = new Set();
beforeEach(() => {
  caseRunning = true;
});
afterEach(async () => {
  caseRunning = false;
  const open = [...caseContexts];
  caseContexts.clear();
  await Promise.all(open.map((context) => context.close().catch(() => undefined)));
});

// The page's text, panels and icons are rasterised by the browser's own
// processor path; WebGL and compositing stay on SwiftShader. Debian's
// chromium starts with --enable-gpu-rasterization (/etc/chromium.d), which
// sends every repaint of the page through SwiftShader instead: a page that
// has just opened took a core for three seconds in the GPU process for
// what it drew.
export async function launchBrowser() {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--disable-gpu-rasterization'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: process.env.LV_CHROMIUM || '/usr/bin/chromium', headless: true, args });
  const forget = dependOn(
    () => browser.isConnected(),
    () => 'the browser ended unasked (its connection closed)',
  );
  const close = browser.close.bind(browser);
  browser.close = (...args) => {
    forget();
    return close(...args);
  };
  return browser;
}

// Opens a page of the host and waits until it reports ready. Script errors
// and policy violations are collected in `problems`. `initScript` runs in
// the page before its own scripts; `outlivesCase` keeps the page open after
// the case that opened it ends.
export async function openPage(browser, url, options = {}) {
  const { initScript, outlivesCase, ...contextOptions } = options;
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...contextOptions });
  if (caseRunning && !outlivesCase) {
    caseContexts.add(context);
    context.on('close', () => caseContexts.delete(context));
  }
  // The limits only stop a scenario that hangs: a machine busy with
  // parallel builds loads the page's script slowly.
  context.setDefaultTimeout(kPatience);
  context.setDefaultNavigationTimeout(kPatience);
  const page = await context.newPage();
  // The pages run with the system setting "reduce transparency": blurring
  // the 3D view behind a toolbar in software takes most of every frame, and
  // nothing here looks at the blur. (The session must stay attached: the
  // setting ends with it.)
  const devtools = await context.newCDPSession(page);
  await devtools.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-transparency', value: 'reduce' }] });
  let problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
    // Every notification shown, oldest first, with its text as last seen
    // (see toastsShown).
    const shown = [];
    const at = new WeakMap();
    Object.defineProperty(window, 'lvToastsShown', { value: shown });
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('[data-testid="toast"]')) {
        const toast = { role: el.getAttribute('role'), text: el.textContent };
        if (!at.has(el)) at.set(el, shown.push(toast) - 1);
        else shown[at.get(el)] = toast;
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  if (initScript) await page.addInitScript(initScript);
  await page.goto(url);
  await page.waitForSelector('body[data-lv-ready]');
  // `freshProblems` starts a new list for the next scenario on the same page.
  return {
    context,
    page,
    devtools,
    problems,
    freshProblems: () => (problems = []),
  };
}

// The cases of a file in the order they are written, or, with LV_E2E_ORDER
// set, in reverse ("reverse") or shuffled ("shuffle" or "shuffle:<seed>",
// the seed printed); LV_E2E_ONLY=<n> runs the n-th case alone (counted from
// 1 in the file's order). A case that passes only after the ones before it
// have run shows up. The cases are handed to node:test once the file's own
// code has run.
const kOrder = process.env.LV_E2E_ORDER;
const kOnly = process.env.LV_E2E_ONLY;
const ordered = [];
export function test(...args) {
  if (!kOrder && !kOnly) return nodeTest(...args);
  if (ordered.length === 0) {
    setImmediate(() => {
      let cases = ordered.splice(0);
      if (kOnly) {
        const n = Number(kOnly);
        if (!Number.isInteger(n) || n < 1 || n > cases.length) throw new Error(`LV_E2E_ONLY is a case number from 1 to ${cases.length}, not "${kOnly}"`);
        cases = [cases[n - 1]];
      }
      if (kOrder === 'reverse') cases.reverse();
      else if (kOrder?.startsWith('shuffle')) {
        let seed = Number(kOrder.split(':')[1] ?? Date.now() % 100000) >>> 0;
        console.log(`cases shuffled with LV_E2E_ORDER=shuffle:${seed}`);
        // A small linear congruential generator: the same seed, the same order.
        const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
        for (let i = cases.length - 1; i > 0; --i) {
          const j = Math.floor(next() * (i + 1));
          [cases[i], cases[j]] = [cases[j], cases[i]];
        }
      } else if (kOrder) throw new Error(`LV_E2E_ORDER is "reverse", "shuffle" or "shuffle:<seed>", not "${kOrder}"`);
      for (const c of cases) nodeTest(...c);
    });
  }
  ordered.push(args);
  return undefined;
}

// One page for the cases of a file, opened by the first case that asks for
// it and opened again (a new document in the same browser context) for each
// case after: a fresh context costs a new renderer process and about twice
// the CPU of loading the page again. `sessionOf` gives the {host, browser}
// of the file. `open(url, options)` takes openPage's options; cases asking
// for other context options or another init script share a page of their
// own (the viewport size alone is set on the page).
//
// When a case ends, passed or failed, its page leaves its document (its
// timers, listeners and event stream end with it), the origin's storage is
// cleared, the context's permissions and the page's emulated media are put
// back, the listeners and routes the case added are removed and the host
// forgets what it recorded: the next case starts as on a page of its own.
// A page that cannot be put back is closed; the next case opens another.
export function pagePerFile(sessionOf) {
  const pages = new Map();
  let inUse = null;
  const drop = async (key) => {
    const held = pages.get(key);
    pages.delete(key);
    await held?.opened.context.close().catch(() => undefined);
  };
  const listenersOf = (target) => new Map(target.eventNames().map((name) => [name, target.listeners(name)]));
  afterEach(async () => {
    const held = inUse && pages.get(inUse);
    if (held) {
      try {
        const { page, context, devtools } = held.opened;
        await page.goto('about:blank');
        await devtools.send('Storage.clearDataForOrigin', { origin: new URL(held.url).origin, storageTypes: 'all' });
        await context.clearPermissions();
        await context.unrouteAll({ behavior: 'ignoreErrors' });
        await page.unrouteAll({ behavior: 'ignoreErrors' });
        for (const [target, own] of [[page, held.pageListeners], [context, held.contextListeners]]) {
          for (const name of target.eventNames()) {
            for (const l of target.listeners(name)) if (!own.get(name)?.includes(l)) target.off(name, l);
          }
        }
        await page.emulateMedia({ media: null, colorScheme: held.colorScheme, reducedMotion: 'no-preference', forcedColors: 'none' });
      } catch {
        await drop(inUse);
      }
    }
    inUse = null;
    await sessionOf().host?.reset();
  });
  after(async () => {
    for (const key of [...pages.keys()]) await drop(key);
  });
  return async function open(url, options = {}) {
    const { browser } = sessionOf();
    const { viewport = { width: 1280, height: 800 }, initScript, outlivesCase, ...contextOptions } = options;
    if (outlivesCase) throw new Error('a page of pagePerFile outlives its case anyway');
    if (inUse) throw new Error('a case opens one page of pagePerFile');
    // Light is the browser context's own scheme.
    if (contextOptions.colorScheme === 'light') delete contextOptions.colorScheme;
    const key = JSON.stringify([contextOptions, initScript?.toString() ?? null]);
    const held = pages.get(key);
    if (held?.opened.page.isClosed()) await drop(key);
    inUse = key;
    if (!pages.has(key)) {
      const opened = await openPage(browser, url, { ...options, outlivesCase: true });
      pages.set(key, {
        url,
        opened,
        colorScheme: contextOptions.colorScheme ?? 'light',
        pageListeners: listenersOf(opened.page),
        contextListeners: listenersOf(opened.context),
      });
      return opened;
    }
    held.url = url;
    const problems = held.opened.freshProblems();
    await held.opened.page.setViewportSize(viewport);
    await held.opened.page.goto(url);
    await held.opened.page.waitForSelector('body[data-lv-ready]');
    return { ...held.opened, problems };
  };
}

// A test host (with `env` added to its process), a browser and, when
// `aiClient` names one, an AI client connected to the host's control
// server. `close` ends them in the reverse order.
export async function startSession({ env = {}, aiClient } = {}) {
  const session = { host: undefined, browser: undefined, ai: undefined };
  session.close = async () => {
    session.ai?.close();
    await session.browser?.close();
    await session.host?.stop();
  };
  try {
    session.host = await startHost(env);
    session.browser = await launchBrowser();
    if (aiClient) session.ai = await connectAiClient(session.host, aiClient);
  } catch (e) {
    await session.close();
    throw e;
  }
  return session;
}

// One session (see startSession) for the tests of a file: started before
// the first test, closed after the last. The returned object's `host`,
// `browser` and `ai` are set by then.
export function sharedHostAndBrowser(options = {}) {
  const shared = { host: undefined, browser: undefined, ai: undefined };
  let session;
  before(async () => {
    session = await startSession(options);
    Object.assign(shared, { host: session.host, browser: session.browser, ai: session.ai });
  });
  after(async () => {
    await session?.close();
  });
  return shared;
}

// A rendered PNG (base64) as the page decodes it: its size and whether its
// centre differs from the backdrop near its top edge (something is drawn).
export function imageLook(page, base64) {
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const at = (x, y) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)];
    const centre = at(img.width / 2, img.height / 2);
    const top = at(img.width / 2, 2);
    return { w: img.width, h: img.height, differs: centre.some((v, i) => Math.abs(v - top[i]) > 24) };
  }, base64);
}

// The colour [r, g, b] of one pixel of a PNG (base64), as the page decodes it.
export function imagePixel(page, base64, x, y) {
  return page.evaluate(
    async ({ data, x, y }) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return [...g.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)];
    },
    { data: base64, x, y },
  );
}

// A client of the control server playing an AI assistant with a name:
// `call` sends one request and resolves with its reply {result} or {error}.
export async function connectAiClient(host, name) {
  const { endpoint, token } = await host.controlInfo();
  const socket = connect(endpoint);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  const lines = createInterface({ input: socket });
  const waiting = [];
  const pending = new Map();
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if (message.hello) waiting.shift()?.(message.hello);
    else if (pending.has(message.id)) {
      pending.get(message.id).resolve(message);
      pending.delete(message.id);
    }
  });
  // A request pending when the server closes the connection (its host has
  // ended) fails at once instead of waiting for a reply that cannot come.
  // (A reset connection is reported as an error of the socket and of its
  // line reader before it closes.)
  let closed = false;
  socket.on('error', () => undefined);
  lines.on('error', () => undefined);
  socket.on('close', () => {
    closed = true;
    for (const [, { reject }] of pending) reject(new Error('the control server closed the connection before replying'));
    pending.clear();
    for (const greet of waiting.splice(0)) greet({ ok: false, reason: 'the connection closed before the greeting' });
  });
  const hello = new Promise((resolve) => waiting.push(resolve));
  socket.write(JSON.stringify({ hello: { token, aiClient: { name, version: '1.0' } } }) + '\n');
  const welcome = await hello;
  if (!welcome.ok) throw new Error(`control server refused the client: ${JSON.stringify(welcome)}`);
  let next = 1;
  return {
    call(method, params = {}) {
      const id = next++;
      return noted(
        `the control server's reply to ${method}`,
        new Promise((resolve, reject) => {
          if (closed) return reject(new Error('the control server has closed the connection'));
          pending.set(id, { resolve, reject });
          socket.write(JSON.stringify({ id, method, params }) + '\n');
        }),
      );
    },
    close() {
      socket.end();
    },
  };
}

// Runs a command by its title from the command palette (the first row
// that is not disabled and holds the title).
export async function runCommand(page, title) {
  await page.keyboard.press('Control+k');
  await page.getByRole('textbox', { name: 'Command' }).fill(title);
  await page.getByRole('option', { disabled: false }).filter({ hasText: title }).first().click();
}

// How long a wait goes on without progress before it fails: half the limit
// ctest gives a scenario file (TIMEOUT in apps/desktop/ui/CMakeLists.txt).
const kNoProgressMs = 600_000;

// Until `check` gives something true (which it returns), asked every
// 100 ms for as long as the test hosts and browsers of the file run. A busy
// machine can stretch any wait, and a note on stderr every 30 s says what is
// awaited. A host or browser ending unasked fails the wait at once, with how
// it ended. `what` names the condition; it may be a function, asked each
// time it is named (for the last value seen): a new text from it counts as
// progress. A wait that makes none for 10 minutes fails, naming what it
// waited for: a condition that can no longer come true then fails its own
// case, and the file's other cases and its closing still run, instead of
// the whole file being killed at its limit. (A machine that slow would not
// finish the file within that limit anyway: a file waits many times.)
export function waitFor(check, what) {
  const named = () => (typeof what === 'function' ? what() : what);
  const gone = () => [...programs].filter((p) => !p.running());
  const failed = (ended, cause) =>
    new Error(`waiting for ${named()}: ${ended.map((p) => p.ended()).join('; ')}${cause ? ` (the condition failed: ${cause.message})` : ''}`, { cause });
  const asked = async () => {
    let seen = named();
    let progressed = Date.now();
    for (;;) {
      // Taken before the condition is asked: a condition that holds once a
      // program has ended is still the answer.
      const ended = gone();
      let value;
      try {
        value = await check();
      } catch (e) {
        // A condition asked of a program that has just ended fails with
        // how the program ended.
        const now = gone();
        if (now.length) throw failed(now, e);
        throw e;
      }
      if (value) return value;
      if (ended.length) throw failed(ended);
      const now = named();
      if (now !== seen) {
        seen = now;
        progressed = Date.now();
      } else if (Date.now() - progressed >= kNoProgressMs) {
        throw new Error(`waiting for ${now}: no progress for ${Math.round(kNoProgressMs / 1000)} s, while the test hosts and the browser run`);
      }
      await sleep(kAskEveryMs);
    }
  };
  return noted(() => `${named()} (the test hosts and the browser run)`, asked());
}

// The notifications a page opened by openPage has shown, oldest first:
// [{role, text}], role "status" or "alert" (an error). A toast leaves the
// screen after a few seconds, and on a starved machine a check of the
// screen can come later than that; this record keeps them.
export const toastsShown = (page) => page.evaluate(() => window.lvToastsShown);

// Waits until the page has shown a notification (not an error) whose text
// holds each of `parts`; returns its text.
export async function waitForToast(page, ...parts) {
  try {
    const found = await waitFor(
      async () => (await toastsShown(page)).find((t) => t.role === 'status' && parts.every((p) => t.text.includes(p))),
      `a notification with ${JSON.stringify(parts)}`,
    );
    return found.text;
  } catch (e) {
    // (A page whose browser has ended shows nothing more.)
    const shown = await toastsShown(page).catch(() => 'nothing more: the page is gone');
    throw new Error(`${e.message}; shown: ${JSON.stringify(shown)}`);
  }
}

// Waits until the window counts none of its earlier commands as in flight.
// A change event that names no source is the window's own while one of its
// commands is in flight or within a short grace after the reply
// (kOwnGraceMs, 50 ms, in src/lib/ownChanges.ts), and that grace ends on a
// page timer, which a starved page runs late: a change made right after a
// command of the window through the host's /invoke (which names no source,
// as the window's own commands do not) could be taken for the window's own.
// (An AI client's change names the client and is never taken for it.) Page
// timers run in the order they fall due, so once a longer one set now has
// run, every grace begun before has ended.
export function ownCommandsSettled(page, ms = 250) {
  return page.evaluate((wait) => new Promise((r) => setTimeout(r, wait)), ms);
}

// Waits n animation frames in the page (two: what a change draws is on the
// screen by then).
export function frames(page, n = 2) {
  return page.evaluate((k) => new Promise((r) => {
    const step = (i) => (i === 0 ? r() : requestAnimationFrame(() => step(i - 1)));
    step(k);
  }), n);
}

// Closes every model the host holds.
export async function closeEverything(host) {
  for (const m of (await host.invoke('list_models')).value) await host.invoke('close_model', { modelId: m.modelId });
}

// Waits until the 3D view has stood still for three frames (a model is
// fitted into view once it is drawn, the view widens when a dialog panel
// closes: a click found while it still moves or resizes lands elsewhere).
export async function viewAtRest(page) {
  const rested = await page.evaluate(async () => {
    const e = window.lumovessaViewer;
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const canvases = () =>
      [...document.querySelectorAll('canvas')].map((c) => {
        const r = c.getBoundingClientRect();
        return [c.width, c.height, r.left, r.top, r.width, r.height];
      });
    let still = 0;
    for (let last = '', i = 0; still < 3 && i < 600; ++i) {
      e.finishAnimations();
      await frame();
      const now = JSON.stringify([e.getCameraState(), canvases()]);
      still = now === last ? still + 1 : 0;
      last = now;
    }
    return still >= 3;
  });
  if (!rested) throw new Error('the 3D view kept moving or resizing for 600 frames');
}

// A PNG written by hand: rows of RGB from `pixel(x, y)`, filter 0.
export function png(width, height, pixel) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) for (let x = 0; x < width; ++x) rows.set(pixel(x, y), y * (width * 3 + 1) + 1 + x * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// A PNG of one colour.
export const solidPng = (width, height, rgb) => png(width, height, () => rgb);
