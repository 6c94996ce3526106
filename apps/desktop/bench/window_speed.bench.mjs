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
// Run (one core: prefix `taskset -c 5`):
//   LV_DESKTOP=build/apps/desktop/lumovessa-desktop \
//     xvfb-run -a -s "-screen 0 1920x1080x24" node apps/desktop/bench/window_speed.bench.mjs open [runs] [bodies]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, newProfile } from '../tests/session/desktop.mjs';
import { manyBodiesStep } from '../tests/session/many_bodies_step.mjs';

const [what = 'open', runsText = '5', ...rest] = process.argv.slice(2);
const runs = Number(runsText);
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
                    resolve({ total: performance.now() - t0, loaded: loadedAt - t0, tip });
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
      const started = Date.now();
      await d.launchAgain([path]);
      const m = await d.evaluate(() => window.__lvBench);
      results.push(m);
      console.log(
        `run ${r + 1}: open-files event → ${bodies} bodies drawn ${f(m.total)} ms (status at ${f(m.loaded)} ms; ${m.tip}); second launch to drawn ${Date.now() - started} ms wall`,
      );
    } finally {
      await d.kill();
    }
  }
  console.log(`open ${bodies}-body STEP: median ${f(median(results.map((m) => m.total)))} ms (goal ≤ 2000 ms), runs ${results.map((m) => f(m.total)).join(', ')}`);
}

if (what === 'open') await benchOpen();
else throw new Error(`unknown benchmark ${what} (open)`);
process.exit(0);
