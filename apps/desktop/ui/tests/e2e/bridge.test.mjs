// The page and the bridge over the real back end: command round trips,
// events from the shell, meshes through the `kmesh` scheme, the policy.
import assert from 'node:assert/strict';
import { pagePerFile, sharedHostAndBrowser, test } from './harness.mjs';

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
