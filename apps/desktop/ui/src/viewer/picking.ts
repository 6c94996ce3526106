// Picking rules that need no scene: references and their keys, pick
// tolerances, stepping through stacked candidates, and the 2D tests of box
// selection and edge picking.
import type { SelectionFilter } from '../store/types';

export type RefKind = 'body' | 'face' | 'edge' | 'vertex';
export interface ViewerRef {
  bodyId: string;
  kind: RefKind;
  id?: number;
}
export type PointerKind = 'mouse' | 'touch' | 'pen';
export type { SelectionFilter };

export function refKey(ref: ViewerRef): string {
  return ref.kind === 'body' ? `${ref.bodyId}|body` : `${ref.bodyId}|${ref.kind}|${ref.id}`;
}

export function sameRef(a: ViewerRef | null | undefined, b: ViewerRef | null | undefined): boolean {
  if (!a || !b) return !a && !b;
  return refKey(a) === refKey(b);
}

// Tolerance in CSS pixels for a pointer kind; the magnifier divides it.
export function pickTolerance(kind: PointerKind, edgeTolerance: number, touchTolerance: number, touchMode: boolean, magnification = 1): number {
  const m = magnification > 0 ? magnification : 1;
  if (kind === 'touch' || touchMode) return Math.max(edgeTolerance, touchTolerance) / m;
  if (kind === 'pen') return Math.max(edgeTolerance, (edgeTolerance + touchTolerance) / 2) / m;
  return edgeTolerance / m;
}

export function cycleIndex(current: number, count: number, step: number): number {
  if (count <= 0) return -1;
  if (current < 0) return step >= 0 ? 0 : count - 1;
  return (((current + step) % count) + count) % count;
}

// Distance from p to the segment a–b and the clamped parameter of the
// nearest point.
export function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): { distance: number; t: number } {
  const dx = bx - ax;
  const dy = by - ay;
  const l2 = dx * dx + dy * dy;
  const t = l2 > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / l2)) : 0;
  return { distance: Math.hypot(px - (ax + t * dx), py - (ay + t * dy)), t };
}

export interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export function normalRect(r: Rect): Rect {
  return { x0: Math.min(r.x0, r.x1), y0: Math.min(r.y0, r.y1), x1: Math.max(r.x0, r.x1), y1: Math.max(r.y0, r.y1) };
}

export const insideRect = (r: Rect, x: number, y: number) => x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;

// Whether the segment a–b crosses (or lies in) the rectangle: Liang–Barsky
// clipping against its four sides.
export function segmentCrossesRect(r: Rect, ax: number, ay: number, bx: number, by: number): boolean {
  let t0 = 0;
  let t1 = 1;
  const dx = bx - ax;
  const dy = by - ay;
  const edges: [number, number][] = [
    [-dx, ax - r.x0],
    [dx, r.x1 - ax],
    [-dy, ay - r.y0],
    [dy, r.y1 - ay],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q < 0) return false;
    } else {
      const t = q / p;
      if (p < 0) t0 = Math.max(t0, t);
      else t1 = Math.min(t1, t);
      if (t0 > t1) return false;
    }
  }
  return true;
}

function pointInTriangle(px: number, py: number, t: readonly number[]): boolean {
  const [ax, ay, bx, by, cx, cy] = t;
  const d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by);
  const d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy);
  const d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay);
  const neg = d1 < 0 || d2 < 0 || d3 < 0;
  const pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// A projected triangle (x, y of three corners) touches the rectangle when
// its box overlaps the rectangle and a corner lies inside it, it contains
// the rectangle's corner, or one of its sides crosses the rectangle.
export function triangleTouchesRect(r: Rect, t: readonly number[]): boolean {
  const minX = Math.min(t[0], t[2], t[4]);
  const maxX = Math.max(t[0], t[2], t[4]);
  const minY = Math.min(t[1], t[3], t[5]);
  const maxY = Math.max(t[1], t[3], t[5]);
  if (maxX < r.x0 || minX > r.x1 || maxY < r.y0 || minY > r.y1) return false;
  for (let i = 0; i < 3; ++i) if (insideRect(r, t[2 * i], t[2 * i + 1])) return true;
  if (pointInTriangle(r.x0, r.y0, t)) return true;
  for (let i = 0; i < 3; ++i) {
    const j = (i + 1) % 3;
    if (segmentCrossesRect(r, t[2 * i], t[2 * i + 1], t[2 * j], t[2 * j + 1])) return true;
  }
  return false;
}

// The middle of an edge polyline: the middle point of an odd count, the
// midpoint of the two middle points of an even one.
export function edgeMiddle(points: ArrayLike<number>, start: number, count: number): [number, number, number] | null {
  if (count <= 0) return null;
  const at = (i: number): [number, number, number] => [points[3 * i], points[3 * i + 1], points[3 * i + 2]];
  if (count % 2 === 1) return at(start + (count - 1) / 2);
  const a = at(start + count / 2 - 1);
  const b = at(start + count / 2);
  return [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2];
}

export interface Candidate {
  ref: ViewerRef;
  pixel: number;
  depth: number;
  point: [number, number, number];
}

// pickAll's order: vertices by depth, then faces and edges merged by depth
// (an edge's depth reduced by the slack, an edge winning a tie); a ref keeps
// its first place; with the body filter only distinct bodies remain.
export function orderAll(vertices: Candidate[], faces: Candidate[], edges: Candidate[], edgeSlack: number, filter: SelectionFilter): ViewerRef[] {
  const v = [...vertices].sort((a, b) => a.depth - b.depth);
  const merged = [
    ...faces.map((c) => ({ c, d: c.depth, edge: 0 })),
    ...edges.map((c) => ({ c, d: c.depth - edgeSlack, edge: 1 })),
  ].sort((a, b) => a.d - b.d || b.edge - a.edge);
  const out: ViewerRef[] = [];
  const seen = new Set<string>();
  for (const c of [...v, ...merged.map((m) => m.c)]) {
    const ref: ViewerRef = filter === 'body' ? { bodyId: c.ref.bodyId, kind: 'body' } : c.ref;
    const k = refKey(ref);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(ref);
  }
  return out;
}
