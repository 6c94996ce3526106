// The draft changes the geometry dialogs make, kept apart from the forms so
// that they can be tested as values: profile cards, the segment editor,
// section lists, end conditions and the sweep's path switch.
import type { Expr, ExprScope } from '../../expr/expr';
import { profileLoops, type ProfileLoop } from '../../sketch/geometry/profiles';
import type { Vec2 } from '../../sketch/geometry/types';
import type { Draft } from '../FeatureEditorPanels';

type Rec = Record<string, unknown>;
type Point = [Expr, Expr];

const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);

// --- profile form ---

export type ProfileButton = 'Rectangle' | 'Circle' | 'Polygon' | 'Slot' | 'Path';

const kDefaultProfiles: Readonly<Record<ProfileButton, Rec>> = {
  Rectangle: { kind: 'rect', center: [0, 0], width: 40, height: 30 },
  Circle: { kind: 'circle', center: [0, 0], radius: 10 },
  Polygon: { kind: 'polygon', center: [0, 0], sides: 6, radius: 15 },
  Slot: { kind: 'slot', center: [0, 0], length: 30, width: 10 },
  Path: { kind: 'path', start: [0, 0], segments: [{ line: [40, 0] }, { line: [40, 20] }, { line: [0, 20] }] },
};

export const profileButtons = Object.keys(kDefaultProfiles) as ProfileButton[];

// A fresh copy each time, so that two added profiles never share a point.
export function defaultProfile(button: ProfileButton): Rec {
  return copy(kDefaultProfiles[button]);
}

const kKindTitles: Readonly<Record<string, string>> = { rect: 'Rectangle', circle: 'Circle', polygon: 'Polygon', slot: 'Slot', path: 'Path' };

export function profileCardTitle(profile: unknown, k: number): string {
  const kind = isRecord(profile) ? String(profile.kind) : '';
  return `${k}. ${kKindTitles[kind] ?? kind}`;
}

// Moves the rectangle's point between `center` and `corner`.
export function switchRectAnchor(profile: Rec, anchor: 'center' | 'corner'): Rec {
  const from = anchor === 'center' ? 'corner' : 'center';
  const out = { ...profile };
  const point = out[anchor] ?? out[from] ?? [0, 0];
  delete out[from];
  out[anchor] = point;
  return out;
}

export function rectAnchor(profile: Rec): 'center' | 'corner' {
  return profile.corner !== undefined && profile.center === undefined ? 'corner' : 'center';
}

// An expression keeps its text: "(r) * 2", "(d) / 2".
function scaled(value: unknown, factor: 2 | 0.5, fallback: number): Expr {
  if (typeof value === 'number') return value * factor;
  if (typeof value === 'string' && value.trim() !== '') return `(${value.trim()}) ${factor === 2 ? '* 2' : '/ 2'}`;
  return fallback;
}

export function switchCircleSize(profile: Rec, by: 'radius' | 'diameter'): Rec {
  const out = { ...profile };
  if (by === 'diameter') {
    if (out.diameter !== undefined) return out;
    out.diameter = scaled(out.radius, 2, 20);
    delete out.radius;
  } else {
    if (out.radius !== undefined) return out;
    out.radius = scaled(out.diameter, 0.5, 10);
    delete out.diameter;
  }
  return out;
}

export function circleSizeBy(profile: Rec): 'radius' | 'diameter' {
  return profile.radius === undefined && profile.diameter !== undefined ? 'diameter' : 'radius';
}

// --- segment editor (profile paths and sweep paths) ---

export type Segment = { line: Point } | { arc: { through: Point; to: Point } };

export function segmentEnd(segment: unknown): Point | null {
  if (!isRecord(segment)) return null;
  if (Array.isArray(segment.line)) return segment.line as Point;
  if (isRecord(segment.arc) && Array.isArray(segment.arc.to)) return segment.arc.to as Point;
  return null;
}

// Line to arc: both arc points at the line's end; arc to line: the arc's end.
export function switchSegment(segment: unknown, to: 'line' | 'arc'): Segment {
  const end = segmentEnd(segment) ?? [0, 0];
  if (to === 'arc') {
    if (isRecord(segment) && isRecord(segment.arc)) return copy(segment) as Segment;
    return { arc: { through: [...end] as Point, to: [...end] as Point } };
  }
  return { line: [...end] as Point };
}

// A line to the end point of the last segment ((0, 0) without one).
export function appendSegment(segments: readonly unknown[]): Segment[] {
  const end = segments.length > 0 ? (segmentEnd(segments[segments.length - 1]) ?? [0, 0]) : [0, 0];
  return [...(copy(segments) as Segment[]), { line: [...end] as Point }];
}

// --- the profile preview ---

export interface ProfilePreview {
  loops: ProfileLoop[];
  errors: { index: number; message: string }[];
  // x, y, width, height in sketch millimetres (y up).
  view: [number, number, number, number];
  axes: string;
  summary: string;
}

const kAxisNames: Readonly<Record<string, string>> = { XY: 'u = X, v = Y', XZ: 'u = X, v = Z', YZ: 'u = Y, v = Z' };

export function profilePreview(profiles: readonly unknown[], scope: ExprScope, base: unknown): ProfilePreview {
  const { loops, errors } = profileLoops(profiles, scope, 48);
  let view: [number, number, number, number] = [-10, -10, 20, 20];
  if (loops.length > 0) {
    // The loops and the origin, padded by 12 % of the larger extent (≥ 1 mm).
    let x0 = 0;
    let y0 = 0;
    let x1 = 0;
    let y1 = 0;
    for (const l of loops) {
      for (const [x, y] of l.points) {
        x0 = Math.min(x0, x);
        y0 = Math.min(y0, y);
        x1 = Math.max(x1, x);
        y1 = Math.max(y1, y);
      }
    }
    const pad = Math.max(0.12 * Math.max(x1 - x0, y1 - y0), 1);
    view = [x0 - pad, y0 - pad, x1 - x0 + 2 * pad, y1 - y0 + 2 * pad];
  }
  const n = errors.length;
  const summary = n > 0 ? `${n} profile ${n === 1 ? 'error' : 'errors'}` : `${loops.length} closed`;
  return { loops, errors, view, axes: kAxisNames[String(base)] ?? kAxisNames.XY, summary };
}

export function loopPath(points: readonly Vec2[]): string {
  return points.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${x} ${-y}`).join(' ') + ' Z';
}

// --- loft and boundary ---

export type EndConditionType = 'none' | 'normal' | 'tangent' | 'curvature';

export const endConditions: readonly { value: EndConditionType; label: string; tip: string }[] = [
  { value: 'none', label: 'None', tip: 'Free end: no condition' },
  { value: 'normal', label: 'Normal to profile', tip: 'Leaves the section at a right angle to its plane' },
  { value: 'tangent', label: 'Tangent to face (G1)', tip: 'G1: continues the face direction, no visible crease' },
  { value: 'curvature', label: 'Curvature to face (G2)', tip: 'G2: curvature matches the face, smoothest join' },
];

export function endConditionType(value: unknown): EndConditionType {
  if (isRecord(value) && (value.type === 'normal' || value.type === 'tangent' || value.type === 'curvature')) return value.type;
  return 'none';
}

// "None" is no field; a condition keeps the weight it had.
export function withEndCondition(value: unknown, type: EndConditionType): Rec | undefined {
  if (type === 'none') return undefined;
  const weight = isRecord(value) ? value.weight : undefined;
  return weight === undefined || weight === null || weight === '' ? { type } : { type, weight };
}

export function withEndWeight(value: unknown, weight: Expr | undefined): Rec | undefined {
  const type = endConditionType(value);
  if (type === 'none') return undefined;
  return weight === undefined ? { type } : { type, weight };
}

export function moveInList<T>(list: readonly T[], index: number, by: -1 | 1): T[] {
  const out = [...list];
  const j = index + by;
  if (j < 0 || j >= out.length) return out;
  [out[index], out[j]] = [out[j], out[index]];
  return out;
}

// The warning while fewer than two sections are chosen, or null.
export function sectionWarning(type: 'loft' | 'boundary', chosen: number, sketchesBefore: number): string | null {
  if (chosen >= 2) return null;
  const tail = sketchesBefore === 0 ? ' — there are none before this feature' : sketchesBefore === 1 ? ' — there is only one before this feature' : '';
  return `A ${type} needs at least two section sketches${tail}.`;
}

// --- sweep path ---

export type PathKind = 'segments' | 'helix';

export const kSegmentsPath: Rec = { plane: { base: 'XZ' }, start: [0, 0], segments: [{ line: [0, 50] }] };
export const kHelixPath: Rec = { helix: { radius: 10, pitch: 5, turns: 5 } };

export function pathKind(path: unknown): PathKind {
  return isRecord(path) && path.helix !== undefined ? 'helix' : 'segments';
}

// Switching remembers the path being left and restores the remembered one
// of the chosen kind, else its default.
export function switchPath(path: unknown, to: PathKind, memory: Partial<Record<PathKind, Rec>>): { path: Rec; memory: Partial<Record<PathKind, Rec>> } {
  const from = pathKind(path);
  if (from === to && isRecord(path)) return { path, memory };
  const next = { ...memory };
  if (isRecord(path)) next[from] = copy(path);
  const restored = next[to] ?? (to === 'helix' ? kHelixPath : kSegmentsPath);
  return { path: copy(restored), memory: next };
}

export const helixStartAxis: Readonly<Record<string, string>> = { X: '+Y', Y: '+Z', Z: '+X' };

// --- extrude ---

// "Through all" on removes the draft angle; off removes the field.
export function withThroughAll(draft: Draft, on: boolean): Draft {
  const out = { ...draft };
  if (on) {
    out.through = true;
    delete out.draftAngle;
  } else {
    delete out.through;
  }
  return out;
}

// --- plane ---

// The text for a plane made from a face, a plane reference or an origin
// and normal, or null for a standard plane.
export function definedPlaneText(draft: Draft): string | null {
  let what: string | null = null;
  if (draft.face !== undefined) what = 'a face';
  else if (draft.ref !== undefined) what = `plane ${String(draft.ref)}`;
  else if (draft.origin !== undefined) what = 'an origin and a normal';
  return what && `This plane is defined by ${what}; edit it as JSON through an AI client or recreate it.`;
}

// --- field checks ---

export const positive = (label: string) => (v: number) => (v > 0 ? null : `${label} must be greater than 0`);
export const within89 = (v: number) => (Math.abs(v) < 89 ? null : 'Must be between −89° and 89°');
export const atLeast3Sides = (v: number) => (v >= 3 ? null : 'At least 3 sides');
