// Sketch points to screen pixels without allocating: a redraw projects tens
// of thousands of points, so the plane's map to clip space is folded into
// three rows once per redraw and each point costs a few multiplications.
import { frameToWorld, type PlaneFrame, type Vec3 } from '../geometry';

export class PlaneProjection {
  // The last projected point, valid after `at` answered true.
  x = 0;
  y = 0;
  constructor(private readonly map: (sx: number, sy: number, out: PlaneProjection) => boolean) {}

  at(sx: number, sy: number): boolean {
    return this.map(sx, sy, this);
  }
}

// From a general projection of model points (tests, slow paths).
export function projectionFromFunction(frame: PlaneFrame, project: (p: Vec3) => { x: number; y: number } | null): PlaneProjection {
  return new PlaneProjection((sx, sy, out) => {
    const s = project(frameToWorld(frame, sx, sy));
    if (!s) return false;
    out.x = s.x;
    out.y = s.y;
    return true;
  });
}

// From a camera: `viewProjection` and `view` are column-major 4 × 4
// matrices (projection × world-to-camera, and world-to-camera). With a
// perspective camera a point at or behind the eye does not project.
export function projectionFromCamera(
  frame: PlaneFrame,
  viewProjection: ArrayLike<number>,
  view: ArrayLike<number>,
  perspective: boolean,
  width: number,
  height: number,
): PlaneProjection {
  const o = frame.origin;
  const u = frame.u;
  const v = frame.v;
  // Row r of matrix m applied to the plane point origin + sx·u + sy·v.
  const row = (m: ArrayLike<number>, r: number) => {
    const at = (c: number) => m[c * 4 + r];
    return {
      c: at(0) * o[0] + at(1) * o[1] + at(2) * o[2] + at(3),
      a: at(0) * u[0] + at(1) * u[1] + at(2) * u[2],
      b: at(0) * v[0] + at(1) * v[1] + at(2) * v[2],
    };
  };
  const X = row(viewProjection, 0);
  const Y = row(viewProjection, 1);
  const W = row(viewProjection, 3);
  const Z = row(view, 2);
  return new PlaneProjection((sx, sy, out) => {
    if (perspective && Z.c + Z.a * sx + Z.b * sy >= 0) return false;
    const w = W.c + W.a * sx + W.b * sy;
    if (w === 0) return false;
    out.x = (((X.c + X.a * sx + X.b * sy) / w + 1) / 2) * width;
    out.y = ((1 - (Y.c + Y.a * sx + Y.b * sy) / w) / 2) * height;
    return true;
  });
}
