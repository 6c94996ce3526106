// The drawing of curvature combs: teeth from each sample point to its tip
// and the envelope through the tips, as flat single-precision segment
// lists for the viewer's comb layer, with the automatic scale and the
// comb-length slider's mapping.
import type { Comb } from './surfaceClient';

export interface CombLines {
  teeth: Float32Array;
  envelope: Float32Array;
  toothCount: number;
}

// Teeth at 0, s, 2s, ... with s = max(1, round(1 / density)), and the last
// sample always; the envelope joins the tips of all consecutive samples.
export function combGeometry(combs: readonly Comb[], scale: number, density: number): CombLines {
  const d = Number.isFinite(density) ? Math.min(1, Math.max(0.01, density)) : 1;
  const step = Math.max(1, Math.round(1 / d));
  let teethCount = 0;
  let envelopeCount = 0;
  for (const c of combs) {
    const n = Math.min(c.points.length, c.dirs.length, c.curvature.length);
    if (n === 0) continue;
    teethCount += Math.ceil(n / step) + ((n - 1) % step === 0 ? 0 : 1);
    envelopeCount += n - 1;
  }
  const teeth = new Float32Array(teethCount * 6);
  const envelope = new Float32Array(envelopeCount * 6);
  let t = 0;
  let e = 0;
  const tip = [0, 0, 0];
  const prev = [0, 0, 0];
  for (const c of combs) {
    const n = Math.min(c.points.length, c.dirs.length, c.curvature.length);
    for (let i = 0; i < n; i++) {
      const p = c.points[i];
      const dir = c.dirs[i];
      const k = c.curvature[i] * scale;
      tip[0] = p[0] + dir[0] * k;
      tip[1] = p[1] + dir[1] * k;
      tip[2] = p[2] + dir[2] * k;
      if (i % step === 0 || i === n - 1) {
        teeth.set(p, t);
        teeth.set(tip, t + 3);
        t += 6;
      }
      if (i > 0) {
        envelope.set(prev, e);
        envelope.set(tip, e + 3);
        e += 6;
      }
      prev[0] = tip[0];
      prev[1] = tip[1];
      prev[2] = tip[2];
    }
  }
  return { teeth, envelope, toothCount: teethCount };
}

// The longest tooth is 8 % of the model size; 1 when either is not positive.
export function autoCombScale(combs: readonly Comb[], modelSize: number): number {
  let largest = 0;
  for (const c of combs) for (const k of c.curvature) if (Number.isFinite(k)) largest = Math.max(largest, Math.abs(k));
  if (!(largest > 0) || !(modelSize > 0)) return 1;
  return (0.08 * modelSize) / largest;
}

// The comb-length slider: position 0..1 ↔ multiplier 0.1..10.
export function combSliderToMultiplier(p: number): number {
  return 10 ** (2 * p - 1);
}

export function multiplierToCombSlider(m: number): number {
  const p = (Math.log10(Math.max(m, 1e-6)) + 1) / 2;
  return Number.isFinite(p) ? Math.min(1, Math.max(0, p)) : 0;
}
