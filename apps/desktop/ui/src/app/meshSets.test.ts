import { describe, expect, it } from 'vitest';
import { KdmReader } from '../viewer/kdm';
import { encodeKdm, square } from '../viewer/kdmTestData';
import { fetchMeshes, fetchMeshesInSets, kMeshFetchesInFlight, planMeshSets, readMeshSet } from './meshSets';

// The program's layout of a mesh set, written from its entries.
function encodeSet(entries: [string, Uint8Array][], count = entries.length): ArrayBuffer {
  const pad = (n: number) => (n + 3) & ~3;
  const ids = entries.map(([id]) => new TextEncoder().encode(id));
  const size = 16 + entries.reduce((n, [, mesh], i) => n + 8 + pad(ids[i].length) + pad(mesh.length), 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x534d444b, true);
  view.setUint32(4, 1, true);
  view.setUint32(8, count, true);
  let at = 16;
  entries.forEach(([, mesh], i) => {
    view.setUint32(at, ids[i].length, true);
    view.setUint32(at + 4, mesh.length, true);
    out.set(ids[i], at + 8);
    at += 8 + pad(ids[i].length);
    out.set(mesh, at);
    at += pad(mesh.length);
  });
  return out.buffer;
}

const bytes = (text: string) => new TextEncoder().encode(text);

// A stand-in for the program's kmesh scheme over `meshes` (path → bytes):
// one-body paths and sets of bodies of one source, 404 for anything
// missing, as the program answers.
function fakeScheme(meshes: Map<string, Uint8Array>) {
  const requests: string[] = [];
  let inFlight = 0;
  let most = 0;
  const fetchOne = async (path: string): Promise<ArrayBuffer> => {
    requests.push(path);
    inFlight += 1;
    most = Math.max(most, inFlight);
    await new Promise((r) => setTimeout(r, requests.length % 3));
    inFlight -= 1;
    const notFound = { code: 'not_found', message: `mesh ${path}: HTTP 404` };
    const s = path.split('/');
    if (s[0] === 'meshes') {
      const revision = s.length > 2 && /^r\d+$/.test(s[2]);
      const source = revision ? `mesh/${s[1]}/${s[2]}` : `mesh/${s[1]}`;
      const ids = s.slice(revision ? 3 : 2);
      const found = ids.map((id) => meshes.get(`${source}/${id}`));
      if (found.some((m) => !m)) throw notFound;
      return encodeSet(ids.map((id, i) => [id, found[i]!]));
    }
    const m = meshes.get(path);
    if (!m) throw notFound;
    return m.slice().buffer;
  };
  return { fetchOne, requests, most: () => most };
}

const text = (b: ArrayBuffer | Uint8Array) => new TextDecoder().decode(b);

describe('mesh sets', () => {
  it('plans sets per source in the order the paths come, and leaves other shapes alone', () => {
    const paths = [
      'mesh/m1/b0',
      'mesh/m2/r7/b0',
      'mesh/m1/b1',
      'mesh/m2/r7/b4',
      'mesh/m2/r8/b0', // another revision: its own source, alone
      'mesh/m5/c3/b0', // an assembly's: never in a set
      'mesh/m1/b2',
      'mesh/m1/b0', // a repeat stays in the set
      'mesh/m3/preview2/b1',
      'mesh/m3/preview2/b2',
      'mesh/m1/a/b/c',
      'mesh//b0',
      'other/m1/b0',
    ];
    const plan = planMeshSets(paths, 3);
    expect(plan.sets).toEqual([
      { path: 'meshes/m1/b0/b1/b2', bodyIds: ['b0', 'b1', 'b2'], indices: [0, 2, 6] },
      { path: 'meshes/m2/r7/b0/b4', bodyIds: ['b0', 'b4'], indices: [1, 3] },
      { path: 'meshes/m3/preview2/b1/b2', bodyIds: ['b1', 'b2'], indices: [8, 9] },
    ]);
    // The fourth body of m1 is a chunk of one: a one-body request.
    expect(plan.singles).toEqual([4, 5, 7, 10, 11, 12]);
    expect(planMeshSets([])).toEqual({ sets: [], singles: [] });
  });

  it('reads a set in place and refuses a malformed one', () => {
    const mesh = new Uint8Array(encodeKdm(square));
    const set = encodeSet([
      ['b1', mesh],
      ['bödy', bytes('odd')],
      ['', new Uint8Array(0)],
    ]);
    const entries = readMeshSet(set);
    expect(entries.map((e) => e.bodyId)).toEqual(['b1', 'bödy', '']);
    expect(entries[0].bytes.buffer).toBe(set);
    expect(entries[0].bytes.byteOffset % 4).toBe(0);
    expect(KdmReader.decode(entries[0].bytes).triangleCount).toBe(KdmReader.decode(mesh).triangleCount);
    expect(text(entries[1].bytes)).toBe('odd');

    const header = (magic: number, version: number, count: number) => {
      const b = new ArrayBuffer(16);
      const v = new DataView(b);
      v.setUint32(0, magic, true);
      v.setUint32(4, version, true);
      v.setUint32(8, count, true);
      return b;
    };
    const cases: [string, ArrayBuffer, string][] = [
      ['short', new ArrayBuffer(12), 'too-short'],
      ['magic', header(0x314d444b, 1, 0), 'bad-magic'],
      ['version', header(0x534d444b, 2, 0), 'bad-version'],
      ['count past the end', header(0x534d444b, 1, 1), 'bad-size'],
      ['entry past the end', set.slice(0, set.byteLength - 4), 'bad-size'],
      ['bytes after the last entry', encodeSet([['b1', mesh]], 0), 'bad-size'],
    ];
    for (const [what, b, code] of cases) expect(() => readMeshSet(b), what).toThrow(expect.objectContaining({ code }));
  });

  it('fetches many bodies in a few requests, a few at a time, in path order', async () => {
    const meshes = new Map<string, Uint8Array>();
    const paths: string[] = [];
    for (let i = 0; i < 300; ++i) {
      paths.push(`mesh/m1/b${i}`);
      meshes.set(`mesh/m1/b${i}`, bytes(`m1 body ${i}`));
    }
    for (let i = 0; i < 5; ++i) {
      paths.splice(i * 7, 0, `mesh/m2/r3/b${i}`);
      meshes.set(`mesh/m2/r3/b${i}`, bytes(`m2 body ${i}`));
    }
    paths.push('mesh/m4/c1/b0');
    meshes.set('mesh/m4/c1/b0', bytes('assembly body'));
    const scheme = fakeScheme(meshes);
    const got = await fetchMeshesInSets(paths, scheme.fetchOne, 128);
    expect(got.map(text)).toEqual(paths.map((p) => text(meshes.get(p)!)));
    // 300 bodies in sets of 128, the revision's five in one, the assembly's alone.
    expect(scheme.requests).toHaveLength(5);
    expect(scheme.requests.filter((r) => r.startsWith('meshes/m1/'))).toHaveLength(3);

    const many = fakeScheme(meshes);
    const ones = paths.slice(5, 45);
    expect((await fetchMeshesInSets(ones, many.fetchOne, 2)).map(text)).toEqual(ones.map((p) => text(meshes.get(p)!)));
    expect(many.most()).toBe(kMeshFetchesInFlight);
  });

  it('names the missing mesh when a set is refused, and fails on a set of other bodies', async () => {
    const meshes = new Map([
      ['mesh/m1/b0', bytes('zero')],
      ['mesh/m1/b1', bytes('one')],
    ]);
    const scheme = fakeScheme(meshes);
    await expect(fetchMeshesInSets(['mesh/m1/b0', 'mesh/m1/b9', 'mesh/m1/b1'], scheme.fetchOne)).rejects.toEqual({
      code: 'not_found',
      message: 'mesh mesh/m1/b9: HTTP 404',
    });
    expect(scheme.requests[0]).toBe('meshes/m1/b0/b9/b1');

    const wrong = async (path: string) => (path.startsWith('meshes/') ? encodeSet([['b1', bytes('one')], ['b0', bytes('zero')]]) : new ArrayBuffer(0));
    await expect(fetchMeshesInSets(['mesh/m1/b0', 'mesh/m1/b1'], wrong)).rejects.toMatchObject({ code: 'io' });
    const failing = async () => {
      throw { code: 'io', message: 'HTTP 500' };
    };
    await expect(fetchMeshesInSets(['mesh/m1/b0', 'mesh/m1/b1'], failing)).rejects.toEqual({ code: 'io', message: 'HTTP 500' });
  });

  it('reads a source without sets one path at a time', async () => {
    const asked: string[] = [];
    const source = {
      fetchMesh: async (p: string) => {
        asked.push(p);
        return bytes(p).buffer;
      },
    };
    expect((await fetchMeshes(source, ['mesh/m1/b0', 'mesh/m1/b1'])).map(text)).toEqual(['mesh/m1/b0', 'mesh/m1/b1']);
    expect(asked).toEqual(['mesh/m1/b0', 'mesh/m1/b1']);
  });
});
