// The sketch being edited and everything the user is doing with it: tool,
// selection, undo history and the solver's verdict. Every change is solved
// by the program before it is accepted; solves of changes, edits and undo
// run one after another through one queue, while drag solves bypass it with
// at most one in flight and one waiting.
import type { PlaneFrame } from './geometry';
import { freshTool } from './tools/machine';
import type {
  CommitOptions,
  DragTarget,
  EditFunction,
  PointerSample,
  SketchContent,
  SketchEdit,
  SketchEditorInit,
  SketchEditorState,
  SketchFeatureRecord,
  SketchPlaneSpec,
  SolveFunction,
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

  constructor(
    init: SketchEditorInit,
    protected readonly solve: SolveFunction,
    protected readonly edit: EditFunction,
  ) {
    const content: SketchContent = {
      entities: [...(init.entities ?? [])],
      constraints: [...(init.constraints ?? [])],
      dimensions: [...(init.dimensions ?? [])],
    };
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

  // --- queued back-end work ---

  refresh(): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  commit(_content: SketchContent, _options: CommitOptions = {}): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  applyEdits(_edits: SketchEdit[], _successText?: string): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  // --- tools and options ---

  setTool(_tool: ToolName): void {
    throw new Error('not yet');
  }

  setOptions(partial: Partial<ToolOptions>): void {
    this.set({ opts: { ...this.current.opts, ...partial } });
  }

  finishTool(): void {
    throw new Error('not yet');
  }

  selectedEntities(): string[] {
    const ids = new Set(this.current.content.entities.map((e) => e.id));
    return this.current.selection.filter((s) => !s.includes('.') && !s.includes(':') && ids.has(s));
  }

  addHandle(_entityId: string, _end: 'start' | 'end'): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  toggleConstruction(): void {
    throw new Error('not yet');
  }

  setGridSnap(on: boolean): void {
    this.set({ gridSnap: on });
  }

  setPlane(plane: SketchPlaneSpec, frame: PlaneFrame | null): void {
    this.set({ plane, frame, dirty: true });
  }

  escape(): void {
    throw new Error('not yet');
  }

  select(_ids: readonly string[], _toggle = false): void {
    throw new Error('not yet');
  }

  undo(): void {
    throw new Error('not yet');
  }

  redo(): void {
    throw new Error('not yet');
  }

  deleteSelection(): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  deleteItems(_ids: readonly string[]): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  addConstraint(_relation: { type: string; refs: string[] }): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  // --- dimensions ---

  setDimensionValue(_id: string, _value: number | string): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  setDimensionDriven(_id: string, _driven: boolean): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  moveDimensionLabel(id: string, point: Vec2): void {
    const dimensions = this.current.content.dimensions.map((d) => (d.id === id ? { ...d, label: point } : d));
    this.set({ content: { ...this.current.content, dimensions }, dirty: true });
  }

  editDimension(id: string | null): void {
    this.set({ editingDim: id });
  }

  // --- pointer input from the overlay ---

  snapFor(_pointer: PointerSample): import('./types').SnapResult {
    throw new Error('not yet');
  }

  hoverAt(_pointer: PointerSample): void {
    throw new Error('not yet');
  }

  // True when the press was taken (every press is).
  pointerDown(_pointer: PointerSample): boolean {
    throw new Error('not yet');
  }

  pointerMove(_pointer: PointerSample): void {
    throw new Error('not yet');
  }

  pointerUp(_pointer: PointerSample): void {
    throw new Error('not yet');
  }

  cancelPointer(): void {
    throw new Error('not yet');
  }

  offsetSelection(_side?: Vec2): Promise<boolean> {
    return Promise.reject(new Error('not yet'));
  }

  // Drag solves (no timer: the rate follows the solver's answers).
  requestDrag(_target: DragTarget): void {
    throw new Error('not yet');
  }

  toFeature(_name?: string): SketchFeatureRecord {
    throw new Error('not yet');
  }
}
