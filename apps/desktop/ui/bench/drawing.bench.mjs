// Drawing-sheet benchmark in headless Chromium (not a test): a sheet of
// 10,000 dimensions of six items each on the sheet canvas alone. Prints the
// first draw, the median and worst frame while panning, wheel-zooming and
// dragging one dimension (frames timed by animation-frame intervals during
// real pointer input), and the median hover pick (the hit test).
// Goals: first draw ≤ 1.5 s; frames ≤ 33 ms; hover pick ≤ 8 ms.
// Run: LV_TESTHOST=… LV_PAGE_DIR=… LV_TEST_PAGES_DIR=… node bench/drawing.bench.mjs [dimensions]
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';

const count = Number(process.argv[2] ?? 10000);
const host = await startHost();
const browser = await launchBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);

try {
  const { page } = await openPage(browser, `${host.url}/test/sheet.html`, { viewport: { width: 1200, height: 800 } });
  const first = await page.evaluate((n) => window.lvShowSheet(n), count);
  const items = await page.evaluate(() => document.querySelectorAll('svg[aria-label="Drawing sheet"] path, svg[aria-label="Drawing sheet"] text').length);

  // Frame intervals recorded while `act` runs.
  async function frames(act) {
    await page.evaluate(() => {
      window.lvFrames = [];
      let last = performance.now();
      const tick = (t) => {
        window.lvFrames.push(t - last);
        last = t;
        if (window.lvFrames) window.lvRaf = requestAnimationFrame(tick);
      };
      window.lvRaf = requestAnimationFrame(tick);
    });
    await act();
    const out = await page.evaluate(() => {
      cancelAnimationFrame(window.lvRaf);
      const f = window.lvFrames.slice(1);
      window.lvFrames = null;
      return f;
    });
    return out;
  }
  const box = await page.locator('svg[aria-label="Drawing sheet"]').boundingBox();
  const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  // Waits until the still sheet has been drawn again at rest; returns how
  // long that took after the camera stopped.
  const rest = async () => {
    const t0 = Date.now();
    await page.waitForTimeout(250);
    await settle();
    return Date.now() - t0 - 250;
  };

  // Pan: press on the desk beside the sheet and drag.
  const pan = await frames(async () => {
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    for (let i = 1; i <= 40; i++) {
      await page.mouse.move(box.x + 5 + i * 4, box.y + 5 + i * 2);
      await settle();
    }
    await page.mouse.up();
  });
  const panRest = await rest();

  const zoom = await frames(async () => {
    await page.mouse.move(box.x + 600, box.y + 400);
    for (let i = 0; i < 20; i++) {
      await page.mouse.wheel(0, i < 10 ? -120 : 120);
      await settle();
    }
  });
  const zoomRest = await rest();

  // Drag the dimension whose value sits nearest the middle of the canvas.
  const target = await page.evaluate(() => {
    const texts = [...document.querySelectorAll('svg[aria-label="Drawing sheet"] text')];
    let best = null;
    for (const t of texts) {
      const r = t.getBoundingClientRect();
      const d = Math.hypot(r.x + r.width / 2 - 600, r.y + r.height / 2 - 400);
      if (!best || d < best.d) best = { d, x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }
    return best;
  });
  const drag = await frames(async () => {
    await page.mouse.move(target.x, target.y);
    await page.mouse.down();
    for (let i = 1; i <= 40; i++) {
      await page.mouse.move(target.x + i * 3, target.y + i * 2);
      await settle();
    }
    await page.mouse.up();
  });
  const dragged = await page.evaluate(() => window.lvDragged ?? 0);

  const picks = await page.evaluate(() => {
    const out = [];
    for (let i = 0; i < 60; i++) {
      const t0 = performance.now();
      window.lvHitTest(100 + ((i * 37) % 1000), 100 + ((i * 53) % 700));
      out.push(performance.now() - t0);
    }
    return out.slice(10);
  });

  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`sheet of ${count} dimensions (${items} drawn elements)`);
  console.log(`first draw: ${ms(first)} (goal ≤ 1500 ms)`);
  console.log(`pan frames: median ${ms(median(pan))}, worst ${ms(worst(pan))} (goal ≤ 33 ms)`);
  console.log(`wheel zoom frames: median ${ms(median(zoom))}, worst ${ms(worst(zoom))} (goal ≤ 33 ms)`);
  console.log(`drag frames: median ${ms(median(drag))}, worst ${ms(worst(drag))} (goal ≤ 33 ms; ${dragged} drag ended)`);
  console.log(`re-drawing at rest: after the pan ${ms(panRest)}, after the zoom ${ms(zoomRest)}`);
  console.log(`hover pick: median ${ms(median(picks))} (goal ≤ 8 ms)`);
} finally {
  await browser.close();
  await host.stop();
}
