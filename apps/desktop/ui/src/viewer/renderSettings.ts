// Render mode's settings and environments, the capture checks and sizes,
// the zebra settings and the file name of a saved render: the parts of
// presentation and capture that need no scene.
import type { Appearance as PartAppearance } from '../part/appearance';
import { isFiniteVec, isViewName, kViewNames, type ViewSpec } from './cameraMath';

export type EnvironmentName = 'studio' | 'outdoor' | 'warehouse';
export type RenderBackground = 'environment' | 'gradient' | 'white' | 'transparent';
export interface RenderSettings {
  environment: EnvironmentName;
  background: RenderBackground;
  groundShadow: boolean;
  edges: boolean;
  exposure: number;
}
export const kRenderDefaults: RenderSettings = { environment: 'studio', background: 'environment', groundShadow: true, edges: false, exposure: 1 };

export interface EnvironmentLook {
  label: string;
  intensity: number;
  sun: [number, number, number];
  sunIntensity: number;
  sunColor: string;
  shadowOpacity: number;
  backdrop: [string, string];
}
export const kEnvironments: Readonly<Record<EnvironmentName, EnvironmentLook>> = {
  studio: { label: 'Studio', intensity: 1, sun: [-0.35, -0.55, 0.76], sunIntensity: 1.1, sunColor: '#ffffff', shadowOpacity: 0.32, backdrop: ['#f6f7f9', '#d5d9df'] },
  outdoor: { label: 'Outdoor', intensity: 1, sun: [-0.5, -0.35, 0.79], sunIntensity: 2.4, sunColor: '#fff3e0', shadowOpacity: 0.45, backdrop: ['#9cc4f0', '#e9eef2'] },
  warehouse: { label: 'Warehouse', intensity: 1.1, sun: [-0.3, -0.35, 0.89], sunIntensity: 1.3, sunColor: '#f2f5ff', shadowOpacity: 0.38, backdrop: ['#4b4f55', '#202226'] },
};
export const isEnvironment = (v: unknown): v is EnvironmentName => v === 'studio' || v === 'outdoor' || v === 'warehouse';

export function mergeRenderSettings(s: Partial<RenderSettings> | null | undefined): RenderSettings {
  const m = { ...kRenderDefaults, ...(s ?? {}) };
  if (!isEnvironment(m.environment)) m.environment = 'studio';
  if (!['environment', 'gradient', 'white', 'transparent'].includes(m.background)) m.background = 'environment';
  m.groundShadow = m.groundShadow !== false;
  m.edges = m.edges === true;
  if (!Number.isFinite(m.exposure) || m.exposure <= 0) m.exposure = 1;
  return m;
}

export function unknownViewMessage(name: string): string {
  return `capture: unknown view "${name}" (expected ${kViewNames.join(', ')})`;
}
export const kZeroFromMessage = 'capture: a custom view needs a non-zero finite direction `from: [x, y, z]`';
export const kToBlobFailed = 'capture: toBlob failed';
export const kDisposedMessage = 'ViewerEngine has been disposed';

// Throws the capture's argument error for the first bad view.
export function checkViews(views: readonly unknown[]): ViewSpec[] {
  return views.map((v) => {
    if (typeof v === 'string') {
      if (!isViewName(v)) throw new Error(unknownViewMessage(v));
      return v;
    }
    const from = (v as { from?: unknown } | null)?.from;
    if (!Array.isArray(from) || from.length !== 3 || !isFiniteVec(from as number[]) || (from[0] === 0 && from[1] === 0 && from[2] === 0)) {
      throw new Error(kZeroFromMessage);
    }
    return v as ViewSpec;
  });
}

export function captureSize(size: number | { width: number; height: number } | undefined): { width: number; height: number } {
  const s = size ?? 768;
  const w = typeof s === 'number' ? s : s.width;
  const h = typeof s === 'number' ? s : s.height;
  const fix = (v: number) => Math.max(16, Number.isFinite(v) ? Math.round(v) : 16);
  return { width: fix(w), height: fix(h) };
}

// The size captureCurrent draws: clamped to the texture limit (8192 at
// most), supersampled when twice the size still fits.
export function currentCaptureSize(width: number, height: number, maxTexture: number | undefined): { width: number; height: number; supersample: number } {
  const L = Math.min(8192, maxTexture && maxTexture > 0 ? maxTexture : 4096);
  const fix = (v: number) => Math.min(L, Math.max(16, Number.isFinite(v) ? Math.round(v) : 16));
  const w = fix(width);
  const h = fix(height);
  return { width: w, height: h, supersample: 2 * w <= L && 2 * h <= L ? 2 : 1 };
}

// Sizes of the capture dialog's "viewport" and "custom" presets.
export function dialogSize(v: number): number {
  if (!Number.isFinite(v) || v === 0) return 16;
  return Math.min(8192, Math.max(16, Math.round(v)));
}

export function renderFileName(modelName: string | null | undefined): string {
  const cleaned = (modelName ?? '').replace(/[\\/:*?"<>|]+/g, '-').trim();
  return `${cleaned || 'Lumovessa'} render.png`;
}

export interface ZebraSettings {
  count: number;
  width: number;
  direction: 'vertical' | 'horizontal';
  invert: boolean;
}
export const kZebraDefaults: ZebraSettings = { count: 20, width: 0.5, direction: 'vertical', invert: false };

export function normalizeZebra(s: Partial<ZebraSettings> | null | undefined): ZebraSettings {
  const m = { ...kZebraDefaults, ...(s ?? {}) };
  const count = Number.isFinite(m.count) ? Math.round(m.count) : kZebraDefaults.count;
  const width = Number.isFinite(m.width) ? m.width : kZebraDefaults.width;
  return {
    count: Math.min(96, Math.max(4, count)),
    width: Math.min(0.9, Math.max(0.1, width)),
    direction: m.direction === 'horizontal' ? 'horizontal' : 'vertical',
    invert: m.invert === true,
  };
}

// The look of a body or face (the appearance record of a part; absent
// values come from the body's base look): equal keys share one material.
export type Appearance = Partial<PartAppearance>;
export interface FaceAppearance {
  appearance: Appearance;
  faceIds: number[];
}
export type Look = Omit<PartAppearance, 'name' | 'finish'> & { finish: string };

export function lookOf(a: Appearance, base: Look): Look {
  const num = (v: number | undefined, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
  return {
    color: typeof a.color === 'string' && a.color ? a.color : base.color,
    metalness: num(a.metalness, base.metalness),
    roughness: num(a.roughness, base.roughness),
    clearcoat: num(a.clearcoat, base.clearcoat),
    clearcoatRoughness: num(a.clearcoatRoughness, base.clearcoatRoughness),
    opacity: num(a.opacity, base.opacity),
    anisotropy: num(a.anisotropy, base.anisotropy),
    finish: a.finish ?? '',
  };
}

export function lookKey(l: Look): string {
  return [l.color, l.metalness, l.roughness, l.clearcoat, l.clearcoatRoughness, l.opacity, l.anisotropy, l.finish].join('|');
}

// A see-through look writes depth only when it is nearly opaque.
export function lookTransparency(opacity: number): { transparent: boolean; depthWrite: boolean } {
  return opacity < 1 ? { transparent: true, depthWrite: opacity >= 0.85 } : { transparent: false, depthWrite: true };
}

export interface DrawGroup {
  start: number;
  count: number;
  look: number;
}

// Draw groups over the face ranges: one per non-empty face, sorted by
// start, adjacent touching groups of one look merged.
export function buildGroups(faceRanges: ArrayLike<number>, faceLook: (faceIndex: number) => number): DrawGroup[] {
  const groups: DrawGroup[] = [];
  for (let f = 0; 2 * f + 1 < faceRanges.length; ++f) {
    const count = faceRanges[2 * f + 1];
    if (count > 0) groups.push({ start: faceRanges[2 * f], count, look: faceLook(f) });
  }
  groups.sort((a, b) => a.start - b.start);
  const merged: DrawGroup[] = [];
  for (const g of groups) {
    const last = merged[merged.length - 1];
    if (last && last.look === g.look && last.start + last.count === g.start) last.count += g.count;
    else merged.push({ ...g });
  }
  return merged;
}

// The noise of the "textured" finish: a fixed linear congruential sequence.
export function noisePixels(size = 128, seed = 3107613): Uint8Array {
  const out = new Uint8Array(size * size);
  let state = seed >>> 0;
  for (let i = 0; i < out.length; ++i) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    out[i] = 110 + Math.round((state / 4294967295) * 90);
  }
  return out;
}
