// The assembly editor's spine, one per window: it takes in the states the
// program sends (replies and change events), shows the placed component
// bodies in the viewer, runs the assembly commands as the window's own
// changes, and drives the Move Component drag. Display offsets (exploded
// view, drag) live only here and in the viewer, never in the document.
import { hasCapability, isCancelled, type ModelSource } from '../app/modelSource';
import { fetchMeshes } from '../app/meshSets';
import { errorText, isCommandError } from '../lib/errors';
import { changeSource, kNewModelKey, OwnChanges } from '../lib/ownChanges';
import { bodyKey, splitBodyKey, type UiStore } from '../store/uiStore';
import type { ModelSummary } from '../store/types';
import { baseName } from '../ui/format';
import { KdmReader, type KdmMesh } from '../viewer/kdm';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import {
  boxCentre,
  isBox,
  isMatrix,
  isNearIdentity,
  multiply,
  rigidInverse,
  round4,
  transformKey,
  transformMesh,
  transformPoint,
  unionBox,
  type Matrix,
  type Vec3,
} from './matrix';
import { assemblyStateOf, componentReport, countsText, readAssemblyState, type AssemblyState, type MateRef } from './types';

export const kDefaultAuthor = 'AI assistant';
export const kInsertGapMm = 20;
export const kMateToastMs = 9000;

export interface ApplyError {
  message: string;
  code?: string;
  id?: string;
  opIndex?: number;
}

export type ApplyResult = { ok: true; state: AssemblyState } | { ok: false; error: ApplyError };

export interface AssemblyControllerDeps {
  store: UiStore;
  source: ModelSource;
  engine: () => ViewerEngine | null;
  // The shell's colour dispenser (one counter per window).
  nextColor: (modelId: string) => string;
  externalAuthor?: string;
  onSaved?: (path: string) => void;
  own?: OwnChanges;
}

export type ComponentSource = { model: string } | { step: string } | { path: string };

interface Drag {
  modelId: string;
  componentId: string;
  grab: Vec3;
  target: Vec3 | null;
  loop: Promise<void> | null;
  last: { transforms: { componentId: string; matrix: Matrix; transform: unknown }[]; moved: string[] } | null;
  touched: Set<string>;
}

// The first underscore of a solve status as a blank ("under constrained").
export function solveStatusWords(status: string): string {
  return status.replace('_', ' ');
}

// The status line of a state taken in.
export function solvedStatus(name: string, state: AssemblyState, author: string | null): { state: 'error' | 'ready'; message: string } {
  const { report } = state;
  if (report.errors > 0) return { state: 'error', message: `${name}: ${report.errors} ${report.errors === 1 ? 'problem' : 'problems'}` };
  const solve = report.solve;
  let inner = `revision ${report.revision}, ${solveStatusWords(solve?.status ?? '')}`;
  if (solve?.dof) inner += `, ${solve.dof} DOF`;
  if (author !== null) inner += ` · ${author}`;
  return { state: 'ready', message: `${name} solved (${inner})` };
}

// Where an insert goes: 20 mm past the largest x of all component boxes
// (rounded to 4 decimals), or nowhere in particular without any box.
export function insertPosition(state: AssemblyState | null): [number, number, number] | null {
  const boxes = (state?.report.components ?? []).map((c): unknown => c.bbox).filter(isBox);
  if (boxes.length === 0) return null;
  return [round4(Math.max(...boxes.map((b) => b.max[0])) + kInsertGapMm), 0, 0];
}

// The display offsets of an exploded view, by body key: each body moves by
// (its component's box centre − the assembly centre) × factor; bodies of
// components without a box or not ok get none.
export function explodeOffsets(modelId: string, state: AssemblyState, factor: number): Map<string, Matrix | null> {
  const out = new Map<string, Matrix | null>();
  const ok = state.report.components.filter((c) => c.status === 'ok' && isBox(c.bbox));
  const all = unionBox(ok.map((c) => c.bbox!));
  const centre = all ? boxCentre(all) : null;
  for (const b of state.report.bodies) {
    const key = bodyKey(modelId, b.bodyId);
    const c = state.report.components.find((x) => x.id === b.componentId);
    if (factor === 0 || !centre || !c || c.status !== 'ok' || !isBox(c.bbox)) {
      out.set(key, null);
      continue;
    }
    const cc = boxCentre(c.bbox);
    out.set(key, [1, 0, 0, (cc[0] - centre[0]) * factor, 0, 1, 0, (cc[1] - centre[1]) * factor, 0, 0, 1, (cc[2] - centre[2]) * factor, 0, 0, 0, 1]);
  }
  return out;
}

export function mapApplyError(e: unknown): ApplyError {
  const out: ApplyError = { message: errorText(e) };
  if (isCommandError(e)) {
    out.code = e.code;
    if (typeof e.featureId === 'string') out.id = e.featureId;
    if (typeof e.opIndex === 'number') out.opIndex = e.opIndex;
  }
  return out;
}

function summaryFor(modelId: string, state: AssemblyState, known: ModelSummary | undefined): ModelSummary {
  const boxes = state.report.bodies.map((b) => b.bbox).filter(isBox);
  const u = unionBox(boxes);
  return {
    modelId,
    name: state.document.name,
    sourcePath: known?.sourcePath ?? '',
    units: 'mm',
    bodies: state.report.bodies,
    bbox: u ? { min: u.min, max: u.max } : { min: [0, 0, 0], max: [0, 0, 0] },
    warnings: [],
    loadMs: state.report.regenMs ?? 0,
    kind: 'assembly',
    revision: state.report.revision,
    dirty: known?.dirty,
  };
}

export class AssemblyController {
  readonly own: OwnChanges;
  private readonly deps: AssemblyControllerDeps;
  private readonly loaded = new Map<string, { meshPath: string; tkey: string }>();
  private readonly generations = new Map<string, number>();
  private readonly loads = new Map<string, Promise<void>>();
  private readonly meshes = new Map<string, KdmMesh>();
  private readonly definitionColors = new Map<string, string>();
  private readonly explode = new Map<string, number>();
  private readonly mateFailures = new Map<string, string>();
  private drag: Drag | null = null;
  private unlisten: (() => void) | null = null;

  constructor(deps: AssemblyControllerDeps) {
    this.deps = deps;
    this.own = deps.own ?? new OwnChanges();
    if (deps.source.onModelChanged) this.unlisten = deps.source.onModelChanged((p) => this.onModelChanged(p));
  }

  get enabled(): boolean {
    return hasCapability(this.deps.source, 'assembly');
  }

  get source(): ModelSource {
    return this.deps.source;
  }

  private get store(): UiStore {
    return this.deps.store;
  }

  private get author(): string {
    return this.deps.externalAuthor ?? kDefaultAuthor;
  }

  dispose(): void {
    this.unlisten?.();
    this.unlisten = null;
    if (!this.deps.own) this.own.dispose();
  }

  state(modelId: string | null | undefined): AssemblyState | null {
    return assemblyStateOf(this.store.getState().assemblies, modelId);
  }

  activeAssemblyId(): string | null {
    const s = this.store.getState();
    const m = s.models.find((x) => x.modelId === s.activeModelId);
    return m?.kind === 'assembly' ? m.modelId : null;
  }

  private status(state: 'idle' | 'loading' | 'ready' | 'error', message: string, kernelMs: number | null = null): void {
    this.store.setStatus({ state, message, kernelMs, clientMs: null });
  }

  // --- taking in states ---

  // Takes in a state from a reply or an event; resolves once its bodies are
  // shown (or the load was overtaken).
  async takeState(modelId: string, state: AssemblyState, summary: ModelSummary | null, own: boolean, sourceName?: string | null): Promise<void> {
    const author = changeSource(sourceName) ?? this.author;
    const previous = this.state(modelId);
    const models = this.store.getState().models;
    const known = models.find((m) => m.modelId === modelId);
    if (previous && state.report.revision < previous.report.revision) return;
    if (previous && state.report.revision === previous.report.revision) {
      if (known && summary && ((summary.sourcePath && summary.sourcePath !== known.sourcePath) || (summary.name && summary.name !== known.name))) {
        this.store.updateModel({ ...known, sourcePath: summary.sourcePath || known.sourcePath, name: summary.name || known.name });
      }
      return;
    }
    this.store.setAssembly(modelId, state);
    const next = summary ? { ...summary, kind: 'assembly' as const } : summaryFor(modelId, state, known);
    if (known && !next.sourcePath) next.sourcePath = known.sourcePath;
    if (known) this.store.updateModel(next);
    else this.store.addModel(next);
    const fit = !known || (known.bodies.length === 0 && next.bodies.length > 0);
    const load = this.loadBodies(modelId, fit);
    this.mateToasts(modelId, state);
    const name = state.document.name || next.name;
    if (!own && previous) {
      this.store.pushToast({ kind: 'info', title: `${author} updated ${name}`, message: countsText(state.document) });
    }
    const line = solvedStatus(name, state, own ? null : author);
    this.status(line.state, line.message, state.report.regenMs ?? null);
    await load;
  }

  private mateToasts(modelId: string, state: AssemblyState): void {
    const seen = new Set<string>();
    for (const m of state.report.mates) {
      const key = `${modelId}\u0000${m.id}`;
      if (m.status !== 'error' && m.status !== 'conflicting') {
        this.mateFailures.delete(key);
        continue;
      }
      seen.add(key);
      const sig = `${m.status}\u0000${m.message ?? ''}`;
      if (this.mateFailures.get(key) === sig) continue;
      this.mateFailures.set(key, sig);
      this.store.pushToast({
        kind: 'error',
        title: m.status === 'conflicting' ? `Mate ${m.id} conflicts` : `Mate ${m.id} failed`,
        message: m.message || 'The mate cannot be satisfied.',
        timeoutMs: kMateToastMs,
      });
    }
    for (const key of [...this.mateFailures.keys()]) if (key.startsWith(`${modelId}\u0000`) && !seen.has(key)) this.mateFailures.delete(key);
  }

  private onModelChanged(payload: unknown): void {
    if (typeof payload !== 'object' || payload === null) return;
    const p = payload as Record<string, unknown>;
    const summary = typeof p.summary === 'object' && p.summary !== null ? (p.summary as ModelSummary) : null;
    if (p.kind !== 'assembly' && summary?.kind !== 'assembly') return;
    const modelId = typeof p.modelId === 'string' ? p.modelId : summary?.modelId;
    if (!modelId) return;
    const shown = this.store.getState().models.some((m) => m.modelId === modelId);
    if (!shown && !this.deps.engine()) return;
    const state = readAssemblyState(p);
    if (!state) return;
    const own = this.own.isOwnEvent(modelId, state.report.revision, p.source, !shown);
    void this.takeState(modelId, state, summary, own, typeof p.source === 'string' ? p.source : null);
  }

  // --- bodies in the viewer ---

  private loadBodies(modelId: string, fit: boolean): Promise<void> {
    const previous = this.loads.get(modelId) ?? Promise.resolve();
    const run = this.loadNow(modelId, fit);
    const done = Promise.all([previous, run]).then(() => undefined);
    this.loads.set(modelId, done);
    return done;
  }

  // Resolves when the newest load of the model has finished.
  settled(modelId: string): Promise<void> {
    return this.loads.get(modelId) ?? Promise.resolve();
  }

  private async loadNow(modelId: string, fit: boolean): Promise<void> {
    const gen = (this.generations.get(modelId) ?? 0) + 1;
    this.generations.set(modelId, gen);
    const engine = this.deps.engine();
    const state = this.state(modelId);
    if (!engine || !state) return;
    const s0 = this.store.getState();
    const wanted = state.report.bodies.map((b) => ({ body: b, key: bodyKey(modelId, b.bodyId), tkey: transformKey(b.transform) }));
    const toLoad = wanted.filter(({ body, key, tkey }) => {
      const last = this.loaded.get(key);
      return !engine.hasBody(key) || !last || last.meshPath !== body.meshPath || last.tkey !== tkey;
    });
    const paths = [...new Set(toLoad.map((w) => w.body.meshPath))].filter((p) => !this.meshes.has(p));
    let fetched: KdmMesh[];
    try {
      fetched = (await fetchMeshes(this.deps.source, paths)).map((b) => KdmReader.decode(b));
    } catch (e) {
      if (this.generations.get(modelId) === gen && !engine.isDisposed()) this.status('error', `Mesh reload failed: ${errorText(e)}`);
      return;
    }
    if (this.generations.get(modelId) !== gen || engine.isDisposed() || this.deps.engine() !== engine) return;
    paths.forEach((p, i) => this.meshes.set(p, fetched[i]));
    const doc = new Map(state.document.components.map((c) => [c.id, c]));
    const reports = new Map(state.report.components.map((c) => [c.id, c]));
    const shown: [string, string | null][] = [];
    engine.batchBodies(() => {
      for (const { body, key, tkey } of toLoad) {
        const mesh = this.meshes.get(body.meshPath);
        if (!mesh) continue;
        const cid = body.componentId ?? '';
        const own = doc.get(cid)?.color;
        const definition = reports.get(cid)?.definition ?? body.meshPath;
        let color = typeof own === 'string' && own !== '' ? own : this.definitionColors.get(definition);
        if (!color) {
          color = this.store.getState().bodyColors[key] ?? this.deps.nextColor(modelId);
          this.definitionColors.set(definition, color);
        }
        engine.loadBody(key, transformMesh(mesh, body.transform), { color, visible: s0.hiddenBodies[key] !== true });
        this.store.setBodyColor(key, color);
        this.loaded.set(key, { meshPath: body.meshPath, tkey });
        shown.push([key, body.meshPath]);
      }
      for (const { body, key } of wanted) {
        const cid = body.componentId ?? '';
        const own = doc.get(cid)?.color;
        const colour = this.store.getState().bodyColors[key] ?? null;
        if (body.appearance && typeof body.appearance === 'object') {
          const look = typeof own === 'string' && own !== '' ? { ...body.appearance, color: own } : body.appearance;
          engine.setBodyAppearance(key, look as never, (body.faceAppearances ?? null) as never, colour);
        } else if (Array.isArray(body.faceAppearances) && body.faceAppearances.length > 0) {
          engine.setBodyAppearance(key, null, body.faceAppearances as never, colour);
        } else {
          engine.setBodyAppearance(key, null, null, colour);
        }
      }
      const keep = new Set(wanted.map((w) => w.key));
      for (const key of engine.bodyIds()) {
        if (splitBodyKey(key).modelId !== modelId || keep.has(key)) continue;
        engine.removeBody(key);
        this.loaded.delete(key);
        shown.push([key, null]);
      }
    });
    this.store.setShownMeshes(shown);
    this.dropUnusedMeshes();
    this.store.setStats(engine.getStats());
    if (!this.drag || this.drag.modelId !== modelId) this.applyExplode(modelId);
    if (fit) engine.fitAll();
  }

  private dropUnusedMeshes(): void {
    const used = new Set<string>();
    for (const m of this.store.getState().models) {
      const st = this.state(m.modelId);
      if (st && m.kind === 'assembly') for (const b of st.report.bodies) used.add(b.meshPath);
    }
    for (const p of [...this.meshes.keys()]) if (!used.has(p)) this.meshes.delete(p);
  }

  // Forgets what the controller knew of a closed model.
  forget(modelId: string): void {
    for (const key of [...this.loaded.keys()]) if (splitBodyKey(key).modelId === modelId) this.loaded.delete(key);
    this.generations.set(modelId, (this.generations.get(modelId) ?? 0) + 1);
    this.explode.delete(modelId);
    if (this.drag?.modelId === modelId) this.drag = null;
    this.dropUnusedMeshes();
  }

  // --- exploded view ---

  explodeFactor(modelId: string): number {
    return this.explode.get(modelId) ?? 0;
  }

  setExplode(modelId: string, factor: number): void {
    this.explode.set(modelId, Number.isFinite(factor) ? factor : 0);
    if (this.drag?.modelId !== modelId) this.applyExplode(modelId);
  }

  private applyExplode(modelId: string): void {
    const engine = this.deps.engine();
    const state = this.state(modelId);
    if (!engine || engine.isDisposed() || !state) return;
    engine.batchBodies(() => {
      for (const [key, m] of explodeOffsets(modelId, state, this.explodeFactor(modelId))) engine.setBodyTransform(key, m);
    });
  }

  // --- operations ---

  private async ownCall<T>(modelId: string, run: () => Promise<T>): Promise<T> {
    return this.own.track(modelId, run, (r) => readAssemblyState(r)?.report.revision);
  }

  async newAssembly(name?: string): Promise<string | null> {
    const source = this.deps.source;
    if (!source.newAssembly) return null;
    const open = this.store.getState().models.filter((m) => m.kind === 'assembly').length;
    const chosen = name && name.trim() !== '' ? name : `Assembly ${open + 1}`;
    try {
      const reply = (await this.own.track(kNewModelKey, () => source.newAssembly!(chosen))) as Record<string, unknown>;
      const state = readAssemblyState(reply);
      const modelId = typeof reply?.modelId === 'string' ? reply.modelId : null;
      if (!state || !modelId) throw new Error('the program answered without an assembly');
      this.own.addRevision(modelId, state.report.revision);
      this.store.setAssembly(modelId, state);
      this.store.addModel(summaryFor(modelId, state, undefined));
      this.store.markSaved(modelId, state.report.revision);
      await this.loadBodies(modelId, false);
      this.status('ready', `Created ${state.document.name || chosen}`);
      return modelId;
    } catch (e) {
      this.store.pushToast({ kind: 'error', title: 'Could not create an assembly', message: errorText(e) });
      return null;
    }
  }

  async apply(modelId: string, ops: unknown[], options: { strict?: boolean; quiet?: boolean } = {}): Promise<ApplyResult> {
    const source = this.deps.source;
    if (!this.enabled || !source.applyAssemblyOperations) return { ok: false, error: { message: 'Assemblies are not available' } };
    try {
      const reply = await this.ownCall(modelId, () => source.applyAssemblyOperations!(modelId, ops, { strict: options.strict ?? true }));
      const state = readAssemblyState(reply);
      if (!state) throw { code: 'internal', message: 'the program answered without an assembly state' };
      await this.takeState(modelId, state, null, true);
      await this.settled(modelId);
      return { ok: true, state: this.state(modelId) ?? state };
    } catch (e) {
      const error = mapApplyError(e);
      if (!options.quiet) {
        this.store.pushToast({ kind: 'error', title: error.code === 'bad_request' ? 'Invalid change' : 'Change rejected', message: error.message });
      }
      return { ok: false, error };
    }
  }

  // Takes over an assembly the program lists (opened from a file, restored);
  // the shell has added its summary.
  async attach(summary: ModelSummary, options: { fit?: boolean } = {}): Promise<void> {
    const source = this.deps.source;
    try {
      if (!source.getAssembly) throw new Error('Assemblies are not available');
      const state = readAssemblyState(await source.getAssembly(summary.modelId));
      if (!state) throw new Error('the program answered without an assembly state');
      const previous = this.state(summary.modelId);
      if (!previous || previous.report.revision <= state.report.revision) this.store.setAssembly(summary.modelId, state);
      this.store.markSaved(summary.modelId, summary.dirty === true ? -1 : state.report.revision);
      await this.loadBodies(summary.modelId, options.fit === true);
    } catch (e) {
      this.store.pushToast({ kind: 'error', title: `Could not read ${summary.name}`, message: errorText(e) });
    }
  }

  private async history(kind: 'undo' | 'redo', modelId?: string | null): Promise<void> {
    const id = modelId ?? this.activeAssemblyId();
    const call = this.deps.source[kind];
    if (!id || !call) return;
    try {
      const reply = await this.ownCall(id, () => call(id));
      const state = readAssemblyState(reply);
      if (state) await this.takeState(id, state, null, true);
    } catch (e) {
      if (isCommandError(e) && e.code === 'bad_request') this.status('idle', errorText(e));
      else this.store.pushToast({ kind: 'error', title: kind === 'undo' ? 'Undo failed' : 'Redo failed', message: errorText(e) });
    }
  }

  undo = (modelId?: string | null) => this.history('undo', modelId);
  redo = (modelId?: string | null) => this.history('redo', modelId);

  // Saves to the model's path, or through the save panel when saving as or
  // without one; true when saved.
  async save(modelId?: string | null, as = false): Promise<boolean> {
    const id = modelId ?? this.activeAssemblyId();
    const source = this.deps.source;
    const m = this.store.getState().models.find((x) => x.modelId === id);
    if (!id || !m || !source.saveAssembly) return false;
    try {
      const path = !as && m.sourcePath ? m.sourcePath : null;
      const reply = (await source.saveAssembly(id, path)) as { path?: unknown; revision?: unknown } | null;
      const saved = typeof reply?.path === 'string' ? reply.path : (path ?? '');
      const now = this.store.getState().models.find((x) => x.modelId === id) ?? m;
      this.store.updateModel({ ...now, sourcePath: saved, dirty: false });
      const revision = typeof reply?.revision === 'number' ? reply.revision : (this.state(id)?.report.revision ?? now.revision ?? 0);
      this.store.markSaved(id, revision);
      this.store.pushToast({ kind: 'success', title: `Saved ${baseName(saved)}`, message: saved, timeoutMs: 3500 });
      this.status('ready', `Saved ${saved}`);
      this.deps.onSaved?.(saved);
      return true;
    } catch (e) {
      if (!isCancelled(e)) this.store.pushToast({ kind: 'error', title: `Could not save ${m.name}`, message: errorText(e) });
      return false;
    }
  }

  saveAs = (modelId?: string | null) => this.save(modelId, true);

  async exportModel(format: string, modelId?: string | null): Promise<void> {
    const id = modelId ?? this.activeAssemblyId();
    const source = this.deps.source;
    const m = this.store.getState().models.find((x) => x.modelId === id);
    if (!id || !m || !source.exportModel) return;
    const upper = format.toUpperCase();
    this.status('loading', `Exporting ${upper}…`);
    try {
      const reply = ((await source.exportModel(id, format, null, m.name)) ?? {}) as { path?: string; bytes?: number; warnings?: string[] };
      const path = reply.path ?? '';
      const line = `${path} · ${((reply.bytes ?? 0) / 1024).toFixed(1)} KB`;
      const warnings = Array.isArray(reply.warnings) ? reply.warnings : [];
      if (warnings.length > 0) {
        this.store.pushToast({ kind: 'warning', title: `Exported ${upper} with ${warnings.length} ${warnings.length === 1 ? 'warning' : 'warnings'}`, message: line, details: warnings });
      } else {
        this.store.pushToast({ kind: 'success', title: `Exported ${upper}`, message: line, timeoutMs: 4500 });
      }
      this.status('ready', `Exported ${path}`);
    } catch (e) {
      if (isCancelled(e)) this.status('idle', 'Ready');
      else this.store.pushToast({ kind: 'error', title: `Could not export ${m.name}`, message: errorText(e) });
    }
  }

  async insertComponent(modelId: string, source: ComponentSource, name?: string): Promise<boolean> {
    const component: Record<string, unknown> = { source };
    if (name) component.name = name;
    const at = insertPosition(this.state(modelId));
    if (at) component.transform = { position: at };
    const r = await this.apply(modelId, [{ op: 'add_component', component }]);
    if (!r.ok) return false;
    const last = r.state.document.components[r.state.document.components.length - 1];
    const label = last ? (componentReportName(r.state, last.id) ?? last.name) : undefined;
    this.store.pushToast({
      kind: 'success',
      title: `Inserted ${label || 'component'}`,
      message: 'Add mates to position it (Assembly ▸ Mate).',
      timeoutMs: 4000,
    });
    return true;
  }

  async bom(modelId: string, density: number | null, structure: string): Promise<unknown> {
    try {
      return await this.deps.source.assemblyBom!(modelId, density, structure);
    } catch (e) {
      this.store.pushToast({ kind: 'error', title: 'Bill of materials failed', message: errorText(e) });
      return null;
    }
  }

  async interference(modelId: string, components?: string[] | null): Promise<unknown> {
    try {
      return await this.deps.source.checkInterference!(modelId, components ?? null);
    } catch (e) {
      this.store.pushToast({ kind: 'error', title: 'Interference check failed', message: errorText(e) });
      return null;
    }
  }

  async mateOptions(modelId: string, a: MateRef, b: MateRef): Promise<unknown> {
    try {
      return await this.deps.source.mateOptions!(modelId, a, b);
    } catch {
      return null;
    }
  }

  // The mate reference of a picked face or edge: the point in the
  // component's own coordinates, rounded to 4 decimals.
  refForPick(modelId: string, key: string, kind: 'face' | 'edge', world: readonly number[]): MateRef | null {
    const state = this.state(modelId);
    if (!state) return null;
    const { modelId: m, bodyId } = splitBodyKey(key);
    if (m !== modelId) return null;
    const body = state.report.bodies.find((b) => b.bodyId === bodyId);
    const cid = body?.componentId;
    const comp = cid ? state.report.components.find((c) => c.id === cid) : undefined;
    if (!body || !cid || !comp) return null;
    const local = isMatrix(comp.matrix) ? transformPoint(rigidInverse(comp.matrix), world) : [world[0], world[1], world[2]];
    const point = local.map(round4);
    if (!point.every(Number.isFinite)) return null;
    const ref: MateRef = { component: cid };
    const own = bodyId.startsWith(`${cid}/`) ? bodyId.slice(cid.length + 1) : bodyId;
    if (own !== 'b0') ref.body = own;
    ref[kind] = { near: [point] };
    return ref;
  }

  // --- dragging ---

  dragStart(modelId: string, componentId: string, grab: readonly number[]): boolean {
    if (!this.enabled || !this.deps.source.solveAssembly) return false;
    const state = this.state(modelId);
    const c = state?.report.components.find((x) => x.id === componentId);
    if (!state || !c || c.status !== 'ok' || c.fixed === true || (c.dof ?? 0) === 0) return false;
    if (this.drag) this.dragCancel();
    this.drag = { modelId, componentId, grab: [grab[0], grab[1], grab[2]], target: null, loop: null, last: null, touched: new Set() };
    if (this.explodeFactor(modelId) !== 0) {
      const engine = this.deps.engine();
      engine?.batchBodies(() => {
        for (const b of state.report.bodies) engine.setBodyTransform(bodyKey(modelId, b.bodyId), null);
      });
    }
    return true;
  }

  dragging(): { modelId: string; componentId: string } | null {
    return this.drag ? { modelId: this.drag.modelId, componentId: this.drag.componentId } : null;
  }

  dragMove(target: readonly number[]): void {
    const d = this.drag;
    if (!d || !target.slice(0, 3).every(Number.isFinite)) return;
    d.target = [target[0], target[1], target[2]];
    if (!d.loop) d.loop = this.solveLoop(d);
  }

  private async solveLoop(d: Drag): Promise<void> {
    try {
      while (d.target && this.drag === d) {
        const target = d.target;
        d.target = null;
        let reply: unknown;
        try {
          reply = await this.deps.source.solveAssembly!(d.modelId, { component: d.componentId, grab: d.grab, target });
        } catch (e) {
          if (this.drag === d) this.status('error', `Drag: ${errorText(e)}`);
          return;
        }
        if (this.drag !== d) return;
        const parsed = readSolveReply(reply);
        if (!parsed) continue;
        d.last = parsed;
        this.showDrag(d);
      }
    } finally {
      d.loop = null;
    }
  }

  private showDrag(d: Drag): void {
    const engine = this.deps.engine();
    const state = this.state(d.modelId);
    if (!engine || !state || !d.last) return;
    const transforms = d.last.transforms;
    engine.batchBodies(() => {
      for (const t of transforms) {
        const current = state.report.components.find((c) => c.id === t.componentId)?.matrix;
        if (!isMatrix(current)) continue;
        const offset = multiply(t.matrix, rigidInverse(current));
        const moved = !isNearIdentity(offset);
        for (const b of state.report.bodies) {
          if (b.componentId !== t.componentId) continue;
          const key = bodyKey(d.modelId, b.bodyId);
          if (moved) {
            engine.setBodyTransform(key, offset);
            d.touched.add(key);
          } else if (d.touched.has(key)) {
            engine.setBodyTransform(key, null);
            d.touched.delete(key);
          }
        }
      }
    });
  }

  async dragEnd(): Promise<void> {
    const d = this.drag;
    if (!d) return;
    while (d.loop) await d.loop;
    if (this.drag === d) this.drag = null;
    const last = d.last;
    if (last && last.moved.length > 0) {
      const ops = last.moved
        .map((id) => last.transforms.find((t) => t.componentId === id))
        .filter((t): t is NonNullable<typeof t> => t !== undefined)
        .map((t) => ({ op: 'update_component', id: t.componentId, patch: { transform: t.transform } }));
      if (ops.length > 0) {
        const r = await this.apply(d.modelId, ops, { strict: false, quiet: true });
        if (!r.ok) this.store.pushToast({ kind: 'error', title: 'Could not move the component', message: r.error.message });
      }
    }
    this.clearDrag(d);
  }

  dragCancel(): void {
    const d = this.drag;
    if (!d) return;
    this.drag = null;
    this.clearDrag(d);
  }

  private clearDrag(d: Drag): void {
    const engine = this.deps.engine();
    if (engine && !engine.isDisposed()) engine.batchBodies(() => d.touched.forEach((key) => engine.setBodyTransform(key, null)));
    d.touched.clear();
    this.applyExplode(d.modelId);
  }
}

function readSolveReply(reply: unknown): Drag['last'] {
  if (typeof reply !== 'object' || reply === null) return null;
  const r = reply as { transforms?: unknown; moved?: unknown };
  const transforms = (Array.isArray(r.transforms) ? r.transforms : [])
    .filter((t): t is { componentId: string; matrix: Matrix; transform: unknown } => {
      const x = t as { componentId?: unknown; matrix?: unknown };
      return typeof x?.componentId === 'string' && isMatrix(x.matrix);
    })
    .map((t) => ({ componentId: t.componentId, matrix: t.matrix, transform: t.transform ?? {} }));
  const moved = Array.isArray(r.moved) ? r.moved.filter((x): x is string => typeof x === 'string') : [];
  return { transforms, moved };
}

function componentReportName(state: AssemblyState, id: string): string | undefined {
  return componentReport(state, id)?.name;
}
