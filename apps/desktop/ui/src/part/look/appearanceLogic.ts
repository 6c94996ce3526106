// The appearance panel's rules: what the selection targets, the operations
// a patch or a material becomes, the looks handed to the viewer while a
// change waits to be committed, and the custom-material record.
import { materialId, type CustomMaterial } from '../../store/prefs';
import type { SelectionItem } from '../../store/types';
import { splitBodyKey } from '../../store/uiStore';
import { applyAppearance, defaultAppearance, namedColours, parseColour, type Appearance, type AppearanceSpec } from '../appearance';

export const kCommitDelayMs = 450;
export const kDefaultShownColour = '#c3ccd6';

export const swatches: readonly { name: string; color: string }[] = [
  { name: 'White', color: '#f4f4f4' },
  { name: 'Silver', color: '#c0c4c9' },
  { name: 'Grey', color: '#8a8f96' },
  { name: 'Graphite', color: '#3a3d42' },
  { name: 'Black', color: '#111111' },
  { name: 'Anodised blue', color: '#2a5db0' },
  { name: 'Red', color: '#c62828' },
  { name: 'Orange', color: '#ef6c00' },
  { name: 'Yellow', color: '#f9c80e' },
  { name: 'Green', color: '#2e7d32' },
  { name: 'Purple', color: '#6a1b9a' },
  { name: 'Gold', color: '#d4af37' },
];

export const finishOrder = ['polished', 'brushed', 'satin', 'matte', 'glossy', 'textured'] as const;

export const categoryHeadings: Readonly<Record<string, string>> = { metal: 'Metals', plastic: 'Plastics', other: 'Other', custom: 'My materials' };

export type TargetKind = 'part' | 'body' | 'faces';
export type ApplyTo = 'part' | 'bodies' | 'faces';

export interface AppearanceTarget {
  kind: TargetKind;
  bodies: string[];
  // body id → selected face ids, in selection order
  faces: Record<string, number[]>;
  // body id → one sample point per selected face; a body with a face
  // lacking a point has no entry
  facePoints: Record<string, number[][]>;
}

const round3 = (x: number) => {
  const r = Math.round(x * 1000) / 1000;
  return r === 0 ? 0 : r;
};

// The selection's entries of the part, read as a target; `applyTo`
// forces the part or the bodies.
export function appearanceTarget(
  selection: readonly SelectionItem[],
  modelId: string,
  facePoint: (item: SelectionItem) => readonly number[] | null,
  applyTo: ApplyTo = 'faces',
): AppearanceTarget {
  const bodies: string[] = [];
  const faces: Record<string, number[]> = {};
  const points: Record<string, number[][] | null> = {};
  let anyFace = false;
  for (const item of selection) {
    const { modelId: owner, bodyId } = splitBodyKey(item.bodyId);
    if (owner !== modelId) continue;
    if (!bodies.includes(bodyId)) bodies.push(bodyId);
    if (item.kind !== 'face' || typeof item.id !== 'number') continue;
    anyFace = true;
    const ids = (faces[bodyId] ??= []);
    if (ids.includes(item.id)) continue;
    ids.push(item.id);
    const p = facePoint(item);
    if (points[bodyId] === undefined) points[bodyId] = [];
    if (p && points[bodyId] !== null) points[bodyId]!.push([round3(p[0]), round3(p[1]), round3(p[2])]);
    else points[bodyId] = null;
  }
  const natural: TargetKind = anyFace ? 'faces' : bodies.length > 0 ? 'body' : 'part';
  const kind: TargetKind = applyTo === 'part' ? 'part' : applyTo === 'bodies' && bodies.length > 0 ? 'body' : natural;
  if (kind === 'part') return { kind, bodies: [], faces: {}, facePoints: {} };
  if (kind === 'body') return { kind, bodies, faces: {}, facePoints: {} };
  const facePoints: Record<string, number[][]> = {};
  for (const [b, ps] of Object.entries(points)) if (ps) facePoints[b] = ps;
  const faceBodies = bodies.filter((b) => faces[b] !== undefined);
  return { kind, bodies: faceBodies, faces, facePoints };
}

export function targetLabel(t: AppearanceTarget): string {
  if (t.kind === 'part') return 'Whole part';
  if (t.kind === 'body') return t.bodies.length === 1 ? `Body ${t.bodies[0]}` : `${t.bodies.length} bodies`;
  const n = Object.values(t.faces).reduce((a, ids) => a + ids.length, 0);
  return n === 1 ? '1 face' : `${n} faces`;
}

export type AppearancePatch = Partial<Record<keyof AppearanceSpec, unknown>>;

// `set_appearance` for the target; `appearance` is a patch (null fields
// clear) or null to remove the appearance.
export function appearanceOperations(t: AppearanceTarget, appearance: AppearancePatch | null): unknown[] {
  if (t.kind === 'part') return [{ op: 'set_appearance', appearance }];
  if (t.kind === 'body') return t.bodies.map((body) => ({ op: 'set_appearance', body, appearance }));
  return t.bodies.map((body) => {
    const points = t.facePoints[body];
    const ids = t.faces[body] ?? [];
    const faces = points && points.length === ids.length ? { near: points } : { ids: [...ids].sort((a, b) => a - b) };
    return { op: 'set_appearance', body, faces, appearance };
  });
}

// A material goes to the part, or to the target's bodies (the faces' bodies for faces).
export function materialOperations(t: AppearanceTarget, material: unknown): unknown[] {
  if (t.kind === 'part') return [{ op: 'set_material', material }];
  return t.bodies.map((body) => ({ op: 'set_material', body, material }));
}

// The pending patch as sent: every field that was touched, unset ones as null.
export function patchToSend(pending: AppearancePatch): AppearancePatch {
  const out: AppearancePatch = {};
  for (const [k, v] of Object.entries(pending)) out[k as keyof AppearanceSpec] = v === undefined ? null : v;
  return out;
}

function specOf(patch: AppearancePatch): AppearanceSpec {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(patch)) if (v !== null && v !== undefined) out[k] = v;
  return out as AppearanceSpec;
}

export interface ReportLook {
  appearance?: unknown;
  faceAppearances?: unknown[];
}

export interface FaceLook {
  faceIds: number[];
  appearance: Appearance;
}

function faceLooksOf(body: ReportLook): FaceLook[] {
  const out: FaceLook[] = [];
  for (const e of body.faceAppearances ?? []) {
    const r = e as { faceIds?: unknown; appearance?: unknown };
    if (!Array.isArray(r.faceIds) || typeof r.appearance !== 'object' || r.appearance === null) continue;
    out.push({ faceIds: r.faceIds.filter((x): x is number => typeof x === 'number'), appearance: applyAppearance(defaultAppearance, r.appearance as AppearanceSpec) });
  }
  return out;
}

// The last entry holding a selected face (later entries take precedence).
function lastHolding(looks: readonly FaceLook[], selected: ReadonlySet<number>): FaceLook | undefined {
  for (let i = looks.length - 1; i >= 0; --i) if (looks[i].faceIds.some((id) => selected.has(id))) return looks[i];
  return undefined;
}

const ownAppearance = (body: ReportLook): Appearance | null =>
  typeof body.appearance === 'object' && body.appearance !== null ? applyAppearance(defaultAppearance, body.appearance as AppearanceSpec) : null;

// The looks the viewer shows for one body while the patch waits.
export function previewLooks(kind: TargetKind, body: ReportLook, displayColour: string, patch: AppearancePatch, selectedFaces: readonly number[] = []): { base: Appearance | null; faces: FaceLook[] } {
  const spec = specOf(patch);
  const own = ownAppearance(body);
  const faceLooks = faceLooksOf(body);
  if (kind !== 'faces') {
    const base = applyAppearance(own ?? { ...defaultAppearance, color: displayColour }, spec);
    return { base, faces: faceLooks.map((f) => ({ faceIds: f.faceIds, appearance: applyAppearance(f.appearance, spec) })) };
  }
  const selected = new Set(selectedFaces);
  const had = lastHolding(faceLooks, selected)?.appearance ?? own ?? { ...defaultAppearance, color: displayColour };
  const others = faceLooks.map((f) => ({ faceIds: f.faceIds.filter((id) => !selected.has(id)), appearance: f.appearance })).filter((f) => f.faceIds.length > 0);
  return { base: own, faces: [...others, { faceIds: [...selectedFaces], appearance: applyAppearance(had, spec) }] };
}

// The appearance shown for the target: a face entry holding a selected
// face, else the body's, else the default look in its display colour.
export function shownAppearance(kind: TargetKind, body: ReportLook | null, displayColour: string | null, selectedFaces: readonly number[] = []): Appearance {
  const fallback = { ...defaultAppearance, color: displayColour ?? kDefaultShownColour };
  if (!body) return fallback;
  if (kind === 'faces') {
    const selected = new Set(selectedFaces);
    const face = lastHolding(faceLooksOf(body), selected);
    if (face) return face.appearance;
  }
  return ownAppearance(body) ?? fallback;
}

// The colour picker and hex field accept a known colour name, #rgb or #rrggbb.
export function hexEntry(text: string): string | null {
  const t = text.trim();
  if (t.startsWith('#')) return parseColour(t);
  return Object.prototype.hasOwnProperty.call(namedColours, t.toLowerCase()) ? parseColour(t) : null;
}

// Name not blank, density a number above 0 and at most 30.
export function customMaterialError(name: string, densityText: string): string | null {
  if (name.trim() === '') return 'Name required';
  const t = densityText.trim();
  const d = /^[0-9]*\.?[0-9]+(?:[eE][+-]?[0-9]+)?$/.test(t) ? Number(t) : NaN;
  if (!(d > 0 && d <= 30)) return 'Density must be a number above 0 and at most 30 g/cm³';
  return null;
}

export function customMaterialRecord(name: string, density: number, colour: string, metal: boolean): CustomMaterial {
  const trimmed = name.trim();
  return { id: materialId(trimmed), name: trimmed, category: 'custom', density, appearance: { color: colour, metalness: metal ? 1 : 0, roughness: metal ? 0.35 : 0.5 } };
}

// Same id, or for a record the same name and density.
export function isCurrentMaterial(current: unknown, candidate: { id: string; name: string; density: number; category: string }): boolean {
  if (current === null || current === undefined) return false;
  if (typeof current === 'string') return current === candidate.id;
  if (typeof current === 'object') {
    const c = current as { name?: unknown; density?: unknown };
    return c.name === candidate.name && c.density === candidate.density;
  }
  return false;
}

// The swatch behind a material row: a gradient for metals.
export function swatchBackground(colour: string, metalness: number): string {
  return metalness > 0.5 ? `linear-gradient(135deg, #ffffff 0%, ${colour} 45%, ${colour} 70%, #2a2a2a 130%)` : colour;
}
