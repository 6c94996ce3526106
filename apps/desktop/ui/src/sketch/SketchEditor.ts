// The sketch being edited and everything the user is doing with it: tool,
// selection, undo history and the solver's verdict. Every change is solved
// by the program before it is accepted; solves of changes, edits and undo
// run one after another through one queue, while drag solves bypass it with
// at most one in flight and one waiting.
import { frameFromReport, type PlaneFrame, splineEndHandle } from './geometry';
import { dimensionClick } from './tools/dimensions';
import { clicksNeeded, escapeTool, finishShape, freshTool, isEditTool, isSplineTool, toolClick } from './tools/machine';
import { nextId, refEntityId, relationLabel } from './tools/refs';
import { pickAt, snapPoint, strokeCrossings } from './tools/snapping';
import type {
  CommitOptions,
  DragTarget,
  EditFunction,
  EditOutcome,
  PointerSample,
  SketchConstraint,
  SketchContent,
  SketchDimension,
  SketchEdit,
  SketchEditorInit,
  SketchEditorState,
  SketchEntity,
  SketchFeatureRecord,
  SketchPlaneSpec,
  SketchRequest,
  SnapResult,
  SolveFunction,
  SolveOutcome,
  ToolName,
  ToolOptions,
  Vec2,
} from './types';

export const kHistoryLimit = 100;

export const defaultToolOptions = (): ToolOptions => ({
  text: { text: 'Text', height: 5, font: 'sans', bold: false, italic: false },
  filletRadius: 2,
  chamferDistance: 1,
  offsetDistance: 2,
  offsetBoth: false,
  conicRho: 0.5,
});

type Listener = (state: SketchEditorState) => void;

export class SketchEditor {
  private current: SketchEditorState;
  private readonly listeners = new Set<Listener>();
  private queue: Promise<unknown> = Promise.resolve();
  private pending: SketchContent | null = null;
  // The dimension just placed, whose value editor its placing opened, with
  // the content placing it made: the value typed there completes that step.
  private placed: { id: string; content: SketchContent } | null = null;
  private pendingCount = 0;
  private press: Press | null = null;
  private pointerTol = 0;
  private readonly drag = { inFlight: false, waiting: null as DragTarget | null, seq: 0 };

  constructor(
    init: SketchEditorInit,
    protected readonly solve: SolveFunction,
    protected readonly edit: EditFunction,
  ) {
    const content = withIds({
      entities: [...(init.entities ?? [])],
      constraints: [...(init.constraints ?? [])],
      dimensions: [...(init.dimensions ?? [])],
    });
    this.current = {
      plane: init.plane ?? { base: 'XY' },
      frame: init.frame ?? null,
      content,
      profiles: init.profiles ?? null,
      past: [],
      future: [],
      tool: freshTool(content.entities.length > 0 ? 'select' : 'line'),
      construction: false,
      gridSnap: true,
      selection: [],
      report: null,
      regions: 0,
      openSegments: [],
      profileError: null,
      dirty: false,
      hint: null,
      editingDim: null,
      cursor: null,
      hover: null,
      dragging: false,
      opts: defaultToolOptions(),
      outlines: new Map(),
      trimPath: null,
      canEdit: true,
    };
  }

  // --- observable state ---

  get state(): SketchEditorState {
    return this.current;
  }

  getState = (): SketchEditorState => this.current;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  protected set(patch: Partial<SketchEditorState>): void {
    this.current = { ...this.current, ...patch };
    for (const l of [...this.listeners]) l(this.current);
  }

  // --- helpers ---

  // The content the next change builds on: the newest content handed to a
  // queued commit that has not settled yet, else the shown content. So quick
  // clicks build on each other even while the solver is still busy.
  protected working(): SketchContent {
    return this.pending ?? this.current.content;
  }

  private request(content: SketchContent): SketchRequest {
    const r: SketchRequest = { ...content, plane: this.current.plane };
    if (this.current.profiles) r.profiles = this.current.profiles;
    return r;
  }

  private enqueue(task: () => Promise<boolean>): Promise<boolean> {
    const run = this.queue.then(() =>
      task().catch((e: unknown) => {
        this.set({ hint: { text: errorText(e), tone: 'error' } });
        return false;
      }),
    );
    this.queue = run;
    return run;
  }

  // Accepting an outcome: the solved positions only when the solver solved.
  private accepted(c: SketchContent, o: SolveOutcome, extra: Partial<SketchEditorState>): void {
    const solved = o.report?.solved === true;
    const patch: Partial<SketchEditorState> = {
      content: solved && Array.isArray(o.entities) ? { ...c, entities: o.entities } : c,
      report: o.report ?? null,
      regions: o.regions ?? 0,
      openSegments: o.openSegments ?? [],
      profileError: o.profileError ?? null,
      frame: this.current.frame ?? (o.frame ? frameFromReport(o.frame) : null),
    };
    if (o.outlines && o.outlines.length > 0) patch.outlines = new Map(o.outlines.map((t) => [t.id, t.loops]));
    this.set({ ...patch, ...extra });
  }

  private pushPast(before: SketchContent): SketchContent[] {
    return [...this.current.past, before].slice(-kHistoryLimit);
  }

  // --- queued back-end work ---

  refresh(): Promise<boolean> {
    return this.enqueue(async () => {
      try {
        await this.solveShown({});
        return true;
      } catch (e) {
        this.set({ hint: { text: errorText(e), tone: 'error' } });
        return false;
      }
    });
  }

  // Solves what is shown and takes the outcome. Undo, redo or a moved label
  // can change what is shown while the solver works; an outcome is taken only
  // for the content it was solved for, so the newer content is solved in turn
  // instead of the older one being put back over it.
  private async solveShown(extra: Partial<SketchEditorState>): Promise<void> {
    for (;;) {
      const content = this.current.content;
      const o = await this.solve(this.request(content), null);
      if (this.current.content !== content) continue;
      this.accepted(content, o, extra);
      return;
    }
  }

  commit(content: SketchContent, options: CommitOptions = {}): Promise<boolean> {
    const before = options.before ?? this.working();
    this.pending = content;
    ++this.pendingCount;
    // Listeners learn that a change waits for the solver (the panel's "Solving…").
    this.set({});
    return this.enqueue(() => this.solveChange(content, before, options)).finally(() => {
      if (--this.pendingCount === 0) {
        this.pending = null;
        this.set({});
      }
    });
  }

  // The newest change still waiting for the solver, or null.
  pendingContent(): SketchContent | null {
    return this.pending;
  }

  private async solveChange(n0: SketchContent, before: SketchContent, options: CommitOptions): Promise<boolean> {
    const added = new Set(options.added ?? []);
    let n = n0;
    const solveOnce = async (): Promise<SolveOutcome | null> => {
      try {
        return await this.solve(this.request(n), null);
      } catch (e) {
        this.set({ hint: { text: errorText(e), tone: 'error' } });
        return null;
      }
    };
    let o = await solveOnce();
    if (!o) return false;
    let madeDriven = false;
    for (let round = 0; round < 3; ++round) {
      const labels = [...(o.report?.conflicting ?? []), ...(o.report?.redundant ?? [])].map(stripQuotes);
      const bad = [...new Set(labels.filter((l) => added.has(l)))];
      if (bad.length === 0) break;
      const dimensionIds = new Set(n.dimensions.map((d) => d.id));
      const dims = bad.filter((l) => dimensionIds.has(l));
      const rels = bad.filter((l) => !dimensionIds.has(l));
      if (options.strict && rels.length > 0) {
        const items = rels
          .map((id) => `${relationLabel(n.constraints.find((k) => k.id === id)?.type ?? id).toLowerCase()} (${id})`)
          .join(', ');
        const text = o.report?.solved ? `Not added: ${items} already defined by other constraints` : `Not added: ${items} conflicts with existing constraints`;
        this.set({ hint: { text, tone: 'warn' } });
        return false;
      }
      const drop = new Set(rels);
      const driven = new Set(dims);
      n = {
        ...n,
        constraints: n.constraints.filter((k) => !drop.has(k.id)),
        dimensions: n.dimensions.map((d) => (driven.has(d.id) ? { ...d, reference: true } : d)),
      };
      if (dims.length > 0) madeDriven = true;
      o = await solveOnce();
      if (!o) return false;
    }
    const wasSolved = this.current.report === null || this.current.report.solved;
    if (!o.report?.solved && wasSolved) {
      this.set({ hint: { text: o.report?.message || kUnsolvableText, tone: 'error' } });
      return false;
    }
    const hint = madeDriven ? { text: kMadeDrivenText, tone: 'info' as const } : options.okHint ? { text: options.okHint, tone: 'info' as const } : null;
    const newest = this.current.past[this.current.past.length - 1];
    const past = options.completesNewest && newest === before ? this.current.past : this.pushPast(before);
    this.accepted(n, o, { past, future: [], dirty: true, hint });
    return true;
  }

  applyEdits(edits: SketchEdit[], successText?: string): Promise<boolean> {
    return this.enqueue(async () => {
      const content = this.current.content;
      let o: EditOutcome;
      try {
        o = await this.edit(this.request(content), edits);
      } catch (e) {
        this.set({ hint: { text: errorText(e), tone: 'error' } });
        return false;
      }
      const next = withIds({ entities: o.entities ?? content.entities, constraints: o.constraints ?? [], dimensions: o.dimensions ?? [] });
      const notes = (o.notes ?? []).join('; ');
      const text = notes !== '' ? notes : successText;
      this.accepted(next, o, {
        past: this.pushPast(content),
        future: [],
        dirty: true,
        selection: [...(o.created ?? [])],
        hint: text ? { text, tone: 'info' } : null,
      });
      return true;
    });
  }

  // --- tools and options ---

  setTool(tool: ToolName): void {
    const t = this.current.tool;
    if (isSplineTool(t.tool) && t.clicks.length >= 2) this.finishTool();
    const patch: Partial<SketchEditorState> = { tool: freshTool(tool), hint: null, editingDim: null, trimPath: null };
    if (tool !== 'select' && tool !== 'offset') patch.selection = [];
    this.press = null;
    this.set(patch);
  }

  setOptions(partial: Partial<ToolOptions>): void {
    this.set({ opts: { ...this.current.opts, ...partial } });
  }

  finishTool(): void {
    const s = this.current;
    if (s.tool.tool === 'offset' && s.opts.offsetBoth && this.selectedEntities().length > 0) {
      void this.offsetSelection();
      return;
    }
    const base = this.working();
    const r = finishShape(s.tool, base, { construction: s.construction });
    this.set({ tool: r.state });
    if (r.add) void this.commitAdd(base, r.add);
  }

  private commitAdd(base: SketchContent, add: { entities: SketchEntity[]; constraints: SketchConstraint[] }): Promise<boolean> {
    return this.commit(
      { ...base, entities: [...base.entities, ...add.entities], constraints: [...base.constraints, ...add.constraints] },
      { added: add.constraints.map((k) => k.id) },
    );
  }

  selectedEntities(): string[] {
    const ids = new Set(this.working().entities.map((e) => e.id));
    return this.current.selection.filter((s) => !s.includes('.') && !s.includes(':') && ids.has(s));
  }

  addHandle(entityId: string, end: 'start' | 'end'): Promise<boolean> {
    const base = this.working();
    const spline = base.entities.find((e) => e.id === entityId);
    if (!spline || !isOpenFitSpline(spline)) return Promise.resolve(false);
    const key = end === 'start' ? 'startTangent' : 'endTangent';
    if (spline[key]) return Promise.resolve(false);
    const handle = splineEndHandle(spline, end);
    const entities = base.entities.map((e) => (e.id === entityId ? { ...spline, [key]: handle } : e));
    return this.commit({ ...base, entities });
  }

  toggleConstruction(): void {
    const selected = this.current.tool.tool === 'select' ? this.selectedEntities() : [];
    if (selected.length === 0) {
      this.set({ construction: !this.current.construction });
      return;
    }
    const base = this.working();
    const chosen = new Set(selected);
    const allConstruction = base.entities.every((e) => !chosen.has(e.id) || e.construction === true);
    const entities = base.entities.map((e) => {
      if (!chosen.has(e.id)) return e;
      if (!allConstruction) return { ...e, construction: true };
      const { construction: _drop, ...rest } = e;
      return rest as SketchEntity;
    });
    void this.commit({ ...base, entities });
  }

  setGridSnap(on: boolean): void {
    this.set({ gridSnap: on });
  }

  setPlane(plane: SketchPlaneSpec, frame: PlaneFrame | null): void {
    this.set({ plane, frame, dirty: true });
  }

  escape(): void {
    const s = this.current;
    if (s.editingDim !== null) this.set({ editingDim: null });
    else if (s.tool.tool === 'select') this.set({ selection: [] });
    else if (isSplineTool(s.tool.tool) && s.tool.clicks.length >= 2) this.finishTool();
    else this.set({ tool: escapeTool(s.tool), hint: null, trimPath: null });
  }

  select(ids: readonly string[], toggle = false): void {
    if (!toggle) {
      this.set({ selection: [...ids] });
      return;
    }
    const next = [...this.current.selection];
    for (const id of ids) {
      const i = next.indexOf(id);
      if (i >= 0) next.splice(i, 1);
      else next.push(id);
    }
    this.set({ selection: next });
  }

  undo(): void {
    const s = this.current;
    if (s.past.length === 0) return;
    const older = s.past[s.past.length - 1];
    this.set({ content: older, past: s.past.slice(0, -1), future: [s.content, ...s.future], selection: [], editingDim: null, dirty: true });
    void this.resolveShown();
  }

  redo(): void {
    const s = this.current;
    if (s.future.length === 0) return;
    const newer = s.future[0];
    this.set({ content: newer, past: this.pushPast(s.content), future: s.future.slice(1), selection: [], editingDim: null, dirty: true });
    void this.resolveShown();
  }

  // Re-solves what is shown (after undo, redo or an abandoned drag).
  private resolveShown(): Promise<boolean> {
    return this.enqueue(async () => {
      await this.solveShown({ dirty: true });
      return true;
    });
  }

  deleteSelection(): Promise<boolean> {
    const items = this.current.selection;
    this.set({ selection: [] });
    return this.removeItems(items);
  }

  deleteItems(ids: readonly string[]): Promise<boolean> {
    const items = ids.filter((i) => i.startsWith('k:') || i.startsWith('d:'));
    const gone = new Set(items);
    this.set({ selection: this.current.selection.filter((s) => !gone.has(s)) });
    return this.removeItems(items);
  }

  private removeItems(items: readonly string[]): Promise<boolean> {
    const base = this.working();
    const entityIds = new Set(base.entities.map((e) => e.id));
    const gone = new Set(items.filter((i) => !i.includes('.') && !i.includes(':') && entityIds.has(i)));
    const relations = new Set(items.filter((i) => i.startsWith('k:')).map((i) => i.slice(2)));
    const dimensions = new Set(items.filter((i) => i.startsWith('d:')).map((i) => i.slice(2)));
    if (gone.size === 0 && relations.size === 0 && dimensions.size === 0) return Promise.resolve(false);
    const touches = (refs: readonly string[]) => refs.some((r) => gone.has(refEntityId(r)));
    return this.commit({
      entities: base.entities.filter((e) => !gone.has(e.id)),
      constraints: base.constraints.filter((k) => !relations.has(k.id) && !touches(k.refs)),
      dimensions: base.dimensions.filter((d) => !dimensions.has(d.id) && !touches(d.refs)),
    });
  }

  async addConstraint(relation: { type: string; refs: string[] }): Promise<boolean> {
    if (relation.type === 'tangent' || relation.type === 'curvature') {
      const missing = this.missingHandles(relation.refs);
      if (missing.length > 0) {
        for (const [id, end] of missing) if (!(await this.addHandle(id, end))) return false;
        return this.addConstraint(relation);
      }
    }
    const base = this.working();
    const id = nextId('k', allIds(base));
    const ok = await this.commit(
      { ...base, constraints: [...base.constraints, { id, type: relation.type, refs: [...relation.refs] }] },
      { added: [id], strict: true, okHint: `${relationLabel(relation.type)} added` },
    );
    if (ok) this.set({ selection: [] });
    return ok;
  }

  // The tangent handles a tangency with an open fit spline needs first: at
  // the spline end nearer the other ref's end points (ties: the start).
  private missingHandles(refs: readonly string[]): [string, 'start' | 'end'][] {
    const entities = this.working().entities;
    const byId = new Map(entities.map((e) => [e.id, e]));
    const ends = (e: SketchEntity | undefined): Vec2[] => {
      if (!e) return [];
      if (e.type === 'line' || e.type === 'arc') return [e.start, e.end];
      if (e.type === 'spline' && e.points.length > 0) return [e.points[0], e.points[e.points.length - 1]];
      return [];
    };
    const out: [string, 'start' | 'end'][] = [];
    refs.forEach((ref, i) => {
      const s = byId.get(ref);
      if (!s || !isOpenFitSpline(s) || s.points.length < 2) return;
      const other = ends(byId.get(refs[i === 0 ? 1 : 0]));
      const near = (p: Vec2) => (other.length === 0 ? 0 : Math.min(...other.map((q) => Math.hypot(p[0] - q[0], p[1] - q[1]))));
      const end = near(s.points[s.points.length - 1]) < near(s.points[0]) ? 'end' : 'start';
      if (!s[end === 'start' ? 'startTangent' : 'endTangent']) out.push([s.id, end]);
    });
    return out;
  }

  // --- dimensions ---

  async setDimensionValue(id: string, value: number | string): Promise<boolean> {
    const base = this.working();
    const s = this.current;
    const placing = this.placed?.id === id && this.placed.content === s.content && s.past.length > 0;
    const options: CommitOptions = placing ? { strict: true, before: s.past[s.past.length - 1], completesNewest: true } : { strict: true };
    const ok = await this.commit({ ...base, dimensions: base.dimensions.map((d) => (d.id === id ? { ...d, value } : d)) }, options);
    if (ok) this.placed = null;
    if (ok) this.set({ editingDim: null });
    return ok;
  }

  setDimensionDriven(id: string, driven: boolean): Promise<boolean> {
    const base = this.working();
    const dimensions = base.dimensions.map((d) => {
      if (d.id !== id) return d;
      if (driven) return { ...d, reference: true };
      const { reference: _drop, ...rest } = d;
      return rest as SketchDimension;
    });
    return this.commit({ ...base, dimensions }, { added: driven ? [] : [id] });
  }

  moveDimensionLabel(id: string, point: Vec2): void {
    const dimensions = this.current.content.dimensions.map((d) => (d.id === id ? { ...d, label: point } : d));
    this.set({ content: { ...this.current.content, dimensions }, dirty: true });
  }

  editDimension(id: string | null): void {
    this.set({ editingDim: id });
  }

  // --- pointer input from the overlay ---

  snapFor(pointer: PointerSample): SnapResult {
    this.pointerTol = pointer.tol;
    const t = this.current.tool;
    const last = t.clicks[t.clicks.length - 1];
    const from = last && kAlignedTools.includes(t.tool) ? last.at : null;
    return snapPoint(pointer.at, { entities: this.working().entities, tol: pointer.tol, grid: this.current.gridSnap ? pointer.grid : 0, from });
  }

  hoverAt(pointer: PointerSample): void {
    const tool = this.current.tool.tool;
    if (tool === 'select' || tool === 'dimension' || isEditTool(tool)) {
      this.set({ hover: pickAt(pointer.at, this.working().entities, pointer.tol), cursor: { at: pointer.at, kind: 'free' } });
    } else {
      this.set({ cursor: this.snapFor(pointer), hover: null });
    }
  }

  // Every press is taken, so the viewer does not navigate.
  pointerDown(pointer: PointerSample): boolean {
    if (this.current.editingDim !== null) this.set({ editingDim: null });
    const s = this.current;
    const tool = s.tool.tool;
    const entities = this.working().entities;
    const press: Press = { at: pointer.at, tol: pointer.tol, hit: null, point: false, before: this.working(), moved: false, clicks: s.tool.clicks.length, trims: [] };
    if (tool === 'select') {
      const pick = pickAt(pointer.at, entities, pointer.tol);
      const hit = pick ? (pick.kind === 'point' ? pick.ref : pick.id) : null;
      if (hit !== null) {
        if (pointer.shift) this.select([hit], true);
        else if (!s.selection.includes(hit)) this.select([hit]);
      } else if (!pointer.shift) this.select([]);
      press.hit = hit;
      press.point = pick?.kind === 'point';
      this.press = press;
      return true;
    }
    if (tool === 'dimension') {
      this.dimensionPress(pointer);
      return true;
    }
    if (isEditTool(tool)) {
      this.editPress(pointer, press);
      return true;
    }
    const snap = this.snapFor(pointer);
    this.press = press;
    this.drawClick(snap);
    return true;
  }

  private drawClick(snap: SnapResult): void {
    const s = this.current;
    const base = this.working();
    const r = toolClick(s.tool, snap, base, { construction: s.construction, closeTol: this.pointerTol, text: s.opts.text, rho: s.opts.conicRho });
    this.set({ tool: r.state, hint: r.hint ? { text: r.hint, tone: 'info' } : null, cursor: snap });
    if (r.add) void this.commitAdd(base, r.add);
  }

  private dimensionPress(pointer: PointerSample): void {
    const base = this.working();
    const pick = pickAt(pointer.at, base.entities, pointer.tol);
    const r = dimensionClick(this.current.tool, pick, pointer.at, base.entities);
    this.set({ tool: r.state, hint: r.hint ? { text: r.hint, tone: 'info' } : null, selection: [...r.state.picks] });
    if (!r.dimension) return;
    const id = nextId('d', [...base.constraints.map((k) => k.id), ...base.dimensions.map((d) => d.id)]);
    const dimension: SketchDimension = { id, type: r.dimension.type, refs: r.dimension.refs, value: r.dimension.value, label: r.dimension.label };
    void this.commit({ ...base, dimensions: [...base.dimensions, dimension] }, { added: [id] }).then((ok) => {
      const placed = this.current.content.dimensions.find((d) => d.id === id);
      if (ok && placed && !placed.reference) {
        this.placed = { id, content: this.current.content };
        this.set({ editingDim: id, selection: [] });
      }
    });
  }

  private editPress(pointer: PointerSample, press: Press): void {
    const s = this.current;
    const tool = s.tool.tool;
    const pick = pickAt(pointer.at, this.working().entities, pointer.tol);
    const entity = pick ? (pick.kind === 'point' ? refEntityId(pick.ref) : pick.id) : null;
    const hint = (text: string) => this.set({ hint: { text, tone: 'info' } });
    switch (tool) {
      case 'trim':
        press.trims = entity ? [{ edit: 'trim', entity, at: pointer.at }] : [];
        this.press = press;
        this.set({ trimPath: [pointer.at] });
        return;
      case 'extend':
      case 'split':
        if (!entity) hint(tool === 'extend' ? kEditHints.extend : kEditHints.split);
        else void this.applyEdits([{ edit: tool, entity, at: pointer.at }]);
        return;
      case 'fillet':
      case 'chamfer': {
        const corner = pick?.kind === 'point' && /\.(start|end)$/.test(pick.ref) ? pick.ref : null;
        if (!corner) hint(kEditHints.corner);
        else if (tool === 'fillet') void this.applyEdits([{ edit: 'fillet', corner, radius: s.opts.filletRadius, dimension: true }]);
        else void this.applyEdits([{ edit: 'chamfer', corner, distance: s.opts.chamferDistance }]);
        return;
      }
      case 'offset': {
        if (entity) {
          const chain = offsetChain(this.working().entities, entity);
          const selected = s.selection.includes(entity);
          const rest = s.selection.filter((id) => !chain.includes(id));
          this.set({ selection: selected ? rest : [...rest, ...chain], hint: { text: kEditHints.offsetSide, tone: 'info' } });
        } else if (this.selectedEntities().length === 0) hint(kEditHints.offsetStart);
        else void this.offsetSelection(s.opts.offsetBoth ? undefined : pointer.at);
        return;
      }
      case 'project':
        if (!pointer.modelEdge) hint(kEditHints.project);
        else void this.applyEdits([{ edit: 'project', edges: [[...pointer.modelEdge]], construction: s.construction }], kEdgeProjectedText);
        return;
      default:
        return;
    }
  }

  pointerMove(pointer: PointerSample): void {
    const press = this.press;
    if (!press) {
      this.hoverAt(pointer);
      return;
    }
    if (!press.moved && Math.hypot(pointer.at[0] - press.at[0], pointer.at[1] - press.at[1]) > press.tol / 2) press.moved = true;
    const tool = this.current.tool.tool;
    if (tool === 'trim') {
      // Every entity the stroke crosses between two samples, once, where it
      // was crossed.
      const path = this.current.trimPath ?? [press.at];
      const from = path[path.length - 1];
      for (const hit of strokeCrossings(from, pointer.at, this.working().entities)) {
        if (!press.trims.some((t) => t.entity === hit.entity)) press.trims.push({ edit: 'trim', entity: hit.entity, at: hit.at });
      }
      this.set({ trimPath: [...path, pointer.at] });
      return;
    }
    if (tool === 'select') {
      if (!press.moved || press.hit === null) return;
      const target: DragTarget = press.point ? { entityId: press.hit, point: pointer.at } : { entityId: press.hit, point: pointer.at, grab: press.at };
      if (!this.current.dragging) this.set({ dragging: true });
      this.requestDrag(target);
      return;
    }
    if (!isEditTool(tool) && tool !== 'dimension') this.set({ cursor: this.snapFor(pointer) });
  }

  pointerUp(pointer: PointerSample): void {
    const press = this.press;
    this.press = null;
    if (!press) return;
    const tool = this.current.tool.tool;
    if (tool === 'select') {
      if (this.current.dragging) void this.finishDrag(press.before);
      return;
    }
    if (tool === 'trim') {
      if (press.trims.length > 0) void this.applyEdits(press.trims);
      else this.set({ hint: { text: kEditHints.trim, tone: 'info' } });
      this.set({ trimPath: null });
      return;
    }
    // Press, drag and release draws a two-click shape.
    if (clicksNeeded(tool) === 2 && press.clicks === 0 && press.moved && this.current.tool.clicks.length === 1) this.drawClick(this.snapFor(pointer));
  }

  cancelPointer(): void {
    const press = this.press;
    this.press = null;
    if (!press || !this.current.dragging) {
      if (this.current.trimPath) this.set({ trimPath: null });
      return;
    }
    ++this.drag.seq;
    this.drag.waiting = null;
    this.set({ content: press.before });
    void this.resolveShown();
    this.set({ dragging: false });
  }

  offsetSelection(side?: Vec2): Promise<boolean> {
    const entities = this.selectedEntities();
    if (entities.length === 0) return Promise.resolve(false);
    const edit: SketchEdit = { edit: 'offset', entities, distance: this.current.opts.offsetDistance };
    if (side) edit.side = [side[0], side[1]];
    else edit.both = true;
    return this.applyEdits([edit]);
  }

  // --- drag solving: no timer, the rate follows the solver's answers ---

  requestDrag(target: DragTarget): void {
    if (this.drag.inFlight) {
      this.drag.waiting = target;
      return;
    }
    this.sendDrag(target);
  }

  // The number of drag solves in flight (never more than one).
  get dragSolvesInFlight(): number {
    return this.drag.inFlight ? 1 : 0;
  }

  private sendDrag(target: DragTarget): void {
    const seq = ++this.drag.seq;
    this.drag.inFlight = true;
    const content = this.current.content;
    const settle = () => {
      this.drag.inFlight = false;
      const next = this.drag.waiting;
      this.drag.waiting = null;
      if (next && this.current.dragging) this.sendDrag(next);
    };
    this.solve(this.request(content), target).then(
      (o) => {
        if (seq === this.drag.seq && this.current.dragging && o.report?.solved) {
          this.set({ content: { ...this.current.content, entities: o.entities }, report: o.report });
        }
        settle();
      },
      () => settle(),
    );
  }

  private async finishDrag(before: SketchContent): Promise<boolean> {
    for (let i = 0; i < kDragWaitSteps && (this.drag.inFlight || this.drag.waiting); ++i) await sleep(kDragWaitStepMs);
    ++this.drag.seq;
    this.drag.waiting = null;
    this.set({ dragging: false });
    return this.commit(this.current.content, { before });
  }

  // --- the feature record ---

  toFeature(name?: string): SketchFeatureRecord {
    const s = this.current;
    const record: SketchFeatureRecord = { type: 'sketch', plane: s.plane };
    if (name !== undefined) record.name = name;
    if (s.profiles && s.profiles.length > 0) record.profiles = s.profiles;
    if (s.content.entities.length > 0) record.entities = s.content.entities.map(roundEntity);
    if (s.content.constraints.length > 0) record.constraints = s.content.constraints;
    if (s.content.dimensions.length > 0) record.dimensions = s.content.dimensions;
    return record;
  }
}

interface Press {
  at: Vec2;
  tol: number;
  hit: string | null;
  point: boolean;
  before: SketchContent;
  moved: boolean;
  clicks: number;
  trims: SketchEdit[];
}

export const kUnsolvableText = 'The sketch cannot be solved with this change';
export const kMadeDrivenText = 'Dimension made driven (reference): a driving value would over-define the sketch';
export const kEdgeProjectedText = 'Edge projected';
export const kEditHints = {
  extend: 'Click the line or arc near the end to extend',
  split: 'Click the entity where it should be split',
  corner: 'Click the corner point where two lines or arcs meet',
  offsetStart: 'Click the entities to offset, then the side',
  offsetSide: 'Click on the side to offset to (or press Enter for both sides with "Both")',
  project: 'Click an edge of the model to project it into the sketch',
  trim: 'Click an entity, or drag across entities, to trim',
} as const;

// The tools whose clicks align horizontally or vertically with the previous one.
const kAlignedTools: readonly ToolName[] = ['line', 'centerline', 'rect', 'slot', 'slotOverall'];
const kDragWaitStepMs = 5;
const kDragWaitSteps = 200;
// Shared end points of an offset chain within this distance.
const kChainTolerance = 1e-6;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The message of an error or of an object with one, else its text form.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}

// The solver names an item by its id, possibly in single quotes.
const stripQuotes = (label: string): string => (label.length >= 2 && label.startsWith("'") && label.endsWith("'") ? label.slice(1, -1) : label);

const allIds = (c: SketchContent): string[] => [...c.entities.map((e) => e.id), ...c.constraints.map((k) => k.id), ...c.dimensions.map((d) => d.id)];

// Relations without an id get the next k id and dimensions the next d id,
// in list order.
export function withIds(c: SketchContent): SketchContent {
  const taken = allIds(c).filter((id) => typeof id === 'string' && id !== '');
  const give = (prefix: string) => {
    const id = nextId(prefix, taken);
    taken.push(id);
    return id;
  };
  return {
    entities: c.entities,
    constraints: c.constraints.map((k) => (typeof k.id === 'string' && k.id !== '' ? k : { ...k, id: give('k') })),
    dimensions: c.dimensions.map((d) => (typeof d.id === 'string' && d.id !== '' ? d : { ...d, id: give('d') })),
  };
}

function isOpenFitSpline(e: SketchEntity): e is Extract<SketchEntity, { type: 'spline' }> {
  return e.type === 'spline' && e.kind !== 'control' && e.closed !== true;
}

// Every non-construction entity reachable from `id` through shared end
// points.
export function offsetChain(entities: readonly SketchEntity[], id: string): string[] {
  const endsOf = (e: SketchEntity): Vec2[] => {
    switch (e.type) {
      case 'line':
      case 'arc':
      case 'elliptical_arc':
      case 'conic':
        return [e.start, e.end];
      case 'spline':
        return e.closed || e.points.length === 0 ? [] : [e.points[0], e.points[e.points.length - 1]];
      default:
        return [];
    }
  };
  const candidates = entities.filter((e) => !e.construction);
  const start = candidates.find((e) => e.id === id);
  if (!start) return [id];
  const chain = [start];
  const seen = new Set([start.id]);
  for (let i = 0; i < chain.length; ++i) {
    const ends = endsOf(chain[i]);
    for (const e of candidates) {
      if (seen.has(e.id)) continue;
      if (endsOf(e).some((p) => ends.some((q) => Math.hypot(p[0] - q[0], p[1] - q[1]) <= kChainTolerance))) {
        seen.add(e.id);
        chain.push(e);
      }
    }
  }
  return chain.map((e) => e.id);
}

const round6 = (x: number): number => {
  const r = Math.round(x * 1e6) / 1e6;
  return r === 0 ? 0 : r;
};
const roundPoint = (p: Vec2): Vec2 => [round6(p[0]), round6(p[1])];
const kPointMembers = ['at', 'start', 'end', 'center', 'major', 'control', 'startTangent', 'endTangent'] as const;
const kNumberMembers = ['width', 'radius', 'minorRadius'] as const;

// Coordinates, widths, radii and minor radii to 0.000001 mm; −0 as 0.
function roundEntity(e: SketchEntity): SketchEntity {
  const out: Record<string, unknown> = { ...e };
  for (const k of kPointMembers) {
    const v = out[k];
    if (Array.isArray(v) && v.length === 2) out[k] = roundPoint(v as unknown as Vec2);
  }
  for (const k of kNumberMembers) if (typeof out[k] === 'number') out[k] = round6(out[k] as number);
  if (e.type === 'spline') out.points = e.points.map(roundPoint);
  return out as unknown as SketchEntity;
}
