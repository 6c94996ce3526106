// The arithmetic of the arrows that drag an extrude's distance or a hole's
// depth in the 3D view: which feature and field a selection drives, where
// the arrow stands, how a pointer movement becomes a snapped value, and the
// operation that commits it.
import { evaluateParameters, type Expr, isNumberLiteral, tryEvaluate } from '../../expr/expr';
import { parseLength, type Units } from '../../store/prefs';
import { basePlaneFrame, frameFromReport, isBasePlaneName } from '../../sketch/geometry/frames';
import type { FrameReport, PlaneFrame, Vec3 } from '../../sketch/geometry/types';
import type { PartDocument, PartFeature, PartReport } from '../partState';

export const kHandleMin = 0.01;
export const kParallelTolerance = 1e-6;
export const kArrowProbePx = 40;
export const kArrowMinPx = 4;
export const kSnapMinPx = 8;

export interface HandleTarget {
  featureId: string;
  field: 'distance' | 'depth';
  label: 'Distance' | 'Depth';
  value: number;
  expr: Expr;
  param: string | null;
  complex: boolean;
  origin: Vec3;
  dir: Vec3;
  factor: number;
  min: number;
}

const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
// No negative zero: directions are compared and shown.
const scale = (a: Vec3, s: number): Vec3 => [a[0] * s + 0, a[1] * s + 0, a[2] * s + 0];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const unit = (a: Vec3): Vec3 | null => {
  const l = Math.hypot(a[0], a[1], a[2]);
  return l > 1e-12 ? scale(a, 1 / l) : null;
};
const isVec3 = (v: unknown): v is Vec3 => Array.isArray(v) && v.length === 3 && v.every((x) => typeof x === 'number' && Number.isFinite(x));

export type Lookup = (name: string) => number | undefined;

// Parameter values of the document, for evaluating feature fields.
export function documentLookup(doc: PartDocument): { lookup: Lookup; names: Set<string> } {
  const params = (doc.parameters ?? []).filter((p) => typeof p.value === 'number' || typeof p.value === 'string') as { name: string; value: Expr }[];
  const { values } = evaluateParameters(params);
  return { lookup: (n) => values.get(n), names: new Set(params.map((p) => p.name)) };
}

function frameOf(list: unknown, id: unknown): PlaneFrame | null {
  if (!Array.isArray(list)) return null;
  const entry = list.find((s) => (s as { id?: unknown })?.id === id) as { frame?: FrameReport } | undefined;
  const f = entry?.frame;
  if (!f || !isVec3(f.origin) || !isVec3(f.normal) || !isVec3(f.uAxis) || !isVec3(f.vAxis)) return null;
  return frameFromReport(f);
}

function fieldFacts(f: PartFeature, field: 'distance' | 'depth', lookup: Lookup, names: Set<string>) {
  const expr = f[field] as Expr | undefined;
  if (typeof expr !== 'number' && typeof expr !== 'string') return null;
  const evaluated = tryEvaluate(expr, lookup);
  if (!evaluated.ok || !Number.isFinite(evaluated.value)) return null;
  const trimmed = typeof expr === 'string' ? expr.trim() : null;
  const param = trimmed !== null && names.has(trimmed) ? trimmed : null;
  return { expr, value: evaluated.value, param, complex: param === null && !isNumberLiteral(expr) };
}

// The target of a feature, unanchored unless a point is given; null when
// the feature gets no handle.
export function featureTarget(doc: PartDocument, report: PartReport, featureId: string, anchor?: Vec3 | null): HandleTarget | null {
  const f = doc.features.find((x) => x.id === featureId);
  if (!f || f.suppressed === true) return null;
  const status = report.features.find((x) => x.id === featureId)?.status;
  if (status === 'error' || status === 'suppressed') return null;
  const { lookup, names } = documentLookup(doc);
  let target: HandleTarget | null = null;
  if (f.type === 'extrude') {
    if (f.through === true || f.distance === undefined || f.distance === null) return null;
    const frame = frameOf(report.sketches, f.sketch);
    const facts = frame && fieldFacts(f, 'distance', lookup, names);
    if (!frame || !facts) return null;
    const n = unit(frame.normal as Vec3);
    if (!n) return null;
    const dir = f.direction === 'reverse' ? scale(n, -1) : n;
    const symmetric = f.direction === 'symmetric';
    const origin = add(frame.origin as Vec3, scale(dir, symmetric ? facts.value / 2 : facts.value));
    target = { featureId, field: 'distance', label: 'Distance', ...facts, origin, dir, factor: symmetric ? 2 : 1, min: kHandleMin };
  } else if (f.type === 'hole') {
    if (f.through === true || f.depth === undefined || f.depth === null) return null;
    const facts = fieldFacts(f, 'depth', lookup, names);
    if (!facts) return null;
    const plane = (f.plane ?? {}) as Record<string, unknown>;
    let origin: Vec3;
    let frame: PlaneFrame;
    if (isBasePlaneName(plane.base)) {
      const offset = plane.offset === undefined ? { ok: true as const, value: 0 } : tryEvaluate(plane.offset as Expr, lookup);
      if (!offset.ok) return null;
      frame = basePlaneFrame(plane.base, offset.value);
      const points = (Array.isArray(f.points) ? f.points : Array.isArray(f.positions) ? f.positions : []) as unknown[];
      const first = points[0];
      if (!Array.isArray(first) || first.length < 2) return null;
      const u = tryEvaluate(first[0] as Expr, lookup);
      const v = tryEvaluate(first[1] as Expr, lookup);
      if (!u.ok || !v.ok) return null;
      origin = add(add(frame.origin as Vec3, scale(frame.u as Vec3, u.value)), scale(frame.v as Vec3, v.value));
    } else if (plane.ref !== undefined) {
      const found = frameOf(report.planes, plane.ref);
      if (!found) return null;
      frame = found;
      origin = frame.origin as Vec3;
    } else {
      return null;
    }
    const n = unit(frame.normal as Vec3);
    if (!n) return null;
    const dir = scale(n, -1);
    target = { featureId, field: 'depth', label: 'Depth', ...facts, origin: add(origin, scale(dir, facts.value)), dir, factor: 1, min: kHandleMin };
  }
  if (!target) return null;
  return anchor ? anchored(target, anchor) : target;
}

// The anchor projected onto the end plane.
export function anchored(t: HandleTarget, anchor: Vec3): HandleTarget {
  return { ...t, origin: sub(anchor, scale(t.dir, dot(sub(anchor, t.origin), t.dir))) };
}

// Whether a planar face (its sample point and normal) is the end face of the target.
export function isEndFace(t: HandleTarget, point: Vec3, normal: Vec3): boolean {
  if (Math.abs(dot(normal, t.dir)) < 1 - kParallelTolerance) return false;
  return Math.abs(dot(sub(point, t.origin), t.dir)) <= 0.001 * Math.max(1, Math.abs(t.value));
}

// The extrude whose end face a selected planar face is (the last one in
// document order), anchored at the face's sample point.
export function extrudeForFace(doc: PartDocument, report: PartReport, point: Vec3, normal: Vec3): HandleTarget | null {
  let found: HandleTarget | null = null;
  for (const f of doc.features) {
    if (f.type !== 'extrude' || f.suppressed === true) continue;
    const t = featureTarget(doc, report, f.id);
    if (t && isEndFace(t, point, normal)) found = anchored(t, point);
  }
  return found;
}

export interface Screen {
  x: number;
  y: number;
}

// Pixels per millimetre along the direction, from the projections of the
// origin and a point `length` further.
export function screenScale(p0: Screen, p1: Screen, length: number): Screen {
  return { x: (p1.x - p0.x) / length, y: (p1.y - p0.y) / length };
}

// The smallest of 1, 2 or 5 times a power of ten that is at least 8 px on
// screen; Shift divides it by ten.
export function snapStep(pxPerUnit: number, fine: boolean): number {
  const px = pxPerUnit > 0 && Number.isFinite(pxPerUnit) ? pxPerUnit : 1;
  let exp = Math.floor(Math.log10(kSnapMinPx / px)) - 1;
  let step = 0;
  for (; !step; ++exp) {
    for (const m of [1, 2, 5]) {
      const s = m * 10 ** exp;
      if (s * px >= kSnapMinPx - 1e-9) {
        step = s;
        break;
      }
    }
  }
  return fine ? step / 10 : step;
}

const round6 = (x: number) => {
  const r = Math.round(x * 1e6) / 1e6;
  return r === 0 ? 0 : r;
};

// The value after a pointer movement (dx, dy) from the press.
export function dragValue(start: number, a: Screen, dx: number, dy: number, factor: number, fine: boolean, min = kHandleMin): number {
  const a2 = a.x * a.x + a.y * a.y;
  const m = a2 < 1e-9 ? 0 : (dx * a.x + dy * a.y) / a2;
  const step = snapStep(Math.sqrt(a2) / factor, fine);
  const value = round6(Math.round((start + m * factor) / step) * step);
  return Math.max(min, value);
}

// The arrow's base: the origin moved with the value being dragged.
export function arrowBase(t: HandleTarget, current: number): Vec3 {
  return add(t.origin, scale(t.dir, (current - t.value) / t.factor));
}

export type CommitChoice = { kind: 'none' } | { kind: 'ask'; value: number } | { kind: 'commit'; ops: unknown[] };

// What releasing a dragged (or entering a typed) value does.
export function commitChoice(t: HandleTarget, value: number, fromDrag: boolean): CommitChoice {
  if (Math.abs(value - t.value) <= 1e-9) return { kind: 'none' };
  const v = round6(value);
  if (t.complex && fromDrag) return { kind: 'ask', value: v };
  if (t.param) return { kind: 'commit', ops: [{ op: 'set_parameter', name: t.param, value: v }] };
  return { kind: 'commit', ops: [{ op: 'update_feature', id: t.featureId, patch: { [t.field]: v } }] };
}

export function previewOperations(t: HandleTarget, value: number): unknown[] {
  const v = round6(value);
  return t.param ? [{ op: 'set_parameter', name: t.param, value: v }] : [{ op: 'update_feature', id: t.featureId, patch: { [t.field]: v } }];
}

// A typed value: a number (with an optional unit) at least the minimum
// commits as a value, an expression is stored as text, anything else is dropped.
export function typedChoice(t: HandleTarget, text: string, units: Units, lookup?: Lookup): CommitChoice {
  const parsed = parseLength(text, units);
  if (!parsed.ok) return { kind: 'none' };
  if (typeof parsed.value === 'number') {
    if (!(parsed.value >= t.min)) return { kind: 'none' };
    return commitChoice(t, parsed.value, false);
  }
  const expr = parsed.value.trim();
  if (expr === '' || expr === (typeof t.expr === 'string' ? t.expr.trim() : '')) return { kind: 'none' };
  const evaluated = tryEvaluate(expr, lookup);
  if (!evaluated.ok || !(evaluated.value >= t.min)) return { kind: 'none' };
  return { kind: 'commit', ops: [{ op: 'update_feature', id: t.featureId, patch: { [t.field]: expr } }] };
}
