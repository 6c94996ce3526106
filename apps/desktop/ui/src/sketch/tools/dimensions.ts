// Smart dimensions (which dimension a pick means and its measured value) and
// the relations that fit a selection.
import type { PickResult, SketchDimension, SketchEntity, SketchRef, ToolState, Vec2 } from '../types';
import { refKind, refPoint, relationLabel } from './refs';

export interface InferredDimension {
  type: string;
  refs: SketchRef[];
  value: number;
  label: Vec2;
}

export interface DimensionClickResult {
  state: ToolState;
  hint?: string;
  dimension?: InferredDimension;
}

export const kDimensionHints = {
  incompatible: 'These two items cannot be dimensioned together',
  start: 'Pick a line, circle, arc or two points to dimension',
  none: 'Pick a line, circle, arc or two points',
} as const;

// Lines whose cross product over the product of their lengths is below this
// are parallel.
const kParallel = 1e-6;

const hyp = (a: Vec2, b: Vec2) => Math.hypot(a[0] - b[0], a[1] - b[1]);
const isCircular = (k: string | null) => k === 'circle' || k === 'arc';

function entityOf(entities: readonly SketchEntity[], id: string): SketchEntity | undefined {
  for (const e of entities) if (e.id === id) return e;
  return undefined;
}

// A line ref's two points; the axes are lines through the origin.
function lineOf(entities: readonly SketchEntity[], ref: SketchRef): [Vec2, Vec2] | null {
  if (ref === 'x_axis') return [[0, 0], [1, 0]];
  if (ref === 'y_axis') return [[0, 0], [0, 1]];
  const e = entityOf(entities, ref);
  return e && e.type === 'line' ? [e.start, e.end] : null;
}

function circleOf(entities: readonly SketchEntity[], ref: SketchRef): { center: Vec2; radius: number } | null {
  const e = entityOf(entities, ref);
  if (!e) return null;
  if (e.type === 'circle') return { center: e.center, radius: e.radius };
  if (e.type === 'arc' || e.type === 'arc_slot') return { center: e.center, radius: hyp(e.start, e.center) };
  return null;
}

function pointLineDistance(p: Vec2, [a, b]: [Vec2, Vec2]): number | null {
  const l = hyp(a, b);
  if (!(l > 0)) return null;
  return Math.abs((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / l;
}

export function measureDimension(d: Pick<SketchDimension, 'type' | 'refs'>, entities: readonly SketchEntity[]): number | null {
  const [r0, r1] = d.refs;
  const e0 = r0 !== undefined ? entityOf(entities, r0) : undefined;
  switch (d.type) {
    case 'length':
      if (!e0) return null;
      if (e0.type === 'line' || e0.type === 'slot') return hyp(e0.start, e0.end);
      if (e0.type === 'ellipse' || e0.type === 'elliptical_arc') return 2 * hyp(e0.major, e0.center);
      return null;
    case 'radius':
    case 'diameter': {
      const c = r0 !== undefined ? circleOf(entities, r0) : null;
      if (!c) return null;
      return d.type === 'radius' ? c.radius : 2 * c.radius;
    }
    case 'horizontal_distance':
    case 'vertical_distance': {
      const p = r0 !== undefined ? refPoint(entities, r0) : null;
      const q = r1 !== undefined ? refPoint(entities, r1) : null;
      if (!p || !q) return null;
      return Math.abs(d.type === 'horizontal_distance' ? q[0] - p[0] : q[1] - p[1]);
    }
    case 'distance': {
      if (r0 === undefined || r1 === undefined) return null;
      const k0 = refKind(entities, r0);
      const k1 = refKind(entities, r1);
      if (k0 === 'point' && k1 === 'point') return hyp(refPoint(entities, r0)!, refPoint(entities, r1)!);
      if (k0 === 'point' && k1 === 'line') return pointLineDistance(refPoint(entities, r0)!, lineOf(entities, r1)!);
      if (k0 === 'line' && k1 === 'point') return pointLineDistance(refPoint(entities, r1)!, lineOf(entities, r0)!);
      if (k0 === 'line' && k1 === 'line') return pointLineDistance(lineOf(entities, r1)![0], lineOf(entities, r0)!);
      const pointCircle = (p: SketchRef, c: SketchRef) => {
        const circle = circleOf(entities, c);
        const at = refPoint(entities, p);
        return circle && at ? Math.abs(hyp(at, circle.center) - circle.radius) : null;
      };
      if (k0 === 'point' && isCircular(k1)) return pointCircle(r0, r1);
      if (isCircular(k0) && k1 === 'point') return pointCircle(r1, r0);
      return null;
    }
    case 'major_radius':
      return e0 && (e0.type === 'ellipse' || e0.type === 'elliptical_arc') ? hyp(e0.major, e0.center) : null;
    case 'minor_radius':
      return e0 && (e0.type === 'ellipse' || e0.type === 'elliptical_arc') ? e0.minorRadius : null;
    case 'width':
      return e0 && (e0.type === 'slot' || e0.type === 'arc_slot') ? e0.width : null;
    case 'angle': {
      const a = r0 !== undefined ? lineOf(entities, r0) : null;
      const b = r1 !== undefined ? lineOf(entities, r1) : null;
      if (!a || !b) return null;
      const u: Vec2 = [a[1][0] - a[0][0], a[1][1] - a[0][1]];
      const v: Vec2 = [b[1][0] - b[0][0], b[1][1] - b[0][1]];
      const lu = Math.hypot(u[0], u[1]);
      const lv = Math.hypot(v[0], v[1]);
      if (!(lu > 0 && lv > 0)) return null;
      const cos = Math.min(1, Math.max(-1, (u[0] * v[0] + u[1] * v[1]) / (lu * lv)));
      return (Math.acos(cos) * 180) / Math.PI;
    }
    default:
      return null;
  }
}

const within = (x: number, a: number, b: number) => x >= Math.min(a, b) && x <= Math.max(a, b);

export function inferDimension(refs: readonly SketchRef[], at: Vec2, entities: readonly SketchEntity[]): InferredDimension | null {
  let type: string | null = null;
  let ordered: SketchRef[] = [...refs];
  if (refs.length === 1) {
    const k = refKind(entities, refs[0]);
    type = k === 'line' && refs[0] !== 'x_axis' && refs[0] !== 'y_axis' ? 'length' : k === 'circle' ? 'diameter' : k === 'arc' ? 'radius' : null;
  } else if (refs.length === 2) {
    const [a, b] = refs;
    const ka = refKind(entities, a);
    const kb = refKind(entities, b);
    if (ka === 'point' && kb === 'point') {
      const p = refPoint(entities, a)!;
      const q = refPoint(entities, b)!;
      const inX = within(at[0], p[0], q[0]);
      const inY = within(at[1], p[1], q[1]);
      type = inX && !inY ? 'horizontal_distance' : inY && !inX ? 'vertical_distance' : 'distance';
    } else if ((ka === 'point' && kb === 'line') || (ka === 'line' && kb === 'point')) {
      type = 'distance';
      ordered = ka === 'point' ? [a, b] : [b, a];
    } else if (ka === 'line' && kb === 'line') {
      const la = lineOf(entities, a);
      const lb = lineOf(entities, b);
      if (!la || !lb) return null;
      const u: Vec2 = [la[1][0] - la[0][0], la[1][1] - la[0][1]];
      const v: Vec2 = [lb[1][0] - lb[0][0], lb[1][1] - lb[0][1]];
      const denominator = Math.hypot(u[0], u[1]) * Math.hypot(v[0], v[1]);
      if (!(denominator > 0)) return null;
      type = Math.abs(u[0] * v[1] - u[1] * v[0]) / denominator < kParallel ? 'distance' : 'angle';
    } else if ((ka === 'point' && isCircular(kb)) || (isCircular(ka) && kb === 'point')) {
      type = 'distance';
      ordered = ka === 'point' ? [a, b] : [b, a];
    }
  }
  if (type === null) return null;
  const value = measureDimension({ type, refs: ordered }, entities);
  if (value === null || !Number.isFinite(value)) return null;
  return { type, refs: ordered, value: Math.round(value * 1000) / 1000, label: [at[0], at[1]] };
}

const pickRef = (pick: PickResult | SketchRef | null): SketchRef | null =>
  pick === null ? null : typeof pick === 'string' ? pick : pick.kind === 'point' ? pick.ref : pick.id;

export function dimensionClick(state: ToolState, pick: PickResult | SketchRef | null, at: Vec2, entities: readonly SketchEntity[]): DimensionClickResult {
  const ref = pickRef(pick);
  if (ref !== null) {
    if (state.picks.includes(ref)) return { state };
    const picks = state.picks.length >= 2 ? [ref] : [...state.picks, ref];
    if (picks.length === 2 && inferDimension(picks, at, entities) === null) {
      return { state: { ...state, picks: [ref] }, hint: kDimensionHints.incompatible };
    }
    return { state: { ...state, picks } };
  }
  if (state.picks.length === 0) return { state, hint: kDimensionHints.start };
  const dimension = inferDimension(state.picks, at, entities);
  const cleared = { ...state, picks: [] };
  return dimension ? { state: cleared, dimension } : { state: cleared, hint: kDimensionHints.none };
}

export interface RelationChoice {
  type: string;
  refs: SketchRef[];
  label: string;
}

export function relationsFor(refs: readonly SketchRef[], entities: readonly SketchEntity[]): RelationChoice[] {
  const kinds = refs.map((r) => refKind(entities, r));
  if (refs.length === 0 || kinds.some((k) => k === null)) return [];
  const n = refs.length;
  const out: RelationChoice[] = [];
  const offer = (type: string, which: readonly SketchRef[]) => out.push({ type, refs: [...which], label: relationLabel(type) });
  const all = (k: (x: string | null) => boolean) => kinds.every(k);
  const indexOf = (k: (x: string | null) => boolean) => kinds.findIndex(k);
  if (all((k) => k === 'line')) {
    offer('horizontal', refs);
    offer('vertical', refs);
    if (n >= 2) offer('parallel', refs);
    if (n === 2) offer('perpendicular', refs);
    if (n >= 2) offer('equal', refs);
  }
  if (n >= 2 && all((k) => k === 'point')) {
    offer('coincident', refs);
    if (n === 2) {
      offer('horizontal', refs);
      offer('vertical', refs);
    }
  }
  if (n === 2) {
    const p = indexOf((k) => k === 'point');
    const l = indexOf((k) => k === 'line');
    const c = indexOf(isCircular);
    if (p >= 0 && l >= 0) {
      offer('coincident', [refs[p], refs[l]]);
      offer('midpoint', [refs[p], refs[l]]);
    }
    if (p >= 0 && c >= 0) offer('coincident', [refs[p], refs[c]]);
    if (l >= 0 && c >= 0) offer('tangent', [refs[l], refs[c]]);
  }
  if (n >= 2 && all(isCircular)) {
    offer('equal', refs);
    offer('concentric', refs);
    if (n === 2) offer('tangent', refs);
  }
  if (n === 3) {
    const points = refs.filter((_, i) => kinds[i] === 'point');
    const lines = refs.filter((_, i) => kinds[i] === 'line');
    if (points.length === 2 && lines.length === 1) offer('symmetric', [points[0], points[1], lines[0]]);
  }
  offer('fix', refs);
  return out;
}
