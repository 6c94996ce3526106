import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiStore } from '../store/uiStore';
import type { ModelSummary } from '../store/types';
import { folderOf, joinPath, kPreviewWaitStepMs, kPreviewWaitSteps, normaliseError, PartController, safeBaseName } from './PartController';
import { changeSummary, type PartState } from './partState';
import { deferred, fakeDecode, fakeViewer, feature, partState, recordingSource, type Answer } from './testing';

const flush = () => vi.advanceTimersByTimeAsync(0);

function setup(answers: Record<string, Answer> = {}, opts: { author?: string } = {}) {
  const store = new UiStore();
  const rec = recordingSource(answers);
  const viewer = fakeViewer();
  let colour = 0;
  const saved: string[] = [];
  const controller = new PartController({
    source: rec.source,
    engine: viewer,
    store,
    nextColor: () => `#00000${colour++}`,
    externalAuthor: opts.author,
    decode: fakeDecode,
    onSavedInternal: (id) => saved.push(id),
  });
  controller.start();
  return { store, rec, viewer, controller, saved };
}

function openPart(store: UiStore, state: PartState, extra: Partial<ModelSummary> = {}) {
  const summary: ModelSummary = {
    modelId: 'm1',
    name: state.document.name ?? 'Part 1',
    sourcePath: '',
    units: 'mm',
    bodies: [],
    bbox: { min: [0, 0, 0], max: [0, 0, 0] },
    warnings: [],
    loadMs: 0,
    kind: 'part',
    revision: state.report.revision,
    ...extra,
  };
  store.addModel(summary);
  store.setPart('m1', state as never);
  store.markSaved('m1', state.report.revision);
  return summary;
}

describe('PartController', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // The program emits the change before it answers, but the event travels
  // on its own channel and may reach the page on either side of the reply.
  it.each([
    { order: 'event before the reply', eventFirst: true },
    { order: 'event after the reply', eventFirst: false },
  ])('creates "Part 1", ends on "Created Part 1" and does not announce its own creation ($order)', async ({ eventFirst }) => {
    const created = partState([], { revision: 1 });
    const event = { modelId: 'm1', kind: 'part', document: created.document, report: created.report };
    let t!: ReturnType<typeof setup>;
    t = setup({
      newPart: () => {
        if (eventFirst) t.rec.emit(event);
        return { modelId: 'm1', ...created };
      },
    });
    const id = await t.controller.newPart();
    if (!eventFirst) t.rec.emit(event);
    await flush();
    expect(id).toBe('m1');
    expect(t.rec.named('newPart')[0].args).toEqual(['Part 1']);
    expect(t.store.getState().status).toMatchObject({ state: 'ready', message: 'Created Part 1', kernelMs: null });
    expect(t.store.getState().toasts).toEqual([]);
    expect(t.store.getState().externalEdit).toBeFalsy();
    expect(t.store.getState().models.map((m) => m.modelId)).toEqual(['m1']);
    expect(t.store.getState().savedRevisions.m1).toBe(1);
    expect(t.store.getState().activeModelId).toBe('m1');
  });

  it('sends one dry run while one runs, answers replaced requests with none and ends on the committed meshes', async () => {
    const running = deferred<unknown>();
    let n = 0;
    const t = setup({
      applyOperations: (args) => {
        n += 1;
        const preview = partState([feature('f1', 'box')], { bodies: ['b1'], prefix: `preview${n}` });
        return n === 1 ? running.promise.then(() => preview) : preview;
      },
    });
    openPart(t.store, partState([feature('f1', 'box')], { bodies: ['b1'] }));
    await t.controller.endPreview('m1');
    const first = t.controller.preview('m1', [{ op: 'a' }]);
    const second = t.controller.preview('m1', [{ op: 'b' }]);
    const third = t.controller.preview('m1', [{ op: 'c' }]);
    const fourth = t.controller.preview('m1', [{ op: 'd' }]);
    await expect(second).resolves.toBeNull();
    await expect(third).resolves.toBeNull();
    expect(t.rec.named('applyOperations').map((c) => (c.args[1] as { op: string }[])[0].op)).toEqual(['a']);
    // endPreview drops the waiting request and waits for the running one.
    const ended = t.controller.endPreview('m1');
    await expect(fourth).resolves.toBeNull();
    running.resolve(null);
    await vi.advanceTimersByTimeAsync(40);
    await ended;
    await expect(first).resolves.toMatchObject({ report: { revision: 1 } });
    expect(t.rec.named('applyOperations').map((c) => c.args[2])).toEqual([{ dryRun: true, strict: false }]);
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r1/b1');
    expect(t.controller.isPreviewActive('m1')).toBe(false);
  });

  // A busy machine: the dry run outlasts the wait of endPreview.
  it('shows no dry run that answers after its preview ended', async () => {
    const running = deferred<void>();
    const t = setup({
      applyOperations: async () => {
        await running.promise;
        return partState([feature('f1', 'box')], { bodies: ['b1'], prefix: 'preview-late' });
      },
    });
    openPart(t.store, partState([feature('f1', 'box')], { bodies: ['b1'] }));
    await t.controller.endPreview('m1');
    const late = t.controller.preview('m1', [{ op: 'a' }]);
    const ended = t.controller.endPreview('m1');
    await vi.advanceTimersByTimeAsync(kPreviewWaitSteps * kPreviewWaitStepMs + 100);
    await ended;
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r1/b1');
    running.resolve();
    // The caller still has its answer; the view keeps the committed meshes.
    await expect(late).resolves.toMatchObject({ report: { revision: 1 } });
    await flush();
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r1/b1');
    expect(t.controller.isPreviewActive('m1')).toBe(false);
    // A preview asked after the end is shown.
    await t.controller.preview('m1', [{ op: 'b' }]);
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/preview-late/b1');
  });

  // One editor cancelled while its dry run runs, another opened at once:
  // the old editor's end waits for the old dry run only, restores the
  // committed meshes unless the new editor's preview is already shown, and
  // never replaces that preview afterwards.
  it.each([
    // The new dry run answers at once: its preview stays.
    { answer: 'at once', meanwhile: 'preview-b', shown: 'preview-b', active: true },
    // It answers after the end: the committed meshes until then.
    { answer: 'late', meanwhile: 'r1', shown: 'preview-b', active: true },
    // It fails: the committed meshes, not the old editor's preview.
    { answer: 'with a failure', meanwhile: 'r1', shown: 'r1', active: false },
  ])("keeps a new editor's preview over an old editor's end (the new dry run answers $answer)", async ({ answer, meanwhile, shown, active }) => {
    const old = deferred<void>();
    const late = deferred<void>();
    const t = setup({
      applyOperations: async (args) => {
        const op = (args[1] as { op: string }[])[0].op;
        if (op === 'a') await old.promise;
        if (op === 'b' && answer === 'late') await late.promise;
        if (op === 'b' && answer === 'with a failure') throw { code: 'bad_request', message: 'radius too large' };
        return partState([feature('f1', 'box')], { bodies: ['b1'], prefix: `preview-${op}` });
      },
    });
    openPart(t.store, partState([feature('f1', 'box')], { bodies: ['b1'] }));
    const shownMesh = () => t.store.getState().shownMeshes['m1/b1'];
    // The old editor's preview is on screen and its next dry run runs.
    await t.controller.preview('m1', [{ op: 'o' }]);
    expect(shownMesh()).toBe('mesh/m1/preview-o/b1');
    const oldRun = t.controller.preview('m1', [{ op: 'a' }]);
    const ended = t.controller.endPreview('m1');
    const newRun = t.controller.preview('m1', [{ op: 'b' }]);
    old.resolve();
    await vi.advanceTimersByTimeAsync(2 * kPreviewWaitStepMs);
    expect(shownMesh()).toBe(`mesh/m1/${meanwhile}/b1`);
    await vi.advanceTimersByTimeAsync(kPreviewWaitSteps * kPreviewWaitStepMs);
    await ended;
    late.resolve();
    await expect(oldRun).resolves.toMatchObject({ report: { revision: 1 } });
    await expect(newRun).resolves.toBeTruthy();
    await flush();
    expect(shownMesh()).toBe(`mesh/m1/${shown}/b1`);
    expect(t.controller.isPreviewActive('m1')).toBe(active);
  });

  // A drag let go while its dry run runs: the commit may be answered first.
  it('shows no dry run sent before a commit began, drops the waiting one and still answers the caller', async () => {
    const running = deferred<unknown>();
    const t = setup({
      applyOperations: (args) => {
        if (!(args[2] as { dryRun: boolean }).dryRun) return partState([feature('f1', 'box')], { revision: 2, bodies: ['b1'] });
        const preview = partState([feature('f1', 'box')], { bodies: ['b1'], prefix: `preview-${(args[1] as { op: string }[])[0].op}` });
        return running.promise.then(() => preview);
      },
    });
    openPart(t.store, partState([feature('f1', 'box')], { bodies: ['b1'] }));
    const first = t.controller.preview('m1', [{ op: 'a' }]);
    const waiting = t.controller.preview('m1', [{ op: 'b' }]);
    expect((await t.controller.apply('m1', [{ op: 'commit' }])).ok).toBe(true);
    await expect(waiting).resolves.toBeNull();
    await flush();
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r2/b1');
    running.resolve(null);
    await expect(first).resolves.toMatchObject({ report: { revision: 1 } });
    await flush();
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r2/b1');
    expect(t.controller.isPreviewActive('m1')).toBe(false);
    expect(t.rec.named('applyOperations').map((c) => (c.args[1] as { op: string }[])[0].op)).toEqual(['a', 'commit']);
    // A preview asked after the commit is shown again.
    const later = t.controller.preview('m1', [{ op: 'c' }]);
    await expect(later).resolves.toMatchObject({ report: { revision: 1 } });
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/preview-c/b1');
    expect(t.controller.isPreviewActive('m1')).toBe(true);
  });

  // A request asked while a commit runs is not sent then: the program may
  // run it on the document before the commit or after it (an editor's last
  // change, its pause waited out after OK, would be applied again on top of
  // its own commit). It is sent once the commit is answered if it was made
  // from the revision the commit left: another editor opened meanwhile,
  // the commit's event come first. Otherwise it is answered with none.
  it.each([
    { asked: 'from the revision before an accepted commit', revision: 1, refused: false, sent: false, shown: 'r2' },
    { asked: 'without its revision, the commit accepted', revision: undefined, refused: false, sent: false, shown: 'r2' },
    { asked: 'from the revision the commit left', revision: 2, refused: false, sent: true, shown: 'preview-again' },
    { asked: 'from the revision a refused commit left as it was', revision: 1, refused: true, sent: true, shown: 'preview-again' },
  ])('sends no dry run while a commit runs; one asked $asked is sent after it: $sent', async ({ revision, refused, sent, shown }) => {
    const committing = deferred<void>();
    const t = setup({
      applyOperations: async (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) {
          return partState([feature('f1', 'box'), feature('f2', 'fillet'), feature('f3', 'fillet')], { bodies: ['b1'], prefix: 'preview-again' });
        }
        await committing.promise;
        if (refused) throw { code: 'bad_request', message: 'radius too large' };
        return partState([feature('f1', 'box'), feature('f2', 'fillet')], { revision: 2, bodies: ['b1'] });
      },
    });
    openPart(t.store, partState([feature('f1', 'box')], { bodies: ['b1'] }));
    const committed = t.controller.apply('m1', [{ op: 'fillet' }], { quiet: true });
    await flush();
    // The commit's event reaches the page before its reply.
    if (!refused) t.rec.emit({ modelId: 'm1', kind: 'part', ...partState([feature('f1', 'box'), feature('f2', 'fillet')], { revision: 2, bodies: ['b1'] }) });
    const late = t.controller.preview('m1', [{ op: 'fillet' }], revision === undefined ? {} : { revision });
    await flush();
    const ops = () => t.rec.named('applyOperations').map((c) => (c.args[1] as { op: string }[])[0].op);
    expect(ops()).toEqual(['fillet']);
    committing.resolve();
    expect((await committed).ok).toBe(!refused);
    const answer = await late;
    if (sent) expect(answer).toMatchObject({ report: { revision: 1 } });
    else expect(answer).toBeNull();
    await flush();
    expect(ops()).toEqual(sent ? ['fillet', 'fillet'] : ['fillet']);
    expect(t.store.getState().shownMeshes['m1/b1']).toBe(`mesh/m1/${shown}/b1`);
    expect(t.controller.isPreviewActive('m1')).toBe(sent);
    // Once the commit is answered, previews are sent and shown at once.
    const next = t.controller.preview('m1', [{ op: 'radius' }]);
    await expect(next).resolves.toMatchObject({ report: { revision: 1 } });
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/preview-again/b1');
  });

  it('fails a dry run that could not apply an operation', async () => {
    const t = setup({ applyOperations: () => ({ ...partState([feature('b', 'box')]), opErrors: [{ opIndex: 0, featureId: 'b', message: 'missing field `size`' }] }) });
    openPart(t.store, partState([feature('b', 'box')]));
    await expect(t.controller.preview('m1', [{ op: 'x' }])).resolves.toEqual({
      ok: false,
      error: { message: 'Box 1: missing field `size`', code: 'bad_request', featureId: 'b', opIndex: 0 },
    });
    expect(t.controller.isPreviewActive('m1')).toBe(false);
  });

  it('runs the newest waiting request after the running one', async () => {
    const running = deferred<unknown>();
    let n = 0;
    const t = setup({ applyOperations: () => (++n === 1 ? running.promise.then(() => partState([])) : partState([])) });
    openPart(t.store, partState([]));
    void t.controller.preview('m1', [{ op: 'a' }]);
    void t.controller.preview('m1', [{ op: 'b' }]);
    const last = t.controller.preview('m1', [{ op: 'c' }]);
    running.resolve(null);
    await expect(last).resolves.toMatchObject({ report: { revision: 1 } });
    expect(t.rec.named('applyOperations').map((c) => (c.args[1] as { op: string }[])[0].op)).toEqual(['a', 'c']);
  });

  it('commits through apply, and its own event after the reply announces nothing', async () => {
    const before = partState([feature('f1', 'box')], { revision: 1, bodies: ['b1'] });
    const after = partState([feature('f1', 'box'), feature('f2', 'cylinder', { operation: 'cut' })], { revision: 2, bodies: ['b1'] });
    const t = setup({ applyOperations: () => after });
    openPart(t.store, before);
    const r = await t.controller.apply('m1', [{ op: 'add_feature' }]);
    expect(r.ok).toBe(true);
    t.rec.emit({ modelId: 'm1', kind: 'part', ...after, summary: { ...t.store.getState().models[0], revision: 2 } });
    await vi.advanceTimersByTimeAsync(100);
    // After the grace the revision still marks it own.
    t.rec.emit({ modelId: 'm1', kind: 'part', ...after });
    expect(t.store.getState().toasts).toEqual([]);
    expect(t.store.getState().externalEdit).toBeNull();
    expect(t.rec.named('applyOperations')[0].args[2]).toEqual({ dryRun: false, strict: true });
    expect(t.store.getState().status.message).toBe('Part 1 rebuilt (revision 2)');
  });

  it('announces changes of other parties by name', async () => {
    const base = partState([feature('s1', 'sketch'), feature('e1', 'extrude', { sketch: 's1' })], { revision: 3, bodies: ['b1'] });
    const cases = [
      { source: 'CAD Bot', author: undefined, title: 'CAD Bot updated Part 1 (1 change)', message: 'suppressed Extrude 1', status: 'Part 1 rebuilt (revision 4) · CAD Bot' },
      { source: undefined, author: undefined, title: 'AI assistant updated Part 1 (1 change)', message: 'suppressed Extrude 1', status: 'Part 1 rebuilt (revision 4) · AI assistant' },
      { source: '  ', author: 'Helper', title: 'Helper updated Part 1 (1 change)', message: 'suppressed Extrude 1', status: 'Part 1 rebuilt (revision 4) · Helper' },
    ];
    for (const c of cases) {
      const t = setup({}, { author: c.author });
      openPart(t.store, base);
      const next = partState([feature('s1', 'sketch'), feature('e1', 'extrude', { sketch: 's1', suppressed: true })], { revision: 4, bodies: ['b1'] });
      t.rec.emit({ modelId: 'm1', kind: 'part', ...next, source: c.source });
      const toast = t.store.getState().toasts[0];
      expect(toast).toMatchObject({ kind: 'info', title: c.title, message: c.message });
      expect(t.store.getState().status.message).toBe(c.status);
      expect(t.store.getState().externalEdit).toMatchObject({ modelId: 'm1', summary: 'suppressed Extrude 1', featureIds: ['e1'], revision: 4 });
    }
  });

  // The client's change event travels on the event channel; the reply of
  // the window's commit on its own, which a busy machine can hold back.
  it("announces an AI client's change that arrives while a commit of the window waits for its reply", async () => {
    const base = partState([feature('f1', 'box')], { revision: 1, bodies: ['b1'] });
    const mine = partState([feature('f1', 'box'), feature('f2', 'cylinder')], { revision: 2, bodies: ['b1'] });
    const theirs = partState([feature('f1', 'box'), feature('f2', 'cylinder', { suppressed: true })], { revision: 3, bodies: ['b1'] });
    const reply = deferred<void>();
    let t!: ReturnType<typeof setup>;
    t = setup({
      applyOperations: async () => {
        t.rec.emit({ modelId: 'm1', kind: 'part', ...mine });
        await reply.promise;
        return mine;
      },
    });
    openPart(t.store, base);
    const committed = t.controller.apply('m1', [{ op: 'add_feature' }]);
    await flush();
    t.rec.emit({ modelId: 'm1', kind: 'part', ...theirs, source: 'CAD Bot' });
    expect(t.store.getState().toasts.map((x) => [x.title, x.message])).toEqual([['CAD Bot updated Part 1 (1 change)', 'suppressed Cylinder 1']]);
    expect(t.store.getState().externalEdit).toMatchObject({ author: 'CAD Bot', revision: 3 });
    // The window's reply, older than the client's change, takes nothing back.
    reply.resolve();
    expect((await committed).ok).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect((t.store.getState().parts.m1 as PartState).report.revision).toBe(3);
    expect(t.store.getState().toasts).toHaveLength(1);
  });

  it('opens a part another party created, ignores older revisions and takes only file facts from the same revision', async () => {
    const t = setup();
    const made = partState([feature('b', 'box')], { revision: 1, name: 'Bracket', bodies: ['b1'] });
    t.rec.emit({ modelId: 'm1', kind: 'part', ...made });
    await flush();
    expect(t.store.getState().toasts.map((x) => x.title)).toEqual(['AI assistant created Bracket']);
    expect(t.store.getState().models.map((m) => m.name)).toEqual(['Bracket']);
    expect(t.viewer.bodies.has('m1/b1')).toBe(true);

    const newer = partState([feature('b', 'box', { size: [1, 2, 3] })], { revision: 5, name: 'Bracket', bodies: ['b1'] });
    t.rec.emit({ modelId: 'm1', kind: 'part', ...newer });
    const older = partState([], { revision: 4, name: 'Old' });
    t.rec.emit({ modelId: 'm1', kind: 'part', ...older });
    expect((t.store.getState().parts.m1 as PartState).report.revision).toBe(5);
    const toasts = t.store.getState().toasts.length;

    const summary = { ...t.store.getState().models[0], name: 'Bracket', sourcePath: '/w/Bracket.lvcad', dirty: false };
    t.rec.emit({ modelId: 'm1', kind: 'part', ...newer, summary });
    expect(t.store.getState().models[0].sourcePath).toBe('/w/Bracket.lvcad');
    expect(t.store.getState().savedRevisions.m1).toBe(5);
    expect(t.store.getState().toasts.length).toBe(toasts);
    // Assemblies are not parts.
    t.rec.emit({ modelId: 'a1', kind: 'assembly', ...made });
    expect(t.store.getState().models.length).toBe(1);
  });

  it('raises a rebuild error once per feature and message', async () => {
    const t = setup();
    openPart(t.store, partState([feature('f1', 'fillet')], { revision: 1 }));
    const failing = (rev: number, msg: string) => partState([feature('f1', 'fillet')], { revision: rev, status: { f1: ['error', msg] } });
    const titles = () => t.store.getState().toasts.filter((x) => x.kind === 'error').map((x) => `${x.title}: ${x.message}`);
    t.controller.applyState('m1', failing(2, 'radius too large'), { own: true });
    t.controller.applyState('m1', failing(3, 'radius too large'), { own: true });
    expect(titles()).toEqual(['Rebuild error in Fillet 1: radius too large']);
    t.controller.applyState('m1', failing(4, 'no edges'), { own: true });
    expect(titles()).toEqual(['Rebuild error in Fillet 1: radius too large', 'Rebuild error in Fillet 1: no edges']);
    expect(t.store.getState().status).toMatchObject({ state: 'error', message: 'Part 1: 1 feature error' });
  });

  it('shows rejected commits by code and restores the committed meshes of a preview', async () => {
    const t = setup({
      applyOperations: (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) return partState([feature('f1', 'box')], { bodies: ['b1'], prefix: 'preview1' });
        throw { code: (args[1] as { code: string }[])[0].code, message: 'nothing was applied; bad', hint: '{"featureId":"f1"}' };
      },
    });
    openPart(t.store, partState([feature('f1', 'box')], { bodies: ['b1'] }));
    await t.controller.preview('m1', [{ op: 'x' }]);
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/preview1/b1');
    const bad = await t.controller.apply('m1', [{ code: 'bad_request' }]);
    expect(bad).toEqual({ ok: false, error: { message: 'Box 1: nothing was applied; bad', code: 'bad_request', featureId: 'f1' } });
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r1/b1');
    await t.controller.apply('m1', [{ code: 'internal' }]);
    await t.controller.apply('m1', [{ code: 'internal' }], { quiet: true });
    expect(t.store.getState().toasts.map((x) => x.title)).toEqual(['Invalid change', 'Change rejected']);
  });

  it('undo with nothing to undo sets the back end message without a toast', async () => {
    const t = setup({
      undo: () => {
        throw { code: 'bad_request', message: 'nothing to undo' };
      },
      redo: () => {
        throw { code: 'internal', message: 'broken' };
      },
    });
    openPart(t.store, partState([]));
    await t.controller.undo();
    expect(t.store.getState().status).toMatchObject({ state: 'idle', message: 'nothing to undo' });
    expect(t.store.getState().toasts).toEqual([]);
    await t.controller.redo('m1');
    expect(t.store.getState().toasts.map((x) => x.title)).toEqual(['Redo failed']);
  });

  it('keeps a saved part saved through a rebuild, and an unsaved one unsaved', async () => {
    const t = setup({ rebuildPart: () => partState([], { revision: 2 }) });
    openPart(t.store, partState([], { revision: 1 }));
    await t.controller.rebuild();
    expect(t.store.getState().savedRevisions.m1).toBe(2);
    expect(t.store.getState().status.message).toBe('Rebuilt Part 1');
    t.store.markSaved('m1', -1);
    await t.controller.rebuild('m1', true);
    expect(t.store.getState().savedRevisions.m1).toBe(-1);
    expect(t.store.getState().status.message).toBe('Force rebuilt Part 1');
  });

  it('proposes file names beside the source and stays silent when the save panel is dismissed', async () => {
    const answers: Record<string, Answer> = {
      savePart: (args) => (args[2] === 'dismiss' ? Promise.reject({ code: 'cancelled', message: 'no file chosen' }) : { path: args[1] ?? '/parts/Bracket.lvcad', revision: 1 }),
      exportModel: (args) => (String(args[3]).endsWith('.stl') ? Promise.reject({ code: 'cancelled', message: 'no file chosen' }) : { path: args[3], bytes: 2048 }),
    };
    const t = setup(answers);
    // A part converted from /parts/Bracket.step: no source path, its origin folder.
    openPart(t.store, partState([], { name: 'Bracket' }), { originPath: '/parts' });
    t.store.markSaved('m1', -1);
    expect(await t.controller.save()).toBe(true);
    expect(t.rec.named('savePart')[0].args).toEqual(['m1', null, '/parts/Bracket.lvcad']);
    expect(t.saved).toEqual(['m1']);
    expect(t.store.getState().toasts.at(-1)).toMatchObject({ title: 'Saved Bracket.lvcad', message: '/parts/Bracket.lvcad' });
    expect(t.store.getState().savedRevisions.m1).toBe(1);
    // A saved part saves in place.
    await t.controller.save();
    expect(t.rec.named('savePart')[1].args).toEqual(['m1', '/parts/Bracket.lvcad', null]);

    // An opened STEP file exports beside itself under "-export".
    t.store.addModel({ ...t.store.getState().models[0], modelId: 'i1', kind: 'imported', name: 'Bracket.step', sourcePath: '/parts/Bracket.step' });
    await t.controller.exportModel('step', 'i1');
    expect(t.rec.named('exportModel')[0].args).toEqual(['i1', 'step', null, '/parts/Bracket-export.step']);
    expect(t.store.getState().toasts.at(-1)).toMatchObject({ title: 'Exported STEP', message: '/parts/Bracket-export.step · 2.0 KB' });
    expect(t.store.getState().status.message).toBe('Exported /parts/Bracket-export.step');
    await t.controller.exportModel('stl', 'i1');
    expect(t.store.getState().status).toMatchObject({ state: 'idle', message: 'Ready' });

    const toasts = t.store.getState().toasts.length;
    answers.savePart = () => Promise.reject({ code: 'cancelled', message: 'no file chosen' });
    expect(await t.controller.saveAs('m1')).toBe(false);
    expect(t.store.getState().toasts.length).toBe(toasts);
  });

  it('turns an imported model into an unsaved part and warns about bodies kept as meshes', async () => {
    const converted = partState([feature('i', 'import')], { name: 'Bracket', bodies: ['b1', 'b2'] });
    converted.report.bodies[1] = { ...converted.report.bodies[1], exact: false, name: 'Lid' };
    const t = setup({ convertToPart: () => ({ modelId: 'm1', ...converted }) });
    t.store.addModel({ modelId: 'i1', name: 'Bracket.step', sourcePath: '/w/Bracket.step', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'imported' });
    expect(await t.controller.convertToPart('i1')).toBe('m1');
    const s = t.store.getState();
    expect(s.savedRevisions.m1).toBe(-1);
    expect(s.models.find((m) => m.modelId === 'm1')?.originPath).toBe('/w');
    expect(s.toasts.map((x) => x.title)).toEqual(['Bracket is now an editable part', '1 of 2 bodies could not be converted exactly']);
    expect(s.toasts[1].message).toBe('Lid: kept as mesh-only body (shown, measured and exported, but not editable). See Warnings in the Properties panel.');
    expect(s.toasts[1].details).toEqual(['Lid: could not be converted to an exact solid']);
  });

  it('fetches only meshes whose path changed, drops stale reloads and removes vanished bodies', async () => {
    const slow = deferred<void>();
    let hold = true;
    const t = setup({ fetchMesh: () => (hold ? slow.promise : undefined) });
    openPart(t.store, partState([]));
    const b = (id: string, p: string) => ({ bodyId: id, meshPath: p });
    const stale = t.controller.reloadMeshes('m1', [b('b1', 'p1')]);
    hold = false;
    expect(await t.controller.reloadMeshes('m1', [b('b1', 'p2'), b('b2', 'p2')])).toBe(true);
    slow.resolve();
    expect(await stale).toBe(false);
    expect(t.store.getState().shownMeshes).toEqual({ 'm1/b1': 'p2', 'm1/b2': 'p2' });
    const fetched = t.rec.named('fetchMesh').length;
    await t.controller.reloadMeshes('m1', [b('b1', 'p2')]);
    expect(t.rec.named('fetchMesh').length).toBe(fetched);
    expect([...t.viewer.bodies.keys()]).toEqual(['m1/b1']);
    expect(t.store.getState().shownMeshes).toEqual({ 'm1/b1': 'p2' });
  });
});

describe('selected points', () => {
  it('gives edge midpoints and face samples of one model, rounded, with their body ids', () => {
    const store = new UiStore();
    const viewer = fakeViewer();
    viewer.getEdgePolyline = (ref) => (ref.id === 1 ? new Float32Array([0, 0, 0, 1.00049, 0, 0, 1.00049, -0.0002, 0]) : null);
    viewer.getFacePoint = (ref) => (ref.id === 2 ? [1.23456, 0, -0.0001] : null);
    const c = new PartController({ source: recordingSource().source, engine: viewer, store, nextColor: () => '#000000', decode: fakeDecode });
    store.setSelection([
      { bodyId: 'm1/b1', kind: 'edge', id: 1 },
      { bodyId: 'm1/b2', kind: 'edge', id: 1 },
      { bodyId: 'm2/b1', kind: 'edge', id: 1 },
      { bodyId: 'm1/b1', kind: 'face', id: 2 },
      { bodyId: 'm1/b1', kind: 'edge', id: 9 },
    ]);
    expect(c.selectedEdgePoints('m1')).toEqual({ points: [[0.5, 0, 0], [0.5, 0, 0]], bodyIds: ['b1', 'b2'] });
    expect(c.selectedEdgePoints().bodyIds).toEqual(['b1', 'b2']);
    expect(c.selectedFacePoints('m1')).toEqual({ points: [[1.235, 0, 0]], bodyIds: ['b1'] });
  });
});

describe('selection through rebuilds', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // r1: a box's ends and top; the preview moves nothing; r2 lists a new
  // face first and splits the top's edge along +x in two; r3 (an undo) is
  // r1 again under a new revision.
  const kNames: Record<string, { faces: string[]; edges: string[] }> = {
    'mesh/m1/r1/b1': { faces: ['f1:-x', 'f1:+x', 'f1:+z'], edges: ['f1:+x|f1:+z', 'f1:-x|f1:+z'] },
    'mesh/m1/preview1/b1': { faces: ['f1:-x', 'f1:+x', 'f1:+z'], edges: ['f1:+x|f1:+z', 'f1:-x|f1:+z'] },
    'mesh/m1/r2/b1': { faces: ['f2:start', 'f1:+z', 'f1:-x', 'f1:+x'], edges: ['f1:-x|f1:+z', 'f1:+x|f1:+z#1', 'f1:+x|f1:+z#2'] },
    'mesh/m1/r3/b1': { faces: ['f1:-x', 'f1:+x', 'f1:+z'], edges: ['f1:+x|f1:+z', 'f1:-x|f1:+z'] },
  };
  const face = (id: number) => ({ bodyId: 'm1/b1', kind: 'face' as const, id });
  const edge = (id: number) => ({ bodyId: 'm1/b1', kind: 'edge' as const, id });

  function opened(names: Record<string, unknown> = kNames, more: Record<string, Answer> = {}) {
    let revision = 1;
    const t = setup({
      ...more,
      elementNames: ([path]) => {
        const n = names[path as string];
        if (!n) throw { code: 'not_found', message: `no part body is shown at '${String(path)}'` };
        return n;
      },
      applyOperations: (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) return partState([feature('f1', 'box')], { bodies: ['b1'], prefix: 'preview1' });
        revision += 1;
        return partState([feature('f1', 'box')], { revision, bodies: ['b1'] });
      },
    });
    openPart(t.store, partState([feature('f1', 'box')], { bodies: ['b1'] }));
    return t;
  }

  it('keeps a selection a preview does not move, and carries it by name over the commit and an undo', async () => {
    const t = opened();
    await t.controller.endPreview('m1');
    t.viewer.selection = [face(1), face(2), edge(0), { bodyId: 'm1/b1', kind: 'body' }];
    t.store.setSelection(t.viewer.selection);
    await flush();
    await t.controller.preview('m1', [{ op: 'drag' }]);
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/preview1/b1');
    // The drag's own selection is not touched by its preview.
    expect(t.viewer.selectionSets).toBe(0);
    await t.controller.apply('m1', [{ op: 'commit' }]);
    await flush();
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r2/b1');
    // +x and the top moved to their new ids; their edge is now two edges
    // of one name and leaves the selection.
    expect(t.viewer.selection).toEqual([face(3), face(1), { bodyId: 'm1/b1', kind: 'body' }]);
    await t.controller.apply('m1', [{ op: 'undo' }]);
    await flush();
    expect(t.viewer.selection).toEqual([face(1), face(2), { bodyId: 'm1/b1', kind: 'body' }]);
    expect(t.rec.named('elementNames').map((c) => c.args[0])).toEqual(['mesh/m1/r1/b1', 'mesh/m1/preview1/b1', 'mesh/m1/r2/b1', 'mesh/m1/r3/b1']);
  });

  // The user picks on the body shown until the rebuilt one arrives: a pick
  // made while the rebuild's meshes are on their way is of the shown
  // body's ids and is carried by name like one made before.
  it('carries a pick made while the rebuilt meshes come', async () => {
    const gate = deferred<void>();
    const t = opened(kNames, {
      fetchMesh: async ([path]) => {
        if (path === 'mesh/m1/r2/b1') await gate.promise;
      },
    });
    await t.controller.endPreview('m1');
    const committed = t.controller.apply('m1', [{ op: 'commit' }]);
    await flush();
    expect(t.rec.named('fetchMesh').map((c) => c.args[0])).toEqual(['mesh/m1/r1/b1', 'mesh/m1/r2/b1']);
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r1/b1');
    t.viewer.selection = [face(1), face(2), edge(1)];
    t.store.setSelection(t.viewer.selection);
    await flush();
    gate.resolve();
    await committed;
    await flush();
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r2/b1');
    expect(t.viewer.selection).toEqual([face(3), face(1), edge(0)]);
  });

  it('drops the selected elements of a body whose names it cannot get', async () => {
    const t = opened({ 'mesh/m1/r1/b1': kNames['mesh/m1/r1/b1'] });
    await t.controller.endPreview('m1');
    t.viewer.selection = [face(1), edge(1), { bodyId: 'm1/b7', kind: 'face', id: 1 }];
    await t.controller.apply('m1', [{ op: 'commit' }]);
    await flush();
    expect(t.store.getState().shownMeshes['m1/b1']).toBe('mesh/m1/r2/b1');
    expect(t.viewer.selection).toEqual([{ bodyId: 'm1/b7', kind: 'face', id: 1 }]);
  });

  it('asks for no names while nothing of the body is picked', async () => {
    const t = opened();
    await t.controller.endPreview('m1');
    t.viewer.selection = [{ bodyId: 'm1/b1', kind: 'body' }];
    await t.controller.apply('m1', [{ op: 'commit' }]);
    await flush();
    expect(t.rec.named('elementNames')).toEqual([]);
    expect(t.viewer.selection).toEqual([{ bodyId: 'm1/b1', kind: 'body' }]);
  });
});

describe('part controller helpers', () => {
  it('normalises failures', () => {
    const doc = { features: [feature('f1', 'extrude'), feature('f2', 'fillet', { name: 'Round' })] };
    const cases: [unknown, object][] = [
      [new Error('boom'), { message: 'boom' }],
      ['text', { message: 'text' }],
      [{ code: 'bad_request', message: 'x', featureId: 'f1' }, { message: 'Extrude 1: x', code: 'bad_request', featureId: 'f1' }],
      [{ code: 'bad_request', message: 'Round is bad', hint: '{"featureId":"f2","opIndex":2}' }, { message: 'Round is bad', code: 'bad_request', featureId: 'f2', opIndex: 2 }],
      [{ code: 'io', message: 'cannot write', hint: 'check the folder' }, { message: 'cannot write (check the folder)', code: 'io' }],
      [{ code: 'x', message: 'm', featureId: 'zz', hint: '[1]' }, { message: 'm ([1])', code: 'x', featureId: 'zz' }],
    ];
    for (const [input, expected] of cases) expect(normaliseError(input, doc)).toEqual(expected);
  });

  it('derives file names and folders', () => {
    expect(['Bracket.step', 'a/b\\Plate.LVCAD', 'x:y*z?.obj', ' / ', 'Part 1', 'name.txt'].map(safeBaseName)).toEqual([
      'Bracket', 'Plate', 'x-y-z-', 'Part', 'Part 1', 'name.txt',
    ]);
    expect(['/a/b.step', '/b.step', 'C:\\x\\y.step', 'plain'].map(folderOf)).toEqual(['/a', '/', 'C:\\x', null]);
    expect([joinPath('/a', 'f'), joinPath('/', 'f'), joinPath('C:\\x', 'f'), joinPath('C:\\x\\', 'f')]).toEqual(['/a/f', '/f', 'C:\\x\\f', 'C:\\x\\f']);
  });

  it('summarises document changes', () => {
    const doc = (features: ReturnType<typeof feature>[], parameters: object[] = [], name = 'P') => ({ name, features, parameters } as never);
    const s1 = feature('s1', 'sketch');
    const e1 = feature('e1', 'extrude', { distance: 10 });
    const cases: [unknown, unknown, string[]][] = [
      [null, doc([s1]), ['created P']],
      [doc([s1, e1]), doc([s1, { ...e1, suppressed: true }]), ['suppressed Extrude 1']],
      [doc([s1, { ...e1, suppressed: true }]), doc([s1, e1]), ['unsuppressed Extrude 1']],
      [doc([s1, e1]), doc([s1, { ...e1, distance: 5, suppressed: true }]), ['edited Extrude 1']],
      [doc([s1, e1]), doc([e1, s1]), ['reordered features']],
      [doc([s1, e1]), doc([s1]), ['deleted Extrude 1']],
      [doc([s1], [{ name: 'w', value: 1 }, { name: 'h', value: 2 }]), doc([s1], [{ name: 'w', value: 1, description: 'x' }, { name: 'd', value: 'w*2' }], 'Q'), [
        'renamed to Q', 'edited w', 'new parameter d = w*2', 'removed parameter h',
      ]],
      [doc([], [{ name: 'w', value: 1 }]), doc([feature('b', 'box')], [{ name: 'w' }]), ['w = —', 'added Box 1']],
    ];
    for (const [a, b, items] of cases) expect(changeSummary(a as never, b as never).items).toEqual(items);
  });

  it('compares documents by value, whatever the order of their members', () => {
    // A part as the open's reply gives it (members in writing order) and as
    // the change notice after an AI client added one sketch (keys sorted).
    const opened = JSON.parse(
      '{"schema":"lumovessa.part/1","name":"Bar","units":"mm","parameters":[{"name":"len","value":100,"unit":"mm"}],' +
        '"features":[{"id":"bar","name":"Bar","type":"box","size":["len",60,10],"corner":[0,0,0],"operation":"new"}]}',
    );
    const changed = JSON.parse(
      '{"features":[{"corner":[0,0,0],"id":"bar","name":"Bar","operation":"new","size":["len",60,10],"type":"box"},' +
        '{"id":"f1","name":"Sketch 1","plane":{"base":"XY","offset":20},"profiles":[{"center":[0,0],"height":5,"kind":"rect","width":5}],"type":"sketch"}],' +
        '"name":"Bar","parameters":[{"name":"len","unit":"mm","value":100}],"schema":"lumovessa.part/1","units":"mm"}',
    );
    expect(changeSummary(opened, changed)).toEqual({ count: 1, items: ['added Sketch 1'], featureIds: ['f1'] });
    expect(changeSummary(changed, opened)).toEqual({ count: 1, items: ['deleted Sketch 1'], featureIds: [] });
    // Values still count exactly, nested or not, and in arrays their order.
    const bar = changed.features[0];
    const cases: [object, string[]][] = [
      [{ ...bar, size: ['len', 60, 10.000001] }, ['edited Bar']],
      [{ ...bar, size: ['len', 10, 60] }, ['edited Bar']],
      [{ ...bar, size: ['len', 60, '10'] }, ['edited Bar']],
      [{ ...bar, corner: [0, 0, 0], extra: null }, ['edited Bar']],
      [{ ...bar, suppressed: true }, ['suppressed Bar']],
      [{ ...bar, suppressed: undefined }, []],
    ];
    for (const [f, items] of cases) expect(changeSummary(opened, { ...opened, features: [f] }).items).toEqual(items);
    const len = (p: object) => ({ ...opened, parameters: [p] });
    expect(changeSummary(opened, len({ unit: 'mm', value: 100, name: 'len' })).items).toEqual([]);
    expect(changeSummary(opened, len({ unit: 'in', value: 100, name: 'len' })).items).toEqual(['edited len']);
    expect(changeSummary(opened, len({ unit: 'mm', value: '100', name: 'len' })).items).toEqual(['len = 100']);
  });
});
