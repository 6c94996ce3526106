// @vitest-environment jsdom
import { act } from 'react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { shellParts } from '../../app/shellParts';
import type { ModelSource } from '../../app/modelSource';
import { UiStoreProvider } from '../../store/hooks';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import { confirmTargets } from '../../ui/ConfirmCorner';
import { mount } from '../../ui/testing';
import { kVersionBlocked, type CommandRegistry } from '../../workbench/commands';
import { AppShell } from './AppShell';

const summary = (modelId: string, name: string): ModelSummary => ({
  modelId, name, sourcePath: `/m/${name}.lvcad`, units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [1, 1, 1] }, warnings: [], loadMs: 1, kind: 'part', revision: 3, dirty: true,
});

const source: ModelSource = {
  openFile: async () => summary('m9', 'x'),
  fetchMesh: async () => new ArrayBuffer(0),
  listModels: async () => [],
  closeModel: async () => ({}),
};

// No WebGL here: the viewport shows its failure and the shell runs without
// an engine. The renderer's complaint is expected.
beforeAll(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterAll(() => vi.restoreAllMocks());

function setup() {
  const store = new UiStore();
  let registry: CommandRegistry | null = null;
  const parts = { ...shellParts, ribbon: (ctx: Parameters<NonNullable<typeof shellParts.ribbon>>[0]) => ((registry = ctx.registry), shellParts.ribbon!(ctx)) };
  const view = mount(
    <UiStoreProvider store={store}>
      <AppShell source={source} title="Lumovessa" parts={parts} />
    </UiStoreProvider>,
  );
  return { store, view, registry: () => registry! };
}

describe('AppShell', () => {
  it('the command list follows the store\'s version state: blocked, only closing, help and the like stay enabled', () => {
    const { store, view, registry } = setup();
    act(() => store.addModel(summary('m1', 'Bracket')));
    const state = (id: string) => {
      const c = registry().byId.get(id);
      return c ? [c.disabled === true, c.disabledReason ?? ''] : null;
    };
    expect(state('file.close')).toEqual([false, '']);
    act(() => store.setVersionStatus({ state: 'blocked', reason: 'blocked_version' }));
    expect(state('file.close')).toEqual([false, '']);
    expect(state('help.about')).toEqual([false, '']);
    expect(state('file.open')).toEqual([true, kVersionBlocked]);
    expect(state('view.fit')).toEqual([true, kVersionBlocked]);
    act(() => store.setVersionStatus({ state: 'ok' }));
    expect(state('view.fit')).toEqual([false, '']);
    view.unmount();
  });

  it('titles the window by the active model, with a dot while it has unsaved changes', () => {
    const { store, view } = setup();
    expect(document.title).toBe('Lumovessa');
    act(() => store.addModel(summary('m1', 'Bracket')));
    expect(document.title).toBe('• Bracket — Lumovessa');
    act(() => store.markSaved('m1', 3));
    expect(document.title).toBe('Bracket — Lumovessa');
    view.unmount();
  });

  it('an open dialog\'s OK / Cancel pair: Enter confirms a feature dialog (not a sketch), Escape cancels it after the magnifier and tools, the pair floats to the pointer', () => {
    const { store, view, registry } = setup();
    act(() => store.addModel(summary('m1', 'Bracket')));
    const calls: string[] = [];
    const run = (id: string) => act(() => registry().byId.get(id)!.run());
    let clear = () => undefined as void;
    act(() => {
      clear = confirmTargets.set({ label: 'Extrude', kind: 'feature', ok: () => calls.push('ok'), cancel: () => calls.push('cancel') });
    });
    expect(registry().byId.get('edit.repeat')!.title).toBe('OK (confirm the open command)');
    expect(registry().byId.get('confirm.toPointer')!.disabled).toBeUndefined();
    expect(view.container.querySelector('button[aria-label="OK — Extrude"]')).not.toBeNull();
    run('edit.repeat');
    run('app.escape');
    run('confirm.toPointer');
    expect(confirmTargets.get().anchor).not.toBeNull();
    act(() => clear());
    act(() => {
      clear = confirmTargets.set({ label: 'Sketch 1', kind: 'sketch', ok: () => calls.push('sketch ok'), cancel: () => calls.push('sketch cancel') });
    });
    run('edit.repeat');
    expect(calls).toEqual(['ok', 'cancel']);
    act(() => clear());
    expect(registry().byId.get('confirm.toPointer')!.disabledReason).toBe('No command is open');
    view.unmount();
  });
});
