// Polylines of the sketch curves that are not drawn from their own members:
// splines, ellipses, slots, conics and texts. They serve display and hit
// tests only; the program keeps the exact curves.
import { arcSweep } from './arcs';
import type { ArcSlotEntity, EllipticalArcEntity, SketchEntity, SlotEntity, SplineEntity, TextEntity, TextOutlines, Vec2 } from './types';

const kTwoPi = 2 * Math.PI;
const kDeg = Math.PI / 180;
// A pivot this small means the spline system has no usable solution.
const kMinPivot = 1e-300;

export type Bezier = [Vec2, Vec2, Vec2, Vec2];

// A cubic spline through the points, parametrised by chord length, as cubic
// Bézier segments; empty when the fit is impossible (too few points, two
// consecutive points equal, a singular system).
export function fitSplineSegments(points: readonly Vec2[], closed: boolean, startTangent?: Vec2 | null, endTangent?: Vec2 | null): Bezier[] {
  const k = points.length;
  if (closed ? k < 3 : k < 2) return [];
  const segments = closed ? k : k - 1;
  const at = (i: number) => points[((i % k) + k) % k];
  const s: number[] = [];
  let total = 0;
  for (let i = 0; i < segments; ++i) {
    const l = Math.hypot(at(i + 1)[0] - at(i)[0], at(i + 1)[1] - at(i)[1]);
    if (!(l > 0)) return [];
    s.push(l);
    total += l;
  }
  for (let i = 0; i < segments; ++i) s[i] /= total;
  const sAt = (i: number) => s[((i % segments) + segments) % segments];

  // One row per point: k coefficients and the right-hand side in x and y.
  const a: number[][] = Array.from({ length: k }, () => new Array<number>(k).fill(0));
  const rhs: [number, number][] = Array.from({ length: k }, () => [0, 0]);
  const interior = (i: number) => {
    const s0 = sAt(i - 1);
    const s1 = sAt(i);
    const im = (i - 1 + k) % k;
    const ip = (i + 1) % k;
    a[i][im] += s1;
    a[i][i] += 2 * (s0 + s1);
    a[i][ip] += s0;
    const p = at(i);
    const pm = at(i - 1);
    const pp = at(i + 1);
    for (let c = 0; c < 2; ++c) rhs[i][c] = 3 * (((p[c] - pm[c]) * s1) / s0 + ((pp[c] - p[c]) * s0) / s1);
  };
  if (closed) {
    for (let i = 0; i < k; ++i) interior(i);
  } else {
    for (let i = 1; i < k - 1; ++i) interior(i);
    const last = k - 1;
    if (startTangent) {
      a[0][0] = 1;
      rhs[0] = [(3 * startTangent[0]) / s[0], (3 * startTangent[1]) / s[0]];
    } else {
      a[0][0] = 2;
      a[0][1] += 1;
      rhs[0] = [(3 * (points[1][0] - points[0][0])) / s[0], (3 * (points[1][1] - points[0][1])) / s[0]];
    }
    const sl = s[last - 1];
    if (endTangent) {
      a[last][last] = 1;
      rhs[last] = [(-3 * endTangent[0]) / sl, (-3 * endTangent[1]) / sl];
    } else {
      a[last][last - 1] += 1;
      a[last][last] += 2;
      rhs[last] = [(3 * (points[last][0] - points[last - 1][0])) / sl, (3 * (points[last][1] - points[last - 1][1])) / sl];
    }
  }
  const d = solve(a, rhs);
  if (!d) return [];
  const out: Bezier[] = [];
  for (let i = 0; i < segments; ++i) {
    const p0 = at(i);
    const p3 = at(i + 1);
    const d0 = d[i];
    const d1 = d[(i + 1) % k];
    const h = s[i] / 3;
    out.push([p0, [p0[0] + d0[0] * h, p0[1] + d0[1] * h], [p3[0] - d1[0] * h, p3[1] - d1[1] * h], p3]);
  }
  return out;
}

// Gaussian elimination with partial pivoting, in place; null for a pivot
// below kMinPivot or a result that is not finite.
function solve(a: number[][], rhs: [number, number][]): [number, number][] | null {
  const n = a.length;
  for (let col = 0; col < n; ++col) {
    let pivot = col;
    for (let r = col + 1; r < n; ++r) if (Math.abs(a[r][col]) > Math.abs(a[pivot][col])) pivot = r;
    if (!(Math.abs(a[pivot][col]) >= kMinPivot)) return null;
    if (pivot !== col) {
      [a[pivot], a[col]] = [a[col], a[pivot]];
      [rhs[pivot], rhs[col]] = [rhs[col], rhs[pivot]];
    }
    const row = a[col];
    for (let r = col + 1; r < n; ++r) {
      const f = a[r][col] / row[col];
      if (f === 0) continue;
      const target = a[r];
      for (let c = col; c < n; ++c) target[c] -= f * row[c];
      rhs[r][0] -= f * rhs[col][0];
      rhs[r][1] -= f * rhs[col][1];
    }
  }
  const x: [number, number][] = new Array(n);
  for (let r = n - 1; r >= 0; --r) {
    let sx = rhs[r][0];
    let sy = rhs[r][1];
    for (let c = r + 1; c < n; ++c) {
      sx -= a[r][c] * x[c][0];
      sy -= a[r][c] * x[c][1];
    }
    x[r] = [sx / a[r][r], sy / a[r][r]];
    if (!Number.isFinite(x[r][0]) || !Number.isFinite(x[r][1])) return null;
  }
  return x;
}

const lerp2 = (a: Vec2, b: Vec2, t: number): Vec2 => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];

function bezierPoint(b: Bezier, t: number): Vec2 {
  const p01 = lerp2(b[0], b[1], t);
  const p12 = lerp2(b[1], b[2], t);
  const p23 = lerp2(b[2], b[3], t);
  return lerp2(lerp2(p01, p12, t), lerp2(p12, p23, t), t);
}

const copyPoints = (points: readonly Vec2[]): Vec2[] => points.map((p) => [p[0], p[1]]);

export function sampleSpline(spline: SplineEntity, perSegment = 24): Vec2[] {
  if (spline.kind === 'control') return sampleControlSpline(spline, perSegment);
  const closed = spline.closed === true;
  const segments = fitSplineSegments(spline.points, closed, closed ? null : spline.startTangent, closed ? null : spline.endTangent);
  if (segments.length === 0) return copyPoints(spline.points);
  const out: Vec2[] = [[segments[0][0][0], segments[0][0][1]]];
  for (const b of segments) for (let j = 1; j <= perSegment; ++j) out.push(bezierPoint(b, j / perSegment));
  return out;
}

// A rational B-spline by de Boor's algorithm in homogeneous coordinates.
function sampleControlSpline(spline: SplineEntity, perSegment: number): Vec2[] {
  const raw = spline.points;
  const p = Math.min(spline.degree ?? 3, raw.length - 1);
  if (!(p >= 1) || !Number.isInteger(p)) return copyPoints(raw);
  let weights = spline.weights && spline.weights.length === raw.length ? [...spline.weights] : raw.map(() => 1);
  let control: Vec2[] = [...raw];
  let knots: number[];
  if (spline.knots) {
    knots = [...spline.knots];
  } else if (spline.closed) {
    control = [...raw, ...raw.slice(0, p)];
    weights = [...weights, ...weights.slice(0, p)];
    knots = Array.from({ length: raw.length + 2 * p + 1 }, (_, i) => i);
  } else {
    const n = raw.length;
    knots = [...new Array<number>(p + 1).fill(0)];
    for (let i = 1; i <= n - p - 1; ++i) knots.push(i);
    for (let i = 0; i <= p; ++i) knots.push(n - p);
  }
  const count = control.length;
  if (knots.length !== count + p + 1) return copyPoints(raw);
  const t0 = knots[p];
  const t1 = knots[count];
  if (!(t1 > t0)) return copyPoints(raw);
  const m = Math.max(8, (count - p) * perSegment);
  const out: Vec2[] = [];
  for (let j = 0; j <= m; ++j) {
    const t = j === m ? t1 : t0 + ((t1 - t0) * j) / m;
    // The knot span: the last k in [p, count − 1] with knots[k] ≤ t < knots[k + 1].
    let k = p;
    while (k < count - 1 && knots[k + 1] <= t) ++k;
    const d: [number, number, number][] = [];
    for (let i = 0; i <= p; ++i) {
      const c = control[k - p + i];
      const w = weights[k - p + i];
      d.push([c[0] * w, c[1] * w, w]);
    }
    for (let r = 1; r <= p; ++r) {
      for (let i = p; i >= r; --i) {
        const lo = knots[i + k - p];
        const hi = knots[i + 1 + k - r];
        const alpha = hi - lo === 0 ? 0 : (t - lo) / (hi - lo);
        for (let c = 0; c < 3; ++c) d[i][c] = (1 - alpha) * d[i - 1][c] + alpha * d[i][c];
      }
    }
    const h = d[p];
    if (h[2] === 0 || !Number.isFinite(h[0] / h[2]) || !Number.isFinite(h[1] / h[2])) continue;
    out.push([h[0] / h[2], h[1] / h[2]]);
  }
  return out.length >= 2 ? out : copyPoints(raw);
}

// The tangent handle of an open fit spline's end: from the end point to the
// adjacent inner control point of the natural fit.
export function splineEndHandle(spline: SplineEntity, end: 'start' | 'end'): Vec2 {
  const segments = fitSplineSegments(spline.points, false);
  if (segments.length === 0) return [1, 0];
  if (end === 'start') {
    const b = segments[0];
    return [b[1][0] - b[0][0], b[1][1] - b[0][1]];
  }
  const b = segments[segments.length - 1];
  return [b[2][0] - b[3][0], b[2][1] - b[3][1]];
}

function ellipseAxes(center: Vec2, major: Vec2): { a: number; e: Vec2; n: Vec2 } {
  const dx = major[0] - center[0];
  const dy = major[1] - center[1];
  const l = Math.hypot(dx, dy);
  const a = l === 0 ? 1e-9 : l;
  const e: Vec2 = l === 0 ? [1, 0] : [dx / l, dy / l];
  return { a, e, n: [-e[1], e[0]] };
}

export function ellipsePoint(center: Vec2, major: Vec2, minorRadius: number, t: number): Vec2 {
  const { a, e, n } = ellipseAxes(center, major);
  const c = a * Math.cos(t);
  const s = minorRadius * Math.sin(t);
  return [center[0] + e[0] * c + n[0] * s, center[1] + e[1] * c + n[1] * s];
}

export function ellipseAngle(center: Vec2, major: Vec2, minorRadius: number, point: Vec2): number {
  const { a, e, n } = ellipseAxes(center, major);
  const d: Vec2 = [point[0] - center[0], point[1] - center[1]];
  return Math.atan2((d[0] * n[0] + d[1] * n[1]) / minorRadius, (d[0] * e[0] + d[1] * e[1]) / a);
}

// n + 1 points of the circle around c, from angle a0 over the sweep.
function circlePoints(c: Vec2, r: number, a0: number, sweep: number, n: number): Vec2[] {
  const out: Vec2[] = [];
  for (let i = 0; i <= n; ++i) {
    const a = a0 + (sweep * i) / n;
    out.push([c[0] + r * Math.cos(a), c[1] + r * Math.sin(a)]);
  }
  return out;
}

export function slotOutline(entity: SlotEntity | ArcSlotEntity): Vec2[] {
  const h = entity.width / 2;
  if (entity.type === 'slot') {
    const { start, end } = entity;
    if (Math.hypot(end[0] - start[0], end[1] - start[1]) < 1e-12) return circlePoints(start, h, 0, kTwoPi, 72);
    const phi = Math.atan2(end[1] - start[1], end[0] - start[0]);
    const out = [...circlePoints(end, h, phi - Math.PI / 2, Math.PI, 36), ...circlePoints(start, h, phi + Math.PI / 2, Math.PI, 36)];
    out.push(out[0]);
    return out;
  }
  const { center, start } = entity;
  const r = Math.hypot(start[0] - center[0], start[1] - center[1]);
  const alpha = Math.atan2(start[1] - center[1], start[0] - center[0]);
  const sigma = arcSweep(entity);
  const n = Math.max(8, Math.ceil((sigma / kTwoPi) * 96));
  const endMid: Vec2 = [center[0] + r * Math.cos(alpha + sigma), center[1] + r * Math.sin(alpha + sigma)];
  return [
    ...circlePoints(center, r + h, alpha, sigma, n),
    ...circlePoints(endMid, h, alpha + sigma, Math.PI, 24),
    ...circlePoints(center, Math.max(r - h, 0), alpha + sigma, -sigma, n),
    ...circlePoints(start, h, alpha + Math.PI, Math.PI, 24),
  ];
}

// The box a text takes: 0.62 of its height per character, aligned at `at`
// and turned by its angle.
export function textBox(entity: TextEntity): Vec2[] {
  const width = Math.max(1, Array.from(entity.text ?? '').length) * entity.height * 0.62;
  const x0 = entity.align === 'center' ? -width / 2 : entity.align === 'right' ? -width : 0;
  const a = (entity.angle ?? 0) * kDeg;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const corners: Vec2[] = [
    [x0, 0],
    [x0 + width, 0],
    [x0 + width, entity.height],
    [x0, entity.height],
    [x0, 0],
  ];
  return corners.map(([x, y]) => [entity.at[0] + x * cos - y * sin, entity.at[1] + x * sin + y * cos]);
}

function sampleEllipticalArc(e: EllipticalArcEntity): Vec2[] {
  const t0 = ellipseAngle(e.center, e.major, e.minorRadius, e.start);
  const t1 = ellipseAngle(e.center, e.major, e.minorRadius, e.end);
  let sweep = (t1 - t0) % kTwoPi;
  if (sweep <= 0) sweep += kTwoPi;
  const n = Math.max(8, Math.ceil((sweep / kTwoPi) * 144));
  const out: Vec2[] = [];
  for (let j = 0; j <= n; ++j) out.push(ellipsePoint(e.center, e.major, e.minorRadius, t0 + (sweep * j) / n));
  return out;
}

function textLoops(id: string, outlines: TextOutlines | undefined): Vec2[][] {
  const loops: Vec2[][] = [];
  for (const loop of outlines?.get(id) ?? []) {
    const pts: Vec2[] = [];
    for (const q of loop) {
      const x = q[0];
      const y = q[1];
      if (typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y)) pts.push([x, y]);
    }
    if (pts.length === 0) continue;
    pts.push(pts[0]);
    loops.push(pts);
  }
  return loops;
}

// The polylines of every kind other than point, line, arc and circle, which
// callers draw from their own members.
export function sampleEntity(entity: SketchEntity, outlines?: TextOutlines): Vec2[][] {
  switch (entity.type) {
    case 'spline':
      return [sampleSpline(entity)];
    case 'ellipse': {
      const out: Vec2[] = [];
      for (let j = 0; j <= 144; ++j) out.push(ellipsePoint(entity.center, entity.major, entity.minorRadius, (kTwoPi * j) / 144));
      return [out];
    }
    case 'elliptical_arc':
      return [sampleEllipticalArc(entity)];
    case 'slot':
    case 'arc_slot':
      return [slotOutline(entity)];
    case 'conic': {
      const w = entity.rho / (1 - entity.rho);
      const { start: a, control: b, end: c } = entity;
      const out: Vec2[] = [];
      for (let j = 0; j <= 48; ++j) {
        const t = j / 48;
        const b0 = (1 - t) * (1 - t);
        const b1 = 2 * t * (1 - t) * w;
        const b2 = t * t;
        const den = b0 + b1 + b2;
        out.push([(a[0] * b0 + b[0] * b1 + c[0] * b2) / den, (a[1] * b0 + b[1] * b1 + c[1] * b2) / den]);
      }
      return [out];
    }
    case 'text': {
      const loops = textLoops(entity.id, outlines);
      return loops.length > 0 ? loops : [textBox(entity)];
    }
    default:
      return [];
  }
}
