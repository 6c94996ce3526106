// Fixtures of the part editor's unit tests: a recording model source, a
// viewer that keeps body keys only, and small part states.
import type { ModelSource } from '../app/modelSource';
import type { SelectionItem } from '../store/types';
import type { UiStore } from '../store/uiStore';
import type { KdmMesh } from '../viewer/kdm';
import { PartController, type PartViewer } from './PartController';
import type { PartDocument, PartFeature, PartReport, PartState } from './partState';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

export interface Call {
  name: string;
  args: unknown[];
}

export type Answer = (args: unknown[]) => unknown;

// A model source whose part methods record their calls and answer from a
// table (a function of the arguments, or a value); an answer that throws
// rejects.
export function recordingSource(answers: Record<string, Answer> = {}) {
  const calls: Call[] = [];
  let changed: ((p: unknown) => void) | null = null;
  const method =
    (name: string) =>
    async (...args: unknown[]) => {
      calls.push({ name, args });
      const a = answers[name];
      if (!a) return null;
      return a(args);
    };
  const source = {
    openFile: method('openFile'),
    fetchMesh: async (path: string) => {
      calls.push({ name: 'fetchMesh', args: [path] });
      if (answers.fetchMesh) await answers.fetchMesh([path]);
      return new ArrayBuffer(8);
    },
    listModels: async () => [],
    closeModel: method('closeModel'),
    newPart: method('newPart'),
    getDocument: method('getDocument'),
    applyOperations: method('applyOperations'),
    rebuildPart: method('rebuildPart'),
    undo: method('undo'),
    redo: method('redo'),
    savePart: method('savePart'),
    exportModel: method('exportModel'),
    convertToPart: method('convertToPart'),
    exportSketchDxf: method('exportSketchDxf'),
    // The program's element names only where the table gives them.
    ...(answers.elementNames ? { elementNames: method('elementNames') } : {}),
    onModelChanged: (h: (p: unknown) => void) => {
      changed = h;
      return () => {
        changed = null;
      };
    },
  } as unknown as ModelSource;
  return {
    source,
    calls,
    emit: (payload: unknown) => changed?.(payload),
    named: (name: string) => calls.filter((c) => c.name === name),
  };
}

export function fakeViewer() {
  const bodies = new Map<string, { color?: string; visible?: boolean; loads: number }>();
  const viewer: PartViewer & { bodies: typeof bodies; fits: number; selection: SelectionItem[]; selectionSets: number } = {
    disposed: false,
    bodies,
    fits: 0,
    selection: [],
    selectionSets: 0,
    getSelection: () => [...viewer.selection],
    setSelection(items) {
      viewer.selection = [...items];
      viewer.selectionSets += 1;
    },
    getMesh: (key) => (bodies.has(key) ? ({} as KdmMesh) : null),
    batchBodies: (fn) => fn(),
    loadBody: (key, _mesh, o = {}) => bodies.set(key, { ...o, loads: (bodies.get(key)?.loads ?? 0) + 1 }),
    setBodyAppearance: () => undefined,
    removeBody: (key) => void bodies.delete(key),
    hasBody: (key) => bodies.has(key),
    bodyIds: () => [...bodies.keys()],
    getStats: () => ({ bodies: bodies.size, triangles: 0, faces: 0, edges: 0 }),
    fitAll() {
      viewer.fits += 1;
    },
    getEdgePolyline: () => null,
    getFacePoint: () => null,
  };
  return viewer;
}

export const fakeDecode = () => ({}) as KdmMesh;

export function feature(id: string, type: string, extra: Partial<PartFeature> = {}): PartFeature {
  return { id, type, ...extra };
}

export function partState(
  features: PartFeature[],
  options: { revision?: number; name?: string; bodies?: string[]; status?: Record<string, [string, string?]>; prefix?: string; extra?: Partial<PartDocument> } = {},
): PartState {
  const revision = options.revision ?? 1;
  const prefix = options.prefix ?? `r${revision}`;
  const report: PartReport = {
    revision,
    bodies: (options.bodies ?? []).map((b) => ({
      bodyId: b,
      meshPath: `mesh/m1/${prefix}/${b}`,
      name: b,
      bbox: { min: [0, 0, 0], max: [40, 30, 20] },
      exact: true,
    })),
    features: features.map((f) => {
      const s = options.status?.[f.id];
      return { id: f.id, status: s?.[0] ?? 'ok', ...(s?.[1] !== undefined ? { message: s[1] } : {}), ms: 1 };
    }),
    errors: Object.values(options.status ?? {}).filter((s) => s[0] === 'error').length,
  };
  return { document: { name: options.name ?? 'Part 1', features, ...options.extra }, report };
}

// A controller over `source` for the part m1 of `store`, opened as `state`;
// started (listening to the source's changes) unless asked not to.
export function openPart(store: UiStore, source: ModelSource, state: PartState, options: { start?: boolean } = {}): PartController {
  const controller = new PartController({ source, engine: fakeViewer(), store, nextColor: () => '#111111', decode: fakeDecode });
  if (options.start ?? true) controller.start();
  store.addModel({ modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'part', revision: 1 });
  store.setPart('m1', state as never);
  return controller;
}
