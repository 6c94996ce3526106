// The rules of the feature editor that need no screen: cleaning a draft,
// the name placeholder, the operation a draft makes, what a dry run's
// report means for the OK button, which features a panel may refer to and
// which sketches a feature consumes.
import { featureDisplayName, newFeatureName } from '../lib/features';
import type { Draft } from './FeatureEditorPanels';
import { sameJsonValue, type PartDocument, type PartFeature, type PartReport } from './partState';

// Drops absent and empty-text fields at every depth; inside lists an
// absent item becomes the empty text (positions stay).
export function cleanDraft(value: unknown): unknown {
  if (Array.isArray(value)) return value.map((v) => (v === undefined || v === null ? '' : cleanDraft(v)));
  if (typeof value !== 'object' || value === null) return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) {
    if (v === undefined || v === null || v === '') continue;
    out[k] = cleanDraft(v);
  }
  return out;
}

export function namePlaceholder(doc: PartDocument, type: string, featureId: string | null): string {
  const edited = featureId ? doc.features.find((f) => f.id === featureId) : undefined;
  if (edited) return featureDisplayName(doc, { ...edited, name: null });
  return newFeatureName(doc, type);
}

export interface EditorRequestLike {
  type: string;
  featureId?: string | null;
  after?: string | null;
}

// The operations of a draft: none, one update_feature with the fields that
// differ (null for removed ones), or one add_feature.
export function operationsFromDraft(doc: PartDocument, request: EditorRequestLike, draft: Draft): unknown[] {
  const clean = cleanDraft(draft) as Draft;
  const placeholder = namePlaceholder(doc, request.type, request.featureId ?? null);
  const stored = request.featureId ? doc.features.find((f) => f.id === request.featureId) : undefined;
  if (request.featureId) {
    if (!stored) return [];
    const patch: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(clean)) {
      if (k === 'id' || k === 'type') continue;
      if (!sameJsonValue(v, stored[k])) patch[k] = v;
    }
    for (const k of Object.keys(stored)) {
      if (k === 'id' || k === 'type') continue;
      if (!(k in clean) && stored[k] !== undefined) patch[k] = null;
    }
    if (patch.name === placeholder && (stored.name === undefined || stored.name === null || stored.name === '')) delete patch.name;
    if (Object.keys(patch).length === 0) return [];
    return [{ op: 'update_feature', id: request.featureId, patch }];
  }
  const feature: Draft = { ...clean, type: request.type };
  delete feature.id;
  if (typeof feature.name === 'string' && feature.name.trim() === '') delete feature.name;
  const op: Record<string, unknown> = { op: 'add_feature', feature };
  if (request.after) op.after = request.after;
  return [op];
}

// The criteria that make an edge selector choose something (the back end
// refuses a selector with none of them).
const kEdgeCriteria = ['all', 'parallel', 'type', 'plane', 'radius', 'near', 'ids'];

// What the user still has to pick before a draft can be previewed: a
// fillet or chamfer whose edge selector is empty waits for edges. Without
// this the first dry run answers the back end's refusal of an empty
// selector, shown as an error before the user has done anything.
export function pendingPick(type: string, draft: Draft): string | null {
  if (type !== 'fillet' && type !== 'chamfer') return null;
  const edges = cleanDraft(draft.edges ?? {}) as Record<string, unknown>;
  const chosen = kEdgeCriteria.some((k) => {
    const v = edges[k];
    return v !== undefined && v !== false && !(Array.isArray(v) && v.length === 0);
  });
  if (chosen) return null;
  return `Pick the edges to ${type === 'fillet' ? 'round' : 'bevel'} in the viewport (Ctrl/⌘ adds more), then press Use selected edges.`;
}

export interface PreviewStatus {
  busy: boolean;
  status: 'ok' | 'error' | string | null;
  message: string | null;
  errors: number;
  blocks: boolean;
}

export const kIdleStatus: PreviewStatus = { busy: false, status: null, message: null, errors: 0, blocks: false };

// The status while a pick is pending: a prompt, not an error; OK waits.
export const pickStatus = (prompt: string): PreviewStatus => ({ busy: false, status: 'pick', message: prompt, errors: 0, blocks: true });

// What a successful dry run means for the edited feature and for OK.
export function previewStatus(
  request: EditorRequestLike,
  committed: { document: PartDocument; report: PartReport | null },
  preview: { document: PartDocument; report: PartReport },
): PreviewStatus {
  const known = new Set(committed.document.features.map((f) => f.id));
  const editedId = request.featureId ?? preview.document.features.find((f) => !known.has(f.id))?.id ?? null;
  const reports = preview.report.features ?? [];
  const edited = editedId ? reports.find((f) => f.id === editedId) : undefined;
  const oldFailures = new Set((committed.report?.features ?? []).filter((f) => f.status === 'error').map((f) => `${f.id}\n${f.message ?? ''}`));
  const isNewFailure = (f: { id: string; message?: string }) => !oldFailures.has(`${f.id}\n${f.message ?? ''}`);
  const errors = reports.filter((f) => f.status === 'error').length;
  const otherFailure = reports.find((f) => f.status === 'error' && f.id !== editedId);
  if (edited?.status === 'ok' && otherFailure) {
    const target = preview.document.features.find((f) => f.id === otherFailure.id);
    const name = target ? featureDisplayName(preview.document, target) : otherFailure.id;
    return { busy: false, status: 'error', message: `Breaks ${name}: ${otherFailure.message ?? ''}`, errors, blocks: isNewFailure(otherFailure) };
  }
  const status = edited?.status ?? 'ok';
  return {
    busy: false,
    status,
    message: edited?.message ?? null,
    errors,
    blocks: status === 'error' && edited !== undefined && isNewFailure(edited),
  };
}

// The features a panel may refer to: those before the edited one, those up
// to and including `after` when inserting, else all.
export function featuresBefore(doc: PartDocument, featureId: string | null, after: string | null): PartFeature[] {
  if (featureId) {
    const i = doc.features.findIndex((f) => f.id === featureId);
    return i < 0 ? [...doc.features] : doc.features.slice(0, i);
  }
  if (after) {
    const i = doc.features.findIndex((f) => f.id === after);
    return i < 0 ? [...doc.features] : doc.features.slice(0, i + 1);
  }
  return [...doc.features];
}

// The id of the feature right after `after` (where a new feature goes).
export function featureAfter(doc: PartDocument, after: string | null): string | null {
  if (!after) return null;
  const i = doc.features.findIndex((f) => f.id === after);
  return i >= 0 && i + 1 < doc.features.length ? doc.features[i + 1].id : null;
}

// The sketches a feature consumes: its `sketch` and every text in its
// `sections` and `guides`.
export function consumedSketchIds(feature: Record<string, unknown>): string[] {
  const out: string[] = [];
  if (typeof feature.sketch === 'string' && feature.sketch !== '') out.push(feature.sketch);
  for (const list of [feature.sections, feature.guides]) {
    if (!Array.isArray(list)) continue;
    for (const s of list) if (typeof s === 'string' && s !== '') out.push(s);
  }
  return out;
}

// Whether an unsuppressed non-sketch feature consumes the sketch.
export function isSketchConsumed(doc: PartDocument, sketchId: string): boolean {
  return doc.features.some((f) => f.type !== 'sketch' && f.suppressed !== true && consumedSketchIds(f).includes(sketchId));
}

// Whether a sketch has closed regions: its sketch report counts some, or
// without a sketch report its feature rebuilt "ok".
export function sketchHasRegions(report: PartReport | null | undefined, sketchId: string): boolean {
  const sketches = Array.isArray(report?.sketches) ? (report!.sketches as { id?: string; regions?: number }[]) : [];
  const s = sketches.find((x) => x?.id === sketchId);
  if (s && typeof s.regions === 'number') return s.regions > 0;
  return report?.features.find((f) => f.id === sketchId)?.status === 'ok';
}
