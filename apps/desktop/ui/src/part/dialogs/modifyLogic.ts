// The draft rules of the panels that act on existing geometry: fillet and
// chamfer, the direct face edits, shell, draft and the patterns. Plain
// functions, so that the panels only wire them to fields.
import type { Draft } from '../FeatureEditorPanels';
import { featuresBefore } from '../FeatureEditorModel';
import type { PartDocument, PartFeature } from '../partState';
import type { Choice } from './holeLogic';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);

export const filletProfileChoices: readonly Choice<'circular' | 'curvature'>[] = [
  { value: 'circular', label: 'Circular', tip: 'A round arc, tangent to both faces' },
  { value: 'curvature', label: 'Curvature continuous (G2)', tip: 'G2: curvature matches the faces, smoothest blend' },
];

export const surfaceChoices: readonly Choice<string>[] = [
  { value: '', label: 'Any surface' },
  { value: 'plane', label: 'Planes' },
  { value: 'cylinder', label: 'Cylinders' },
  { value: 'cone', label: 'Cones' },
  { value: 'sphere', label: 'Spheres' },
  { value: 'torus', label: 'Tori' },
  { value: 'freeform', label: 'Free-form' },
];

export const shapeChoices: readonly Choice<'' | 'concave' | 'convex'>[] = [
  { value: '', label: 'Either' },
  { value: 'concave', label: 'Concave (holes, inside fillets)' },
  { value: 'convex', label: 'Convex (bosses, rounds)' },
];

export const pullChoices: readonly Choice<string>[] = [
  { value: '+Z', label: '+Z', tip: 'Pull up (+Z)' },
  { value: '-Z', label: '−Z', tip: 'Pull down (−Z)' },
  { value: '+X', label: '+X', tip: 'Pull along +X' },
  { value: '-X', label: '−X', tip: 'Pull along −X' },
  { value: '+Y', label: '+Y', tip: 'Pull along +Y' },
  { value: '-Y', label: '−Y', tip: 'Pull along −Y' },
];

const kSplitNote = ' Picking one piece of a split surface (a half cylinder) selects all of it.';

export const faceEditExplanations: Readonly<Record<string, string>> = {
  delete_face: `Pick a fillet, chamfer, hole wall or boss: it is removed and the body is healed. A hole or boss goes with its floor or top.${kSplitNote}`,
  offset_face: `Pick faces to push (positive) or pull (negative) along their normals. On a hole wall, positive makes the hole smaller.${kSplitNote}`,
  move_face: `Pick a face, or every face of a feature (a boss: wall and top; a hole: wall and floor), and a distance.${kSplitNote}`,
  resize_hole: `Pick hole walls or bosses (or filter by diameter below) and give the new diameter.${kSplitNote}`,
};

export const kNoPatternCandidates = 'No features before this one can be patterned (extrudes, revolves, holes and primitives can).';
export const kClosedHollowNote = 'No faces removed: the result is a closed hollow body with an internal void.';

// --- field checks ---

export const nonZero = (v: number) => (v !== 0 ? null : 'Must not be 0');
export const atLeast1 = (v: number) => (v >= 1 ? null : 'At least 1');

// --- face-edit filters ---

export function shapeOf(selector: unknown): '' | 'concave' | 'convex' {
  const concave = isRecord(selector) ? selector.concave : undefined;
  return concave === true ? 'concave' : concave === false ? 'convex' : '';
}

// Sets one extra filter of a face selector; the first entry or an empty
// value removes it.
export function withFaceFilter(draft: Draft, field: string, key: 'surface' | 'concave' | 'diameter', value: unknown): Draft {
  const selector: Rec = { ...(isRecord(draft[field]) ? draft[field] : {}) };
  let stored: unknown = value;
  if (key === 'concave') stored = value === 'concave' ? true : value === 'convex' ? false : undefined;
  if (stored === undefined || stored === '' || stored === null) delete selector[key];
  else selector[key] = stored;
  return { ...draft, [field]: selector };
}

// "Fillets follow" on is the default and stored as no `tangent`.
export function withFilletsFollow(draft: Draft, on: boolean): Draft {
  const out = { ...draft };
  if (on) delete out.tangent;
  else out.tangent = false;
  return out;
}

// --- shell ---

const kCriteria = ['near', 'ids', 'normal', 'plane', 'surface', 'radius', 'diameter', 'concave', 'axis'];

export function hasFaceCriterion(selector: unknown): boolean {
  if (!isRecord(selector)) return false;
  return kCriteria.some((k) => {
    const v = selector[k];
    return v !== undefined && v !== null && v !== '' && !(Array.isArray(v) && v.length === 0);
  });
}

// The open faces are stored only while their selector chooses something.
export function withOpenFaces(draft: Draft): Draft {
  if (hasFaceCriterion(draft.openFaces)) return draft;
  const out = { ...draft };
  delete out.openFaces;
  return out;
}

// --- patterns ---

const kPatternable = ['extrude', 'revolve', 'loft', 'boundary', 'sweep', 'hole', 'box', 'cylinder', 'sphere'];

export function patternCandidates(document: PartDocument, featureId: string | null, after: string | null): PartFeature[] {
  return featuresBefore(document, featureId, after).filter((f) => kPatternable.includes(f.type));
}

export function withFeatureTicked(draft: Draft, id: string, on: boolean): Draft {
  const features = Array.isArray(draft.features) ? draft.features.filter((f): f is string => typeof f === 'string') : [];
  const next = on ? (features.includes(id) ? features : [...features, id]) : features.filter((f) => f !== id);
  return { ...draft, features: next };
}

export type QuickAxis = 'X' | 'Y' | 'Z' | 'custom';

export const quickChoices: readonly Choice<QuickAxis>[] = [
  { value: 'X', label: 'X' },
  { value: 'Y', label: 'Y' },
  { value: 'Z', label: 'Z' },
  { value: 'custom', label: 'Custom' },
];

const kUnitAxes: Readonly<Record<'X' | 'Y' | 'Z', [number, number, number]>> = { X: [1, 0, 0], Y: [0, 1, 0], Z: [0, 0, 1] };

// An axis only when the direction is exactly its unit vector.
export function quickAxis(direction: unknown): QuickAxis {
  if (!Array.isArray(direction) || direction.length !== 3) return 'custom';
  for (const axis of ['X', 'Y', 'Z'] as const) if (kUnitAxes[axis].every((c, i) => direction[i] === c)) return axis;
  return 'custom';
}

// Choosing Custom keeps the direction; an axis stores its unit vector.
export function quickDirection(current: unknown, choice: QuickAxis): unknown {
  return choice === 'custom' ? current : [...kUnitAxes[choice]];
}

export const kDefaultPatternAxis = { origin: [0, 0, 0], direction: [0, 0, 1] };

export function patternAxis(draft: Draft): Rec {
  const axis = isRecord(draft.axis) ? draft.axis : {};
  return { origin: axis.origin ?? kDefaultPatternAxis.origin, direction: axis.direction ?? kDefaultPatternAxis.direction };
}
