// The optional services end to end: the account menu and the browser
// sign-in, the version-blocked notice, the update notice with its download
// and install, and the AI-assistants dialog, on the test host against
// loopback HTTPS services this file starts (account service, version
// policy, update feed and package; a certificate and an update-signing key
// made here). AI clients live in a temporary HOME.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { connectAiClient, launchBrowser, openPage, startHost, waitFor } from './harness.mjs';

const kAppData = ['Library', 'Application Support', 'org.lumovessa.desktop'];
const work = mkdtempSync(join(tmpdir(), 'lv-services-e2e-'));
const run = (cmd, args, options = {}) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });

// --- loopback services ---

function makeCertificate() {
  const key = join(work, 'key.pem');
  const cert = join(work, 'cert.pem');
  run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE']);
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

// An update package signed with a key made here.
function makeUpdate() {
  const pub = join(work, 'update.pub');
  const sec = join(work, 'update.key');
  run('minisign', ['-G', '-W', '-p', pub, '-s', sec]);
  const payload = join(work, 'payload');
  mkdirSync(payload);
  writeFileSync(join(payload, 'lumovessa-desktop'), 'version 0.6.0\n');
  // Incompressible filler, so that the download takes many pieces.
  writeFileSync(join(payload, 'data.bin'), Buffer.from(Array.from({ length: 400_000 }, (_, i) => (i * 7919 + (i >> 3) * 104729) & 255)));
  const pkg = join(work, 'lumovessa-0.6.0.tar.gz');
  // Entries by name: the updater refuses the root entry "./" that "tar -C
  // dir ." writes.
  run('tar', ['czf', pkg, '-C', payload, 'lumovessa-desktop', 'data.bin']);
  run('minisign', ['-S', '-s', sec, '-m', pkg]);
  return {
    publicKey: readFileSync(pub).toString('base64'),
    signature: readFileSync(`${pkg}.minisig`).toString('base64'),
    bytes: readFileSync(pkg),
  };
}

function startServices(tls, update) {
  const s = {
    requests: [],
    version: { status: 200, body: { status: 'ok' } },
    feedVersion: '0.5.2',
    // While set, the package stops half-way until it resolves.
    hold: null,
    url: '',
  };
  const json = (res, status, body) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(body === undefined ? '' : JSON.stringify(body));
  };
  const server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      s.requests.push({ method: req.method, url: req.url, body });
      const path = req.url.split('?')[0];
      if (path === '/rest/v1/rpc/check_version') return json(res, s.version.status, s.version.body);
      if (path === '/rest/v1/rpc/touch_profile') return json(res, 200, {});
      if (path === '/auth/v1/token') {
        return json(res, 200, {
          access_token: 'a1',
          refresh_token: 'r1',
          expires_in: 3600,
          user: { id: 'u1', email: 'jo@example.org', user_metadata: { full_name: 'Jo Ann Lee Bell' } },
        });
      }
      if (path === '/auth/v1/logout') return json(res, 204);
      if (path === '/feed.json') {
        return json(res, 200, {
          version: s.feedVersion,
          notes: '## Faster opening\n- STEP files open **twice** as fast\n- <b>markup stays text</b>',
          pub_date: '2026-12-01T00:00:00Z',
          platforms: { 'linux-x86_64': { url: `${s.url}/pkg.tar.gz`, signature: update.signature } },
        });
      }
      if (path === '/pkg.tar.gz') {
        res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': update.bytes.length });
        const half = Math.floor(update.bytes.length / 2);
        res.write(update.bytes.subarray(0, half));
        if (s.hold) await s.hold;
        res.end(update.bytes.subarray(half));
        return;
      }
      json(res, 404, { message: 'not here' });
    });
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      s.url = `https://127.0.0.1:${server.address().port}`;
      // Kept-alive connections of the host's client would hold close() open.
      s.close = () =>
        new Promise((r) => {
          server.close(r);
          server.closeAllConnections();
        });
      resolve(s);
    }),
  );
}

// A home with the service settings, no update check due, and the
// configuration folders of two AI clients (Cursor and Gemini CLI).
function prepareHome(name, services) {
  const home = join(work, name);
  const data = join(home, ...kAppData);
  mkdirSync(data, { recursive: true });
  if (services) {
    writeFileSync(
      join(data, 'config.json'),
      JSON.stringify({ supabaseUrl: services.url, supabaseAnonKey: 'sb_publishable_test', updateUrl: `${services.url}/feed.json` }),
    );
    writeFileSync(join(data, 'update-state.json'), JSON.stringify({ lastCheck: Math.floor(Date.now() / 1000) }));
  }
  mkdirSync(join(home, '.cursor'), { recursive: true });
  mkdirSync(join(home, '.gemini'), { recursive: true });
  return home;
}

// --- page helpers ---

// The palette's row of the command with this title (and its note).
async function paletteRow(page, title) {
  await page.keyboard.press('Control+k');
  await page.getByRole('textbox', { name: 'Command' }).fill(title);
  const rows = await page.getByRole('option').allTextContents();
  await page.keyboard.press('Escape');
  const row = rows.find((r) => r.startsWith(title));
  assert.ok(row, `no palette row ${title} among ${rows.join(' | ')}`);
  return row;
}

const toastTitles = (page) => page.getByTestId('toast').allTextContents();

// Screenshots for a person to look at, when LV_SHOTS names a folder.
const shot = async (page, name) => {
  if (process.env.LV_SHOTS) await page.screenshot({ path: join(process.env.LV_SHOTS, `${name}.png`) });
};

let tls;
let update;
let services;
let browser;
const hosts = [];

before(async () => {
  tls = makeCertificate();
  update = makeUpdate();
  services = await startServices(tls, update);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const h of hosts) await h.stop();
  await services?.close();
  rmSync(work, { recursive: true, force: true });
});

test('without services: the account menu says sign-in is not configured; without lumovessa-mcp nothing can be connected', async () => {
  const home = prepareHome('plain', null);
  const host = await startHost({ LV_TESTHOST_HOME: home, LV_TESTHOST_MCP: '' });
  hosts.push(host);
  const { page, problems, context } = await openPage(browser, host.url + '/');
  const account = page.getByRole('button', { name: 'Account (sign-in not configured)' });
  await account.click();
  const menu = page.getByRole('menu');
  assert.match(await menu.textContent(), /Sign-in not configured.*This build has no account service\..*Lumovessa works fully without an account\./);
  await page.keyboard.press('Escape');

  // The menu's check without a feed.
  await host.post('/_test/menu?id=check_updates');
  await waitFor(async () => (await toastTitles(page)).some((t) => t.startsWith('Updates are not configured in this build')), 'the not-configured toast');

  await host.post('/_test/menu?id=connect_ai');
  const dialog = page.getByRole('dialog', { name: 'AI assistants' });
  await dialog.getByText('The Lumovessa MCP server (lumovessa-mcp) is missing from this installation', { exact: false }).waitFor();
  const cursor = dialog.getByTestId('ai-client-cursor');
  assert.match(await cursor.textContent(), /CursorNot connected/);
  assert.equal(await cursor.getByRole('button', { name: 'Connect' }).isDisabled(), true);
  assert.equal(await dialog.getByRole('button', { name: /^(Connect|Reconnect)$/ }).evaluateAll((bs) => bs.filter((b) => !b.disabled).length), 0);
  await dialog.getByRole('button', { name: 'Other MCP clients' }).click();
  await dialog.getByText('The server command is shown here in the Lumovessa desktop app.').waitFor();
  assert.deepEqual(problems, []);
  await context.close();
});

let host;
let home;
let page;
let problems;
// The built MCP server sits in the desktop program's folder, above the
// test host's.
const mcp = process.env.LV_MCP || join(process.env.LV_TESTHOST, '..', '..', 'lumovessa-mcp');

test('version blocked: the notice over the window, editing off while saving goes on, install falls back to the download page, check again lifts it', async () => {
  services.version = {
    status: 200,
    body: { status: 'blocked', reason: 'blocked_version', latest: '0.6.0', download_url: 'https://lumovessa.org/get' },
  };
  home = prepareHome('services', services);
  const installFolder = join(work, 'installed');
  mkdirSync(installFolder);
  writeFileSync(join(installFolder, 'lumovessa-desktop'), 'version 0.5.2\n');
  host = await startHost({
    LV_TESTHOST_HOME: home,
    LV_TESTHOST_CA_FILE: tls.certFile,
    LV_TESTHOST_UPDATE_KEY: update.publicKey,
    LV_TESTHOST_INSTALL_FOLDER: installFolder,
    LV_TESTHOST_MCP: mcp,
  });
  hosts.push(host);
  // Two unsaved parts, made before the page opens (the page restores them).
  for (const name of ['Plate', 'Bracket']) {
    const part = await host.invoke('new_part', { name });
    const changed = await host.invoke('apply_operations', { modelId: part.value.modelId, ops: [{ op: 'set_parameter', name: 'w', value: 12 }] });
    assert.equal(changed.ok, true, JSON.stringify(changed));
  }
  ({ page, problems } = await openPage(browser, host.url + '/', { outlivesCase: true }));

  // Start-up: each store asked once (that each listens first is the
  // stores' unit test: listening leaves no trace on the host).
  const commands = (await host.recorded()).commands;
  assert.equal(commands.filter((c) => c === 'auth_status').length, 1, commands.join(' '));
  assert.equal(commands.filter((c) => c === 'version_status').length, 1, commands.join(' '));

  const notice = page.getByRole('alertdialog', { name: 'This version is no longer supported' });
  await waitFor(() => notice.isVisible(), 'the notice that the version is withdrawn');
  assert.match(await notice.textContent(), /Lumovessa 0\.5\.2 has a known problem and has been withdrawn\./);
  assert.match(await notice.textContent(), /You have 0\.5\.2 · Latest is 0\.6\.0/);
  assert.match(await notice.textContent(), /Unsaved changes in 2 modelsPlate, Bracket/);
  await shot(page, 'version-blocked');
  // Editing is off; closing, help and the account are not.
  assert.match(await paletteRow(page, 'Open…'), /^Open….*This version is no longer supported/);
  assert.doesNotMatch(await paletteRow(page, 'Close all models'), /no longer supported/);
  assert.doesNotMatch(await paletteRow(page, 'About'), /no longer supported/);

  // Update now with unsaved work asks first; cancelling installs nothing.
  await notice.getByRole('button', { name: 'Update now' }).click();
  const question = page.getByRole('dialog', { name: 'Update with unsaved changes?' });
  await question.waitFor();
  await question.getByRole('button', { name: 'Cancel' }).click();
  assert.ok(!(await host.recorded()).commands.includes('update_install'));

  // Saving goes on: the first part is saved, the second's panel is
  // dismissed, which stops the round; then the last one alone.
  const saved = join(work, 'plate.lvcad');
  await host.scriptDialogs([saved, null]);
  await notice.getByRole('button', { name: 'Save all' }).click();
  await notice.getByText('Unsaved changes in Bracket', { exact: true }).waitFor();
  assert.ok(readFileSync(saved).length > 0);
  // The notice names what is left as soon as the first part is saved; the
  // second part's panel is asked for after that.
  await waitFor(async () => (await host.dialogsShown()).length >= 2, 'the second save panel');
  assert.equal((await host.dialogsShown()).length, 2);

  // Nothing installable: after the question, the download page opens instead.
  await notice.getByRole('button', { name: 'Update now' }).click();
  await question.waitFor();
  await question.getByRole('button', { name: "Don't Save" }).click();
  await notice
    .getByText('The update cannot be installed automatically. The download page was opened in your browser.')
    .waitFor();
  assert.ok((await host.recorded()).openedUrls.includes('https://lumovessa.org/get'));

  // A failed check keeps the block from the cache, with when it was last checked.
  services.version = { status: 503, body: { message: 'maintenance' } };
  await notice.getByRole('button', { name: 'Check again' }).click();
  await notice.getByText(/Last checked today at \d\d:\d\d\. This stays in effect until a check confirms otherwise\./).waitFor();
  // The service now answers "ok": the block is lifted.
  services.version = { status: 200, body: { status: 'ok' } };
  await notice.getByRole('button', { name: 'Check again' }).click();
  await notice.waitFor({ state: 'detached' });
  assert.doesNotMatch(await paletteRow(page, 'Open…'), /no longer supported/);
});

test('updates: nothing offered, then 0.6.0 with its notes; Later hides it until the menu finds it again; install downloads, installs and relaunches', async () => {
  await host.post('/_test/menu?id=check_updates');
  await waitFor(async () => (await toastTitles(page)).some((t) => t.startsWith('Lumovessa is up to date')), 'the up-to-date toast');

  services.feedVersion = '0.6.0';
  await host.post('/_test/menu?id=check_updates');
  const notice = page.getByRole('region', { name: 'Update available' });
  await notice.waitFor();
  assert.match(await notice.textContent(), /^Update available — Lumovessa 0\.6\.0You have 0\.5\.2\. Lumovessa relaunches to finish; you can save your work first\./);
  await notice.getByRole('button', { name: 'What’s new' }).click();
  const notes = notice.getByTestId('release-notes');
  assert.equal(await notes.getByRole('heading').textContent(), 'Faster opening');
  assert.equal(await notes.locator('b').count(), 0);
  assert.match(await notes.textContent(), /<b>markup stays text<\/b>/);

  await notice.getByRole('button', { name: 'Later' }).click();
  await notice.waitFor({ state: 'detached' });
  await host.post('/_test/menu?id=check_updates');
  await notice.waitFor();

  // The unsaved part first asks; then the download, held half-way, then the
  // install and the relaunch.
  let release;
  services.hold = new Promise((r) => (release = r));
  await notice.getByRole('button', { name: 'Install & relaunch' }).click();
  const question = page.getByRole('dialog', { name: 'Update with unsaved changes?' });
  await question.waitFor();
  await question.getByRole('button', { name: "Don't Save" }).click();
  const progress = notice.getByTestId('update-progress');
  await waitFor(async () => /^Downloading…( \d+%)?$/.test((await progress.textContent().catch(() => '')) ?? ''), 'Downloading…');
  await waitFor(async () => /^Downloading… (4\d|50)%$/.test(await progress.textContent()), 'half the package');
  assert.equal(await notice.getByRole('button', { name: 'Later' }).isDisabled(), true);
  await shot(page, 'update-downloading');
  release();
  await waitFor(async () => (await host.recorded()).relaunches === 1, 'the relaunch').catch(async (e) => {
    const lines = (await host.recorded()).log.filter((l) => l.startsWith('[updates]'));
    throw new Error(`${e.message}; the notice says ${await notice.textContent()}; ${lines.join(' | ')}`);
  });
  assert.equal(await progress.textContent(), 'Installing…');
  const installed = join(work, 'installed');
  assert.equal(readFileSync(join(installed, 'lumovessa-desktop'), 'utf8'), 'version 0.6.0\n');
  assert.deepEqual(readdirSync(installed).sort(), ['data.bin', 'lumovessa-desktop']);
  services.hold = null;
});

test('account: Sign in opens the browser and waits; the callback signs in as Jo Ann Lee Bell (JB); Sign out', async () => {
  const signIn = page.getByRole('button', { name: 'Sign in', exact: true });
  await signIn.click();
  const dialog = page.getByRole('dialog', { name: 'Sign in to Lumovessa' });
  await dialog.getByRole('button', { name: 'Continue with Google' }).click();
  await dialog.getByText('Waiting for your browser…').waitFor();
  await shot(page, 'sign-in-waiting');
  const opened = await waitFor(
    async () => (await host.recorded()).openedUrls.find((u) => u.startsWith(`${services.url}/auth/v1/authorize?`)),
    'the browser sent to the account service',
  );
  const address = new URL(opened);
  assert.equal(address.searchParams.get('provider'), 'google');
  const callback = address.searchParams.get('redirect_to');
  assert.match(callback, /^lumovessa:\/\/auth\/callback\?state=/);
  await host.post('/_test/deep-link', `${callback}&code=c0de`);
  await dialog.waitFor({ state: 'detached' });
  await waitFor(async () => (await toastTitles(page)).some((t) => t.startsWith('Signed in as Jo Ann Lee Bell')), 'the signed-in toast');
  const avatar = page.getByRole('button', { name: 'Account: Jo Ann Lee Bell' });
  assert.equal(await avatar.getByTestId('avatar-initials').textContent(), 'JB');
  const token = services.requests.find((r) => r.url.startsWith('/auth/v1/token'));
  assert.match(token.url, /grant_type=pkce/);
  assert.match(token.body, /c0de/);

  await avatar.click();
  await shot(page, 'account-menu');
  assert.match(await page.getByRole('menu').textContent(), /Jo Ann Lee Belljo@example\.org/);
  await page.getByRole('menuitem', { name: 'Sign out' }).click();
  await waitFor(async () => (await toastTitles(page)).some((t) => t.startsWith('Signed out')), 'the signed-out toast');
  await page.getByRole('button', { name: 'Sign in', exact: true }).waitFor();
  assert.ok(services.requests.some((r) => r.url.startsWith('/auth/v1/logout')));
});

test('AI assistants: installed clients in catalogue order, Cursor connected through its preview, the control socket\'s clients in the status line', async () => {
  const assistant = await connectAiClient(host, 'Claude Code');
  await host.post('/_test/menu?id=connect_ai');
  const dialog = page.getByRole('dialog', { name: 'AI assistants' });
  await dialog.waitFor();
  await waitFor(async () => /Connected: Claude Code\./.test(await dialog.getByTestId('ai-status-line').textContent()), 'the connected client');
  await dialog.getByTestId('ai-client-cursor').waitFor();
  const rows = await dialog.locator('li[data-testid^="ai-client-"]').evaluateAll((ls) => ls.map((l) => l.getAttribute('aria-label')));
  assert.deepEqual(rows, ['Cursor', 'Gemini CLI']);
  assert.match(
    await dialog.getByRole('button', { name: /^Not installed \(6\): / }).textContent(),
    /^Not installed \(6\): Claude Desktop, Claude Code, VS Code, Windsurf \/ Devin Desktop, Codex CLI, LM Studio$/,
  );
  const cursor = dialog.getByTestId('ai-client-cursor');
  assert.match(await cursor.textContent(), /Not connected/);
  await cursor.getByRole('button', { name: 'Connect' }).click();
  const config = join(home, '.cursor', 'mcp.json');
  assert.match(await cursor.textContent(), new RegExp(`Lumovessa will add this entry in ${config.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}\\.`));
  assert.match(await cursor.getByLabel('Preview').textContent(), /"lumovessa"/);
  await cursor.getByRole('button', { name: 'Connect Cursor' }).click();
  await cursor.getByText('Connected. Restart Cursor (or toggle Lumovessa in Settings → MCP) to load it.').waitFor();
  await shot(page, 'ai-assistants');
  const entry = JSON.parse(readFileSync(config, 'utf8'));
  assert.equal(entry.mcpServers.lumovessa.command, mcp);
  await waitFor(async () => /CursorConnected/.test(await cursor.textContent()), 'the reloaded row');
  assistant.close();
  assert.deepEqual(problems, []);
});
