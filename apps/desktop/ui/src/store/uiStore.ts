// The one store of the page's interface state: open models and which is
// active, selection, view settings, status line, per-model editor state,
// toasts, preferences, section plane, saved revisions. Documents belong to
// the program; they arrive as replies and events. Every action replaces the
// fields it changes by new objects, so that listeners compare by identity.
import { defaultAnalysisSettings, mergeAnalysis, type AnalysisPatch, type AnalysisSettings } from '../analysis/settings';
import { rollbackIndex, kRollbackStart } from '../lib/features';
import { defaultPrefs, normalisePrefs, type Prefs } from './prefs';
import type { DisplayMode, ModelSummary, SelectionFilter, SelectionItem } from './types';

export interface ViewSettings {
  displayMode: DisplayMode;
  projection: 'ortho' | 'persp';
  navPreset: string;
  [more: string]: unknown;
}

export interface StatusLine {
  state: 'idle' | 'loading' | 'ready' | 'error';
  message: string;
  kernelMs: number | null;
  clientMs: number | null;
}

export interface Toast {
  id: number;
  kind: 'info' | 'success' | 'warning' | 'error';
  title: string;
  message?: string;
  details?: string[];
  action?: { label: string; run: () => void };
  timeoutMs?: number;
}

export type ToastInput = Omit<Toast, 'id'>;

// The minimum-version policy as the program reports it (the version-status
// event and reply). The running version is blocked when `state` is
// "blocked"; while it is, only saving, exporting, closing, quitting, help
// and account commands stay enabled.
export interface VersionStatus {
  state: 'ok' | 'update_available' | 'blocked' | 'unknown';
  reason?: string;
  currentVersion?: string;
  latestVersion?: string;
  minSupportedVersion?: string;
  message?: string;
  downloadUrl?: string;
  fromCache?: boolean;
  checkedAt?: number;
}

export interface SectionPlane {
  enabled: boolean;
  source: 'x' | 'y' | 'z' | 'face';
  normal: [number, number, number];
  offset: number;
  flip: boolean;
}

// The parts of a part's state the store reads; its controller keeps more.
export interface PartDocumentLike {
  features: { id: string; type: string; name?: string | null; entities?: unknown[]; profiles?: unknown[] }[];
  rollback?: string | null;
}

export interface PartState {
  document?: PartDocumentLike;
  report?: unknown;
  [more: string]: unknown;
}

export interface FeatureEditor {
  modelId: string;
  type: string;
  featureId?: string | null;
  after?: string | null;
  then?: unknown;
  initial?: Record<string, unknown> | null;
  form?: unknown;
}

export interface SketchSession {
  modelId: string;
  featureId?: string | null;
  after?: string | null;
  then?: unknown;
  plane?: unknown;
}

interface ModelScoped {
  modelId: string;
  [more: string]: unknown;
}

export interface UiState {
  models: ModelSummary[];
  activeModelId: string | null;
  selection: SelectionItem[];
  hover: SelectionItem | null;
  view: ViewSettings;
  status: StatusLine;
  stats: { bodies: number; triangles: number; faces: number; edges: number };
  hiddenBodies: Record<string, true>;
  sketchVisibility: Record<string, boolean>;
  sketchHint: ModelScoped | null;
  collapsed: Record<string, true>;
  bodyColors: Record<string, string>;
  shownMeshes: Record<string, string>;
  designChecks: Record<string, unknown>;
  analysis: AnalysisSettings;
  surfaceReports: Record<string, unknown>;
  curvatureError: string | null;
  // The reference image being edited: moved and turned with the handles or
  // calibrated by two picked points; `draft` is the placement being dragged.
  referenceEdit:
    | (ModelScoped & { referenceId: string; mode: 'move' | 'calibrate'; points: [number, number][]; draft?: { origin?: [number, number]; width: number; rotation?: number } })
    | null;
  renderMode: Record<string, unknown> | null;
  selectionFilter: SelectionFilter;
  toasts: Toast[];
  touchMode: boolean;
  touchModeManual: boolean;
  parts: Record<string, PartState>;
  selectedFeatureId: string | null;
  renameFeatureId: string | null;
  deleteFeatureId: string | null;
  featureEditor: FeatureEditor | null;
  sketchSession: SketchSession | null;
  externalEdit: ModelScoped | null;
  prefs: Prefs;
  section: SectionPlane;
  savedRevisions: Record<string, number>;
  drawings: Record<string, unknown>;
  drawingSelection: unknown;
  drawingTool: { kind: string; [more: string]: unknown };
  drawingSheet: Record<string, string>;
  assemblies: Record<string, unknown>;
  selectedComponentId: string | null;
  mateEditor: ModelScoped | null;
  version: VersionStatus | null;
}

export interface UiStoreOptions {
  view?: Partial<ViewSettings>;
  touchMode?: boolean;
  prefs?: Partial<Prefs>;
  // Merged into the analysis settings' defaults.
  analysis?: AnalysisPatch;
}

export type Listener = (state: UiState, previous: UiState) => void;

export const kMaxToasts = 4;

// Body keys: model id + "/" + body id.
export function bodyKey(modelId: string, bodyId: string): string {
  return `${modelId}/${bodyId}`;
}

export function splitBodyKey(key: string): { modelId: string; bodyId: string } {
  const i = key.indexOf('/');
  return i < 0 ? { modelId: '', bodyId: key } : { modelId: key.slice(0, i), bodyId: key.slice(i + 1) };
}

export function findBody(state: Pick<UiState, 'models'>, key: string) {
  const { modelId, bodyId } = splitBodyKey(key);
  const model = state.models.find((m) => m.modelId === modelId);
  const body = model?.bodies.find((b) => b.bodyId === bodyId);
  return model && body ? { model, body } : undefined;
}

// The dirty rule of the title, the close guard and autosave.
export function isModelDirty(state: Pick<UiState, 'savedRevisions'>, model: ModelSummary): boolean {
  if (model.kind === 'drawing') return model.dirty === true;
  if (model.kind !== 'part' && model.kind !== 'assembly') return false;
  const saved = Object.prototype.hasOwnProperty.call(state.savedRevisions, model.modelId)
    ? state.savedRevisions[model.modelId]
    : undefined;
  if (saved === undefined) return model.dirty === true;
  return saved !== (model.revision ?? 0);
}

export function activeModel(state: Pick<UiState, 'models' | 'activeModelId'>): ModelSummary | null {
  return state.models.find((m) => m.modelId === state.activeModelId) ?? null;
}

export function isVersionBlocked(state: Pick<UiState, 'version'>): boolean {
  return state.version?.state === 'blocked';
}

function initialState(options: UiStoreOptions): UiState {
  return {
    models: [],
    activeModelId: null,
    selection: [],
    hover: null,
    view: { displayMode: 'shaded-edges', projection: 'ortho', navPreset: 'solidworks', ...options.view },
    status: { state: 'idle', message: 'Ready', kernelMs: null, clientMs: null },
    stats: { bodies: 0, triangles: 0, faces: 0, edges: 0 },
    hiddenBodies: {},
    sketchVisibility: {},
    sketchHint: null,
    collapsed: {},
    bodyColors: {},
    shownMeshes: {},
    designChecks: {},
    analysis: mergeAnalysis(defaultAnalysisSettings(), options.analysis ?? {}),
    surfaceReports: {},
    curvatureError: null,
    referenceEdit: null,
    renderMode: null,
    selectionFilter: 'any',
    toasts: [],
    touchMode: options.touchMode ?? false,
    touchModeManual: options.touchMode !== undefined,
    parts: {},
    selectedFeatureId: null,
    renameFeatureId: null,
    deleteFeatureId: null,
    featureEditor: null,
    sketchSession: null,
    externalEdit: null,
    prefs: options.prefs ? normalisePrefs({ ...defaultPrefs, ...options.prefs }) : defaultPrefs,
    section: { enabled: false, source: 'z', normal: [0, 0, 1], offset: 0, flip: false },
    savedRevisions: {},
    drawings: {},
    drawingSelection: null,
    drawingTool: { kind: 'select' },
    drawingSheet: {},
    assemblies: {},
    selectedComponentId: null,
    mateEditor: null,
    version: null,
  };
}

function without<T>(table: Record<string, T>, drop: (key: string) => boolean): Record<string, T> {
  const out: Record<string, T> = {};
  let changed = false;
  for (const [k, v] of Object.entries(table)) {
    if (drop(k)) changed = true;
    else out[k] = v;
  }
  return changed ? out : table;
}

function withEntry<T>(table: Record<string, T>, key: string, value: T | null | undefined): Record<string, T> {
  if (value === null || value === undefined) {
    if (!Object.prototype.hasOwnProperty.call(table, key)) return table;
    const out = { ...table };
    delete out[key];
    return out;
  }
  return { ...table, [key]: value };
}

const belongsTo = (value: { modelId?: unknown } | null, modelId: string) => value !== null && value.modelId === modelId;

export class UiStore {
  private state: UiState;
  private readonly listeners = new Set<Listener>();
  private nextToastId = 1;

  constructor(options: UiStoreOptions = {}) {
    this.state = initialState(options);
  }

  getState = (): UiState => this.state;

  // Merges the fields into the state and notifies every listener.
  setState = (patch: Partial<UiState> | ((s: UiState) => Partial<UiState> | UiState)): void => {
    const previous = this.state;
    const p = typeof patch === 'function' ? patch(previous) : patch;
    if (p === previous) return;
    this.state = { ...previous, ...p };
    for (const l of [...this.listeners]) l(this.state, previous);
  };

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  // --- models ---

  addModel = (summary: ModelSummary) =>
    this.setState((s) => ({
      models: [...s.models.filter((m) => m.modelId !== summary.modelId), summary],
      activeModelId: summary.modelId,
    }));

  updateModel = (summary: ModelSummary) =>
    this.setState((s) => {
      const i = s.models.findIndex((m) => m.modelId === summary.modelId);
      if (i >= 0) {
        const models = [...s.models];
        models[i] = summary;
        return { models };
      }
      return { models: [...s.models, summary], activeModelId: s.activeModelId ?? summary.modelId };
    });

  removeModel = (modelId: string) =>
    this.setState((s) => {
      const models = s.models.filter((m) => m.modelId !== modelId);
      const bodyPrefix = `${modelId}/`;
      const sketchPrefix = `${modelId}:`;
      const drop = (k: string) => k === modelId;
      const hover = s.hover && s.hover.bodyId.startsWith(bodyPrefix) ? null : s.hover;
      return {
        models,
        hiddenBodies: without(s.hiddenBodies, (k) => k.startsWith(bodyPrefix)),
        bodyColors: without(s.bodyColors, (k) => k.startsWith(bodyPrefix)),
        sketchVisibility: without(s.sketchVisibility, (k) => k.startsWith(sketchPrefix)),
        parts: without(s.parts, drop),
        savedRevisions: without(s.savedRevisions, drop),
        drawings: without(s.drawings, drop),
        assemblies: without(s.assemblies, drop),
        designChecks: without(s.designChecks, drop),
        surfaceReports: without(s.surfaceReports, drop),
        mateEditor: belongsTo(s.mateEditor, modelId) ? null : s.mateEditor,
        referenceEdit: belongsTo(s.referenceEdit, modelId) ? null : s.referenceEdit,
        sketchHint: belongsTo(s.sketchHint, modelId) ? null : s.sketchHint,
        featureEditor: belongsTo(s.featureEditor, modelId) ? null : s.featureEditor,
        sketchSession: belongsTo(s.sketchSession, modelId) ? null : s.sketchSession,
        externalEdit: belongsTo(s.externalEdit, modelId) ? null : s.externalEdit,
        activeModelId:
          s.activeModelId === modelId ? (models.length > 0 ? models[models.length - 1].modelId : null) : s.activeModelId,
        selection: s.selection.some((i) => i.bodyId.startsWith(bodyPrefix))
          ? s.selection.filter((i) => !i.bodyId.startsWith(bodyPrefix))
          : s.selection,
        hover,
      };
    });

  // --- single fields ---

  setActiveModel = (activeModelId: string | null) => this.setState({ activeModelId });
  setSelection = (selection: SelectionItem[]) => this.setState({ selection });
  setHover = (hover: SelectionItem | null) => this.setState({ hover });
  setStats = (stats: UiState['stats']) => this.setState({ stats });
  setSelectionFilter = (selectionFilter: SelectionFilter) => this.setState({ selectionFilter });
  setSketchHint = (sketchHint: UiState['sketchHint']) => this.setState({ sketchHint });
  setCurvatureError = (curvatureError: string | null) => this.setState({ curvatureError });
  setReferenceEdit = (referenceEdit: UiState['referenceEdit']) => this.setState({ referenceEdit });
  setRenderMode = (renderMode: UiState['renderMode']) => this.setState({ renderMode });
  setExternalEdit = (externalEdit: UiState['externalEdit']) => this.setState({ externalEdit });
  setSelectedFeature = (selectedFeatureId: string | null) => this.setState({ selectedFeatureId });
  requestRename = (renameFeatureId: string | null) => this.setState({ renameFeatureId });
  requestDelete = (deleteFeatureId: string | null) => this.setState({ deleteFeatureId });
  setDrawingSelection = (drawingSelection: unknown) => this.setState({ drawingSelection });
  setDrawingTool = (drawingTool: UiState['drawingTool']) => this.setState({ drawingTool });
  setSelectedComponent = (selectedComponentId: string | null) => this.setState({ selectedComponentId });
  setVersionStatus = (version: VersionStatus | null) => this.setState({ version });

  // --- merged records ---

  setView = (patch: Partial<ViewSettings>) => this.setState((s) => ({ view: { ...s.view, ...patch } }));
  setStatus = (patch: Partial<StatusLine>) => this.setState((s) => ({ status: { ...s.status, ...patch } }));
  setPrefs = (patch: Partial<Prefs>) => this.setState((s) => ({ prefs: { ...s.prefs, ...patch } }));
  setSection = (patch: Partial<SectionPlane>) => this.setState((s) => ({ section: { ...s.section, ...patch } }));

  // The analysis settings' own merge: zebra normalised, the other groups
  // field by field, markers replaced.
  setAnalysis = (patch: AnalysisPatch | Record<string, unknown>) => this.setState((s) => ({ analysis: mergeAnalysis(s.analysis, patch) }));

  // --- tables ---

  setBodyHidden = (key: string, hidden: boolean) =>
    this.setState((s) => ({ hiddenBodies: withEntry(s.hiddenBodies, key, hidden ? (true as const) : null) }));
  setSketchVisible = (key: string, value: boolean | null) =>
    this.setState((s) => ({ sketchVisibility: withEntry(s.sketchVisibility, key, value) }));
  toggleCollapsed = (key: string) =>
    this.setState((s) => ({
      collapsed: withEntry(s.collapsed, key, Object.prototype.hasOwnProperty.call(s.collapsed, key) ? null : (true as const)),
    }));
  setBodyColor = (key: string, colour: string) => this.setBodyColors([[key, colour]]);
  // One update for many bodies (a model's load).
  setBodyColors = (entries: readonly (readonly [string, string])[]) =>
    this.setState((s) => {
      const bodyColors = { ...s.bodyColors };
      for (const [key, colour] of entries) bodyColors[key] = colour;
      return { bodyColors };
    });

  setShownMesh = (key: string, path: string | null) => this.setShownMeshes([[key, path]]);

  // Replaces the table only when an entry actually changes: an equal update
  // notifies nobody. The new table is copied once, at the first change, and
  // takes the rest in place (a copy for each entry made a 500-body model's
  // load quadratic in its bodies).
  setShownMeshes = (entries: readonly (readonly [string, string | null])[]) =>
    this.setState((s) => {
      let table: Record<string, string> | null = null;
      for (const [key, path] of entries) {
        const now = table ?? s.shownMeshes;
        const has = Object.prototype.hasOwnProperty.call(now, key);
        if (path === null ? !has : has && now[key] === path) continue;
        table ??= { ...s.shownMeshes };
        if (path === null) delete table[key];
        else table[key] = path;
      }
      return table === null ? s : { shownMeshes: table };
    });

  setDesignCheck = (modelId: string, value: unknown) =>
    this.setState((s) => ({ designChecks: withEntry(s.designChecks, modelId, value ?? null) }));
  setSurfaceReport = (modelId: string, value: unknown) =>
    this.setState((s) => ({ surfaceReports: withEntry(s.surfaceReports, modelId, value ?? null) }));

  setTouchMode = (value: boolean, manual = true) =>
    this.setState((s) => {
      if (manual) return { touchMode: value, touchModeManual: true };
      return s.touchModeManual ? s : { touchMode: value };
    });

  // --- toasts ---

  // A toast the same as one on screen (kind, title and message) takes its
  // place at the end with a new number, so a repeated failure shows once
  // with a fresh timer instead of stacking copies.
  pushToast = (toast: ToastInput): number => {
    const id = this.nextToastId++;
    const same = (t: Toast) => t.kind === toast.kind && t.title === toast.title && (t.message ?? '') === (toast.message ?? '');
    this.setState((s) => ({ toasts: [...s.toasts.filter((t) => !same(t)), { ...toast, id }].slice(-kMaxToasts) }));
    return id;
  };

  dismissToast = (id: number) =>
    this.setState((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s));

  // --- per-model editor state ---

  setPart = (modelId: string, state: PartState) => this.setState((s) => ({ parts: { ...s.parts, [modelId]: state } }));
  setDrawing = (modelId: string, state: unknown) => this.setState((s) => ({ drawings: { ...s.drawings, [modelId]: state } }));
  setAssembly = (modelId: string, state: unknown) =>
    this.setState((s) => ({ assemblies: { ...s.assemblies, [modelId]: state } }));
  setDrawingSheet = (modelId: string, sheetId: string) =>
    this.setState((s) => ({ drawingSheet: { ...s.drawingSheet, [modelId]: sheetId } }));
  markSaved = (modelId: string, revision: number) =>
    this.setState((s) => ({ savedRevisions: { ...s.savedRevisions, [modelId]: revision } }));

  openFeatureEditor = (editor: FeatureEditor) =>
    this.setState((s) => {
      let e = editor;
      const doc = s.parts[editor.modelId]?.document;
      if (!e.featureId && !e.after && doc && doc.rollback && doc.rollback !== kRollbackStart) {
        if (rollbackIndex(doc) < doc.features.length) e = { ...e, after: doc.rollback };
      }
      if (e.type === 'sketch' && e.form === undefined) {
        const feature = e.featureId ? doc?.features.find((f) => f.id === e.featureId) : undefined;
        const opensSession =
          !e.featureId ||
          (feature !== undefined &&
            feature.type === 'sketch' &&
            ((feature.entities?.length ?? 0) > 0 || (feature.profiles?.length ?? 0) === 0));
        if (opensSession) {
          const session: SketchSession = { modelId: e.modelId, featureId: e.featureId ?? null, after: e.after ?? null };
          if (e.then !== undefined) session.then = e.then;
          const plane = e.initial?.plane;
          if (plane !== undefined) session.plane = plane;
          return { sketchSession: session, featureEditor: null, sketchHint: null };
        }
      }
      return { featureEditor: e, sketchSession: null, sketchHint: e.type === 'extrude' ? s.sketchHint : null };
    });

  closeFeatureEditor = () => this.setState({ featureEditor: null });
  openSketch = (session: SketchSession) => this.setState({ sketchSession: session, featureEditor: null, sketchHint: null });
  closeSketch = () => this.setState({ sketchSession: null });
  openMateEditor = (editor: ModelScoped) => this.setState({ mateEditor: editor, featureEditor: null, sketchSession: null });
  closeMateEditor = () => this.setState({ mateEditor: null });
}
