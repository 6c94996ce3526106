// Snapping the pointer to sketch geometry, the grid and the horizontal or
// vertical through the previous click; picking geometry under the pointer.
import { type Arc2, distanceToArc, distanceToSegment, nearestOnPolyline, sampleEntity, textBox } from '../geometry';
import type { PickResult, SketchEntity, SnapResult, Vec2 } from '../types';
import { snapPointsOf } from './refs';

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

const hyp = (a: Vec2, b: Vec2) => Math.hypot(a[0] - b[0], a[1] - b[1]);

// Entities are immutable records, so their sampled polylines are kept per
// record: a pointer move then samples nothing that was sampled before.
const polylineCache = new WeakMap<SketchEntity, Vec2[][]>();
function polylinesOf(e: SketchEntity): Vec2[][] {
  let lines = polylineCache.get(e);
  if (!lines) {
    lines = e.type === 'text' ? [textBox(e)] : sampleEntity(e);
    polylineCache.set(e, lines);
  }
  return lines;
}

function nearestOnSampled(e: SketchEntity, p: Vec2): { d: number; at: Vec2 } | null {
  let best: { d: number; at: Vec2 } | null = null;
  for (const line of polylinesOf(e)) {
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

const curveDistance = (e: SketchEntity, p: Vec2): number => (e.type === 'arc' ? distanceToArc(p, arcOf(e)) : distanceToEntity(e, p));

export function snapPoint(p: Vec2, opts: SnapOptions): SnapResult {
  const { entities, tol } = opts;
  // 1. Points: the origin, then every named point in content order.
  let best = tol;
  let point: SnapResult | null = null;
  const dOrigin = Math.hypot(p[0], p[1]);
  if (dOrigin <= best) {
    best = dOrigin;
    point = { at: [0, 0], kind: 'origin', ref: 'origin' };
  }
  for (const e of entities) {
    for (const sp of snapPointsOf(e)) {
      const d = hyp(p, sp.at) * kEntityPointBias;
      if (d <= best) {
        best = d;
        point = { at: sp.at, kind: sp.kind === 'center' ? 'center' : 'point', ref: sp.ref };
      }
    }
  }
  if (point) return point;
  // 2. Midpoints of lines.
  best = tol;
  let mid: SnapResult | null = null;
  for (const e of entities) {
    if (e.type !== 'line') continue;
    const m: Vec2 = [(e.start[0] + e.end[0]) / 2, (e.start[1] + e.end[1]) / 2];
    const d = hyp(p, m);
    if (d <= best) {
      best = d;
      mid = { at: m, kind: 'midpoint', entity: e.id };
    }
  }
  if (mid) return mid;
  // 3. Curves.
  best = tol;
  let curve: SketchEntity | null = null;
  for (const e of entities) {
    if (e.type === 'point') continue;
    const d = curveDistance(e, p);
    if (d <= best) {
      best = d;
      curve = e;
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
    for (const sp of snapPointsOf(e)) {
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
    const d = curveDistance(e, p);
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
