// Speed in the real window (a benchmark, not a test): the built
// lumovessa-desktop under xvfb-run, its page reached over the web engine's
// debugging port as the session suite does (tests/session/desktop.mjs).
// Each run starts a fresh program. Prints each run's figures and the
// median beside the goal.
//
//   open      a STEP file of N separate solids (500 by default, written by
//             tests/session/many_bodies_step.mjs) handed to the running
//             program by a second launch, as a file manager does; timed in
//             the page from the open-files event to the frame after the
//             bodies are drawn. Goal: 2 s for 500 bodies.
//
// LV_BENCH_TRACE=1 prints each run's milestones (the commands the page runs,
// the mesh fetches, the viewer's loads and first frames).
//
// Run (one core: prefix `taskset -c 5`):
//   LV_DESKTOP=build/apps/desktop/lumovessa-desktop \
//     xvfb-run -a -s "-screen 0 1920x1080x24" node apps/desktop/bench/window_speed.bench.mjs open [runs] [bodies]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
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
      const started = Date.now();
      await d.launchAgain([path]);
      const m = await d.evaluate(() => window.__lvBench);
      if (profileTo) {
        const { profile: cpu } = await d.cdp.send('Profiler.stop');
        writeFileSync(`${profileTo}-${r + 1}.cpuprofile`, JSON.stringify(cpu));
      }
      results.push(m);
      console.log(
        `run ${r + 1}: open-files event → ${bodies} bodies drawn ${f(m.total)} ms (status at ${f(m.loaded)} ms; ${m.tip}); second launch to drawn ${Date.now() - started} ms wall`,
      );
      if (trace) console.log(`  ${m.marks.map(([what, at]) => `${f(at)} ${what}`).join('\n  ')}`);
    } finally {
      await d.kill();
    }
  }
  console.log(`open ${bodies}-body STEP: median ${f(median(results.map((m) => m.total)))} ms (goal ≤ 2000 ms), runs ${results.map((m) => f(m.total)).join(', ')}`);
}

if (what === 'open') await benchOpen();
else throw new Error(`unknown benchmark ${what} (open)`);
process.exit(0);
