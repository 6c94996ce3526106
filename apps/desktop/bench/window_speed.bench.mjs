// Speed in the real window (a benchmark, not a test): the built
// lumovessa-desktop under xvfb-run, its page reached over the web engine's
// debugging port as the session suite does (tests/session/desktop.mjs).
// Each run starts a fresh program. Prints each run's figures and the
// median beside the goal.
//
//   open      a STEP file of N separate solids (500 by default, written by
//             tests/session/many_bodies_step.mjs) handed to the running
//             program by a second launch, as a file manager does, once the
//             program has settled after its start; timed in the page from
//             the open-files event to the frame after the bodies are drawn,
//             and the processor time the program's processes took from the
//             second launch to then. Goal: 2 s for 500 bodies.
//   preview   each of the five realistic parts (core/part/regen/bench/parts)
//             opened, the value that drives its named parameter's feature
//             changed as a user changes it: typed into the field of the
//             feature's dialog where a feature uses the parameter, the
//             parameter's slider stepped with the arrow key where only a
//             sketch does; timed in the page from the field's last input
//             to the frame that draws the preview (and, in a dialog, the
//             status that says it is OK). Goal: 0.5 s.
//
// LV_BENCH_TRACE=1 prints each run's milestones (the commands the page runs,
// the mesh fetches, the viewer's loads and first frames).
//
// Run (one core: prefix `taskset -c 5`):
//   LV_DESKTOP=build/apps/desktop/lumovessa-desktop \
//     xvfb-run -a -s "-screen 0 1920x1080x24" node apps/desktop/bench/window_speed.bench.mjs open [runs] [bodies]
//     ... window_speed.bench.mjs preview [runs] [part ...]
import { copyFileSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Desktop, newProfile } from '../tests/session/desktop.mjs';
import { manyBodiesStep } from '../tests/session/many_bodies_step.mjs';

const [what = 'open', runsText = '5', ...rest] = process.argv.slice(2);
const runs = Number(runsText);
// LV_BENCH_TRACE=1 prints each run's milestones.
const trace = process.env.LV_BENCH_TRACE === '1';
// LV_BENCH_PROFILE=<path> writes the page's CPU profile of each run to
// <path>-<run>.cpuprofile (Chromium's format).
const profileTo = process.env.LV_BENCH_PROFILE;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f = (x) => (x === null || x === undefined ? '?' : x.toFixed(0));

// The processor time (user and system, ms) the program's processes have
// taken so far, read from /proc: the program's own process (the host, the
// web engine's browser side and its GPU thread) and the processes under it
// (the page's renderer, forked from the web engine's zygote, and the
// utility processes). A process that ended in between is not counted (the
// web engine's keep running).
const kTicksPerSecond = 100;
function programCpuMs(root) {
  const parents = new Map();
  const ticks = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;
    }
    // The fields after the command's name (which may hold spaces).
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(name), Number(fields[1]));
    ticks.set(Number(name), ((Number(fields[11]) + Number(fields[12])) * 1000) / kTicksPerSecond);
  }
  const cpu = { total: 0, program: 0, others: 0 };
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) {
      if (p !== root) continue;
      cpu.total += t;
      cpu[pid === root ? 'program' : 'others'] += t;
      break;
    }
  }
  return cpu;
}

// Waits until the started program has settled: its viewport has prepared
// the programs and reflections a model's first frame needs (in the first
// idle moment after the start), and the web engine's GPU side has made
// them (a call that waits for the GPU side's reply). The file is handed to
// a program that is running, as a file manager does; the start's own work
// is not the open's.
async function settled(d) {
  await d.evaluate(
    () =>
      new Promise((resolve) => {
        const until = performance.now() + 10_000;
        const look = () => {
          const e = window.lumovessaViewer;
          if (e?.warmMaterial || performance.now() > until) {
            e?.renderer.getContext().getError();
            resolve();
          } else setTimeout(look, 20);
        };
        look();
      }),
  );
}

async function benchOpen() {
  const bodies = Number(rest[0] ?? 500);
  const results = [];
  for (let r = 0; r < runs; ++r) {
    const profile = newProfile();
    const name = `bodies-${bodies}`;
    const path = join(profile.files, `${name}.step`);
    writeFileSync(path, manyBodiesStep(bodies, name));
    const d = await Desktop.start({ profile });
    try {
      await d.evaluate(
        (modelName, count) => {
          window.__lvBench = new Promise((resolve) => {
            let t0 = 0;
            // The path's milestones, each the time since the event: the
            // commands the page runs (start and reply), the mesh fetches,
            // the viewer's body loads and its frames.
            const marks = [];
            const mark = (what) => t0 && marks.push([what, performance.now() - t0]);
            const bridge = window.lumovessa;
            const invoke = bridge.invoke.bind(bridge);
            bridge.invoke = (name, args) => {
              mark(`${name} sent`);
              return invoke(name, args).finally(() => mark(`${name} replied`));
            };
            const fetched = window.fetch.bind(window);
            let fetches = 0;
            window.fetch = (url, init) => {
              const n = ++fetches;
              if (n === 1) mark('first mesh fetch');
              return fetched(url, init).finally(() => mark(`mesh fetch ${n} done`));
            };
            const e = window.lumovessaViewer;
            const load = e.loadBody.bind(e);
            let loads = 0;
            e.loadBody = (...a) => {
              if (loads++ === 0) mark('first body loaded');
              const r = load(...a);
              if (loads === count) mark(`body ${count} loaded`);
              return r;
            };
            // Inside the first frames: the reflections' making and each
            // render call.
            const env = e.prepareEnvironment.bind(e);
            e.prepareEnvironment = () => {
              const at = performance.now();
              env();
              if (t0 && frames < 3) mark(`  environment (${(performance.now() - at).toFixed(0)} ms)`);
            };
            const render = e.renderer.render.bind(e.renderer);
            e.renderer.render = (scene, camera) => {
              const at = performance.now();
              render(scene, camera);
              if (t0 && frames < 3) mark(`  render (${(performance.now() - at).toFixed(0)} ms, ${e.renderer.info.render.calls} calls)`);
            };
            const draw = e.drawFrame.bind(e);
            let frames = 0;
            e.drawFrame = () => {
              const at = performance.now();
              draw();
              if (t0 && frames++ < 3) mark(`frame ${frames} (${(performance.now() - at).toFixed(0)} ms)`);
            };
            window.lumovessa.listen('lumovessa://open-files', () => {
              if (!t0) t0 = performance.now();
            });
            const want = `Loaded ${modelName} (${count} bodies)`;
            const look = () => {
              const status = document.querySelector('[data-testid="status-message"]');
              if (t0 && status?.textContent?.includes(want)) {
                const loadedAt = performance.now();
                requestAnimationFrame(() =>
                  requestAnimationFrame(() => {
                    const tip = status.parentElement?.getAttribute('data-tip-note') ?? '';
                    resolve({ total: performance.now() - t0, loaded: loadedAt - t0, tip, marks });
                  }),
                );
                return;
              }
              setTimeout(look, 5);
            };
            look();
          });
        },
        name,
        bodies,
      );
      if (profileTo) {
        await d.cdp.send('Profiler.enable');
        await d.cdp.send('Profiler.setSamplingInterval', { interval: 200 });
        await d.cdp.send('Profiler.start');
      }
      await settled(d);
      const started = Date.now();
      const cpuBefore = programCpuMs(d.child.pid);
      await d.launchAgain([path]);
      const m = await d.evaluate(() => window.__lvBench);
      const cpuAfter = programCpuMs(d.child.pid);
      m.cpu = cpuAfter.total - cpuBefore.total;
      m.cpuProgram = cpuAfter.program - cpuBefore.program;
      if (profileTo) {
        const { profile: cpu } = await d.cdp.send('Profiler.stop');
        writeFileSync(`${profileTo}-${r + 1}.cpuprofile`, JSON.stringify(cpu));
      }
      results.push(m);
      console.log(
        `run ${r + 1}: open-files event → ${bodies} bodies drawn ${f(m.total)} ms (status at ${f(m.loaded)} ms; ${m.tip}); second launch to drawn ${Date.now() - started} ms wall, ${f(m.cpu)} ms processor time (${f(m.cpuProgram)} the program's own process)`,
      );
      if (trace) console.log(`  ${m.marks.map(([what, at]) => `${f(at)} ${what}`).join('\n  ')}`);
    } finally {
      await d.kill();
    }
  }
  console.log(
    `open ${bodies}-body STEP: median ${f(median(results.map((m) => m.total)))} ms (goal ≤ 2000 ms), runs ${results.map((m) => f(m.total)).join(', ')}; processor time median ${f(median(results.map((m) => m.cpu)))} ms`,
  );
}

// The five parts and how the user changes each one's parameter: in the
// dialog of the feature whose field uses it (`feature`, the dialog's title,
// the field's label, the text typed), or with its slider in the Parameters
// panel where only a sketch uses it.
const kParts = {
  cover: { parameter: 'window_width' },
  bracket: { feature: 'Gusset', dialog: 'Edit Extrude', field: 'Distance', typed: '8' },
  shaft: { parameter: 'keyway_length' },
  housing: { feature: 'Vents', dialog: 'Edit Hole', field: 'Diameter', typed: '6' },
  plate: { feature: 'Pocket', dialog: 'Edit Extrude', field: 'Distance', typed: '6' },
};
const partsFolder = join(dirname(fileURLToPath(import.meta.url)), '../../../core/part/regen/bench/parts');

// Installs the page's clock for one preview: t0 at the last input event of
// the field the user changes, the path's milestones after it, and a promise
// (window.__lvBench) that resolves at the first frame drawn after the
// preview's bodies were loaded (in a dialog, once its status says OK).
function armPreviewClock(inDialog) {
  let t0 = 0;
  let loaded = 0;
  const marks = [];
  const mark = (what) => t0 && marks.push([what, performance.now() - t0]);
  // The bridge object is frozen: a command is seen on the web channel's
  // transport (its request going out, its reply coming in), a mesh fetch
  // as the XMLHttpRequest the page reads the mesh scheme with.
  const transport = window.qt?.webChannelTransport;
  if (transport && !transport.__lvBenchSend) {
    transport.__lvBenchSend = transport.send.bind(transport);
    const receive = transport.onmessage;
    const pending = new Map();
    transport.send = (text) => {
      // A call of the bridge's host is [call id, command, arguments].
      const message = JSON.parse(text);
      const args = Array.isArray(message.args) ? message.args : [];
      if (args.length === 3 && typeof args[1] === 'string' && /^[a-z_]+$/.test(args[1])) {
        pending.set(String(args[0]), args[1]);
        window.__lvBenchMark?.(`${args[1]} sent`);
      }
      return transport.__lvBenchSend(text);
    };
    transport.onmessage = (event) => {
      try {
        // The host's reply signal is [call id, ok, reply].
        const message = JSON.parse(event.data);
        const id = Array.isArray(message.args) ? String(message.args[0]) : '';
        if (pending.has(id)) {
          window.__lvBenchMark?.(`${pending.get(id)} replied (${event.data.length} chars)`);
          pending.delete(id);
        }
      } catch {
        // Not a reply this clock reads.
      }
      return receive.call(transport, event);
    };
  }
  if (!window.__lvBenchXhr) {
    const open = XMLHttpRequest.prototype.open;
    window.__lvBenchXhr = open;
    XMLHttpRequest.prototype.open = function (method, url, ...more) {
      const what = decodeURIComponent(String(url).split('/').pop());
      window.__lvBenchMark?.(`mesh fetch ${what}`);
      this.addEventListener('loadend', () => window.__lvBenchMark?.(`mesh fetch done (${this.response?.byteLength ?? 0} bytes)`));
      return open.call(this, method, url, ...more);
    };
  }
  window.__lvBenchMark = mark;
  const e = window.lumovessaViewer;
  if (!e.__lvBenchLoad) e.__lvBenchLoad = e.loadBody.bind(e);
  const load = e.__lvBenchLoad;
  e.loadBody = (...a) => {
    const at = performance.now();
    const r = load(...a);
    if (t0) {
      loaded = performance.now();
      mark(`body ${a[0]} loaded (${(loaded - at).toFixed(0)} ms)`);
    }
    return r;
  };
  if (!e.__lvBenchDraw) e.__lvBenchDraw = e.drawFrame.bind(e);
  const draw = e.__lvBenchDraw;
  let finish = null;
  e.drawFrame = () => {
    const at = performance.now();
    draw();
    if (t0 && loaded) {
      mark(`frame (${(performance.now() - at).toFixed(0)} ms)`);
      finish?.();
    }
  };
  document.addEventListener('input', () => {
    t0 = performance.now();
    marks.length = 0;
    loaded = 0;
  }, { capture: true });
  const ok = () => {
    if (!inDialog) return true;
    const status = document.querySelector('[role="dialog"] [data-testid="feature-status"]');
    return status !== null && status.textContent.includes('OK');
  };
  window.__lvBench = new Promise((resolve) => {
    finish = () => {
      if (!ok()) return;
      finish = null;
      resolve({ total: performance.now() - t0, marks });
    };
    // The status may say OK after the frame: then its own frame counts.
    const look = () => {
      if (!finish) return;
      if (t0 && loaded && ok()) {
        requestAnimationFrame(() => finish?.());
        return;
      }
      setTimeout(look, 5);
    };
    look();
  });
}

async function benchPreview() {
  const names = rest.length > 0 ? rest : Object.keys(kParts);
  const summary = [];
  for (const name of names) {
    const how = kParts[name];
    if (!how) throw new Error(`unknown part ${name} (${Object.keys(kParts).join(', ')})`);
    const results = [];
    for (let r = 0; r < runs; ++r) {
      const profile = newProfile();
      const path = join(profile.files, `${name}.lvcad`);
      copyFileSync(join(partsFolder, `${name}.lvcad`), path);
      const d = await Desktop.start({ profile, args: [path] });
      try {
        const history = { role: 'tree', name: 'Feature history' };
        await d.waitForElement({ role: 'treeitem', nth: 0, within: history });
        await d.waitFor(() => !document.querySelector('[data-testid="progress-card"]') && window.lumovessaViewer.bodyIds().length > 0, 'the part drawn');
        await d.viewAtRest();
        let field;
        if (how.feature) {
          await d.click({ role: 'treeitem', name: how.feature, exact: true, within: history }, { count: 2 });
          const dialog = { role: 'dialog', name: how.dialog, exact: true };
          await d.waitForElement(dialog);
          field = { role: 'textbox', name: how.field, exact: true, within: dialog };
          await d.waitForElement(field);
          // The dialog's first preview (of no change) is over.
          await d.waitFor(() => !document.querySelector('[role="dialog"] [data-testid="feature-status"]')?.textContent.includes('Previewing'), 'the dialog idle');
          await d.click(field);
          await d.key('ctrl+a');
        } else {
          await d.focus();
          await d.key('ctrl+k');
          await d.waitForFocus({ role: 'textbox', name: 'Command' });
          await d.type('Parameters');
          await d.click({ role: 'option', text: 'Parameters', nth: 0 });
          field = { css: 'input[type="range"]', name: `${how.parameter} slider`, within: { testid: 'parameters-panel' } };
          await d.waitForElement(field);
          await d.on(field, (el) => el.focus());
          await d.waitForFocus(field);
        }
        await d.viewAtRest();
        await d.evaluate(armPreviewClock, Boolean(how.feature));
        if (profileTo) {
          await d.cdp.send('Profiler.enable');
          await d.cdp.send('Profiler.setSamplingInterval', { interval: 200 });
          await d.cdp.send('Profiler.start');
        }
        if (how.feature) await d.type(how.typed);
        else await d.key('Right');
        const m = await d.evaluate(() => window.__lvBench);
        if (profileTo) {
          const { profile: cpu } = await d.cdp.send('Profiler.stop');
          writeFileSync(`${profileTo}-${name}-${r + 1}.cpuprofile`, JSON.stringify(cpu));
        }
        results.push(m);
        console.log(`${name} run ${r + 1}: change → preview drawn ${f(m.total)} ms`);
        if (trace) console.log(`  ${m.marks.map(([what, at]) => `${f(at)} ${what}`).join('\n  ')}`);
      } finally {
        await d.kill();
      }
    }
    const mid = median(results.map((m) => m.total));
    summary.push(`${name} ${f(mid)} ms`);
    console.log(`preview ${name}: median ${f(mid)} ms (goal ≤ 500 ms), runs ${results.map((m) => f(m.total)).join(', ')}`);
  }
  console.log(`preview medians: ${summary.join(', ')}`);
}

if (what === 'open') await benchOpen();
else if (what === 'preview') await benchPreview();
else throw new Error(`unknown benchmark ${what} (open, preview)`);
process.exit(0);
