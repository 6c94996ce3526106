// Placements of the assembly editor: 4 × 4 matrices of 16 numbers, row
// major, the translation in elements 3, 7 and 11 (component to assembly).
import type { KdmMesh } from '../viewer/kdm';

export type Matrix = readonly number[];
export type Vec3 = [number, number, number];

export const kIdentity: Matrix = Object.freeze([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);

// Offsets closer to identity than this in every element are no offset.
export const kIdentityTolerance = 1e-9;

export function isMatrix(m: unknown): m is Matrix {
  return Array.isArray(m) && m.length === 16 && m.every((x) => typeof x === 'number' && Number.isFinite(x));
}

export function transformPoint(m: Matrix, p: readonly number[]): Vec3 {
  const [x, y, z] = p;
  return [
    m[0] * x + m[1] * y + m[2] * z + m[3],
    m[4] * x + m[5] * y + m[6] * z + m[7],
    m[8] * x + m[9] * y + m[10] * z + m[11],
  ];
}

export function multiply(a: Matrix, b: Matrix): number[] {
  const out = new Array<number>(16);
  for (let r = 0; r < 4; r++) {
    for (let c = 0; c < 4; c++) {
      out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
    }
  }
  return out;
}

// The inverse of a rigid placement: the transposed rotation and −Rᵀ·t.
export function rigidInverse(m: Matrix): number[] {
  const [t0, t1, t2] = [m[3], m[7], m[11]];
  return [
    m[0], m[4], m[8], -(m[0] * t0 + m[4] * t1 + m[8] * t2),
    m[1], m[5], m[9], -(m[1] * t0 + m[5] * t1 + m[9] * t2),
    m[2], m[6], m[10], -(m[2] * t0 + m[6] * t1 + m[10] * t2),
    0, 0, 0, 1,
  ];
}

export function isNearIdentity(m: Matrix, tolerance = kIdentityTolerance): boolean {
  return m.every((x, i) => Math.abs(x - kIdentity[i]) <= tolerance);
}

// The key that tells whether a body moved: "I" for none, else the elements
// rounded to 1e-9 with tiny values written as 0.
export function transformKey(m: Matrix | null | undefined): string {
  if (!m) return 'I';
  return m
    .map((x) => {
      if (Math.abs(x) < 1e-12) return '0';
      const r = Math.round(x * 1e9) / 1e9;
      return String(Object.is(r, -0) ? 0 : r);
    })
    .join(',');
}

// A copy of the mesh placed by the matrix: positions and edge points by the
// full matrix, normals by its rotation part.
export function transformMesh(mesh: KdmMesh, m: Matrix | null | undefined): KdmMesh {
  if (!m || !isMatrix(m)) return mesh;
  const place = (src: Float32Array, withTranslation: boolean) => {
    const out = new Float32Array(src.length);
    const tx = withTranslation ? m[3] : 0;
    const ty = withTranslation ? m[7] : 0;
    const tz = withTranslation ? m[11] : 0;
    for (let i = 0; i + 2 < src.length; i += 3) {
      const x = src[i];
      const y = src[i + 1];
      const z = src[i + 2];
      out[i] = m[0] * x + m[1] * y + m[2] * z + tx;
      out[i + 1] = m[4] * x + m[5] * y + m[6] * z + ty;
      out[i + 2] = m[8] * x + m[9] * y + m[10] * z + tz;
    }
    return out;
  };
  return { ...mesh, positions: place(mesh.positions, true), normals: place(mesh.normals, false), edgePoints: place(mesh.edgePoints, true) };
}

export interface Box {
  min: readonly number[];
  max: readonly number[];
}

export function isBox(b: unknown): b is Box {
  if (typeof b !== 'object' || b === null) return false;
  const { min, max } = b as { min?: unknown; max?: unknown };
  const ok = (v: unknown) => Array.isArray(v) && v.length === 3 && v.every((x) => typeof x === 'number' && Number.isFinite(x));
  return ok(min) && ok(max);
}

export function unionBox(boxes: readonly Box[]): { min: Vec3; max: Vec3 } | null {
  if (boxes.length === 0) return null;
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const b of boxes) {
    for (let i = 0; i < 3; i++) {
      min[i] = Math.min(min[i], b.min[i]);
      max[i] = Math.max(max[i], b.max[i]);
    }
  }
  return { min, max };
}

export function boxCentre(b: Box): Vec3 {
  return [(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2, (b.min[2] + b.max[2]) / 2];
}

export function round4(x: number): number {
  const r = Math.round(x * 1e4) / 1e4;
  return Object.is(r, -0) ? 0 : r;
}
