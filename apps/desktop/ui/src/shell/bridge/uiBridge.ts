// The window's side of the UI bridge: the control server asks for things
// that need the 3D viewport (adopt or close a model, views, selection,
// display mode, images) with `lumovessa://ui-request`; each request runs
// against the store and the viewer and is answered with `ui_response`.
// Requests are handled concurrently; every answer carries the request's id
// exactly as it came (the back end sends a number, other peers text).
import { invoke as bridgeInvoke, listen as bridgeListen, type BridgeEvent, type Unlisten } from '../../bridge/bridge';
import { errorText, isCommandError } from '../../lib/errors';
import { type BoxLike, isValidBox, kViewNames, type ViewName } from '../../viewer/cameraMath';
import { type Box3, unionBoxes } from '../../viewer/kdm';
import type { ViewerRef } from '../../viewer/picking';
import type { Section } from '../../viewer/section';
import type { DisplayMode, ModelSummary } from '../../store/types';
import { bodyKey, type SectionPlane, splitBodyKey, type UiStore } from '../../store/uiStore';

export const kUiRequestEvent = 'lumovessa://ui-request';

export class UiBridgeError extends Error {
  constructor(
    readonly code: string,
    message: string,
    readonly hint?: string,
  ) {
    super(message);
    this.name = 'UiBridgeError';
  }
}

const fail = (code: string, message: string, hint?: string): never => {
  throw new UiBridgeError(code, message, hint);
};

// What the bridge uses of the viewer engine.
export interface BridgeViewer {
  setView(name: ViewName, opts?: { fit?: boolean; fitBox?: BoxLike; animate?: boolean }): void;
  setViewDirection(direction: readonly number[], opts?: { fit?: boolean; fitBox?: BoxLike; animate?: boolean }): void;
  fitAll(animate?: boolean): void;
  fitBox(min: readonly number[], max: readonly number[], animate?: boolean): void;
  hasBody(key: string): boolean;
  removeBody(key: string): void;
  getBodyStats(key: string): { bbox: { min: number[]; max: number[] } | null } | null;
  getSelection(): ViewerRef[];
  setSelection(refs: readonly ViewerRef[]): void;
  getEntityInfo(ref: ViewerRef): { area?: number; length?: number; point?: readonly number[] | null } | null;
  setDisplayMode(mode: DisplayMode): void;
  sectionForAxis(axis: 'x' | 'y' | 'z', offset?: number, flip?: boolean): Section;
  hasCurvatureColorsFor(keys: readonly string[], tag?: string): boolean;
  capture(views: readonly unknown[], size?: { width: number; height: number }, options?: Record<string, unknown>): Promise<(string | Blob)[]>;
}

// What the bridge uses of the model source.
export interface BridgeSource {
  closeModel(modelId: string): Promise<unknown>;
  listModels(): Promise<unknown>;
}

// The page's channel to the program (the bridge module; a fake in tests).
export interface BridgeChannel {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<Unlisten>;
}

export const desktopChannel: BridgeChannel = { invoke: bridgeInvoke, listen: bridgeListen };

// Waits of the bridge; tests shorten them.
export interface BridgeTimings {
  pollMs: number;
  adoptLimitMs: number;
  curvatureFirstMs: number;
  curvatureLimitMs: number;
  meshLimitMs: number;
}

export const kBridgeTimings: BridgeTimings = {
  pollMs: 50,
  adoptLimitMs: 60_000,
  curvatureFirstMs: 80,
  curvatureLimitMs: 9_000,
  meshLimitMs: 10_000,
};

export interface UiBridgeOptions {
  store: UiStore;
  source: BridgeSource;
  engine: () => BridgeViewer | null | undefined;
  // The shell's open function (kept for requests that open files).
  open?: () => ((path?: string) => Promise<unknown>) | null | undefined;
  channel?: BridgeChannel;
  timings?: Partial<BridgeTimings>;
}

export const kDisplayModes: readonly DisplayMode[] = ['shaded-edges', 'shaded', 'wireframe', 'hidden-lines', 'zebra', 'curvature'];
export const kCurvatureKinds = ['gaussian', 'mean', 'max', 'min', 'maxAbs'] as const;
const kEnvironmentNames = ['studio', 'outdoor', 'warehouse'];
const kBackgrounds = ['white', 'transparent', 'environment', 'gradient'];

type Params = Record<string, unknown>;

const isObject = (v: unknown): v is Params => typeof v === 'object' && v !== null && !Array.isArray(v);
const given = (v: unknown) => v !== undefined && v !== null;
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isDirection = (v: unknown): v is [number, number, number] =>
  Array.isArray(v) && v.length === 3 && v.every(isFiniteNumber) && !(v[0] === 0 && v[1] === 0 && v[2] === 0);
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class UiBridgeHandler {
  private readonly store: UiStore;
  private readonly source: BridgeSource;
  private readonly engine: () => BridgeViewer | null | undefined;
  private readonly channel: BridgeChannel;
  private readonly t: BridgeTimings;

  constructor(options: UiBridgeOptions) {
    this.store = options.store;
    this.source = options.source;
    this.engine = options.engine;
    this.channel = options.channel ?? desktopChannel;
    this.t = { ...kBridgeTimings, ...options.timings };
  }

  // Registers the listener, then tells the program the window is ready, so
  // that no request is sent before the page can hear it.
  async install(): Promise<void> {
    await this.channel.listen(kUiRequestEvent, (e) => {
      void this.handle(e.payload);
    });
    await this.channel.invoke('ui_ready', {});
  }

  // Runs one request and answers it; never throws.
  async handle(payload: unknown): Promise<void> {
    const request = isObject(payload) ? payload : {};
    const requestId = request.requestId;
    let answer: Params;
    try {
      const method = typeof request.method === 'string' ? request.method : String(request.method);
      const params = isObject(request.params) ? request.params : {};
      const result = await this.run(method, params);
      answer = { requestId, ok: true, result: result ?? {} };
    } catch (e) {
      answer = { requestId, ok: false, error: errorValue(e) };
    }
    try {
      await this.channel.invoke('ui_response', answer);
    } catch {
      // The program gave up on the request (it timed out there).
    }
  }

  async run(method: string, params: Params): Promise<unknown> {
    const engine = this.engine();
    if (!engine) return fail('ui_unavailable', 'the 3D viewport is not ready');
    if (method !== 'adopt_model') await this.catchUp(params);
    switch (method) {
      case 'adopt_model':
        return this.adoptModel(params);
      case 'close_model':
        return this.closeModel(engine, params);
      case 'render_views':
        return this.renderViews(engine, params);
      case 'set_view':
        return this.setView(engine, params);
      case 'set_selection':
        return this.setSelection(engine, params);
      case 'set_display_mode':
        return this.setDisplayMode(engine, params);
      case 'fit':
        return this.fit(engine, params);
      case 'get_selection':
        return this.getSelection(engine);
      case 'active_model':
        return { modelId: this.store.getState().activeModelId ?? null };
      default:
        return fail('unknown_method', `the window does not handle '${method}'`);
    }
  }

  // Waits while a model the request names is open in the program but not
  // yet in the store. The window says it is ready as soon as it can hear
  // requests and takes in the models the program has open afterwards, so a
  // request right after start-up may name one it does not hold yet (a
  // model an assistant opened while the window was starting). A model the
  // program does not list is not waited for; the wait ends after
  // meshLimitMs, and the request then goes on as it is.
  private async catchUp(params: Params): Promise<void> {
    const named: string[] = [];
    if (typeof params.modelId === 'string') named.push(params.modelId);
    if (Array.isArray(params.items)) {
      for (const item of params.items) if (isObject(item) && typeof item.modelId === 'string') named.push(item.modelId);
    }
    const missing = () => named.filter((id) => !this.store.getState().models.some((m) => m.modelId === id));
    if (missing().length === 0) return;
    let listed: unknown;
    try {
      listed = await this.source.listModels();
    } catch {
      return;
    }
    const open = new Set((Array.isArray(listed) ? listed : []).filter(isObject).map((m) => String(m.modelId)));
    const end = Date.now() + this.t.meshLimitMs;
    while (missing().some((id) => open.has(id)) && Date.now() < end) await sleep(this.t.pollMs);
  }

  private model(id: string): ModelSummary {
    const m = this.store.getState().models.find((x) => x.modelId === id);
    return m ?? fail('not_found', `no open model with id '${id}'`);
  }

  // The summary's box when valid, else the viewer's bounds of the model's
  // bodies, else none.
  modelBox(engine: BridgeViewer, id: string): BoxLike | null {
    const m = this.model(id);
    if (isValidBox(m.bbox)) return m.bbox;
    const boxes: Box3[] = [];
    for (const b of m.bodies) {
      const box = engine.getBodyStats(bodyKey(m.modelId, b.bodyId))?.bbox;
      if (isValidBox(box)) boxes.push(box as Box3);
    }
    const union = unionBoxes(boxes);
    return isValidBox(union) ? union : null;
  }

  private async adoptModel(params: Params): Promise<unknown> {
    const id = params.modelId;
    const has = () => this.store.getState().models.some((m) => m.modelId === id);
    const end = Date.now() + this.t.adoptLimitMs;
    while (!has() && Date.now() < end) await sleep(this.t.pollMs);
    return {};
  }

  private async closeModel(engine: BridgeViewer, params: Params): Promise<unknown> {
    const m = this.model(String(params.modelId));
    await this.source.closeModel(m.modelId);
    for (const b of m.bodies) engine.removeBody(bodyKey(m.modelId, b.bodyId));
    this.store.removeModel(m.modelId);
    this.store.setStatus({ state: 'idle', message: `Closed ${m.name}`, kernelMs: null, clientMs: null });
    return {};
  }

  private applySection(engine: BridgeViewer, value: unknown): void {
    if (value === 'off') {
      this.store.setSection({ enabled: false });
      return;
    }
    if (!isObject(value)) return;
    const s = sectionFrom(engine, value);
    this.store.setSection({ enabled: true, source: value.axis as SectionPlane['source'], normal: s.normal, offset: s.offset, flip: s.flip });
  }

  private setView(engine: BridgeViewer, params: Params): unknown {
    if (given(params.projection)) {
      if (params.projection !== 'ortho' && params.projection !== 'persp') {
        fail('bad_request', 'projection must be "ortho" or "persp"');
      }
      this.store.setView({ projection: params.projection as 'ortho' | 'persp' });
    }
    if (params.section !== undefined) this.applySection(engine, params.section);
    const fit = params.fit !== false;
    const box = typeof params.modelId === 'string' && params.modelId !== '' ? this.modelBox(engine, params.modelId) : null;
    const opts = { fit, ...(box ? { fitBox: box } : {}) };
    if (given(params.view)) {
      if (typeof params.view !== 'string' || !(kViewNames as readonly string[]).includes(params.view)) {
        fail('bad_request', `unknown view '${String(params.view)}'`, `use one of ${kViewNames.join(', ')}`);
      }
      engine.setView(params.view as ViewName, opts);
    } else if (params.from !== undefined) {
      if (!isDirection(params.from)) fail('bad_request', 'from must be a non-zero direction [x, y, z]');
      engine.setViewDirection(params.from as number[], opts);
    } else if (box && fit) {
      engine.fitBox(box.min, box.max);
    }
    const st = this.store.getState();
    const sec = st.section;
    return {
      projection: st.view.projection,
      section: sec.enabled ? { normal: sec.normal, offset: sec.offset, flip: sec.flip } : null,
    };
  }

  private setSelection(engine: BridgeViewer, params: Params): unknown {
    if (!Array.isArray(params.items)) return fail('bad_request', 'items must be an array');
    const refs: ViewerRef[] = [];
    for (const raw of params.items) {
      const item = isObject(raw) ? raw : {};
      const m = this.model(String(item.modelId));
      const bodyId = String(item.bodyId);
      if (!m.bodies.some((b) => b.bodyId === bodyId)) {
        fail('not_found', `model ${m.modelId} has no body '${bodyId}'`, 'body ids come from get_model_info or get_selection');
      }
      const key = bodyKey(m.modelId, bodyId);
      if (item.kind === 'body') refs.push({ bodyId: key, kind: 'body' });
      else if (item.kind === 'face' || item.kind === 'edge' || item.kind === 'vertex') {
        refs.push({ bodyId: key, kind: item.kind, id: Number(item.id) });
      } else fail('bad_request', 'kind must be body, face, edge or vertex');
    }
    engine.setSelection(refs);
    return { selected: engine.getSelection().length, requested: refs.length };
  }

  private getSelection(engine: BridgeViewer): unknown {
    const st = this.store.getState();
    const items = engine.getSelection().map((ref) => {
      const { modelId, bodyId } = splitBodyKey(ref.bodyId);
      const body = st.models.find((m) => m.modelId === modelId)?.bodies.find((b) => b.bodyId === bodyId);
      const out: Params = { modelId, bodyId, bodyName: body?.name ?? bodyId, kind: ref.kind };
      if (ref.kind !== 'body') out.id = ref.id;
      const info = engine.getEntityInfo(ref);
      if (info?.area !== undefined) out.area = info.area;
      if (info?.length !== undefined) out.length = info.length;
      if (info?.point != null) out.point = [...info.point];
      return out;
    });
    return { items };
  }

  private async setDisplayMode(engine: BridgeViewer, params: Params): Promise<unknown> {
    const mode = params.mode;
    if (typeof mode !== 'string' || !(kDisplayModes as readonly string[]).includes(mode)) {
      fail('bad_request', `unknown display mode '${String(mode)}'`, `use one of ${kDisplayModes.join(', ')}`);
    }
    for (const name of ['min', 'max', 'stripes', 'width']) {
      if (given(params[name]) && !isFiniteNumber(params[name])) fail('bad_request', `${name} must be a number`);
    }
    const patch: Params = {};
    if (mode === 'curvature') {
      const curvature: Params = {};
      if (given(params.kind)) {
        if (!(kCurvatureKinds as readonly unknown[]).includes(params.kind)) {
          fail('bad_request', `unknown curvature kind '${String(params.kind)}'`, `use one of ${kCurvatureKinds.join(', ')}`);
        }
        curvature.kind = params.kind;
      }
      if (given(params.min) || given(params.max)) {
        Object.assign(curvature, { auto: false, min: given(params.min) ? params.min : null, max: given(params.max) ? params.max : null });
      } else if (params.auto === true) curvature.auto = true;
      patch.curvature = curvature;
    } else if (mode === 'zebra') {
      const zebra: Params = {};
      if (given(params.stripes)) zebra.count = params.stripes;
      if (given(params.width)) zebra.width = params.width;
      if (given(params.direction)) {
        if (params.direction !== 'vertical' && params.direction !== 'horizontal') {
          fail('bad_request', 'direction must be "vertical" or "horizontal"');
        }
        zebra.direction = params.direction;
      }
      if (typeof params.invert === 'boolean') zebra.invert = params.invert;
      patch.zebra = zebra;
    }
    // The curvature map is drawn on the active model: a named model becomes it.
    if (mode === 'curvature' && typeof params.modelId === 'string') this.store.setActiveModel(this.model(params.modelId).modelId);
    this.store.setAnalysis(patch);
    this.store.setView({ displayMode: mode as DisplayMode });
    if (mode === 'curvature') {
      engine.setDisplayMode('curvature');
      await this.waitForCurvature(engine);
      return { modelId: this.store.getState().activeModelId ?? null };
    }
    return {};
  }

  // Only while the curvature mode shows and the active model has bodies.
  private async waitForCurvature(engine: BridgeViewer): Promise<void> {
    const st0 = this.store.getState();
    const active = st0.models.find((m) => m.modelId === st0.activeModelId);
    if (st0.view.displayMode !== 'curvature' || !active || active.bodies.length === 0) return;
    const keys = active.bodies.map((b) => bodyKey(active.modelId, b.bodyId));
    await sleep(this.t.curvatureFirstMs);
    const end = Date.now() + this.t.curvatureLimitMs;
    for (;;) {
      const st = this.store.getState();
      if (st.curvatureError !== null) {
        fail('internal', `curvature map unavailable: ${st.curvatureError}`, 'switch back with set_display_mode shaded-edges');
      }
      const kind = (st.analysis.curvature as { kind?: string } | undefined)?.kind ?? 'mean';
      if (engine.hasCurvatureColorsFor(keys, kind)) return;
      if (Date.now() >= end) {
        fail('internal', 'the curvature map did not finish computing in time', 'it keeps computing in the background: retry in a moment');
      }
      await sleep(this.t.pollMs);
    }
  }

  private fit(engine: BridgeViewer, params: Params): unknown {
    const box = typeof params.modelId === 'string' ? this.modelBox(engine, params.modelId) : null;
    if (box) engine.fitBox(box.min, box.max);
    else engine.fitAll();
    return {};
  }

  // Until the store shows exactly the listed mesh of every part body, or
  // the time runs out (which is no failure). Only parts the window holds
  // are waited for: their changes reach it as events and their meshes are
  // reloaded; a part it never took in would only hold the images back.
  private async waitForMeshes(): Promise<void> {
    let wanted: [string, string][] = [];
    try {
      const list = await this.source.listModels();
      const held = new Set(this.store.getState().models.map((m) => m.modelId));
      for (const m of Array.isArray(list) ? list : []) {
        if (!isObject(m) || m.kind !== 'part' || !Array.isArray(m.bodies) || !held.has(String(m.modelId))) continue;
        for (const b of m.bodies) {
          if (isObject(b)) wanted.push([bodyKey(String(m.modelId), String(b.bodyId)), String(b.meshPath)]);
        }
      }
    } catch {
      wanted = [];
    }
    const end = Date.now() + this.t.meshLimitMs;
    for (;;) {
      const shown = this.store.getState().shownMeshes;
      if (wanted.every(([k, p]) => shown[k] === p) || Date.now() >= end) return;
      await sleep(this.t.pollMs);
    }
  }

  private async renderViews(engine: BridgeViewer, params: Params): Promise<unknown> {
    await this.waitForMeshes();
    // A curvature map shows on the active model only: another model named is
    // mapped for these images, and the user's active model comes back after.
    const st = this.store.getState();
    const named = typeof params.modelId === 'string' && params.scene !== true ? params.modelId : null;
    const previous = st.activeModelId;
    const borrow = st.view.displayMode === 'curvature' && named !== null && named !== previous && st.models.some((m) => m.modelId === named);
    if (borrow) this.store.setActiveModel(named);
    try {
      return await this.capture(engine, params);
    } finally {
      if (borrow) this.store.setActiveModel(previous);
    }
  }

  private async capture(engine: BridgeViewer, params: Params): Promise<unknown> {
    await this.waitForCurvature(engine);
    const views = params.views === undefined ? ['iso', 'front', 'top', 'right'] : params.views;
    if (!Array.isArray(views)) {
      fail('bad_request', `unknown view(s): ${JSON.stringify(views)}`, kViewsHint);
    }
    const bad = (views as unknown[]).filter((v) =>
      typeof v === 'string' ? !(kViewNames as readonly string[]).includes(v) : !(isObject(v) && isDirection(v.from)),
    );
    if (bad.length > 0) fail('bad_request', `unknown view(s): ${bad.map((v) => JSON.stringify(v)).join(', ')}`, kViewsHint);
    const options: Params = {
      quality: params.quality === 'render' ? 'render' : 'standard',
    };
    if (params.projection === 'ortho' || params.projection === 'persp') options.projection = params.projection;
    options.background = kBackgrounds.includes(params.background as string)
      ? params.background
      : options.quality === 'render'
        ? 'environment'
        : 'gradient';
    if (kEnvironmentNames.includes(params.environment as string)) options.environment = params.environment;
    if (params.section === 'off') options.section = null;
    else if (isObject(params.section)) options.section = sectionFrom(engine, params.section);
    if (params.includeReferences === true) options.includeReferences = true;
    // The user's selection highlight stays out of the images unless asked for.
    options.selection = params.includeSelection === true;
    const bodies = this.renderSet(params);
    if (bodies) options.bodies = bodies;
    const width = isFiniteNumber(params.width) ? params.width : 800;
    const height = isFiniteNumber(params.height) ? params.height : 600;
    const images = await engine.capture(views as unknown[], { width, height }, options);
    return {
      images: images.map((image, i) => {
        const v = (views as unknown[])[i];
        const name = typeof v === 'string' ? v : typeof (v as Params).name === 'string' ? (v as Params).name : 'custom';
        const text = typeof image === 'string' ? image : '';
        return { view: name, mimeType: 'image/png', data: text.replace(/^data:image\/png;base64,/, '') };
      }),
    };
  }

  // The body keys to render, or null for everything shown.
  private renderSet(params: Params): string[] | null {
    const st = this.store.getState();
    if (params.scene === true) {
      if (given(params.modelId) || given(params.isolate) || given(params.hide)) {
        fail('bad_request', 'scene: true renders every open model; do not combine it with modelId, isolate or hide');
      }
      return null;
    }
    const id = typeof params.modelId === 'string' ? params.modelId : st.activeModelId;
    if (id === null) {
      if (given(params.isolate) || given(params.hide)) fail('bad_request', 'no model is open to isolate or hide bodies of');
      return null;
    }
    const m = st.models.find((x) => x.modelId === id);
    if (!m) return fail('not_found', `no open model with id '${id}'`, 'model ids come from list_models or lumovessa_status');
    const hint = 'body ids come from get_model_info (bodies[].id)';
    const ids = (value: unknown, what: string, label: string): string[] => {
      if (!Array.isArray(value) || !value.every((x) => typeof x === 'string' && x !== '')) {
        fail('bad_request', `${what} must be an array of body ids`, hint);
      }
      const list = value as string[];
      const unknown = list.filter((b) => !m.bodies.some((x) => x.bodyId === b));
      if (unknown.length > 0) {
        fail('not_found', `model ${id} has no body ${unknown.map((b) => `'${b}'`).join(', ')} (${label})`, hint);
      }
      return list;
    };
    let set: string[];
    if (given(params.isolate)) {
      if (!isObject(params.isolate)) fail('bad_request', 'isolate must be {bodies: [...]}');
      const list = ids((params.isolate as Params).bodies, 'isolate.bodies', 'isolate');
      if (list.length === 0) fail('bad_request', 'isolate.bodies must name at least one body');
      set = [...new Set(list)];
    } else {
      set = m.bodies.map((b) => b.bodyId).filter((b) => st.hiddenBodies[bodyKey(id, b)] !== true);
    }
    if (given(params.hide)) {
      const hidden = new Set(ids(params.hide, 'hide', 'hide'));
      set = set.filter((b) => !hidden.has(b));
    }
    if (set.length === 0 && m.bodies.length > 0) {
      fail('bad_request', `nothing of model ${id} is left to render`, 'hide fewer bodies, or isolate the ones you want to see');
    }
    return set.map((b) => bodyKey(id, b));
  }
}

const kViewsHint = `use ${kViewNames.join(', ')} or {"from": [x, y, z]}`;

function sectionFrom(engine: BridgeViewer, value: Params): Section {
  const axis = value.axis;
  if (axis !== 'x' && axis !== 'y' && axis !== 'z') return fail('bad_request', 'section axis must be "x", "y" or "z"');
  return engine.sectionForAxis(axis, typeof value.offset === 'number' ? value.offset : undefined, value.flip === true);
}

// The answer's error: a bridge failure or a command error with its own
// code, message and hint; anything else as internal.
export function errorValue(e: unknown): { code: string; message: string; hint?: string } {
  if (e instanceof UiBridgeError || isCommandError(e)) {
    const out: { code: string; message: string; hint?: string } = { code: e.code, message: e.message };
    if (typeof e.hint === 'string' && e.hint !== '') out.hint = e.hint;
    return out;
  }
  return { code: 'internal', message: errorText(e) };
}

let installed = false;

// Installs the one handler of the page load; later calls do nothing.
export function installUiBridge(options: UiBridgeOptions): Promise<void> {
  if (installed) return Promise.resolve();
  installed = true;
  return new UiBridgeHandler(options).install();
}
