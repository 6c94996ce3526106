// Cosmetic threads of the active part: every thread of the regeneration
// report that is not real geometry is drawn as a helix of line segments on
// its minor (internal) or major (external) diameter.
import { activeModel, type UiStore } from '../../store/uiStore';

export interface ThreadRecord {
  modeled?: boolean;
  length: number;
  pitch: number;
  axis: readonly number[];
  origin: readonly number[];
  leftHand?: boolean;
  internal?: boolean;
  major: number;
  minor: number;
}

export const kMaxDrawnTurns = 160;
export const kSegmentsPerTurn = 24;
// Just inside the hole's wall, just outside the shaft, so the lines are not
// hidden in the surface.
export const kInternalRadiusScale = 0.99;
export const kExternalRadiusScale = 1.006;

const sub = (a: readonly number[], b: readonly number[]) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a: readonly number[], k: number) => [a[0] * k, a[1] * k, a[2] * k];
const dot = (a: readonly number[], b: readonly number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: readonly number[], b: readonly number[]) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a: readonly number[]) => scale(a, 1 / Math.hypot(a[0], a[1], a[2]));

// The segments of all cosmetic threads: six numbers per segment (two end
// points); null when there is nothing to draw.
export function threadSegments(threads: readonly ThreadRecord[] | null | undefined): Float32Array | null {
  const out: number[] = [];
  for (const t of threads ?? []) {
    if (t.modeled || !(t.length > 0) || !(t.pitch > 0)) continue;
    const axis = unit(t.axis);
    const seed = Math.abs(axis[0]) >= 0.9 ? [0, 1, 0] : [1, 0, 0];
    const r = unit(sub(seed, scale(axis, dot(seed, axis))));
    const s = cross(axis, r);
    const radius = t.internal ? (kInternalRadiusScale * t.minor) / 2 : (kExternalRadiusScale * t.major) / 2;
    const turns = t.length / t.pitch;
    const pitch = turns > kMaxDrawnTurns ? t.length / kMaxDrawnTurns : t.pitch;
    const segments = Math.max(2, Math.round((t.length / pitch) * kSegmentsPerTurn));
    const sign = t.leftHand ? -1 : 1;
    const point = (i: number) => {
      const d = (t.length * i) / segments;
      const phi = (sign * 2 * Math.PI * d) / pitch;
      const c = Math.cos(phi) * radius;
      const n = Math.sin(phi) * radius;
      return [0, 1, 2].map((k) => t.origin[k] + axis[k] * d + r[k] * c + s[k] * n);
    };
    let previous = point(0);
    for (let i = 1; i <= segments; ++i) {
      const next = point(i);
      out.push(...previous, ...next);
      previous = next;
    }
  }
  return out.length > 0 ? new Float32Array(out) : null;
}

// Keeps the viewer's thread lines in step with the active part's report:
// rebuilt only when the report's thread list is a new one.
export function installThreadLines(store: UiStore, setLines: (positions: Float32Array | null) => void): () => void {
  let last: unknown = undefined;
  const update = () => {
    const s = store.getState();
    const model = activeModel(s);
    const report = model?.kind === 'part' ? (s.parts[model.modelId]?.report as { threads?: ThreadRecord[] } | undefined) : undefined;
    const threads = report?.threads ?? null;
    if (threads === last) return;
    last = threads;
    setLines(Array.isArray(threads) && threads.length > 0 ? threadSegments(threads) : null);
  };
  update();
  const stop = store.subscribe(update);
  return () => {
    stop();
    setLines(null);
  };
}
