// The camera's arithmetic, free of any graphics object: view directions and
// the pole rule, fitting a box, saved views and the view history, the
// "normal to" frames, the axis of a curved face and the near and far planes.
// The world is Z-up; a direction points from the target toward the camera.

export type Vec3 = [number, number, number];
export type ViewName = 'front' | 'back' | 'left' | 'right' | 'top' | 'bottom' | 'iso';
export const kViewNames: readonly ViewName[] = ['front', 'back', 'left', 'right', 'top', 'bottom', 'iso'];
export interface CustomView {
  from: Vec3;
  name?: string;
}
export type ViewSpec = ViewName | CustomView;
export type Projection = 'ortho' | 'persp';

export interface BoxLike {
  min: readonly number[];
  max: readonly number[];
}

export const kDefaultBox: { min: Vec3; max: Vec3 } = { min: [-50, -50, -50], max: [50, 50, 50] };
// The orthographic frustum is this many world units high at zoom 1.
export const kOrthoHeight = 100;
export const kFitPadding = 0.08;
export const kHistoryLimit = 10;
export const kHistoryWindowMs = 500;
export const kDefaultTransition = 0.2;
export const kTurnMs = 170;

export const add = (a: readonly number[], b: readonly number[]): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
export const sub = (a: readonly number[], b: readonly number[]): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
export const scale = (a: readonly number[], s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
export const dot = (a: readonly number[], b: readonly number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
export const cross = (a: readonly number[], b: readonly number[]): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
export const length = (a: readonly number[]) => Math.hypot(a[0], a[1], a[2]);
export function normalize(a: readonly number[]): Vec3 {
  const l = length(a);
  return l > 0 ? [a[0] / l, a[1] / l, a[2] / l] : [0, 0, 0];
}
export const isFiniteVec = (a: readonly number[] | null | undefined): boolean =>
  !!a && a.length >= 3 && Number.isFinite(a[0]) && Number.isFinite(a[1]) && Number.isFinite(a[2]);

// Wraps an angle into (−π, π].
export function wrapAngle(a: number): number {
  let r = a % (2 * Math.PI);
  if (r <= -Math.PI) r += 2 * Math.PI;
  if (r > Math.PI) r -= 2 * Math.PI;
  return r;
}

// A direction near ±Z is tilted a hair toward −Y so that +Y stays up on
// screen and the orbit angles stay defined.
export function poleSafeDirection(d: readonly number[]): Vec3 | null {
  if (!isFiniteVec(d) || length(d) === 0) return null;
  const n = normalize(d);
  if (Math.hypot(n[0], n[1]) < 1e-9) return normalize([0, -1e-5, n[2] > 0 ? 1 : -1]);
  return n;
}

export function viewDirection(name: ViewName): Vec3 {
  switch (name) {
    case 'front':
      return [0, -1, 0];
    case 'back':
      return [0, 1, 0];
    case 'left':
      return [-1, 0, 0];
    case 'right':
      return [1, 0, 0];
    case 'top':
      return normalize([0, -1e-5, 1]);
    case 'bottom':
      return normalize([0, -1e-5, -1]);
    case 'iso':
      return normalize([1, -1, 1]);
  }
}

export const isViewName = (v: unknown): v is ViewName => typeof v === 'string' && (kViewNames as readonly string[]).includes(v);

export function viewSpecName(spec: ViewSpec): string {
  return typeof spec === 'string' ? spec : spec.name || 'custom';
}

export function viewSpecDirection(spec: ViewSpec): Vec3 | null {
  return typeof spec === 'string' ? viewDirection(spec) : poleSafeDirection(spec.from);
}

// The look-at basis for a camera looking from direction d toward the
// origin with up +Z: right and up axes on screen.
export function lookAtBasis(back: readonly number[], up: readonly number[] = [0, 0, 1]): { right: Vec3; up: Vec3; back: Vec3 } {
  const b = normalize(back);
  let r = normalize(cross(up, b));
  if (length(r) === 0) r = normalize(cross([0, 1, 0], b));
  return { right: r, up: cross(b, r), back: b };
}

export function isValidBox(b: BoxLike | null | undefined): b is BoxLike {
  if (!b || !isFiniteVec(b.min) || !isFiniteVec(b.max)) return false;
  return b.min[0] <= b.max[0] && b.min[1] <= b.max[1] && b.min[2] <= b.max[2];
}

// The range of a box's corners along an axis.
export function boxRange(b: BoxLike, axis: readonly number[]): [number, number] {
  let lo = Infinity;
  let hi = -Infinity;
  for (const c of boxCorners(b)) {
    const v = dot(c, axis);
    lo = Math.min(lo, v);
    hi = Math.max(hi, v);
  }
  return [lo, hi];
}

export interface FitResult {
  target: Vec3;
  position: Vec3;
  visibleHeight: number;
  distance: number;
}

export function boxCorners(b: BoxLike): Vec3[] {
  const out: Vec3[] = [];
  for (let i = 0; i < 8; ++i) out.push([i & 1 ? b.max[0] : b.min[0], i & 2 ? b.max[1] : b.min[1], i & 4 ? b.max[2] : b.min[2]]);
  return out;
}

// Frames a box along a direction so that it fills 84 % of the limiting side.
export function fitBox(box: BoxLike | null | undefined, direction: readonly number[], aspect: number, projection: Projection, fovDeg: number, padding = kFitPadding): FitResult {
  const b = isValidBox(box) ? box : kDefaultBox;
  const d = poleSafeDirection(direction) ?? viewDirection('iso');
  const { right, up } = lookAtBasis(d);
  const [r0, r1] = boxRange(b, right);
  const [u0, u1] = boxRange(b, up);
  const [d0, d1] = boxRange(b, d);
  const target = add(add(scale(right, (r0 + r1) / 2), scale(up, (u0 + u1) / 2)), scale(d, (d0 + d1) / 2));
  const a = aspect > 0 && Number.isFinite(aspect) ? aspect : 1;
  const height = Math.max(u1 - u0, 1e-6);
  const width = Math.max(r1 - r0, 1e-6);
  const visibleHeight = Math.max(height, width / a) / Math.max(1 - 2 * padding, 0.1);
  const diagonal = length(sub(b.max, b.min));
  const distance =
    projection === 'persp' ? visibleHeight / (2 * Math.tan((fovDeg * Math.PI) / 360)) + (d1 - d0) / 2 : Math.max(diagonal, 1) * 2;
  return { target, position: add(target, scale(d, distance)), visibleHeight, distance };
}

export function visibleHeightOf(projection: Projection, zoom: number, distance: number, fovDeg: number): number {
  return projection === 'ortho' ? kOrthoHeight / zoom : (2 * distance * Math.tan((fovDeg * Math.PI) / 360)) / zoom;
}

// World size of one canvas pixel at the given depth.
export function pixelWorldSize(projection: Projection, zoom: number, canvasHeight: number, fovDeg: number, depth: number): number {
  const h = Math.max(1, canvasHeight);
  return projection === 'ortho' ? kOrthoHeight / zoom / h : (2 * depth * Math.tan((fovDeg * Math.PI) / 360)) / zoom / h;
}

export interface SavedView {
  position: Vec3;
  target: Vec3;
  up: Vec3;
  zoom: number;
  focalOffset: Vec3;
}

const near = (a: number, b: number) => Math.abs(a - b) <= 1e-6 * Math.max(1, Math.abs(a), Math.abs(b));
export function savedViewsEqual(a: SavedView, b: SavedView): boolean {
  for (const k of ['position', 'target', 'up', 'focalOffset'] as const) {
    for (let i = 0; i < 3; ++i) if (!near(a[k][i], b[k][i])) return false;
  }
  return near(a.zoom, b.zoom);
}

// The view history: at most ten saved views; camera activity closer than
// 500 ms to the previous one belongs to the same entry.
export class ViewHistory {
  private stack: SavedView[] = [];
  private lastActivity = -Infinity;

  get size(): number {
    return this.stack.length;
  }

  record(now: number, view: SavedView): void {
    if (now - this.lastActivity < kHistoryWindowMs) {
      this.lastActivity = now;
      return;
    }
    this.lastActivity = now;
    const top = this.stack[this.stack.length - 1];
    if (top && savedViewsEqual(top, view)) return;
    this.stack.push(view);
    if (this.stack.length > kHistoryLimit) this.stack.shift();
  }

  touch(now: number): void {
    this.lastActivity = now;
  }

  // Pops entries until one differs from the current view.
  pop(current: SavedView): SavedView | null {
    while (this.stack.length > 0) {
      const v = this.stack.pop()!;
      if (!savedViewsEqual(v, current)) {
        this.lastActivity = -Infinity;
        return v;
      }
    }
    return null;
  }
}

export const kPrincipal: readonly Vec3[] = [
  [1, 0, 0],
  [-1, 0, 0],
  [0, 1, 0],
  [0, -1, 0],
  [0, 0, 1],
  [0, 0, -1],
];

// The principal direction projected into the plane across `back` that is
// closest to the current up; the frame's right axis when none is usable.
export function bestAxisUp(back: readonly number[], currentUp: readonly number[], fallbackRight: readonly number[]): Vec3 {
  let best: Vec3 | null = null;
  let bestDot = -Infinity;
  for (const p of kPrincipal) {
    const proj = sub(p, scale(back, dot(p, back)));
    if (dot(proj, proj) < 1e-6) continue;
    const u = normalize(proj);
    const d = dot(u, currentUp);
    if (best === null || d > bestDot + 1e-9) {
      best = u;
      bestDot = d;
    }
  }
  return best ?? normalize(fallbackRight);
}

export interface Frame {
  back: Vec3;
  up: Vec3;
}

const kNormalToCos = Math.cos((0.5 * Math.PI) / 180);

// The frame "normal to" turns to; a null direction snaps to the nearest
// principal view.
export function normalToFrame(direction: readonly number[] | null, current: Frame): Frame {
  const right = cross(current.up, current.back);
  if (direction && length(direction) > 0) {
    const n = normalize(direction);
    if (dot(current.back, n) > kNormalToCos) return { back: scale(n, -1), up: current.up };
    return { back: n, up: bestAxisUp(n, current.up, right) };
  }
  let back: Vec3 = [0, 0, 1];
  let bd = -Infinity;
  for (const p of kPrincipal) {
    const d = dot(p, current.back);
    if (d > bd) {
      bd = d;
      back = [...p] as Vec3;
    }
  }
  let up: Vec3 | null = null;
  let ud = -Infinity;
  for (const p of kPrincipal) {
    if (Math.abs(dot(p, back)) > 1e-9) continue;
    const d = dot(p, current.up);
    if (d > ud) {
      ud = d;
      up = [...p] as Vec3;
    }
  }
  return { back, up: up ?? bestAxisUp(back, current.up, right) };
}

export function normalToTwoFacesFrame(a: readonly number[], b: readonly number[], current: Frame): Frame {
  const back = normalize(a);
  const raw = sub(b, scale(back, dot(b, back)));
  if (dot(raw, raw) < 1e-8) return { back, up: bestAxisUp(back, current.up, cross(current.up, current.back)) };
  return { back, up: normalize(raw) };
}

const kUprightCos = Math.cos((0.5 * Math.PI) / 180);

// Snaps a frame upright when its up is within 0.5° of upright, and tilts a
// frame that looks straight along ±Z so that +Z can stay the up axis.
export function poleRule(frame: Frame): Frame {
  const back = normalize(frame.back);
  const up = normalize(frame.up);
  const upright = sub([0, 0, 1], scale(back, back[2]));
  if (dot(upright, upright) > 1e-12) {
    if (dot(up, normalize(upright)) > kUprightCos) return { back, up: [0, 0, 1] };
  }
  if (Math.hypot(back[0], back[1]) < 1e-6 && Math.abs(up[2]) < 1e-9) {
    const sign = back[2] > 0 ? 1 : -1;
    const tilted = normalize(sub(back, scale(up, 1e-5 * sign)));
    return { back: tilted, up: [0, 0, 1] };
  }
  return { back, up };
}

// The axis of a curved face from its vertex normals (cylinders and cones
// give theirs); null for planar or doubly curved faces.
export function faceAxis(normals: ArrayLike<number>, indices: ArrayLike<number>, start: number, count: number): Vec3 | null {
  const stride = Math.max(1, Math.floor(count / 600));
  const samples: Vec3[] = [];
  for (let i = start; i < start + count; i += stride) {
    const v = indices[i];
    const n = normalize([normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]]);
    if (isFiniteVec(n) && length(n) > 0) samples.push(n);
  }
  if (samples.length < 3) return null;
  const mean = scale(samples.reduce((s, n) => add(s, n), [0, 0, 0] as Vec3), 1 / samples.length);
  const c = [0, 0, 0, 0, 0, 0, 0, 0, 0];
  for (const s of samples) {
    const d = sub(s, mean);
    for (let i = 0; i < 3; ++i) for (let j = 0; j < 3; ++j) c[3 * i + j] += d[i] * d[j];
  }
  for (let i = 0; i < 9; ++i) c[i] /= samples.length;
  const { values, vectors } = jacobiEigen(c);
  const order = [0, 1, 2].sort((a, b) => values[a] - values[b]);
  const l0 = values[order[0]];
  const l1 = values[order[1]];
  if (l1 < 1e-6 || l0 > 0.02 * l1) return null;
  return normalize(vectors[order[0]]);
}

// Eigenvalues and eigenvectors of a symmetric 3 × 3 matrix (row-major) by
// cyclic Jacobi rotations.
export function jacobiEigen(m: readonly number[]): { values: Vec3; vectors: Vec3[] } {
  const a = [...m];
  const v = [1, 0, 0, 0, 1, 0, 0, 0, 1];
  for (let sweep = 0; sweep < 50; ++sweep) {
    const off = a[1] * a[1] + a[2] * a[2] + a[5] * a[5];
    if (off < 1e-22) break;
    for (const [p, q] of [
      [0, 1],
      [0, 2],
      [1, 2],
    ]) {
      const apq = a[3 * p + q];
      if (Math.abs(apq) < 1e-300) continue;
      const theta = (a[3 * q + q] - a[3 * p + p]) / (2 * apq);
      const t = Math.sign(theta || 1) / (Math.abs(theta) + Math.sqrt(theta * theta + 1));
      const cs = 1 / Math.sqrt(t * t + 1);
      const sn = t * cs;
      for (let k = 0; k < 3; ++k) {
        const akp = a[3 * k + p];
        const akq = a[3 * k + q];
        a[3 * k + p] = cs * akp - sn * akq;
        a[3 * k + q] = sn * akp + cs * akq;
      }
      for (let k = 0; k < 3; ++k) {
        const apk = a[3 * p + k];
        const aqk = a[3 * q + k];
        a[3 * p + k] = cs * apk - sn * aqk;
        a[3 * q + k] = sn * apk + cs * aqk;
      }
      for (let k = 0; k < 3; ++k) {
        const vkp = v[3 * k + p];
        const vkq = v[3 * k + q];
        v[3 * k + p] = cs * vkp - sn * vkq;
        v[3 * k + q] = sn * vkp + cs * vkq;
      }
    }
  }
  return {
    values: [a[0], a[4], a[8]],
    vectors: [0, 1, 2].map((j) => [v[j], v[3 + j], v[6 + j]] as Vec3),
  };
}

// Near and far planes that enclose the scene sphere (radius 87 about the
// origin for an empty scene).
export function nearFar(projection: Projection, centre: readonly number[], radius: number, cameraPosition: readonly number[], viewDir: readonly number[]): { near: number; far: number } {
  const r = radius > 0 && Number.isFinite(radius) ? radius : 87;
  const c = radius > 0 && Number.isFinite(radius) ? centre : [0, 0, 0];
  const d = dot(sub(c, cameraPosition), viewDir);
  const h = 1.05 * r + 0.001;
  if (projection === 'ortho') return { near: d - h, far: d + h };
  const far = Math.max(d + h, 1);
  return { near: Math.max(d - h, far / 5000), far };
}

export function clampTransition(s: number): number {
  if (!Number.isFinite(s)) return kDefaultTransition;
  return Math.min(2, Math.max(0, s));
}
