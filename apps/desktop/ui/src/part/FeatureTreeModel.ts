// The rules of the feature tree that need no screen: rollback positions and
// the operations that move the bar, moving and dropping rows, the features
// that depend on one being deleted, which bodies each feature produces,
// which sketches are shown, and the texts of the material row.
import { kRollbackStart, rollbackIndex } from '../lib/features';
import { consumedSketchIds, isSketchConsumed } from './FeatureEditorModel';
import type { PartDocument, PartFeature, PartReport } from './partState';

export { rollbackIndex };

// The operation that rolls the part to index k (k features active), or
// null when it already is there.
export function rollbackOperation(doc: PartDocument, k: number): Record<string, unknown> | null {
  const n = doc.features.length;
  const target = Math.max(0, Math.min(n, Math.round(k)));
  if (target === rollbackIndex(doc)) return null;
  if (target === 0) return { op: 'set_rollback', to: kRollbackStart };
  if (target === n) return { op: 'set_rollback' };
  return { op: 'set_rollback', to: doc.features[target - 1].id };
}

const moveOp = (id: string, after: string | null) => (after ? { op: 'move_feature', id, after } : { op: 'move_feature', id });

// Move up: after the feature two places above (to the start when none);
// down: after the feature below. Null at the ends.
export function moveUpOperation(doc: PartDocument, id: string): Record<string, unknown> | null {
  const i = doc.features.findIndex((f) => f.id === id);
  if (i <= 0) return null;
  return moveOp(id, i >= 2 ? doc.features[i - 2].id : null);
}

export function moveDownOperation(doc: PartDocument, id: string): Record<string, unknown> | null {
  const i = doc.features.findIndex((f) => f.id === id);
  if (i < 0 || i >= doc.features.length - 1) return null;
  return moveOp(id, doc.features[i + 1].id);
}

// A dragged row dropped on a row: the new predecessor is the feature
// before the target (upper half) or the target itself; nothing when that
// is already the dragged feature's predecessor or the row is its own.
export function dropOperation(doc: PartDocument, draggedId: string, targetId: string, before: boolean): Record<string, unknown> | null {
  if (draggedId === targetId) return null;
  const original = doc.features.findIndex((f) => f.id === draggedId);
  if (original < 0) return null;
  const rest = doc.features.filter((f) => f.id !== draggedId);
  const t = rest.findIndex((f) => f.id === targetId);
  if (t < 0) return null;
  const after = before ? (t > 0 ? rest[t - 1].id : null) : rest[t].id;
  const current = original > 0 ? doc.features[original - 1].id : null;
  if (after === current) return null;
  return moveOp(draggedId, after);
}

// Features that depend on the target, in document order: a later feature
// whose JSON contains the target's id or a dependent's id in quotes.
export function dependents(doc: PartDocument, targetId: string): PartFeature[] {
  const i = doc.features.findIndex((f) => f.id === targetId);
  if (i < 0) return [];
  const ids = [targetId];
  const out: PartFeature[] = [];
  for (const f of doc.features.slice(i + 1)) {
    const text = JSON.stringify(f);
    if (ids.some((id) => text.includes(`"${id}"`))) {
      out.push(f);
      ids.push(f.id);
    }
  }
  return out;
}

// The batch that deletes a feature: its dependents from the last to the
// first (when asked), then the feature.
export function deleteOperations(doc: PartDocument, targetId: string, withDependents: boolean): Record<string, unknown>[] {
  const deps = withDependents ? dependents(doc, targetId) : [];
  return [...deps.reverse(), { id: targetId }].map((f) => ({ op: 'delete_feature', id: f.id }));
}

const kBodyModifiers = new Set(['hole', 'thread', 'fillet', 'chamfer', 'shell', 'draft', 'delete_face', 'offset_face', 'move_face', 'resize_hole']);
const kPatterns = new Set(['linear_pattern', 'circular_pattern', 'mirror']);

// Which bodies each feature that rebuilt produces or changes.
export function featureBodyMap(doc: PartDocument, report: PartReport | null | undefined): Map<string, string[]> {
  const status = new Map((report?.features ?? []).map((f) => [f.id, f.status]));
  const reportBodies = (report?.bodies ?? []).map((b) => b.bodyId);
  const listed = new Set(reportBodies);
  const map = new Map<string, string[]>();
  let created = 0;
  let last: string | null = null;
  for (const f of doc.features) {
    if (status.get(f.id) !== 'ok') continue;
    if (f.type === 'sketch' || f.type === 'plane') {
      map.set(f.id, []);
      continue;
    }
    if (kPatterns.has(f.type)) {
      const sources = Array.isArray(f.features) ? (f.features as unknown[]).filter((x): x is string => typeof x === 'string') : [];
      const union: string[] = [];
      for (const s of sources) for (const b of map.get(s) ?? []) if (!union.includes(b)) union.push(b);
      map.set(f.id, union);
      continue;
    }
    const creates = f.operation === 'new' || (f.operation === undefined && created === 0 && !kBodyModifiers.has(f.type));
    if (creates) {
      const body = created < reportBodies.length ? reportBodies[created] : `b${created + 1}`;
      created += 1;
      last = body;
      map.set(f.id, [body]);
      continue;
    }
    const target = typeof f.target === 'string' ? f.target : last;
    map.set(f.id, target ? [target] : []);
  }
  for (const [k, v] of map) map.set(k, v.filter((b) => listed.has(b)));
  return map;
}

export function sketchVisibilityKey(modelId: string, sketchId: string): string {
  return `${modelId}:${sketchId}`;
}

// An unsuppressed sketch shows when its override says so, or without one
// when nothing consumes it.
export function isSketchShown(doc: PartDocument, feature: PartFeature, overrides: Readonly<Record<string, boolean>>, modelId: string): boolean {
  if (feature.type !== 'sketch' || feature.suppressed === true) return false;
  const key = sketchVisibilityKey(modelId, feature.id);
  if (Object.prototype.hasOwnProperty.call(overrides, key)) return overrides[key];
  return !isSketchConsumed(doc, feature.id);
}

export { consumedSketchIds };

// The first feature that produces one of the given bodies, for deleting
// by a selected body.
export function featureForBodies(doc: PartDocument, report: PartReport | null | undefined, bodyIds: readonly string[]): string | null {
  const map = featureBodyMap(doc, report);
  for (const f of doc.features) if ((map.get(f.id) ?? []).some((b) => bodyIds.includes(b))) return f.id;
  return null;
}

// The mass of all bodies: kilograms with three decimals from 1000 g, grams
// with two decimals below 10 g and one decimal otherwise.
export function massText(grams: number): string {
  if (grams >= 1000) return `${(grams / 1000).toFixed(3)} kg`;
  return grams < 10 ? `${grams.toFixed(2)} g` : `${grams.toFixed(1)} g`;
}
