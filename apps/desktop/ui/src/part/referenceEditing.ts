// What the reference image panel and the on-canvas handles compute: the
// patches of one `update_reference`, the numeric field rule, the texts of
// calibration, and where a pointer is on the image (turn knob, corner,
// inside) with the placement a drag makes. Pure; lengths in millimetres,
// angles in degrees, plane points in the reference frame's (u, v).
import { roundCoord } from '../sketch/geometry/misc';
import type { Vec2 } from '../sketch/geometry/types';
import { imageCorners, imageFractions, resizeToCorner, rotateToPoint, type ImagePlacement } from './referenceImagePlacement';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);

// --- the panel's fields ---

export type PlaneChoice = 'XY' | 'XZ' | 'YZ' | 'custom';

export const kPlaneChoices: readonly { value: PlaneChoice; label: string }[] = [
  { value: 'XY', label: 'XY (top)' },
  { value: 'XZ', label: 'XZ (front)' },
  { value: 'YZ', label: 'YZ (side)' },
];
export const kCustomPlaneLabel = 'Face / custom';

export function planeChoiceOf(plane: unknown): PlaneChoice {
  const base = isRecord(plane) ? plane.base : undefined;
  return base === 'XY' || base === 'XZ' || base === 'YZ' ? base : 'custom';
}

export function planeOffsetOf(plane: unknown): number {
  const offset = isRecord(plane) ? plane.offset : undefined;
  return typeof offset === 'number' && Number.isFinite(offset) ? offset : 0;
}

// Choosing a standard plane starts it without offset.
export const planePatch = (base: 'XY' | 'XZ' | 'YZ') => ({ plane: { base } });

// The plane as it is with the offset set; 0 removes it.
export function offsetPatch(plane: unknown, offset: number) {
  const { offset: _old, ...rest } = isRecord(plane) ? plane : {};
  return { plane: offset === 0 ? rest : { ...rest, offset } };
}

// A placement as it is stored: rounded, and without a rotation of 0.
export function storedPlacement(p: ImagePlacement): ImagePlacement {
  const origin = p.origin ?? [0, 0];
  const rotation = roundCoord(p.rotation ?? 0);
  return { origin: [roundCoord(origin[0]), roundCoord(origin[1])], width: roundCoord(p.width), ...(rotation !== 0 ? { rotation } : {}) };
}

export const placementPatch = (p: ImagePlacement) => ({ placement: storedPlacement(p) });

// A trimmed, non-empty, changed name; null when nothing is to be saved.
export function nameToSave(typed: string, current: string): string | null {
  const name = typed.trim();
  return name !== '' && name !== current ? name : null;
}

// The text a numeric field shows.
export const fieldText = (value: number) => String(roundCoord(value));

export interface NumericRule {
  // The smallest value accepted…
  min?: number;
  // …and whether it is itself refused (a width must be above 0).
  above?: boolean;
}

// The value a numeric field commits when it loses focus: a finite number
// within the rule that differs from the current value; null otherwise. An
// entry left as shown is no change, also where the shown text is rounded.
export function numericEntry(text: string, current: number, rule: NumericRule = {}): number | null {
  const t = text.trim();
  if (t === '' || t === fieldText(current)) return null;
  const value = Number(t);
  if (!Number.isFinite(value)) return null;
  if (rule.min !== undefined && (value < rule.min || (rule.above === true && value === rule.min))) return null;
  return value === current ? null : value;
}

// --- opacity ---

export const kOpacityMin = 0.05;
export const kOpacityStep = 0.05;

export const opacityText = (opacity: number) => `${Math.round(opacity * 100)}%`;

// --- calibration ---

export type CalibrationPoints = readonly Vec2[];

// Each release adds its point; the last two are kept, so a third click
// replaces the first.
export function addCalibrationPoint(points: CalibrationPoints, point: Vec2): Vec2[] {
  const p: Vec2 = [roundCoord(point[0]), roundCoord(point[1])];
  return [...points, p].slice(-2);
}

export const pickedDistance = (points: CalibrationPoints) => (points.length === 2 ? Math.hypot(points[1][0] - points[0][0], points[1][1] - points[0][1]) : null);

export const calibrationPrompt = (points: CalibrationPoints) => `Click point ${points.length + 1} of 2 on a feature of known size.`;

// The real distance typed, or null when it cannot be applied.
export function realDistance(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const value = Number(t);
  return Number.isFinite(value) && value > 0 ? value : null;
}

export const kMoveHint = 'Drag the image to move it, a corner to scale, the round knob to rotate.';

// --- the handles ---

export interface Screen {
  x: number;
  y: number;
}

// How the handles see the image on screen: the plane point of a canvas
// pixel and the canvas pixel of a plane point (null when not on screen).
export interface ImageScreen {
  toScreen(p: Vec2): Screen | null;
  // The world size of one pixel at the image.
  pixel: number;
}

export const kHitPx = 9;
export const kTouchHitPx = 17;
// The turn knob sits this many pixels above the image's top edge.
export const kKnobGapPx = 28;
export const kRotateSnapDeg = 15;

// The knob's plane point: on the image's up axis, half the height plus the
// gap above the centre.
export function knobPoint(placement: ImagePlacement, aspect: number, pixel: number): Vec2 {
  const o = placement.origin ?? [0, 0];
  const a = ((placement.rotation ?? 0) * Math.PI) / 180;
  const d = (placement.width * aspect) / 2 + kKnobGapPx * pixel;
  return [o[0] - Math.sin(a) * d, o[1] + Math.cos(a) * d];
}

// The middle of the top edge, where the knob's line starts.
export function topMidpoint(placement: ImagePlacement, aspect: number): Vec2 {
  const o = placement.origin ?? [0, 0];
  const a = ((placement.rotation ?? 0) * Math.PI) / 180;
  const d = (placement.width * aspect) / 2;
  return [o[0] - Math.sin(a) * d, o[1] + Math.cos(a) * d];
}

export type HandleHit = { kind: 'knob' } | { kind: 'corner'; index: number } | { kind: 'inside' };

const near = (a: Screen | null, b: Screen, r: number) => a !== null && Math.hypot(a.x - b.x, a.y - b.y) <= r;

// What a press at the pixel takes: the knob first, then a corner, then the
// inside of the image; null for none of them.
export function hitHandle(placement: ImagePlacement, aspect: number, view: ImageScreen, pointer: Screen, planePoint: Vec2 | null, radius: number): HandleHit | null {
  if (near(view.toScreen(knobPoint(placement, aspect, view.pixel)), pointer, radius)) return { kind: 'knob' };
  const corners = imageCorners(placement, aspect);
  for (let i = 0; i < corners.length; ++i) if (near(view.toScreen(corners[i]), pointer, radius)) return { kind: 'corner', index: i };
  if (planePoint) {
    const [u, v] = imageFractions(placement, aspect, planePoint);
    if (u >= 0 && u <= 1 && v >= 0 && v <= 1) return { kind: 'inside' };
  }
  return null;
}

// The placement a drag makes from the one it started on: moving shifts the
// origin by the pointer's travel on the plane; a corner scales about the
// centre so that the corner follows the pointer; the knob turns the image
// towards the pointer, in 15° steps with Shift.
export function dragPlacement(hit: HandleHit, start: ImagePlacement, aspect: number, from: Vec2, to: Vec2, shift: boolean): ImagePlacement {
  if (hit.kind === 'inside') {
    const o = start.origin ?? [0, 0];
    return { ...start, origin: [roundCoord(o[0] + to[0] - from[0]), roundCoord(o[1] + to[1] - from[1])] };
  }
  if (hit.kind === 'corner') return { ...start, width: resizeToCorner(start, aspect, to) };
  return { ...start, rotation: rotateToPoint(start, to, shift ? kRotateSnapDeg : 0) };
}

export function samePlacement(a: ImagePlacement, b: ImagePlacement): boolean {
  const x = storedPlacement(a);
  const y = storedPlacement(b);
  return x.width === y.width && (x.rotation ?? 0) === (y.rotation ?? 0) && x.origin![0] === y.origin![0] && x.origin![1] === y.origin![1];
}
