// Sketch-plane frames: from the standard planes, from a normal, through a
// point, and the mapping between sketch coordinates and model space. The
// axes agree with the program's, so a sketch drawn here lands where
// regeneration puts it.
import type { BasePlaneName, FrameReport, PlaneFrame, Vec2, Vec3 } from './types';

// Below this a vector has no direction.
const kMinLength = 1e-12;

export const dot3 = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
export const cross3 = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
export const length3 = (a: Vec3) => Math.hypot(a[0], a[1], a[2]);
const scale3 = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const sub3 = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];

const kBaseAxes: Record<BasePlaneName, { u: Vec3; v: Vec3; normal: Vec3 }> = {
  XY: { u: [1, 0, 0], v: [0, 1, 0], normal: [0, 0, 1] },
  XZ: { u: [1, 0, 0], v: [0, 0, 1], normal: [0, -1, 0] },
  YZ: { u: [0, 1, 0], v: [0, 0, 1], normal: [1, 0, 0] },
};

export function isBasePlaneName(value: unknown): value is BasePlaneName {
  return value === 'XY' || value === 'XZ' || value === 'YZ';
}

// The offset moves the plane along its normal: "XZ" offset 5 lies at y = −5.
export function basePlaneFrame(base: BasePlaneName, offset = 0): PlaneFrame {
  const axes = kBaseAxes[base];
  return { origin: scale3(axes.normal, offset), u: axes.u, v: axes.v, normal: axes.normal };
}

// The part of a vector across the plane of the unit normal n, as a unit
// vector; null when nothing is left.
function inPlaneDirection(a: Vec3, n: Vec3): Vec3 | null {
  const d = sub3(a, scale3(n, dot3(a, n)));
  const l = length3(d);
  return l > kMinLength ? scale3(d, 1 / l) : null;
}

// Throws the program's own texts; callers working on stored values catch them
// and treat the frame as missing.
export function frameFromNormal(origin: Vec3, normal: Vec3, xDir?: Vec3 | null): PlaneFrame {
  const l = length3(normal);
  if (!(l > kMinLength)) throw new Error('plane normal must be non-zero');
  const n = scale3(normal, 1 / l);
  const seed: Vec3 = xDir ?? (Math.abs(n[0]) > 0.99 ? [0, 1, 0] : [1, 0, 0]);
  const u = inPlaneDirection(seed, n);
  if (!u) throw new Error('plane xDir must not be parallel to the normal');
  return { origin: [origin[0], origin[1], origin[2]], u, v: cross3(n, u), normal: n };
}

// The plane through a point: its origin is the plane's point nearest the
// model origin, so that faces of one plane give one frame.
export function frameThroughPoint(point: Vec3, normal: Vec3): PlaneFrame {
  const l = length3(normal);
  if (!(l > kMinLength)) throw new Error('plane normal must be non-zero');
  const n = scale3(normal, 1 / l);
  return frameFromNormal(scale3(n, dot3(point, n)), n);
}

export function offsetFrame(frame: PlaneFrame, d: number): PlaneFrame {
  return { ...frame, origin: frameToWorld(frame, 0, 0, d) };
}

export function frameToWorld(frame: PlaneFrame, x: number, y: number, w = 0): Vec3 {
  const { origin: o, u, v, normal: n } = frame;
  return [o[0] + x * u[0] + y * v[0] + w * n[0], o[1] + x * u[1] + y * v[1] + w * n[1], o[2] + x * u[2] + y * v[2] + w * n[2]];
}

// The normal component is dropped: a point off the plane maps to its foot.
export function worldToFrame(frame: PlaneFrame, point: Vec3): Vec2 {
  const d = sub3(point, frame.origin);
  return [dot3(d, frame.u), dot3(d, frame.v)];
}

export function frameFromReport(report: FrameReport): PlaneFrame {
  return { origin: report.origin, u: report.uAxis, v: report.vAxis, normal: report.normal };
}
