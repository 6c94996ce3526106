// The viewport side of surface analysis, as plain functions: the cache of
// curvature fields, the colour range and colours of the curvature map, the
// legend's numbers and probe text, the edges bounding a face for combs, and
// the markers of a surface report.
import * as THREE from 'three';
import type { KdmMesh } from '../viewer/kdm';
import { type CurvatureKind, type CurvatureSettings, curvatureUnit } from './settings';
import type { CurvatureField, Severity, SurfaceReport, Vec3 } from './surfaceClient';

export type Rgb = readonly [number, number, number];

export const kNoValueGrey: Rgb = [0.62, 0.64, 0.68];
const kSignedCentre: Rgb = [0.93, 0.93, 0.93];
const kSignedNegative: Rgb = [0.13, 0.33, 0.78];
const kSignedPositive: Rgb = [0.82, 0.14, 0.12];
const kUnsignedStops: readonly (readonly [number, Rgb])[] = [
  [0, [0.17, 0.22, 0.65]],
  [0.25, [0.1, 0.62, 0.82]],
  [0.5, [0.24, 0.72, 0.36]],
  [0.75, [0.95, 0.82, 0.2]],
  [1, [0.84, 0.16, 0.12]],
];

export const kMarkerColours = {
  ripple: [1, 0.55, 0.05] as Rgb,
  singularity: [0.9, 0.1, 0.8] as Rgb,
  error: [0.9, 0.1, 0.1] as Rgb,
  warning: [0.95, 0.7, 0.05] as Rgb,
  info: [0.2, 0.6, 0.95] as Rgb,
};

export const kMaxCachedFields = 24;

export function isSignedKind(kind: CurvatureKind): boolean {
  return kind === 'gaussian' || kind === 'mean';
}

// Fields by model, revision (0 when none), body and kind; adding one past
// the limit drops the oldest (insertion order).
export class FieldCache {
  private entries = new Map<string, CurvatureField>();
  constructor(private readonly limit = kMaxCachedFields) {}

  static key(modelId: string, revision: number | undefined, bodyId: string, kind: CurvatureKind): string {
    return JSON.stringify([modelId, revision ?? 0, bodyId, kind]);
  }

  get(key: string): CurvatureField | undefined {
    return this.entries.get(key);
  }

  set(key: string, field: CurvatureField): void {
    this.entries.delete(key);
    this.entries.set(key, field);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
  }

  get size(): number {
    return this.entries.size;
  }
}

// The diagonal of the model's box; 50 without a usable one.
export function modelSize(bbox: { min: readonly number[]; max: readonly number[] } | null | undefined): number {
  if (!bbox) return 50;
  const d = Math.hypot(bbox.max[0] - bbox.min[0], bbox.max[1] - bbox.min[1], bbox.max[2] - bbox.min[2]);
  return Number.isFinite(d) && d > 0 ? d : 50;
}

export type Range = [number, number];

export function colourRange(fields: readonly CurvatureField[], kind: CurvatureKind, settings: Pick<CurvatureSettings, 'auto' | 'min' | 'max'>): Range | null {
  let p5 = Infinity;
  let p95 = -Infinity;
  let min = Infinity;
  let max = -Infinity;
  let any = false;
  for (const f of fields) {
    if (![f.p5, f.p95, f.min, f.max].every(Number.isFinite)) continue;
    any = true;
    p5 = Math.min(p5, f.p5);
    p95 = Math.max(p95, f.p95);
    min = Math.min(min, f.min);
    max = Math.max(max, f.max);
  }
  if (!any) return null;
  const o = Number.isFinite(p5) ? p5 : Number.isFinite(min) ? min : 0;
  const s = Number.isFinite(p95) ? p95 : Number.isFinite(max) ? max : 0;
  let lo: number;
  let hi: number;
  if (isSignedKind(kind)) {
    const m = Math.max(Math.abs(o), Math.abs(s));
    [lo, hi] = [-m, m];
  } else [lo, hi] = [Math.min(o, s), Math.max(o, s)];
  if (!settings.auto) {
    if (typeof settings.min === 'number' && Number.isFinite(settings.min)) lo = settings.min;
    if (typeof settings.max === 'number' && Number.isFinite(settings.max)) hi = settings.max;
    if (hi < lo) [lo, hi] = [hi, lo];
  }
  if (hi - lo < 1e-12) {
    const d = Math.max(Math.abs(hi) * 0.001, 1e-9);
    [lo, hi] = [lo - d, hi + d];
  }
  return [lo, hi];
}

function blend(out: Float32Array, o: number, a: Rgb, b: Rgb, t: number): void {
  out[o] = a[0] + (b[0] - a[0]) * t;
  out[o + 1] = a[1] + (b[1] - a[1]) * t;
  out[o + 2] = a[2] + (b[2] - a[2]) * t;
}

const clamp01 = (t: number) => (t < 0 ? 0 : t > 1 ? 1 : t);

// Writes the colour of v at out[o..o+2].
export function writeCurvatureColour(out: Float32Array, o: number, v: number, range: Range, signed: boolean): void {
  if (!Number.isFinite(v)) {
    out[o] = kNoValueGrey[0];
    out[o + 1] = kNoValueGrey[1];
    out[o + 2] = kNoValueGrey[2];
    return;
  }
  const [lo, hi] = range;
  if (signed) {
    if (v < 0) blend(out, o, kSignedCentre, kSignedNegative, lo >= 0 ? 1 : clamp01(v / lo));
    else blend(out, o, kSignedCentre, kSignedPositive, hi <= 0 ? (v > 0 ? 1 : 0) : clamp01(v / hi));
    return;
  }
  const t = clamp01((v - lo) / (hi - lo));
  let i = 1;
  while (i < kUnsignedStops.length - 1 && t > kUnsignedStops[i][0]) i++;
  const [t0, c0] = kUnsignedStops[i - 1];
  const [t1, c1] = kUnsignedStops[i];
  blend(out, o, c0, c1, (t - t0) / (t1 - t0));
}

// Three single-precision numbers per vertex. One plain loop per kind of
// ramp: this runs over every vertex of a model at each change of range.
export function curvatureColours(values: ArrayLike<number>, range: Range, kind: CurvatureKind): Float32Array {
  const n = values.length;
  const out = new Float32Array(n * 3);
  const [lo, hi] = range;
  if (isSignedKind(kind)) {
    for (let i = 0; i < n; i++) writeCurvatureColour(out, i * 3, values[i], range, true);
    return out;
  }
  // The unsigned stops are evenly spaced by a quarter.
  const span = hi - lo;
  const stops = kUnsignedStops.map(([, c]) => c);
  for (let i = 0, o = 0; i < n; i++, o += 3) {
    const v = values[i];
    if (!(v === v) || v === Infinity || v === -Infinity) {
      out[o] = kNoValueGrey[0];
      out[o + 1] = kNoValueGrey[1];
      out[o + 2] = kNoValueGrey[2];
      continue;
    }
    let t = (v - lo) / span;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const s = t >= 1 ? 3 : Math.floor(t * 4);
    const u = t * 4 - s;
    const a = stops[s];
    const b = stops[s + 1];
    out[o] = a[0] + (b[0] - a[0]) * u;
    out[o + 1] = a[1] + (b[1] - a[1]) * u;
    out[o + 2] = a[2] + (b[2] - a[2]) * u;
  }
  return out;
}

export function colourCss(v: number, range: Range, kind: CurvatureKind): string {
  const c = new Float32Array(3);
  writeCurvatureColour(c, 0, v, range, isSignedKind(kind));
  return `rgb(${Math.round(c[0] * 255)}, ${Math.round(c[1] * 255)}, ${Math.round(c[2] * 255)})`;
}

// "–" for a non-finite value, "0" for zero, exponential with 2 decimals
// for |v| ≥ 10000 or |v| < 0.001, else 3 significant digits.
export function legendNumber(v: number): string {
  if (!Number.isFinite(v)) return '–';
  if (v === 0) return '0';
  const a = Math.abs(v);
  if (a >= 10000 || a < 0.001) return v.toExponential(2);
  return String(Number(v.toPrecision(3)));
}

export function probeText(v: number, kind: CurvatureKind): string {
  const unit = curvatureUnit(kind);
  const a = Math.abs(v);
  if (a < 1e-9) return `${legendNumber(v)} ${unit} · flat`;
  const radius = kind === 'gaussian' ? 1 / Math.sqrt(a) : 1 / a;
  return `${legendNumber(v)} ${unit} · R ${legendNumber(radius)} mm`;
}

// Σ value × weight over the three vertices; null when any value is missing.
export function probeValue(values: ArrayLike<number>, vertices: readonly number[], weights: readonly number[]): number | null {
  let sum = 0;
  for (let i = 0; i < 3; i++) {
    const v = values[vertices[i]];
    if (typeof v !== 'number' || !Number.isFinite(v)) return null;
    sum += v * weights[i];
  }
  return sum;
}

// --- edges that bound a face, from the display mesh ---

// The edge ids whose first, last and middle points each lie within d of a
// triangle of the face (d = 1e-4 × model size).
export function faceBoundingEdges(mesh: KdmMesh, faceId: number, size: number): number[] {
  const fi = Array.prototype.indexOf.call(mesh.faceIds, faceId) as number;
  if (fi < 0) return [];
  const d = 1e-4 * size;
  const start = mesh.faceRanges[2 * fi];
  const count = mesh.faceRanges[2 * fi + 1];
  const tris: { t: THREE.Triangle; box: THREE.Box3 }[] = [];
  const vtx = (i: number) => new THREE.Vector3(mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]);
  for (let k = start; k + 2 < start + count; k += 3) {
    const t = new THREE.Triangle(vtx(mesh.indices[k]), vtx(mesh.indices[k + 1]), vtx(mesh.indices[k + 2]));
    tris.push({ t, box: new THREE.Box3().setFromPoints([t.a, t.b, t.c]).expandByScalar(d) });
  }
  const closest = new THREE.Vector3();
  // A quick reject by the triangle's box grown by d, then the squared
  // point-to-triangle distance.
  const near = (p: THREE.Vector3) => tris.some(({ t, box }) => box.containsPoint(p) && t.closestPointToPoint(p, closest).distanceToSquared(p) <= d * d);
  const out: number[] = [];
  for (let e = 0; e < mesh.edgeCount; e++) {
    const s = mesh.edgeRanges[2 * e];
    const n = mesh.edgeRanges[2 * e + 1];
    if (n < 2) continue;
    const pt = (i: number) => new THREE.Vector3(mesh.edgePoints[3 * (s + i)], mesh.edgePoints[3 * (s + i) + 1], mesh.edgePoints[3 * (s + i) + 2]);
    if (near(pt(0)) && near(pt(n - 1)) && near(pt(Math.floor((n - 1) / 2)))) out.push(mesh.edgeIds[e]);
  }
  return out;
}

// --- markers of a surface report ---

export function reportOutOfDate(report: Pick<SurfaceReport, 'revision'> | null | undefined, revision: number | undefined): boolean {
  return !!report && report.revision !== null && revision !== undefined && report.revision !== revision;
}

export interface Markers {
  positions: Float32Array;
  colours: Float32Array;
  count: number;
}

type MarkerKind = 'ripple' | 'singularity' | 'issue';

export function reportMarkers(report: SurfaceReport): Markers {
  const seen = new Set<string>();
  const pos: number[] = [];
  const col: number[] = [];
  const add = (kind: MarkerKind, severity: Severity, p: Vec3) => {
    const key = `${kind}:${p.map((c) => c.toFixed(4)).join(',')}`;
    if (seen.has(key)) return;
    seen.add(key);
    pos.push(...p);
    col.push(...(kind === 'issue' ? kMarkerColours[severity] : kMarkerColours[kind]));
  };
  for (const f of report.faces) {
    for (const p of f.ripples) add('ripple', 'warning', p);
    for (const p of f.singularities) add('singularity', 'warning', p);
    for (const p of f.knotJumps) add('issue', f.internalContinuity === 'G0' ? 'error' : 'warning', p);
  }
  for (const i of report.issues) {
    if (!i.point) continue;
    add(i.kind.includes('ripple') ? 'ripple' : i.kind.includes('singular') ? 'singularity' : 'issue', i.severity, i.point);
  }
  return { positions: new Float32Array(pos), colours: new Float32Array(col), count: pos.length / 3 };
}
