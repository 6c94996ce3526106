// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import { click, mount } from '../../ui/testing';
import type { RecoveryEntry, RecoveryPort } from '../bridge/recovery';
import { recoverButtonText, RecoveryDialog, recoveryLine } from './RecoveryDialog';

const entry = (id: string, more: Partial<RecoveryEntry> = {}): RecoveryEntry => ({
  id,
  name: `Part ${id}`,
  kind: 'part',
  bytes: 10,
  modelId: `m-${id}`,
  savedAt: Date.now() - 5 * 60_000,
  revision: 4,
  sourcePath: '',
  ...more,
});
const settle = () => act(async () => {
  for (let i = 0; i < 10; ++i) await Promise.resolve();
});

describe('recovery dialog', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());
  const dialog = () => document.querySelector('[role="dialog"]');
  const button = (text: string) => [...dialog()!.querySelectorAll('button')].find((b) => b.textContent === text)!;

  it('names the main button by what is ticked and writes each entry line', () => {
    const two = [entry('a'), entry('b')];
    expect(recoverButtonText(two, new Set(['a', 'b']))).toBe('Recover all');
    expect(recoverButtonText(two, new Set(['b']))).toBe('Recover 1 selected');
    expect(recoverButtonText([entry('a', { kind: 'assembly' })], new Set(['a']))).toBe('Recover assembly');
    expect(recoverButtonText([entry('a')], new Set())).toBe('Recover 0 selected');
    const now = Date.now();
    expect(recoveryLine(entry('a', { savedAt: now - 10_000 }), now)).toBe('Never saved · snapshot just now · revision 4');
    expect(recoveryLine(entry('a', { kind: 'drawing', sourcePath: '/w/plate.lvdrw', savedAt: now - 2 * 3600_000 }), now)).toBe(
      'Drawing · plate.lvdrw · snapshot 2 h ago · revision 4',
    );
  });

  it('recovers the ticked entries, toasting a failing one while the others load', async () => {
    const store = new UiStore();
    let listed = [entry('a'), entry('bad'), entry('c')];
    const loaded: ModelSummary[] = [];
    const port: RecoveryPort = {
      list: async () => listed,
      open: async (id) => {
        if (id === 'bad') throw { code: 'io', message: 'snapshot unreadable' };
        listed = listed.filter((e) => e.id !== id);
        return { modelId: `m-${id}`, name: `Part ${id}`, dirty: false } as ModelSummary;
      },
      discard: async () => undefined,
      snapshot: async () => undefined,
      remove: async () => undefined,
    };
    let closed = 0;
    unmount = mount(
      <UiStoreProvider store={store}>
        <RecoveryDialog entries={listed} port={port} load={async (s) => void loaded.push(s)} onClose={() => closed++} />
      </UiStoreProvider>,
    ).unmount;
    click(dialog()!.querySelector('[aria-label="Recover Part c"]')!);
    expect(button('Recover 2 selected')).toBeDefined();
    click(button('Recover 2 selected'));
    await settle();
    expect(loaded.map((s) => [s.modelId, s.dirty])).toEqual([['m-a', true]]);
    expect(store.getState().toasts.map((t) => [t.kind, t.title, t.message, t.timeoutMs])).toEqual([
      ['success', 'Recovered Part a', 'Save it to keep the changes.', 5000],
      ['error', 'Could not recover Part bad', 'snapshot unreadable', undefined],
    ]);
    // What is left is listed again, all ticked.
    expect([...dialog()!.querySelectorAll('li')].map((li) => li.querySelector('.font-medium')?.textContent)).toEqual(['Part bad', 'Part c']);
    expect(button('Recover all')).toBeDefined();
    expect(closed).toBe(0);
  });

  it('discards one or all and closes when nothing is left', async () => {
    const store = new UiStore();
    let listed = [entry('a'), entry('b')];
    const discarded: (string | null | undefined)[] = [];
    const port: RecoveryPort = {
      list: async () => listed,
      open: async () => ({}) as ModelSummary,
      discard: async (id) => {
        discarded.push(id);
        if (id === 'a') throw new Error('busy');
        listed = id ? listed.filter((e) => e.id !== id) : [];
      },
      snapshot: async () => undefined,
      remove: async () => undefined,
    };
    let closed = 0;
    unmount = mount(
      <UiStoreProvider store={store}>
        <RecoveryDialog entries={listed} port={port} load={async () => undefined} onClose={() => closed++} />
      </UiStoreProvider>,
    ).unmount;
    click(dialog()!.querySelectorAll('li button')[0]);
    await settle();
    expect(store.getState().toasts.map((t) => [t.title, t.message])).toEqual([['Could not discard the snapshot', 'busy']]);
    click(button('Discard all'));
    await settle();
    expect(discarded).toEqual(['a', null]);
    expect(closed).toBe(1);
  });
});
