// Snapping the pointer to sketch geometry, the grid and the horizontal or
// vertical through the previous click; picking geometry under the pointer.
import { type Arc2, distanceToArc, distanceToSegment, nearestOnPolyline, sampleArc, sampleEntity, textBox } from '../geometry';
import type { PickResult, SketchEntity, SnapResult, Vec2 } from '../types';
import { type SnapPoint, snapPointsOf } from './refs';

export interface SnapOptions {
  entities: readonly SketchEntity[];
  tol: number;
  grid?: number;
  from?: Vec2 | null;
}

// An entity point wins a tie with the origin.
const kEntityPointBias = 0.999;
// Alignment with the previous click: within 4° of horizontal or vertical.
const kAlignDegrees = 4;

// Math.sqrt rather than Math.hypot: this runs thousands of times per
// pointer move.
const hyp = (a: Vec2, b: Vec2) => {
  const dx = a[0] - b[0];
  const dy = a[1] - b[1];
  return Math.sqrt(dx * dx + dy * dy);
};

function segmentDistance(p: Vec2, a: Vec2, b: Vec2): number {
  const ax = b[0] - a[0];
  const ay = b[1] - a[1];
  const px = p[0] - a[0];
  const py = p[1] - a[1];
  const l2 = ax * ax + ay * ay;
  const t = l2 > 0 ? Math.min(1, Math.max(0, (px * ax + py * ay) / l2)) : 0;
  const dx = px - ax * t;
  const dy = py - ay * t;
  return Math.sqrt(dx * dx + dy * dy);
}

// Entities are immutable records, so their named points, sampled polylines
// and the box around those are kept per record: a pointer move then builds
// nothing that an earlier move built.
interface Sampled {
  lines: Vec2[][];
  box: [number, number, number, number];
}
const pointCache = new WeakMap<SketchEntity, SnapPoint[]>();
const sampledCache = new WeakMap<SketchEntity, Sampled>();
function pointsOf(e: SketchEntity): SnapPoint[] {
  let points = pointCache.get(e);
  if (!points) {
    points = snapPointsOf(e);
    pointCache.set(e, points);
  }
  return points;
}
function sampledOf(e: SketchEntity): Sampled {
  let s = sampledCache.get(e);
  if (!s) {
    const lines = e.type === 'text' ? [textBox(e)] : sampleEntity(e);
    const box: [number, number, number, number] = [Infinity, Infinity, -Infinity, -Infinity];
    for (const line of lines) {
      for (const q of line) {
        box[0] = Math.min(box[0], q[0]);
        box[1] = Math.min(box[1], q[1]);
        box[2] = Math.max(box[2], q[0]);
        box[3] = Math.max(box[3], q[1]);
      }
    }
    s = { lines, box };
    sampledCache.set(e, s);
  }
  return s;
}

// Distance from p to a box (0 inside).
const boxDistance = (p: Vec2, b: readonly number[]) => Math.hypot(Math.max(b[0] - p[0], 0, p[0] - b[2]), Math.max(b[1] - p[1], 0, p[1] - b[3]));

function nearestOnSampled(e: SketchEntity, p: Vec2, within = Infinity): { d: number; at: Vec2 } | null {
  const sampled = sampledOf(e);
  if (boxDistance(p, sampled.box) > within) return null;
  let best: { d: number; at: Vec2 } | null = null;
  for (const line of sampled.lines) {
    const n = nearestOnPolyline(p, line);
    if (n && (!best || n.d < best.d)) best = n;
  }
  return best;
}

const arcOf = (e: { center: Vec2; start: Vec2; end: Vec2 }): Arc2 => ({ center: e.center, start: e.start, end: e.end });

export function distanceToEntity(e: SketchEntity, p: Vec2): number {
  switch (e.type) {
    case 'point':
      return hyp(p, e.at);
    case 'line':
      return distanceToSegment(p, e.start, e.end);
    case 'arc':
      return distanceToArc(p, arcOf(e));
    case 'circle':
      return Math.abs(hyp(p, e.center) - e.radius);
    default:
      return nearestOnSampled(e, p)?.d ?? Number.POSITIVE_INFINITY;
  }
}

// The nearest point of a non-point entity, for a curve snap.
function nearestOn(e: SketchEntity, p: Vec2): Vec2 {
  switch (e.type) {
    case 'line': {
      const ax = e.end[0] - e.start[0];
      const ay = e.end[1] - e.start[1];
      const l2 = ax * ax + ay * ay;
      if (!(l2 > 0)) return e.start;
      const t = Math.min(1, Math.max(0, ((p[0] - e.start[0]) * ax + (p[1] - e.start[1]) * ay) / l2));
      return [e.start[0] + ax * t, e.start[1] + ay * t];
    }
    case 'arc':
    case 'circle': {
      // On the full circle, even beyond an arc's ends.
      const r = e.type === 'circle' ? e.radius : hyp(e.start, e.center);
      const dx = p[0] - e.center[0];
      const dy = p[1] - e.center[1];
      const d = Math.hypot(dx, dy);
      if (d === 0) return [e.center[0] + r, e.center[1]];
      return [e.center[0] + (dx / d) * r, e.center[1] + (dy / d) * r];
    }
    default:
      return nearestOnSampled(e, p)?.at ?? p;
  }
}

// The distance that snapping and picking use; curves sampled as polylines
// farther than `within` by their box count as out of reach.
function curveDistance(e: SketchEntity, p: Vec2, within: number): number {
  switch (e.type) {
    case 'point':
      return hyp(p, e.at);
    case 'line':
      return segmentDistance(p, e.start, e.end);
    case 'circle':
      return Math.abs(hyp(p, e.center) - e.radius);
    case 'arc': {
      // No point of the arc is nearer than its circle.
      if (Math.abs(hyp(p, e.center) - hyp(e.start, e.center)) > within) return Number.POSITIVE_INFINITY;
      return distanceToArc(p, arcOf(e));
    }
    default:
      return nearestOnSampled(e, p, within)?.d ?? Number.POSITIVE_INFINITY;
  }
}

// The entities of one list laid out flat for the pointer: named points,
// line midpoints and the simple curves as numbers, in content order. Kept
// per list and checked entity by entity, so a list changed in place is
// laid out again.
interface Flat {
  entities: SketchEntity[];
  px: Float64Array;
  py: Float64Array;
  points: SnapPoint[];
  mx: Float64Array;
  my: Float64Array;
  midOf: string[];
  // Per entity: 0 point (skipped), 1 line, 2 circle, 3 arc, 4 sampled; four
  // numbers each (line: ends; circle and arc: centre and radius).
  kind: Uint8Array;
  geo: Float64Array;
}
const flatCache = new WeakMap<readonly SketchEntity[], Flat>();

function flatOf(entities: readonly SketchEntity[]): Flat {
  const cached = flatCache.get(entities);
  if (cached && cached.entities.length === entities.length && cached.entities.every((e, i) => e === entities[i])) return cached;
  const points: SnapPoint[] = [];
  const midOf: string[] = [];
  const mids: number[] = [];
  const n = entities.length;
  const kind = new Uint8Array(n);
  const geo = new Float64Array(4 * n);
  entities.forEach((e, i) => {
    for (const sp of pointsOf(e)) points.push(sp);
    const g = 4 * i;
    switch (e.type) {
      case 'point':
        kind[i] = 0;
        break;
      case 'line':
        kind[i] = 1;
        geo.set([e.start[0], e.start[1], e.end[0], e.end[1]], g);
        midOf.push(e.id);
        mids.push((e.start[0] + e.end[0]) / 2, (e.start[1] + e.end[1]) / 2);
        break;
      case 'circle':
        kind[i] = 2;
        geo.set([e.center[0], e.center[1], e.radius], g);
        break;
      case 'arc':
        kind[i] = 3;
        geo.set([e.center[0], e.center[1], hyp(e.start, e.center)], g);
        break;
      default:
        kind[i] = 4;
    }
  });
  const flat: Flat = {
    entities: [...entities],
    px: Float64Array.from(points, (q) => q.at[0]),
    py: Float64Array.from(points, (q) => q.at[1]),
    points,
    mx: Float64Array.from({ length: midOf.length }, (_, k) => mids[2 * k]),
    my: Float64Array.from({ length: midOf.length }, (_, k) => mids[2 * k + 1]),
    midOf,
    kind,
    geo,
  };
  flatCache.set(entities, flat);
  return flat;
}

export function snapPoint(p: Vec2, opts: SnapOptions): SnapResult {
  const { entities, tol } = opts;
  const flat = flatOf(entities);
  const [x, y] = p;
  // 1. Points: the origin, then every named point in content order.
  let best = tol;
  let point: SnapResult | null = null;
  const dOrigin = Math.sqrt(x * x + y * y);
  if (dOrigin <= best) {
    best = dOrigin;
    point = { at: [0, 0], kind: 'origin', ref: 'origin' };
  }
  let hit = -1;
  for (let i = 0; i < flat.px.length; ++i) {
    const dx = flat.px[i] - x;
    const dy = flat.py[i] - y;
    const d = Math.sqrt(dx * dx + dy * dy) * kEntityPointBias;
    if (d <= best) {
      best = d;
      hit = i;
    }
  }
  if (hit >= 0) {
    const sp = flat.points[hit];
    return { at: sp.at, kind: sp.kind === 'center' ? 'center' : 'point', ref: sp.ref };
  }
  if (point) return point;
  // 2. Midpoints of lines.
  best = tol;
  hit = -1;
  for (let i = 0; i < flat.mx.length; ++i) {
    const dx = flat.mx[i] - x;
    const dy = flat.my[i] - y;
    const d = Math.sqrt(dx * dx + dy * dy);
    if (d <= best) {
      best = d;
      hit = i;
    }
  }
  if (hit >= 0) return { at: [flat.mx[hit], flat.my[hit]], kind: 'midpoint', entity: flat.midOf[hit] };
  // 3. Curves.
  best = tol;
  let curve: SketchEntity | null = null;
  const { kind, geo } = flat;
  for (let i = 0; i < kind.length; ++i) {
    const k = kind[i];
    if (k === 0) continue;
    const g = 4 * i;
    let d: number;
    if (k === 1) {
      const ax = geo[g + 2] - geo[g];
      const ay = geo[g + 3] - geo[g + 1];
      const px = x - geo[g];
      const py = y - geo[g + 1];
      const l2 = ax * ax + ay * ay;
      const t = l2 > 0 ? Math.min(1, Math.max(0, (px * ax + py * ay) / l2)) : 0;
      const dx = px - ax * t;
      const dy = py - ay * t;
      d = Math.sqrt(dx * dx + dy * dy);
    } else if (k === 2 || k === 3) {
      const dx = x - geo[g];
      const dy = y - geo[g + 1];
      d = Math.abs(Math.sqrt(dx * dx + dy * dy) - geo[g + 2]);
      // No point of an arc is nearer than its circle.
      if (k === 3 && d <= best) d = curveDistance(entities[i], p, best);
    } else d = curveDistance(entities[i], p, best);
    if (d <= best) {
      best = d;
      curve = entities[i];
    }
  }
  // 4.–6. Alignment with the previous click; a curve snap drops it.
  let s: Vec2 = curve ? nearestOn(curve, p) : p;
  let hv: 'h' | 'v' | undefined;
  const from = opts.from;
  if (from && hyp(s, from) > tol) {
    let deg = (Math.atan2(Math.abs(s[1] - from[1]), Math.abs(s[0] - from[0])) * 180) / Math.PI;
    if (deg > 90) deg = 180 - deg;
    if (deg <= kAlignDegrees) hv = 'h';
    else if (deg >= 90 - kAlignDegrees) hv = 'v';
    if (hv && !curve) s = hv === 'h' ? [s[0], from[1]] : [from[0], s[1]];
    if (curve) hv = undefined;
  }
  if (curve) return { at: s, kind: 'curve', entity: curve.id, entityType: curve.type };
  const withHv = (r: SnapResult): SnapResult => (hv ? { ...r, hv } : r);
  // 7. Grid.
  const grid = opts.grid ?? 0;
  if (grid > 0) {
    const gx = hv === 'v' ? s[0] : Math.round(s[0] / grid) * grid;
    const gy = hv === 'h' ? s[1] : Math.round(s[1] / grid) * grid;
    const g: Vec2 = [gx === 0 ? 0 : gx, gy === 0 ? 0 : gy];
    if (hyp(g, s) <= tol) return withHv({ at: g, kind: 'grid' });
  }
  // 8. Free.
  return withHv({ at: s, kind: 'free' });
}

export function pickAt(p: Vec2, entities: readonly SketchEntity[], tol: number): PickResult | null {
  let best = tol;
  let point: PickResult | null = null;
  for (const e of entities) {
    for (const sp of pointsOf(e)) {
      const d = hyp(p, sp.at);
      if (d <= best) {
        best = d;
        point = { kind: 'point', ref: sp.ref, at: sp.at };
      }
    }
  }
  if (point) return point;
  best = tol;
  let hit: PickResult | null = null;
  for (const e of entities) {
    if (e.type === 'point') continue;
    const d = curveDistance(e, p, best);
    if (d <= best) {
      best = d;
      hit = { kind: 'entity', id: e.id };
    }
  }
  return hit;
}

// The smallest of 1, 2, 5 and 10 times the power of ten at or below x that is
// at least x; 1 for anything but a positive finite number.
export function niceStep(x: number): number {
  if (!Number.isFinite(x) || x <= 0) return 1;
  const p = 10 ** Math.floor(Math.log10(x));
  for (const m of [1, 2, 5, 10]) if (m * p >= x) return m * p;
  return 10 * p;
}

function segmentHit(a: Vec2, b: Vec2, c: Vec2, d: Vec2): number | null {
  const rx = b[0] - a[0];
  const ry = b[1] - a[1];
  const sx = d[0] - c[0];
  const sy = d[1] - c[1];
  const den = rx * sy - ry * sx;
  if (den === 0) return null;
  const qx = c[0] - a[0];
  const qy = c[1] - a[1];
  const t = (qx * sy - qy * sx) / den;
  const u = (qx * ry - qy * rx) / den;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1 ? t : null;
}

function curvePolylines(e: SketchEntity): Vec2[][] {
  switch (e.type) {
    case 'point':
      return [];
    case 'line':
      return [[e.start, e.end]];
    case 'arc':
      return [sampleArc(arcOf(e))];
    case 'circle':
      return [Array.from({ length: 73 }, (_, i): Vec2 => [e.center[0] + e.radius * Math.cos((i * Math.PI) / 36), e.center[1] + e.radius * Math.sin((i * Math.PI) / 36)])];
    default:
      return sampledOf(e).lines;
  }
}

// The entities the stroke from a to b crosses, nearest to a first, each with
// the sketch point where it is crossed.
export function strokeCrossings(a: Vec2, b: Vec2, entities: readonly SketchEntity[]): { entity: string; at: Vec2 }[] {
  const hits: { entity: string; at: Vec2; t: number }[] = [];
  for (const e of entities) {
    let best: number | null = null;
    for (const line of curvePolylines(e)) {
      for (let i = 0; i + 1 < line.length; ++i) {
        const t = segmentHit(a, b, line[i], line[i + 1]);
        if (t !== null && (best === null || t < best)) best = t;
      }
    }
    if (best !== null) hits.push({ entity: e.id, at: [a[0] + (b[0] - a[0]) * best, a[1] + (b[1] - a[1]) * best], t: best });
  }
  return hits.sort((x, y) => x.t - y.t).map(({ entity, at }) => ({ entity, at }));
}
