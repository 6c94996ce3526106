import { describe, expect, it } from 'vitest';
import type { ModelSource } from '../../app/modelSource';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import { encodeKdm, square } from '../../viewer/kdmTestData';
import type { ViewerEngine } from '../../viewer/ViewerEngine';
import { kMeshFetchesInFlight, mapBounded } from '../../app/meshSets';
import { kBodyColors, loadBodies } from './modelLoading';

describe('model loading', () => {
  it('runs a bounded number of requests at once, keeps item order, and stops at the first failure', async () => {
    let running = 0;
    let most = 0;
    const started: number[] = [];
    const run = async (n: number) => {
      started.push(n);
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, (n * 7) % 5));
      running -= 1;
      if (n < 0) throw new Error(`mesh ${n}: HTTP 404`);
      return n * 2;
    };
    const items = Array.from({ length: 40 }, (_, i) => i);
    expect(await mapBounded(items, 8, run)).toEqual(items.map((n) => n * 2));
    expect(most).toBe(8);
    expect(await mapBounded([], 8, run)).toEqual([]);
    started.length = 0;
    await expect(mapBounded([1, -1, 2, 3, 4, 5], 1, run)).rejects.toThrow('mesh -1: HTTP 404');
    expect(started).toEqual([1, -1]);
  });

  it('loads a model in one viewer batch with one store update for colours and one for shown meshes', async () => {
    const n = 20;
    const summary = {
      modelId: 'm1',
      bodies: Array.from({ length: n }, (_, i) => ({ bodyId: `b${i}`, meshPath: `mesh/m1/b${i}` })),
    } as unknown as ModelSummary;
    let inFlight = 0;
    let most = 0;
    const source = {
      fetchMesh: async () => {
        inFlight += 1;
        most = Math.max(most, inFlight);
        await new Promise((r) => setTimeout(r, 1));
        inFlight -= 1;
        return encodeKdm(square);
      },
    } as unknown as ModelSource;
    const loaded: string[] = [];
    let depth = 0;
    let batches = 0;
    const engine = {
      batchBodies: (fn: () => void) => {
        batches += 1;
        depth += 1;
        fn();
        depth -= 1;
      },
      loadBody: (key: string) => {
        expect(depth).toBe(1);
        loaded.push(key);
      },
    } as unknown as ViewerEngine;
    const store = new UiStore();
    let updates = 0;
    store.subscribe(() => void (updates += 1));
    expect(await loadBodies(summary, source, engine, store, () => false)).toBe('loaded');
    expect(loaded).toEqual(summary.bodies.map((b) => `m1/${b.bodyId}`));
    expect(batches).toBe(1);
    expect(most).toBe(kMeshFetchesInFlight);
    expect(updates).toBe(2);
    expect(Object.keys(store.getState().bodyColors)).toHaveLength(n);
    expect(store.getState().shownMeshes['m1/b7']).toBe('mesh/m1/b7');
    expect(await loadBodies(summary, source, engine, store, () => true)).toBe('disposed');
  });

  it('colours the bodies of a file opened again as before: the turn is counted within each model', async () => {
    const source = { fetchMesh: async () => encodeKdm(square) } as unknown as ModelSource;
    const engine = { batchBodies: (fn: () => void) => fn(), loadBody: () => undefined } as unknown as ViewerEngine;
    const store = new UiStore();
    const model = (modelId: string, n: number) =>
      ({ modelId, bodies: Array.from({ length: n }, (_, i) => ({ bodyId: `b${i}`, meshPath: `mesh/${modelId}/b${i}` })) }) as unknown as ModelSummary;
    const colours = (modelId: string, n: number) => Array.from({ length: n }, (_, i) => store.getState().bodyColors[`${modelId}/b${i}`]);
    // The same two-body file opened three times, with another model between.
    await loadBodies(model('c1', 2), source, engine, store, () => false);
    await loadBodies(model('c2', 3), source, engine, store, () => false);
    await loadBodies(model('c3', 2), source, engine, store, () => false);
    expect(colours('c1', 2)).toEqual(kBodyColors.slice(0, 2));
    expect(colours('c3', 2)).toEqual(colours('c1', 2));
    expect(colours('c2', 3)).toEqual(kBodyColors.slice(0, 3));
  });
});
