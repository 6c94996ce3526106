import { describe, expect, it } from 'vitest';
import type { ModelSource } from '../app/modelSource';
import { UiStore } from '../store/uiStore';
import type { ModelSummary } from '../store/types';
import { appliesOnDrawingSheet, drawingCommands, drawingTwin, kOpenDrawingFirst, kOnlyAssemblyDrawings, kSelectViewFirst } from './drawingCommands';
import { DrawingController } from './drawingController';
import type { DrawingState } from './drawingModel';
import { deleteSheet } from './DrawingWorkspace';
import { drawingState } from './testStates';

type Handler = (p: unknown) => void;

// A model source whose drawing commands answer from a script; every call is
// recorded.
function fakeSource(answers: Partial<Record<string, (...args: unknown[]) => unknown>> = {}) {
  const calls: { name: string; args: unknown[] }[] = [];
  const handlers: Record<string, Handler[]> = { drawing: [], model: [] };
  const method =
    (name: string, fallback: (...args: unknown[]) => unknown) =>
    async (...args: unknown[]) => {
      calls.push({ name, args });
      const answer = answers[name] ?? fallback;
      return answer(...args);
    };
  const source = {
    openFile: async () => ({}),
    fetchMesh: async () => new ArrayBuffer(0),
    listModels: method('listModels', () => []),
    closeModel: async () => undefined,
    newDrawing: method('newDrawing', () => drawingState({ modelId: 'd2' })),
    getDrawing: method('getDrawing', () => drawingState()),
    applyDrawingOperations: method('applyDrawingOperations', () => drawingState({ revision: 4 })),
    drawingUndo: method('drawingUndo', () => drawingState({ revision: 5 })),
    drawingRedo: method('drawingRedo', () => drawingState({ revision: 6 })),
    exportDrawing: method('exportDrawing', () => ({ path: '/tmp/plan.pdf', bytes: 2048 })),
    saveDrawing: method('saveDrawing', (_id, path) => ({ path: path ?? '/tmp/plan.lvdrw' })),
    onDrawingChanged: (h: Handler) => {
      handlers.drawing.push(h);
      return () => undefined;
    },
    onModelChanged: (h: Handler) => {
      handlers.model.push(h);
      return () => undefined;
    },
  };
  return { source: source as unknown as ModelSource, calls, handlers };
}

const summary = (modelId: string, kind: ModelSummary['kind'], extra: Partial<ModelSummary> = {}): ModelSummary => ({
  modelId,
  name: modelId === 'd1' ? 'Part 1 drawing' : 'Part 1',
  sourcePath: '',
  units: 'mm',
  bodies: [],
  bbox: { min: [0, 0, 0], max: [0, 0, 0] },
  warnings: [],
  loadMs: 0,
  kind,
  ...extra,
});

function setup(answers: Parameters<typeof fakeSource>[0] = {}) {
  const fake = fakeSource(answers);
  const store = new UiStore();
  store.addModel(summary('m1', 'part'));
  store.addModel(summary('d1', 'drawing', { revision: 3 }));
  let synced = 0;
  const controller = new DrawingController(fake.source, store, { syncModels: async () => void synced++ });
  controller.install();
  return { ...fake, store, controller, synced: () => synced };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const titles = (store: UiStore) => store.getState().toasts.map((t) => t.title);

describe('DrawingController', () => {
  it('stores the states it gets, drops one older than the stored revision and refreshes the summary', () => {
    const { store, controller } = setup();
    controller.takeIn(drawingState({ revision: 7 }));
    controller.takeIn(drawingState({ revision: 6, document: { ...drawingState().document, name: 'Old' } }));
    expect((store.getState().drawings.d1 as DrawingState).revision).toBe(7);
    const m = store.getState().models.find((x) => x.modelId === 'd1')!;
    expect(m.revision).toBe(7);
    expect(m.sourceModelId).toBe('m1');
    expect(m.name).toBe('Part 1 drawing');
  });

  it('clears the selection once the state no longer has the selected view', () => {
    const { store, controller } = setup();
    controller.takeIn(drawingState());
    store.setDrawingSelection({ kind: 'view', id: 'v1' });
    const without = drawingState({ revision: 4 });
    without.document.views = [];
    controller.takeIn(without);
    expect(store.getState().drawingSelection).toBeNull();
  });

  it('reloads and announces a change an AI client made, even at the same revision; own changes stay quiet', async () => {
    const { store, controller, calls, handlers } = setup();
    controller.takeIn(drawingState());
    const event = (payload: object) => handlers.drawing.forEach((h) => h(payload));
    event({ modelId: 'd1', revision: 3, summary: summary('d1', 'drawing', { revision: 3 }), source: 'AI assistant' });
    await settle();
    expect(calls.filter((c) => c.name === 'getDrawing')).toHaveLength(1);
    expect(titles(store)).toEqual(['AI assistant updated Part 1 drawing']);

    // The window's own edit: its event (no source) arrives before the reply.
    const applying = controller.apply('d1', [{ op: 'add_sheet' }]);
    event({ modelId: 'd1', revision: 4 });
    await applying;
    event({ modelId: 'd1', revision: 4 });
    await settle();
    expect(calls.filter((c) => c.name === 'getDrawing')).toHaveLength(1);
    expect(titles(store)).toHaveLength(1);
  });

  it('follows a drawing another party created, and reloads drawings whose source part changed', async () => {
    const { store, controller, calls, handlers, synced } = setup({
      getDrawing: (id) => drawingState({ modelId: id as string }),
      listModels: () => [],
    });
    controller.takeIn(drawingState());
    // The synchroniser attaches the new drawing.
    store.addModel(summary('d9', 'drawing'));
    store.setActiveModel('m1');
    handlers.drawing.forEach((h) => h({ modelId: 'd9', revision: 1, summary: { ...summary('d9', 'drawing'), name: 'Bot drawing' }, source: 'CAD Bot' }));
    await settle();
    expect(synced()).toBe(0); // shown already: only reloaded
    handlers.model.forEach((h) => h({ modelId: 'm1', revision: 9 }));
    await settle();
    // Both drawings are of m1.
    expect(calls.filter((c) => c.name === 'getDrawing').map((c) => c.args[0])).toEqual(['d9', 'd1', 'd9']);
    expect(titles(store)).toContain('CAD Bot updated Bot drawing');
  });

  it('undo with nothing to undo writes the status line only; other failures toast', async () => {
    const { store, controller } = setup({
      drawingUndo: () => Promise.reject({ code: 'bad_request', message: 'nothing to undo' }),
      drawingRedo: () => Promise.reject({ code: 'io', message: 'disk', hint: 'retry' }),
    });
    await controller.undo('d1');
    expect(store.getState().status).toMatchObject({ state: 'idle', message: 'nothing to undo' });
    expect(store.getState().toasts).toHaveLength(0);
    await controller.redo('d1');
    expect(store.getState().toasts.map((t) => [t.title, t.message])).toEqual([['Redo failed', 'disk (retry)']]);
  });

  it('reports exports: one file by name and size, several as one per sheet; a cancelled panel is silent', async () => {
    const replies: unknown[] = [
      { path: '/tmp/plan.pdf', bytes: 2150 },
      { path: '/tmp/plan.dxf', files: ['/tmp/plan-1.dxf', '/tmp/plan-2.dxf', '/tmp/plan-3.dxf'] },
    ];
    const { store, controller } = setup({
      exportDrawing: () => (replies.length > 0 ? replies.shift() : Promise.reject({ code: 'cancelled', message: 'no file chosen' })),
    });
    await controller.exportDrawing('d1', 'pdf');
    await controller.exportDrawing('d1', 'dxf');
    await controller.exportDrawing('d1', 'svg');
    expect(store.getState().toasts.map((t) => [t.title, t.message, t.timeoutMs])).toEqual([
      ['Exported plan.pdf', 'PDF, 2.1 KB', 5000],
      ['Exported 3 DXF files', 'One per sheet: plan-1.dxf, plan-2.dxf, plan-3.dxf', 5000],
    ]);
  });

  it('creates a drawing: status lines, active model, cleared selection; failures in status and toast', async () => {
    const { store, controller, synced } = setup({ newDrawing: () => ({ ...drawingState({ modelId: 'd2' }) }) });
    store.addModel(summary('d2', 'drawing'));
    store.setActiveModel('m1');
    store.setDrawingSelection({ kind: 'view', id: 'v1' });
    expect(await controller.newDrawing({ source: 'm1', sheet: { orientation: 'landscape', projection: 'first-angle' }, views: ['front'], autoDimension: false })).toBe('d2');
    expect(synced()).toBe(1);
    expect(store.getState().activeModelId).toBe('d2');
    expect(store.getState().drawingSelection).toBeNull();
    expect(store.getState().status.message).toBe('Created Part 1 drawing');

    const failing = setup({ newDrawing: () => Promise.reject({ code: 'not_found', message: 'no model m7' }) });
    expect(await failing.controller.newDrawing({ source: 'm7', sheet: { orientation: 'landscape', projection: 'first-angle' }, views: ['front'], autoDimension: false })).toBeNull();
    expect(failing.store.getState().status).toMatchObject({ state: 'error', message: 'New drawing failed: no model m7' });
    expect(titles(failing.store)).toEqual(['Could not create the drawing']);
  });

  it('saves to the known path, or through the panel; the summary becomes clean and the toast names the file', async () => {
    const { store, controller, calls } = setup();
    await controller.save('d1');
    expect(calls.find((c) => c.name === 'saveDrawing')!.args).toEqual(['d1', null]);
    const m = store.getState().models.find((x) => x.modelId === 'd1')!;
    expect(m.sourcePath).toBe('/tmp/plan.lvdrw');
    expect(titles(store)).toContain('Saved plan.lvdrw');
    await controller.save('d1');
    expect(calls.filter((c) => c.name === 'saveDrawing')[1].args).toEqual(['d1', '/tmp/plan.lvdrw']);
    await controller.save('d1', true);
    expect(calls.filter((c) => c.name === 'saveDrawing')[2].args).toEqual(['d1', null]);
  });

  it('Smart Dimension: the same line twice, a circle at once, another view starts afresh, nothing inferable toasts', async () => {
    const { store, controller, calls } = setup();
    controller.takeIn(drawingState());
    store.setDrawingTool({ kind: 'dimension', refs: [] });
    await controller.pickEdge('d1', 'v1', 'e1', [0, 0]);
    expect(store.getState().drawingTool).toEqual({ kind: 'dimension', view: 'v1', refs: ['e1'] });
    await controller.pickEdge('d1', 'v2', 'e3', [0, 0]);
    expect(store.getState().drawingTool).toEqual({ kind: 'dimension', view: 'v2', refs: ['e3'] });
    await controller.pickEdge('d1', 'v1', 'e1', [0, 0]);
    await controller.pickEdge('d1', 'v1', 'e1', [0, 0]);
    await controller.pickEdge('d1', 'v1', 'c1', [0, 0]);
    const ops = calls.filter((c) => c.name === 'applyDrawingOperations').map((c) => c.args[1]);
    expect(ops).toEqual([
      [{ op: 'add_dimension', dimension: { view: 'v1', kind: 'horizontal', refs: ['e1.start', 'e1.end'] } }],
      [{ op: 'add_dimension', dimension: { view: 'v1', kind: 'diameter', refs: ['c1'] } }],
    ]);
    expect(store.getState().drawingTool).toEqual({ kind: 'dimension', refs: [] });
    await controller.commitDimension('d1', 'v1', ['zz']);
    expect(titles(store)).toEqual(['Pick a line, a circle or two edges to dimension']);
  });

  it('Ordinate: references once each, the origin first; finishing needs two', async () => {
    const { store, controller, calls } = setup();
    controller.takeIn(drawingState());
    store.setDrawingTool({ kind: 'ordinate', refs: [] });
    await controller.finishOrdinate('d1');
    expect(titles(store)).toEqual(['Pick the origin, then the points to dimension (at least one)']);
    await controller.pickEdge('d1', 'v1', 'e1', [101, 100]);
    await controller.pickEdge('d1', 'v1', 'e1', [101, 100]);
    await controller.pickEdge('d1', 'v1', 'c1', [0, 0]);
    await controller.pickEdge('d1', 'v1', 'e1', [199, 100]);
    expect(store.getState().drawingTool).toEqual({ kind: 'ordinate', view: 'v1', refs: ['e1.start', 'c1.center', 'e1.end'] });
    await controller.finishOrdinate('d1');
    expect(calls.filter((c) => c.name === 'applyDrawingOperations').map((c) => c.args[1])).toEqual([
      [{ op: 'add_dimension_set', view: 'v1', type: 'ordinate', axis: 'x', origin: 'e1.start', refs: ['c1.center', 'e1.end'] }],
    ]);
    expect(store.getState().drawingTool).toEqual({ kind: 'select' });
  });

  it('offers the source of a new drawing: the active part, else the open source of the active drawing', () => {
    const { store, controller } = setup();
    store.setActiveModel('m1');
    expect(controller.newDrawingSource()?.modelId).toBe('m1');
    controller.takeIn(drawingState());
    store.setActiveModel('d1');
    expect(controller.newDrawingSource()?.modelId).toBe('m1');
  });

  it('deleting the first of three sheets makes the new first current; another, the one before it', async () => {
    const three = (ids: string[]) => drawingState({ sheets: ids.map((id, index) => ({ ...drawingState().sheets[0], id, index })) });
    const after: Record<string, DrawingState> = { s1: three(['s2', 's3']), s3: three(['s1', 's2']) };
    let current = three(['s1', 's2', 's3']);
    const api = {
      state: () => current,
      apply: async (_: string, ops: unknown[]) => {
        current = after[(ops[0] as { id: string }).id];
        return true;
      },
    };
    const chosen: string[] = [];
    const store = { setDrawingSheet: (_: string, s: string) => void chosen.push(s) };
    await deleteSheet(api, store, 'd1', 's1');
    current = three(['s1', 's2', 's3']);
    await deleteSheet(api, store, 'd1', 's3');
    expect(chosen).toEqual(['s2', 's2']);
  });
});

describe('drawing commands', () => {
  const context = (store: UiStore, controller: DrawingController) => ({
    controller,
    store,
    ready: true,
    openDialog: () => undefined,
    openRightPanel: () => undefined,
  });
  const byId = (list: ReturnType<typeof drawingCommands>) => new Map(list.map((c) => [c.id, c]));

  it('need an active drawing, a selected view or an assembly drawing as their table says', () => {
    const { store, controller } = setup();
    store.setActiveModel('m1');
    let c = byId(drawingCommands(context(store, controller)));
    expect(c.get('drawing.new')).toMatchObject({ hint: '2D drawing of Part 1' });
    expect(c.get('drawing.new')?.disabled).toBeFalsy();
    expect(c.get('drawing.view.front')).toMatchObject({ title: 'Add Front View', disabled: true, disabledReason: kOpenDrawingFirst });
    controller.takeIn(drawingState());
    store.setActiveModel('d1');
    c = byId(drawingCommands(context(store, controller)));
    expect(c.get('drawing.view.iso')).toMatchObject({ title: 'Add Isometric View' });
    expect(c.get('drawing.view.iso')?.disabled).toBeFalsy();
    expect(c.get('drawing.detail')).toMatchObject({ disabled: true, disabledReason: kSelectViewFirst });
    expect(c.get('drawing.bomTable')).toMatchObject({ disabled: true, disabledReason: kOnlyAssemblyDrawings });
    expect(c.get('drawing.save')?.group).toBe('File');
    expect(c.get('drawing.undo')?.group).toBe('Edit');
    store.setDrawingSelection({ kind: 'view', id: 'v1' });
    expect(byId(drawingCommands(context(store, controller))).get('drawing.detail')?.disabled).toBeUndefined();
  });

  it('tool commands toggle: the same tool returns to select, another replaces it', () => {
    const { store, controller } = setup();
    controller.takeIn(drawingState());
    store.setActiveModel('d1');
    const run = (id: string) => byId(drawingCommands(context(store, controller))).get(id)!.run();
    run('drawing.datum');
    expect(store.getState().drawingTool).toEqual({ kind: 'symbol', symbol: 'datum' });
    run('drawing.finish');
    expect(store.getState().drawingTool).toEqual({ kind: 'symbol', symbol: 'finish' });
    run('drawing.finish');
    expect(store.getState().drawingTool).toEqual({ kind: 'select' });
    run('drawing.dimension');
    expect(byId(drawingCommands(context(store, controller))).get('drawing.dimension')?.checked).toBe(true);
    run('drawing.dimension');
    expect(store.getState().drawingTool).toEqual({ kind: 'select' });
  });

  it('leave the 3D commands off on a sheet and run the drawing twins of the part menu items', () => {
    const cases: [string, boolean][] = [
      ['view.fit', false],
      ['view.touchMode', true],
      ['view.toggleProjection', true],
      ['view.fullScreen', true],
      ['display.wireframe', false],
      ['select.clear', false],
      ['inspect.measure', false],
      ['edit.delete', false],
      ['edit.repeat', false],
      ['app.escape', false],
      ['confirm.toPointer', false],
      ['feature.rename', false],
      ['drawing.save', true],
      ['file.open', true],
      ['viewer.x', true],
    ];
    for (const [id, on] of cases) expect(appliesOnDrawingSheet(id), id).toBe(on);
    expect(['part.save', 'part.saveAs', 'part.export', 'edit.undo', 'edit.redo', 'part.new'].map(drawingTwin)).toEqual([
      'drawing.save',
      'drawing.saveAs',
      'drawing.export',
      'drawing.undo',
      'drawing.redo',
      undefined,
    ]);
  });
});
