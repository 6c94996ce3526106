// Small helpers beside the sketch geometry: a polyline's midpoint, the
// page's coordinate rounding, placement matrices of assembly components and
// whether a face selector names anything.
import type { KdmMesh } from '../../viewer/kdm';

// Rounds to 0.001 mm; negative zero is written as 0.
export function roundCoord(x: number): number {
  const r = Math.round(x * 1000) / 1000;
  return r === 0 ? 0 : r;
}

// The point halfway along a polyline given as x, y, z, x, y, z, …; null for
// an empty list.
export function polylineMidpoint(flat: ArrayLike<number>): [number, number, number] | null {
  const n = Math.floor(flat.length / 3);
  if (n === 0) return null;
  const point = (i: number): [number, number, number] => [flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]];
  if (n === 1) return point(0);
  const lengths: number[] = [];
  let total = 0;
  for (let i = 0; i + 1 < n; ++i) {
    const l = Math.hypot(flat[3 * i + 3] - flat[3 * i], flat[3 * i + 4] - flat[3 * i + 1], flat[3 * i + 5] - flat[3 * i + 2]);
    lengths.push(l);
    total += l;
  }
  if (!(total > 0)) return point(0);
  const half = total / 2;
  let walked = 0;
  for (let i = 0; i < lengths.length; ++i) {
    const l = lengths[i];
    if (l > 0 && walked + l >= half) {
      const t = (half - walked) / l;
      const a = point(i);
      const b = point(i + 1);
      return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
    }
    walked += l;
  }
  return point(n - 1);
}

// A 4 × 4 row-major matrix, translation in elements 3, 7 and 11.
export type Matrix4 = ArrayLike<number>;

const kMatrixZero = 1e-12;

export function isIdentityMatrix(m: Matrix4 | null | undefined): boolean {
  if (!m) return true;
  if (m.length !== 16) return false;
  for (let i = 0; i < 16; ++i) {
    const expected = i % 5 === 0 ? 1 : 0;
    if (!(Math.abs(m[i] - expected) <= kMatrixZero)) return false;
  }
  return true;
}

function movePoints(src: Float32Array, m: Matrix4, translate: boolean): Float32Array {
  const out = new Float32Array(src.length);
  const t = translate ? 1 : 0;
  for (let i = 0; i + 2 < src.length; i += 3) {
    const x = src[i];
    const y = src[i + 1];
    const z = src[i + 2];
    out[i] = m[0] * x + m[1] * y + m[2] * z + m[3] * t;
    out[i + 1] = m[4] * x + m[5] * y + m[6] * z + m[7] * t;
    out[i + 2] = m[8] * x + m[9] * y + m[10] * z + m[11] * t;
  }
  return out;
}

// A display mesh moved by the matrix: positions and edge points in full,
// normals by the upper-left 3 × 3 without renormalising. The other arrays are
// shared with the input.
export function transformMesh(mesh: KdmMesh, m: Matrix4 | null | undefined): KdmMesh {
  if (!m || isIdentityMatrix(m)) return mesh;
  return {
    ...mesh,
    positions: movePoints(mesh.positions, m, true),
    normals: movePoints(mesh.normals, m, false),
    edgePoints: movePoints(mesh.edgePoints, m, true),
  };
}

// Tells whether a component's placement changed: "I" without a matrix, else
// the entries with tiny ones as 0 and the rest to 9 decimals.
export function matrixKey(m: Matrix4 | null | undefined): string {
  if (!m) return 'I';
  const parts: string[] = [];
  for (let i = 0; i < m.length; ++i) {
    const x = m[i];
    parts.push(Math.abs(x) < kMatrixZero ? '0' : String(Math.round(x * 1e9) / 1e9 || 0));
  }
  return parts.join(',');
}

const nonEmptyList = (v: unknown) => Array.isArray(v) && v.length > 0;
const present = (v: unknown) => v !== undefined && v !== null && v !== '' && v !== false;

// True when a face selector names anything.
export function faceSelectorIsSet(selector: Readonly<Record<string, unknown>> | null | undefined): boolean {
  if (!selector) return false;
  return (
    present(selector.plane) ||
    present(selector.normal) ||
    nonEmptyList(selector.near) ||
    nonEmptyList(selector.ids) ||
    present(selector.surface) ||
    present(selector.radius) ||
    present(selector.diameter) ||
    present(selector.concave) ||
    present(selector.axis)
  );
}
