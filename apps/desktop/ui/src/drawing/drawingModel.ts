// The drawing state as the program sends it back after every drawing
// command, and the small rules the editor shows it by: scale texts, view,
// sheet, dimension and annotation labels, which sheet a view is on.
// States come from files and AI clients too, so every reader here takes
// missing or odd members without failing.

export type Vec2 = [number, number];

export type SheetItem =
  | { k: 'line'; a: Vec2; b: Vec2; layer?: string; view?: string; ref?: string; dim?: string; ann?: string }
  | { k: 'polyline'; pts: Vec2[]; closed?: boolean; layer?: string; view?: string; ref?: string; dim?: string; ann?: string }
  | { k: 'fill'; pts: Vec2[]; view?: string; ref?: string; dim?: string; ann?: string; layer?: string }
  | { k: 'arc'; c: Vec2; r: number; start: number; sweep: number; layer?: string; view?: string; ref?: string; dim?: string; ann?: string }
  | { k: 'circle'; c: Vec2; r: number; layer?: string; view?: string; ref?: string; dim?: string; ann?: string }
  | {
      k: 'text';
      p: Vec2;
      h: number;
      rot?: number;
      bold?: boolean;
      anchor?: 'start' | 'middle' | 'end';
      text: string;
      layer?: string;
      view?: string;
      ref?: string;
      dim?: string;
      ann?: string;
    };

export interface PlacedView {
  id: string;
  min: Vec2;
  max: Vec2;
  anchor: Vec2;
  position: Vec2;
  scale: number;
  label?: string | null;
}

export interface LaidOutDimension {
  id: string;
  text?: string | null;
  error?: string | null;
}

export interface LaidOutSheet {
  id: string;
  index: number;
  name?: string | null;
  width: number;
  height: number;
  items: SheetItem[];
  views: PlacedView[];
  dimensions: LaidOutDimension[];
  warnings?: string[];
}

export interface ViewEdge {
  id: string;
  shape: 'line' | 'arc' | 'circle' | 'point' | string;
  a: Vec2;
  b: Vec2;
  center?: Vec2;
  radius?: number;
  hole?: { diameter: number; thru?: boolean };
  visible?: boolean;
}

export interface ProjectedView {
  id?: string;
  edges: ViewEdge[];
  circles?: ViewEdge[];
  bbox?: { min: Vec2; max: Vec2 };
}

export interface ViewRecord {
  id: string;
  type?: 'standard' | 'detail' | 'section' | string;
  orientation?: string;
  name?: string | null;
  scale?: number | null;
  label?: string | null;
  sheet?: string | null;
  position?: Vec2 | null;
  explode?: number | null;
  showHidden?: boolean | null;
  showTangent?: boolean | null;
  showCenterlines?: boolean | null;
  [more: string]: unknown;
}

export interface DimensionRecord {
  id: string;
  view?: string;
  kind?: string;
  value?: number | null;
  text?: string | null;
  decimals?: number | null;
  tolerance?: Tolerance | null;
  refs?: string[];
  position?: Vec2 | null;
  [more: string]: unknown;
}

export type Tolerance =
  | { type: 'symmetric'; value: number }
  | { type: 'deviation' | 'limits'; upper: number; lower: number }
  | { type: 'fit'; fit: string; show?: 'class' | 'deviations' | 'limits' }
  | { type: 'basic' }
  | { type: 'reference' };

export interface AnnotationRecord {
  id: string;
  type: string;
  view?: string | null;
  text?: string | null;
  characteristic?: string;
  tolerance?: number;
  diameter?: boolean | null;
  modifier?: string | null;
  datums?: string[] | null;
  process?: string;
  structure?: string;
  columns?: string[] | null;
  density?: number | null;
  sheet?: string | null;
  height?: number | null;
  position?: Vec2 | null;
  dimension?: string;
  refs?: string[];
  [more: string]: unknown;
}

export interface SheetDefaults {
  size?: string;
  orientation?: string;
  scale?: number | null;
  projection?: string;
}

export interface SheetRecord {
  id: string;
  name?: string | null;
  size?: string | null;
  orientation?: string | null;
  scale?: number | null;
}

export interface DrawingDocument {
  name?: string;
  sheet?: SheetDefaults;
  titleBlock?: Record<string, string | null | undefined>;
  views?: ViewRecord[];
  dimensions?: DimensionRecord[];
  annotations?: AnnotationRecord[];
  sheets?: SheetRecord[];
  [more: string]: unknown;
}

export interface DrawingState {
  modelId: string;
  revision: number;
  dirty?: boolean;
  document: DrawingDocument;
  sourceModelId?: string;
  sourceKind?: string;
  sheets: LaidOutSheet[];
  // The program sends a list of projected views with their ids; an object
  // keyed by view id is read the same.
  views: ProjectedView[] | Record<string, ProjectedView>;
  warnings?: string[];
  [more: string]: unknown;
}

export type DrawingPick =
  | { kind: 'view'; id: string }
  | { kind: 'dimension'; id: string; view?: string }
  | { kind: 'annotation'; id: string; view?: string }
  | { kind: 'edge'; ref: string; view: string };

export type SymbolKind = 'datum' | 'gdt' | 'finish' | 'balloon';

export type DrawingTool =
  | { kind: 'select' }
  | { kind: 'dimension'; view?: string; refs: string[] }
  | { kind: 'note' }
  | { kind: 'ordinate'; view?: string; refs: string[] }
  | { kind: 'symbol'; symbol: SymbolKind };

export const kPaperSizes = ['A4', 'A3', 'A2', 'A1', 'A0', 'Letter', 'Tabloid'] as const;

export const kOrientations = ['front', 'top', 'right', 'left', 'bottom', 'back', 'iso'] as const;
export type ViewOrientation = (typeof kOrientations)[number];

const kOrientationNames: Readonly<Record<string, string>> = {
  front: 'Front',
  top: 'Top',
  right: 'Right',
  left: 'Left',
  bottom: 'Bottom',
  back: 'Back',
  iso: 'Isometric',
};

export function orientationName(orientation: string | undefined | null): string {
  const key = orientation ?? 'front';
  return Object.prototype.hasOwnProperty.call(kOrientationNames, key) ? kOrientationNames[key] : key;
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;

// "{s}:1" from 1 up, "1:{1/s}" below; 3 decimals; nothing usable is "1:1".
export function formatScale(scale: number | null | undefined): string {
  if (typeof scale !== 'number' || !Number.isFinite(scale) || scale <= 0) return '1:1';
  return scale >= 1 ? `${round3(scale)}:1` : `1:${round3(1 / scale)}`;
}

const kDecimal = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

// "a:b" (blanks around the colon allowed) is a / b; a plain number is
// itself. Null when the result is not a finite number in (0, 1000].
export function parseScale(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const colon = t.indexOf(':');
  let value: number;
  if (colon >= 0) {
    const a = t.slice(0, colon).trim();
    const b = t.slice(colon + 1).trim();
    if (!kDecimal.test(a) || !kDecimal.test(b)) return null;
    value = Number(a) / Number(b);
  } else {
    if (!kDecimal.test(t)) return null;
    value = Number(t);
  }
  if (!Number.isFinite(value) || value <= 0 || value > 1000) return null;
  return value;
}

export function viewLabel(view: ViewRecord | undefined): string {
  if (!view) return 'View';
  if (view.type === 'detail' || view.type === 'section') {
    const word = view.type === 'detail' ? 'Detail' : 'Section';
    return view.name ? `${word} ${view.name}` : word;
  }
  return orientationName(view.orientation);
}

export function sheetLabel(sheet: { name?: string | null; index: number }): string {
  return sheet.name ? sheet.name : `Sheet ${sheet.index + 1}`;
}

export function asDrawingState(value: unknown): DrawingState | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Partial<DrawingState>;
  if (typeof v.modelId !== 'string' || typeof v.document !== 'object' || v.document === null) return null;
  return value as DrawingState;
}

export function projectedView(state: DrawingState, viewId: string): ProjectedView | undefined {
  const views = state.views as unknown;
  if (Array.isArray(views)) return (views as ProjectedView[]).find((v) => v && v.id === viewId);
  if (typeof views === 'object' && views !== null && Object.prototype.hasOwnProperty.call(views, viewId)) {
    return (views as Record<string, ProjectedView>)[viewId];
  }
  return undefined;
}

// A view's edges, circles included (the program lists full circles apart).
export function viewEdges(state: DrawingState, viewId: string): ViewEdge[] {
  const v = projectedView(state, viewId);
  if (!v) return [];
  return [...(Array.isArray(v.edges) ? v.edges : []), ...(Array.isArray(v.circles) ? v.circles : [])];
}

export function findEdge(state: DrawingState, viewId: string, edgeId: string): ViewEdge | undefined {
  return viewEdges(state, viewId).find((e) => e.id === edgeId);
}

// The laid-out sheets' ids; a document without a sheet list has the one
// sheet "s1".
export function sheetIds(state: DrawingState): string[] {
  if (Array.isArray(state.sheets) && state.sheets.length > 0) return state.sheets.map((s) => s.id);
  const doc = state.document.sheets;
  if (Array.isArray(doc) && doc.length > 0) return doc.map((s) => s.id);
  return ['s1'];
}

// The sheet a view (or annotation) is on: its own, else the first.
export function sheetOf(state: DrawingState, sheet: string | null | undefined): string {
  const ids = sheetIds(state);
  return sheet && ids.includes(sheet) ? sheet : ids[0];
}

export function currentSheet(state: DrawingState, stored: string | undefined): LaidOutSheet | undefined {
  const sheets = Array.isArray(state.sheets) ? state.sheets : [];
  return sheets.find((s) => s.id === stored) ?? sheets[0];
}

export function isFirstSheet(state: DrawingState, sheetId: string | undefined): boolean {
  return sheetId === undefined || sheetIds(state)[0] === sheetId;
}

export function documentView(state: DrawingState, id: string): ViewRecord | undefined {
  return (state.document.views ?? []).find((v) => v.id === id);
}

export function laidOutDimension(state: DrawingState, id: string): LaidOutDimension | undefined {
  for (const s of state.sheets ?? []) {
    const d = (s.dimensions ?? []).find((x) => x.id === id);
    if (d) return d;
  }
  return undefined;
}

export function dimensionLabel(state: DrawingState, d: DimensionRecord): string {
  const laid = laidOutDimension(state, d.id);
  if (laid?.text) return laid.text;
  if (typeof d.value === 'number' && Number.isFinite(d.value)) return String(Math.round(d.value * 100) / 100);
  return '?';
}

export interface Characteristic {
  value: string;
  label: string;
  datums: 'none' | 'optional' | 'required';
}

export const kCharacteristics: readonly Characteristic[] = [
  { value: 'flatness', label: 'Flatness', datums: 'none' },
  { value: 'straightness', label: 'Straightness', datums: 'none' },
  { value: 'circularity', label: 'Circularity', datums: 'none' },
  { value: 'cylindricity', label: 'Cylindricity', datums: 'none' },
  { value: 'profile_line', label: 'Profile of a line', datums: 'optional' },
  { value: 'profile_surface', label: 'Profile of a surface', datums: 'optional' },
  { value: 'perpendicularity', label: 'Perpendicularity', datums: 'required' },
  { value: 'parallelism', label: 'Parallelism', datums: 'required' },
  { value: 'angularity', label: 'Angularity', datums: 'required' },
  { value: 'position', label: 'Position', datums: 'optional' },
  { value: 'concentricity', label: 'Concentricity', datums: 'required' },
  { value: 'symmetry', label: 'Symmetry', datums: 'required' },
  { value: 'runout', label: 'Circular runout', datums: 'required' },
  { value: 'total_runout', label: 'Total runout', datums: 'required' },
];

export function characteristic(value: string | undefined): Characteristic | undefined {
  return kCharacteristics.find((c) => c.value === value);
}

export function annotationLabel(a: AnnotationRecord): string {
  switch (a.type) {
    case 'note': {
      const first = (a.text ?? '').split('\n')[0];
      return first !== '' ? first : 'Note';
    }
    case 'datum':
      return `Datum ${a.text ?? ''}`;
    case 'feature_control_frame': {
      const c = characteristic(a.characteristic);
      if (!c) return 'Geometric tolerance';
      return `${c.label} ${a.diameter ? 'Ø' : ''}${a.tolerance ?? ''}`;
    }
    case 'surface_finish':
      return `Surface ${a.text ?? ''}`;
    case 'balloon':
      return a.text ? `Balloon ${a.text}` : 'Balloon';
    case 'bom_table':
      return 'BOM table';
    default:
      return String(a.type ?? '').replace('_', ' ');
  }
}

// Datum letters, I, O and Q left out.
export const kDatumLetters = 'ABCDEFGHJKLMNPRSTUVWXYZ';

export function nextDatumLetter(annotations: readonly AnnotationRecord[]): string {
  const used = new Set(annotations.filter((a) => a.type === 'datum').map((a) => (a.text ?? '').trim().toUpperCase()));
  for (const l of kDatumLetters) if (!used.has(l)) return l;
  return 'A';
}

// Datum lists as typed: split at blanks, commas and bars, upper-cased.
export function splitDatums(text: string): string[] {
  return text
    .split(/[\s,|]+/)
    .map((d) => d.trim().toUpperCase())
    .filter((d) => d !== '');
}

export interface GdtForm {
  characteristic: string;
  tolerance: string;
  diameter: boolean;
  modifier: '' | 'M' | 'L';
  datums: string;
}

const kNumber = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$/;

// A number typed in a field: finite or nothing.
export function readNumber(text: string): number | null {
  if (!kNumber.test(text)) return null;
  const v = Number(text);
  return Number.isFinite(v) ? v : null;
}

export function gdtValid(form: GdtForm): boolean {
  const tol = readNumber(form.tolerance);
  if (tol === null || tol < 0) return false;
  const c = characteristic(form.characteristic);
  if (!c) return false;
  const datums = splitDatums(form.datums);
  if (c.datums === 'required' && datums.length === 0) return false;
  if (c.datums === 'none' && datums.length > 0) return false;
  return true;
}

export function datumLetterValid(text: string): boolean {
  return /^[A-Z]{1,3}$/.test(text.trim().toUpperCase());
}
