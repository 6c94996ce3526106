// The page and the bridge over the real back end: command round trips,
// events from the shell, meshes through the `kmesh` scheme, the policy.
import assert from 'node:assert/strict';
import { connectAiClient, pagePerFile, sharedHostAndBrowser, startHost, test, waitFor } from './harness.mjs';

const shared = sharedHostAndBrowser();
const open = pagePerFile(() => shared);

test('the page shows the program\'s kernel by its display name, with no script error or policy violation', async () => {
  const { page, problems } = await open(shared.host.url + '/');
  const expected = await shared.host.invoke('backend_info');
  assert.equal(expected.value.kernel, 'lumovessa-kernel');
  assert.equal(await page.getByTestId('kernel-name').textContent(), 'Lumovessa kernel');
  assert.deepEqual(problems, []);
  const csp = (await page.request.get(shared.host.url + '/')).headers()['content-security-policy'];
  assert.match(csp, /default-src 'self'/);
  assert.match(csp, /frame-ancestors 'none'/);
});

test('a command round trip shows its reply, and a failing command its error text', async () => {
  const { page, problems } = await open(shared.host.url + '/test/bridge.html');
  await page.getByRole('button', { name: 'Run' }).click();
  await page.getByText(/^ok \{"kernel"/).waitFor();
  await page.getByLabel('Command').fill('close_model');
  await page.getByLabel('Arguments').fill('{"modelId":"m404"}');
  await page.getByRole('button', { name: 'Run' }).click();
  await page.getByText(/^error /).waitFor();
  const shown = await page.getByLabel('Result').textContent();
  const direct = await shared.host.invoke('close_model', { modelId: 'm404' });
  assert.equal(direct.ok, false);
  const hint = direct.value.hint ? ` (${direct.value.hint})` : '';
  assert.equal(shown, `error ${direct.value.message}${hint}`);
  await page.getByLabel('Command').fill('no_such_command');
  await page.getByRole('button', { name: 'Run' }).click();
  await page.getByText('error unknown command `no_such_command`').waitFor();
  assert.deepEqual(problems, []);
  const recorded = await shared.host.recorded();
  assert.ok(recorded.commands.includes('no_such_command'));
});

test('a menu item chosen in the native menu reaches the page\'s listener', async () => {
  const { page } = await open(shared.host.url + '/test/bridge.html');
  await shared.host.post('/_test/menu?id=view_front');
  await shared.host.post('/_test/menu?id=fit_all');
  const items = page.getByLabel('Menu events').getByRole('listitem');
  await items.nth(1).waitFor();
  assert.deepEqual(await items.allTextContents(), ['view_front', 'fit_all']);
});

test('a wait and a pending request fail at once, saying how, when a test host ends unasked; a host ended on purpose is not waited on', async () => {
  const doomed = await startHost();
  try {
    const client = await connectAiClient(doomed, 'Test Assistant');
    // A request answered before the end and another sent after it.
    const pending = assert.rejects(
      client.call('list_models').then(() => client.call('list_models')),
      /^Error: the control server (closed|has closed) the connection/,
    );
    const waiting = assert.rejects(
      waitFor(() => false, 'what never comes'),
      /^Error: waiting for what never comes: the test host at http:\/\/127\.0\.0\.1:\d+ ended unasked \(signal SIGKILL\)/,
    );
    process.kill(doomed.pid, 'SIGKILL');
    await waiting;
    await pending;
    client.close();
  } finally {
    await doomed.stop();
  }
  // The file's own host and browser still run: a wait on them is answered.
  assert.equal(await waitFor(async () => (await shared.host.invoke('backend_info')).ok, 'the file\'s host'), true);
});
