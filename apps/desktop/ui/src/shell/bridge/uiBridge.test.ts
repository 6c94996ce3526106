import { describe, expect, it } from 'vitest';
import type { BridgeEvent } from '../../bridge/bridge';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import type { ViewerRef } from '../../viewer/picking';
import { type BridgeChannel, type BridgeViewer, kUiRequestEvent, UiBridgeHandler } from './uiBridge';

const body = (bodyId: string, meshPath = `mesh/${bodyId}`) => ({
  bodyId,
  name: `Body ${bodyId}`,
  meshPath,
  bbox: { min: [0, 0, 0] as [number, number, number], max: [1, 1, 1] as [number, number, number] },
  faceCount: 6,
  edgeCount: 12,
  triangleCount: 12,
  volume: 1,
  exact: true,
});

const model = (modelId: string, bodyIds: string[], more: Partial<ModelSummary> = {}): ModelSummary => ({
  modelId,
  name: `Model ${modelId}`,
  sourcePath: '',
  units: 'mm',
  bodies: bodyIds.map((b) => body(b)),
  bbox: { min: [0, 0, 0], max: [10, 20, 30] },
  warnings: [],
  loadMs: 0,
  kind: 'part',
  ...more,
});

// A viewer that records what it was asked to do.
class FakeViewer implements BridgeViewer {
  calls: unknown[][] = [];
  selection: ViewerRef[] = [];
  curvature = false;
  removeBody = (key: string) => void this.calls.push(['removeBody', key]);
  setView = (name: string, opts?: unknown) => void this.calls.push(['setView', name, opts]);
  setViewDirection = (d: readonly number[], opts?: unknown) => void this.calls.push(['setViewDirection', d, opts]);
  fitAll = () => void this.calls.push(['fitAll']);
  fitBox = (min: readonly number[], max: readonly number[]) => void this.calls.push(['fitBox', min, max]);
  hasBody = () => true;
  getBodyStats = () => ({ bbox: { min: [-1, -1, -1], max: [1, 1, 1] } });
  getSelection = () => this.selection;
  // Like the engine: refs it cannot resolve are dropped.
  setSelection = (refs: readonly ViewerRef[]) => {
    this.selection = refs.filter((r) => r.kind === 'body' || (r.id ?? 0) < 100);
  };
  getEntityInfo: BridgeViewer['getEntityInfo'] = (ref) => (ref.kind === 'face' ? { area: 6 } : ref.kind === 'edge' ? { length: 2 } : null);
  setDisplayMode = (m: string) => void this.calls.push(['setDisplayMode', m]);
  sectionForAxis = (axis: 'x' | 'y' | 'z', offset?: number, flip?: boolean) => ({
    normal: (axis === 'x' ? [1, 0, 0] : axis === 'y' ? [0, 1, 0] : [0, 0, 1]) as [number, number, number],
    offset: offset ?? 5,
    flip: flip === true,
  });
  // The bodies asked for, with the model active then.
  curvatureAsks: [string | null, string[]][] = [];
  activeModel: () => string | null = () => null;
  hasCurvatureColorsFor = (keys: readonly string[]) => {
    this.curvatureAsks.push([this.activeModel(), [...keys]]);
    return this.curvature;
  };
  capture = async (views: readonly unknown[], size?: unknown, options?: unknown) => {
    this.calls.push(['capture', views, size, options]);
    return views.map((_, i) => `data:image/png;base64,AAA${i}`);
  };
}

function setup(options: { engine?: boolean; models?: ModelSummary[]; unheld?: ModelSummary[]; meshLimitMs?: number } = {}) {
  const store = new UiStore();
  for (const m of options.models ?? []) store.addModel(m);
  const viewer = new FakeViewer();
  const closed: string[] = [];
  const sent: [string, Record<string, unknown> | undefined][] = [];
  let handler: ((e: BridgeEvent) => void) | null = null;
  const channel: BridgeChannel = {
    invoke: async (name, args) => {
      sent.push([name, args]);
      return null;
    },
    listen: async (event, h) => {
      sent.push([`listen ${event}`, undefined]);
      handler = h;
      return () => undefined;
    },
  };
  const bridge = new UiBridgeHandler({
    store,
    source: {
      closeModel: async (id) => void closed.push(id),
      listModels: async () => [...store.getState().models, ...(options.unheld ?? [])],
    },
    engine: () => (options.engine === false ? null : viewer),
    channel,
    timings: { pollMs: 1, adoptLimitMs: 30, curvatureFirstMs: 1, curvatureLimitMs: 30, meshLimitMs: options.meshLimitMs ?? 20 },
  });
  // Sends one request and gives its answer.
  const ask = async (method: string, params?: unknown, requestId: unknown = 1) => {
    sent.length = 0;
    await bridge.handle({ requestId, method, params });
    const answer = sent.find(([n]) => n === 'ui_response');
    return answer?.[1] as { requestId: unknown; ok: boolean; result?: any; error?: { code: string; message: string; hint?: string } };
  };
  return { store, viewer, closed, sent, bridge, ask, fire: (p: unknown) => handler?.({ event: kUiRequestEvent, payload: p }) };
}

describe('UI bridge', () => {
  it('listens before it announces ui_ready', async () => {
    const t = setup();
    await t.bridge.install();
    expect(t.sent.map(([n]) => n)).toEqual([`listen ${kUiRequestEvent}`, 'ui_ready']);
  });

  it('answers every request "ui_unavailable" until the viewport exists, with the id as it came', async () => {
    const t = setup({ engine: false });
    for (const [method, id] of [['set_view', 7], ['x', 'req-1'], ['active_model', 18446744073709551615n.toString()]] as const) {
      const a = await t.ask(method, {}, id);
      expect(a).toEqual({ requestId: id, ok: false, error: { code: 'ui_unavailable', message: 'the 3D viewport is not ready' } });
    }
  });

  it('refuses unknown methods and turns other failures into internal errors', async () => {
    const t = setup({ models: [model('m1', ['b1'])] });
    expect((await t.ask('x')).error).toEqual({ code: 'unknown_method', message: "the window does not handle 'x'" });
    t.viewer.capture = async () => {
      throw new Error('context lost');
    };
    expect((await t.ask('render_views', { views: ['iso'] })).error).toEqual({ code: 'internal', message: 'context lost' });
    // A missing params object is an empty one.
    const a = await t.ask('active_model', undefined, 3);
    expect(a).toEqual({ requestId: 3, ok: true, result: { modelId: 'm1' } });
  });

  it('set_view checks its arguments and turns, fits or only fits the model box', async () => {
    const t = setup({ models: [model('m1', ['b1'])] });
    const box = { min: [0, 0, 0], max: [10, 20, 30] };
    const cases: { params: Record<string, unknown>; calls?: unknown[][]; error?: unknown }[] = [
      {
        params: { view: 'x' },
        error: { code: 'bad_request', message: "unknown view 'x'", hint: 'use one of front, back, left, right, top, bottom, iso' },
      },
      { params: { projection: 'parallel' }, error: { code: 'bad_request', message: 'projection must be "ortho" or "persp"' } },
      { params: { from: [0, 0, 0] }, error: { code: 'bad_request', message: 'from must be a non-zero direction [x, y, z]' } },
      { params: { section: { axis: 'w' } }, error: { code: 'bad_request', message: 'section axis must be "x", "y" or "z"' } },
      { params: { modelId: 'm9' }, error: { code: 'not_found', message: "no open model with id 'm9'" } },
      { params: { view: 'top', from: [1, 0, 0] }, calls: [['setView', 'top', { fit: true }]] },
      { params: { view: 'iso', modelId: 'm1', fit: false }, calls: [['setView', 'iso', { fit: false, fitBox: box }]] },
      { params: { from: [1, 1, 0] }, calls: [['setViewDirection', [1, 1, 0], { fit: true }]] },
      { params: { modelId: 'm1' }, calls: [['fitBox', box.min, box.max]] },
      { params: { modelId: 'm1', fit: false }, calls: [] },
    ];
    for (const c of cases) {
      t.viewer.calls = [];
      const a = await t.ask('set_view', c.params);
      if (c.error) expect(a.error, JSON.stringify(c.params)).toEqual(c.error);
      else expect(t.viewer.calls, JSON.stringify(c.params)).toEqual(c.calls);
    }
  });

  it('set_view reports the projection and section it leaves', async () => {
    const t = setup({ models: [model('m1', ['b1'])] });
    let a = await t.ask('set_view', { projection: 'persp', section: { axis: 'y', offset: 2, flip: true }, fit: false });
    expect(a.result).toEqual({ projection: 'persp', section: { normal: [0, 1, 0], offset: 2, flip: true } });
    expect(t.store.getState().section).toEqual({ enabled: true, source: 'y', normal: [0, 1, 0], offset: 2, flip: true });
    a = await t.ask('set_view', { section: 'off', fit: false });
    expect(a.result).toEqual({ projection: 'persp', section: null });
  });

  it('set_selection selects all items or nothing', async () => {
    const t = setup({ models: [model('m1', ['b1', 'b2'])] });
    t.viewer.selection = [{ bodyId: 'm1/b2', kind: 'body' }];
    const bad = await t.ask('set_selection', {
      items: [
        { modelId: 'm1', bodyId: 'b1', kind: 'face', id: 3 },
        { modelId: 'm1', bodyId: 'zz', kind: 'body' },
      ],
    });
    expect(bad.error).toEqual({ code: 'not_found', message: "model m1 has no body 'zz'", hint: 'body ids come from get_model_info or get_selection' });
    expect(t.viewer.selection).toEqual([{ bodyId: 'm1/b2', kind: 'body' }]);
    expect((await t.ask('set_selection', { items: [] })).result).toEqual({ selected: 0, requested: 0 });
    expect(t.viewer.selection).toEqual([]);
    const some = await t.ask('set_selection', {
      items: [
        { modelId: 'm1', bodyId: 'b1', kind: 'face', id: '3' },
        { modelId: 'm1', bodyId: 'b2', kind: 'edge', id: 500 },
      ],
    });
    expect(some.result).toEqual({ selected: 1, requested: 2 });
    const refusals: [unknown, string][] = [
      [{ items: 'b1' }, 'items must be an array'],
      [{ items: [{ modelId: 'm1', bodyId: 'b1', kind: 'solid' }] }, 'kind must be body, face, edge or vertex'],
      [{ items: [{ modelId: 'mx', bodyId: 'b1', kind: 'body' }] }, "no open model with id 'mx'"],
    ];
    for (const [params, message] of refusals) expect((await t.ask('set_selection', params)).error?.message).toBe(message);
  });

  it('get_selection lists the viewer selection with names and measures', async () => {
    const t = setup({ models: [model('m1', ['b1'])] });
    t.viewer.selection = [
      { bodyId: 'm1/b1', kind: 'face', id: 4 },
      { bodyId: 'm1/b1', kind: 'body' },
      { bodyId: 'm1/gone', kind: 'edge', id: 2 },
    ];
    expect((await t.ask('get_selection')).result).toEqual({
      items: [
        { modelId: 'm1', bodyId: 'b1', bodyName: 'Body b1', kind: 'face', id: 4, area: 6 },
        { modelId: 'm1', bodyId: 'b1', bodyName: 'Body b1', kind: 'body' },
        { modelId: 'm1', bodyId: 'gone', bodyName: 'gone', kind: 'edge', id: 2, length: 2 },
      ],
    });
  });

  it('get_selection gives a vertex point only when the viewer can place it', async () => {
    const t = setup({ models: [model('m1', ['b1'])] });
    t.viewer.getEntityInfo = (ref: ViewerRef) => (ref.kind !== 'vertex' ? null : ref.id === 1 ? { point: [1, 2, 3] } : { point: null });
    t.viewer.selection = [
      { bodyId: 'm1/b1', kind: 'vertex', id: 1 },
      { bodyId: 'm1/b1', kind: 'vertex', id: 2 },
    ];
    expect(await t.ask('get_selection')).toEqual({
      requestId: 1,
      ok: true,
      result: {
        items: [
          { modelId: 'm1', bodyId: 'b1', bodyName: 'Body b1', kind: 'vertex', id: 1, point: [1, 2, 3] },
          { modelId: 'm1', bodyId: 'b1', bodyName: 'Body b1', kind: 'vertex', id: 2 },
        ],
      },
    });
  });

  it('set_display_mode checks its options and patches the analysis settings', async () => {
    const t = setup();
    const refusals: [Record<string, unknown>, unknown][] = [
      [{ mode: 'glossy' }, { code: 'bad_request', message: "unknown display mode 'glossy'", hint: 'use one of shaded-edges, shaded, wireframe, hidden-lines, zebra, curvature' }],
      [{ mode: 'curvature', kind: 'k1' }, { code: 'bad_request', message: "unknown curvature kind 'k1'", hint: 'use one of gaussian, mean, max, min, maxAbs' }],
      [{ mode: 'curvature', min: '0.1' }, { code: 'bad_request', message: 'min must be a number' }],
      [{ mode: 'zebra', stripes: Number.NaN }, { code: 'bad_request', message: 'stripes must be a number' }],
      [{ mode: 'zebra', direction: 'diagonal' }, { code: 'bad_request', message: 'direction must be "vertical" or "horizontal"' }],
    ];
    for (const [params, error] of refusals) expect((await t.ask('set_display_mode', params)).error).toEqual(error);
    expect(t.store.getState().view.displayMode).toBe('shaded-edges');

    expect((await t.ask('set_display_mode', { mode: 'curvature', kind: 'gaussian', min: 0.1 })).ok).toBe(true);
    expect(t.store.getState().analysis.curvature).toEqual({ kind: 'gaussian', auto: false, min: 0.1, max: null });
    expect(t.store.getState().view.displayMode).toBe('curvature');
    await t.ask('set_display_mode', { mode: 'zebra', stripes: 30, direction: 'horizontal', invert: true });
    expect(t.store.getState().analysis.zebra).toEqual({ count: 30, width: 0.5, direction: 'horizontal', invert: true });
  });

  it('curvature maps the model named, for the user and for the images of another model', async () => {
    const t = setup({ models: [model('m1', ['b1']), model('m2', ['b7', 'b8'])] });
    t.viewer.curvature = true;
    t.viewer.activeModel = () => t.store.getState().activeModelId;
    t.store.setActiveModel('m1');
    expect((await t.ask('set_display_mode', { mode: 'curvature', modelId: 'm2' })).result).toEqual({ modelId: 'm2' });
    expect(t.store.getState().activeModelId).toBe('m2');
    expect(t.viewer.curvatureAsks.at(-1)).toEqual(['m2', ['m2/b7', 'm2/b8']]);
    expect((await t.ask('set_display_mode', { mode: 'curvature', modelId: 'm9' })).error).toEqual({ code: 'not_found', message: "no open model with id 'm9'" });
    // The images of m1 carry m1's map; the user's active model stays m2.
    t.store.setShownMeshes([['m1/b1', 'mesh/b1'], ['m2/b7', 'mesh/b7'], ['m2/b8', 'mesh/b8']]);
    expect((await t.ask('render_views', { views: ['iso'], modelId: 'm1' })).ok).toBe(true);
    expect(t.viewer.curvatureAsks.at(-1)).toEqual(['m1', ['m1/b1']]);
    expect(t.store.getState().activeModelId).toBe('m2');
    // Without curvature nothing is borrowed.
    await t.ask('set_display_mode', { mode: 'shaded' });
    const asked = t.viewer.curvatureAsks.length;
    expect((await t.ask('render_views', { views: ['iso'], modelId: 'm1' })).ok).toBe(true);
    expect(t.viewer.curvatureAsks.length).toBe(asked);
    expect(t.store.getState().activeModelId).toBe('m2');
  });

  it('curvature waits for the colours of every body and reports errors and time-outs', async () => {
    const t = setup({ models: [model('m1', ['b1'])] });
    t.viewer.curvature = true;
    expect((await t.ask('set_display_mode', { mode: 'curvature' })).ok).toBe(true);
    t.viewer.curvature = false;
    expect((await t.ask('set_display_mode', { mode: 'curvature' })).error).toEqual({
      code: 'internal',
      message: 'the curvature map did not finish computing in time',
      hint: 'it keeps computing in the background: retry in a moment',
    });
    t.store.setCurvatureError('no kernel');
    expect((await t.ask('set_display_mode', { mode: 'curvature' })).error).toEqual({
      code: 'internal',
      message: 'curvature map unavailable: no kernel',
      hint: 'switch back with set_display_mode shaded-edges',
    });
  });

  it('render_views renders four views by default and names the views it refuses', async () => {
    const t = setup({ models: [model('m1', ['b1', 'b2'])] });
    t.store.setShownMeshes([['m1/b1', 'mesh/b1'], ['m1/b2', 'mesh/b2']]);
    const a = await t.ask('render_views', {});
    expect(a.result.images.map((i: { view: string }) => i.view)).toEqual(['iso', 'front', 'top', 'right']);
    expect(a.result.images[1]).toEqual({ view: 'front', mimeType: 'image/png', data: 'AAA1' });
    const [, , size, options] = t.viewer.calls.find(([n]) => n === 'capture')!;
    expect(size).toEqual({ width: 800, height: 600 });
    expect(options).toEqual({ quality: 'standard', background: 'gradient', selection: false, bodies: ['m1/b1', 'm1/b2'] });
    await t.ask('render_views', { views: ['iso'], includeSelection: true });
    expect(t.viewer.calls.filter(([n]) => n === 'capture').at(-1)![3]).toMatchObject({ selection: true });

    const bad = await t.ask('render_views', { views: ['iso', { from: [0, 0, 0] }] });
    expect(bad.error).toEqual({
      code: 'bad_request',
      message: 'unknown view(s): {"from":[0,0,0]}',
      hint: 'use front, back, left, right, top, bottom, iso or {"from": [x, y, z]}',
    });
    const named = await t.ask('render_views', { views: [{ from: [1, 0, 0], name: 'side' }, { from: [0, 1, 0] }], quality: 'render' });
    expect(named.result.images.map((i: { view: string }) => i.view)).toEqual(['side', 'custom']);
  });

  it('render_views waits for the meshes of the parts the window holds, not for parts it never took in', async () => {
    // A part listed by the program that the window does not hold (no event
    // brought it) would hold the images back for the whole time limit.
    const t = setup({ models: [model('m1', ['b1'])], unheld: [model('m9', ['b7'])], meshLimitMs: 600_000 });
    const answer = t.ask('render_views', { views: ['iso'] });
    await new Promise((r) => setTimeout(r, 20));
    expect(t.viewer.calls.some(([n]) => n === 'capture')).toBe(false);
    t.store.setShownMeshes([['m1/b1', 'mesh/b1']]);
    expect((await answer).ok).toBe(true);
  });

  it('render_views chooses the bodies from scene, isolate and hide', async () => {
    const t = setup({ models: [model('m1', ['b1', 'b2', 'b3'])] });
    t.store.setBodyHidden('m1/b3', true);
    const hint = 'body ids come from get_model_info (bodies[].id)';
    const cases: { params: Record<string, unknown>; bodies?: string[] | null; error?: unknown }[] = [
      { params: {}, bodies: ['m1/b1', 'm1/b2'] },
      { params: { scene: true }, bodies: null },
      { params: { isolate: { bodies: ['b3'] } }, bodies: ['m1/b3'] },
      { params: { isolate: { bodies: ['b1', 'b2'] }, hide: ['b1'] }, bodies: ['m1/b2'] },
      { params: { scene: true, hide: [] }, error: { code: 'bad_request', message: 'scene: true renders every open model; do not combine it with modelId, isolate or hide' } },
      { params: { modelId: 'm7' }, error: { code: 'not_found', message: "no open model with id 'm7'", hint: 'model ids come from list_models or lumovessa_status' } },
      { params: { isolate: ['b1'] }, error: { code: 'bad_request', message: 'isolate must be {bodies: [...]}' } },
      { params: { isolate: { bodies: [''] } }, error: { code: 'bad_request', message: 'isolate.bodies must be an array of body ids', hint } },
      { params: { isolate: { bodies: [] } }, error: { code: 'bad_request', message: 'isolate.bodies must name at least one body' } },
      { params: { isolate: { bodies: ['x', 'b1', 'y'] } }, error: { code: 'not_found', message: "model m1 has no body 'x', 'y' (isolate)", hint } },
      { params: { hide: 'b1' }, error: { code: 'bad_request', message: 'hide must be an array of body ids', hint } },
      { params: { hide: ['q'] }, error: { code: 'not_found', message: "model m1 has no body 'q' (hide)", hint } },
      { params: { hide: ['b1', 'b2'] }, error: { code: 'bad_request', message: 'nothing of model m1 is left to render', hint: 'hide fewer bodies, or isolate the ones you want to see' } },
    ];
    for (const c of cases) {
      t.viewer.calls = [];
      const a = await t.ask('render_views', { views: ['iso'], ...c.params });
      const label = JSON.stringify(c.params);
      if (c.error) {
        expect(a.error, label).toEqual(c.error);
        expect(t.viewer.calls, label).toEqual([]);
      } else {
        const options = t.viewer.calls[0][3] as { bodies?: string[] };
        expect(options.bodies ?? null, label).toEqual(c.bodies);
      }
    }
  });

  it('render_views without a model refuses isolate and hide', async () => {
    const t = setup();
    expect((await t.ask('render_views', { hide: ['b1'] })).error).toEqual({ code: 'bad_request', message: 'no model is open to isolate or hide bodies of' });
    expect((await t.ask('render_views', { views: ['top'] })).ok).toBe(true);
  });

  it('close_model closes without asking, adopt_model waits for the model', async () => {
    const t = setup({ models: [model('m1', ['b1', 'b2']), model('m2', [])] });
    expect((await t.ask('close_model', { modelId: 'm3' })).error).toEqual({ code: 'not_found', message: "no open model with id 'm3'" });
    expect((await t.ask('close_model', { modelId: 'm1' })).ok).toBe(true);
    expect(t.closed).toEqual(['m1']);
    expect(t.viewer.calls).toEqual([['removeBody', 'm1/b1'], ['removeBody', 'm1/b2']]);
    expect(t.store.getState().models.map((m) => m.modelId)).toEqual(['m2']);
    expect(t.store.getState().status).toMatchObject({ state: 'idle', message: 'Closed Model m1' });

    const waiting = t.ask('adopt_model', { modelId: 'm5' });
    t.store.addModel(model('m5', []));
    expect((await waiting).result).toEqual({});
    // Running out of time is no failure.
    expect((await t.ask('adopt_model', { modelId: 'never' })).result).toEqual({});
  });

  it('a request naming a model the program has open but the store not yet waits for it', async () => {
    const t = setup({ models: [model('m1', [])], unheld: [model('m3', ['b1'])], meshLimitMs: 200 });
    const closing = t.ask('close_model', { modelId: 'm3' });
    await new Promise((r) => setTimeout(r, 5));
    t.store.addModel(model('m3', ['b1']));
    expect((await closing).ok).toBe(true);
    expect(t.closed).toEqual(['m3']);
    // A model the program does not list is refused at once.
    const began = Date.now();
    expect((await t.ask('close_model', { modelId: 'm9' })).error).toEqual({ code: 'not_found', message: "no open model with id 'm9'" });
    expect(Date.now() - began).toBeLessThan(150);
  });

  it('fit uses the model box, and the bodies\' bounds when the summary has none', async () => {
    const t = setup({ models: [model('m1', ['b1'], { bbox: { min: [0, 0, 0], max: [Number.NaN, 0, 0] } })] });
    await t.ask('fit', { modelId: 'm1' });
    await t.ask('fit', {});
    expect(t.viewer.calls).toEqual([['fitBox', [-1, -1, -1], [1, 1, 1]], ['fitAll']]);
  });

  it('answers concurrent requests each with its own id', async () => {
    const t = setup({ models: [model('m1', [])] });
    await t.bridge.install();
    t.sent.length = 0;
    t.fire({ requestId: 1, method: 'adopt_model', params: { modelId: 'later' } });
    t.fire({ requestId: 2, method: 'active_model' });
    await new Promise((r) => setTimeout(r, 5));
    t.store.addModel(model('later', []));
    await new Promise((r) => setTimeout(r, 20));
    const answers = t.sent.filter(([n]) => n === 'ui_response').map(([, a]) => a?.requestId);
    expect(answers).toEqual([2, 1]);
  });
});
