// What the sketch panel shows and sends, as plain functions of the editor's
// state: the verdict, the tool tables with their help, the rules of its
// number fields, plane changes and the selection commands' edits.
import { evaluateExpr, type Expr, type ExprScope } from '../../expr/expr';
import { basePlaneFrame, isBasePlaneName, type PlaneFrame } from '../geometry';
import { snapPointsOf } from '../tools/refs';
import type { SketchContent, SketchEdit, SketchEditorState, SketchEntity, SketchPlaneSpec, ToolName, Vec2 } from '../types';

export interface SketchStatus {
  label: string;
  colour: string;
}

// `pending` is the change waiting for the solver: the first shape of an
// empty sketch reads "Solving…" until the solver answers.
export function sketchStatus(state: Pick<SketchEditorState, 'content' | 'report'>, pending: SketchContent | null = null): SketchStatus {
  const r = state.report;
  const first = state.content.entities.length === 0 && (pending?.entities.length ?? 0) > 0;
  if (first) return { label: 'Solving…', colour: 'var(--sk-fg-subtle)' };
  if (state.content.entities.length === 0) return { label: 'Empty sketch — pick a tool (L, R, C, A)', colour: 'var(--sk-fg-subtle)' };
  if (!r) return { label: 'Solving…', colour: 'var(--sk-fg-subtle)' };
  if (!r.solved) return { label: 'Over defined — cannot be solved', colour: 'var(--sk-sketch-over)' };
  if (r.status === 'over_constrained') return { label: 'Over defined (redundant relations)', colour: 'var(--sk-sketch-over)' };
  if (r.status === 'fully_constrained') return { label: 'Fully defined', colour: 'var(--sk-sketch-defined)' };
  return { label: `Under defined · ${r.dof} DOF`, colour: 'var(--sk-sketch-under)' };
}

export const regionsText = (n: number): string => `${n} ${n === 1 ? 'region' : 'regions'}`;

export const kDrawTools: readonly { tool: ToolName; label: string }[] = [
  { tool: 'select', label: 'Select / drag' },
  { tool: 'line', label: 'Line' },
  { tool: 'centerline', label: 'Centerline (construction line)' },
  { tool: 'rect', label: 'Corner rectangle' },
  { tool: 'rectCenter', label: 'Center rectangle' },
  { tool: 'circle', label: 'Circle' },
  { tool: 'arc3', label: '3-point arc' },
  { tool: 'arcTangent', label: 'Tangent arc' },
  { tool: 'spline', label: 'Spline (through points)' },
  { tool: 'splineControl', label: 'Control-point spline' },
  { tool: 'ellipse', label: 'Ellipse' },
  { tool: 'ellipticalArc', label: 'Elliptical arc' },
  { tool: 'slot', label: 'Straight slot (centre to centre)' },
  { tool: 'slotOverall', label: 'Straight slot (overall length)' },
  { tool: 'arcSlot', label: 'Arc slot' },
  { tool: 'conic', label: 'Conic' },
  { tool: 'text', label: 'Text' },
  { tool: 'point', label: 'Point' },
  { tool: 'dimension', label: 'Smart dimension' },
];

export const kModifyTools: readonly { tool: ToolName; label: string }[] = [
  { tool: 'trim', label: 'Trim (click, or drag across entities)' },
  { tool: 'extend', label: 'Extend' },
  { tool: 'split', label: 'Split' },
  { tool: 'offset', label: 'Offset entities' },
  { tool: 'fillet', label: 'Sketch fillet' },
  { tool: 'chamfer', label: 'Sketch chamfer' },
  { tool: 'project', label: 'Project / convert model edges' },
];

export const kToolHelp: Readonly<Record<ToolName, string>> = {
  select: 'Click to select, drag geometry to move what is not yet fixed. Delete removes the selection.',
  line: 'Click points to draw connected lines; click the start again or press Esc to finish. Horizontal/vertical and coincident relations are added automatically.',
  centerline: 'Click points to draw construction lines (axes for revolve and mirror).',
  rect: 'Click two opposite corners (or drag).',
  rectCenter: 'Click the centre, then a corner.',
  circle: 'Click the centre, then a point on the circle.',
  arc3: 'Click the start, the end, then a point on the arc.',
  arcTangent: 'Click the end of a line or arc, then the arc end point.',
  point: 'Click to place a point.',
  spline: 'Click points the spline passes through; double-click, press Enter or Esc to finish, click the first point to close. Tangent relations add handles at the spline ends.',
  splineControl: 'Click the control points; double-click, Enter or Esc to finish, click the first point to close.',
  ellipse: 'Click the centre, the end of the major axis, then a point that sets the minor radius.',
  ellipticalArc: 'Click the centre, the end of the major axis, the start (sets the minor radius) and the end.',
  slot: 'Click the two arc centres, then the width.',
  slotOverall: 'Click the two ends of the slot, then the width.',
  arcSlot: 'Click the centre, the start of the centre arc, its end, then the width.',
  conic: 'Click the start, the end, then the apex (where the end tangents meet). Rho sets the shape.',
  text: 'Type the text below, then click where its baseline starts.',
  dimension: 'Click a line, circle, arc or two points, then click where the dimension goes and type a value or expression.',
  trim: 'Click the piece to remove, or drag across several entities (power trim).',
  extend: 'Click a line or arc near the end to lengthen it to the next entity.',
  split: 'Click an entity where it should be split in two.',
  offset: 'Click entities (connected ones are picked as a chain), then click the side to offset to.',
  fillet: 'Click the corner point where two lines or arcs meet.',
  chamfer: 'Click the corner point where two lines meet.',
  project: 'Click model edges to bring them into the sketch; they follow later model changes.',
};

// A tool's key as the keymap binds it now (none when unbound): the
// tooltips follow the user's preset and overrides.
export const toolCommand = (tool: ToolName): string => `sketch.tool.${tool}`;

// A typed number is passed on only when finite and not below the minimum.
export function readNumberField(text: string, min: number): number | null {
  if (text.trim() === '') return null;
  const v = Number(text);
  return Number.isFinite(v) && v >= min ? v : null;
}

export const kRhoMin = 0.05;
export const kRhoMax = 0.95;
export const rhoFromField = (v: number): number => Math.min(v, kRhoMax);

// The plane after choosing a base: the offset stays only when the previous
// plane was a base plane with an offset.
export function planeWithBase(previous: SketchPlaneSpec, base: 'XY' | 'XZ' | 'YZ'): SketchPlaneSpec {
  const keep = isBasePlaneName(previous.base) && previous.offset !== undefined && previous.offset !== null;
  return keep ? { base, offset: previous.offset } : { base };
}

// The plane after typing an offset; an emptied field removes it.
export function planeWithOffset(previous: SketchPlaneSpec, offset: Expr | undefined): SketchPlaneSpec {
  const { offset: _old, ...rest } = previous;
  return offset === undefined ? rest : { ...rest, offset };
}

// The frame of a base plane with its offset under the parameter values; an
// offset that fails evaluates as 0.
export function baseFrame(plane: SketchPlaneSpec, scope: ExprScope): PlaneFrame | null {
  if (!isBasePlaneName(plane.base)) return null;
  let offset = 0;
  if (plane.offset !== undefined && plane.offset !== null) {
    try {
      offset = evaluateExpr(plane.offset as Expr, scope);
    } catch {
      offset = 0;
    }
  }
  return basePlaneFrame(plane.base, Number.isFinite(offset) ? offset : 0);
}

export type PlaneKind = 'face' | 'reference' | 'base' | 'explicit';
export function planeKind(plane: SketchPlaneSpec): PlaneKind {
  if (plane.face !== undefined) return 'face';
  if (plane.ref !== undefined || plane.reference !== undefined) return 'reference';
  if (isBasePlaneName(plane.base)) return 'base';
  return 'explicit';
}

// Entity ids among the selection ids (no "." and no ":").
export function selectedEntityIds(selection: readonly string[], entities: readonly SketchEntity[]): string[] {
  const ids = new Set(entities.map((e) => e.id));
  return selection.filter((s) => !s.includes('.') && !s.includes(':') && ids.has(s));
}

// The mirror of the selection: about its first construction line, else the
// y axis.
export function mirrorEdit(selected: readonly string[], entities: readonly SketchEntity[]): { edit: SketchEdit; axisLabel: string } | null {
  const byId = new Map(entities.map((e) => [e.id, e] as const));
  const axis = selected.find((id) => {
    const e = byId.get(id);
    return e?.type === 'line' && e.construction === true;
  });
  const rest = selected.filter((id) => id !== axis);
  if (rest.length === 0) return null;
  return { edit: { edit: 'mirror', entities: rest, axis: axis ?? 'y_axis' }, axisLabel: axis ?? 'Y axis' };
}

// The centre of rotation and scaling: the average of the selected
// entities' named points, [0, 0] without any.
export function selectionCentre(selected: readonly string[], entities: readonly SketchEntity[]): Vec2 {
  const chosen = new Set(selected);
  let x = 0;
  let y = 0;
  let n = 0;
  for (const e of entities) {
    if (!chosen.has(e.id)) continue;
    for (const p of snapPointsOf(e)) {
      x += p.at[0];
      y += p.at[1];
      ++n;
    }
  }
  return n === 0 ? [0, 0] : [x / n, y / n];
}

export interface SelectionValues {
  linear: { count: number; spacing: number; angle: number };
  circular: { count: number };
  transform: { dx: number; dy: number; angle: number; factor: number; copy: boolean };
}

export const defaultSelectionValues = (): SelectionValues => ({
  linear: { count: 3, spacing: 10, angle: 0 },
  circular: { count: 6 },
  transform: { dx: 10, dy: 0, angle: 90, factor: 2, copy: false },
});

export function linearPatternEdit(entities: string[], v: SelectionValues['linear']): SketchEdit {
  const a = (v.angle * Math.PI) / 180;
  return { edit: 'linear_pattern', entities, count: Math.round(v.count), spacing: v.spacing, direction: [Math.cos(a), Math.sin(a)] };
}

export const explodable = (e: SketchEntity | undefined): boolean => e?.type === 'slot' || e?.type === 'arc_slot' || e?.type === 'text';
