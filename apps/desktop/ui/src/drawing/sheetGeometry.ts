// The sheet's geometry on screen: the camera (fit, wheel zoom and pan),
// screen and view coordinates, vector paths of the laid-out items, the
// hit test, and what the dimension tools infer from picked edges. Sheet
// millimetres have their origin at the lower left with y up.
import {
  findEdge,
  type DrawingState,
  type LaidOutSheet,
  type PlacedView,
  type SheetItem,
  type Vec2,
  type ViewEdge,
} from './drawingModel';

export interface Camera {
  z: number; // screen pixels per sheet millimetre
  x: number; // screen position of the sheet origin
  y: number;
}

export const kMinZoom = 0.05;
export const kMaxZoom = 80;
const kFitMargin = 28;

export function fitCamera(width: number, height: number, sheetW: number, sheetH: number): Camera {
  const z = Math.max(kMinZoom, Math.min((width - 2 * kFitMargin) / sheetW, (height - 2 * kFitMargin) / sheetH));
  return { z, x: (width - sheetW * z) / 2, y: (height + sheetH * z) / 2 };
}

export function screenToSheet(cam: Camera, px: number, py: number): Vec2 {
  return [(px - cam.x) / cam.z, (cam.y - py) / cam.z];
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  deltaMode: number; // 0: pixels
  ctrlKey: boolean;
  px: number;
  py: number;
}

// A mostly sideways pixel wheel without Ctrl pans; every other wheel event
// zooms about the pointer, faster with Ctrl (a pinch).
export function wheelCamera(cam: Camera, w: WheelInput): Camera {
  if (!w.ctrlKey && w.deltaMode === 0 && Math.abs(w.deltaX) > 0.5 * Math.abs(w.deltaY) && Math.abs(w.deltaY) < 40) {
    return { z: cam.z, x: cam.x - w.deltaX, y: cam.y - w.deltaY };
  }
  const k = w.ctrlKey ? 0.01 : 0.0015;
  const z = Math.min(kMaxZoom, Math.max(kMinZoom, cam.z * Math.exp(-w.deltaY * k)));
  const f = z / cam.z;
  return { z, x: w.px - (w.px - cam.x) * f, y: w.py - (w.py - cam.y) * f };
}

// Sheet point to the coordinates of a placed view (the projected model).
export function sheetToView(v: PlacedView, p: Vec2): Vec2 {
  const s = v.scale > 0 ? v.scale : 1;
  return [v.anchor[0] + (p[0] - v.position[0]) / s, v.anchor[1] + (p[1] - v.position[1]) / s];
}

const roundTo = (v: number, step: number) => Math.round(v / step) * step;
export const round01 = (v: number) => Math.round(roundTo(v, 0.01) * 100) / 100;

// --- vector output ---

// Coordinates as written into paths: 3 decimals, a non-finite number as 0.
export function coord(v: number): string {
  if (!Number.isFinite(v)) return '0';
  const r = Math.round(v * 1000) / 1000;
  return String(Object.is(r, -0) ? 0 : r);
}

const pt = (p: Vec2 | undefined) => `${coord(p?.[0] ?? 0)} ${coord(p?.[1] ?? 0)}`;
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function itemPath(item: SheetItem): string {
  switch (item.k) {
    case 'line':
      return `M${pt(item.a)}L${pt(item.b)}`;
    case 'polyline':
    case 'fill': {
      const pts = Array.isArray(item.pts) ? item.pts : [];
      if (pts.length === 0) return '';
      const closed = item.k === 'fill' || item.closed === true;
      return `M${pts.map(pt).join('L')}${closed ? 'Z' : ''}`;
    }
    case 'arc': {
      const c: Vec2 = [num(item.c?.[0]), num(item.c?.[1])];
      const r = num(item.r);
      const a0 = (num(item.start) * Math.PI) / 180;
      const sweep = num(item.sweep);
      const a1 = ((num(item.start) + sweep) * Math.PI) / 180;
      const p0: Vec2 = [c[0] + r * Math.cos(a0), c[1] + r * Math.sin(a0)];
      const p1: Vec2 = [c[0] + r * Math.cos(a1), c[1] + r * Math.sin(a1)];
      const large = Math.abs(sweep) > 180 ? 1 : 0;
      // Counter-clockwise in sheet space (y up) is the positive sweep.
      const dir = sweep >= 0 ? 1 : 0;
      return `M${pt(p0)}A${coord(r)} ${coord(r)} 0 ${large} ${dir} ${pt(p1)}`;
    }
    default:
      return '';
  }
}

export interface LayerPen {
  weight: number;
  dash?: number[];
}

export const kLayerPens: Readonly<Record<string, LayerPen>> = {
  border: { weight: 0.7 },
  title: { weight: 0.35 },
  visible: { weight: 0.5 },
  hidden: { weight: 0.25, dash: [3, 1.5] },
  tangent: { weight: 0.18 },
  center: { weight: 0.18, dash: [8, 1.5, 1.5, 1.5] },
  dim: { weight: 0.18 },
  text: { weight: 0.25 },
  hatch: { weight: 0.13 },
};

export function layerPen(layer: string | undefined): LayerPen {
  return (layer && Object.prototype.hasOwnProperty.call(kLayerPens, layer) ? kLayerPens[layer] : undefined) ?? { weight: 0.25 };
}

export const kTextFont = 'Helvetica, Arial, sans-serif';
export const kCapHeightRatio = 0.718;

// --- hit testing ---

export type Hit =
  | { kind: 'dimension'; id: string; view?: string }
  | { kind: 'annotation'; id: string; view?: string }
  | { kind: 'edge'; ref: string; view: string }
  | { kind: 'view'; id: string };

function segmentDistance(p: Vec2, a: Vec2, b: Vec2): number {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  let t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

function polyDistance(p: Vec2, pts: Vec2[], closed: boolean): number {
  let best = Infinity;
  for (let i = 0; i + 1 < pts.length; i++) best = Math.min(best, segmentDistance(p, pts[i], pts[i + 1]));
  if (closed && pts.length > 1) best = Math.min(best, segmentDistance(p, pts[pts.length - 1], pts[0]));
  if (pts.length === 1) best = Math.hypot(p[0] - pts[0][0], p[1] - pts[0][1]);
  return best;
}

export function textBoxWidth(text: string, h: number): number {
  return [...text].length * (h / kCapHeightRatio) * 0.56;
}

export function itemDistance(item: SheetItem, p: Vec2): number {
  switch (item.k) {
    case 'line':
      return segmentDistance(p, item.a, item.b);
    case 'polyline':
      return polyDistance(p, item.pts ?? [], item.closed === true);
    case 'fill':
      return polyDistance(p, item.pts ?? [], true);
    case 'circle':
      return Math.abs(Math.hypot(p[0] - item.c[0], p[1] - item.c[1]) - item.r);
    case 'arc': {
      const d = Math.hypot(p[0] - item.c[0], p[1] - item.c[1]);
      const angle = (Math.atan2(p[1] - item.c[1], p[0] - item.c[0]) * 180) / Math.PI;
      const start = item.sweep >= 0 ? item.start : item.start + item.sweep;
      const sweep = Math.abs(item.sweep);
      const rel = (((angle - start) % 360) + 360) % 360;
      if (rel <= sweep + 1e-9 || sweep >= 360) return Math.abs(d - item.r);
      const e0: Vec2 = [item.c[0] + item.r * Math.cos((item.start * Math.PI) / 180), item.c[1] + item.r * Math.sin((item.start * Math.PI) / 180)];
      const a1 = ((item.start + item.sweep) * Math.PI) / 180;
      const e1: Vec2 = [item.c[0] + item.r * Math.cos(a1), item.c[1] + item.r * Math.sin(a1)];
      return Math.min(Math.hypot(p[0] - e0[0], p[1] - e0[1]), Math.hypot(p[0] - e1[0], p[1] - e1[1]));
    }
    case 'text': {
      const h = item.h;
      const w = textBoxWidth(item.text ?? '', h);
      const rot = ((item.rot ?? 0) * Math.PI) / 180;
      const dx = p[0] - item.p[0];
      const dy = p[1] - item.p[1];
      // Into the text's own frame.
      const u = dx * Math.cos(rot) + dy * Math.sin(rot);
      const v = -dx * Math.sin(rot) + dy * Math.cos(rot);
      const x0 = item.anchor === 'middle' ? -w / 2 : item.anchor === 'end' ? -w : 0;
      const x1 = x0 + w;
      const y0 = -0.4 * h;
      const y1 = 1.2 * h;
      const ox = u < x0 ? x0 - u : u > x1 ? u - x1 : 0;
      const oy = v < y0 ? y0 - v : v > y1 ? v - y1 : 0;
      return Math.hypot(ox, oy);
    }
    default:
      return Infinity;
  }
}

// The pick under a sheet point: dimensions and annotations first, then
// edges, by distance within the tolerance; else the last placed view whose
// grown extents contain the point.
export function hitTest(sheet: LaidOutSheet, p: Vec2, tolerance: number): Hit | null {
  let best: { hit: Hit; priority: number; d: number } | null = null;
  for (const item of sheet.items ?? []) {
    let hit: Hit | null = null;
    let priority = 0;
    if (item.dim) {
      hit = { kind: 'dimension', id: item.dim, view: item.view };
      priority = 2;
    } else if (item.ann) {
      hit = { kind: 'annotation', id: item.ann, view: item.view };
      priority = 2;
    } else if (item.ref && item.view) {
      hit = { kind: 'edge', ref: item.ref, view: item.view };
      priority = 1;
    }
    if (!hit) continue;
    if (best && priority < best.priority) continue;
    const d = itemDistance(item, p);
    if (!(d <= tolerance)) continue;
    if (!best || priority > best.priority || d < best.d) best = { hit, priority, d };
  }
  if (best) return best.hit;
  const views = sheet.views ?? [];
  for (let i = views.length - 1; i >= 0; i--) {
    const v = views[i];
    if (p[0] >= v.min[0] - tolerance && p[0] <= v.max[0] + tolerance && p[1] >= v.min[1] - tolerance && p[1] <= v.max[1] + tolerance) {
      return { kind: 'view', id: v.id };
    }
  }
  return null;
}

// --- what the tools infer ---

export interface InferredDimension {
  kind: string;
  refs: string[];
}

const isRound = (e: ViewEdge) => e.shape === 'circle' || e.shape === 'arc';

function direction(e: ViewEdge): Vec2 {
  const dx = e.b[0] - e.a[0];
  const dy = e.b[1] - e.a[1];
  const l = Math.hypot(dx, dy);
  return l > 0 ? [dx / l, dy / l] : [0, 0];
}

function centreOf(e: ViewEdge): Vec2 {
  if (e.center) return e.center;
  return [(e.a[0] + e.b[0]) / 2, (e.a[1] + e.b[1]) / 2];
}

// The Smart Dimension's rules: what one or two picked edges dimension.
export function inferDimension(state: DrawingState, view: string, refs: readonly string[]): InferredDimension | null {
  const edges = refs.map((r) => findEdge(state, view, r));
  if (edges.length === 0 || edges.some((e) => e === undefined)) return null;
  const [e1, e2] = edges as ViewEdge[];
  if (edges.length === 1) {
    if (e1.shape === 'circle') return { kind: 'diameter', refs: [e1.id] };
    if (e1.shape === 'arc') return { kind: 'radius', refs: [e1.id] };
    if (e1.shape !== 'line') return null;
    const dx = Math.abs(e1.b[0] - e1.a[0]);
    const dy = Math.abs(e1.b[1] - e1.a[1]);
    const ends = [`${e1.id}.start`, `${e1.id}.end`];
    if (dy < 1e-9 * Math.max(1, dx)) return { kind: 'horizontal', refs: ends };
    if (dx < 1e-9 * Math.max(1, dy)) return { kind: 'vertical', refs: ends };
    return { kind: 'linear', refs: [e1.id] };
  }
  if (edges.length !== 2) return null;
  if (e1.shape === 'line' && e2.shape === 'line') {
    const d1 = direction(e1);
    const d2 = direction(e2);
    const cross = d1[0] * d2[1] - d1[1] * d2[0];
    if (Math.abs(cross) > 1e-6) return { kind: 'angle', refs: [e1.id, e2.id] };
    if (Math.abs(d1[1]) < 1e-9) return { kind: 'vertical', refs: [e1.id, e2.id] };
    if (Math.abs(d1[0]) < 1e-9) return { kind: 'horizontal', refs: [e1.id, e2.id] };
    return { kind: 'linear', refs: [e1.id, e2.id] };
  }
  const okShape = (e: ViewEdge) => e.shape === 'line' || isRound(e) || e.shape === 'point';
  if (!okShape(e1) || !okShape(e2)) return null;
  const c1 = centreOf(e1);
  const c2 = centreOf(e2);
  const kind = Math.abs(c2[0] - c1[0]) >= Math.abs(c2[1] - c1[1]) ? 'horizontal' : 'vertical';
  const ref = (e: ViewEdge) => (isRound(e) ? `${e.id}.center` : e.id);
  return { kind, refs: [ref(e1), ref(e2)] };
}

// The Ordinate tool's point reference for a picked edge: a circle's or
// arc's centre, a point itself, a line's end nearer the click.
export function ordinateRef(
  state: DrawingState,
  view: string,
  ref: string,
  sheetPoint: Vec2,
  currentSheetId: string | undefined,
): string | null {
  const e = findEdge(state, view, ref);
  if (!e) return null;
  if (isRound(e)) return `${e.id}.center`;
  if (e.shape === 'point') return e.id;
  const sheets = state.sheets ?? [];
  const sheet = sheets.find((s) => s.id === currentSheetId) ?? sheets[0];
  const placed = sheet?.views?.find((v) => v.id === view);
  if (!placed) return `${e.id}.start`;
  const q = sheetToView(placed, sheetPoint);
  const da = Math.hypot(q[0] - e.a[0], q[1] - e.a[1]);
  const db = Math.hypot(q[0] - e.b[0], q[1] - e.b[1]);
  return db < da ? `${e.id}.end` : `${e.id}.start`;
}

export function refPosition(state: DrawingState, view: string, ref: string): Vec2 | null {
  const dot = ref.lastIndexOf('.');
  const suffix = dot >= 0 ? ref.slice(dot + 1) : '';
  const known = ['start', 'end', 'mid', 'center'].includes(suffix);
  const id = known ? ref.slice(0, dot) : ref;
  const e = findEdge(state, view, id);
  if (!e) return null;
  if (suffix === 'center') return centreOf(e);
  if (suffix === 'end') return e.b;
  return e.a;
}

// x when the points spread more along x from the origin than along y.
export function ordinateAxis(state: DrawingState, view: string, refs: readonly string[]): 'x' | 'y' {
  const origin = refPosition(state, view, refs[0]) ?? [0, 0];
  let sx = 0;
  let sy = 0;
  for (const r of refs.slice(1)) {
    const p = refPosition(state, view, r);
    if (!p) continue;
    sx += Math.abs(p[0] - origin[0]);
    sy += Math.abs(p[1] - origin[1]);
  }
  return sx >= sy ? 'x' : 'y';
}

// The edge ids a tool has picked, suffixes removed.
export function pickedEdgeIds(refs: readonly string[]): Set<string> {
  return new Set(refs.map((r) => r.replace(/\.(start|end|mid|center)$/, '')));
}
