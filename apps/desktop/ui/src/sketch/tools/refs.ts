// Refs of sketch geometry: the named points of each entity kind and the
// snap each offers, what a ref points at, fresh ids, relation labels.
import type { SketchEntity, SketchRef, Vec2 } from '../types';

export type SnapPointKind = 'end' | 'center' | 'point';
export interface SnapPoint {
  ref: SketchRef;
  at: Vec2;
  kind: SnapPointKind;
}

// The named points of an entity in a fixed order.
export function snapPointsOf(e: SketchEntity): SnapPoint[] {
  const p = (name: string, at: Vec2, kind: SnapPointKind): SnapPoint => ({ ref: `${e.id}.${name}`, at, kind });
  switch (e.type) {
    case 'point':
      return [{ ref: e.id, at: e.at, kind: 'point' }];
    case 'line':
    case 'slot':
      return [p('start', e.start, 'end'), p('end', e.end, 'end')];
    case 'arc':
    case 'arc_slot':
      return [p('start', e.start, 'end'), p('end', e.end, 'end'), p('center', e.center, 'center')];
    case 'circle':
      return [p('center', e.center, 'center')];
    case 'ellipse':
      return [p('center', e.center, 'center'), p('major', e.major, 'end')];
    case 'elliptical_arc':
      return [p('start', e.start, 'end'), p('end', e.end, 'end'), p('center', e.center, 'center'), p('major', e.major, 'end')];
    case 'conic':
      return [p('start', e.start, 'end'), p('end', e.end, 'end'), p('control', e.control, 'point')];
    case 'text':
      return [p('at', e.at, 'point')];
    case 'spline': {
      const pts = e.points ?? [];
      if (e.closed) return pts.map((q, i) => p(`p${i}`, q, 'point'));
      return pts.map((q, i) => (i === 0 ? p('start', q, 'end') : i === pts.length - 1 ? p('end', q, 'end') : p(`p${i}`, q, 'point')));
    }
    default:
      return [];
  }
}

// The entity a ref names: the part before its first full stop.
export const refEntityId = (ref: SketchRef): string => {
  const dot = ref.indexOf('.');
  return dot < 0 ? ref : ref.slice(0, dot);
};

function entityById(entities: readonly SketchEntity[], id: string): SketchEntity | undefined {
  for (const e of entities) if (e.id === id) return e;
  return undefined;
}

// The position of the origin, a named point, or a point or text entity
// given by its bare id.
export function refPoint(entities: readonly SketchEntity[], ref: SketchRef): Vec2 | null {
  if (ref === 'origin') return [0, 0];
  const dot = ref.indexOf('.');
  const e = entityById(entities, dot < 0 ? ref : ref.slice(0, dot));
  if (!e) return null;
  if (dot < 0) return e.type === 'point' || e.type === 'text' ? e.at : null;
  for (const sp of snapPointsOf(e)) if (sp.ref === ref) return sp.at;
  return null;
}

// "point" for the origin, named points and point entities; "line" for the
// axes; otherwise the entity's type; null when the ref names nothing.
export function refKind(entities: readonly SketchEntity[], ref: SketchRef): string | null {
  if (ref === 'origin') return 'point';
  if (ref === 'x_axis' || ref === 'y_axis') return 'line';
  if (ref.includes('.')) return refPoint(entities, ref) ? 'point' : null;
  const e = entityById(entities, ref);
  return e ? e.type : null;
}

// The prefix followed by one more than the largest N among ids of the form
// prefix + N (digits only).
export function nextId(prefix: string, ids: Iterable<string>): string {
  let max = 0;
  for (const id of ids) {
    if (!id.startsWith(prefix) || id.length === prefix.length) continue;
    const rest = id.slice(prefix.length);
    if (!/^[0-9]+$/.test(rest)) continue;
    const n = Number(rest);
    if (n > max) max = n;
  }
  return `${prefix}${max + 1}`;
}

export const kRelationLabels: Readonly<Record<string, string>> = {
  coincident: 'Coincident',
  horizontal: 'Horizontal',
  vertical: 'Vertical',
  parallel: 'Parallel',
  perpendicular: 'Perpendicular',
  tangent: 'Tangent',
  equal: 'Equal',
  midpoint: 'Midpoint',
  concentric: 'Concentric',
  fix: 'Fix',
  symmetric: 'Symmetric',
  point_on_line: 'On line',
  point_on_circle: 'On circle',
  curvature: 'Curvature (G2)',
};

export const relationLabel = (type: string): string => kRelationLabels[type] ?? type;
