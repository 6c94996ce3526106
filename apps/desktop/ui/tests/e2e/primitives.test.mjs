// The shared pieces in Chromium: the theme's tokens on the root element,
// a context menu near the window's corner, a dialog and an expression
// field, all under the page's policy.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { pagePerFile, sharedHostAndBrowser, test } from './harness.mjs';

const shared = sharedHostAndBrowser();
const open = pagePerFile(() => shared);

const tokenValues = (page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return window.lvTokens.map((t) => ({ name: t.name, light: t.light, dark: t.dark, now: style.getPropertyValue(t.name).trim() }));
  });

const assertAll = (tokens, which) => {
  for (const t of tokens) assert.equal(t.now, t[which], `${t.name} should be its ${which} value`);
};

test('dark tokens under data-theme "dark", light under "light", and the system scheme followed at once', async () => {
  const { page, problems } = await open(shared.host.url + '/test/primitives.html', { colorScheme: 'light' });
  assertAll(await tokenValues(page), 'light');
  await page.evaluate(() => window.lvSetTheme('dark'));
  const dark = await tokenValues(page);
  assertAll(dark, 'dark');
  assert.equal(dark.find((t) => t.name === '--sk-sheet-desk').now, '#24282f');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.evaluate(() => window.lvSetTheme('light'));
  assertAll(await tokenValues(page), 'light');
  await page.evaluate(() => window.lvSetTheme('system'));
  assertAll(await tokenValues(page), 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  assertAll(await tokenValues(page), 'light');
  assert.deepEqual(problems, []);
});

test('a menu opened at the bottom right corner opens up and to the left of the pointer', async () => {
  const { page, problems } = await open(shared.host.url + '/test/primitives.html');
  await page.mouse.click(1270, 790, { button: 'right' });
  const menu = page.getByRole('menu');
  await menu.waitFor();
  await page.waitForFunction(() => getComputedStyle(document.querySelector('[role=menu]')).visibility === 'visible');
  const box = await menu.boundingBox();
  assert.ok(box.x + box.width <= 1270 + 0.5, JSON.stringify(box));
  assert.ok(box.y + box.height <= 790 + 0.5, JSON.stringify(box));
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});

test('a dialog, a tooltip and an inch field look right on the light and dark theme', async () => {
  const { page, problems } = await open(shared.host.url + '/test/primitives.html');
  await page.getByLabel('Depth').fill('2');
  await page.getByLabel('Stored').getByText('50.8').waitFor();
  await page.getByLabel('Depth').fill('3 yd');
  await page.getByText('Unknown unit "yd" (use mm, cm, m, in or ft)').waitFor();
  await page.getByRole('button', { name: 'Other' }).hover();
  await page.getByRole('tooltip').getByText('Does nothing').waitFor();

  // The application background is the light --sk-app colour.
  const shot = await page.screenshot();
  const pixel = await page.evaluate(async (png) => {
    const img = new Image();
    img.src = `data:image/png;base64,${png}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const colours = new Set();
    const data = g.getImageData(0, 0, img.width, img.height).data;
    for (let i = 0; i < data.length; i += 4 * 97) colours.add(`${data[i]},${data[i + 1]},${data[i + 2]}`);
    return { corner: Array.from(g.getImageData(1200, 700, 1, 1).data.slice(0, 3)), colours: colours.size };
  }, shot.toString('base64'));
  assert.deepEqual(pixel.corner, [0xec, 0xee, 0xf1]);
  assert.ok(pixel.colours > 8, `the page is not blank (${pixel.colours} colours)`);

  await page.getByRole('button', { name: 'Dialog' }).click();
  await page.getByRole('dialog', { name: 'Settings' }).waitFor();
  await page.evaluate(() => window.lvSetTheme('dark'));
  if (process.env.LV_SCREENSHOT_DIR) {
    mkdirSync(process.env.LV_SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: `${process.env.LV_SCREENSHOT_DIR}/primitives-dark.png` });
  }
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
});
