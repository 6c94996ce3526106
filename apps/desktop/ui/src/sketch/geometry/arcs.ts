// Arcs, circles through points and distances, for drawing and picking
// sketch curves. Arcs run counter-clockwise from start to end; angles are
// radians.
import type { Arc2, Vec2 } from './types';

const kTwoPi = 2 * Math.PI;
// Start and end directions this close count as one full turn.
const kFullTurnSlack = 1e-12;
// Below this, twice a triangle's area means its corners are on a line.
const kCollinear = 1e-12;

export const sub2 = (a: Vec2, b: Vec2): Vec2 => [a[0] - b[0], a[1] - b[1]];
export const dist2 = (a: Vec2, b: Vec2) => Math.hypot(a[0] - b[0], a[1] - b[1]);
export const cross2 = (a: Vec2, b: Vec2) => a[0] * b[1] - a[1] * b[0];
export const dot2 = (a: Vec2, b: Vec2) => a[0] * b[0] + a[1] * b[1];

// The shoelace area of a closed polygon (first point not repeated);
// positive counter-clockwise.
export function signedArea(points: readonly Vec2[]): number {
  let s = 0;
  for (let i = 0, n = points.length; i < n; ++i) {
    const p = points[i];
    const q = points[(i + 1) % n];
    s += p[0] * q[1] - q[0] * p[1];
  }
  return s / 2;
}

const angleOf = (p: Vec2, c: Vec2) => Math.atan2(p[1] - c[1], p[0] - c[0]);

// The counter-clockwise angle from direction a to direction b, in [0, 2π).
function ccwAngle(a: number, b: number): number {
  let d = (b - a) % kTwoPi;
  if (d < 0) d += kTwoPi;
  return d;
}

export function arcRadius(arc: Arc2): number {
  return dist2(arc.start, arc.center);
}

// In (0, 2π]: an arc whose end direction equals its start is a full turn.
export function arcSweep(arc: Arc2): number {
  const d = ccwAngle(angleOf(arc.start, arc.center), angleOf(arc.end, arc.center));
  return d <= kFullTurnSlack ? kTwoPi : d;
}

export function arcMidpoint(arc: Arc2): Vec2 {
  const a = angleOf(arc.start, arc.center) + arcSweep(arc) / 2;
  const r = arcRadius(arc);
  return [arc.center[0] + r * Math.cos(a), arc.center[1] + r * Math.sin(a)];
}

export function sampleArc(arc: Arc2, perTurn = 72): Vec2[] {
  const sweep = arcSweep(arc);
  const n = Math.max(2, Math.ceil((sweep / kTwoPi) * perTurn));
  const a0 = angleOf(arc.start, arc.center);
  const r = arcRadius(arc);
  const [cx, cy] = arc.center;
  // Sized once: arcs are sampled by the thousand for the sketcher's regions.
  const out = new Array<Vec2>(n + 1);
  out[0] = [arc.start[0], arc.start[1]];
  for (let i = 1; i < n; ++i) {
    const a = a0 + (sweep * i) / n;
    out[i] = [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  }
  // The last point is exactly in the end direction, at the arc's radius.
  const a1 = angleOf(arc.end, arc.center);
  out[n] = [cx + r * Math.cos(a1), cy + r * Math.sin(a1)];
  return out;
}

export function distanceToArc(p: Vec2, arc: Arc2): number {
  const within = ccwAngle(angleOf(arc.start, arc.center), angleOf(p, arc.center)) <= arcSweep(arc);
  if (within) return Math.abs(dist2(p, arc.center) - arcRadius(arc));
  return Math.min(dist2(p, arc.start), dist2(p, arc.end));
}

export function circumcircle(p: Vec2, q: Vec2, r: Vec2): { center: Vec2; radius: number } | null {
  const twiceArea = p[0] * (q[1] - r[1]) + q[0] * (r[1] - p[1]) + r[0] * (p[1] - q[1]);
  if (!(Math.abs(twiceArea) >= kCollinear)) return null;
  const d = 2 * twiceArea;
  const p2 = p[0] * p[0] + p[1] * p[1];
  const q2 = q[0] * q[0] + q[1] * q[1];
  const r2 = r[0] * r[0] + r[1] * r[1];
  const center: Vec2 = [
    (p2 * (q[1] - r[1]) + q2 * (r[1] - p[1]) + r2 * (p[1] - q[1])) / d,
    (p2 * (r[0] - q[0]) + q2 * (p[0] - r[0]) + r2 * (q[0] - p[0])) / d,
  ];
  return { center, radius: dist2(center, p) };
}

// The arc from p through q to r, stored counter-clockwise: its start is r
// when the three points turn right.
export function arcThroughPoints(p: Vec2, q: Vec2, r: Vec2): Arc2 | null {
  const c = circumcircle(p, q, r);
  if (!c) return null;
  const left = cross2(sub2(q, p), sub2(r, q)) > 0;
  return left ? { center: c.center, start: p, end: r } : { center: c.center, start: r, end: p };
}

// The arc leaving p0 along `direction` and ending at p1; `startIsP0` says
// whether it had to be stored reversed to run counter-clockwise.
export function tangentArc(p0: Vec2, direction: Vec2, p1: Vec2): (Arc2 & { startIsP0: boolean }) | null {
  const dl = Math.hypot(direction[0], direction[1]);
  if (!(dl >= 1e-12)) return null;
  const t: Vec2 = [direction[0] / dl, direction[1] / dl];
  const normal: Vec2 = [-t[1], t[0]];
  const d = sub2(p1, p0);
  const s = dot2(d, normal);
  const chord2 = dot2(d, d);
  if (!(Math.abs(s) >= 1e-9 * (1 + Math.sqrt(chord2)))) return null;
  const k = chord2 / (2 * s);
  const center: Vec2 = [p0[0] + normal[0] * k, p0[1] + normal[1] * k];
  return k > 0 ? { center, start: p0, end: p1, startIsP0: true } : { center, start: p1, end: p0, startIsP0: false };
}

export function distanceToSegment(p: Vec2, a: Vec2, b: Vec2): number {
  return dist2(p, nearestOnSegment(p, a, b));
}

function nearestOnSegment(p: Vec2, a: Vec2, b: Vec2): Vec2 {
  const ab = sub2(b, a);
  const l2 = dot2(ab, ab);
  if (!(l2 > 0)) return a;
  const t = Math.min(1, Math.max(0, dot2(sub2(p, a), ab) / l2));
  return [a[0] + ab[0] * t, a[1] + ab[1] * t];
}

// Positive on the left of the direction from a to b.
export function signedDistanceToLine(p: Vec2, a: Vec2, b: Vec2): number {
  const l = dist2(a, b);
  if (l === 0) return dist2(p, a);
  return cross2(sub2(b, a), sub2(p, a)) / l;
}

export function nearestOnPolyline(p: Vec2, polyline: readonly Vec2[]): { d: number; at: Vec2 } | null {
  if (polyline.length === 0) return null;
  if (polyline.length === 1) return { d: dist2(p, polyline[0]), at: polyline[0] };
  let best: { d: number; at: Vec2 } | null = null;
  for (let i = 0; i + 1 < polyline.length; ++i) {
    const at = nearestOnSegment(p, polyline[i], polyline[i + 1]);
    const d = dist2(p, at);
    if (!best || d < best.d) best = { d, at };
  }
  return best;
}
