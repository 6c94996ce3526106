// The plane arithmetic of reference images (pictures placed on a standard
// plane to trace over): corners, resizing and turning by dragging, and
// calibration by two points and a known distance. Lengths in millimetres,
// angles in degrees; a placement's height is its width times the image's
// aspect (height over width).
import { frameToWorld } from '../sketch/geometry/frames';
import { roundCoord } from '../sketch/geometry/misc';
import type { BasePlaneName, PlaneFrame, Vec2, Vec3 } from '../sketch/geometry/types';

export interface ImagePlacement {
  origin?: Vec2;
  width: number;
  rotation?: number;
}

export interface Calibration {
  p1: Vec2;
  p2: Vec2;
  distance: number;
}

const kDeg = Math.PI / 180;

function turn(p: Vec2, degrees: number): Vec2 {
  const a = degrees * kDeg;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return [p[0] * c - p[1] * s, p[0] * s + p[1] * c];
}

// The plane point at fractions (u from the left edge, v from the top edge).
export function imagePoint(placement: ImagePlacement, aspect: number, u: number, v: number): Vec2 {
  const o = placement.origin ?? [0, 0];
  const h = placement.width * aspect;
  const d = turn([(u - 0.5) * placement.width, (0.5 - v) * h], placement.rotation ?? 0);
  return [o[0] + d[0], o[1] + d[1]];
}

export function imageFractions(placement: ImagePlacement, aspect: number, point: Vec2): Vec2 {
  const o = placement.origin ?? [0, 0];
  const d = turn([point[0] - o[0], point[1] - o[1]], -(placement.rotation ?? 0));
  return [d[0] / placement.width + 0.5, 0.5 - d[1] / (placement.width * aspect)];
}

// Bottom-left, bottom-right, top-right, top-left.
export function imageCorners(placement: ImagePlacement, aspect: number): Vec2[] {
  return [
    [0, 1],
    [1, 1],
    [1, 0],
    [0, 0],
  ].map(([u, v]) => imagePoint(placement, aspect, u, v));
}

export function imageCorners3d(frame: PlaneFrame, placement: ImagePlacement, aspect: number): Vec3[] {
  return imageCorners(placement, aspect).map(([x, y]) => frameToWorld(frame, x, y));
}

// The width for a corner dragged to the point: the distance from the origin
// over the half-diagonal of an image of width 1.
export function resizeToCorner(placement: ImagePlacement, aspect: number, point: Vec2, minWidth = 1): number {
  const o = placement.origin ?? [0, 0];
  const d = Math.hypot(point[0] - o[0], point[1] - o[1]);
  return roundCoord(Math.max(minWidth, d / Math.sqrt(0.25 + 0.25 * aspect * aspect)));
}

// The rotation for the turn handle dragged to the point (the handle sits
// above the image), snapped to the step when one is given, in (−180, 180].
export function rotateToPoint(placement: ImagePlacement, point: Vec2, snapStep = 0): number {
  const o = placement.origin ?? [0, 0];
  let a = Math.atan2(point[1] - o[1], point[0] - o[0]) / kDeg - 90;
  if (snapStep > 0) a = Math.round(a / snapStep) * snapStep;
  a = ((((a + 180) % 360) + 360) % 360) - 180;
  if (a <= -180) a = 180;
  return roundCoord(a);
}

// The standard plane that faces a view direction best.
export function planeForNormal(n: Vec3): BasePlaneName {
  const [x, y, z] = n.map(Math.abs);
  if (z >= x && z >= y) return 'XY';
  return y >= x ? 'XZ' : 'YZ';
}

export interface NewReferenceInput {
  name?: string;
  image: string;
  plane: unknown;
  center?: Vec2;
  width?: number;
  opacity?: number;
}

export function newReference(input: NewReferenceInput) {
  return {
    ...(input.name !== undefined ? { name: input.name } : {}),
    image: input.image,
    plane: input.plane,
    placement: {
      origin: input.center ? ([roundCoord(input.center[0]), roundCoord(input.center[1])] as Vec2) : ([0, 0] as Vec2),
      width: input.width !== undefined ? roundCoord(input.width) : 100,
    },
    opacity: input.opacity ?? 0.6,
  };
}

export type CalibrationResult =
  | { ok: true; placement: ImagePlacement; calibration: Calibration; scale: number }
  | { ok: false; error: string };

// Scales the image about the first point so that the two points lie the
// known distance apart.
export function calibrate(placement: ImagePlacement, calibration: Calibration): CalibrationResult {
  const { p1, p2, distance } = calibration;
  const d = Math.hypot(p2[0] - p1[0], p2[1] - p1[1]);
  if (!(d > 0) || !(distance > 0)) return { ok: false, error: 'calibration needs two different points and a positive distance' };
  const r = distance / d;
  if (Math.abs(r - 1) <= 1e-9) return { ok: true, placement, calibration, scale: 1 };
  const o = placement.origin ?? [0, 0];
  const about = (p: Vec2): Vec2 => [p1[0] + r * (p[0] - p1[0]), p1[1] + r * (p[1] - p1[1])];
  const origin = about(o);
  return {
    ok: true,
    placement: { ...placement, width: roundCoord(placement.width * r), origin: [roundCoord(origin[0]), roundCoord(origin[1])] },
    calibration: { p1, p2: about(p2), distance },
    scale: r,
  };
}
