// End-to-end harness: starts the loopback test host (the real command layer
// and kernel), launches Debian's Chromium headless through playwright-core
// and opens pages on the host. Nothing on this path is mocked.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see apps/desktop/ui/CMakeLists.txt)`);
  return value;
};

export async function startHost() {
  const child = spawn(env('LV_TESTHOST'), [env('LV_PAGE_DIR'), env('LV_TEST_PAGES_DIR')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`test host ended with ${code} before listening`)));
  });
  const request = async (method, path, body) => {
    const response = await fetch(url + path, { method, body });
    return { status: response.status, text: await response.text() };
  };
  return {
    url,
    request,
    post: (path, body) => request('POST', path, body),
    async invoke(name, args = {}) {
      const r = await request('POST', `/invoke?name=${encodeURIComponent(name)}`, JSON.stringify(args));
      return JSON.parse(r.text);
    },
    async recorded() {
      return JSON.parse((await request('GET', '/_test/recorded')).text);
    },
    async stop() {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

const kPatience = 180_000;

export async function launchBrowser() {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.LV_CHROMIUM || '/usr/bin/chromium', headless: true, args });
}

// Opens a page of the host and waits until it reports ready. Script errors
// and policy violations are collected in `problems`.
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
  // The limits only stop a scenario that hangs: a machine busy with
  // parallel builds loads the page's script slowly.
  context.setDefaultTimeout(kPatience);
  context.setDefaultNavigationTimeout(kPatience);
  const page = await context.newPage();
  let problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  await page.goto(url);
  await page.waitForSelector('body[data-lv-ready]');
  // `freshProblems` starts a new list for the next scenario on the same page.
  return {
    context,
    page,
    problems,
    freshProblems: () => (problems = []),
  };
}

// One test host and one browser for the tests of a file: started before
// the first test, stopped after the last. The returned object's `host` and
// `browser` are set by then.
export function sharedHostAndBrowser() {
  const shared = { host: undefined, browser: undefined };
  before(async () => {
    shared.host = await startHost();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.host?.stop();
  });
  return shared;
}
