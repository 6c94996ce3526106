// The click state machine of the drawing tools: each click appends a snap
// result; a completed shape yields its new entities with the relations the
// snaps imply. Tools never throw: a click that cannot complete a shape
// leaves the state as documented and returns a hint.
import { arcThroughPoints, ellipseAngle, ellipsePoint, tangentArc } from '../geometry';
import type { SketchConstraint, SketchContent, SketchEntity, SketchRef, SnapResult, TextOptions, ToolName, ToolState, Vec2 } from '../types';
import { nextId } from './refs';

export interface ToolClickOptions {
  construction?: boolean;
  minLength?: number;
  closeTol?: number;
  text?: TextOptions;
  rho?: number;
}

export interface ToolAdd {
  entities: SketchEntity[];
  constraints: SketchConstraint[];
}

export interface ToolClickResult {
  state: ToolState;
  add?: ToolAdd;
  hint?: string;
}

export const kDefaultMinLength = 1e-6;

export const kToolHints = {
  rect: 'A rectangle needs a width and a height',
  arc3: 'The three points are on a line',
  arcTangentStart: 'Start a tangent arc at the end of a line or an arc',
  arcTangentAway: 'Move away from the tangent line',
  ellipse: 'Click off the major axis to set the minor radius',
  ellipticalArc: 'Click a start point off the major axis',
  slot: 'Click away from the centre line to set the width',
  arcSlot: 'The slot width must be smaller than twice the radius',
  conic: 'The apex must be off the line between the ends',
  text: 'Type the text in the panel first',
} as const;

export const freshTool = (tool: ToolName): ToolState => ({ tool, clicks: [], picks: [] });

const kClicks: Partial<Record<ToolName, number>> = {
  line: 2, centerline: 2, rect: 2, rectCenter: 2, circle: 2, arc3: 3, arcTangent: 2, ellipse: 3, ellipticalArc: 4,
  slot: 3, slotOverall: 3, arcSlot: 4, conic: 3, text: 1, point: 1,
};
export const clicksNeeded = (tool: ToolName): number => kClicks[tool] ?? 0;
const kEditTools: readonly ToolName[] = ['trim', 'extend', 'split', 'fillet', 'chamfer', 'offset', 'project'];
export const isEditTool = (tool: ToolName): boolean => kEditTools.includes(tool);
export const isSplineTool = (tool: ToolName): boolean => tool === 'spline' || tool === 'splineControl';

const hyp = (a: Vec2, b: Vec2) => Math.hypot(a[0] - b[0], a[1] - b[1]);
const sub = (a: Vec2, b: Vec2): Vec2 => [a[0] - b[0], a[1] - b[1]];
const crossOf = (a: Vec2, b: Vec2) => a[0] * b[1] - a[1] * b[0];
const pt = (p: Vec2): Vec2 => [p[0], p[1]];

// Hands out fresh ids: every id of the sketch counts, and so does every id
// handed out before.
class Ids {
  private readonly taken: string[];
  constructor(content: SketchContent) {
    this.taken = [...content.entities.map((e) => e.id), ...content.constraints.map((c) => c.id), ...content.dimensions.map((d) => d.id)];
  }
  next(prefix: string): string {
    const id = nextId(prefix, this.taken);
    this.taken.push(id);
    return id;
  }
}

type Without<E> = E extends unknown ? Omit<E, 'id'> : never;

// Collects a shape's entities and relations.
class Shape {
  readonly entities: SketchEntity[] = [];
  readonly constraints: SketchConstraint[] = [];
  constructor(
    readonly ids: Ids,
    private readonly construction: boolean,
  ) {}
  add<E extends SketchEntity = SketchEntity>(e: Without<E>, prefix: string, construction = this.construction): E {
    const entity = { id: this.ids.next(prefix), ...e, ...(construction ? { construction: true } : {}) } as unknown as E;
    this.entities.push(entity);
    return entity;
  }
  relate(type: string, refs: SketchRef[]): void {
    this.constraints.push({ id: this.ids.next('k'), type, refs });
  }
  // The relation a click's snap implies for the new point r.
  infer(snap: SnapResult | undefined, r: SketchRef): void {
    if (!snap) return;
    switch (snap.kind) {
      case 'point':
      case 'center':
      case 'origin':
        if (snap.ref) this.relate('coincident', [snap.ref, r]);
        return;
      case 'midpoint':
        if (snap.entity) this.relate('midpoint', [r, snap.entity]);
        return;
      case 'curve':
        if (snap.entity && (snap.entityType === undefined || ['line', 'arc', 'circle', 'ellipse', 'elliptical_arc'].includes(snap.entityType))) {
          this.relate('coincident', [r, snap.entity]);
        }
        return;
      default:
        return;
    }
  }
  result(): ToolAdd {
    return { entities: this.entities, constraints: this.constraints };
  }
}

// The four lines of a rectangle from corner c1 to corner c2, joined and
// made horizontal and vertical.
function rectangle(shape: Shape, c1: Vec2, c2: Vec2): SketchEntity[] {
  const corners: Vec2[] = [pt(c1), [c2[0], c1[1]], pt(c2), [c1[0], c2[1]]];
  const lines = corners.map((a, i) => shape.add<Extract<SketchEntity, { type: 'line' }>>({ type: 'line', start: a, end: corners[(i + 1) % 4] }, 'l'));
  for (let i = 0; i < 4; ++i) shape.relate('coincident', [`${lines[i].id}.end`, `${lines[(i + 1) % 4].id}.start`]);
  shape.relate('horizontal', [lines[0].id, lines[2].id]);
  shape.relate('vertical', [lines[1].id, lines[3].id]);
  return lines;
}

const keep = (state: ToolState, n: number, hint?: string): ToolClickResult => ({ state: { ...state, clicks: state.clicks.slice(0, n) }, ...(hint ? { hint } : {}) });
const done = (state: ToolState, shape: Shape): ToolClickResult => ({ state: { ...state, clicks: [] }, add: shape.result() });

export function toolClick(state0: ToolState, snap: SnapResult, content: SketchContent, opts: ToolClickOptions = {}): ToolClickResult {
  const m = opts.minLength ?? kDefaultMinLength;
  const construction = opts.construction ?? false;
  const state: ToolState = { ...state0, clicks: [...state0.clicks, snap] };
  const c = state.clicks;
  const n = c.length;
  const shape = new Shape(new Ids(content), construction);
  const at = (i: number) => c[i].at;
  switch (state.tool) {
    case 'point': {
      const p = shape.add({ type: 'point', at: pt(snap.at) }, 'p');
      shape.infer(snap, p.id);
      return done(state, shape);
    }
    case 'line':
    case 'centerline': {
      if (n < 2) return { state };
      if (hyp(at(0), at(1)) <= m) return { state: freshTool(state.tool) };
      const l = shape.add<Extract<SketchEntity, { type: 'line' }>>({ type: 'line', start: pt(at(0)), end: pt(at(1)) }, 'l', construction || state.tool === 'centerline');
      if (state.chainFrom) shape.relate('coincident', [state.chainFrom, `${l.id}.start`]);
      else shape.infer(c[0], `${l.id}.start`);
      shape.infer(c[1], `${l.id}.end`);
      if (c[1].hv && (c[1].kind === 'free' || c[1].kind === 'grid')) shape.relate(c[1].hv === 'h' ? 'horizontal' : 'vertical', [l.id]);
      const chainStart = state.chainStart ?? c[0].ref ?? `${l.id}.start`;
      if (c[1].ref !== undefined && c[1].ref === chainStart) return { state: freshTool(state.tool), add: shape.result() };
      return {
        state: { tool: state.tool, clicks: [{ at: pt(at(1)), kind: 'point', ref: `${l.id}.end` }], picks: [], chainFrom: `${l.id}.end`, chainStart },
        add: shape.result(),
      };
    }
    case 'rect':
    case 'rectCenter': {
      if (n < 2) return { state };
      const [a, b] = [at(0), at(1)];
      const hx = Math.abs(b[0] - a[0]);
      const hy = Math.abs(b[1] - a[1]);
      if (hx <= m || hy <= m) return keep(state, 1, kToolHints.rect);
      if (state.tool === 'rect') {
        const lines = rectangle(shape, a, b);
        shape.infer(c[0], `${lines[0].id}.start`);
        shape.infer(c[1], `${lines[1].id}.end`);
        return done(state, shape);
      }
      const lo: Vec2 = [a[0] - hx, a[1] - hy];
      const hi: Vec2 = [a[0] + hx, a[1] + hy];
      const lines = rectangle(shape, lo, hi);
      const diagonal = shape.add({ type: 'line', start: lo, end: hi }, 'l', true);
      const centre = shape.add({ type: 'point', at: pt(a) }, 'p', true);
      shape.relate('coincident', [`${lines[0].id}.start`, `${diagonal.id}.start`]);
      shape.relate('coincident', [`${lines[1].id}.end`, `${diagonal.id}.end`]);
      shape.relate('midpoint', [centre.id, diagonal.id]);
      shape.infer(c[0], centre.id);
      return done(state, shape);
    }
    case 'circle': {
      if (n < 2) return { state };
      const r = hyp(at(0), at(1));
      if (r <= m) return keep(state, 1);
      const circle = shape.add({ type: 'circle', center: pt(at(0)), radius: r }, 'c');
      shape.infer(c[0], `${circle.id}.center`);
      return done(state, shape);
    }
    case 'arc3': {
      if (n === 2 && hyp(at(0), at(1)) <= m) return keep(state, 1);
      if (n < 3) return { state };
      const arc = arcThroughPoints(at(0), at(2), at(1));
      if (!arc) return keep(state, 2, kToolHints.arc3);
      const a = shape.add<Extract<SketchEntity, { type: 'arc' }>>({ type: 'arc', center: pt(arc.center), start: pt(arc.start), end: pt(arc.end) }, 'a');
      const firstAtStart = hyp(a.start, at(0)) <= hyp(a.end, at(0));
      shape.infer(c[0], `${a.id}.${firstAtStart ? 'start' : 'end'}`);
      shape.infer(c[1], `${a.id}.${firstAtStart ? 'end' : 'start'}`);
      return done(state, shape);
    }
    case 'arcTangent':
      return arcTangentClick(state, content, shape);
    case 'spline':
    case 'splineControl': {
      const prev = state0.clicks;
      const closeTol = opts.closeTol ?? 0;
      if (prev.length >= 2 && hyp(snap.at, prev[prev.length - 1].at) <= Math.max(m, closeTol * 0.25)) {
        return finishShape({ ...state0 }, content, { construction, close: false });
      }
      if (prev.length >= 3 && hyp(snap.at, prev[0].at) <= closeTol) return finishShape({ ...state0 }, content, { construction, close: true });
      if (prev.length > 0 && hyp(snap.at, prev[prev.length - 1].at) <= m) return { state: state0 };
      return { state };
    }
    case 'ellipse': {
      if (n === 2 && hyp(at(0), at(1)) <= m) return keep(state, 1);
      if (n < 3) return { state };
      const minor = Math.abs(distanceFromLine(at(2), at(0), at(1)));
      if (!(minor > m)) return keep(state, 2, kToolHints.ellipse);
      const e = shape.add({ type: 'ellipse', center: pt(at(0)), major: pt(at(1)), minorRadius: minor }, 'e');
      shape.infer(c[0], `${e.id}.center`);
      shape.infer(c[1], `${e.id}.major`);
      return done(state, shape);
    }
    case 'ellipticalArc': {
      if (n === 2 && hyp(at(0), at(1)) <= m) return keep(state, 1);
      if (n < 3) return { state };
      const minor = ellipticalMinor(at(0), at(1), at(2));
      if (!(minor > m)) return keep(state, 2, kToolHints.ellipticalArc);
      if (n < 4) return { state };
      const center = pt(at(0));
      const major = pt(at(1));
      const start = ellipsePoint(center, major, minor, ellipseAngle(center, major, minor, at(2)));
      const end = ellipsePoint(center, major, minor, ellipseAngle(center, major, minor, at(3)));
      const ea = shape.add({ type: 'elliptical_arc', center, major, minorRadius: minor, start: pt(start), end: pt(end) }, 'ea');
      shape.infer(c[0], `${ea.id}.center`);
      shape.infer(c[1], `${ea.id}.major`);
      return done(state, shape);
    }
    case 'slot':
    case 'slotOverall': {
      if (n === 2 && hyp(at(0), at(1)) <= m) return keep(state, 1);
      if (n < 3) return { state };
      const width = 2 * Math.abs(distanceFromLine(at(2), at(0), at(1)));
      const length = hyp(at(0), at(1));
      if (!(width > 0) || (state.tool === 'slotOverall' && width >= length)) return keep(state, 2, kToolHints.slot);
      let [s, e] = [pt(at(0)), pt(at(1))];
      if (state.tool === 'slotOverall') {
        const ux = (e[0] - s[0]) / length;
        const uy = (e[1] - s[1]) / length;
        const h = width / 2;
        s = [s[0] + ux * h, s[1] + uy * h];
        e = [e[0] - ux * h, e[1] - uy * h];
      }
      const sl = shape.add({ type: 'slot', start: s, end: e, width }, 'sl');
      if (state.tool === 'slot') {
        shape.infer(c[0], `${sl.id}.start`);
        shape.infer(c[1], `${sl.id}.end`);
      }
      if (Math.abs(at(0)[1] - at(1)[1]) < m) shape.relate('horizontal', [sl.id]);
      else if (Math.abs(at(0)[0] - at(1)[0]) < m) shape.relate('vertical', [sl.id]);
      return done(state, shape);
    }
    case 'arcSlot': {
      if (n < 4) return { state };
      const centre = at(0);
      const r = hyp(centre, at(1));
      const width = 2 * Math.abs(r - hyp(at(3), centre));
      if (!(width > 0) || width >= 2 * r) return keep(state, 3, kToolHints.arcSlot);
      const d3 = hyp(at(2), centre);
      const endPoint: Vec2 = d3 > 0 ? [centre[0] + ((at(2)[0] - centre[0]) / d3) * r, centre[1] + ((at(2)[1] - centre[1]) / d3) * r] : pt(at(1));
      const clockwise = crossOf(sub(at(1), centre), sub(at(2), centre)) < 0;
      const [s, e] = clockwise ? [endPoint, pt(at(1))] : [pt(at(1)), endPoint];
      const as = shape.add({ type: 'arc_slot', center: pt(centre), start: s, end: e, width }, 'as');
      shape.infer(c[0], `${as.id}.center`);
      shape.infer(c[1], `${as.id}.${clockwise ? 'end' : 'start'}`);
      return done(state, shape);
    }
    case 'conic': {
      if (n < 3) return { state };
      const chord = sub(at(1), at(0));
      if (Math.abs(crossOf(chord, sub(at(2), at(0)))) <= m * Math.max(1, Math.hypot(chord[0], chord[1]))) return keep(state, 2, kToolHints.conic);
      const cn = shape.add({ type: 'conic', start: pt(at(0)), end: pt(at(1)), control: pt(at(2)), rho: opts.rho ?? 0.5 }, 'cn');
      shape.infer(c[0], `${cn.id}.start`);
      shape.infer(c[1], `${cn.id}.end`);
      return done(state, shape);
    }
    case 'text': {
      const t = opts.text;
      if (!t || t.text.trim() === '') return { state: { ...state, clicks: [] }, hint: kToolHints.text };
      const text = shape.add(
        {
          type: 'text',
          at: pt(snap.at),
          text: t.text,
          height: t.height,
          ...(t.font === 'mono' ? { font: 'mono' as const } : {}),
          ...(t.bold ? { bold: true } : {}),
          ...(t.italic ? { italic: true } : {}),
        },
        't',
      );
      shape.infer(snap, `${text.id}.at`);
      return done(state, shape);
    }
    default:
      return { state: state0 };
  }
}

// Signed distance of p from the line through a and b (distance to a when
// they coincide).
function distanceFromLine(p: Vec2, a: Vec2, b: Vec2): number {
  const l = hyp(a, b);
  if (l === 0) return hyp(p, a);
  return crossOf(sub(b, a), sub(p, a)) / l;
}

// The minor radius that puts `start` on the ellipse of centre c and major
// end `major`.
function ellipticalMinor(c: Vec2, major: Vec2, start: Vec2): number {
  const a = hyp(c, major);
  if (!(a > 0)) return 0;
  const ux = (major[0] - c[0]) / a;
  const uy = (major[1] - c[1]) / a;
  const d = sub(start, c);
  const u = d[0] * ux + d[1] * uy;
  const h = Math.abs(-d[0] * uy + d[1] * ux);
  if (Math.abs(u) >= a) return h;
  return h / Math.sqrt(1 - (u / a) ** 2);
}

function arcTangentClick(state: ToolState, content: SketchContent, shape: Shape): ToolClickResult {
  const c = state.clicks;
  const first = c[0];
  const ref = first.ref ?? '';
  const m = /^(.*)\.(start|end)$/.exec(ref);
  const owner = m ? content.entities.find((e) => e.id === m[1]) : undefined;
  if (!m || !owner || (owner.type !== 'line' && owner.type !== 'arc')) return { state: { ...state, clicks: [] }, hint: kToolHints.arcTangentStart };
  if (c.length < 2) return { state };
  const atEnd = m[2] === 'end';
  let dir: Vec2;
  if (owner.type === 'line') dir = atEnd ? sub(owner.end, owner.start) : sub(owner.start, owner.end);
  else {
    const rv = sub(atEnd ? owner.end : owner.start, owner.center);
    dir = atEnd ? [-rv[1], rv[0]] : [rv[1], -rv[0]];
  }
  const arc = tangentArc(first.at, dir, c[1].at);
  if (!arc) return { state: { ...state, clicks: [first] }, hint: kToolHints.arcTangentAway };
  const a = shape.add({ type: 'arc', center: pt(arc.center), start: pt(arc.start), end: pt(arc.end) }, 'a');
  const near = arc.startIsP0 ? 'start' : 'end';
  const far = arc.startIsP0 ? 'end' : 'start';
  shape.relate('coincident', [ref, `${a.id}.${near}`]);
  shape.relate('tangent', [owner.id, a.id]);
  shape.infer(c[1], `${a.id}.${far}`);
  return { state: { ...state, clicks: [{ at: pt(c[1].at), kind: 'point', ref: `${a.id}.${far}` }] }, add: shape.result() };
}

export function finishShape(state: ToolState, content: SketchContent, opts: { construction?: boolean; close?: boolean } = {}): { state: ToolState; add?: ToolAdd } {
  const fresh = freshTool(state.tool);
  if (!isSplineTool(state.tool) || state.clicks.length < 2) return { state: fresh };
  const c = state.clicks;
  const closed = opts.close === true && c.length >= 3;
  const shape = new Shape(new Ids(content), opts.construction ?? false);
  const s = shape.add(
    {
      type: 'spline',
      points: c.map((k) => pt(k.at)),
      ...(state.tool === 'splineControl' ? { kind: 'control' as const } : {}),
      ...(closed ? { closed: true } : {}),
    },
    's',
  );
  if (closed) c.forEach((k, i) => shape.infer(k, `${s.id}.p${i}`));
  else {
    shape.infer(c[0], `${s.id}.start`);
    shape.infer(c[c.length - 1], `${s.id}.end`);
    if (state.tool === 'spline') for (let i = 1; i + 1 < c.length; ++i) shape.infer(c[i], `${s.id}.p${i}`);
  }
  return { state: fresh, add: shape.result() };
}

export function escapeTool(state: ToolState): ToolState {
  return state.clicks.length > 0 || state.picks.length > 0 ? freshTool(state.tool) : freshTool('select');
}

// The entities drawn under the pointer while a shape is under construction;
// their ids begin with "~".
export function toolPreview(state: ToolState, cursor: Vec2, content: SketchContent, opts: { text?: TextOptions; rho?: number } = {}): SketchEntity[] {
  const cur = pt(cursor);
  if (state.tool === 'text') {
    const t = opts.text;
    if (!t || t.text.trim() === '') return [];
    return [{ id: '~t', type: 'text', at: cur, text: t.text, height: t.height, ...(t.font === 'mono' ? { font: 'mono' as const } : {}), ...(t.bold ? { bold: true } : {}), ...(t.italic ? { italic: true } : {}) }];
  }
  const c = state.clicks;
  if (c.length === 0) return [];
  const a = pt(c[0].at);
  const cline = (id: string, s: Vec2, e: Vec2): SketchEntity => ({ id, type: 'line', start: s, end: e, construction: true });
  const rectLines = (p: Vec2, q: Vec2): SketchEntity[] => {
    const corners: Vec2[] = [p, [q[0], p[1]], q, [p[0], q[1]]];
    return corners.map((s, i) => ({ id: `~l${i + 1}`, type: 'line', start: s, end: corners[(i + 1) % 4] }));
  };
  switch (state.tool) {
    case 'line':
      return [{ id: '~l', type: 'line', start: a, end: cur }];
    case 'centerline':
      return [cline('~l', a, cur)];
    case 'rect':
      return rectLines(a, cur);
    case 'rectCenter': {
      const hx = Math.abs(cur[0] - a[0]);
      const hy = Math.abs(cur[1] - a[1]);
      const lo: Vec2 = [a[0] - hx, a[1] - hy];
      const hi: Vec2 = [a[0] + hx, a[1] + hy];
      return [...rectLines(lo, hi), cline('~d', lo, hi)];
    }
    case 'circle':
      return [{ id: '~c', type: 'circle', center: a, radius: Math.max(1e-9, hyp(a, cur)) }];
    case 'arc3': {
      if (c.length === 1) return [cline('~l', a, cur)];
      const b = pt(c[1].at);
      const arc = arcThroughPoints(a, cur, b);
      return arc ? [{ id: '~a', type: 'arc', center: pt(arc.center), start: pt(arc.start), end: pt(arc.end) }] : [{ id: '~l', type: 'line', start: a, end: b }];
    }
    case 'arcTangent': {
      const r = arcTangentClick({ ...state, clicks: [c[0], { at: cur, kind: 'free' }] }, { entities: content.entities, constraints: [], dimensions: [] }, new Shape(new Ids({ entities: [], constraints: [], dimensions: [] }), false));
      const arc = r.add?.entities[0];
      return arc ? [{ ...arc, id: '~a' }] : [{ id: '~l', type: 'line', start: a, end: cur }];
    }
    case 'spline':
    case 'splineControl': {
      const points = [...c.map((k) => pt(k.at)), cur];
      if (state.tool === 'spline') return [{ id: '~s', type: 'spline', points }];
      return [
        { id: '~s', type: 'spline', points, kind: 'control' },
        { id: '~poly', type: 'spline', points, kind: 'control', degree: 1, construction: true },
      ];
    }
    case 'ellipse': {
      if (c.length === 1) return [cline('~l', a, cur)];
      const minor = Math.abs(distanceFromLine(cur, a, c[1].at));
      return minor > 0 ? [{ id: '~e', type: 'ellipse', center: a, major: pt(c[1].at), minorRadius: minor }] : [];
    }
    case 'ellipticalArc': {
      if (c.length === 1) return [cline('~l', a, cur)];
      const third = c.length >= 3 ? c[2].at : cur;
      const minor = ellipticalMinor(a, c[1].at, third);
      if (!(minor > 0)) return [];
      const major = pt(c[1].at);
      const ellipse: SketchEntity = { id: '~e', type: 'ellipse', center: a, major, minorRadius: minor, construction: true };
      if (c.length < 3) return [ellipse];
      const s = ellipsePoint(a, major, minor, ellipseAngle(a, major, minor, c[2].at));
      const e = ellipsePoint(a, major, minor, ellipseAngle(a, major, minor, cur));
      return [ellipse, { id: '~ea', type: 'elliptical_arc', center: a, major, minorRadius: minor, start: pt(s), end: pt(e) }];
    }
    case 'slot':
    case 'slotOverall': {
      if (c.length === 1) return [cline('~l', a, cur)];
      const r = toolClick({ ...state, clicks: c.slice(0, 2) }, { at: cur, kind: 'free' }, { entities: [], constraints: [], dimensions: [] });
      const slot = r.add?.entities[0];
      return slot ? [{ ...slot, id: '~sl' }] : [cline('~l', a, pt(c[1].at))];
    }
    case 'arcSlot': {
      if (c.length === 1) return [cline('~l', a, cur)];
      if (c.length === 2) return [{ id: '~c', type: 'circle', center: a, radius: Math.max(1e-9, hyp(a, c[1].at)), construction: true }];
      const r = toolClick({ ...state, clicks: c.slice(0, 3) }, { at: cur, kind: 'free' }, { entities: [], constraints: [], dimensions: [] });
      const slot = r.add?.entities[0];
      return slot ? [{ ...slot, id: '~as' }] : [];
    }
    case 'conic': {
      if (c.length === 1) return [cline('~l', a, cur)];
      return [{ id: '~cn', type: 'conic', start: a, end: pt(c[1].at), control: cur, rho: 0.5 }];
    }
    default:
      return [];
  }
}
