// The sketch outlines the viewport draws: every shown sketch of the open
// parts (except the one being edited, whose lines the sketcher draws) as
// flat lists of 3D segment end points, split into normal, selected and
// construction lines; and the synchronisation that hands them to the
// viewer whenever the parts, the visibility overrides or the selection
// change.
import { evaluateParameters } from '../expr/expr';
import { sampleArc } from '../sketch/geometry/arcs';
import { frameFromReport, frameToWorld } from '../sketch/geometry/frames';
import { profileLoops } from '../sketch/geometry/profiles';
import { sampleEntity } from '../sketch/geometry/sampling';
import type { FrameReport, PlaneFrame, SketchEntity, Vec2 } from '../sketch/geometry/types';
import type { UiState, UiStore } from '../store/uiStore';
import { isSketchShown } from './FeatureTreeModel';
import { isPartState, type PartDocument, type PartReport } from './partState';

export interface SketchOutlines {
  normal: number[];
  selected: number[];
  construction: number[];
}

export const kCircleSegments = 96;
export const kProfileResolution = 48;

function pushPolyline(out: number[], frame: PlaneFrame, points: readonly Vec2[]): void {
  for (let i = 0; i + 1 < points.length; ++i) {
    out.push(...frameToWorld(frame, points[i][0], points[i][1]), ...frameToWorld(frame, points[i + 1][0], points[i + 1][1]));
  }
}

// The polylines of one entity: none for a point, its ends for a line, the
// sampled arc or circle, the curve sampling for the other kinds.
export function entityPolylines(e: SketchEntity): Vec2[][] {
  switch (e.type) {
    case 'point':
    case 'text':
      return e.type === 'text' ? sampleEntity(e) : [];
    case 'line':
      return [[e.start, e.end]];
    case 'arc':
      return [sampleArc({ center: e.center, start: e.start, end: e.end })];
    case 'circle': {
      const out: Vec2[] = [];
      for (let j = 0; j <= kCircleSegments; ++j) {
        const t = (2 * Math.PI * j) / kCircleSegments;
        out.push([e.center[0] + e.radius * Math.cos(t), e.center[1] + e.radius * Math.sin(t)]);
      }
      return [out];
    }
    default:
      return sampleEntity(e);
  }
}

export function partSketchOutlines(
  modelId: string,
  doc: PartDocument,
  report: PartReport,
  overrides: Readonly<Record<string, boolean>>,
  selectedSketchId: string | null,
  editingSketchId: string | null,
  out: SketchOutlines,
): void {
  const frames = new Map<string, FrameReport>();
  for (const s of (report.sketches ?? []) as { id?: string; frame?: FrameReport }[]) if (s?.id && s.frame) frames.set(s.id, s.frame);
  const status = new Map(report.features.map((f) => [f.id, f.status]));
  let scope: Map<string, number> | null = null;
  for (const f of doc.features) {
    if (f.type !== 'sketch' || f.id === editingSketchId || status.get(f.id) === 'error') continue;
    if (!isSketchShown(doc, f, overrides, modelId)) continue;
    const frameReport = frames.get(f.id);
    if (!frameReport) continue;
    const frame = frameFromReport(frameReport);
    const solid = f.id === selectedSketchId ? out.selected : out.normal;
    if (Array.isArray(f.profiles) && f.profiles.length > 0) {
      scope ??= evaluateParameters((doc.parameters ?? []).filter((p) => p.value !== undefined) as { name: string; value: number | string }[]).values;
      for (const loop of profileLoops(f.profiles, scope, kProfileResolution).loops) {
        if (loop.points.length > 0) pushPolyline(solid, frame, [...loop.points, loop.points[0]]);
      }
    }
    for (const e of (Array.isArray(f.entities) ? f.entities : []) as SketchEntity[]) {
      let lines: Vec2[][];
      try {
        lines = entityPolylines(e);
      } catch {
        continue;
      }
      for (const line of lines) pushPolyline(e.construction ? out.construction : solid, frame, line);
    }
  }
}

export function sketchOutlines(state: Pick<UiState, 'parts' | 'sketchVisibility' | 'selectedFeatureId' | 'activeModelId' | 'sketchSession'>): SketchOutlines {
  const out: SketchOutlines = { normal: [], selected: [], construction: [] };
  for (const [modelId, part] of Object.entries(state.parts)) {
    if (!isPartState(part)) continue;
    const selected = modelId === state.activeModelId ? state.selectedFeatureId : null;
    const editing = state.sketchSession?.modelId === modelId ? (state.sketchSession.featureId ?? null) : null;
    partSketchOutlines(modelId, part.document, part.report, state.sketchVisibility, selected, editing, out);
  }
  return out;
}

export interface SketchLineViewer {
  setSketchLines(normal: ArrayLike<number> | null, selected: ArrayLike<number> | null, construction: ArrayLike<number> | null): void;
}

// Keeps the viewer's sketch lines in step with the store; returns the
// function that stops it.
export function installSketchLines(store: UiStore, viewer: SketchLineViewer): () => void {
  const inputs = (s: UiState) => [s.parts, s.sketchVisibility, s.selectedFeatureId, s.activeModelId, s.sketchSession] as const;
  let last: readonly unknown[] | null = null;
  const sync = (s: UiState) => {
    const now = inputs(s);
    if (last && now.every((v, i) => v === last![i])) return;
    last = now;
    const o = sketchOutlines(s);
    const arr = (a: number[]) => (a.length > 0 ? new Float32Array(a) : null);
    viewer.setSketchLines(arr(o.normal), arr(o.selected), arr(o.construction));
  };
  sync(store.getState());
  return store.subscribe((s) => sync(s));
}
