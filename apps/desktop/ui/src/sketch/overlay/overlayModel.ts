// What the sketch overlay draws, in screen pixels, from the editor's state
// and a view of the 3D viewport: grid, regions, entities by solve state,
// named points, spline aids, preview, trim stroke, dimensions with their
// labels, relation glyphs and the snap cursor. Pure, so that a redraw can be
// measured and tested without a browser.
import { arcMidpoint, entityLoops, sampleArc, sampleEntity, type EntityLoopsResult, type PlaneFrame, type TextOutlines } from '../geometry';
import { niceStep } from '../tools/snapping';
import { refEntityId, type SnapPoint, snapPointsOf } from '../tools/refs';
import type { SketchConstraint, SketchContent, SketchDimension, SketchEntity, SketchEditorState, SolveReport, Vec2 } from '../types';
import { dimensionDrawing, dimensionLabelText } from './dimensionGeometry';
import { PathBuffer, type PathSpan } from './pathBuffer';
import type { PlaneProjection } from './projection';

export const kGlyphs: Readonly<Record<string, string>> = {
  coincident: '•',
  horizontal: 'H',
  vertical: 'V',
  parallel: '∥',
  perpendicular: '⊥',
  tangent: 'T',
  equal: '=',
  midpoint: 'M',
  concentric: '◎',
  fix: '⚓',
  symmetric: 'S',
  point_on_line: '•',
  point_on_circle: '•',
  curvature: 'C',
};
export const glyphOf = (type: string): string => kGlyphs[type] ?? '?';

export type Screen = { x: number; y: number };

// The viewport as the overlay sees it.
export interface OverlayView {
  frame: PlaneFrame;
  width: number;
  height: number;
  // Model millimetres per screen pixel at the scene.
  pixelSize: number;
  // Sketch points to screen pixels.
  projection: PlaneProjection;
  // The canvas corners cast onto the plane, in sketch coordinates, or null
  // when one misses (the plane seen edge-on or from behind the horizon).
  corners: Vec2[] | null;
}

export const kColours = {
  defined: 'var(--sk-sketch-defined)',
  under: 'var(--sk-sketch-under)',
  over: 'var(--sk-sketch-over)',
  select: 'var(--sk-sketch-select)',
  region: 'var(--sk-sketch-region)',
  accent: 'var(--sk-accent)',
  subtle: 'var(--sk-fg-subtle)',
  raised: 'var(--sk-raised)',
} as const;

export interface Stroke {
  // The stroke's span of the drawing's path buffer.
  path: PathSpan;
  stroke: string;
  width: number;
  dash?: string;
  opacity?: number;
  fill?: string;
  // Entity the stroke belongs to (entities only).
  id?: string;
}

export interface Glyph {
  relationId: string;
  type: string;
  glyph: string;
  x: number;
  y: number;
  selected: boolean;
}

export interface DimensionLabel {
  id: string;
  text: string;
  x: number;
  y: number;
  driven: boolean;
  selected: boolean;
  colour: string;
}

export interface OverlayDrawing {
  // Every stroke's commands, in screen pixels.
  paths: PathBuffer;
  grid: Stroke[];
  // Filled even-odd, without outline; null when there is no closed region.
  regions: Stroke | null;
  entities: Stroke[];
  points: Stroke[];
  aids: Stroke[];
  preview: Stroke[];
  trim: Stroke | null;
  dimensions: Stroke[];
  labels: DimensionLabel[];
  glyphs: Glyph[];
  cursor: Stroke[];
  badge: { x: number; y: number; letter: 'H' | 'V' } | null;
}

// A screen path through sketch points, recorded into `buf`; a point that
// does not project breaks the path and the next one starts a new piece.
export function pathThrough(buf: PathBuffer, points: readonly Vec2[], proj: PlaneProjection, closed = false): void {
  let pen = false;
  let any = false;
  for (let i = 0; i < points.length; ++i) {
    const p = points[i];
    if (!proj.at(p[0], p[1])) {
      pen = false;
      continue;
    }
    if (pen) buf.lineTo(proj.x, proj.y);
    else buf.moveTo(proj.x, proj.y);
    pen = true;
    any = true;
  }
  if (closed && any) buf.close();
}

// A closed screen path through a loop's pieces (flat coordinates, each
// piece starting where the last ended), broken like `pathThrough`.
export function loopPath(buf: PathBuffer, segs: readonly { pts: Float64Array }[], proj: PlaneProjection): void {
  let pen = false;
  let any = false;
  for (const seg of segs) {
    const pts = seg.pts;
    for (let i = 0; i + 1 < pts.length; i += 2) {
      if (!proj.at(pts[i], pts[i + 1])) {
        pen = false;
        continue;
      }
      if (pen) buf.lineTo(proj.x, proj.y);
      else buf.moveTo(proj.x, proj.y);
      pen = true;
      any = true;
    }
  }
  if (any) buf.close();
}

// A screen path through flat sketch coordinates (x0, y0, x1, y1, …), broken
// like `pathThrough`.
function flatPathThrough(buf: PathBuffer, pts: Float64Array, proj: PlaneProjection): void {
  let pen = false;
  for (let i = 0; i + 1 < pts.length; i += 2) {
    if (!proj.at(pts[i], pts[i + 1])) {
      pen = false;
      continue;
    }
    if (pen) buf.lineTo(proj.x, proj.y);
    else buf.moveTo(proj.x, proj.y);
    pen = true;
  }
}

// A circle on the plane as `steps` pieces, its first point repeated at the end.
function circlePoints(cx: number, cy: number, r: number, steps: number): Float64Array {
  const pts = new Float64Array(2 * (steps + 1));
  for (let i = 0; i <= steps; ++i) {
    const a = (2 * Math.PI * i) / steps;
    pts[2 * i] = cx + r * Math.cos(a);
    pts[2 * i + 1] = cy + r * Math.sin(a);
  }
  return pts;
}

const flat = (pts: readonly Vec2[]): Float64Array => {
  const out = new Float64Array(2 * pts.length);
  for (let i = 0; i < pts.length; ++i) {
    out[2 * i] = pts[i][0];
    out[2 * i + 1] = pts[i][1];
  }
  return out;
};

// Labels of the relations and dimensions the solver named, stripped of one
// pair of enclosing single quotes.
const stripQuotes = (label: string) => (label.length >= 2 && label.startsWith("'") && label.endsWith("'") ? label.slice(1, -1) : label);

// Entities named by a redundant or conflicting relation or dimension.
export function touchedEntities(content: SketchContent, report: SolveReport | null): Set<string> {
  const touched = new Set<string>();
  if (!report) return touched;
  const bad = new Set([...(report.redundant ?? []), ...(report.conflicting ?? [])].map(stripQuotes));
  if (bad.size === 0) return touched;
  for (const item of [...content.constraints, ...content.dimensions]) {
    if (!bad.has(item.id)) continue;
    for (const ref of item.refs) touched.add(refEntityId(ref));
  }
  return touched;
}

// The grid's lines over the sketch box the canvas corners span: a 1-2-5
// step just above 24 pixels, doubled while more than 400 lines would show.
export function gridLines(corners: readonly Vec2[], pixelSize: number): { step: number; xs: number[]; ys: number[] } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const [x, y] of corners) {
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  let step = niceStep(pixelSize * 24);
  const count = (s: number) => Math.floor(maxX / s) - Math.ceil(minX / s) + 1 + Math.floor(maxY / s) - Math.ceil(minY / s) + 1;
  while (count(step) > 400) step *= 2;
  const xs: number[] = [];
  const ys: number[] = [];
  for (let i = Math.ceil(minX / step); i <= Math.floor(maxX / step); ++i) xs.push(i);
  for (let i = Math.ceil(minY / step); i <= Math.floor(maxY / step); ++i) ys.push(i);
  return { step, xs, ys };
}

const kSqrtHalf = Math.SQRT1_2;

// Where a relation's glyph hangs for one ref: a named point's position, or
// a point chosen on the bare entity. Null for refs with no anchor.
function anchorOf(ref: string, byId: ReadonlyMap<string, SketchEntity>): { at: Vec2; entity: boolean } | null {
  if (ref === 'origin') return { at: [0, 0], entity: false };
  const dot = ref.indexOf('.');
  const e = byId.get(dot < 0 ? ref : ref.slice(0, dot));
  if (!e) return null;
  if (dot >= 0) {
    for (const sp of snapPointsOf(e)) if (sp.ref === ref) return { at: sp.at, entity: false };
    return null;
  }
  const mid = (a: Vec2, b: Vec2): Vec2 => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
  switch (e.type) {
    case 'point':
    case 'text':
      return { at: e.at, entity: e.type === 'text' };
    case 'line':
    case 'slot':
      return { at: mid(e.start, e.end), entity: true };
    case 'arc':
      return { at: arcMidpoint(e), entity: true };
    case 'circle':
      return { at: [e.center[0] + e.radius * kSqrtHalf, e.center[1] - e.radius * kSqrtHalf], entity: true };
    case 'ellipse':
    case 'elliptical_arc':
      return { at: mid(e.center, e.major), entity: true };
    case 'spline': {
      const pts = e.points ?? [];
      return pts.length > 0 ? { at: pts[Math.floor(pts.length / 2)], entity: true } : null;
    }
    case 'arc_slot':
      return { at: e.start, entity: true };
    case 'conic':
      return { at: mid(e.start, e.end), entity: true };
    default:
      return null;
  }
}

const kSingleGlyph = new Set(['coincident', 'concentric', 'midpoint', 'point_on_line', 'point_on_circle']);
const kGlyphOffset = 9;
const kGlyphStep = 16;
const kGlyphNear = 15;

// A coincident of named points, the origin or point entities shows as one
// point and gets no glyph.
function pointOnlyCoincident(c: SketchConstraint, byId: ReadonlyMap<string, SketchEntity>): boolean {
  return c.refs.every((r) => r === 'origin' || r.includes('.') || byId.get(r)?.type === 'point');
}

// The glyph anchors of one relation, in sketch coordinates.
export function glyphAnchors(c: SketchConstraint, byId: ReadonlyMap<string, SketchEntity>): Vec2[] {
  if (c.type === 'coincident' && pointOnlyCoincident(c, byId)) return [];
  const anchors: Vec2[] = [];
  if (c.type === 'coincident' || c.type === 'midpoint') {
    // The glyph sits on the entity (the line of a midpoint) when there is one.
    let first: Vec2 | null = null;
    for (const r of c.refs) {
      const a = anchorOf(r, byId);
      if (!a) continue;
      first ??= a.at;
      if (a.entity) return [a.at];
    }
    return first ? [first] : [];
  }
  for (const r of c.refs) {
    const a = anchorOf(r, byId);
    if (a) anchors.push(a.at);
  }
  return kSingleGlyph.has(c.type) ? anchors.slice(0, 1) : anchors;
}

// Places glyphs 9 pixels right and down of their anchors, moving each right
// in 16-pixel steps while an earlier one lies within 15 pixels.
export function placeGlyphs(items: readonly { relationId: string; type: string; at: Screen; selected: boolean }[]): Glyph[] {
  const placed: Glyph[] = [];
  // Placed glyphs by 15-pixel row band, each band sorted by x: a glyph
  // within 15 pixels of a candidate lies in the candidate's band or the two
  // beside it. A crowded view (a large sketch seen whole) pushes glyphs along
  // rows of hundreds, so a candidate walks each of the three rows once, left
  // to right, as it steps right, instead of searching them at every step.
  const bands = new Map<number, Glyph[]>();
  const firstRightOf = (row: readonly Glyph[], x: number): number => {
    let lo = 0;
    let hi = row.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (row[mid].x <= x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const rows: (Glyph[] | undefined)[] = [undefined, undefined, undefined];
  const at = [0, 0, 0];
  for (const it of items) {
    let x = it.at.x + kGlyphOffset;
    const y = it.at.y + kGlyphOffset;
    const band = Math.floor(y / kGlyphNear);
    for (let r = 0; r < 3; ++r) {
      const row = bands.get(band - 1 + r);
      rows[r] = row;
      at[r] = row ? firstRightOf(row, x - kGlyphNear) : 0;
    }
    // Steps past each earlier glyph within 15 pixels (a position so far off
    // screen that a step no longer moves it stays where it is).
    for (let moved = true; moved; ) {
      moved = false;
      for (let r = 0; r < 3 && !moved; ++r) {
        const row = rows[r];
        if (!row) continue;
        let i = at[r];
        while (i < row.length && row[i].x <= x - kGlyphNear) ++i;
        at[r] = i;
        for (; i < row.length && row[i].x < x + kGlyphNear; ++i) {
          const p = row[i];
          if (Math.abs(p.y - y) >= kGlyphNear) continue;
          while (p.x - x > -kGlyphNear && x + kGlyphStep !== x) x += kGlyphStep;
          moved = p.x - x <= -kGlyphNear;
          break;
        }
      }
    }
    const glyph: Glyph = { relationId: it.relationId, type: it.type, glyph: glyphOf(it.type), x, y, selected: it.selected };
    placed.push(glyph);
    const row = bands.get(band);
    if (row) row.splice(firstRightOf(row, x), 0, glyph);
    else bands.set(band, [glyph]);
  }
  return placed;
}

// Region loops are recomputed only when the entities or outlines change.
let loopsCache: { entities: readonly SketchEntity[]; outlines: TextOutlines | undefined; result: EntityLoopsResult } | null = null;
function regionLoops(entities: readonly SketchEntity[], outlines: TextOutlines | undefined): EntityLoopsResult {
  if (loopsCache && loopsCache.entities === entities && loopsCache.outlines === outlines) return loopsCache.result;
  const result = entityLoops(entities, outlines);
  loopsCache = { entities, outlines, result };
  return result;
}

export interface OverlayExtras {
  // The entities of the tool's rubber band (drawing tools with a cursor).
  preview?: readonly SketchEntity[];
  previewConstruction?: boolean;
  splineClicks?: readonly Vec2[];
  // A dimension's measured value, or null when it cannot be measured.
  measure?: (d: SketchDimension) => number | null;
  drawingTool?: boolean;
}

const kDrawSteps = 96;

function entityPolylines(e: SketchEntity, outlines: TextOutlines | undefined): Float64Array[] {
  switch (e.type) {
    case 'point':
      return [];
    case 'line':
      return [new Float64Array([e.start[0], e.start[1], e.end[0], e.end[1]])];
    case 'arc':
      return [flat(sampleArc(e, kDrawSteps))];
    case 'circle':
      return [circlePoints(e.center[0], e.center[1], e.radius, kDrawSteps)];
    default:
      return sampleEntity(e, outlines).map(flat);
  }
}

// What a redraw needs of an entity that does not depend on the camera: its
// display polylines in sketch coordinates and its named points. An edit
// makes new entity objects (none is changed in place), so the entity keys
// them; a text's outlines arrive apart from it and are part of the key.
interface EntityShape {
  outlines: TextOutlines | undefined;
  lines: Float64Array[];
  snaps: SnapPoint[];
}
const shapes = new WeakMap<SketchEntity, EntityShape>();
function shapeOf(e: SketchEntity, outlines: TextOutlines | undefined): EntityShape {
  const known = shapes.get(e);
  if (known && (e.type !== 'text' || known.outlines === outlines)) return known;
  const shape = { outlines, lines: entityPolylines(e, outlines), snaps: snapPointsOf(e) };
  shapes.set(e, shape);
  return shape;
}

// The relations' glyph anchors in sketch coordinates, kept while the
// relations and the entities stay the same.
type GlyphAnchor = { relationId: string; type: string; at: Vec2 };
let anchorsCache: { constraints: readonly SketchConstraint[]; entities: readonly SketchEntity[]; anchors: GlyphAnchor[] } | null = null;
function relationAnchors(constraints: readonly SketchConstraint[], entities: readonly SketchEntity[]): GlyphAnchor[] {
  if (anchorsCache && anchorsCache.constraints === constraints && anchorsCache.entities === entities) return anchorsCache.anchors;
  const byId = new Map(entities.map((e) => [e.id, e] as const));
  const anchors: GlyphAnchor[] = [];
  for (const c of constraints) for (const at of glyphAnchors(c, byId)) anchors.push({ relationId: c.id, type: c.type, at });
  anchorsCache = { constraints, entities, anchors };
  return anchors;
}

let lastPathLength = 0;

export function buildOverlay(state: SketchEditorState, view: OverlayView, extras: OverlayExtras = {}): OverlayDrawing {
  const proj = view.projection;
  const toScreen = (p: Vec2): Screen | null => (proj.at(p[0], p[1]) ? { x: proj.x, y: proj.y } : null);
  const px = view.pixelSize;
  const { content, report, selection } = state;
  const selected = new Set(selection);
  const picks = new Set(state.tool.tool === 'dimension' ? state.tool.picks : []);
  // Sized like the last drawing's, which the next one mostly repeats (a
  // large sketch's buffer would otherwise grow through a few copies).
  const buf = new PathBuffer(lastPathLength + 1024);
  const out: OverlayDrawing = { paths: buf, grid: [], regions: null, entities: [], points: [], aids: [], preview: [], trim: null, dimensions: [], labels: [], glyphs: [], cursor: [], badge: null };
  // Records a path and returns its span.
  const record = (draw: () => void): PathSpan => {
    const from = buf.length;
    draw();
    return buf.span(from);
  };

  // 1. Grid and axes.
  if (view.corners) {
    const { step, xs, ys } = gridLines(view.corners, px);
    const xsMin = Math.min(...view.corners.map((c) => c[0]));
    const xsMax = Math.max(...view.corners.map((c) => c[0]));
    const ysMin = Math.min(...view.corners.map((c) => c[1]));
    const ysMax = Math.max(...view.corners.map((c) => c[1]));
    const lines = (major: boolean) =>
      record(() => {
        for (const i of xs) if ((i % 5 === 0) === major) pathThrough(buf, [[i * step, ysMin], [i * step, ysMax]], proj);
        for (const i of ys) if ((i % 5 === 0) === major) pathThrough(buf, [[xsMin, i * step], [xsMax, i * step]], proj);
      });
    const minor = lines(false);
    const major = lines(true);
    if (!buf.isEmpty(minor)) out.grid.push({ path: minor, stroke: kColours.subtle, width: 1, opacity: 0.1 });
    if (!buf.isEmpty(major)) out.grid.push({ path: major, stroke: kColours.subtle, width: 1, opacity: 0.22 });
    out.grid.push({ path: record(() => pathThrough(buf, [[xsMin, 0], [xsMax, 0]], proj)), stroke: '#e5484d', width: 1, opacity: 0.55 });
    out.grid.push({ path: record(() => pathThrough(buf, [[0, ysMin], [0, ysMax]], proj)), stroke: '#30a46c', width: 1, opacity: 0.55 });
  }
  const origin = toScreen([0, 0]);
  if (origin) out.grid.push({ path: record(() => buf.circle(origin.x, origin.y, 3.5)), stroke: kColours.defined, width: 1.2, fill: 'none' });

  // 2. Regions.
  const outlines = state.outlines.size > 0 ? (state.outlines as TextOutlines) : undefined;
  const loops = regionLoops(content.entities, outlines);
  const regions = record(() => {
    for (const loop of loops.loops) loopPath(buf, loop.segs, proj);
  });
  if (!buf.isEmpty(regions)) out.regions = { path: regions, stroke: 'none', width: 0, fill: kColours.region };

  // 3. Entities, 4. named points, 5. spline aids.
  const touched = touchedEntities(content, report);
  const under = new Set(report?.underConstrained ?? []);
  const hoverId = state.hover ? (state.hover.kind === 'entity' ? state.hover.id : null) : null;
  const hoverPoint = state.hover?.kind === 'point' ? state.hover.ref : null;
  const anySelected = selected.size > 0;
  // Named points are recorded apart from the entities and appended after
  // them, so that a point drawn like the one before it extends that one's
  // stroke: thousands of points, a handful of strokes.
  const pointBuf = new PathBuffer(4096);
  const point = (from: number, stroke: string, width: number, fill: string | undefined) => {
    const last = out.points.at(-1);
    if (last && last.path.to === from && last.stroke === stroke && last.width === width && last.fill === fill) {
      last.path.to = pointBuf.length;
      return;
    }
    out.points.push(fill === undefined ? { path: pointBuf.span(from), stroke, width } : { path: pointBuf.span(from), stroke, width, fill });
  };
  for (const e of content.entities) {
    const colour =
      selected.has(e.id) || picks.has(e.id)
        ? kColours.select
        : touched.has(e.id)
          ? kColours.over
          : !report || under.has(e.id)
            ? kColours.under
            : kColours.defined;
    const shape = shapeOf(e, outlines);
    if (shape.lines.length > 0) {
      // Recorded inline (no closure): this loop runs once per entity.
      const from = buf.length;
      for (const l of shape.lines) flatPathThrough(buf, l, proj);
      const path = buf.span(from);
      out.entities.push({
        path,
        stroke: colour,
        width: e.id === hoverId ? 3 : e.construction ? 1.2 : 1.8,
        ...(e.construction ? { dash: '6 4' } : {}),
        id: e.id,
      });
    }
    for (const sp of shape.snaps) {
      if (!proj.at(sp.at[0], sp.at[1])) continue;
      const x = proj.x;
      const y = proj.y;
      const hot = (anySelected && selected.has(sp.ref)) || (picks.size > 0 && picks.has(sp.ref));
      const big = hot || sp.ref === hoverPoint;
      const c = hot ? kColours.select : colour;
      const from = pointBuf.length;
      if (sp.kind === 'center') {
        pointBuf.moveTo(x - 4, y);
        pointBuf.lineTo(x + 4, y);
        pointBuf.moveTo(x, y - 4);
        pointBuf.lineTo(x, y + 4);
        point(from, c, big ? 2 : 1.2, undefined);
      } else {
        pointBuf.circle(x, y, big ? 4.5 : 3);
        point(from, c, 0, c);
      }
    }
    if (e.type === 'spline' && (selected.has(e.id) || e.id === hoverId || selection.some((id) => id.startsWith(`${e.id}.`)))) {
      if (e.kind === 'control') {
        out.aids.push({ path: record(() => pathThrough(buf, e.points, proj, e.closed === true)), stroke: kColours.subtle, width: 1, dash: '3 3', fill: 'none' });
      } else {
        const pts = e.points ?? [];
        const ends: [Vec2 | undefined, Vec2 | undefined][] = [
          [pts[0], e.startTangent],
          [pts[pts.length - 1], e.endTangent],
        ];
        for (const [p, t] of ends) {
          if (!p || !t) continue;
          const tip: Vec2 = [p[0] + t[0], p[1] + t[1]];
          out.aids.push({ path: record(() => pathThrough(buf, [p, tip], proj)), stroke: kColours.under, width: 1 });
          const s = toScreen(tip);
          if (s) {
            const square = record(() => {
              buf.moveTo(s.x - 3.5, s.y - 3.5);
              buf.lineTo(s.x + 3.5, s.y - 3.5);
              buf.lineTo(s.x + 3.5, s.y + 3.5);
              buf.lineTo(s.x - 3.5, s.y + 3.5);
              buf.close();
            });
            out.aids.push({ path: square, stroke: kColours.under, width: 1, fill: kColours.raised });
          }
        }
      }
    }
  }

  const pointsAt = buf.append(pointBuf);
  for (const p of out.points) {
    p.path.from += pointsAt;
    p.path.to += pointsAt;
  }

  // 6. Preview.
  if (extras.drawingTool && extras.preview) {
    for (const e of extras.preview) {
      const path = record(() => {
        for (const l of entityPolylines(e, undefined)) flatPathThrough(buf, l, proj);
        if (e.type === 'point') {
          const s = toScreen(e.at);
          if (s) buf.circle(s.x, s.y, 2.5);
        }
      });
      out.preview.push({ path, stroke: kColours.accent, width: 1.5, dash: e.construction || extras.previewConstruction ? '6 4' : '4 3', fill: 'none' });
    }
    for (const c of extras.splineClicks ?? []) {
      const s = toScreen(c);
      if (s) out.preview.push({ path: record(() => buf.circle(s.x, s.y, 2.5)), stroke: kColours.accent, width: 0, fill: kColours.accent });
    }
  }

  // 7. Trim stroke.
  if (state.trimPath && state.trimPath.length >= 2) {
    const trimPath = state.trimPath;
    out.trim = { path: record(() => pathThrough(buf, trimPath, proj)), stroke: kColours.over, width: 1.5, dash: '2 3', fill: 'none' };
  }

  // 8. Dimensions and their labels.
  const g = px * 28;
  for (const dim of content.dimensions) {
    const drawing = dimensionDrawing(dim, content.entities, g);
    if (!drawing) continue;
    const isSelected = selected.has(`d:${dim.id}`);
    const driven = dim.reference === true;
    const colour = isSelected ? kColours.select : driven ? kColours.subtle : kColours.under;
    const lines = record(() => {
      for (const [a, b] of drawing.lines) pathThrough(buf, [a, b], proj);
      if (drawing.arc) pathThrough(buf, drawing.arc, proj);
    });
    const heads = record(() => {
      for (const arrow of drawing.arrows) {
        const tip = toScreen(arrow.tip);
        const ahead = toScreen([arrow.tip[0] + arrow.dir[0] * px, arrow.tip[1] + arrow.dir[1] * px]);
        if (!tip || !ahead) continue;
        const len = Math.hypot(ahead.x - tip.x, ahead.y - tip.y);
        if (len === 0) continue;
        const ux = (ahead.x - tip.x) / len;
        const uy = (ahead.y - tip.y) / len;
        const bx = tip.x - ux * 9;
        const by = tip.y - uy * 9;
        buf.moveTo(tip.x, tip.y);
        buf.lineTo(bx - uy * 3.2, by + ux * 3.2);
        buf.lineTo(bx + uy * 3.2, by - ux * 3.2);
        buf.close();
      }
    });
    out.dimensions.push({ path: lines, stroke: colour, width: 1, fill: 'none' });
    if (!buf.isEmpty(heads)) out.dimensions.push({ path: heads, stroke: 'none', width: 0, fill: colour });
    const at = toScreen(drawing.label);
    if (at) {
      const measured = extras.measure ? extras.measure(dim) : null;
      out.labels.push({ id: dim.id, text: dimensionLabelText(dim, measured), x: at.x, y: at.y, driven, selected: isSelected, colour });
    }
  }

  // Relation glyphs.
  const items: { relationId: string; type: string; at: Screen; selected: boolean }[] = [];
  for (const a of relationAnchors(content.constraints, content.entities)) {
    const s = toScreen(a.at);
    if (s) items.push({ relationId: a.relationId, type: a.type, at: s, selected: anySelected && selected.has(`k:${a.relationId}`) });
  }
  out.glyphs = placeGlyphs(items);

  // 9. Snap cursor.
  const cur = state.cursor;
  if (extras.drawingTool && cur) {
    const s = toScreen(cur.at);
    if (s) {
      const c = kColours.select;
      const { x, y } = s;
      const mark = record(() => {
        switch (cur.kind) {
          case 'point':
          case 'center':
          case 'origin':
            buf.circle(x, y, 7);
            break;
          case 'midpoint':
            buf.moveTo(x, y - 7);
            buf.lineTo(x + 6, y + 5);
            buf.lineTo(x - 6, y + 5);
            buf.close();
            break;
          case 'curve':
            buf.moveTo(x - 5, y - 5);
            buf.lineTo(x + 5, y + 5);
            buf.moveTo(x + 5, y - 5);
            buf.lineTo(x - 5, y + 5);
            break;
          case 'grid':
            buf.moveTo(x - 3, y - 3);
            buf.lineTo(x + 3, y - 3);
            buf.lineTo(x + 3, y + 3);
            buf.lineTo(x - 3, y + 3);
            buf.close();
            break;
          default:
            break;
        }
      });
      if (!buf.isEmpty(mark)) out.cursor.push({ path: mark, stroke: c, width: 1.2, fill: 'none' });
      out.cursor.push({ path: record(() => buf.circle(x, y, 1.8)), stroke: 'none', width: 0, fill: c });
      if (cur.hv) out.badge = { x: s.x + 12, y: s.y + 12, letter: cur.hv === 'h' ? 'H' : 'V' };
    }
  }
  lastPathLength = buf.length;
  return out;
}
