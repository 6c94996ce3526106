// The drawing editor's spine: one controller per window sends drawing
// operations to the program, takes in the whole drawing state each reply
// carries and keeps the store current; it follows changes made by others
// (AI clients) and by edits of a drawing's source model. The page never
// projects anything itself.
import { createContext, useContext } from 'react';
import { hasCapability, isCancelled, type ModelSource } from '../app/modelSource';
import { errorText, isCommandError } from '../lib/errors';
import { changeSource, kNewModelKey, OwnChanges } from '../lib/ownChanges';
import { activeModel, type UiStore } from '../store/uiStore';
import type { ModelSummary } from '../store/types';
import { baseName } from '../ui/format';
import {
  asDrawingState,
  documentView,
  findEdge,
  projectedView,
  sheetIds,
  type DrawingPick,
  type DrawingState,
  type DrawingTool,
  type SymbolKind,
  type Vec2,
} from './drawingModel';
import { inferDimension, ordinateAxis, ordinateRef } from './sheetGeometry';

export type DrawingFormat = 'pdf' | 'dxf' | 'svg';

// What the window's shell gives the controller.
export interface DrawingShellPort {
  // Attaches models the program has and the window does not show yet.
  syncModels(): Promise<void>;
  // The shell records a saved path among the recent files.
  onSaved?(path: string): void;
}

export interface NewDrawingRequest {
  source: string;
  sheet: { orientation: string; projection: string; size?: string; scale?: number };
  views: string[];
  autoDimension: boolean;
  bomTable?: boolean;
  balloons?: boolean;
}

export interface ApplyOptions {
  label?: string;
  quiet?: boolean;
}

// A pick a symbol tool hands on to its dialog.
export interface SymbolPick {
  symbol: Exclude<SymbolKind, 'balloon'>;
  view: string;
  ref: string;
}

interface DrawingChangedEvent {
  modelId?: string;
  revision?: number;
  summary?: ModelSummary;
  source?: string;
}

const kDrawingMethods = ['newDrawing', 'getDrawing', 'applyDrawingOperations', 'exportDrawing', 'saveDrawing', 'onDrawingChanged'] as const;

export class DrawingController {
  readonly enabled: boolean;
  // The window's own commands and the revisions they produced: their change
  // events are not announced nor loaded again.
  readonly own: OwnChanges;

  constructor(
    private readonly source: ModelSource,
    private readonly store: UiStore,
    private shell: DrawingShellPort,
    own?: OwnChanges,
  ) {
    this.own = own ?? new OwnChanges();
    this.enabled = kDrawingMethods.every((m) => typeof (source as unknown as Record<string, unknown>)[m] === 'function') && hasCapability(source, 'drawing');
  }

  setShell(shell: DrawingShellPort): void {
    this.shell = shell;
  }

  state(modelId: string): DrawingState | null {
    return asDrawingState(this.store.getState().drawings[modelId]);
  }

  // Every successful call ends here. A state older than the stored one
  // (replies and events arrive in any order; revisions only grow) is
  // dropped.
  takeIn(value: unknown): DrawingState | null {
    const state = asDrawingState(value);
    if (!state) return null;
    if (typeof state.revision === 'number') this.own.addRevision(state.modelId, state.revision);
    const stored = this.state(state.modelId);
    if (stored && typeof stored.revision === 'number' && typeof state.revision === 'number' && state.revision < stored.revision) {
      return stored;
    }
    this.store.setDrawing(state.modelId, state);
    const s = this.store.getState();
    const summary = s.models.find((m) => m.modelId === state.modelId);
    const name = state.document.name;
    if (
      summary &&
      (summary.revision !== state.revision ||
        summary.dirty !== (state.dirty === true) ||
        (typeof name === 'string' && summary.name !== name) ||
        summary.sourceModelId !== state.sourceModelId)
    ) {
      const next: ModelSummary = { ...summary, revision: state.revision, dirty: state.dirty === true };
      if (typeof name === 'string') next.name = name;
      if (typeof state.sourceModelId === 'string') next.sourceModelId = state.sourceModelId;
      this.store.updateModel(next);
    }
    if (this.store.getState().activeModelId === state.modelId && !selectionExists(state, this.store.getState().drawingSelection)) {
      this.store.setDrawingSelection(null);
    }
    return state;
  }

  private status(state: 'idle' | 'loading' | 'ready' | 'error', message: string): void {
    this.store.setStatus({ state, message, kernelMs: null, clientMs: null });
  }

  private errorToast(title: string, e: unknown): void {
    if (isCancelled(e)) return;
    this.store.pushToast({ kind: 'error', title, message: errorText(e) });
  }

  // One command of the program for a model, counted as the window's own
  // while it runs and for the grace after its reply.
  private async command<T>(key: string, run: () => Promise<T>): Promise<T> {
    this.own.begin(key);
    try {
      return await run();
    } finally {
      this.own.end(key);
    }
  }

  async load(modelId: string): Promise<DrawingState | null> {
    if (!this.enabled) return null;
    try {
      return this.takeIn(await this.source.getDrawing!(modelId));
    } catch (e) {
      this.errorToast('Could not update the drawing', e);
      return null;
    }
  }

  async newDrawing(request: NewDrawingRequest): Promise<string | null> {
    if (!this.enabled) return null;
    this.status('loading', 'Projecting views…');
    try {
      const reply = await this.command(kNewModelKey, () => this.source.newDrawing!(request as unknown as Record<string, unknown>));
      await this.shell.syncModels();
      const state = this.takeIn(reply);
      if (!state) throw new Error('the program sent no drawing');
      this.store.setActiveModel(state.modelId);
      this.store.setDrawingSelection(null);
      this.status('ready', `Created ${state.document.name ?? 'drawing'}`);
      return state.modelId;
    } catch (e) {
      if (isCancelled(e)) return null;
      this.status('error', `New drawing failed: ${errorText(e)}`);
      this.errorToast('Could not create the drawing', e);
      return null;
    }
  }

  async apply(modelId: string, ops: unknown[], options: ApplyOptions = {}): Promise<boolean> {
    if (!this.enabled || ops.length === 0) return false;
    try {
      this.takeIn(await this.command(modelId, () => this.source.applyDrawingOperations!(modelId, ops, { dryRun: false })));
      return true;
    } catch (e) {
      if (!options.quiet) this.errorToast(options.label ?? 'Drawing change failed', e);
      return false;
    }
  }

  async undo(modelId: string): Promise<void> {
    await this.history(modelId, false);
  }

  async redo(modelId: string): Promise<void> {
    await this.history(modelId, true);
  }

  private async history(modelId: string, redo: boolean): Promise<void> {
    const call = redo ? this.source.drawingRedo : this.source.drawingUndo;
    if (!this.enabled || !call) return;
    try {
      this.takeIn(await this.command(modelId, () => call.call(this.source, modelId)));
    } catch (e) {
      if (isCommandError(e) && e.code === 'bad_request') this.status('idle', e.message);
      else this.errorToast(redo ? 'Redo failed' : 'Undo failed', e);
    }
  }

  async save(modelId: string, saveAs = false): Promise<boolean> {
    if (!this.enabled) return false;
    const summary = this.store.getState().models.find((m) => m.modelId === modelId);
    if (!summary) return false;
    const path = !saveAs && summary.sourcePath ? summary.sourcePath : null;
    try {
      const reply = (await this.command(modelId, () => this.source.saveDrawing!(modelId, path))) as { path?: string } | null;
      const saved = typeof reply?.path === 'string' ? reply.path : (path ?? summary.sourcePath);
      const now = this.store.getState().models.find((m) => m.modelId === modelId) ?? summary;
      this.store.updateModel({ ...now, sourcePath: saved, dirty: false });
      this.shell.onSaved?.(saved);
      await this.load(modelId);
      this.store.pushToast({ kind: 'success', title: `Saved ${baseName(saved)}`, timeoutMs: 3000 });
      return true;
    } catch (e) {
      this.errorToast('Could not save the drawing', e);
      return false;
    }
  }

  async exportDrawing(modelId: string, format: DrawingFormat): Promise<void> {
    if (!this.enabled) return;
    const upper = format.toUpperCase();
    try {
      const reply = (await this.source.exportDrawing!(modelId, format)) as { path?: string; bytes?: number; files?: string[] } | null;
      const files = Array.isArray(reply?.files) ? reply!.files : [];
      if (files.length > 1) {
        this.store.pushToast({
          kind: 'success',
          title: `Exported ${files.length} ${upper} files`,
          message: `One per sheet: ${files.map(baseName).join(', ')}`,
          timeoutMs: 5000,
        });
      } else {
        const path = typeof reply?.path === 'string' ? reply.path : (files[0] ?? '');
        const kb = (typeof reply?.bytes === 'number' ? reply.bytes : 0) / 1024;
        this.store.pushToast({ kind: 'success', title: `Exported ${baseName(path)}`, message: `${upper}, ${kb.toFixed(1)} KB`, timeoutMs: 5000 });
      }
    } catch (e) {
      this.errorToast(`Could not export ${upper}`, e);
    }
  }

  // The Smart Dimension, Ordinate and symbol tools' pick of an edge. A
  // symbol tool other than Balloon hands the pick back for its dialog.
  async pickEdge(modelId: string, view: string, ref: string, sheetPoint: Vec2): Promise<SymbolPick | null> {
    const tool = this.store.getState().drawingTool as DrawingTool;
    const state = this.state(modelId);
    if (!state) return null;
    if (tool.kind === 'dimension') {
      const same = tool.view === view;
      const refs = same ? tool.refs : [];
      if (same && refs.includes(ref)) {
        await this.commitDimension(modelId, view, refs);
        return null;
      }
      const next = [...refs, ref];
      const edge = findEdge(state, view, ref);
      if (next.length >= 2 || (edge && (edge.shape === 'circle' || edge.shape === 'arc'))) {
        await this.commitDimension(modelId, view, next);
      } else {
        this.store.setDrawingTool({ kind: 'dimension', view, refs: next });
      }
      return null;
    }
    if (tool.kind === 'ordinate') {
      const point = ordinateRef(state, view, ref, sheetPoint, this.store.getState().drawingSheet[modelId]);
      if (point === null) return null;
      const refs = tool.view === view ? tool.refs : [];
      if (!refs.includes(point)) this.store.setDrawingTool({ kind: 'ordinate', view, refs: [...refs, point] });
      else if (tool.view !== view) this.store.setDrawingTool({ kind: 'ordinate', view, refs });
      return null;
    }
    if (tool.kind === 'symbol') {
      if (tool.symbol === 'balloon') {
        await this.apply(modelId, [{ op: 'add_annotation', annotation: { type: 'balloon', view, refs: [`${ref}.mid`] } }], {
          label: 'Could not add the balloon',
        });
        return null;
      }
      return { symbol: tool.symbol, view, ref };
    }
    return null;
  }

  // Finishes the Smart Dimension tool: infers the dimension from the picked
  // edges and adds it; the tool stays on, empty.
  async commitDimension(modelId: string, view: string | undefined, refs: readonly string[]): Promise<void> {
    this.store.setDrawingTool({ kind: 'dimension', refs: [] });
    const state = this.state(modelId);
    const inferred = state && view ? inferDimension(state, view, refs) : null;
    if (!inferred || !view) {
      this.store.pushToast({ kind: 'info', title: 'Pick a line, a circle or two edges to dimension' });
      return;
    }
    await this.apply(modelId, [{ op: 'add_dimension', dimension: { view, kind: inferred.kind, refs: inferred.refs } }], {
      label: 'Could not add the dimension',
    });
  }

  // Finishes the Ordinate tool (Enter or its Finish button).
  async finishOrdinate(modelId: string): Promise<void> {
    const tool = this.store.getState().drawingTool as DrawingTool;
    const state = this.state(modelId);
    if (tool.kind !== 'ordinate' || !tool.view || tool.refs.length < 2 || !state) {
      this.store.pushToast({ kind: 'info', title: 'Pick the origin, then the points to dimension (at least one)' });
      return;
    }
    const axis = ordinateAxis(state, tool.view, tool.refs);
    this.store.setDrawingTool({ kind: 'select' });
    await this.apply(
      modelId,
      [{ op: 'add_dimension_set', view: tool.view, type: 'ordinate', axis, origin: tool.refs[0], refs: tool.refs.slice(1) }],
      { label: 'Could not add the ordinate dimensions' },
    );
  }

  // Listens to the program's drawing and model changes. Returns the
  // function that stops listening.
  install(): () => void {
    if (!this.enabled) return () => undefined;
    const offs: (() => void)[] = [];
    offs.push(this.source.onDrawingChanged!((p) => void this.onDrawingChanged(p as DrawingChangedEvent)));
    if (this.source.onModelChanged) {
      offs.push(
        this.source.onModelChanged((p) => {
          const changed = (p as { modelId?: unknown })?.modelId;
          if (typeof changed !== 'string') return;
          const drawings = this.store.getState().drawings;
          for (const id of Object.keys(drawings)) {
            const st = asDrawingState(drawings[id]);
            if (st?.sourceModelId === changed) void this.load(id);
          }
        }),
      );
    }
    return () => offs.forEach((off) => off());
  }

  private async onDrawingChanged(e: DrawingChangedEvent): Promise<void> {
    if (!e || typeof e.modelId !== 'string') return;
    const modelId = e.modelId;
    const source = changeSource(e.source);
    // The window's own change: the reply brings the state.
    if (this.own.isOwnEvent(modelId, e.revision, e.source, true)) return;
    const shown = this.store.getState().models.find((m) => m.modelId === modelId);
    if (shown) {
      if (e.summary && typeof e.summary === 'object') this.store.updateModel({ ...shown, ...e.summary, kind: 'drawing' });
      const stored = this.state(modelId);
      if (!stored || stored.revision !== e.revision || source !== null) await this.load(modelId);
      const name = e.summary?.name ?? this.store.getState().models.find((m) => m.modelId === modelId)?.name ?? '';
      if (source !== null) this.store.pushToast({ kind: 'info', title: `${source} updated ${name}`, timeoutMs: 4000 });
      return;
    }
    await this.shell.syncModels();
    const state = await this.load(modelId);
    if (state && this.store.getState().models.some((m) => m.modelId === modelId)) this.store.setActiveModel(modelId);
    if (source !== null) {
      const name = e.summary?.name ?? state?.document.name ?? '';
      this.store.pushToast({ kind: 'info', title: `${source} created ${name}`, timeoutMs: 5000 });
    }
  }

  // The model a new drawing is made of: the active part, assembly or
  // imported model, else the source of the active drawing while open.
  newDrawingSource(): ModelSummary | null {
    const s = this.store.getState();
    const active = activeModel(s);
    if (!active) return null;
    if (active.kind !== 'drawing') return active;
    const sourceId = active.sourceModelId ?? this.state(active.modelId)?.sourceModelId;
    return s.models.find((m) => m.modelId === sourceId && m.kind !== 'drawing') ?? null;
  }
}

// Whether the selection still names something the document has.
export function selectionExists(state: DrawingState, selection: unknown): boolean {
  const sel = selection as DrawingPick | null;
  if (!sel || typeof sel !== 'object') return true;
  const doc = state.document;
  switch (sel.kind) {
    case 'view':
      return (doc.views ?? []).some((v) => v.id === sel.id);
    case 'dimension':
      return (doc.dimensions ?? []).some((d) => d.id === sel.id);
    case 'annotation':
      return (doc.annotations ?? []).some((a) => a.id === sel.id);
    default:
      return true;
  }
}

// The detail view of a view: radius a quarter of its smaller side (at
// least 1), twice its scale.
export function detailViewOp(state: DrawingState, viewId: string): Record<string, unknown> | null {
  const bbox = projectedView(state, viewId)?.bbox;
  if (!bbox) return null;
  const w = bbox.max[0] - bbox.min[0];
  const h = bbox.max[1] - bbox.min[1];
  const center: Vec2 = [(bbox.min[0] + bbox.max[0]) / 2, (bbox.min[1] + bbox.max[1]) / 2];
  const radius = Math.max(1, Math.round((Math.min(w, h) / 4) * 10) / 10);
  const own = documentView(state, viewId)?.scale;
  const base = typeof own === 'number' && own > 0 ? own : (state.document.sheet?.scale ?? 1);
  const scale = 2 * (typeof base === 'number' && base > 0 ? base : 1);
  return { op: 'add_view', view: { type: 'detail', parent: viewId, center, radius, scale } };
}

export function sectionViewOp(state: DrawingState, viewId: string): Record<string, unknown> | null {
  const bbox = projectedView(state, viewId)?.bbox;
  if (!bbox) return null;
  const point: Vec2 = [(bbox.min[0] + bbox.max[0]) / 2, (bbox.min[1] + bbox.max[1]) / 2];
  return { op: 'add_view', view: { type: 'section', parent: viewId, plane: { point, direction: 'vertical' } } };
}

// The sheet member of an operation: only when the current sheet is not the
// first.
export function sheetMember(state: DrawingState, current: string | undefined): { sheet?: string } {
  const ids = sheetIds(state);
  return current && ids.includes(current) && ids[0] !== current ? { sheet: current } : {};
}

export const DrawingApiContext = createContext<DrawingController | null>(null);

export function useDrawingApi(): DrawingController {
  const api = useContext(DrawingApiContext);
  if (!api) throw new Error('useDrawingApi outside DrawingApiContext');
  return api;
}
