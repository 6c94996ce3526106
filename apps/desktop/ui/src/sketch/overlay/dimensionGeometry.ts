// Where a dimension draws: its extension and dimension lines, arrows, the
// arc of an angle and the label position, all in sketch coordinates, from
// the entities it names and a default label offset. Also the label's text.
import { arcMidpoint } from '../geometry';
import { refEntityId, refPoint } from '../tools/refs';
import type { SketchDimension, SketchEntity, Vec2 } from '../types';

export interface DimensionArrow {
  tip: Vec2;
  // Unit direction the arrow points to.
  dir: Vec2;
}

export interface DimensionDrawing {
  lines: [Vec2, Vec2][];
  arrows: DimensionArrow[];
  arc: Vec2[] | null;
  label: Vec2;
}

const add = (a: Vec2, b: Vec2): Vec2 => [a[0] + b[0], a[1] + b[1]];
const sub = (a: Vec2, b: Vec2): Vec2 => [a[0] - b[0], a[1] - b[1]];
const mul = (a: Vec2, k: number): Vec2 => [a[0] * k, a[1] * k];
const dot = (a: Vec2, b: Vec2) => a[0] * b[0] + a[1] * b[1];
const mid = (a: Vec2, b: Vec2): Vec2 => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
const unit = (a: Vec2): Vec2 => {
  const l = Math.hypot(a[0], a[1]);
  return l > 0 ? [a[0] / l, a[1] / l] : [1, 0];
};
const left = (u: Vec2): Vec2 => [-u[1], u[0]];

function entityOf(entities: readonly SketchEntity[], ref: string): SketchEntity | undefined {
  if (ref.includes('.')) return undefined;
  for (const e of entities) if (e.id === ref) return e;
  return undefined;
}

// Extension lines from a and b to a2 and b2, the dimension line joining
// their outer ends, arrows pointing apart.
function extended(a: Vec2, b: Vec2, a2: Vec2, b2: Vec2, label: Vec2): DimensionDrawing {
  const u = unit(sub(b2, a2));
  return {
    lines: [
      [a, a2],
      [b, b2],
      [a2, b2],
    ],
    arrows: [
      { tip: a2, dir: mul(u, -1) },
      { tip: b2, dir: u },
    ],
    arc: null,
    label,
  };
}

// The linear layout: extension lines along the left normal out to the label.
function linear(a: Vec2, b: Vec2, label: Vec2): DimensionDrawing {
  const n = left(unit(sub(b, a)));
  const d = dot(sub(label, a), n);
  return extended(a, b, add(a, mul(n, d)), add(b, mul(n, d)), label);
}

const besideMiddle = (a: Vec2, b: Vec2, g: number): Vec2 => add(mid(a, b), mul(left(unit(sub(b, a))), g));

// The two points a linear dimension measures between.
function measuredPair(d: SketchDimension, entities: readonly SketchEntity[]): [Vec2, Vec2] | null {
  const [r0, r1] = d.refs;
  switch (d.type) {
    case 'length': {
      const e = entityOf(entities, r0 ?? '');
      if (!e) return null;
      if (e.type === 'line' || e.type === 'slot') return [e.start, e.end];
      if (e.type === 'ellipse' || e.type === 'elliptical_arc') return [e.center, e.major];
      return null;
    }
    case 'major_radius':
    case 'minor_radius': {
      const e = entityOf(entities, r0 ?? '');
      if (!e || (e.type !== 'ellipse' && e.type !== 'elliptical_arc')) return null;
      if (d.type === 'major_radius') return [e.center, e.major];
      return [e.center, add(e.center, mul(left(unit(sub(e.major, e.center))), e.minorRadius))];
    }
    case 'width': {
      const e = entityOf(entities, r0 ?? '');
      if (!e) return null;
      if (e.type === 'slot') {
        const n = left(unit(sub(e.end, e.start)));
        return [add(e.start, mul(n, e.width / 2)), sub(e.start, mul(n, e.width / 2))];
      }
      if (e.type === 'arc_slot') {
        const r = unit(sub(e.start, e.center));
        return [add(e.start, mul(r, e.width / 2)), sub(e.start, mul(r, e.width / 2))];
      }
      return null;
    }
    case 'distance': {
      if (r0 === undefined || r1 === undefined) return null;
      const p0 = refPoint(entities, r0);
      const p1 = refPoint(entities, r1);
      const e0 = p0 ? undefined : entityOf(entities, r0);
      const e1 = p1 ? undefined : entityOf(entities, r1);
      const foot = (p: Vec2, line: { start: Vec2; end: Vec2 }): Vec2 => {
        const u = unit(sub(line.end, line.start));
        return add(line.start, mul(u, dot(sub(p, line.start), u)));
      };
      const towards = (p: Vec2, c: { center: Vec2; radius: number }): Vec2 => add(c.center, mul(unit(sub(p, c.center)), c.radius));
      if (p0 && p1) return [p0, p1];
      if (p0 && e1?.type === 'line') return [p0, foot(p0, e1)];
      if (p1 && e0?.type === 'line') return [p1, foot(p1, e0)];
      if (e0?.type === 'line' && e1?.type === 'line') return [e1.start, foot(e1.start, e0)];
      if (p0 && e1?.type === 'circle') return [p0, towards(p0, e1)];
      if (p1 && e0?.type === 'circle') return [p1, towards(p1, e0)];
      return null;
    }
    default:
      return null;
  }
}

function circleOf(e: SketchEntity | undefined): { center: Vec2; radius: number; arcMid: Vec2 | null } | null {
  if (!e) return null;
  if (e.type === 'circle') return { center: e.center, radius: e.radius, arcMid: null };
  if (e.type === 'arc' || e.type === 'arc_slot') {
    return { center: e.center, radius: Math.hypot(e.start[0] - e.center[0], e.start[1] - e.center[1]), arcMid: arcMidpoint(e) };
  }
  return null;
}

const kDiagonal = Math.SQRT1_2;

// The drawing of a dimension, or null when its refs cannot be resolved.
// `g` is the default label offset in millimetres.
export function dimensionDrawing(d: SketchDimension, entities: readonly SketchEntity[], g: number): DimensionDrawing | null {
  const own = d.label && Number.isFinite(d.label[0]) && Number.isFinite(d.label[1]) ? d.label : null;
  switch (d.type) {
    case 'radius':
    case 'diameter': {
      const c = circleOf(entityOf(entities, d.refs[0] ?? ''));
      if (!c) return null;
      const towards = c.arcMid ? unit(sub(c.arcMid, c.center)) : ([kDiagonal, kDiagonal] as Vec2);
      const label = own ?? add(c.center, mul(towards, c.radius + g));
      const s = unit(sub(label, c.center));
      const onCircle = add(c.center, mul(s, c.radius));
      const lines: [Vec2, Vec2][] = [[onCircle, d.type === 'radius' ? c.center : sub(c.center, mul(s, c.radius))]];
      if (Math.hypot(label[0] - c.center[0], label[1] - c.center[1]) > c.radius) lines.push([onCircle, label]);
      const arrows: DimensionArrow[] = [{ tip: onCircle, dir: s }];
      if (d.type === 'diameter') arrows.push({ tip: sub(c.center, mul(s, c.radius)), dir: mul(s, -1) });
      return { lines, arrows, arc: null, label };
    }
    case 'horizontal_distance':
    case 'vertical_distance': {
      const a = refPoint(entities, d.refs[0] ?? '');
      const b = refPoint(entities, d.refs[1] ?? '');
      if (!a || !b) return null;
      const h = d.type === 'horizontal_distance';
      const label: Vec2 = own ?? (h ? [(a[0] + b[0]) / 2, Math.max(a[1], b[1]) + g] : [Math.max(a[0], b[0]) + g, (a[1] + b[1]) / 2]);
      const a2: Vec2 = h ? [a[0], label[1]] : [label[0], a[1]];
      const b2: Vec2 = h ? [b[0], label[1]] : [label[0], b[1]];
      return extended(a, b, a2, b2, label);
    }
    case 'angle':
      return angleDrawing(d, entities, g, own);
    default: {
      const pair = measuredPair(d, entities);
      if (!pair) return null;
      return linear(pair[0], pair[1], own ?? besideMiddle(pair[0], pair[1], g));
    }
  }
}

const kArcSteps = 24;
const kLoneSide = 0.3;

function angleDrawing(d: SketchDimension, entities: readonly SketchEntity[], g: number, own: Vec2 | null): DimensionDrawing | null {
  const l0 = entityOf(entities, d.refs[0] ?? '');
  const l1 = entityOf(entities, d.refs[1] ?? '');
  if (l0?.type !== 'line' || l1?.type !== 'line') return null;
  const d0 = unit(sub(l0.end, l0.start));
  const d1 = unit(sub(l1.end, l1.start));
  const cr = d0[0] * d1[1] - d0[1] * d1[0];
  let vertex: Vec2;
  if (Math.abs(cr) < 1e-12) {
    vertex = mid(l0.start, l1.start);
  } else {
    // l0.start + t·d0 = l1.start + s·d1
    const w = sub(l1.start, l0.start);
    const t = (w[0] * d1[1] - w[1] * d1[0]) / cr;
    vertex = add(l0.start, mul(d0, t));
  }
  const bis = add(d0, d1);
  const bisector = Math.hypot(bis[0], bis[1]) > 1e-12 ? unit(bis) : left(d0);
  const label = own ?? add(vertex, mul(bisector, 2 * g));
  const r = Math.max(Math.hypot(label[0] - vertex[0], label[1] - vertex[1]), 1e-9);
  const theta = Math.atan2(label[1] - vertex[1], label[0] - vertex[0]);
  // Counter-clockwise and clockwise turns from the label to the nearest
  // line direction (either sense of each line) on that side.
  let ccw = Infinity;
  let cw = Infinity;
  for (const dir of [d0, d1, mul(d0, -1), mul(d1, -1)]) {
    let off = Math.atan2(dir[1], dir[0]) - theta;
    while (off <= -Math.PI) off += 2 * Math.PI;
    while (off > Math.PI) off -= 2 * Math.PI;
    if (off >= 0) ccw = Math.min(ccw, off);
    if (off <= 0) cw = Math.min(cw, -off);
  }
  if (!Number.isFinite(ccw)) ccw = kLoneSide;
  if (!Number.isFinite(cw)) cw = kLoneSide;
  const from = theta - cw;
  const span = cw + ccw;
  const arc: Vec2[] = [];
  for (let i = 0; i <= kArcSteps; ++i) {
    const a = from + (span * i) / kArcSteps;
    arc.push([vertex[0] + r * Math.cos(a), vertex[1] + r * Math.sin(a)]);
  }
  return { lines: [], arrows: [], arc, label };
}

// A value rounded to 0.001 in its shortest form.
export function shortNumber(v: number): string {
  const r = Math.round(v * 1000) / 1000;
  return String(Object.is(r, -0) ? 0 : r);
}

// The label of a dimension: "Ø"/"R" prefix, then the measured value in
// parentheses when driven, "{expression} = {measured}" for an expression,
// else the value; "°" after angles.
export function dimensionLabelText(d: Pick<SketchDimension, 'type' | 'value' | 'reference'>, measured: number | null): string {
  const prefix = d.type === 'diameter' ? 'Ø' : d.type === 'radius' ? 'R' : '';
  const suffix = d.type === 'angle' ? '°' : '';
  const m = shortNumber(measured ?? 0);
  if (d.reference) return `${prefix}(${m}${suffix})`;
  if (typeof d.value === 'string') return `${prefix}${d.value} = ${m}${suffix}`;
  return `${prefix}${shortNumber(d.value)}${suffix}`;
}

// The entities a dimension or relation names (before the first full stop).
export const refEntities = (refs: readonly string[]): string[] => refs.map(refEntityId);
