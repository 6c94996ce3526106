// The closed loops of ready-made profile records (rectangles, circles,
// polygons, slots and paths of lines and arcs), for the previews of profile
// sketches and the viewer's sketch lines. Every value may be an expression;
// a record that cannot be built becomes an error with its label and the
// others go on.
import { evaluateExpr, type Expr, type ExprScope } from '../../expr/expr';
import { arcThroughPoints, cross2, signedArea, sub2 } from './arcs';
import { roundCoord } from './misc';
import type { Vec2 } from './types';

export interface ProfileLoop {
  // Position of the profile record in the input list.
  index: number;
  // The loop's vertices, without repeating the first.
  points: Vec2[];
  hole: boolean;
}

export interface ProfileLoopsResult {
  loops: ProfileLoop[];
  errors: { index: number; message: string }[];
}

export class ProfileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ProfileError';
  }
}

const kDeg = Math.PI / 180;
const kTwoPi = 2 * Math.PI;
// A path ending this close to its start is closed; an enclosed area below
// this encloses nothing; a corner radius needs this margin below half a side.
const kPathClose = 1e-6;
const kMinArea = 1e-6;
const kRadiusMargin = 1e-6;

type Rec = Readonly<Record<string, unknown>>;

const isEmpty = (v: unknown) => v === undefined || v === null || v === '';

class Evaluator {
  constructor(
    readonly label: string,
    private readonly scope: ExprScope,
  ) {}

  // A value labelled L: its default when absent, else "L is required";
  // "L: message" when it does not evaluate.
  value(raw: unknown, label: string, fallback?: number): number {
    if (isEmpty(raw)) {
      if (fallback !== undefined) return fallback;
      throw new ProfileError(`${label} is required`);
    }
    if (typeof raw !== 'number' && typeof raw !== 'string') throw new ProfileError(`${label}: not a number or an expression`);
    try {
      return evaluateExpr(raw as Expr, this.scope);
    } catch (e) {
      throw new ProfileError(`${label}: ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  field(record: Rec, name: string, fallback?: number): number {
    return this.value(record[name], `${this.label} ${name}`, fallback);
  }

  positive(record: Rec, name: string): number {
    const v = this.field(record, name);
    return this.checkPositive(v, name);
  }

  checkPositive(v: number, name: string): number {
    if (!(v > 0)) throw new ProfileError(`${this.label}: ${name} must be greater than 0 (got ${roundCoord(v)})`);
    return v;
  }

  point(raw: unknown, name: string, fallback?: Vec2): Vec2 {
    if (isEmpty(raw)) {
      if (fallback) return fallback;
      throw new ProfileError(`${this.label}: ${name} is required`);
    }
    const pair = Array.isArray(raw) ? raw : [];
    return [this.value(pair[0], `${this.label} ${name} u`), this.value(pair[1], `${this.label} ${name} v`)];
  }
}

// Points of the circular arc from `from` around c over the signed sweep,
// n steps for a full turn, without the first point; the last point is
// exactly `to`.
function arcPoints(c: Vec2, from: Vec2, to: Vec2, sweep: number, n: number): Vec2[] {
  const steps = Math.max(2, Math.ceil((Math.abs(sweep) / kTwoPi) * n));
  const r = Math.hypot(from[0] - c[0], from[1] - c[1]);
  const a0 = Math.atan2(from[1] - c[1], from[0] - c[0]);
  const out: Vec2[] = [];
  for (let i = 1; i < steps; ++i) {
    const a = a0 + (sweep * i) / steps;
    out.push([c[0] + r * Math.cos(a), c[1] + r * Math.sin(a)]);
  }
  out.push(to);
  return out;
}

function circleLoop(c: Vec2, r: number, n: number, a0 = 0): Vec2[] {
  const steps = Math.max(2, Math.ceil(n));
  const out: Vec2[] = [];
  for (let i = 0; i < steps; ++i) {
    const a = a0 + (kTwoPi * i) / steps;
    out.push([c[0] + r * Math.cos(a), c[1] + r * Math.sin(a)]);
  }
  return out;
}

function insidePolygon(p: Vec2, poly: readonly Vec2[]): boolean {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const a = poly[i];
    const b = poly[j];
    if (a[1] > p[1] !== b[1] > p[1] && p[0] < ((b[0] - a[0]) * (p[1] - a[1])) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside;
}

function rectLoop(ev: Evaluator, rec: Rec, n: number): Vec2[] {
  const width = ev.positive(rec, 'width');
  const height = ev.positive(rec, 'height');
  let x0: number;
  let y0: number;
  if (!isEmpty(rec.corner) && isEmpty(rec.center)) {
    [x0, y0] = ev.point(rec.corner, 'corner');
  } else {
    const c = ev.point(rec.center, 'center', [0, 0]);
    x0 = c[0] - width / 2;
    y0 = c[1] - height / 2;
  }
  const r = ev.field(rec, 'cornerRadius', 0);
  if (r < 0) throw new ProfileError(`${ev.label}: corner radius must not be negative`);
  const half = Math.min(width, height) / 2;
  if (r > 0 && !(r < half - kRadiusMargin)) {
    throw new ProfileError(`${ev.label}: corner radius must be less than half the smaller side (${roundCoord(half)})`);
  }
  const x1 = x0 + width;
  const y1 = y0 + height;
  if (r <= kRadiusMargin) {
    return [
      [x0, y0],
      [x1, y0],
      [x1, y1],
      [x0, y1],
    ];
  }
  // Four shortened sides, each followed by its quarter arc.
  const out: Vec2[] = [];
  // Centre, start and end of each quarter arc; the side ends are exact.
  const corners: [Vec2, Vec2, Vec2][] = [
    [[x1 - r, y0 + r], [x1 - r, y0], [x1, y0 + r]],
    [[x1 - r, y1 - r], [x1, y1 - r], [x1 - r, y1]],
    [[x0 + r, y1 - r], [x0 + r, y1], [x0, y1 - r]],
    [[x0 + r, y0 + r], [x0, y0 + r], [x0 + r, y0]],
  ];
  for (const [c, from, to] of corners) out.push(from, ...arcPoints(c, from, to, Math.PI / 2, n));
  // The loop starts where the bottom side does, as the plain rectangle.
  out.unshift(out.pop()!);
  return out;
}

function slotLoop(ev: Evaluator, rec: Rec, n: number): Vec2[] {
  const c = ev.point(rec.center, 'center', [0, 0]);
  const length = ev.positive(rec, 'length');
  const width = ev.positive(rec, 'width');
  const angle = ev.field(rec, 'angle', 0) * kDeg;
  const l = length / 2;
  const w = width / 2;
  const local: Vec2[] = [[-l, -w]];
  local.push([l, -w], ...arcPoints([l, 0], [l, -w], [l, w], Math.PI, n).slice(0, -1));
  local.push([l, w], [-l, w], ...arcPoints([-l, 0], [-l, w], [-l, -w], Math.PI, n).slice(0, -1));
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return local.map(([x, y]) => [c[0] + x * cos - y * sin, c[1] + x * sin + y * cos]);
}

function pathLoop(ev: Evaluator, rec: Rec, n: number): Vec2[] {
  const start = ev.point(rec.start, 'start');
  const segments = Array.isArray(rec.segments) ? (rec.segments as unknown[]) : [];
  if (segments.length === 0) throw new ProfileError(`${ev.label}: a path needs at least one segment`);
  const out: Vec2[] = [start];
  let current = start;
  segments.forEach((raw, i) => {
    const k = i + 1;
    const seg = (raw && typeof raw === 'object' ? raw : {}) as Rec;
    if ('line' in seg) {
      current = ev.point(seg.line, `segment ${k}`);
      out.push(current);
    } else if ('arc' in seg && seg.arc && typeof seg.arc === 'object') {
      const arc = seg.arc as Rec;
      const through = ev.point(arc.through, `segment ${k} through`);
      const to = ev.point(arc.to, `segment ${k} end`);
      const turn = cross2(sub2(through, current), sub2(to, through));
      const circle = Math.abs(turn) < 1e-6 ? null : arcThroughPoints(current, through, to);
      if (!circle) throw new ProfileError(`${ev.label} segment ${k}: arc points are collinear`);
      const c = circle.center;
      const a0 = Math.atan2(current[1] - c[1], current[0] - c[0]);
      const a1 = Math.atan2(to[1] - c[1], to[0] - c[0]);
      let ccw = (a1 - a0) % kTwoPi;
      if (ccw <= 0) ccw += kTwoPi;
      // A left turn through the middle point runs counter-clockwise.
      const sweep = turn > 0 ? ccw : ccw - kTwoPi;
      out.push(...arcPoints(c, current, to, sweep, n));
      current = to;
    } else {
      throw new ProfileError(`${ev.label}: segment ${k} must be a line or an arc`);
    }
  });
  if (Math.hypot(current[0] - start[0], current[1] - start[1]) <= kPathClose) out.pop();
  if (Math.abs(signedArea(out)) < kMinArea) throw new ProfileError(`${ev.label}: the path encloses no area`);
  return out;
}

function profileLoop(profile: unknown, index: number, scope: ExprScope, n: number): Vec2[] {
  const label = `Profile ${index + 1}`;
  const ev = new Evaluator(label, scope);
  const rec = (profile && typeof profile === 'object' ? profile : {}) as Rec;
  switch (rec.kind) {
    case 'rect':
      return rectLoop(ev, rec, n);
    case 'circle': {
      const c = ev.point(rec.center, 'center', [0, 0]);
      const r = isEmpty(rec.radius) && !isEmpty(rec.diameter) ? ev.checkPositive(ev.field(rec, 'diameter'), 'diameter') / 2 : ev.positive(rec, 'radius');
      return circleLoop(c, r, n);
    }
    case 'polygon': {
      const c = ev.point(rec.center, 'center', [0, 0]);
      const sides = Math.round(ev.field(rec, 'sides'));
      if (!(sides >= 3)) throw new ProfileError(`${label}: a polygon needs at least 3 sides`);
      const r = ev.positive(rec, 'radius');
      const rotation = ev.field(rec, 'rotation', 0) * kDeg;
      return circleLoop(c, r, sides, rotation);
    }
    case 'slot':
      return slotLoop(ev, rec, n);
    case 'path':
      return pathLoop(ev, rec, n);
    default:
      throw new ProfileError(`${label}: unknown profile kind "${String(rec.kind)}"`);
  }
}

// `scope` resolves parameter names as the expression fields do.
export function profileLoops(profiles: readonly unknown[], scope?: ExprScope, segmentsPerTurn = 48): ProfileLoopsResult {
  const built: { index: number; points: Vec2[]; area: number }[] = [];
  const errors: ProfileLoopsResult['errors'] = [];
  profiles.forEach((profile, index) => {
    try {
      const points = profileLoop(profile, index, scope, segmentsPerTurn);
      built.push({ index, points, area: Math.abs(signedArea(points)) });
    } catch (e) {
      errors.push({ index, message: e instanceof Error ? e.message : String(e) });
    }
  });
  const loops = built.map((loop) => {
    let count = 0;
    for (const other of built) if (other !== loop && other.area > loop.area && insidePolygon(loop.points[0], other.points)) ++count;
    return { index: loop.index, points: loop.points, hole: count % 2 === 1 };
  });
  return { loops, errors };
}
