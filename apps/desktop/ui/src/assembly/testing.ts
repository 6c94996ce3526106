// Fixtures of the assembly editor's unit tests: a recording model source
// with the assembly methods, a viewer that keeps what it was told, and
// small assembly states.
import type { ModelSource } from '../app/modelSource';
import { recordingSource as partRecordingSource } from '../part/testing';
import { OwnChanges } from '../lib/ownChanges';
import { UiStore } from '../store/uiStore';
import { encodeKdm, square } from '../viewer/kdmTestData';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import { AssemblyController } from './AssemblyController';
import type { AssemblyState } from './types';

// The part editor's recording source with the assembly methods added, and
// display meshes that decode.
export function recordingSource(answers: Record<string, (args: unknown[]) => unknown> = {}) {
  const rec = partRecordingSource(answers);
  const source = rec.source as unknown as Record<string, unknown>;
  const names = ['newAssembly', 'getAssembly', 'applyAssemblyOperations', 'solveAssembly', 'assemblyBom', 'checkInterference', 'mateOptions', 'saveAssembly', 'saveTextFile', 'pickComponentFile'];
  for (const n of names) {
    source[n] = async (...args: unknown[]) => {
      rec.calls.push({ name: n, args });
      return answers[n] ? answers[n](args) : null;
    };
  }
  source.fetchMesh = async (path: string) => {
    rec.calls.push({ name: 'fetchMesh', args: [path] });
    if (answers.fetchMesh) await answers.fetchMesh([path]);
    return encodeKdm(square);
  };
  return { ...rec, source: source as unknown as ModelSource };
}

export interface FakeBody {
  color?: string;
  visible?: boolean;
  loads: number;
  transform: readonly number[] | null;
  positions: Float32Array;
}

export function fakeViewer() {
  const bodies = new Map<string, FakeBody>();
  const viewer = {
    bodies,
    fits: 0,
    disposed: false,
    isDisposed: () => viewer.disposed,
    batchBodies: <T>(fn: () => T) => fn(),
    loadBody: (key: string, mesh: { positions: Float32Array }, o: { color?: string; visible?: boolean } = {}) =>
      bodies.set(key, { ...o, loads: (bodies.get(key)?.loads ?? 0) + 1, transform: null, positions: mesh.positions }),
    setBodyAppearance: () => undefined,
    setBodyColor: (key: string, color: string) => {
      const b = bodies.get(key);
      if (b) b.color = color;
    },
    setBodyTransform: (key: string, m: readonly number[] | null) => {
      const b = bodies.get(key);
      if (b) b.transform = m;
    },
    removeBody: (key: string) => void bodies.delete(key),
    hasBody: (key: string) => bodies.has(key),
    bodyIds: () => [...bodies.keys()],
    getStats: () => ({ bodies: bodies.size, triangles: 0, faces: 0, edges: 0 }),
    fitAll() {
      viewer.fits += 1;
    },
  };
  return viewer;
}

export function translation(x: number, y = 0, z = 0): number[] {
  return [1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1];
}

export interface ComponentSpec {
  id: string;
  x?: number;
  fixed?: boolean;
  dof?: number;
  status?: string;
  definition?: string;
  color?: string;
  size?: number;
}

// An assembly of boxes along x: each component one body "b0" whose mesh
// path is its definition's.
export function assemblyState(components: ComponentSpec[], options: { revision?: number; name?: string; mates?: AssemblyState['document']['mates']; mateReports?: AssemblyState['report']['mates']; solve?: AssemblyState['report']['solve']; errors?: number } = {}): AssemblyState {
  return {
    document: {
      name: options.name ?? 'Assembly 1',
      components: components.map((c) => ({ id: c.id, source: { path: `/p/${c.definition ?? c.id}.lvcad` }, ...(c.fixed ? { fixed: true } : {}), ...(c.color ? { color: c.color } : {}) })),
      mates: options.mates ?? [],
    },
    report: {
      revision: options.revision ?? 1,
      errors: options.errors ?? 0,
      regenMs: 5,
      solve: options.solve ?? { status: 'under_constrained', dof: 6 },
      components: components.map((c) => ({
        id: c.id,
        name: c.id.toUpperCase(),
        status: c.status ?? 'ok',
        fixed: c.fixed ?? false,
        dof: c.dof ?? (c.fixed ? 0 : 6),
        bbox: { min: [c.x ?? 0, 0, 0], max: [(c.x ?? 0) + (c.size ?? 10), 10, 10] },
        matrix: translation(c.x ?? 0),
        definition: c.definition ?? c.id,
      })),
      bodies: components.map((c) => ({
        bodyId: `${c.id}/b0`,
        componentId: c.id,
        name: c.id,
        meshPath: `mesh/m1/${c.definition ?? c.id}/b0`,
        transform: translation(c.x ?? 0),
        bbox: { min: [c.x ?? 0, 0, 0], max: [(c.x ?? 0) + (c.size ?? 10), 10, 10] },
        faceCount: 6,
        edgeCount: 12,
        triangleCount: 12,
        volume: 1000,
        exact: true,
      })),
      mates: options.mateReports ?? [],
    },
  };
}

export function controllerFixture(answers: Record<string, (args: unknown[]) => unknown> = {}, options: { author?: string } = {}) {
  const rec = recordingSource(answers);
  const store = new UiStore();
  const viewer = fakeViewer();
  const colours = ['#c3ccd6', '#d6cbb4', '#bccdbd', '#cbbfd3', '#b9cbd9', '#d4bdb8'];
  let next = 0;
  const own = new OwnChanges({ setTimer: (run) => void Promise.resolve().then(run), clearTimer: () => undefined });
  const controller = new AssemblyController({
    store,
    source: rec.source,
    engine: () => viewer as unknown as ViewerEngine,
    nextColor: () => colours[next++ % colours.length],
    externalAuthor: options.author,
    own,
  });
  return { ...rec, store, viewer, controller, own };
}
