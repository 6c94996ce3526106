// The part state the window keeps per open part (the document and its
// regeneration report as the program sends them), the names of features in
// messages, the summary built from a state, and the change summary that
// announces what another party changed.
import { featureDisplayName, featureDisplayNames } from '../lib/features';
import type { BoundingBox, BodySummary, ModelSummary } from '../store/types';

export interface PartFeature {
  id: string;
  type: string;
  name?: string | null;
  suppressed?: boolean;
  [field: string]: unknown;
}

export interface PartParameter {
  name: string;
  value?: unknown;
  [field: string]: unknown;
}

export interface PartDocument {
  name?: string;
  features: PartFeature[];
  parameters?: PartParameter[];
  rollback?: string | null;
  material?: unknown;
  references?: { id: string; [field: string]: unknown }[];
  [field: string]: unknown;
}

export interface ReportBody {
  bodyId: string;
  meshPath: string;
  name?: string;
  bbox?: BoundingBox;
  appearance?: unknown;
  faceAppearances?: unknown[];
  exact?: boolean;
  warning?: string;
  [field: string]: unknown;
}

export interface FeatureReport {
  id: string;
  status: 'ok' | 'error' | 'skipped' | 'suppressed' | string;
  message?: string;
  ms?: number;
  [field: string]: unknown;
}

export interface PartReport {
  revision: number;
  bodies: ReportBody[];
  features: FeatureReport[];
  errors?: number;
  sketches?: unknown[];
  planes?: unknown[];
  holes?: unknown[];
  threads?: unknown[];
  references?: unknown[];
  [field: string]: unknown;
}

export interface PartState {
  document: PartDocument;
  report: PartReport;
  [field: string]: unknown;
}

// What the part commands answer: {modelId?, document, report, …}.
export interface PartAnswer extends PartState {
  modelId?: string;
}

export function isPartState(value: unknown): value is PartState {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as { document?: { features?: unknown }; report?: { bodies?: unknown } };
  return typeof v.document === 'object' && v.document !== null && Array.isArray(v.document.features) && typeof v.report === 'object' && v.report !== null;
}

export function reportRevision(report: unknown): number {
  const r = (report as { revision?: unknown } | null | undefined)?.revision;
  return typeof r === 'number' && Number.isFinite(r) ? r : 0;
}

// A feature's name in messages: its own name, else its label and ordinal.
export function displayName(doc: PartDocument, featureId: string): string | null {
  const f = doc.features.find((x) => x.id === featureId);
  return f ? featureDisplayName(doc, f) : null;
}

const zeroBox = (): BoundingBox => ({ min: [0, 0, 0], max: [0, 0, 0] });

export function unionBox(boxes: readonly (BoundingBox | undefined)[]): BoundingBox | null {
  let out: BoundingBox | null = null;
  for (const b of boxes) {
    if (!b) continue;
    if (!out) out = { min: [...b.min] as BoundingBox['min'], max: [...b.max] as BoundingBox['max'] };
    else
      for (let i = 0; i < 3; ++i) {
        out.min[i] = Math.min(out.min[i], b.min[i]);
        out.max[i] = Math.max(out.max[i], b.max[i]);
      }
  }
  return out;
}

// The warnings of a state: failed features, then bodies with a warning.
export function stateWarnings(report: PartReport): string[] {
  const out: string[] = [];
  for (const f of report.features ?? []) if (f.status === 'error') out.push(`feature ${f.id}: ${f.message || 'error'}`);
  for (const b of report.bodies ?? []) if (b.warning) out.push(`body ${b.bodyId}: ${b.warning}`);
  return out;
}

// The summary of a part built from its state, keeping what the previous
// summary knew of its file.
export function summaryFromState(modelId: string, state: PartState, previous?: ModelSummary | null): ModelSummary {
  const bodies = (state.report.bodies ?? []).map((b) => ({ ...b, name: b.name ?? b.bodyId }) as unknown as BodySummary);
  return {
    modelId,
    name: typeof state.document.name === 'string' ? state.document.name : (previous?.name ?? 'Part'),
    sourcePath: previous?.sourcePath ?? '',
    units: 'mm',
    bodies,
    bbox: unionBox(state.report.bodies.map((b) => b.bbox)) ?? zeroBox(),
    warnings: stateWarnings(state.report),
    loadMs: previous?.loadMs ?? 0,
    kind: 'part',
    revision: reportRevision(state.report),
    ...(previous?.originPath !== undefined ? { originPath: previous.originPath } : {}),
  };
}

// Whether the new box reaches beyond the old one by more than half the old
// box's largest extent on any side (never for an empty old box).
export function boxGrewMuch(old: BoundingBox | null | undefined, next: BoundingBox | null | undefined): boolean {
  if (!old || !next) return false;
  const extent = Math.max(old.max[0] - old.min[0], old.max[1] - old.min[1], old.max[2] - old.min[2]);
  if (!(extent > 0)) return false;
  const limit = extent / 2;
  for (let i = 0; i < 3; ++i) {
    if (old.min[i] - next.min[i] > limit || next.max[i] - old.max[i] > limit) return true;
  }
  return false;
}

export interface ChangeSummary {
  count: number;
  items: string[];
  featureIds: string[];
}

const json = (v: unknown) => JSON.stringify(v);
const valueText = (v: unknown) => (v === undefined || v === null ? '—' : typeof v === 'string' ? v : json(v));

// Whether two JSON values are the same value: objects member by member
// whatever their keys' order (a member holding undefined counts as absent,
// as in the JSON text), arrays item by item, everything else exactly. The
// host sends one document with its members in writing order (a command's
// reply) and in key order (a change notice), so their texts differ.
export function sameJsonValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (!sameJsonValue(a[i], b[i])) return false;
    return true;
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = (o: Record<string, unknown>) => Object.keys(o).filter((k) => o[k] !== undefined);
  const kx = keys(x);
  if (kx.length !== keys(y).length) return false;
  for (const k of kx) if (!Object.prototype.hasOwnProperty.call(y, k) || !sameJsonValue(x[k], y[k])) return false;
  return true;
}

// What changed between two documents, in words; records compare by value.
export function changeSummary(previous: PartDocument | null | undefined, next: PartDocument): ChangeSummary {
  if (!previous) {
    return { count: 1, items: [`created ${next.name ?? ''}`], featureIds: next.features.map((f) => f.id) };
  }
  const items: string[] = [];
  const featureIds: string[] = [];
  if (previous.name !== next.name) items.push(`renamed to ${next.name ?? ''}`);
  const oldParams = new Map((previous.parameters ?? []).map((p) => [p.name, p]));
  const newNames = new Set<string>();
  for (const p of next.parameters ?? []) {
    newNames.add(p.name);
    const old = oldParams.get(p.name);
    if (!old) items.push(`new parameter ${p.name} = ${valueText(p.value)}`);
    else if (!sameJsonValue(old, p)) items.push(sameJsonValue(old.value, p.value) ? `edited ${p.name}` : `${p.name} = ${valueText(p.value)}`);
  }
  for (const p of previous.parameters ?? []) if (!newNames.has(p.name)) items.push(`removed parameter ${p.name}`);
  const oldFeatures = new Map(previous.features.map((f) => [f.id, f]));
  const newNamesById = featureDisplayNames(next);
  const oldNamesById = featureDisplayNames(previous);
  const present = new Set<string>();
  for (const f of next.features) {
    present.add(f.id);
    const old = oldFeatures.get(f.id);
    const name = newNamesById.get(f.id) ?? f.id;
    if (!old) {
      items.push(`added ${name}`);
      featureIds.push(f.id);
    } else if (!sameJsonValue(old, f)) {
      const { suppressed: a, ...restOld } = old;
      const { suppressed: b, ...restNew } = f;
      const onlySuppression = sameJsonValue(restOld, restNew) && (a === true) !== (b === true);
      items.push(onlySuppression ? `${b === true ? 'suppressed' : 'unsuppressed'} ${name}` : `edited ${name}`);
      featureIds.push(f.id);
    }
  }
  for (const f of previous.features) if (!present.has(f.id)) items.push(`deleted ${oldNamesById.get(f.id) ?? f.id}`);
  const commonOld = previous.features.filter((f) => present.has(f.id)).map((f) => f.id);
  const commonNew = next.features.filter((f) => oldFeatures.has(f.id)).map((f) => f.id);
  if (!sameJsonValue(commonOld, commonNew)) items.push('reordered features');
  return { count: items.length, items, featureIds };
}
