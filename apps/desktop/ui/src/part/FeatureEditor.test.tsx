// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import { UiStore } from '../store/uiStore';
import { byLabel, click, mount, typeInto } from '../ui/testing';
import { FeatureEditor, kPreviewDebounceMs } from './FeatureEditor';
import { cleanDraft, operationsFromDraft, previewStatus } from './FeatureEditorModel';
import { registerFeatureTemplate } from './FeatureEditorPanels';
import { EdgeSelector, FaceSelector } from './FeatureEditorSections';
import { PartController } from './PartController';
import { PartControllerProvider } from './PartContext';
import type { PartState } from './partState';
import { deferred, fakeDecode, fakeViewer, feature, partState, recordingSource, type Answer } from './testing';

describe('operations from a draft', () => {
  const doc = {
    features: [feature('s1', 'sketch'), feature('e1', 'extrude', { sketch: 's1', distance: 10, draftAngle: 2 }), feature('f1', 'fillet', { name: 'Round', radius: 1 })],
  };
  it('builds the patch of an edit and the feature of a new one', () => {
    const cases: [object, Record<string, unknown>, unknown[]][] = [
      // The stored value typed back: nothing to send.
      [{ type: 'extrude', featureId: 'e1' }, { id: 'e1', type: 'extrude', sketch: 's1', distance: 10, draftAngle: 2 }, []],
      // A cleared field sends null; an empty text counts as cleared.
      [{ type: 'extrude', featureId: 'e1' }, { id: 'e1', type: 'extrude', sketch: 's1', distance: 12, draftAngle: '' }, [{ op: 'update_feature', id: 'e1', patch: { distance: 12, draftAngle: null } }]],
      // The placeholder as the name of an unnamed feature is no change.
      [{ type: 'extrude', featureId: 'e1' }, { id: 'e1', type: 'extrude', sketch: 's1', distance: 10, draftAngle: 2, name: 'Extrude 1' }, []],
      [{ type: 'fillet', featureId: 'f1' }, { id: 'f1', type: 'fillet', radius: 1 }, [{ op: 'update_feature', id: 'f1', patch: { name: null } }]],
      // New: the placeholder is stored, an empty name is not.
      [{ type: 'extrude' }, { type: 'extrude', name: 'Extrude 2', distance: 5 }, [{ op: 'add_feature', feature: { type: 'extrude', name: 'Extrude 2', distance: 5 } }]],
      [{ type: 'extrude', after: 's1' }, { type: 'extrude', name: '', id: 'x', distance: 5 }, [{ op: 'add_feature', feature: { type: 'extrude', distance: 5 }, after: 's1' }]],
    ];
    for (const [request, draft, ops] of cases) expect(operationsFromDraft(doc as never, request as never, draft)).toEqual(ops);
  });

  it('compares nested records by value, whatever the order of their members', () => {
    // Stored as a change notice gives it (keys sorted), edited from a copy of
    // the open's reply (members in writing order).
    const sorted = { features: [feature('k1', 'sketch', { plane: { base: 'XY', offset: 20 }, profiles: [{ center: [0, 0], height: 5, kind: 'rect', width: 5 }] })] };
    const draft = (width: number) => ({ id: 'k1', type: 'sketch', plane: { offset: 20, base: 'XY' }, profiles: [{ kind: 'rect', center: [0, 0], width, height: 5 }] });
    const request = { type: 'sketch', featureId: 'k1' };
    expect(operationsFromDraft(sorted as never, request as never, draft(5))).toEqual([]);
    expect(operationsFromDraft(sorted as never, request as never, draft(6))).toEqual([
      { op: 'update_feature', id: 'k1', patch: { profiles: [{ kind: 'rect', center: [0, 0], width: 6, height: 5 }] } },
    ]);
  });

  it('cleans nested records and keeps list positions', () => {
    expect(cleanDraft({ a: '', b: { c: undefined, d: [1, undefined, { e: '' }] }, f: 0 })).toEqual({ b: { d: [1, '', {}] }, f: 0 });
  });

  it('blocks OK only on failures the committed part does not already have', () => {
    const committed = partState([feature('e1', 'extrude'), feature('p1', 'linear_pattern')], { status: { p1: ['error', 'no source'] } });
    const withFillet = (msg: string) => {
      const s = partState([feature('e1', 'extrude'), feature('f9', 'fillet'), feature('p1', 'linear_pattern')], { status: { p1: ['error', msg] } });
      return { document: s.document, report: s.report };
    };
    expect(previewStatus({ type: 'fillet' }, committed, withFillet('no source'))).toMatchObject({ status: 'error', message: 'Breaks Linear pattern 1: no source', blocks: false, errors: 1 });
    expect(previewStatus({ type: 'fillet' }, committed, withFillet('edge gone'))).toMatchObject({ message: 'Breaks Linear pattern 1: edge gone', blocks: true });
    const own = partState([feature('e1', 'extrude'), feature('f9', 'fillet')], { status: { f9: ['error', 'radius too large'] } });
    expect(previewStatus({ type: 'fillet' }, committed, own)).toMatchObject({ status: 'error', message: 'radius too large', blocks: true });
    const fine = partState([feature('e1', 'extrude')], { status: { e1: ['ok', 'reused'] } });
    expect(previewStatus({ type: 'extrude', featureId: 'e1' }, committed, fine)).toMatchObject({ status: 'ok', message: 'reused', blocks: false });
  });
});

describe('feature editor', () => {
  let unmount: () => void = () => undefined;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    unmount();
    vi.useRealTimers();
    registerFeatureTemplate(() => ({}));
  });

  function setup(state: PartState, answers: Record<string, Answer> = {}) {
    const store = new UiStore();
    const rec = recordingSource(answers);
    const controller = new PartController({ source: rec.source, engine: fakeViewer(), store, nextColor: () => '#111111', decode: fakeDecode });
    store.addModel({ modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'part', revision: 1 });
    store.setPart('m1', state as never);
    unmount = mount(
      <UiStoreProvider store={store}>
        <PartControllerProvider controller={controller}>
          <FeatureEditor />
        </PartControllerProvider>
      </UiStoreProvider>,
    ).unmount;
    return { store, rec, controller };
  }
  const dryRuns = (rec: ReturnType<typeof recordingSource>) => rec.named('applyOperations').filter((c) => (c.args[2] as { dryRun: boolean }).dryRun);
  const status = () => document.querySelector('[data-testid="feature-status"]')?.textContent?.trim();
  const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  const base = partState([feature('s1', 'sketch'), feature('e1', 'extrude', { sketch: 's1', distance: 10 })], { bodies: ['b1'] });

  it('sends one dry run for three characters typed within 250 ms, and "No changes" for the stored value', async () => {
    const { store, rec } = setup(base, { applyOperations: () => base });
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'extrude', featureId: 'e1' }));
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Edit Extrude');
    expect(byLabel<HTMLInputElement>('Feature name').placeholder).toBe('Extrude 1');
    const field = byLabel<HTMLInputElement>('distance');
    typeInto(field, '1');
    await wait(100);
    typeInto(field, '12');
    await wait(100);
    typeInto(field, '125');
    expect(status()).toBe('Previewing…');
    await wait(kPreviewDebounceMs - 1);
    expect(dryRuns(rec)).toHaveLength(0);
    await wait(1);
    expect(dryRuns(rec).map((c) => c.args[1])).toEqual([[{ op: 'update_feature', id: 'e1', patch: { distance: 125 } }]]);
    await wait(0);
    expect(status()).toBe('OK');
    typeInto(field, '10');
    await wait(kPreviewDebounceMs);
    expect(status()).toBe('No changes');
    expect(dryRuns(rec)).toHaveLength(1);
  });

  it('commits a new feature as one strict operation, selects it and shows a rejected change in place', async () => {
    registerFeatureTemplate((type) => (type === 'box' ? { size: [40, 30, 20], corner: [0, 0, 0] } : {}));
    const after = partState([...base.document.features, feature('x1', 'box', { size: [40, 30, 20], corner: [0, 0, 0] })], { revision: 2, bodies: ['b1', 'b2'] });
    let reject = true;
    const { store, rec } = setup(base, {
      applyOperations: (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) return after;
        if (reject) throw { code: 'bad_request', message: 'nothing was applied; size must be positive' };
        return after;
      },
    });
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'box' }));
    const ok = [...document.querySelectorAll('button')].find((b) => b.textContent === 'OK')!;
    await act(async () => ok.click());
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('nothing was applied; size must be positive');
    expect(store.getState().featureEditor).not.toBeNull();
    reject = false;
    await act(async () => ok.click());
    const commits = rec.named('applyOperations').filter((c) => !(c.args[2] as { dryRun: boolean }).dryRun);
    expect(commits.at(-1)!.args).toEqual(['m1', [{ op: 'add_feature', feature: { size: [40, 30, 20], corner: [0, 0, 0], type: 'box' } }], { dryRun: false, strict: true }]);
    expect(store.getState().featureEditor).toBeNull();
    expect(store.getState().selectedFeatureId).toBe('x1');
    // The change was quiet: no toast besides the footer box.
    expect(store.getState().toasts).toEqual([]);
  });

  // The controller puts the committed meshes back after a refusal: the
  // status line tells no more of the preview that was on screen.
  it('says nothing of the earlier preview after a refused commit, and lets OK try again', async () => {
    registerFeatureTemplate((type) => (type === 'box' ? { size: [40, 30, 20], corner: [0, 0, 0] } : {}));
    const { store, rec } = setup(base, {
      applyOperations: (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) return partState(base.document.features, { bodies: ['b1'], prefix: 'preview' });
        throw { code: 'cancelled', message: 'nothing was applied; the part changed meanwhile' };
      },
    });
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'box' }));
    await wait(kPreviewDebounceMs);
    await wait(0);
    expect(status()).toBe('OK');
    expect(store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/preview/b1');
    const ok = [...document.querySelectorAll('button')].find((b) => b.textContent === 'OK')!;
    await act(async () => ok.click());
    await wait(0);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('nothing was applied; the part changed meanwhile');
    expect(store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r1/b1');
    expect(status()).toBe('Waiting for changes…');
    // Nothing blocks another try, and nothing is previewed unasked.
    expect(ok.disabled).toBe(false);
    await wait(kPreviewDebounceMs * 4);
    expect(dryRuns(rec)).toHaveLength(1);
    await act(async () => ok.click());
    expect(rec.named('applyOperations').filter((c) => !(c.args[2] as { dryRun: boolean }).dryRun)).toHaveLength(2);
  });

  it('Escape in an open list leaves the editor open; Escape elsewhere cancels', async () => {
    const { store } = setup(base);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'extrude', featureId: 'e1' }));
    const list = document.createElement('div');
    list.setAttribute('role', 'listbox');
    document.querySelector('[role="dialog"]')!.appendChild(list);
    act(() => list.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(store.getState().featureEditor).not.toBeNull();
    act(() => byLabel('Feature name').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(store.getState().featureEditor).toBeNull();
  });

  it('a new fillet without edges prompts for picks instead of previewing; a chosen edge rule previews', async () => {
    registerFeatureTemplate((type) => (type === 'fillet' ? { edges: {}, radius: 2 } : {}));
    const { store, rec } = setup(base, { applyOperations: () => base });
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'fillet' }));
    await wait(kPreviewDebounceMs * 2);
    expect(dryRuns(rec)).toHaveLength(0);
    expect(status()).toBe('Pick the edges to round in the viewport (Ctrl/⌘ adds more), then press Use selected edges.');
    expect(document.querySelector('[data-testid="feature-status"] .text-danger')).toBeNull();
    const ok = [...document.querySelectorAll('button')].find((b) => b.textContent === 'OK') as HTMLButtonElement;
    expect(ok.disabled).toBe(true);
    // Enter in a field does not send the empty selector either.
    act(() => byLabel('Feature name').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await wait(0);
    expect(rec.named('applyOperations')).toHaveLength(0);
    // Any rule of the selector ("All edges" here) makes it a draft to preview.
    unmount();
    const again = setup(base, { applyOperations: () => base });
    act(() => again.store.openFeatureEditor({ modelId: 'm1', type: 'fillet', initial: { edges: { all: true }, radius: 2 } }));
    await wait(kPreviewDebounceMs);
    expect(dryRuns(again.rec).map((c) => (c.args[1] as { feature: { edges: unknown } }[])[0].feature.edges)).toEqual([{ all: true }]);
  });

  // OK pressed, and another editor opened (or this one cancelled) before the
  // program answers: the answer belongs to the editor that sent it and
  // leaves the one open now alone.
  it.each([
    { change: 'an edit', left: 'for another editor', answer: 'accepted' },
    { change: 'a new sketch to extrude', left: 'for another editor', answer: 'accepted' },
    { change: 'a new sketch to extrude', left: 'by Cancel', answer: 'accepted' },
    { change: 'an edit', left: 'for another editor', answer: 'rejected' },
    { change: 'an edit', left: 'by Cancel', answer: 'rejected' },
  ])('$change committed, its editor left $left, then $answer: the answer closes, opens and selects nothing', async ({ change, left, answer }) => {
    registerFeatureTemplate((type) => (type === 'extrude' ? { distance: 10 } : {}));
    const made = partState([...base.document.features, feature('s2', 'sketch', { profiles: [{ kind: 'rect' }] })], { revision: 2, bodies: ['b1'] });
    const reply = deferred<void>();
    const { store, rec } = setup(base, {
      applyOperations: async (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) return base;
        await reply.promise;
        if (answer === 'rejected') throw { code: 'bad_request', message: 'nothing was applied; distance must be positive' };
        return made;
      },
    });
    if (change === 'an edit') {
      act(() => store.openFeatureEditor({ modelId: 'm1', type: 'extrude', featureId: 'e1' }));
      typeInto(byLabel<HTMLInputElement>('distance'), '12');
    } else {
      // Committed, it would open an extrude of the new sketch.
      act(() => store.openFeatureEditor({ modelId: 'm1', type: 'sketch', then: 'extrude', form: true, initial: { plane: { base: 'XY' }, profiles: [{ kind: 'rect' }] } }));
    }
    const buttons = () => [...document.querySelectorAll('button')];
    await act(async () => buttons().find((b) => b.textContent === 'OK')!.click());
    expect(rec.named('applyOperations')).toHaveLength(1);
    if (left === 'by Cancel') click(buttons().find((b) => b.textContent === 'Cancel')!);
    else act(() => store.openFeatureEditor({ modelId: 'm1', type: 'box' }));
    const open = store.getState().featureEditor;
    reply.resolve();
    await wait(0);
    expect(store.getState().featureEditor).toBe(open);
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label') ?? null).toBe(left === 'by Cancel' ? null : 'New Box');
    expect(store.getState().selectedFeatureId).toBeNull();
    expect(store.getState().sketchHint).toBeNull();
    // A rejection that no editor shows any more is told in a toast.
    expect(store.getState().toasts.map((x) => [x.title, x.message])).toEqual(answer === 'rejected' ? [['Invalid change', 'nothing was applied; distance must be positive']] : []);
  });

  // The preview follows the committed revision it was made from: a newer
  // one puts the committed meshes back, so the open editor previews its
  // draft again (its operations are the same text), except while its own
  // commit runs.
  describe('a newer committed revision while the editor is open', () => {
    const edited = partState([feature('s1', 'sketch'), feature('e1', 'extrude', { sketch: 's1', distance: 12 })], { revision: 2, bodies: ['b1'] });
    const theirs = partState([...base.document.features, feature('h1', 'hole', { diameter: 3 })], { revision: 2, bodies: ['b1'] });
    const boxed = partState([...base.document.features, feature('x1', 'box', { size: [40, 30, 20], corner: [0, 0, 0] })], { revision: 2, bodies: ['b1'] });
    const shown = (store: UiStore) => store.getState().shownMeshes['m1/b1'];
    const buttonNamed = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text)!;
    // Dry runs answer with meshes named by their count.
    function previewing(commit: (args: unknown[]) => Promise<unknown>) {
      let n = 0;
      return {
        applyOperations: (args: unknown[]) => {
          if (!(args[2] as { dryRun: boolean }).dryRun) return commit(args);
          n += 1;
          return partState(base.document.features, { bodies: ['b1'], prefix: `preview-${n}` });
        },
      };
    }
    // The program's model-changed events reach the controller.
    const started = (t: ReturnType<typeof setup>) => {
      t.controller.start();
      return t;
    };
    const openEdit = async (store: UiStore) => {
      act(() => store.openFeatureEditor({ modelId: 'm1', type: 'extrude', featureId: 'e1' }));
      typeInto(byLabel<HTMLInputElement>('distance'), '12');
      await wait(kPreviewDebounceMs);
      await wait(0);
      expect(shown(store)).toBe('mesh/m1/preview-1/b1');
    };

    it("previews again on an AI client's change", async () => {
      const { store, rec } = started(setup(base, previewing(async () => edited)));
      await openEdit(store);
      act(() => rec.emit({ modelId: 'm1', kind: 'part', ...theirs, source: 'CAD Bot' }));
      await wait(0);
      expect(shown(store)).toBe('mesh/m1/r2/b1');
      await wait(kPreviewDebounceMs);
      await wait(0);
      expect(dryRuns(rec)).toHaveLength(2);
      expect(shown(store)).toBe('mesh/m1/preview-2/b1');
      expect(status()).toBe('OK');
      // Nothing newer: no other dry run.
      await wait(kPreviewDebounceMs * 4);
      expect(dryRuns(rec)).toHaveLength(2);
    });

    // Another editor's commit runs when this one opens: its first dry run
    // waits for the commit's reply, and is of the revision the commit left
    // (sent then) or of the one before (asked again from the new one).
    it.each([{ event: 'before the reply' }, { event: 'after the reply' }])(
      "shows the preview of an editor opened while another's commit runs (the commit's event $event)",
      async ({ event }) => {
        registerFeatureTemplate((type) => (type === 'box' ? { size: [10, 10, 10], corner: [0, 0, 0] } : {}));
        const reply = deferred<void>();
        const { store, rec } = started(setup(
          base,
          previewing(async () => {
            await reply.promise;
            return edited;
          }),
        ));
        await openEdit(store);
        await act(async () => buttonNamed('OK').click());
        act(() => store.openFeatureEditor({ modelId: 'm1', type: 'box' }));
        if (event === 'before the reply') act(() => rec.emit({ modelId: 'm1', kind: 'part', ...edited }));
        await wait(kPreviewDebounceMs * 2);
        expect(dryRuns(rec)).toHaveLength(1);
        reply.resolve();
        await wait(0);
        if (event === 'after the reply') rec.emit({ modelId: 'm1', kind: 'part', ...edited });
        await wait(kPreviewDebounceMs);
        await wait(0);
        expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('New Box');
        expect(dryRuns(rec).map((c) => (c.args[1] as { op: string }[])[0].op)).toEqual(['update_feature', 'add_feature']);
        expect(shown(store)).toBe('mesh/m1/preview-2/b1');
        expect(status()).toBe('OK');
      },
    );

    // The editor's own commit brings the newer revision (its event before
    // the reply): the new box again on top of itself is no preview. An AI
    // client's change during a refused commit is previewed once it is told.
    it.each([
      { answer: 'accepted', dryRunsAfter: 1, open: false, meshes: 'r2' },
      { answer: 'refused', dryRunsAfter: 2, open: true, meshes: 'preview-2' },
    ])('previews nothing new during its own commit ($answer)', async ({ answer, dryRunsAfter, open, meshes }) => {
      registerFeatureTemplate((type) => (type === 'box' ? { size: [40, 30, 20], corner: [0, 0, 0] } : {}));
      const reply = deferred<void>();
      const { store, rec } = started(setup(
        base,
        previewing(async () => {
          await reply.promise;
          if (answer === 'refused') throw { code: 'bad_request', message: 'nothing was applied; the box overlaps' };
          return boxed;
        }),
      ));
      act(() => store.openFeatureEditor({ modelId: 'm1', type: 'box' }));
      await wait(kPreviewDebounceMs);
      await wait(0);
      expect(shown(store)).toBe('mesh/m1/preview-1/b1');
      await act(async () => buttonNamed('OK').click());
      act(() => rec.emit(answer === 'accepted' ? { modelId: 'm1', kind: 'part', ...boxed } : { modelId: 'm1', kind: 'part', ...theirs, source: 'CAD Bot' }));
      await wait(kPreviewDebounceMs * 2);
      expect(dryRuns(rec)).toHaveLength(1);
      reply.resolve();
      await wait(0);
      await wait(kPreviewDebounceMs);
      await wait(0);
      expect(dryRuns(rec)).toHaveLength(dryRunsAfter);
      expect(store.getState().featureEditor !== null).toBe(open);
      expect(shown(store)).toBe(`mesh/m1/${meshes}/b1`);
    });
  });

  it('goes from "Create a sketch first" to a new extrude that uses the new sketch', async () => {
    registerFeatureTemplate((type) => (type === 'extrude' ? { distance: 10 } : {}));
    const empty = partState([]);
    const made = partState([feature('s7', 'sketch', { profiles: [{ kind: 'rect' }] })], { revision: 2 });
    const { store } = setup(empty, { applyOperations: () => made });
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'extrude' }));
    click([...document.querySelectorAll('button')].find((b) => b.textContent === 'Create a sketch first')!);
    // Without entities a sketch opens the sketcher: the request carries `then`.
    expect(store.getState().sketchSession).toMatchObject({ modelId: 'm1', then: 'extrude' });
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'sketch', then: 'extrude', form: true, initial: { plane: { base: 'XY' }, profiles: [{ kind: 'rect' }] } }));
    const ok = [...document.querySelectorAll('button')].find((b) => b.textContent === 'OK')!;
    await act(async () => ok.click());
    expect(store.getState().featureEditor).toMatchObject({ type: 'extrude', initial: { distance: 10, sketch: 's7', type: 'extrude' } });
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('New Extrude');
  });
});

describe('face and edge selectors', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  function setup(field: 'faces' | 'edges', initial: Record<string, unknown>) {
    const store = new UiStore();
    const viewer = fakeViewer();
    viewer.getFacePoint = () => [1, 2, 3.0004];
    viewer.getEdgePolyline = () => new Float32Array([0, 0, 0, 2, 0, 0]);
    const controller = new PartController({ source: recordingSource().source, engine: viewer, store, nextColor: () => '#111111', decode: fakeDecode });
    const state = partState([feature('x', 'box')], { bodies: ['b1', 'b2'] });
    let draft: Record<string, unknown> = initial;
    const props = () => ({
      draft,
      set: () => undefined,
      setDraft: (d: Record<string, unknown>) => {
        draft = d;
        render();
      },
      document: state.document,
      report: state.report,
      modelId: 'm1',
      featureId: null,
      after: null,
      openEditor: () => undefined,
      field,
    });
    const m = mount(<div />);
    const render = () =>
      act(() =>
        m.root.render(
          <UiStoreProvider store={store}>
            <PartControllerProvider controller={controller}>{field === 'faces' ? <FaceSelector {...props()} /> : <EdgeSelector {...props()} />}</PartControllerProvider>
          </UiStoreProvider>,
        ),
      );
    render();
    unmount = m.unmount;
    return { store, draft: () => draft, render };
  }
  const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.startsWith(text)) as HTMLButtonElement;

  it('takes the picked faces as points, the body as target, and typed ids', () => {
    const t = setup('faces', { faces: { plane: 'max_z' } });
    expect(button('Use selected faces').disabled).toBe(true);
    act(() => t.store.setSelection([{ bodyId: 'm1/b2', kind: 'face', id: 4 }, { bodyId: 'm9/b1', kind: 'face', id: 1 }]));
    expect(button('Use selected faces').textContent).toBe('Use selected faces (1)');
    click(button('Use selected faces'));
    expect(t.draft()).toEqual({ faces: { near: [[1, 2, 3]] }, target: 'b2' });
    typeInto(byLabel<HTMLInputElement>('Face ids'), '3, 7;x 9');
    expect(t.draft().faces).toEqual({ near: [[1, 2, 3]], ids: [3, 7, 9] });
    click(button('Clear'));
    expect(t.draft().faces).toEqual({ ids: [3, 7, 9] });
  });

  it('replaces edge ids by picks and drops criteria that are turned off', () => {
    const t = setup('edges', { edges: { ids: [1], type: 'line' } });
    act(() => t.store.setSelection([{ bodyId: 'm1/b1', kind: 'edge', id: 4 }]));
    click(button('Use selected edges'));
    expect(t.draft()).toEqual({ edges: { type: 'line', near: [[1, 0, 0]] }, target: 'b1' });
    const all = [...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith('All edges'))!.querySelector('input')!;
    click(all);
    expect(document.body.textContent).toContain('“All edges” ignores the other rules.');
    click(all);
    expect(t.draft().edges).toEqual({ type: 'line', near: [[1, 0, 0]] });
  });
});
