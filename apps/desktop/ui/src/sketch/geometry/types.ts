// The plain records of the page's sketch geometry: points, plane frames,
// sketch entities as the program writes them, and profile records. Sketch
// coordinates are millimetres in the plane's frame.
import type { Expr } from '../../expr/expr';

export type Vec2 = readonly [number, number];
export type Vec3 = readonly [number, number, number];
export type Polyline = Vec2[];

export type BasePlaneName = 'XY' | 'XZ' | 'YZ';

// A sketch point (x, y) lies at origin + x·u + y·v; v = normal × u.
export interface PlaneFrame {
  origin: Vec3;
  u: Vec3;
  v: Vec3;
  normal: Vec3;
}

// The program's report of a sketch plane.
export interface FrameReport {
  origin: Vec3;
  uAxis: Vec3;
  vAxis: Vec3;
  normal: Vec3;
}

// A circular arc running counter-clockwise from `start` to `end`; its radius
// is the distance from the centre to the start.
export interface Arc2 {
  center: Vec2;
  start: Vec2;
  end: Vec2;
}

interface EntityBase {
  id: string;
  construction?: boolean;
}

export interface PointEntity extends EntityBase {
  type: 'point';
  at: Vec2;
}
export interface LineEntity extends EntityBase {
  type: 'line';
  start: Vec2;
  end: Vec2;
}
export interface ArcEntity extends EntityBase {
  type: 'arc';
  center: Vec2;
  start: Vec2;
  end: Vec2;
}
export interface CircleEntity extends EntityBase {
  type: 'circle';
  center: Vec2;
  radius: number;
}
export interface SplineEntity extends EntityBase {
  type: 'spline';
  points: Vec2[];
  kind?: 'fit' | 'control';
  degree?: number;
  knots?: number[];
  weights?: number[];
  closed?: boolean;
  startTangent?: Vec2;
  endTangent?: Vec2;
}
export interface EllipseEntity extends EntityBase {
  type: 'ellipse';
  center: Vec2;
  major: Vec2;
  minorRadius: number;
}
export interface EllipticalArcEntity extends EntityBase {
  type: 'elliptical_arc';
  center: Vec2;
  major: Vec2;
  minorRadius: number;
  start: Vec2;
  end: Vec2;
}
export interface SlotEntity extends EntityBase {
  type: 'slot';
  start: Vec2;
  end: Vec2;
  width: number;
}
export interface ArcSlotEntity extends EntityBase {
  type: 'arc_slot';
  center: Vec2;
  start: Vec2;
  end: Vec2;
  width: number;
}
export interface TextEntity extends EntityBase {
  type: 'text';
  at: Vec2;
  text: string;
  height: number;
  font?: 'mono';
  bold?: boolean;
  italic?: boolean;
  angle?: number;
  align?: 'left' | 'center' | 'right';
  spacing?: number;
}
export interface ConicEntity extends EntityBase {
  type: 'conic';
  start: Vec2;
  end: Vec2;
  control: Vec2;
  rho: number;
}

export type SketchEntity =
  | PointEntity
  | LineEntity
  | ArcEntity
  | CircleEntity
  | SplineEntity
  | EllipseEntity
  | EllipticalArcEntity
  | SlotEntity
  | ArcSlotEntity
  | TextEntity
  | ConicEntity;

// Glyph loops of text entities as the program reported them, by entity id;
// a coordinate it could not compute arrives as null.
export type TextOutlines = ReadonlyMap<string, readonly (readonly (readonly (number | null)[])[])[]>;

export type ExprPoint2 = readonly [Expr, Expr];

export type PathSegment = { line: ExprPoint2 } | { arc: { through: ExprPoint2; to: ExprPoint2 } };

// Ready-made closed shapes of a profile sketch; every number may be an
// expression.
export type Profile =
  | { kind: 'rect'; center?: ExprPoint2; corner?: ExprPoint2; width: Expr; height: Expr; cornerRadius?: Expr }
  | { kind: 'circle'; center?: ExprPoint2; radius?: Expr; diameter?: Expr }
  | { kind: 'polygon'; center?: ExprPoint2; radius: Expr; sides: Expr; rotation?: Expr }
  | { kind: 'slot'; center?: ExprPoint2; length: Expr; width: Expr; angle?: Expr }
  | { kind: 'path'; start: ExprPoint2; segments: PathSegment[] };
