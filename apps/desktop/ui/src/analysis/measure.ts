// Measuring the selection: the one small module behind the measure panel
// and the inspector's geometry section. It turns the selection into a
// `measure` command, keeps the answer up to date while the selection and
// the models change, and turns an answer into the viewport annotation and
// the clipboard text.
import { createContext, useContext, useEffect, useRef, useState } from 'react';
import type { CommandError } from '../lib/errors';
import { errorText } from '../lib/errors';
import { formatAngle, formatArea, formatLength, formatVolume, type Units } from '../store/prefs';
import type { SelectionItem } from '../store/types';
import { splitBodyKey } from '../store/uiStore';
import type { Vec3 } from './surfaceClient';

export interface LengthFormat {
  unit: Units;
  decimals: number;
}

// A resolved pick as the back end writes it; every member but `geometry`
// may be absent.
export interface MeasuredEntity {
  kind?: string;
  modelId?: string;
  bodyId?: string;
  id?: number;
  geometry: string;
  area?: number;
  length?: number;
  volume?: number;
  radius?: number;
  diameter?: number;
  center?: Vec3;
  axis?: Vec3;
  normal?: Vec3;
  direction?: Vec3;
  sweepDegrees?: number;
  start?: Vec3;
  end?: Vec3;
  centroid?: Vec3;
  point?: Vec3;
  bbox?: { min: Vec3; max: Vec3 };
}

export interface MeasureReply {
  exact: boolean;
  method?: string;
  tolerance?: number;
  a: MeasuredEntity;
  b?: MeasuredEntity;
  distance?: { value: number; pointA: Vec3; pointB: Vec3; delta: Vec3 };
  centerDistance?: number;
  angle?: { degrees: number; supplement: number; between: string };
  warnings?: string[];
}

export type Vec3Like = readonly number[];

// `revision` names the state of the models measured (see `revisionKey`);
// calls with the same picks and revision share one request.
export type MeasureFunction = (selection: readonly SelectionItem[], revision?: string) => Promise<MeasureReply>;

export interface MeasureSource {
  measure?(modelId: string, a: unknown, b?: unknown): Promise<unknown>;
}

export interface VertexLookup {
  getVertexPoint(ref: { bodyId: string; kind: 'vertex'; id: number }): readonly number[] | null;
}

export const kSelectOneOrTwo = 'Select one or two entities to measure.';

// The reference sent to the back end; body ids lose the model id at the
// first "/" only, so an assembly body stays "c1/b0".
function measureRef(item: SelectionItem, viewer: VertexLookup | null): { modelId: string; ref: Record<string, unknown> } {
  const { modelId, bodyId } = splitBodyKey(item.bodyId);
  if (item.kind === 'body') return { modelId, ref: { kind: 'body', bodyId } };
  if (item.kind === 'vertex') {
    const p = viewer?.getVertexPoint({ bodyId: item.bodyId, kind: 'vertex', id: item.id ?? -1 }) ?? null;
    if (!p) throw { code: 'not_found', message: `vertex ${item.id} is not loaded` } satisfies CommandError;
    return { modelId, ref: { kind: 'point', point: [p[0], p[1], p[2]] } };
  }
  return { modelId, ref: { kind: item.kind, bodyId, id: item.id } };
}

// How many answers a measuring function keeps for reuse: enough for the
// panel and the inspector asking about the same picks, a few picks back.
const kKeptAnswers = 8;

// One per model source and viewer; null without a source that measures.
// The measure panel and the inspector both ask about the selection after
// every change; an answer (or a request in flight) for the same picks at
// the same revision serves them both. Failures are not kept.
export function measureFunction(source: MeasureSource, viewer: VertexLookup | null): MeasureFunction | null {
  const measure = source.measure?.bind(source);
  if (!measure) return null;
  const kept = new Map<string, Promise<MeasureReply>>();
  return async (selection, revision) => {
    if (selection.length < 1 || selection.length > 2) {
      throw { code: 'bad_request', message: 'select one or two entities' } satisfies CommandError;
    }
    const first = measureRef(selection[0], viewer);
    const second = selection.length > 1 ? measureRef(selection[1], viewer) : null;
    if (second && second.modelId !== first.modelId) second.ref.modelId = second.modelId;
    const send = async () => (await measure(first.modelId, first.ref, second ? second.ref : null)) as MeasureReply;
    if (revision === undefined) return send();
    const key = JSON.stringify([revision, first.modelId, first.ref, second?.ref ?? null]);
    let answer = kept.get(key);
    if (!answer) {
      answer = send();
      kept.set(key, answer);
      if (kept.size > kKeptAnswers) kept.delete(kept.keys().next().value as string);
      answer.catch(() => {
        if (kept.get(key) === answer) kept.delete(key);
      });
    }
    return answer;
  };
}

// The shell hands its measuring function down; a consumer outside it has none.
export const MeasureContext = createContext<MeasureFunction | null>(null);

export function useMeasureFunction(): MeasureFunction | null {
  return useContext(MeasureContext);
}

// "{modelId}:{revision}" of the open models, joined by ",".
export function revisionKey(models: readonly { modelId: string; revision?: number }[]): string {
  return models.map((m) => `${m.modelId}:${m.revision ?? 0}`).join(',');
}

export interface MeasureState {
  result: MeasureReply | null;
  error: string | null;
  loading: boolean;
}

const kIdle: MeasureState = { result: null, error: null, loading: false };

const itemKey = (i: SelectionItem) => `${i.kind}:${i.bodyId}:${i.id ?? ''}`;

export function useMeasure(fn: MeasureFunction | null, selection: readonly SelectionItem[], revision: string): MeasureState {
  const [state, setState] = useState<MeasureState>(kIdle);
  const selectionKey = selection.map(itemKey).join('|');
  const latest = useRef(selection);
  latest.current = selection;
  useEffect(() => {
    const items = latest.current;
    if (!fn || items.length === 0) {
      setState(kIdle);
      return;
    }
    if (items.length > 2) {
      setState({ result: null, error: kSelectOneOrTwo, loading: false });
      return;
    }
    let current = true;
    setState((s) => ({ result: s.result, error: null, loading: true }));
    fn(items, revision).then(
      (result) => current && setState({ result, error: null, loading: false }),
      (e) => current && setState({ result: null, error: errorText(e), loading: false }),
    );
    return () => {
      current = false;
    };
  }, [fn, selectionKey, revision]);
  return state;
}

// --- annotation and texts ---

export interface MeasureAnnotation {
  annotation: { segments: number[]; points: number[] };
  anchor: Vec3;
  label: string;
}

const mid = (a: readonly number[], b: readonly number[]): Vec3 => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2];

// A unit direction perpendicular to the axis, built from the x axis (the y
// axis when the axis is close to x).
function perpendicular(axis: readonly number[]): Vec3 {
  const len = Math.hypot(axis[0], axis[1], axis[2]) || 1;
  const n = [axis[0] / len, axis[1] / len, axis[2] / len];
  const ref = Math.abs(n[0]) >= 0.9 ? [0, 1, 0] : [1, 0, 0];
  const d = ref[0] * n[0] + ref[1] * n[1] + ref[2] * n[2];
  const p = [ref[0] - d * n[0], ref[1] - d * n[1], ref[2] - d * n[2]];
  const pl = Math.hypot(p[0], p[1], p[2]) || 1;
  return [p[0] / pl, p[1] / pl, p[2] / pl];
}

const isPoint = (p: unknown): p is Vec3 => Array.isArray(p) && p.length === 3 && p.every((x) => typeof x === 'number' && Number.isFinite(x));
const isNum = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);

export function measureAnnotation(reply: MeasureReply | null, fmt: LengthFormat): MeasureAnnotation | null {
  if (!reply) return null;
  const len = (mm: number) => formatLength(mm, fmt);
  const d = reply.distance;
  if (d && isPoint(d.pointA) && isPoint(d.pointB)) {
    const label = reply.angle ? `${len(d.value)} · ${formatAngle(reply.angle.degrees)}` : len(d.value);
    return { annotation: { segments: [...d.pointA, ...d.pointB], points: [...d.pointA, ...d.pointB] }, anchor: mid(d.pointA, d.pointB), label };
  }
  const a = reply.a;
  if (!a) return null;
  if (isNum(a.radius) && isPoint(a.center)) {
    const rim: Vec3 =
      (a.geometry === 'circle' || a.geometry === 'arc') && isPoint(a.start)
        ? a.start
        : (() => {
            const p = perpendicular(isPoint(a.axis) ? a.axis : [0, 0, 1]);
            return [a.center[0] + p[0] * a.radius, a.center[1] + p[1] * a.radius, a.center[2] + p[2] * a.radius];
          })();
    return {
      annotation: { segments: [...a.center, ...rim], points: [...a.center, ...rim] },
      anchor: mid(a.center, rim),
      label: `R ${len(a.radius)} · Ø ${len(2 * a.radius)}`,
    };
  }
  if (a.geometry === 'line' && isPoint(a.start) && isPoint(a.end)) {
    return { annotation: { segments: [...a.start, ...a.end], points: [...a.start, ...a.end] }, anchor: mid(a.start, a.end), label: len(a.length ?? Number.NaN) };
  }
  if (isNum(a.length) && isPoint(a.start)) {
    return { annotation: { segments: [], points: [...a.start, ...(isPoint(a.end) ? a.end : [])] }, anchor: a.start, label: len(a.length) };
  }
  if (isPoint(a.point)) {
    return { annotation: { segments: [], points: [...a.point] }, anchor: a.point, label: a.point.map(len).join(', ') };
  }
  if (isPoint(a.centroid)) {
    const label = isNum(a.volume) ? formatVolume(a.volume, fmt) : formatArea(a.area, fmt);
    return { annotation: { segments: [], points: [...a.centroid] }, anchor: a.centroid, label };
  }
  return null;
}

function entityLine(title: string, e: MeasuredEntity, fmt: LengthFormat): string {
  let head = `${title}: ${e.geometry}`;
  if (e.id !== undefined) head += ` #${e.id}`;
  if (e.bodyId !== undefined) head += ` (${e.bodyId})`;
  const len = (mm: number) => formatLength(mm, fmt);
  const parts: string[] = [];
  if (isNum(e.length)) parts.push(`length ${len(e.length)}`);
  if (isNum(e.radius)) parts.push(`radius ${len(e.radius)}`, `diameter ${len(2 * e.radius)}`);
  if (isNum(e.area)) parts.push(`area ${formatArea(e.area, fmt)}`);
  if (isNum(e.volume)) parts.push(`volume ${formatVolume(e.volume, fmt)}`);
  if (isPoint(e.point)) parts.push(`point (${e.point.map(len).join(', ')})`);
  return parts.length ? `${head}, ${parts.join(', ')}` : head;
}

export function measureReport(reply: MeasureReply, fmt: LengthFormat): string {
  const len = (mm: number) => formatLength(mm, fmt);
  const lines = [entityLine(reply.b ? 'A' : 'Entity', reply.a, fmt)];
  if (reply.b) lines.push(entityLine('B', reply.b, fmt));
  const d = reply.distance;
  if (d) {
    const delta = isPoint(d.delta) ? d.delta : [Number.NaN, Number.NaN, Number.NaN];
    lines.push(`Distance: ${len(d.value)} (dX ${len(delta[0])}, dY ${len(delta[1])}, dZ ${len(delta[2])})`);
  }
  if (isNum(reply.centerDistance)) lines.push(`Center distance: ${len(reply.centerDistance)}`);
  if (reply.angle) lines.push(`Angle: ${formatAngle(reply.angle.degrees)} (${formatAngle(reply.angle.supplement)})`);
  lines.push(
    reply.exact ? 'Exact (kernel geometry)' : `Approximate (tessellation${isNum(reply.tolerance) ? `, ±${len(reply.tolerance)}` : ''})`,
  );
  return lines.join('\n');
}
