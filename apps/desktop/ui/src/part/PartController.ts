// The one way every part-editing surface reaches the program: creating
// parts, committing batches of operations (one undo step each), dry-run
// previews while a dialog, handle or slider moves, rebuild, undo and redo,
// save and export, turning an imported model into a part. It keeps the
// viewer's meshes in step with the part states in the store and announces,
// by name, changes that another party (an AI client) made to an open part.
import { fetchMeshes, type MeshBytes } from '../app/meshSets';
import { isCancelled, type ModelSource } from '../app/modelSource';
import { isCommandError } from '../lib/errors';
import { changeSource, kNewModelKey, OwnChanges } from '../lib/ownChanges';
import { bodyKey, isModelDirty, type UiStore } from '../store/uiStore';
import type { ModelSummary, SelectionItem } from '../store/types';
import { polylineMidpoint, roundCoord } from '../sketch/geometry/misc';
import { KdmReader, type KdmMesh } from '../viewer/kdm';
import { carrySelection, ElementNamer, readBodyNames, sameSelection, type BodyNames, type RebuiltBody } from './selectionNames';
import {
  boxGrewMuch,
  changeSummary,
  displayName,
  isPartState,
  reportRevision,
  summaryFromState,
  type PartAnswer,
  type PartDocument,
  type PartReport,
  type PartState,
  type ReportBody,
} from './partState';

// The part of the viewer engine the controller drives.
export interface PartViewer {
  disposed: boolean;
  batchBodies<T>(fn: () => T): T;
  loadBody(key: string, mesh: KdmMesh, options?: { color?: string; visible?: boolean }): void;
  setBodyAppearance(key: string, appearance: never, faceAppearances: never, fallbackColor?: string | null): void;
  removeBody(key: string): void;
  hasBody(key: string): boolean;
  bodyIds(): string[];
  getStats(): { bodies: number; triangles: number; faces: number; edges: number };
  fitAll(animate?: boolean): void;
  getEdgePolyline(ref: SelectionItem): Float32Array | null;
  getFacePoint(ref: SelectionItem): readonly number[] | null;
  // The selection and the shown meshes, for carrying the selection over a
  // rebuild by the elements' names (a viewer without them keeps its
  // selection by id).
  getSelection?(): SelectionItem[];
  setSelection?(items: readonly SelectionItem[]): void;
  getMesh?(key: string): KdmMesh | null;
}

export interface PartError {
  message: string;
  code?: string;
  featureId?: string;
  opIndex?: number;
}

export type ApplyResult = { ok: true; state: PartAnswer } | { ok: false; error: PartError };
export type PreviewResult = { report: PartReport; document: PartDocument } | { ok: false; error: PartError } | null;

export interface PartControllerOptions {
  source: ModelSource | null;
  engine?: PartViewer | null;
  store: UiStore;
  nextColor: (modelId: string) => string;
  externalAuthor?: string;
  onPartSaved?: (summary: ModelSummary, path: string) => void;
  onPartExported?: (summary: ModelSummary, path: string, format: string) => void;
  onSavedInternal?: (modelId: string) => void;
  // Test seams.
  decode?: (buffer: MeshBytes) => KdmMesh;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  own?: OwnChanges;
}

export const kDefaultExternalAuthor = 'AI assistant';
export const kRebuildErrorToastMs = 9000;
export const kPreviewWaitStepMs = 20;
export const kPreviewWaitSteps = 100;
export const kExportFormats = ['step', 'stl', '3mf', 'obj'] as const;
// Element names kept by mesh path: the shown bodies', those of a few
// revisions and previews before them.
export const kNamesKept = 64;
export type ExportFormat = (typeof kExportFormats)[number];

const kSavedExtensions = ['.lvcad', '.lvasm', '.lvdrw', '.step', '.stp', '.stl', '.3mf', '.obj', '.dxf', '.pdf', '.svg'];

// The file name a model is saved or exported under, without extension.
export function safeBaseName(name: string): string {
  let base = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  const lower = base.toLowerCase();
  for (const ext of kSavedExtensions) {
    if (lower.endsWith(ext)) {
      base = base.slice(0, base.length - ext.length);
      break;
    }
  }
  base = base.replace(/[\\/:*?"<>|]+/g, '-').trim();
  return base === '' ? 'Part' : base;
}

// Everything before the last separator ("/" alone for a root path), or null.
export function folderOf(path: string | null | undefined): string | null {
  if (!path) return null;
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (i < 0) return null;
  return i === 0 ? path[0] : path.slice(0, i);
}

export function joinPath(folder: string, file: string): string {
  if (folder.endsWith('/') || folder.endsWith('\\')) return folder + file;
  const sep = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder + sep + file;
}

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

// A failure in the words people see, with the feature it concerns.
export function normaliseError(error: unknown, doc?: PartDocument | null): PartError {
  if (!isCommandError(error)) {
    const message =
      error instanceof Error
        ? error.message
        : typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
          ? (error as { message: string }).message
          : String(error);
    return { message };
  }
  const e = error as unknown as Record<string, unknown>;
  let featureId = typeof e.featureId === 'string' ? e.featureId : undefined;
  let opIndex = typeof e.opIndex === 'number' ? e.opIndex : undefined;
  let textHint: string | undefined;
  if (typeof e.hint === 'string' && e.hint !== '') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(e.hint);
    } catch {
      parsed = undefined;
    }
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) {
      const h = parsed as Record<string, unknown>;
      if (featureId === undefined && typeof h.featureId === 'string') featureId = h.featureId;
      if (opIndex === undefined && typeof h.opIndex === 'number') opIndex = h.opIndex;
    } else {
      textHint = e.hint;
    }
  }
  let message = String(e.message);
  if (featureId !== undefined && doc) {
    const name = displayName(doc, featureId);
    if (name !== null && !message.includes(name)) message = `${name}: ${message}`;
  }
  if (textHint !== undefined) message += ` (${textHint})`;
  const out: PartError = { message, code: String(e.code) };
  if (featureId !== undefined) out.featureId = featureId;
  if (opIndex !== undefined) out.opIndex = opIndex;
  return out;
}

// The title of the toast that tells of a commit the program refused.
export function rejectedChangeTitle(error: PartError): string {
  return error.code === 'bad_request' ? 'Invalid change' : error.code === 'cancelled' ? 'Change cancelled' : 'Change rejected';
}

// A preview request waiting for the running dry run or for the part's
// commits to end. `revision` is the committed revision its operations were
// made from, when the caller tells it; `held` whether a commit ran when it
// was asked.
interface WaitingPreview {
  ops: unknown[];
  resolve: (r: PreviewResult) => void;
  revision: number | null;
  held: boolean;
}

interface PreviewSlot {
  running: boolean;
  next: WaitingPreview | null;
  active: boolean;
  // Counts the part's own commits: a dry run sent before the latest one
  // began is of the old document and is not shown (its answer may come
  // after the commit's and would replace the committed meshes); a waiting
  // one is dropped when a commit begins.
  commits: number;
  // The commits begun and not yet answered. No dry run is sent meanwhile:
  // the program may run it on the document before the commit or after it,
  // and an editor's last change applied again on top of its own commit (a
  // second fillet on the edges the first rounded) is no preview of
  // anything. A request asked meanwhile waits for the commits to end, and
  // runs then only if it was made from the revision they left (another
  // editor opened while this one's commit ran); otherwise it is answered
  // with none, and an editor that is still open asks again from the new
  // revision.
  committing: number;
  // Counts the ends of the preview: a dry run sent before the latest one is
  // not shown (endPreview waits for a running dry run a limited time only,
  // and its answer may come after the committed meshes are back).
  ends: number;
  // The ends counted when the running dry run was sent, and when the one
  // on screen was. An end waits only for a dry run sent before it, and
  // does not restore the committed meshes over a preview sent after it: the
  // next editor may begin its preview while the last one's end still
  // waits, and the newer request wins.
  runningEnds: number;
  shownEnds: number;
}


export class PartController {
  readonly source: ModelSource | null;
  readonly enabled: boolean;
  private engine: PartViewer | null;
  private readonly store: UiStore;
  private readonly options: PartControllerOptions;
  readonly own: OwnChanges;
  private readonly loaded = new Map<string, string>();
  private readonly generations = new Map<string, number>();
  private readonly slots = new Map<string, PreviewSlot>();
  private readonly names = new Map<string, Promise<BodyNames | null>>();
  private readonly knownNames = new Map<string, BodyNames | null>();
  private shownSelection: readonly SelectionItem[] = [];
  private unsubscribeSelection: (() => void) | null = null;
  private lastFolder: string | null = null;
  private unsubscribe: (() => void) | null = null;
  private readonly decode: (buffer: MeshBytes) => KdmMesh;
  private readonly now: () => number;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(options: PartControllerOptions) {
    this.options = options;
    this.source = options.source;
    this.engine = options.engine ?? null;
    this.store = options.store;
    this.own = options.own ?? new OwnChanges();
    this.decode = options.decode ?? ((b) => KdmReader.decode(b));
    this.now = options.now ?? (() => Date.now());
    this.sleep = options.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms)));
    const s = this.source as unknown as Record<string, unknown> | null;
    this.enabled =
      s !== null &&
      ['newPart', 'getDocument', 'applyOperations', 'undo', 'redo', 'savePart', 'exportModel', 'onModelChanged'].every(
        (m) => typeof s[m] === 'function',
      );
  }

  get viewer(): PartViewer | null {
    return this.engine;
  }

  setViewer(engine: PartViewer | null): void {
    this.engine = engine;
  }

  // Subscribes to the program's model-changed events (once).
  start(): void {
    if (this.unsubscribe || !this.source?.onModelChanged) return;
    this.unsubscribe = this.source.onModelChanged((payload) => this.onModelChanged(payload));
    // The names of what is picked are asked for when it is picked, so that
    // a rebuild soon after finds them known.
    if (typeof this.source.elementNames === 'function') {
      this.unsubscribeSelection = this.store.subscribe(() => {
        const selection = this.store.getState().selection;
        if (selection === this.shownSelection) return;
        this.shownSelection = selection;
        for (const item of selection) {
          const path = item.kind === 'body' ? undefined : this.loaded.get(item.bodyId);
          if (path !== undefined) void this.elementNames(path);
        }
      });
    }
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.unsubscribeSelection?.();
    this.unsubscribeSelection = null;
    this.own.dispose();
  }

  private get author(): string {
    return this.options.externalAuthor ?? kDefaultExternalAuthor;
  }

  private model(modelId: string): ModelSummary | undefined {
    return this.store.getState().models.find((m) => m.modelId === modelId);
  }

  private partState(modelId: string): PartState | undefined {
    const p = this.store.getState().parts[modelId];
    return isPartState(p) ? p : undefined;
  }

  // The given id or the active model's, when that model is an open part.
  private resolvePart(modelId?: string | null, allowImported = false): ModelSummary | null {
    const id = modelId ?? this.store.getState().activeModelId;
    const m = id ? this.model(id) : undefined;
    if (!m) return null;
    return m.kind === 'part' || (allowImported && m.kind === 'imported') ? m : null;
  }

  private status(state: 'idle' | 'loading' | 'ready' | 'error', message: string, kernelMs: number | null = null, clientMs: number | null = null) {
    this.store.setStatus({ state, message, kernelMs, clientMs });
  }

  // --- meshes ---

  // The names of the faces and edges of the body shown at `meshPath`; null
  // when the program does not give them (a path it no longer holds).
  private elementNames(meshPath: string): Promise<BodyNames | null> {
    let asked = this.names.get(meshPath);
    if (!asked) {
      const source = this.source!;
      asked = source.elementNames!(meshPath).then(
        (answer) => readBodyNames(answer),
        () => null,
      );
      const taken = asked;
      void taken.then((names) => {
        if (this.names.get(meshPath) === taken) this.knownNames.set(meshPath, names);
      });
      this.names.set(meshPath, asked);
      for (const old of this.names.keys()) {
        if (this.names.size <= kNamesKept) break;
        this.names.delete(old);
        this.knownNames.delete(old);
      }
    }
    return asked;
  }

  async reloadMeshes(modelId: string, bodies: readonly ReportBody[], opts: { force?: boolean; quiet?: boolean; fit?: boolean } = {}): Promise<boolean> {
    const engine = this.engine;
    const source = this.source;
    if (!source || !engine || engine.disposed) return false;
    const generation = (this.generations.get(modelId) ?? 0) + 1;
    this.generations.set(modelId, generation);
    const keyOf = (b: ReportBody) => bodyKey(modelId, b.bodyId);
    const chosen = bodies.filter((b) => opts.force || this.loaded.get(keyOf(b)) !== b.meshPath || !engine.hasBody(keyOf(b)));
    // The selection is carried over by name where the program names the
    // elements and the viewer lets it be read and set.
    const byName = typeof source.elementNames === 'function' && typeof engine.getSelection === 'function' && typeof engine.setSelection === 'function';
    const picked = (key: string, kind?: string) => engine.getSelection!().some((i) => i.bodyId === key && (kind === undefined ? i.kind !== 'body' : i.kind === kind));
    const replaced = (b: ReportBody) => {
      const shown = this.loaded.get(keyOf(b));
      return shown !== undefined && shown !== b.meshPath && engine.hasBody(keyOf(b)) ? shown : null;
    };
    // The names of the shown and the new meshes of each replaced body
    // something is picked on, asked for once each.
    const asked = new Set<string>();
    const askNames = () => {
      const answers: Promise<BodyNames | null>[] = [];
      if (!byName) return answers;
      for (const b of chosen) {
        const shown = replaced(b);
        if (shown === null || !picked(keyOf(b))) continue;
        for (const path of [shown, b.meshPath]) {
          if (asked.has(path)) continue;
          asked.add(path);
          answers.push(this.elementNames(path));
        }
      }
      return answers;
    };
    const stale = () => engine.disposed || this.engine !== engine || this.generations.get(modelId) !== generation;
    let buffers: MeshBytes[];
    try {
      [buffers] = await Promise.all([
        fetchMeshes(
          source,
          chosen.map((b) => b.meshPath),
        ),
        Promise.all(askNames()),
      ]);
    } catch (e) {
      if (!opts.quiet && this.generations.get(modelId) === generation) {
        this.status('error', `Mesh reload failed: ${normaliseError(e).message}`);
      }
      return false;
    }
    if (stale()) return false;
    // The user goes on picking on the shown meshes while the new ones come:
    // a pick made meanwhile is carried like one made before, once the
    // names it needs are here too (a body whose names were never asked for
    // would lose its picks to the rebuild).
    for (let more = askNames(); more.length > 0; more = askNames()) {
      await Promise.all(more);
      if (stale()) return false;
    }
    const s = this.store.getState();
    const colours = new Map<string, string>();
    const colourOf = (key: string) => {
      let c = colours.get(key) ?? this.store.getState().bodyColors[key];
      if (c === undefined) {
        c = this.options.nextColor(modelId);
        this.store.setBodyColor(key, c);
      }
      colours.set(key, c);
      return c;
    };
    engine.batchBodies(() => {
      const rebuilt = new Map<string, RebuiltBody>();
      chosen.forEach((b, i) => {
        const key = keyOf(b);
        const mesh = this.decode(buffers[i]);
        const shown = byName ? replaced(b) : null;
        if (shown !== null && picked(key)) {
          // Vertices are named from the meshes' edge ends, read only when
          // one is picked.
          const vertices = picked(key, 'vertex');
          const namer = (path: string, m: KdmMesh | null) => {
            const names = this.knownNames.get(path);
            return names ? new ElementNamer(names, vertices ? m : null) : null;
          };
          rebuilt.set(key, { before: namer(shown, engine.getMesh?.(key) ?? null), after: namer(b.meshPath, mesh) });
        }
        engine.loadBody(key, mesh, { color: colourOf(key), visible: s.hiddenBodies[key] !== true });
        this.loaded.set(key, b.meshPath);
      });
      if (rebuilt.size > 0) {
        const current = engine.getSelection!();
        const next = carrySelection(current, rebuilt);
        if (!sameSelection(current, next)) engine.setSelection!(next);
      }
      for (const b of bodies) {
        const key = keyOf(b);
        engine.setBodyAppearance(key, (b.appearance ?? null) as never, (b.faceAppearances ?? []) as never, colourOf(key));
      }
    });
    const keep = new Set(bodies.map(keyOf));
    const removed: string[] = [];
    engine.batchBodies(() => {
      for (const key of engine.bodyIds()) {
        if (key.startsWith(`${modelId}/`) && !keep.has(key)) {
          engine.removeBody(key);
          this.loaded.delete(key);
          removed.push(key);
        }
      }
    });
    this.store.setShownMeshes([...bodies.map((b) => [keyOf(b), b.meshPath] as const), ...removed.map((k) => [k, null] as const)]);
    this.store.setStats(engine.getStats());
    if (opts.fit) engine.fitAll(true);
    return true;
  }

  // --- applying a part state ---

  applyState(modelId: string, state: PartState, opts: { summary?: ModelSummary | null; own: boolean; source?: string | null }): void {
    const author = changeSource(opts.source) ?? this.author;
    const previous = this.partState(modelId);
    const revision = reportRevision(state.report);
    if (previous && reportRevision(previous.report) > revision) return;
    const existing = this.model(modelId);
    const summary = opts.summary ?? summaryFromState(modelId, state, existing);
    if (previous && reportRevision(previous.report) === revision) {
      if (existing) {
        const patch: Partial<ModelSummary> = {};
        if (summary.sourcePath !== existing.sourcePath) patch.sourcePath = summary.sourcePath;
        if (summary.name !== existing.name) patch.name = summary.name;
        if (summary.dirty !== undefined && summary.dirty !== existing.dirty) patch.dirty = summary.dirty;
        if (summary.originPath !== undefined && summary.originPath !== existing.originPath) patch.originPath = summary.originPath;
        if (Object.keys(patch).length > 0) this.store.updateModel({ ...existing, ...patch });
      }
      if (summary.dirty === false) this.store.markSaved(modelId, revision);
      return;
    }
    const isNew = !existing;
    this.store.setPart(modelId, state as never);
    const fit =
      isNew ||
      ((existing?.bodies.length ?? 0) === 0 && state.report.bodies.length > 0) ||
      boxGrewMuch(existing?.bodies.length ? existing.bbox : null, summary.bbox);
    if (isNew) this.store.addModel(summary);
    else this.store.updateModel({ ...summary, sourcePath: summary.sourcePath || existing.sourcePath });
    const ids = new Set(state.document.features.map((f) => f.id));
    const st = this.store.getState();
    if (st.featureEditor?.modelId === modelId && st.featureEditor.featureId && !ids.has(st.featureEditor.featureId)) this.store.closeFeatureEditor();
    if (st.selectedFeatureId && st.activeModelId === modelId && !ids.has(st.selectedFeatureId)) this.store.setSelectedFeature(null);
    const slot = this.slots.get(modelId);
    if (slot) slot.active = false;
    void this.reloadMeshes(modelId, state.report.bodies, { fit });

    const oldFailures = new Map((previous?.report.features ?? []).filter((f) => f.status === 'error').map((f) => [f.id, f.message ?? '']));
    for (const f of state.report.features) {
      if (f.status !== 'error') continue;
      if (oldFailures.has(f.id) && oldFailures.get(f.id) === (f.message ?? '')) continue;
      this.store.pushToast({
        kind: 'error',
        title: `Rebuild error in ${displayName(state.document, f.id) ?? f.id}`,
        message: f.message || 'The feature failed to regenerate; later features were skipped.',
        timeoutMs: kRebuildErrorToastMs,
      });
    }

    const partName = summary.name;
    if (!opts.own) {
      const change = changeSummary(previous?.document ?? null, state.document);
      if (change.count > 0 || isNew) {
        const shown = change.items.slice(0, 4).join(', ') + (change.items.length > 4 ? ', …' : '');
        this.store.setExternalEdit({ modelId, at: this.now(), author, summary: shown, featureIds: change.featureIds, revision });
        const more = change.items.length - 3;
        const toast = {
          kind: 'info' as const,
          title: isNew ? `${author} created ${partName}` : `${author} updated ${partName} (${change.count} ${plural(change.count, 'change', 'changes')})`,
          message: change.items.slice(0, 3).join(' · ') + (more > 0 ? ` · +${more} more` : ''),
          ...(more > 0 ? { details: [...change.items] } : {}),
        };
        this.store.pushToast(toast);
      }
    }
    const failed = state.report.features.filter((f) => f.status === 'error').length;
    const kernelMs = state.report.features.reduce((a, f) => a + (typeof f.ms === 'number' ? f.ms : 0), 0);
    if (failed > 0) this.status('error', `${partName}: ${failed} feature ${plural(failed, 'error', 'errors')}`, kernelMs);
    else this.status('ready', `${partName} rebuilt (revision ${revision})${opts.own ? '' : ` · ${author}`}`, kernelMs);
  }

  // The model-changed listener.
  onModelChanged(payload: unknown): void {
    if (typeof payload !== 'object' || payload === null) return;
    const ev = payload as { modelId?: unknown; kind?: unknown; summary?: ModelSummary; document?: unknown; report?: unknown; source?: unknown };
    if (typeof ev.modelId !== 'string') return;
    if (ev.kind === 'assembly' || ev.summary?.kind === 'assembly') return;
    if (ev.kind === 'drawing' || ev.summary?.kind === 'drawing') return;
    const state = { document: ev.document, report: ev.report };
    if (!isPartState(state)) return;
    const open = this.model(ev.modelId) !== undefined;
    if (!open && !this.engine) return;
    const own = this.own.isOwnEvent(ev.modelId, reportRevision(state.report), ev.source, !open);
    this.applyState(ev.modelId, state, { summary: ev.summary ?? null, own, source: typeof ev.source === 'string' ? ev.source : null });
  }

  // --- commits ---

  private async commit(modelId: string, run: () => Promise<unknown>): Promise<PartAnswer> {
    const slot = this.slotOf(modelId);
    slot.commits += 1;
    slot.committing += 1;
    slot.next?.resolve(null);
    slot.next = null;
    let answer: PartAnswer;
    try {
      answer = (await this.own.track(modelId, run, (a) => reportRevision((a as PartAnswer | null)?.report))) as PartAnswer;
    } catch (e) {
      slot.committing -= 1;
      this.resumePreview(modelId, slot);
      throw e;
    }
    slot.committing -= 1;
    if (isPartState(answer)) this.applyState(modelId, answer, { own: true });
    this.resumePreview(modelId, slot);
    return answer;
  }

  async apply(modelId: string, ops: unknown[], options: { strict?: boolean; quiet?: boolean } = {}): Promise<ApplyResult> {
    const source = this.source;
    if (!source?.applyOperations) return { ok: false, error: { message: 'Modeling is not available' } };
    try {
      const state = await this.commit(modelId, () => source.applyOperations!(modelId, ops, { dryRun: false, strict: options.strict ?? true }));
      return { ok: true, state: { ...state, modelId } };
    } catch (e) {
      const error = normaliseError(e, this.partState(modelId)?.document);
      if (!options.quiet) this.store.pushToast({ kind: 'error', title: rejectedChangeTitle(error), message: error.message });
      if (this.slots.get(modelId)?.active) await this.endPreview(modelId);
      return { ok: false, error };
    }
  }

  // --- live preview ---

  private slotOf(modelId: string): PreviewSlot {
    let slot = this.slots.get(modelId);
    if (!slot) {
      slot = { running: false, next: null, active: false, commits: 0, committing: 0, ends: 0, runningEnds: 0, shownEnds: 0 };
      this.slots.set(modelId, slot);
    }
    return slot;
  }

  // A dry run of `ops` shown in the viewer. `revision` is the committed
  // revision the operations were made from: a request asked while a commit
  // runs is sent after it only when it is still of the committed revision.
  preview(modelId: string, ops: unknown[], options: { revision?: number } = {}): Promise<PreviewResult> {
    const slot = this.slotOf(modelId);
    if (slot.running || slot.committing > 0) {
      const s = slot;
      return new Promise((resolve) => {
        s.next?.resolve(null);
        s.next = { ops, resolve, revision: options.revision ?? null, held: slot.committing > 0 };
      });
    }
    return this.runPreview(modelId, slot, ops);
  }

  // Sends the waiting request once no dry run and no commit runs; one that
  // waited for a commit and is not of the revision it left is answered
  // with none.
  private resumePreview(modelId: string, slot: PreviewSlot): void {
    const waiting = slot.next;
    if (!waiting || slot.running || slot.committing > 0) return;
    slot.next = null;
    const committed = this.partState(modelId);
    if (waiting.held && (waiting.revision === null || !committed || reportRevision(committed.report) !== waiting.revision)) {
      waiting.resolve(null);
      return;
    }
    void this.runPreview(modelId, slot, waiting.ops).then(waiting.resolve);
  }

  private async runPreview(modelId: string, slot: PreviewSlot, ops: unknown[]): Promise<PreviewResult> {
    slot.running = true;
    const commits = slot.commits;
    const ends = slot.ends;
    slot.runningEnds = ends;
    let result: PreviewResult;
    try {
      const answer = (await this.source!.applyOperations!(modelId, ops, { dryRun: true, strict: false })) as PartAnswer & { opErrors?: unknown[] };
      // A lenient dry run lists the operations it could not apply instead of
      // failing; the preview is then of a different change, so it fails.
      const opError = Array.isArray(answer.opErrors) ? answer.opErrors[0] : undefined;
      if (opError !== undefined) throw { code: 'bad_request', ...(opError as object) };
      // The answer still tells its caller what the change would do.
      if (slot.commits === commits && slot.ends === ends) {
        slot.active = true;
        slot.shownEnds = ends;
        await this.reloadMeshes(modelId, answer.report?.bodies ?? [], { quiet: true });
      }
      result = { report: answer.report, document: answer.document };
    } catch (e) {
      result = { ok: false, error: normaliseError(e, this.partState(modelId)?.document) };
    } finally {
      slot.running = false;
    }
    this.resumePreview(modelId, slot);
    return result;
  }

  async endPreview(modelId: string): Promise<void> {
    const slot = this.slots.get(modelId);
    if (slot) {
      const end = ++slot.ends;
      slot.next?.resolve(null);
      slot.next = null;
      for (let i = 0; i < kPreviewWaitSteps && slot.running && slot.runningEnds < end; ++i) await this.sleep(kPreviewWaitStepMs);
      // A later end restores the meshes itself; a preview sent after this
      // end and already shown is newer than the committed meshes.
      if (slot.ends !== end || (slot.active && slot.shownEnds === end)) return;
      slot.active = false;
    }
    const committed = this.partState(modelId);
    if (committed) await this.reloadMeshes(modelId, committed.report.bodies);
  }

  isPreviewActive(modelId: string): boolean {
    return this.slots.get(modelId)?.active === true;
  }

  // --- creating ---

  async newPart(name?: string): Promise<string | null> {
    const source = this.source;
    if (!source?.newPart) return null;
    const parts = this.store.getState().models.filter((m) => m.kind === 'part').length;
    const partName = name ?? `Part ${parts + 1}`;
    this.status('loading', 'Creating part…');
    try {
      const answer = await this.own.track(kNewModelKey, () => source.newPart!(partName), (a) => reportRevision(a?.report));
      const modelId = answer.modelId;
      const state: PartState = { document: answer.document, report: answer.report };
      const summary = summaryFromState(modelId, state, null);
      this.store.setPart(modelId, state as never);
      if (this.model(modelId)) this.store.updateModel(summary);
      else this.store.addModel(summary);
      this.store.markSaved(modelId, summary.revision ?? 0);
      void this.reloadMeshes(modelId, state.report.bodies, { fit: state.report.bodies.length > 0 });
      this.status('ready', `Created ${summary.name}`);
      return modelId;
    } catch (e) {
      const error = normaliseError(e);
      this.store.pushToast({ kind: 'error', title: 'Could not create a part', message: error.message });
      this.status('error', error.message);
      return null;
    }
  }

  async convertToPart(modelId: string): Promise<string | null> {
    const source = this.source;
    if (!source?.convertToPart) return null;
    const imported = this.model(modelId);
    const name = imported?.name ?? 'the model';
    this.status('loading', `Converting ${name} into a part…`);
    try {
      const answer = (await this.own.track(kNewModelKey, () => source.convertToPart!(modelId), (a) => reportRevision((a as PartAnswer)?.report))) as PartAnswer;
      const newId = answer.modelId as string;
      this.applyState(newId, { document: answer.document, report: answer.report }, { own: true });
      this.store.markSaved(newId, -1);
      const summary = this.model(newId);
      if (summary && !summary.originPath && imported?.sourcePath) {
        const folder = folderOf(imported.sourcePath);
        if (folder) this.store.updateModel({ ...summary, originPath: folder });
      }
      const partName = this.model(newId)?.name ?? answer.document.name ?? 'Part';
      this.store.pushToast({
        kind: 'success',
        title: `${partName} is now an editable part`,
        message: 'Use Delete Face, Offset Face, Move Face, Resize Hole or any feature on it. Save it to keep the changes.',
        timeoutMs: 6000,
      });
      const bodies = answer.report.bodies;
      const inexact = bodies.filter((b) => b.exact === false);
      if (inexact.length > 0) {
        const n = bodies.length;
        const k = inexact.length;
        this.store.pushToast({
          kind: 'warning',
          title: `${k} of ${n} ${plural(n, 'body', 'bodies')} could not be converted exactly`,
          message: `${inexact.map((b) => b.name ?? b.bodyId).join(', ')}: kept as mesh-only ${plural(k, 'body', 'bodies')} (shown, measured and exported, but not editable). See Warnings in the Properties panel.`,
          details: inexact.map((b) => `${b.name ?? b.bodyId}: ${b.warning ?? 'could not be converted to an exact solid'}`),
          timeoutMs: 0,
        });
      }
      return newId;
    } catch (e) {
      const error = normaliseError(e);
      this.store.pushToast({ kind: 'error', title: `Could not edit ${name} as a part`, message: error.message });
      this.status('error', error.message);
      return null;
    }
  }

  // A DXF drawing brought in as a sketch, into `options.modelId` or a new
  // part: the change and its model-changed event are the user's own.
  async importDxf(path: string, options: Record<string, unknown>): Promise<PartAnswer & { modelId: string }> {
    const source = this.source;
    if (!source?.importDxf) throw new Error('DXF import is not available');
    const key = typeof options.modelId === 'string' ? options.modelId : kNewModelKey;
    const answer = (await this.own.track(key, () => source.importDxf!(path, options), (a) => reportRevision((a as PartAnswer)?.report))) as PartAnswer & { modelId: string };
    if (isPartState(answer)) this.applyState(answer.modelId, { document: answer.document, report: answer.report }, { own: true });
    return answer;
  }

  // A part the shell has just opened and drawn: read its document.
  async attachPart(summary: ModelSummary): Promise<void> {
    const source = this.source;
    if (!source?.getDocument) return;
    try {
      const answer = await source.getDocument(summary.modelId);
      if (!isPartState(answer)) throw new Error('the program sent no part state');
      this.store.setPart(summary.modelId, { document: answer.document, report: answer.report } as never);
      this.store.markSaved(summary.modelId, summary.dirty ? -1 : (summary.revision ?? 0));
      for (const b of summary.bodies) this.loaded.set(bodyKey(summary.modelId, b.bodyId), b.meshPath);
    } catch (e) {
      this.store.pushToast({ kind: 'error', title: `Could not read ${summary.name}`, message: normaliseError(e).message });
    }
  }

  // --- rebuild, undo, redo ---

  async rebuild(modelId?: string | null, force = false): Promise<void> {
    const m = this.resolvePart(modelId);
    const source = this.source;
    if (!m || !source?.rebuildPart) return;
    const wasSaved = !isModelDirty(this.store.getState(), m);
    const started = this.now();
    this.status('loading', `${force ? 'Force rebuilding' : 'Rebuilding'} ${m.name}…`);
    try {
      const answer = await this.commit(m.modelId, () => source.rebuildPart!(m.modelId, force));
      const revision = reportRevision(answer.report);
      if (wasSaved) this.store.markSaved(m.modelId, revision);
      const failed = (answer.report?.features ?? []).filter((f) => f.status === 'error').length;
      const text = `${force ? 'Force rebuilt' : 'Rebuilt'} ${m.name}${failed > 0 ? ` (${failed} feature ${plural(failed, 'error', 'errors')})` : ''}`;
      this.status(failed > 0 ? 'error' : 'ready', text, null, this.now() - started);
    } catch (e) {
      const error = normaliseError(e, this.partState(m.modelId)?.document);
      const cancelled = error.code === 'cancelled';
      this.store.pushToast({ kind: 'error', title: cancelled ? `Rebuild of ${m.name} cancelled` : `Could not rebuild ${m.name}`, message: error.message });
      this.status(cancelled ? 'idle' : 'error', error.message);
    }
  }

  undo = (modelId?: string | null) => this.history(modelId, true);
  redo = (modelId?: string | null) => this.history(modelId, false);

  private async history(modelId: string | null | undefined, undo: boolean): Promise<void> {
    const m = this.resolvePart(modelId);
    const source = this.source;
    const run = undo ? source?.undo : source?.redo;
    if (!m || !source || !run) return;
    try {
      await this.commit(m.modelId, () => run.call(source, m.modelId));
    } catch (e) {
      const error = normaliseError(e, this.partState(m.modelId)?.document);
      if (error.code === 'bad_request') this.status('idle', error.message);
      else this.store.pushToast({ kind: 'error', title: undo ? 'Undo failed' : 'Redo failed', message: error.message });
    }
  }

  // --- files ---

  private defaultFolder(m: ModelSummary): string | null {
    return folderOf(m.sourcePath) ?? (m.originPath ? m.originPath : null) ?? this.lastFolder;
  }

  save = (modelId?: string | null) => this.saveImpl(modelId, false);
  saveAs = (modelId?: string | null) => this.saveImpl(modelId, true);

  private async saveImpl(modelId: string | null | undefined, as: boolean): Promise<boolean> {
    const m = this.resolvePart(modelId);
    const source = this.source;
    if (!m || !source?.savePart) return false;
    let path: string | null = null;
    let suggestion: string | null = null;
    if (m.sourcePath && !as) path = m.sourcePath;
    else if (m.sourcePath && as) suggestion = m.sourcePath;
    else {
      const file = `${safeBaseName(m.name)}.lvcad`;
      const folder = this.defaultFolder(m);
      suggestion = folder ? joinPath(folder, file) : file;
    }
    try {
      const reply = (await source.savePart(m.modelId, path, suggestion)) as { path?: string; revision?: number } | null;
      const written = typeof reply?.path === 'string' ? reply.path : (path ?? suggestion ?? '');
      this.lastFolder = folderOf(written) ?? this.lastFolder;
      const current = this.model(m.modelId) ?? m;
      const summary: ModelSummary = { ...current, sourcePath: written, dirty: false };
      this.store.updateModel(summary);
      this.store.markSaved(m.modelId, summary.revision ?? 0);
      this.options.onSavedInternal?.(m.modelId);
      this.store.pushToast({ kind: 'success', title: `Saved ${fileName(written)}`, message: written, timeoutMs: 3500 });
      this.status('ready', `Saved ${written}`);
      this.options.onPartSaved?.(summary, written);
      return true;
    } catch (e) {
      if (!isCancelled(e)) this.store.pushToast({ kind: 'error', title: `Could not save ${m.name}`, message: normaliseError(e).message });
      return false;
    }
  }

  async exportModel(format: ExportFormat, modelId?: string | null): Promise<void> {
    const m = this.resolvePart(modelId, true);
    const source = this.source;
    if (!m || !source?.exportModel) return;
    const base = safeBaseName(m.name);
    const folder = this.defaultFolder(m);
    let suggestion = folder ? joinPath(folder, `${base}.${format}`) : `${base}.${format}`;
    if (m.sourcePath && suggestion === m.sourcePath) {
      suggestion = folder ? joinPath(folder, `${base}-export.${format}`) : `${base}-export.${format}`;
    }
    const upper = format.toUpperCase();
    this.status('loading', `Exporting ${upper}…`);
    try {
      const reply = (await source.exportModel(m.modelId, format, null, suggestion)) as { path?: string; bytes?: number; warnings?: string[] } | null;
      const path = typeof reply?.path === 'string' ? reply.path : suggestion;
      this.lastFolder = folderOf(path) ?? this.lastFolder;
      const warnings = Array.isArray(reply?.warnings) ? reply!.warnings : [];
      const message = `${path} · ${((reply?.bytes ?? 0) / 1024).toFixed(1)} KB`;
      if (warnings.length > 0) {
        this.store.pushToast({
          kind: 'warning',
          title: `Exported ${upper} with ${warnings.length} ${plural(warnings.length, 'warning', 'warnings')}`,
          message,
          details: [...warnings],
        });
      } else {
        this.store.pushToast({ kind: 'success', title: `Exported ${upper}`, message, timeoutMs: 4500 });
      }
      this.status('ready', `Exported ${path}`);
      this.options.onPartExported?.(this.model(m.modelId) ?? m, path, format);
    } catch (e) {
      if (isCancelled(e)) {
        this.status('idle', 'Ready');
        return;
      }
      const error = normaliseError(e);
      this.status('error', `Export failed: ${error.message}`);
      this.store.pushToast({ kind: 'error', title: `Could not export ${m.name}`, message: error.message });
    }
  }

  async exportSketchDxf(modelId: string, sketchId: string): Promise<string | null> {
    const source = this.source;
    if (!source?.exportSketchDxf) return null;
    const sketch = this.partState(modelId)?.document.features.find((f) => f.id === sketchId);
    const label = typeof sketch?.name === 'string' && sketch.name !== '' ? sketch.name : sketchId;
    this.status('loading', 'Exporting sketch as DXF…');
    try {
      const reply = (await source.exportSketchDxf(modelId, sketchId)) as { path?: string; bytes?: number } | null;
      const path = typeof reply?.path === 'string' ? reply.path : '';
      this.lastFolder = folderOf(path) ?? this.lastFolder;
      this.store.pushToast({ kind: 'success', title: 'Exported DXF', message: `${path} · ${((reply?.bytes ?? 0) / 1024).toFixed(1)} KB`, timeoutMs: 4500 });
      this.status('ready', `Exported ${path}`);
      return path;
    } catch (e) {
      if (isCancelled(e)) {
        this.status('idle', 'Ready');
        return null;
      }
      const error = normaliseError(e);
      this.status('error', `Export failed: ${error.message}`);
      this.store.pushToast({ kind: 'error', title: `Could not export ${label}`, message: error.message });
      return null;
    }
  }

  editSketch(modelId: string, sketch: unknown, edits: unknown): Promise<unknown> {
    if (!this.source?.editSketch) return Promise.reject({ code: 'unsupported', message: 'Sketch editing is not available' });
    return this.source.editSketch(modelId, sketch, edits);
  }

  solveSketch(modelId: string, sketch: unknown, dragged?: unknown): Promise<unknown> {
    if (!this.source?.solveSketch) return Promise.reject({ code: 'unsupported', message: 'Sketch solving is not available' });
    return this.source.solveSketch(modelId, sketch, dragged);
  }

  // --- selection as points ---

  private selectedPoints(kind: 'edge' | 'face', modelId?: string | null): { points: number[][]; bodyIds: string[] } {
    const engine = this.engine;
    const points: number[][] = [];
    const bodyIds: string[] = [];
    if (!engine) return { points, bodyIds };
    for (const item of this.store.getState().selection) {
      if (item.kind !== kind) continue;
      const slash = item.bodyId.indexOf('/');
      const owner = item.bodyId.slice(0, slash);
      if (modelId && owner !== modelId) continue;
      const line = kind === 'edge' ? engine.getEdgePolyline(item) : null;
      const p = kind === 'edge' ? (line ? polylineMidpoint(line) : null) : engine.getFacePoint(item);
      if (!p) continue;
      points.push([roundCoord(p[0]), roundCoord(p[1]), roundCoord(p[2])]);
      const body = item.bodyId.slice(slash + 1);
      if (!bodyIds.includes(body)) bodyIds.push(body);
    }
    return { points, bodyIds };
  }

  selectedEdgePoints = (modelId?: string | null) => this.selectedPoints('edge', modelId);
  selectedFacePoints = (modelId?: string | null) => this.selectedPoints('face', modelId);
}
