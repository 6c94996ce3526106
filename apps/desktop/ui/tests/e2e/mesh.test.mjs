// Display meshes from the real kernel through the page: the kmesh scheme
// hands the page exactly the stored bytes (404 for anything else), and the
// page's reader decodes the kernel's own encoding of a box.
import assert from 'node:assert/strict';
import { pagePerFile, sharedHostAndBrowser, test } from './harness.mjs';

const shared = sharedHostAndBrowser();
const open = pagePerFile(() => shared);

test('the kernel\'s box decodes to 12 triangles, 6 faces and 12 edges with the kernel\'s ids', async () => {
  const { page, problems } = await open(shared.host.url + '/test/bridge.html');
  const summary = await page.evaluate(() => window.lvDecodeUrl('/_test/kernel-box.kdm'));
  const ids = JSON.parse((await shared.host.request('GET', '/_test/kernel-box.json')).text);
  assert.equal(summary.triangles, 12);
  assert.equal(summary.faces, 6);
  assert.equal(summary.edges, 12);
  assert.deepEqual([...summary.faceIds].sort((a, b) => a - b), [...ids.faceIds].sort((a, b) => a - b));
  assert.deepEqual([...summary.edgeIds].sort((a, b) => a - b), [...ids.edgeIds].sort((a, b) => a - b));
  assert.deepEqual(problems, []);
});

test('a part\'s body mesh reaches the page byte for byte through kmesh; an unknown path is not found', async () => {
  const created = await shared.host.invoke('new_part', { name: 'Block' });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const modelId = created.value.modelId;
  const applied = await shared.host.invoke('apply_operations', {
    modelId,
    ops: [{ op: 'add_feature', feature: { type: 'box', size: [10, 20, 30] } }],
  });
  assert.equal(applied.ok, true, JSON.stringify(applied.value));
  const model = await shared.host.invoke('get_model', { modelId });
  const body = model.value.bodies[0];
  assert.ok(body?.meshPath, JSON.stringify(model.value));

  const { page } = await open(shared.host.url + '/test/bridge.html');
  const seen = await page.evaluate((path) => window.lvReadMesh(path), body.meshPath);
  const direct = await fetch(`${shared.host.url}/kmesh/${encodeURIComponent(body.meshPath)}`);
  assert.equal(direct.status, 200);
  const stored = new Uint8Array(await direct.arrayBuffer());
  assert.equal(Array.isArray(seen), true, String(seen));
  assert.equal(seen.length, stored.length);
  assert.deepEqual(Buffer.from(seen), Buffer.from(stored));
  assert.deepEqual(Buffer.from(stored.subarray(0, 4)).toString('latin1'), 'KDM1');
  const decoded = await page.evaluate((path) => window.lvDecodeUrl(`/kmesh/${encodeURIComponent(path)}`), body.meshPath);
  assert.equal(decoded.triangles, body.triangleCount);
  assert.equal(decoded.faces, body.faceCount);
  assert.equal(decoded.edges, body.edgeCount);

  const missing = await page.evaluate(() => window.lvReadMesh('mesh/m999/r1/b1'));
  assert.equal(missing, 'No mesh at mesh/m999/r1/b1');
  assert.equal((await fetch(`${shared.host.url}/kmesh/${encodeURIComponent('mesh/m999/r1/b1')}`)).status, 404);
});
