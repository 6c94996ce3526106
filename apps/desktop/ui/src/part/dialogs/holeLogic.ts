// The draft changes of the hole and thread panels, kept apart from the forms
// so that they can be tested as values: what the panel derives from a draft,
// switching the hole type, the standard and the end condition, the frame of a
// picked face and the positions on it, and the texts the panels show.
import { holeCallout, holeSizes, parseThread, type HoleFit, type HoleKind, type ThreadStandard } from '../holeTables';
import type { Draft } from '../FeatureEditorPanels';
import type { PartDocument } from '../partState';

type Rec = Record<string, unknown>;
export type Vec3 = [number, number, number];
export type HoleEnd = 'blind' | 'through_all' | 'up_to_face';
export type HoleTypeChoice = HoleKind | 'plain';

export interface Choice<T extends string> {
  value: T;
  label: string;
  tip?: string;
}

export const holeTypeChoices: readonly Choice<HoleTypeChoice>[] = [
  { value: 'clearance', label: 'Clearance' },
  { value: 'tapped', label: 'Tapped' },
  { value: 'counterbore', label: 'Counterbore' },
  { value: 'countersink', label: 'Countersink' },
  { value: 'counterdrill', label: 'Counterdrill' },
  { value: 'simple', label: 'Simple (drill Ø)' },
];
export const plainHoleChoice: Choice<HoleTypeChoice> = { value: 'plain', label: 'Plain (diameter only)' };

export const standardChoices: readonly Choice<ThreadStandard>[] = [
  { value: 'iso', label: 'ISO metric', tip: 'ISO 261 threads, ISO 273 clearance holes' },
  { value: 'ansi', label: 'Inch', tip: 'Unified inch UNC / UNF (ASME B1.1)' },
];

export const fitChoices: readonly Choice<HoleFit>[] = [
  { value: 'close', label: 'Close', tip: 'ISO 273 fine series' },
  { value: 'normal', label: 'Normal', tip: 'ISO 273 medium series' },
  { value: 'loose', label: 'Loose', tip: 'ISO 273 coarse series' },
];

export const endChoices: readonly Choice<HoleEnd>[] = [
  { value: 'blind', label: 'Blind', tip: 'To a depth' },
  { value: 'through_all', label: 'Through all', tip: 'Through the whole body' },
  { value: 'up_to_face', label: 'Up to face', tip: 'Down to a planar face' },
];

export const threadRepresentationChoices: readonly Choice<'cosmetic' | 'modeled' | 'none'>[] = [
  { value: 'cosmetic', label: 'Cosmetic', tip: 'Thread data, viewer texture and drawing lines; plain tap-drill geometry' },
  { value: 'modeled', label: 'Modeled', tip: 'Real helical thread geometry (slow; for printing / rendering)' },
  { value: 'none', label: 'None', tip: 'Tap drill only' },
];

const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const FIT_KINDS: readonly string[] = ['clearance', 'counterbore', 'countersink', 'counterdrill'];

// --- what the panel derives from the draft ---

export interface HoleMode {
  standardMode: boolean;
  kind: HoleKind;
  standard: ThreadStandard;
  end: HoleEnd;
  faceStart: boolean;
}

// The standard a size text implies: inch unless it begins with "m" or "M".
export function standardOf(draft: Draft): ThreadStandard {
  if (draft.standard === 'iso' || draft.standard === 'ansi') return draft.standard;
  return typeof draft.size === 'string' && !/^[mM]/.test(draft.size) ? 'ansi' : 'iso';
}

export function holeMode(draft: Draft): HoleMode {
  const standardMode = draft.kind !== undefined || draft.size !== undefined;
  const kind = typeof draft.kind === 'string' ? (draft.kind as HoleKind) : standardMode ? 'clearance' : draft.counterbore !== undefined ? 'counterbore' : 'simple';
  const end = typeof draft.endCondition === 'string' ? (draft.endCondition as HoleEnd) : draft.through ? 'through_all' : 'blind';
  const plane = draft.plane;
  const faceStart = isRecord(plane) && ('face' in plane || 'ref' in plane || 'origin' in plane);
  return { standardMode, kind, standard: standardOf(draft), end, faceStart };
}

// --- switching ---

const isDesignation = (size: string) => /[xX-]/.test(size);

// The type in standard mode (or "Use standard sizes" from a plain hole, which
// passes `clearance`): the size follows the type and the fields the new type
// does not use go.
export function withHoleKind(draft: Draft, kind: HoleKind): Draft {
  const out: Draft = { ...draft, kind };
  const standard = standardOf(draft);
  if (typeof out.size !== 'string' || out.size === '') out.size = standard === 'iso' ? 'M6' : '1/4-20 UNC';
  else {
    const t = parseThread(out.size, standard);
    if (t && kind !== 'tapped' && isDesignation(out.size)) out.size = t.nominal;
    else if (t && kind === 'tapped') out.size = standard === 'iso' ? (t.fine ? t.designation : t.nominal) : t.designation;
  }
  if (kind !== 'tapped') {
    delete out.threadDepth;
    delete out.thread;
    delete out.threadClass;
    delete out.leftHand;
  }
  if (!FIT_KINDS.includes(kind)) delete out.fit;
  if (kind !== 'counterbore') delete out.counterbore;
  if (kind !== 'countersink' && kind !== 'tapped') delete out.countersink;
  if (kind !== 'counterdrill') delete out.counterdrill;
  if (kind === 'simple' && out.diameter === undefined) out.diameter = 5;
  return out;
}

// The new standard's "M6", else its first "1/4" entry, else its first entry.
export function withHoleStandard(draft: Draft, standard: ThreadStandard): Draft {
  const sizes = holeSizes(standard, holeMode(draft).kind);
  const size = standard === 'iso' ? sizes.find((s) => s === 'M6') : sizes.find((s) => s.startsWith('1/4'));
  return { ...draft, standard, size: size ?? sizes[0] };
}

export function withHoleEnd(draft: Draft, end: HoleEnd): Draft {
  const out: Draft = { ...draft };
  delete out.through;
  if (end === 'blind') delete out.endCondition;
  else out.endCondition = end;
  if (end === 'up_to_face') {
    if (out.upTo === undefined) out.upTo = { plane: 'min_z' };
  } else delete out.upTo;
  if (end === 'blind') {
    if (out.depth === undefined && holeMode(out).kind !== 'tapped') out.depth = 10;
  } else delete out.depth;
  return out;
}

// The plain hole's counterbore check box.
export function withPlainCounterbore(draft: Draft, on: boolean): Draft {
  const out: Draft = { ...draft };
  if (on) out.counterbore = { diameter: typeof draft.diameter === 'number' ? 1.8 * draft.diameter : 12, depth: 3 };
  else delete out.counterbore;
  return out;
}

// A custom-size sub-record without its empty members; gone when empty,
// except a tapped hole's countersink while its check box is on.
export function withSubRecord(draft: Draft, field: 'counterbore' | 'countersink' | 'counterdrill', member: string, value: unknown): Draft {
  const out: Draft = { ...draft };
  const rec: Rec = { ...(isRecord(draft[field]) ? draft[field] : {}) };
  if (value === undefined || value === '') delete rec[member];
  else rec[member] = value;
  const keepEmpty = field === 'countersink' && holeMode(draft).kind === 'tapped' && draft.countersink !== undefined;
  if (Object.keys(rec).length > 0 || keepEmpty) out[field] = rec;
  else delete out[field];
  return out;
}

// --- positions ---

export interface FaceFrame {
  origin: Vec3;
  u: Vec3;
  v: Vec3;
  normal: Vec3;
}

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a: Vec3): Vec3 => scale(a, 1 / Math.hypot(a[0], a[1], a[2]));
const roundTo = (x: number, step: number) => {
  const r = Math.round(x / step) * step;
  // Rounded to the step's decimals so that 0.1 + 0.2 style tails never show; no negative zero.
  const fixed = Number(r.toFixed(Math.max(0, -Math.floor(Math.log10(step)))));
  return fixed === 0 ? 0 : fixed;
};

// The frame of a planar face hit at `hit`: u along +X projected onto the
// plane (+Y for faces facing ±X), v = n × u, origin the foot of the world
// origin on the plane.
export function faceFrame(normal: Vec3, hit: Vec3): FaceFrame {
  const n = unit(normal);
  const origin = scale(n, dot(n, hit));
  const axis: Vec3 = Math.abs(n[0]) > 0.99 ? [0, 1, 0] : [1, 0, 0];
  const u = unit(sub(axis, scale(n, dot(axis, n))));
  return { origin, u, v: cross(n, u), normal: n };
}

// The (u, v) of a point on the frame, to 0.01 mm.
export function framePosition(frame: FaceFrame, q: Vec3): [number, number] {
  const d = sub(q, frame.origin);
  return [roundTo(dot(d, frame.u), 0.01), roundTo(dot(d, frame.v), 0.01)];
}

// The ray's crossing of the frame's plane, or null when it runs parallel.
export function rayOnFrame(frame: FaceFrame, origin: Vec3, direction: Vec3): Vec3 | null {
  const denom = dot(direction, frame.normal);
  if (Math.abs(denom) < 1e-12) return null;
  const t = dot(sub(frame.origin, origin), frame.normal) / denom;
  return [origin[0] + t * direction[0], origin[1] + t * direction[1], origin[2] + t * direction[2]];
}

// The face selector's `near` is a list of points on the face.
export const facePlane = (hit: Vec3) => ({ face: { near: [hit.map((c) => roundTo(c, 0.001)) as Vec3] } });

// One pick: a newly taken face replaces `plane`; the position replaces all
// positions on the first pick of a new hole or when the plane before was not
// a face, reference or explicit plane, and is appended otherwise.
export function withPickedPosition(draft: Draft, position: [number, number], pick: { hit?: Vec3; firstOfNewHole?: boolean }): Draft {
  const out: Draft = { ...draft };
  const points = Array.isArray(draft.points) ? draft.points : [];
  if (pick.hit) {
    const wasFaceStart = holeMode(draft).faceStart;
    out.plane = facePlane(pick.hit);
    out.points = pick.firstOfNewHole || !wasFaceStart ? [position] : [...points, position];
  } else {
    out.points = [...points, position];
  }
  return out;
}

// "Add position" copies the last one ((0, 0) when there is none).
export function withAddedPosition(draft: Draft): Draft {
  const points = Array.isArray(draft.points) ? draft.points : [];
  const last = points.length > 0 ? JSON.parse(JSON.stringify(points[points.length - 1])) : [0, 0];
  return { ...draft, points: [...points, last] };
}

// The last remaining position cannot be removed.
export function withoutPosition(draft: Draft, index: number): Draft {
  const points = Array.isArray(draft.points) ? draft.points : [];
  if (points.length <= 1 || index < 0 || index >= points.length) return draft;
  return { ...draft, points: points.filter((_, i) => i !== index) };
}

// --- texts ---

export function holeDescription(draft: Draft): string | null {
  const mode = holeMode(draft);
  if (!mode.standardMode) return null;
  return holeCallout({
    size: typeof draft.size === 'string' ? draft.size : null,
    standard: mode.standard,
    kind: mode.kind,
    fit: (draft.fit as HoleFit | undefined) ?? 'normal',
    threadClass: typeof draft.threadClass === 'string' ? draft.threadClass : null,
  });
}

// The callout lines of a previewed hole, the first prefixed "{n}X " for n > 1 positions.
export function calloutLines(lines: readonly string[], positions: number): string[] {
  if (positions <= 1 || lines.length === 0) return [...lines];
  return [`${positions}X ${lines[0]}`, ...lines.slice(1)];
}

export function startFaceDescription(plane: unknown): string {
  if (!isRecord(plane)) return 'a face';
  if (plane.ref !== undefined) return `plane ${String(plane.ref)}`;
  if (plane.origin !== undefined) return 'explicit plane';
  const face = plane.face;
  if (isRecord(face)) {
    // A bounding face reads "the max z face".
    if (typeof face.plane === 'string') return `the ${face.plane.replace(/_/g, ' ')} face`;
    if (typeof face.normal === 'string') return `the face facing ${face.normal}`;
    if (face.near !== undefined) return 'the picked face';
  }
  return 'a face';
}

// The record of this feature in the preview report's list (holes or
// threads); for a new feature the first whose feature the committed
// document lacks.
export function previewRecord(list: unknown, document: PartDocument, featureId: string | null): Rec | null {
  const records = Array.isArray(list) ? list.filter(isRecord) : [];
  if (featureId) return records.find((r) => r.feature === featureId) ?? null;
  const committed = new Set(document.features.map((f) => f.id));
  return records.find((r) => typeof r.feature === 'string' && !committed.has(r.feature)) ?? null;
}

// --- thread panel ---

// ISO is the stored default; any change of standard drops the size.
export function withThreadStandard(draft: Draft, standard: ThreadStandard): Draft {
  const out: Draft = { ...draft };
  if (standard === 'iso') delete out.standard;
  else out.standard = standard;
  delete out.size;
  return out;
}

// Every change of the thread's face selector keeps it on cylinders.
export function withCylinderFaces(draft: Draft): Draft {
  return { ...draft, faces: { ...(isRecord(draft.faces) ? draft.faces : {}), surface: 'cylinder' } };
}
