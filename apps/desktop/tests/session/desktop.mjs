// The real lumovessa-desktop for the window suite, driven as a user drives
// it. The suite runs on a virtual display (DISPLAY is set); each
// program starts with a profile folder of its own (HOME), which outlives
// a restart, and its web engine's debugging port open on the loopback.
//
// What the user does goes through the X server (xdotool): key presses
// reach the window's native menu and shortcuts before the page, clicks
// land where the element is drawn. What the user sees is read from the
// page (its text, its elements' boxes) over the debugging protocol, and
// screenshots of the window are kept for the author to look at.
//
//   const d = await Desktop.start({ profile });   // the window is up, its page ready
//   await d.click(d.button('New Part'));          // a ribbon button by its label
//   await d.key('ctrl+y');                        // a real key press
//   await d.waitForText('Extrude 1');             // something the user sees
//   await d.screenshot('after-extrude');          // kept under the suite's folder
//   await d.aiClientCall('Bot', 'list_models');   // an AI client's request
//   await d.quit();                               // Ctrl+Q, as the File menu says
//
// Elements are named by a target: a CSS selector string, or an object
// { css, text, name, exact, nth, within } (see `resolveInPage`), so that
// a test says "the button named Extrude inside the ribbon" instead of
// leaning on the page's class names.
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { inflateSync } from 'node:zlib';
import { connectCdp, listTargets } from './cdp.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The program under test (ctest passes it in LV_DESKTOP).
export const program = process.env.LV_DESKTOP ?? '';
// Where screenshots go: LV_SESSION_SHOTS, or a folder under the system's
// temporary folder named in the log.
export const shotsFolder = process.env.LV_SESSION_SHOTS ?? mkdtempSync(join(tmpdir(), 'lv-session-shots-'));
mkdirSync(shotsFolder, { recursive: true });

// The limits only stop a step that hangs: a machine busy with builds runs
// the page slowly. LV_SESSION_PATIENCE_MS gives a longer one where the
// program itself runs slowly (the sanitized build's program).
export const kPatience = Number(process.env.LV_SESSION_PATIENCE_MS) || 60_000;

// Polls `check` every 50 ms until it gives something true, and returns it;
// fails naming `what` after `ms`.
export async function waitFor(check, what, ms = kPatience) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ` (last: ${last.message})` : ''}`);
    await sleep(50);
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const xdotool = (...args) => run('xdotool', args.map(String));

// A new profile folder (the user's home for one or more runs of the
// program), removed when the suite's process ends unless LV_SESSION_KEEP is set.
const profiles = [];
process.on('exit', () => {
  for (const p of profiles) rmSync(p, { recursive: true, force: true });
});
export function newProfile() {
  const folder = mkdtempSync(join(tmpdir(), 'lv-session-'));
  mkdirSync(join(folder, 'home'));
  mkdirSync(join(folder, 'run'), { mode: 0o700 });
  mkdirSync(join(folder, 'files'));
  if (process.env.LV_SESSION_KEEP) console.log(`kept: ${folder}`);
  else profiles.push(folder);
  return { folder, home: join(folder, 'home'), files: join(folder, 'files') };
}

// Runs in the page: the element a target names, or null. A target is a CSS
// selector, or { css | role | testid, text, name, exact, nth, within,
// visible }: elements matching `css` (or having the ARIA `role`, native
// elements of that role included, or the `data-testid`; default: buttons,
// links, tabs, menu items, options and inputs) inside `within` (another
// target), whose text (`text`) or accessible name (`name`: aria-label,
// title, label text, then text) holds the given string (equals it with
// `exact`), visible unless `visible` is false; the `nth` of them
// (default 0).
function resolveInPage(target) {
  const clickable = 'button, a, [role="button"], [role="tab"], [role="menuitem"], [role="option"], [role="treeitem"], input, select, textarea, summary';
  const native = {
    button: 'button, input[type="button"], input[type="submit"]',
    textbox: 'input:not([type]), input[type="text"], input[type="search"], input[type="number"], textarea',
    checkbox: 'input[type="checkbox"]',
    radio: 'input[type="radio"]',
    combobox: 'select',
    link: 'a[href]',
    dialog: 'dialog',
  };
  const cssOf = (t) => {
    if (t.css) return t.css;
    if (t.testid) return `[data-testid="${t.testid}"]`;
    if (t.role) return `[role="${t.role}"]${native[t.role] ? `, ${native[t.role]}` : ''}`;
    return clickable;
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const s = getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none';
  };
  const norm = (s) => (s ?? '').replace(/\s+/g, ' ').trim();
  const nameOf = (el) => {
    const label = el.getAttribute('aria-label') ?? el.getAttribute('title');
    if (label) return norm(label);
    const by = el.getAttribute('aria-labelledby');
    if (by) return norm(by.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' '));
    if (el.id) {
      const l = document.querySelector(`label[for="${CSS.escape(el.id)}"]`);
      if (l) return norm(l.textContent);
    }
    const wrap = el.closest('label');
    if (wrap && wrap !== el) return norm(wrap.textContent);
    return norm(el.textContent);
  };
  const find = (t) => {
    if (typeof t === 'string') return [...document.querySelectorAll(t)].filter(visible);
    let roots = [document];
    if (t.within) roots = find(t.within);
    const out = [];
    for (const root of roots)
      for (const el of root.querySelectorAll(cssOf(t))) {
        if (t.visible !== false && !visible(el)) continue;
        const matches = (have, want) => (t.exact ? have === want : have.includes(want));
        if (t.text !== undefined && !matches(norm(el.textContent), t.text)) continue;
        if (t.name !== undefined && !matches(nameOf(el), t.name)) continue;
        if (!out.includes(el)) out.push(el);
      }
    return out;
  };
  const all = find(target);
  return all[typeof target === 'object' && target.nth ? target.nth : 0] ?? null;
}

// The rows of [r, g, b] of an 8-bit RGB or RGBA PNG (what the engine's
// screenshots are).
export function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error('not an 8-bit RGB(A) PNG');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = [];
  let prior = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prior[i];
      const c = i >= channels ? prior[i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + predictor) & 0xff;
    }
    const row = [];
    for (let x = 0; x < width; ++x) row.push([line[x * channels], line[x * channels + 1], line[x * channels + 2]]);
    rows.push(row);
    prior = line;
  }
  return rows;
}

export class Desktop {
  // Starts the program with `profile` (newProfile()) and waits until its
  // page is ready. `args` are the program's command line, `env` adds to its
  // environment. `cores: false` keeps the system's limit on core files (for
  // a program a test ends by a signal on purpose).
  static async start({ profile, args = [], env = {}, cores = true } = {}) {
    if (!program) throw new Error('LV_DESKTOP is not set (ctest sets it; see apps/desktop/CMakeLists.txt)');
    if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the suite under scripts/with-display');
    const d = new Desktop(profile ?? newProfile());
    await d.#launch(args, env, cores);
    return d;
  }

  // Attaches to a program already running with its debugging port open on
  // `port` (for exploring a window by hand; the suite uses start).
  static async attach({ port, profile }) {
    const d = new Desktop(profile);
    d.port = port;
    await d.#connect();
    return d;
  }

  constructor(profile) {
    this.profile = profile;
    this.log = '';
    // Script errors and policy reports the page gave (console errors,
    // uncaught exceptions), oldest first.
    this.problems = [];
  }

  // What a launch in this profile sees: the display, and the profile's
  // home and runtime folders; nothing else of the test's environment.
  #environment() {
    return {
      PATH: process.env.PATH,
      DISPLAY: process.env.DISPLAY,
      XAUTHORITY: process.env.XAUTHORITY ?? '',
      HOME: this.profile.home,
      XDG_RUNTIME_DIR: join(this.profile.folder, 'run'),
    };
  }

  async #launch(args, env, cores) {
    this.port = await freePort();
    // With no limit on core files: where the system writes them into the
    // program's folder, a signal that ends the program leaves one for
    // crashReport() to read (prlimit runs the program in its own place).
    const [command, ...line] = cores ? ['prlimit', '--core=unlimited', '--', program, ...args] : [program, ...args];
    this.child = spawn(command, line, {
      cwd: this.profile.files,
      env: { ...this.#environment(), QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    for (const stream of [this.child.stdout, this.child.stderr]) {
      stream.setEncoding('utf8');
      stream.on('data', (c) => (this.log += c));
    }
    this.exited = new Promise((resolve) => this.child.on('close', (code, signal) => resolve({ code, signal })));
    await this.#connect();
  }

  // Connects again to the window's page once it is loaded anew (after its
  // renderer ended, say): the old connection is closed.
  async reconnect() {
    this.cdp?.close();
    await this.#connect();
  }

  async #connect() {
    const target = await waitFor(async () => {
      if (this.child && this.child.exitCode !== null) throw new Error(`the program ended with ${this.child.exitCode}:\n${this.log}`);
      return (await listTargets(this.port)).find((t) => t.type === 'page' && t.url.startsWith('lvapp:'));
    }, 'the window\'s page on the debugging port').catch((e) => {
      throw new Error(`${e.message}\n--- program log\n${this.log}`);
    });
    this.cdp = await connectCdp(target.webSocketDebuggerUrl);
    this.cdp.on('Runtime.exceptionThrown', (p) => this.problems.push(`page error: ${p.exceptionDetails?.exception?.description ?? p.exceptionDetails?.text}`));
    this.cdp.on('Runtime.consoleAPICalled', (p) => {
      if (p.type === 'error') this.problems.push(`console error: ${p.args.map((a) => a.value ?? a.description).join(' ')}`);
    });
    await this.cdp.send('Runtime.enable');
    await this.cdp.send('Page.enable');
    await this.waitFor(() => document.body?.hasAttribute('data-lv-ready'), 'the page to report ready');
    this.window = await waitFor(async () => {
      const { stdout } = await xdotool('search', '--onlyvisible', '--name', '^Lumovessa');
      return stdout.trim().split('\n')[0];
    }, 'the window on the display');
    await this.#calibrate();
  }

  // Where the page's (0, 0) is on the screen: the pointer is moved to a
  // point of the window and the page says where it saw it.
  async #calibrate() {
    await this.focus();
    const { stdout } = await xdotool('getwindowgeometry', '--shell', this.window);
    const g = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
    this.origin = { x: Number(g.X), y: Number(g.Y) };
    await this.evaluate(() => {
      window.lvSessionPointer = null;
      window.addEventListener('pointermove', (e) => (window.lvSessionPointer = { x: e.clientX, y: e.clientY }), { capture: true, once: false });
    });
    const probe = { x: this.origin.x + 600, y: this.origin.y + 400 };
    await xdotool('mousemove', probe.x - 1, probe.y - 1);
    await xdotool('mousemove', probe.x, probe.y);
    const seen = await this.waitFor(() => window.lvSessionPointer, 'the page to see the pointer');
    this.offset = { x: probe.x - seen.x, y: probe.y - seen.y };
  }

  // Runs `fn(...args)` in the page and gives its (JSON-able) result.
  async evaluate(fn, ...args) {
    const expression = `(${fn.toString()})(...${JSON.stringify(args)})`;
    const r = await this.cdp.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true, userGesture: true });
    if (r.exceptionDetails) throw new Error(`in the page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
    return r.result.value;
  }

  // Waits until `fn(...args)` run in the page gives something true.
  waitFor(fn, what, ...args) {
    return waitFor(() => this.evaluate(fn, ...args), what);
  }

  // The page's element finder as source text, for functions run in the
  // page that take targets (`eval(\`(${resolver})\`)(target)`).
  get resolver() {
    return resolveInPage.toString();
  }

  // The box of the element a target names, in page pixels, or null.
  box(target) {
    return this.evaluate(
      (resolve, t) => {
        const el = eval(`(${resolve})`)(t);
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, disabled: el.disabled === true || el.getAttribute('aria-disabled') === 'true' };
      },
      resolveInPage.toString(),
      target,
    );
  }

  // Runs `fn(element, ...args)` in the page on the element a target names
  // (waiting until there is one).
  async on(target, fn, ...args) {
    await this.waitForElement(target);
    return this.evaluate(
      (resolve, t, body, rest) => eval(`(${body})`)(eval(`(${resolve})`)(t), ...rest),
      resolveInPage.toString(),
      target,
      fn.toString(),
      args,
    );
  }

  // Waits until the target names an element, and gives its box.
  waitForElement(target, what = JSON.stringify(target)) {
    return waitFor(() => this.box(target), what);
  }

  // Waits until the element the target names has the keyboard focus: a
  // field that focuses itself once shown takes keys only from then on (on
  // a busy machine keys sent before went to the page's shortcuts).
  waitForFocus(target) {
    return this.waitFor(
      (resolve, t) => {
        const el = eval(`(${resolve})`)(t);
        return el !== null && document.activeElement === el;
      },
      `${JSON.stringify(target)} to have the focus`,
      this.resolver,
      target,
    );
  }

  // Whether the target names an element now.
  async exists(target) {
    return (await this.box(target)) !== null;
  }

  // Waits (at most `ms`) until the page's text holds `text` (inside
  // `within`, a target).
  waitForText(text, within, ms = kPatience) {
    return waitFor(
      () =>
        this.evaluate(
          (resolve, t, w) => {
            const root = w ? eval(`(${resolve})`)(w) : document.body;
            return root !== null && root.innerText.includes(t);
          },
          resolveInPage.toString(),
          text,
          within,
        ),
      `the text ${JSON.stringify(text)}${within ? ` in ${JSON.stringify(within)}` : ''}`,
      ms,
    );
  }

  // The visible text of the element a target names (of the page without one).
  text(target) {
    if (!target) return this.evaluate(() => document.body.innerText);
    return this.on(target, (el) => el.innerText ?? el.textContent);
  }

  // Targets for what a user names: a button by its label or tooltip, a
  // field by its label.
  button(name, more = {}) {
    return { css: 'button, [role="button"], [role="tab"], [role="menuitem"]', name, ...more };
  }
  field(name, more = {}) {
    return { css: 'input, textarea, select', name, ...more };
  }

  // The page point where a model point (millimetres) is drawn in the 3D
  // view, or null when it is behind the camera.
  screenOf(point) {
    return this.evaluate((p) => {
      const v = window.lumovessaViewer;
      const s = v.projectPoint(p);
      const r = v.canvas.getBoundingClientRect();
      return s ? { x: r.left + s.x, y: r.top + s.y } : null;
    }, point);
  }

  // Clicks the model point in the 3D view (see screenOf), once the view
  // stands still (a rebuild or a new sketch may still turn or fit it).
  async clickModel(point, options) {
    await this.viewAtRest();
    const at = await this.screenOf(point);
    if (!at) throw new Error(`the point ${JSON.stringify(point)} is not in view`);
    await this.clickAt(at.x, at.y, options);
  }

  // Waits until the 3D view has stood still for three frames (the camera
  // turns to a sketch plane, a model is fitted once it is drawn, the view
  // narrows when a dialog panel opens: a click found while it still moves
  // or resizes lands elsewhere).
  viewAtRest() {
    return this.evaluate(async () => {
      const e = window.lumovessaViewer;
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const canvases = () =>
        [...document.querySelectorAll('canvas')].map((c) => {
          const r = c.getBoundingClientRect();
          return [c.width, c.height, r.left, r.top, r.width, r.height];
        });
      for (let still = 0, last = '', i = 0; still < 3 && i < 600; ++i) {
        e.finishAnimations();
        await frame();
        const now = JSON.stringify([e.getCameraState(), canvases()]);
        still = now === last ? still + 1 : 0;
        last = now;
      }
    });
  }

  // Moves the real pointer over a page point and clicks it. `button` 1 is
  // the left, 3 the right; `count` 2 double-clicks; `hold` names keys held
  // down meanwhile (['ctrl'], ['shift']).
  async clickAt(x, y, { button = 1, count = 1, hold = [] } = {}) {
    await this.moveTo(x, y);
    for (const k of hold) await xdotool('keydown', k);
    try {
      await xdotool('click', '--repeat', count, '--delay', 60, button);
    } finally {
      for (const k of [...hold].reverse()) await xdotool('keyup', k);
    }
  }

  async moveTo(x, y) {
    const sx = Math.round(x + this.offset.x);
    const sy = Math.round(y + this.offset.y);
    await xdotool('mousemove', sx, sy);
  }

  // Clicks the middle of the element a target names, once it is there and
  // enabled (scrolled into view first, as a user would).
  async click(target, options) {
    await this.waitForElement(target);
    await this.on(target, (el) => el.scrollIntoView({ block: 'nearest', inline: 'nearest' }));
    const box = await waitFor(async () => {
      const b = await this.box(target);
      return b && !b.disabled ? b : null;
    }, `an enabled ${JSON.stringify(target)} to click`);
    await this.clickAt(box.x + box.width / 2, box.y + box.height / 2, options);
    return box;
  }

  // A drag with the left button held, in steps, from one page point to another.
  async drag(from, to, steps = 8) {
    await this.press(from, to, steps);
    await this.release();
  }

  // A drag that is not let go: the left button pressed at one page point
  // and moved, in steps, to another, where it stays held until `release`.
  async press(from, to, steps = 8) {
    await this.moveTo(from.x, from.y);
    await xdotool('mousedown', 1);
    for (let i = 1; i <= steps; ++i) await this.moveTo(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  }

  async release() {
    await xdotool('mouseup', 1);
  }

  // The window has the keyboard (there is no window manager on the test display).
  async focus() {
    await xdotool('windowactivate', '--sync', this.window).catch(() => xdotool('windowfocus', '--sync', this.window));
  }

  // Real key presses, as xdotool names them ('ctrl+y', 'Return', 'Escape').
  async key(...keys) {
    await xdotool('key', '--clearmodifiers', ...keys);
  }

  // Types text at the keyboard focus.
  async type(text) {
    await xdotool('type', '--delay', 8, '--', text);
  }

  // Clicks a field, selects what it holds and types `value` in its place
  // (then Return unless `enter` is false).
  async fill(target, value, { enter = true } = {}) {
    await this.click(target);
    await this.key('ctrl+a');
    await this.type(String(value));
    if (enter) await this.key('Return');
  }

  // A screenshot of the page, kept as <shotsFolder>/<name>.png; gives its path.
  async screenshot(name) {
    const { data } = await this.cdp.send('Page.captureScreenshot', { format: 'png' });
    const path = join(shotsFolder, `${name}.png`);
    writeFileSync(path, Buffer.from(data, 'base64'));
    return path;
  }

  // The colours [r, g, b] of the page's pixels in a box, row by row, as
  // the window shows them.
  async pixels(x, y, width = 1, height = 1) {
    const clip = { x: Math.round(x), y: Math.round(y), width, height, scale: 1 };
    const { data } = await this.cdp.send('Page.captureScreenshot', { format: 'png', clip });
    return decodePng(Buffer.from(data, 'base64'));
  }

  // A screenshot of the whole screen (native dialogs and menus too).
  async screenGrab(name) {
    const path = join(shotsFolder, `${name}.png`);
    await run('import', ['-window', 'root', path]);
    return path;
  }

  // The top-level window named by `title` (a native file panel), once shown.
  nativeWindow(title) {
    return waitFor(async () => {
      const { stdout } = await xdotool('search', '--onlyvisible', '--name', title);
      return stdout.trim().split('\n').filter((w) => w && w !== this.window)[0];
    }, `a window titled ${JSON.stringify(title)}`);
  }

  // Answers the native file panel titled `title` with `path`, typed into its
  // file-name field as a user does.
  async answerFilePanel(title, path) {
    const panel = await this.nativeWindow(title);
    await xdotool('windowactivate', '--sync', panel).catch(() => xdotool('windowfocus', '--sync', panel));
    // The file-name field has the focus when the panel opens.
    await this.key('ctrl+a');
    await this.type(path);
    await this.key('Return');
    await waitFor(async () => {
      const { stdout } = await xdotool('search', '--onlyvisible', '--name', title).catch(() => ({ stdout: '' }));
      return !stdout.split('\n').includes(panel);
    }, `the panel ${JSON.stringify(title)} to close`);
    await this.focus();
  }

  // Hovers the element a target names and gives the tooltip the window
  // shows for it: { text, keys } (keys as shown, e.g. "Ctrl+Y", or null).
  async tooltip(target) {
    const box = await this.waitForElement(target);
    const label = await this.on(target, (el) => el.closest('[data-tip]')?.getAttribute('data-tip') ?? '');
    await this.moveTo(box.x + box.width / 2 - 2, box.y + box.height / 2);
    await this.moveTo(box.x + box.width / 2, box.y + box.height / 2);
    return this.waitFor(
      (l) => {
        const tip = document.querySelector('[role="tooltip"]');
        if (!tip || !tip.textContent || !tip.textContent.startsWith(l)) return null;
        const kbd = tip.querySelector('kbd');
        return { text: tip.textContent, keys: kbd ? kbd.textContent : null };
      },
      `a tooltip for ${JSON.stringify(target)}`,
      label,
    );
  }

  // Presses the keys a shortcut is shown as ("Ctrl+Shift+Z", "Ctrl+Y", "Del").
  pressShown(shown) {
    const names = { ctrl: 'ctrl', shift: 'shift', alt: 'alt', win: 'super', del: 'Delete', esc: 'Escape', enter: 'Return', backspace: 'BackSpace', tab: 'Tab', space: 'space' };
    const parts = shown.split('+').map((p) => p.trim());
    const key = parts.pop();
    const mods = parts.map((m) => names[m.toLowerCase()] ?? m.toLowerCase());
    const k = names[key.toLowerCase()] ?? (key.length === 1 ? key.toLowerCase() : key);
    return this.key([...mods, k].join('+'));
  }

  // One request of an AI client named `name` through the program's control
  // socket (the hello with the token of the profile's control file, then one
  // JSON line each way); gives the result, fails on an error.
  async aiClientCall(name, method, params = {}) {
    const controlFile = join(this.profile.home, 'Library', 'Application Support', 'org.lumovessa.desktop', 'control.json');
    const { endpoint, token } = JSON.parse(readFileSync(controlFile, 'utf8'));
    const socket = connect(endpoint);
    socket.setEncoding('utf8');
    const lines = [];
    let buffer = '';
    let wake = () => undefined;
    socket.on('data', (chunk) => {
      buffer += chunk;
      for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n')) {
        lines.push(JSON.parse(buffer.slice(0, at)));
        buffer = buffer.slice(at + 1);
      }
      wake();
    });
    socket.on('close', () => wake());
    socket.on('error', () => undefined);
    const next = async () => {
      while (lines.length === 0) {
        if (socket.destroyed) throw new Error(`the control socket closed before the reply to ${method}`);
        await new Promise((resolve) => (wake = resolve));
      }
      return lines.shift();
    };
    try {
      socket.write(JSON.stringify({ hello: { token, aiClient: { name, version: '1.0' } } }) + '\n');
      const hello = await next();
      if (!hello.hello?.ok) throw new Error(`the control socket refused the client: ${JSON.stringify(hello)}`);
      socket.write(JSON.stringify({ id: 1, method, params }) + '\n');
      const reply = await next();
      if (!reply.result) throw new Error(`${method}: ${JSON.stringify(reply.error)}`);
      return reply.result;
    } finally {
      socket.end();
    }
  }

  // Launches the program again with `args` in this profile, as a file
  // manager does with files: the second launch hands them to the running
  // program and ends; resolves once it has.
  launchAgain(args) {
    return new Promise((resolve, reject) => {
      const child = spawn(program, args, {
        cwd: this.profile.files,
        env: this.#environment(),
        stdio: 'ignore',
      });
      child.on('error', reject);
      child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`the second launch ended with ${code}`))));
    });
  }

  // Ends the program with Ctrl+Q and gives its exit status.
  async quit() {
    await this.focus();
    await this.key('ctrl+q');
    return this.#ended();
  }

  // Waits until the program ends (it was asked to quit) and gives
  // { code, signal }.
  ended() {
    return this.#ended();
  }

  async #ended() {
    const timer = setTimeout(() => this.child.kill('SIGKILL'), kPatience);
    const result = await this.exited;
    clearTimeout(timer);
    this.cdp?.close();
    return result;
  }

  // Whether the program still runs, or how it ended (a signal, or an exit
  // status): the first thing to know when the page stopped answering.
  get state() {
    if (!this.child) return 'attached to a program this suite did not start';
    if (this.child.signalCode !== null) return `ended by ${this.child.signalCode}`;
    if (this.child.exitCode !== null) return `ended with exit status ${this.child.exitCode}`;
    return `running (pid ${this.child.pid})`;
  }

  // Where a signal stopped the program, read by gdb from the core file the
  // system left in the program's folder: the stack of the thread that took
  // the signal. Empty when there is no core (the system writes none there,
  // or the program did not end by a signal).
  async crashReport() {
    if (!this.child || this.child.signalCode === null) return '';
    const core = [`core.${this.child.pid}`, 'core'].map((f) => join(this.profile.files, f)).find(existsSync);
    if (!core) return '';
    try {
      const { stdout } = await run('gdb', ['-batch', '-nx', '-ex', 'bt 40', program, core], { maxBuffer: 16 << 20, timeout: 300_000 });
      // gdb names the frame it stopped in once on loading the core, once in the stack.
      return [...new Set(stdout.split('\n').filter((l) => /^#\d/.test(l) || /signal/i.test(l)))].join('\n');
    } catch (e) {
      return `gdb did not read ${core}: ${e.message}`;
    }
  }

  // Ends the program at once, as a crash would.
  async kill() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGKILL');
    await this.exited;
    this.cdp?.close();
  }

  // The program's recorded paths under the profile's application-data folder.
  get appData() {
    return join(this.profile.home, 'Library', 'Application Support', 'org.lumovessa.desktop');
  }

  // Whether the file exists (for what the program wrote).
  static exists(path) {
    return existsSync(path);
  }
}
