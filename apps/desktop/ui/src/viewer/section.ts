// The section plane's arithmetic: the kept half-space, planes along an
// axis or through a flat face, the slider's range and the handle's drag.
import { type BoxLike, boxRange, cross, dot, isFiniteVec, isValidBox, length, normalize, type Vec3 } from './cameraMath';

export interface Section {
  normal: Vec3;
  offset: number;
  flip: boolean;
}

export const kClipSlack = 1e-6;

export function copySection(s: Section): Section {
  return { normal: [s.normal[0], s.normal[1], s.normal[2]], offset: s.offset, flip: s.flip === true };
}

// The plane in the form n·p + c ≥ 0 on the kept side (what a clipping
// plane keeps): unflipped keeps n·p ≤ offset.
export function clipPlane(s: Section): { normal: Vec3; constant: number } {
  const n = normalize(s.normal);
  return s.flip ? { normal: n, constant: -s.offset } : { normal: [-n[0], -n[1], -n[2]], constant: s.offset };
}

export function signedDistance(s: Section, p: readonly number[]): number {
  const pl = clipPlane(s);
  return dot(pl.normal, p) + pl.constant;
}

export const isClipped = (s: Section | null, p: readonly number[]) => !!s && signedDistance(s, p) < -kClipSlack;

export function sectionForAxis(axis: 'x' | 'y' | 'z', sceneBox: BoxLike | null, offset?: number, flip?: boolean): Section {
  const i = axis === 'x' ? 0 : axis === 'y' ? 1 : 2;
  const normal: Vec3 = [0, 0, 0];
  normal[i] = 1;
  const middle = isValidBox(sceneBox) ? (sceneBox.min[i] + sceneBox.max[i]) / 2 : 0;
  return { normal, offset: offset !== undefined && Number.isFinite(offset) ? offset : middle, flip: flip === true };
}

export function sectionOffsetRange(normal: readonly number[], box: BoxLike | null): [number, number] {
  return isValidBox(box) ? boxRange(box, normal) : [-50, 50];
}

// A plane just beneath a flat face (0.001 × L into the material), removing
// the face's own side; null for a curved face.
export function facePlaneOf(positions: ArrayLike<number>, normals: ArrayLike<number>, indices: ArrayLike<number>, start: number, count: number, sceneRadius: number): Section | null {
  if (count <= 0) return null;
  let sx = 0;
  let sy = 0;
  let sz = 0;
  for (let i = start; i < start + count; ++i) {
    const v = indices[i];
    sx += normals[3 * v];
    sy += normals[3 * v + 1];
    sz += normals[3 * v + 2];
  }
  if (!isFiniteVec([sx, sy, sz]) || length([sx, sy, sz]) === 0) return null;
  const n = normalize([sx, sy, sz]);
  const v0 = indices[start];
  const c: Vec3 = [positions[3 * v0], positions[3 * v0 + 1], positions[3 * v0 + 2]];
  const L = Math.max(sceneRadius, 1);
  const nc = dot(n, c);
  for (let i = start; i < start + count; ++i) {
    const v = indices[i];
    const p = [positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]];
    if (Math.abs(dot(n, p) - nc) > 1e-4 * L) return null;
    const vn = normalize([normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]]);
    if (dot(vn, n) < 0.999) return null;
  }
  return { normal: n, offset: nc - 0.001 * L, flip: false };
}

// In-plane axes of the handle's square outline.
export function handleAxes(n: readonly number[]): { u: Vec3; v: Vec3 } {
  const ref: Vec3 = Math.abs(n[2]) >= 0.9 ? [1, 0, 0] : [0, 0, 1];
  const u = normalize(cross(n, ref));
  return { u, v: cross(n, u) };
}

// The offset after dragging the handle: the pointer's travel measured along
// the screen image of one unit of the normal.
export function dragOffset(startOffset: number, press: { x: number; y: number }, pointer: { x: number; y: number }, base: { x: number; y: number }, tip: { x: number; y: number }): number | null {
  const sx = tip.x - base.x;
  const sy = tip.y - base.y;
  const s2 = sx * sx + sy * sy;
  if (s2 < 1e-6) return null;
  return startOffset + ((pointer.x - press.x) * sx + (pointer.y - press.y) * sy) / s2;
}
