// The records of the sketcher: sketch content, relations and dimensions as
// the program writes them, tool states, snap and pick results, tool options,
// pointer samples, and what the solver and the sketch edits answer.
// Coordinates are sketch-plane millimetres.
import type { FrameReport, PlaneFrame, SketchEntity, Vec2 } from './geometry';

export type { SketchEntity, Vec2 } from './geometry';

// A ref names geometry: an entity id; an entity id, a full stop and a point
// name (l3.end); or `origin`, `x_axis`, `y_axis`.
export type SketchRef = string;

export interface SketchConstraint {
  id: string;
  type: string;
  refs: SketchRef[];
  [more: string]: unknown;
}

export interface SketchDimension {
  id: string;
  type: string;
  refs: SketchRef[];
  value: number | string;
  label?: Vec2;
  reference?: boolean;
  [more: string]: unknown;
}

export interface SketchContent {
  entities: SketchEntity[];
  constraints: SketchConstraint[];
  dimensions: SketchDimension[];
}

// A plane specification as a sketch feature stores it ({base: "XY"}, a face,
// origin and normal, a reference plane); passed to the program untouched.
export type SketchPlaneSpec = Record<string, unknown>;

export type ToolName =
  | 'select' | 'line' | 'centerline' | 'rect' | 'rectCenter' | 'circle' | 'arc3' | 'arcTangent'
  | 'spline' | 'splineControl' | 'ellipse' | 'ellipticalArc' | 'slot' | 'slotOverall' | 'arcSlot'
  | 'conic' | 'text' | 'point' | 'dimension'
  | 'trim' | 'extend' | 'split' | 'fillet' | 'chamfer' | 'offset' | 'project';

export type SnapKind = 'origin' | 'point' | 'center' | 'midpoint' | 'curve' | 'grid' | 'free';

export interface SnapResult {
  at: Vec2;
  kind: SnapKind;
  // For origin, point and centre snaps: the ref of the point snapped to.
  ref?: SketchRef;
  // For midpoint and curve snaps: the entity, and for curve snaps its type.
  entity?: string;
  entityType?: string;
  // Aligned horizontally or vertically with the previous click.
  hv?: 'h' | 'v';
}

export type PickResult = { kind: 'point'; ref: SketchRef; at: Vec2 } | { kind: 'entity'; id: string };

export interface ToolState {
  tool: ToolName;
  clicks: SnapResult[];
  picks: SketchRef[];
  chainFrom?: SketchRef;
  chainStart?: SketchRef;
}

export interface TextOptions {
  text: string;
  height: number;
  font: string;
  bold: boolean;
  italic: boolean;
}

export interface ToolOptions {
  text: TextOptions;
  filletRadius: number;
  chamferDistance: number;
  offsetDistance: number;
  offsetBoth: boolean;
  conicRho: number;
}

export type HintTone = 'info' | 'warn' | 'error';
export interface SketchHint {
  text: string;
  tone: HintTone;
}

// What the overlay builds from one pointer event.
export interface PointerSample {
  at: Vec2;
  // Pointer tolerance in millimetres.
  tol: number;
  // Shift, Command or Control held.
  shift: boolean;
  // Grid step in millimetres.
  grid: number;
  // For the project tool: a model-space point on the model edge under the
  // pointer.
  modelEdge?: readonly [number, number, number] | null;
}

// The dragged target of a drag solve.
export interface DragTarget {
  entityId: string;
  point: Vec2;
  grab?: Vec2;
}

export type SolveStatus = 'fully_constrained' | 'under_constrained' | 'over_constrained' | 'failed';

export interface SolveReport {
  status: SolveStatus;
  solved: boolean;
  dof: number;
  iterations?: number;
  maxResidual?: number;
  redundant: string[];
  conflicting: string[];
  underConstrained: string[];
  message?: string;
  [more: string]: unknown;
}

export interface TextOutline {
  id: string;
  loops: (number | null)[][][];
}

// The answer of a solve as the editing hook hands it to the editor.
export interface SolveOutcome {
  entities: SketchEntity[];
  report: SolveReport;
  regions?: number;
  openSegments?: string[];
  profileError?: string | null;
  frame?: FrameReport | null;
  outlines?: TextOutline[];
}

// The answer of a sketch edit.
export interface EditOutcome extends SolveOutcome {
  constraints: SketchConstraint[];
  dimensions: SketchDimension[];
  created?: string[];
  notes?: string[];
}

// An edit the editor asks the program to carry out, tagged by `edit`.
export type SketchEdit = { edit: string; [member: string]: unknown };

// The content the editor sends with a solve or an edit.
export interface SketchRequest extends SketchContent {
  plane: SketchPlaneSpec;
  profiles?: unknown[];
}

export type SolveFunction = (sketch: SketchRequest, dragged: DragTarget | null) => Promise<SolveOutcome>;
export type EditFunction = (sketch: SketchRequest, edits: SketchEdit[]) => Promise<EditOutcome>;

// The editor's observable state.
export interface SketchEditorState {
  plane: SketchPlaneSpec;
  frame: PlaneFrame | null;
  content: SketchContent;
  profiles: unknown[] | null;
  past: SketchContent[];
  future: SketchContent[];
  tool: ToolState;
  construction: boolean;
  gridSnap: boolean;
  // Entity ids, named point refs (l3.end), "k:" + relation id, "d:" +
  // dimension id.
  selection: string[];
  report: SolveReport | null;
  regions: number;
  openSegments: string[];
  profileError: string | null;
  dirty: boolean;
  hint: SketchHint | null;
  editingDim: string | null;
  cursor: SnapResult | null;
  hover: PickResult | null;
  dragging: boolean;
  opts: ToolOptions;
  outlines: ReadonlyMap<string, (number | null)[][][]>;
  trimPath: Vec2[] | null;
  canEdit: boolean;
}

export interface SketchEditorInit {
  plane?: SketchPlaneSpec | null;
  frame?: PlaneFrame | null;
  entities?: SketchEntity[];
  constraints?: SketchConstraint[];
  dimensions?: SketchDimension[];
  profiles?: unknown[] | null;
}

export interface CommitOptions {
  before?: SketchContent;
  added?: Iterable<string>;
  strict?: boolean;
  okHint?: string;
  // The change completes the newest undo step instead of adding one (a new
  // dimension's typed value belongs to placing it), when that step's
  // content is still `before`.
  completesNewest?: boolean;
}

// The sketch feature record the editor hands to the part.
export interface SketchFeatureRecord {
  type: 'sketch';
  plane: SketchPlaneSpec;
  name?: string;
  profiles?: unknown[];
  entities?: SketchEntity[];
  constraints?: SketchConstraint[];
  dimensions?: SketchDimension[];
}
