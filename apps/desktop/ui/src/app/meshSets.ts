// Many bodies' meshes in a few requests. Each request of the kmesh scheme
// costs the same few milliseconds in the window whatever it carries, so the
// bodies of one model (one imported model, or one revision or preview of a
// part) are asked for together as a mesh set:
//
//   mesh/m3/b0, mesh/m3/b1            →  meshes/m3/b0/b1
//   mesh/m2/r7/b0, mesh/m2/r7/b4      →  meshes/m2/r7/b0/b4
//
// The answer holds the bodies' KDM1 buffers one after another, each on a
// 4-byte boundary, so that they decode in place (see readMeshSet). A path
// of any other shape (an assembly's) is fetched alone. A set with a body
// the program does not hold answers 404 as a whole; its paths are then
// fetched alone, so that a missing mesh fails under its own path as a
// one-body request does.
import { KdmError } from '../viewer/kdm';
import type { ModelSource } from './modelSource';

export const kMeshSetMagic = 0x534d444b; // "KDMS"
const kMeshSetVersion = 1;
const kHeaderBytes = 16;

// Bodies in one set request: a set's URL stays short, and several sets of
// a large model travel at once.
export const kBodiesPerSet = 128;

export interface MeshSetEntry {
  bodyId: string;
  bytes: Uint8Array;
}

// The model part of a one-body path and its body id; null for a path that
// does not take part in sets (an assembly's, or one of another shape).
export function meshSetSource(meshPath: string): { source: string; bodyId: string } | null {
  const s = meshPath.split('/');
  if (s[0] !== 'mesh' || s.some((x) => x === '')) return null;
  if (s.length === 3) return { source: s[1], bodyId: s[2] };
  if (s.length === 4 && /^(r|preview)\d+$/.test(s[2])) return { source: `${s[1]}/${s[2]}`, bodyId: s[3] };
  return null;
}

export interface MeshSetPlan {
  sets: { path: string; bodyIds: string[]; indices: number[] }[];
  singles: number[];
}

// Which requests fetch `paths`: sets of at most `perSet` bodies of one
// source each (in the order the paths come), and the paths fetched alone.
export function planMeshSets(paths: readonly string[], perSet = kBodiesPerSet): MeshSetPlan {
  const bySource = new Map<string, { bodyIds: string[]; indices: number[] }[]>();
  const singles: number[] = [];
  paths.forEach((p, i) => {
    const key = meshSetSource(p);
    if (!key) {
      singles.push(i);
      return;
    }
    let chunks = bySource.get(key.source);
    if (!chunks) bySource.set(key.source, (chunks = []));
    let last = chunks[chunks.length - 1];
    if (!last || last.indices.length >= perSet) chunks.push((last = { bodyIds: [], indices: [] }));
    last.bodyIds.push(key.bodyId);
    last.indices.push(i);
  });
  const sets: MeshSetPlan['sets'] = [];
  for (const [source, chunks] of bySource) {
    for (const c of chunks) {
      // One body alone is its own one-body request, which every program serves.
      if (c.indices.length === 1) singles.push(c.indices[0]);
      else sets.push({ path: `meshes/${source}/${c.bodyIds.join('/')}`, ...c });
    }
  }
  singles.sort((a, b) => a - b);
  return { sets, singles };
}

// The entries of a mesh set, as views over `buffer` (no copy).
export function readMeshSet(buffer: ArrayBuffer): MeshSetEntry[] {
  const length = buffer.byteLength;
  if (length < kHeaderBytes) throw new KdmError('too-short', `mesh set is ${length} bytes, header needs ${kHeaderBytes}`);
  const view = new DataView(buffer);
  const magic = view.getUint32(0, true);
  if (magic !== kMeshSetMagic) throw new KdmError('bad-magic', `bad mesh set magic 0x${magic.toString(16).padStart(8, '0')}`);
  const version = view.getUint32(4, true);
  if (version !== kMeshSetVersion) throw new KdmError('bad-version', `unsupported mesh set version ${version}`);
  const count = view.getUint32(8, true);
  const decoder = new TextDecoder();
  const out: MeshSetEntry[] = [];
  let at = kHeaderBytes;
  const pad = (n: number) => (n + 3) & ~3;
  for (let i = 0; i < count; ++i) {
    if (at + 8 > length) throw new KdmError('bad-size', `mesh set entry ${i} starts past the end (${length} bytes)`);
    const idLength = view.getUint32(at, true);
    const meshLength = view.getUint32(at + 4, true);
    const idAt = at + 8;
    const meshAt = idAt + pad(idLength);
    const next = meshAt + pad(meshLength);
    if (next > length) throw new KdmError('bad-size', `mesh set entry ${i} ends past the end (${length} bytes)`);
    out.push({ bodyId: decoder.decode(new Uint8Array(buffer, idAt, idLength)), bytes: new Uint8Array(buffer, meshAt, meshLength) });
    at = next;
  }
  if (at !== length) throw new KdmError('bad-size', `mesh set of ${count} meshes is ${length} bytes, its entries end at ${at}`);
  return out;
}

// Requests in flight at once. The web view holds only a few connections
// per origin; a few hundred requests queued in it at once took longer than
// the same requests fed to it a handful at a time.
export const kMeshFetchesInFlight = 8;

// The results of `run` over every item, in item order, with at most `limit`
// runs at a time; the first failure rejects (no new run starts after it).
export async function mapBounded<T, R>(items: readonly T[], limit: number, run: (item: T) => Promise<R>): Promise<R[]> {
  const out = new Array<R>(items.length);
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && next < items.length) {
      const i = next++;
      try {
        out[i] = await run(items[i]);
      } catch (e) {
        failed = true;
        throw e;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return out;
}

function isNotFound(e: unknown): boolean {
  return typeof e === 'object' && e !== null && (e as { code?: unknown }).code === 'not_found';
}

export type MeshBytes = ArrayBuffer | Uint8Array;

// The meshes of `paths`, in order, through `fetchOne` (which reads any
// kmesh path): sets where the paths allow, the rest one by one, at most
// kMeshFetchesInFlight requests at once. The first failure rejects.
export async function fetchMeshesInSets(
  paths: readonly string[],
  fetchOne: (path: string) => Promise<ArrayBuffer>,
  perSet = kBodiesPerSet,
): Promise<MeshBytes[]> {
  const plan = planMeshSets(paths, perSet);
  const out = new Array<MeshBytes>(paths.length);
  const single = async (i: number) => {
    out[i] = await fetchOne(paths[i]);
  };
  const jobs: (() => Promise<void>)[] = plan.sets.map((set) => async () => {
    let buffer: ArrayBuffer;
    try {
      buffer = await fetchOne(set.path);
    } catch (e) {
      if (!isNotFound(e)) throw e;
      // A body of the set is missing: each path alone says which.
      await Promise.all(set.indices.map(single));
      return;
    }
    const entries = readMeshSet(buffer);
    if (entries.length !== set.indices.length || entries.some((e, k) => e.bodyId !== set.bodyIds[k])) {
      throw { code: 'io', message: `mesh set ${set.path}: the answer holds other bodies` };
    }
    entries.forEach((e, k) => (out[set.indices[k]] = e.bytes));
  });
  for (const i of plan.singles) jobs.push(() => single(i));
  await mapBounded(jobs, kMeshFetchesInFlight, (job) => job());
  return out;
}

// The meshes of `paths` from `source`, in order: in sets when the source
// reads them, else one request each, a few at a time.
export function fetchMeshes(source: Pick<ModelSource, 'fetchMesh' | 'fetchMeshes'>, paths: readonly string[]): Promise<MeshBytes[]> {
  if (source.fetchMeshes) return source.fetchMeshes(paths);
  return mapBounded(paths, kMeshFetchesInFlight, (p) => source.fetchMesh(p));
}
