import type { PickResult, SketchEntity, SnapResult, Vec2 } from '../types';

export interface SnapOptions {
  entities: readonly SketchEntity[];
  tol: number;
  grid?: number;
  from?: Vec2 | null;
}

export function distanceToEntity(_e: SketchEntity, _p: Vec2): number {
  throw new Error('not yet');
}

export function snapPoint(_p: Vec2, _opts: SnapOptions): SnapResult {
  throw new Error('not yet');
}

export function pickAt(_p: Vec2, _entities: readonly SketchEntity[], _tol: number): PickResult | null {
  throw new Error('not yet');
}

// The smallest of 1, 2, 5 and 10 times the power of ten at or below x that is
// at least x; 1 for anything but a positive finite number.
export function niceStep(x: number): number {
  if (!Number.isFinite(x) || x <= 0) return 1;
  const p = 10 ** Math.floor(Math.log10(x));
  for (const m of [1, 2, 5, 10]) if (m * p >= x) return m * p;
  return 10 * p;
}
