// @vitest-environment jsdom
import { act, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ActivityScope, kOutsideProviderMessage, UiStoreProvider, useUi } from './hooks';
import type { ModelSummary } from './types';
import { bodyKey, findBody, isModelDirty, splitBodyKey, UiStore } from './uiStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const model = (modelId: string, more: Partial<ModelSummary> = {}): ModelSummary => ({
  modelId,
  name: modelId,
  sourcePath: '',
  units: 'mm',
  bodies: [],
  bbox: { min: [0, 0, 0], max: [0, 0, 0] },
  warnings: [],
  loadMs: 0,
  kind: 'part',
  ...more,
});

describe('models', () => {
  it('adding a listed id moves it to the end and makes it active', () => {
    const s = new UiStore();
    s.addModel(model('m1'));
    s.addModel(model('m2'));
    s.addModel(model('m1', { name: 'again' }));
    expect(s.getState().models.map((m) => m.name)).toEqual(['m2', 'again']);
    expect(s.getState().activeModelId).toBe('m1');
  });

  it('updating an unknown model appends it without taking the active place', () => {
    const s = new UiStore();
    s.addModel(model('m1'));
    s.updateModel(model('m9'));
    expect(s.getState().activeModelId).toBe('m1');
    s.updateModel(model('m1', { name: 'renamed' }));
    expect(s.getState().models.map((m) => m.name)).toEqual(['renamed', 'm9']);
    const empty = new UiStore();
    empty.updateModel(model('m3'));
    expect(empty.getState().activeModelId).toBe('m3');
  });

  it('removing a model drops everything of it and activates the last one left', () => {
    const s = new UiStore();
    for (const id of ['m1', 'm2', 'm3']) s.addModel(model(id));
    s.setActiveModel('m2');
    s.setBodyHidden('m2/b1', true);
    s.setBodyHidden('m22/b1', true);
    s.setBodyColor('m2/b1', '#fff');
    s.setSketchVisible('m2:s1', true);
    s.setPart('m2', {});
    s.markSaved('m2', 3);
    s.setSelection([{ bodyId: 'm2/b1', kind: 'face', id: 4 }, { bodyId: 'm1/b1', kind: 'body' }]);
    s.setHover({ bodyId: 'm2/b1', kind: 'edge', id: 1 });
    s.openMateEditor({ modelId: 'm2' });
    s.setExternalEdit({ modelId: 'm1' });
    s.removeModel('m2');
    const st = s.getState();
    expect(st.activeModelId).toBe('m3');
    expect(st.hiddenBodies).toEqual({ 'm22/b1': true });
    expect(st.bodyColors).toEqual({});
    expect(st.sketchVisibility).toEqual({});
    expect(st.parts).toEqual({});
    expect(st.savedRevisions).toEqual({});
    expect(st.selection).toEqual([{ bodyId: 'm1/b1', kind: 'body' }]);
    expect(st.hover).toBeNull();
    expect(st.mateEditor).toBeNull();
    expect(st.externalEdit).toEqual({ modelId: 'm1' });
    s.removeModel('m1');
    s.removeModel('m3');
    expect(s.getState().activeModelId).toBeNull();
  });

  it('body keys split at the first slash', () => {
    expect(splitBodyKey('m1/b/2')).toEqual({ modelId: 'm1', bodyId: 'b/2' });
    expect(splitBodyKey('b7')).toEqual({ modelId: '', bodyId: 'b7' });
    const s = new UiStore();
    s.addModel(model('m1', { bodies: [{ bodyId: 'b1', name: 'B', meshPath: 'p', bbox: { min: [0, 0, 0], max: [1, 1, 1] }, faceCount: 6, edgeCount: 12, triangleCount: 12, volume: 1, exact: true }] }));
    expect(findBody(s.getState(), bodyKey('m1', 'b1'))?.body.name).toBe('B');
    expect(findBody(s.getState(), 'm1/b2')).toBeUndefined();
  });
});

describe('the dirty rule', () => {
  it.each([
    [model('a', { revision: 7, dirty: true }), 7, false],
    [model('a', { revision: 8, dirty: false }), 7, true],
    [model('a', { dirty: false }), 0, false],
    [model('a', { dirty: true }), undefined, true],
    [model('a', { kind: 'assembly', revision: 2 }), 1, true],
    [model('a', { kind: 'drawing', dirty: true, revision: 3 }), 3, true],
    [model('a', { kind: 'imported', dirty: true }), undefined, false],
  ])('%j saved at %s is dirty: %s', (m, saved, dirty) => {
    expect(isModelDirty({ savedRevisions: saved === undefined ? {} : { a: saved } }, m)).toBe(dirty);
  });
});

describe('actions', () => {
  it('equal shown meshes notify nobody; a change replaces the table', () => {
    const s = new UiStore();
    s.setShownMeshes([['m1/b1', 'p1'], ['m1/b2', 'p2']]);
    const listener = vi.fn();
    s.subscribe(listener);
    const before = s.getState().shownMeshes;
    s.setShownMeshes([['m1/b1', 'p1'], ['m1/b9', null]]);
    s.setShownMesh('m1/b2', 'p2');
    expect(listener).not.toHaveBeenCalled();
    s.setShownMesh('m1/b2', null);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(s.getState().shownMeshes).toEqual({ 'm1/b1': 'p1' });
    expect(before).toEqual({ 'm1/b1': 'p1', 'm1/b2': 'p2' });
    // One batch of changes, a removal and a key named twice (the later
    // entry wins): one notification, the table before left as it was.
    const once = s.getState().shownMeshes;
    s.setShownMeshes([['m1/b1', 'p1'], ['m1/b3', 'p3'], ['m1/b1', null], ['m1/b4', 'p4'], ['m1/b4', 'p5'], ['m1/b3', 'p3']]);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(s.getState().shownMeshes).toEqual({ 'm1/b3': 'p3', 'm1/b4': 'p5' });
    expect(once).toEqual({ 'm1/b1': 'p1' });
  });

  it('a fifth toast pushes out the oldest; ids keep counting', () => {
    const s = new UiStore();
    const ids = [1, 2, 3, 4, 5].map((n) => s.pushToast({ kind: 'info', title: `t${n}` }));
    expect(ids).toEqual([1, 2, 3, 4, 5]);
    expect(s.getState().toasts.map((t) => t.title)).toEqual(['t2', 't3', 't4', 't5']);
    s.dismissToast(3);
    expect(s.pushToast({ kind: 'error', title: 'x' })).toBe(6);
    expect(s.getState().toasts.map((t) => t.id)).toEqual([2, 4, 5, 6]);
  });

  it('touch mode set by hand is not overridden automatically', () => {
    const s = new UiStore();
    s.setTouchMode(true, false);
    expect(s.getState()).toMatchObject({ touchMode: true, touchModeManual: false });
    s.setTouchMode(false);
    s.setTouchMode(true, false);
    expect(s.getState()).toMatchObject({ touchMode: false, touchModeManual: true });
    expect(new UiStore({ touchMode: true }).getState()).toMatchObject({ touchMode: true, touchModeManual: true });
  });

  it('merges records and tables; listeners get the new and previous state', () => {
    const s = new UiStore({ view: { projection: 'persp' }, prefs: { units: 'in' } });
    expect(s.getState().view).toEqual({ displayMode: 'shaded-edges', projection: 'persp', navPreset: 'solidworks' });
    expect(s.getState().prefs.units).toBe('in');
    const seen: [string, string][] = [];
    s.subscribe((now, before) => seen.push([now.status.message, before.status.message]));
    s.setStatus({ message: 'Loading' });
    expect(seen).toEqual([['Loading', 'Ready']]);
    expect(s.getState().status.state).toBe('idle');
    s.setAnalysis({ zebra: { count: 8 } });
    s.setAnalysis({ zebra: { width: 3 } });
    expect(s.getState().analysis.zebra).toEqual({ count: 8, width: 0.9, direction: 'vertical', invert: false });
    s.toggleCollapsed('k');
    s.toggleCollapsed('k');
    expect(s.getState().collapsed).toEqual({});
    s.setDesignCheck('m1', { ok: 1 });
    s.setDesignCheck('m1', null);
    expect(s.getState().designChecks).toEqual({});
  });
});

describe('feature editors and sketches', () => {
  const features = [
    { id: 'f1', type: 'sketch', entities: [1] },
    { id: 'f2', type: 'extrude' },
    { id: 'f3', type: 'fillet' },
  ];

  it('a new feature goes in after a rollback bar in the middle of the history', () => {
    const s = new UiStore();
    s.setPart('m1', { document: { features, rollback: 'f2' } });
    s.setSketchHint({ modelId: 'm1' });
    s.openFeatureEditor({ modelId: 'm1', type: 'extrude' });
    expect(s.getState().featureEditor).toEqual({ modelId: 'm1', type: 'extrude', after: 'f2' });
    expect(s.getState().sketchHint).toEqual({ modelId: 'm1' });
    s.openFeatureEditor({ modelId: 'm1', type: 'fillet' });
    expect(s.getState().sketchHint).toBeNull();
    s.setPart('m1', { document: { features, rollback: 'f3' } });
    s.openFeatureEditor({ modelId: 'm1', type: 'fillet' });
    expect(s.getState().featureEditor?.after).toBeUndefined();
  });

  it('a new sketch, or a sketch with entities, opens a sketch session instead of a dialog', () => {
    const s = new UiStore();
    s.setPart('m1', { document: { features: [...features, { id: 'f4', type: 'sketch', profiles: [1] }] } });
    s.openFeatureEditor({ modelId: 'm1', type: 'extrude' });
    s.openFeatureEditor({ modelId: 'm1', type: 'sketch', then: 'extrude', initial: { plane: { base: 'XZ' } } });
    expect(s.getState().sketchSession).toEqual({ modelId: 'm1', featureId: null, after: null, then: 'extrude', plane: { base: 'XZ' } });
    expect(s.getState().featureEditor).toBeNull();
    s.openFeatureEditor({ modelId: 'm1', type: 'sketch', featureId: 'f1' });
    expect(s.getState().sketchSession?.featureId).toBe('f1');
    s.openFeatureEditor({ modelId: 'm1', type: 'sketch', featureId: 'f4' });
    expect(s.getState().featureEditor?.featureId).toBe('f4');
    expect(s.getState().sketchSession).toBeNull();
  });
});

describe('selector hooks', () => {
  let container: HTMLDivElement;
  afterEach(() => container?.remove());

  function mount(node: React.ReactNode) {
    container = document.createElement('div');
    document.body.appendChild(container);
    const root = createRoot(container);
    act(() => root.render(node));
    return root;
  }

  it('re-render on a change of the selected value only', () => {
    const s = new UiStore();
    let renders = 0;
    function Status() {
      const message = useUi((st) => st.status.message);
      useEffect(() => {
        renders++;
      });
      return <span>{message}</span>;
    }
    mount(
      <UiStoreProvider store={s}>
        <Status />
      </UiStoreProvider>,
    );
    expect(container.textContent).toBe('Ready');
    act(() => s.setSelectionFilter('face'));
    expect(renders).toBe(1);
    act(() => s.setStatus({ message: 'Loading' }));
    expect(container.textContent).toBe('Loading');
    expect(renders).toBe(2);
  });

  it('inactive scopes keep their value without a subscription and re-read when active', () => {
    const s = new UiStore();
    const spy = vi.spyOn(s, 'subscribe');
    function Message() {
      return <span>{useUi((st) => st.status.message)}</span>;
    }
    const tree = (active: boolean) => (
      <UiStoreProvider store={s}>
        <ActivityScope active={active}>
          <Message />
        </ActivityScope>
      </UiStoreProvider>
    );
    const root = mount(tree(true));
    act(() => root.render(tree(false)));
    const subscribed = spy.mock.results.length;
    act(() => s.setStatus({ message: 'Changed while hidden' }));
    expect(container.textContent).toBe('Ready');
    act(() => root.render(tree(true)));
    expect(container.textContent).toBe('Changed while hidden');
    expect(spy.mock.results.length).toBe(subscribed + 1);
  });

  it('fail outside a provider with the message that says where one comes from', () => {
    function Lost() {
      useUi((st) => st.status);
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => mount(<Lost />)).toThrow(kOutsideProviderMessage);
  });
});
