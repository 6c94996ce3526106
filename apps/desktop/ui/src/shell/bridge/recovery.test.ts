import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import {
  closeAllAsking,
  type CloseFlowDeps,
  closeModelAsking,
  readRecoveryEntries,
  RecoveryAutosave,
  runCloseGuard,
  type UnsavedAnswer,
  type UnsavedQuestion,
} from './recovery';

const model = (modelId: string, more: Partial<ModelSummary> = {}): ModelSummary => ({
  modelId,
  name: `Part ${modelId}`,
  sourcePath: '',
  units: 'mm',
  bodies: [],
  bbox: { min: [0, 0, 0], max: [0, 0, 0] },
  warnings: [],
  loadMs: 0,
  kind: 'part',
  revision: 1,
  dirty: true,
  ...more,
});

const flush = async () => {
  for (let i = 0; i < 5; ++i) await Promise.resolve();
};

function recoveryPort() {
  const calls: string[] = [];
  let failSnapshot = false;
  return {
    calls,
    failNext: () => (failSnapshot = true),
    port: {
      list: async () => [],
      open: async () => model('x'),
      discard: async () => undefined,
      snapshot: async (id: string) => {
        calls.push(`snapshot ${id}`);
        if (failSnapshot) {
          failSnapshot = false;
          throw new Error('disk full');
        }
      },
      remove: async (id: string) => void calls.push(`remove ${id}`),
    },
  };
}

describe('recovery autosave', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('snapshots each dirty model once per revision and removes it once clean', async () => {
    const store = new UiStore({ prefs: { autosaveSeconds: 15 } });
    const r = recoveryPort();
    const autosave = new RecoveryAutosave(store, r.port);
    store.addModel(model('p1'));
    store.addModel(model('imp', { kind: 'imported' }));
    store.addModel(model('d1', { kind: 'drawing', dirty: false }));
    vi.advanceTimersByTime(15_000);
    vi.advanceTimersByTime(15_000);
    expect(r.calls).toEqual(['snapshot p1']);
    store.updateModel(model('p1', { revision: 2 }));
    vi.advanceTimersByTime(15_000);
    expect(r.calls).toEqual(['snapshot p1', 'snapshot p1']);
    store.markSaved('p1', 2);
    vi.advanceTimersByTime(30_000);
    expect(r.calls).toEqual(['snapshot p1', 'snapshot p1', 'remove p1']);
    autosave.dispose();
  });

  it('retries a failed snapshot on the next tick', async () => {
    const store = new UiStore({ prefs: { autosaveSeconds: 15 } });
    const r = recoveryPort();
    const autosave = new RecoveryAutosave(store, r.port);
    store.addModel(model('p1'));
    r.failNext();
    vi.advanceTimersByTime(15_000);
    await flush();
    vi.advanceTimersByTime(15_000);
    vi.advanceTimersByTime(15_000);
    expect(r.calls).toEqual(['snapshot p1', 'snapshot p1']);
    autosave.dispose();
  });

  it('autosaveSeconds 0 stops all snapshots and removes none', async () => {
    const store = new UiStore({ prefs: { autosaveSeconds: 30 } });
    const r = recoveryPort();
    const autosave = new RecoveryAutosave(store, r.port);
    store.addModel(model('p1'));
    vi.advanceTimersByTime(30_000);
    store.setPrefs({ autosaveSeconds: 0 });
    store.updateModel(model('p1', { revision: 5 }));
    vi.advanceTimersByTime(600_000);
    expect(r.calls).toEqual(['snapshot p1']);
    store.setPrefs({ autosaveSeconds: 60 });
    vi.advanceTimersByTime(60_000);
    expect(r.calls).toEqual(['snapshot p1', 'snapshot p1']);
    autosave.dispose();
  });

  it('reads recovery entries, a missing kind being a part', () => {
    expect(readRecoveryEntries([{ id: 'r1', name: 'A', savedAt: 5 }, { name: 'no id' }, 'x', { id: 'r2', kind: 'drawing' }])).toEqual([
      { id: 'r1', name: 'A', kind: 'part', bytes: 0, modelId: '', savedAt: 5, revision: 0, sourcePath: '' },
      { id: 'r2', name: 'r2', kind: 'drawing', bytes: 0, modelId: '', savedAt: 0, revision: 0, sourcePath: '' },
    ]);
    expect(readRecoveryEntries({})).toEqual([]);
  });
});

function flow(answers: UnsavedAnswer[], saves: boolean[] = []) {
  const store = new UiStore();
  const asked: UnsavedQuestion[] = [];
  const saved: string[] = [];
  const closed: string[] = [];
  const deps: CloseFlowDeps = {
    store,
    ask: async (q) => {
      asked.push(q);
      return answers.shift() ?? 'cancel';
    },
    save: async (m) => {
      const ok = saves.shift() ?? true;
      if (ok) {
        saved.push(m.modelId);
        store.markSaved(m.modelId, m.revision ?? 0);
      }
      return ok;
    },
  };
  const close = async (m: ModelSummary) => {
    closed.push(m.modelId);
    store.removeModel(m.modelId);
    return true;
  };
  const guard = { answers: [] as string[], subscribe: () => () => undefined, confirm: async () => void guard.answers.push('confirm_close'), cancel: async () => void guard.answers.push('cancel_close') };
  return { store, asked, saved, closed, deps, close, guard };
}

describe('close guard', () => {
  it('answers by the user\'s choice about the unsaved models', async () => {
    const cases: { answers: UnsavedAnswer[]; saves?: boolean[]; expected: string; saved: string[] }[] = [
      { answers: ['cancel'], expected: 'cancel_close', saved: [] },
      { answers: ['discard'], expected: 'confirm_close', saved: [] },
      { answers: ['save'], expected: 'confirm_close', saved: ['a', 'b'] },
      // The second save dialog is cancelled: the first part stays saved.
      { answers: ['save'], saves: [true, false], expected: 'cancel_close', saved: ['a'] },
    ];
    for (const c of cases) {
      const f = flow([...c.answers], c.saves ? [...c.saves] : []);
      f.store.addModel(model('a'));
      f.store.addModel(model('b'));
      f.store.addModel(model('clean', { dirty: false }));
      await runCloseGuard(f.deps, f.guard);
      expect(f.guard.answers).toEqual([c.expected]);
      expect(f.saved).toEqual(c.saved);
      expect(f.asked).toEqual([{ names: ['Part a', 'Part b'], form: 'quitting' }]);
    }
  });

  it('confirms at once without unsaved models', async () => {
    const f = flow([]);
    f.store.addModel(model('a', { dirty: false }));
    await runCloseGuard(f.deps, f.guard);
    expect(f.guard.answers).toEqual(['confirm_close']);
    expect(f.asked).toEqual([]);
  });

  it('closing a dirty model asks in closing form; close all stops at the first kept', async () => {
    const f = flow(['discard', 'cancel']);
    f.store.addModel(model('a'));
    f.store.addModel(model('b'));
    f.store.addModel(model('c'));
    expect(await closeAllAsking(f.deps, f.close)).toBe(false);
    expect(f.closed).toEqual(['a']);
    expect(f.asked).toEqual([
      { names: ['Part a'], form: 'closing' },
      { names: ['Part b'], form: 'closing' },
    ]);
    const g = flow(['save'], [false]);
    g.store.addModel(model('a'));
    expect(await closeModelAsking(g.deps, g.store.getState().models[0], g.close)).toBe(false);
    expect(g.closed).toEqual([]);
  });
});
