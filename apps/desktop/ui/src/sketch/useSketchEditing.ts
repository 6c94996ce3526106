// The sketch editing hook: while the UI store names a sketch to edit, one
// sketch editor wired to the part controller (solves and edits go through
// it), its title, and the confirm that commits the sketch as one feature
// change.
import { useEffect, useMemo, useRef, useState } from 'react';
import { evaluateParameters, type Expr, type ParameterLike, tryEvaluate } from '../expr/expr';
import { featureDisplayName, newFeatureName } from '../lib/features';
import { facePlane } from '../part/dialogs/holeLogic';
import { featureTemplate } from '../part/FeatureEditorPanels';
import { isSketchConsumed, sketchHasRegions } from '../part/FeatureEditorModel';
import type { PartController } from '../part/PartController';
import { isPartState, type PartFeature, type PartState } from '../part/partState';
import { useUi, useUiStore } from '../store/hooks';
import type { SketchSession, UiStore } from '../store/uiStore';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import { basePlaneFrame, frameFromNormal, frameFromReport, frameThroughPoint, frameToWorld, isBasePlaneName, offsetFrame, type FrameReport, type PlaneFrame, type Vec3 } from './geometry';
import { SketchEditor } from './SketchEditor';
import type { SketchSessionValue } from './session';
import { snapPointsOf } from './tools/refs';
import type { EditOutcome, SketchConstraint, SketchDimension, SketchEntity, SketchFeatureRecord, SketchPlaneSpec, SketchRequest, SolveOutcome, SolveReport } from './types';

export const kNothingDrawnText = 'Nothing drawn yet. Draw a shape, then confirm.';
export const kSketchRejectedText = 'The sketch was rejected';
// The feature types that take the new sketch as their `sketch`.
const kSketchTakers = ['extrude', 'revolve'];
// Framing margin: a quarter of the box's largest extent plus 5 mm.
const kFrameGrow = 0.25;
const kFrameMargin = 5;

// The solve reply's members that are not the report.
const kOutcomeMembers = new Set(['entities', 'regions', 'openSegments', 'profileError', 'frame', 'frameError', 'outlines']);
const kEditMembers = new Set([...kOutcomeMembers, 'constraints', 'dimensions', 'created', 'notes']);

function asRecord(v: unknown): Record<string, unknown> {
  return typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : {};
}

export function solveOutcomeOf(reply: unknown, skip: ReadonlySet<string> = kOutcomeMembers): SolveOutcome {
  const r = asRecord(reply);
  const report: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(r)) if (!skip.has(k)) report[k] = v;
  const out: SolveOutcome = {
    entities: Array.isArray(r.entities) ? (r.entities as SketchEntity[]) : [],
    report: { redundant: [], conflicting: [], underConstrained: [], ...report } as unknown as SolveReport,
  };
  if (typeof r.regions === 'number') out.regions = r.regions;
  if (Array.isArray(r.openSegments)) out.openSegments = r.openSegments as string[];
  if (typeof r.profileError === 'string') out.profileError = r.profileError;
  if (r.frame && typeof r.frame === 'object') out.frame = r.frame as FrameReport;
  if (Array.isArray(r.outlines)) out.outlines = r.outlines as SolveOutcome['outlines'];
  return out;
}

export function editOutcomeOf(reply: unknown): EditOutcome {
  const r = asRecord(reply);
  return {
    ...solveOutcomeOf(reply, kEditMembers),
    constraints: Array.isArray(r.constraints) ? (r.constraints as SketchConstraint[]) : [],
    dimensions: Array.isArray(r.dimensions) ? (r.dimensions as SketchDimension[]) : [],
    created: Array.isArray(r.created) ? (r.created as string[]) : [],
    ...(Array.isArray(r.notes) ? { notes: r.notes as string[] } : {}),
  };
}

// The frame of a plane specification, evaluated with the parameter values
// (a value that fails counts as 0); null for face and reference planes and
// for planes that cannot be built.
export function frameOfPlane(plane: SketchPlaneSpec, values: ReadonlyMap<string, number>): PlaneFrame | null {
  const num = (v: unknown): number => {
    if (v === undefined || v === null) return 0;
    const r = tryEvaluate(v as Expr, values);
    return r.ok && Number.isFinite(r.value) ? r.value : 0;
  };
  const vec = (v: unknown): Vec3 | null => (Array.isArray(v) && v.length === 3 ? [num(v[0]), num(v[1]), num(v[2])] : null);
  const offset = num(plane.offset);
  if (isBasePlaneName(plane.base)) return basePlaneFrame(plane.base, offset);
  const origin = vec(plane.origin);
  const normal = vec(plane.normal);
  if (origin && normal) {
    if (!(Math.hypot(normal[0], normal[1], normal[2]) > 0)) return null;
    const frame = frameFromNormal(origin, normal, vec(plane.xDir));
    return offset !== 0 ? offsetFrame(frame, offset) : frame;
  }
  return null;
}

function reportFrame(state: PartState | undefined, featureId: string | null | undefined): PlaneFrame | null {
  if (!featureId || !state) return null;
  const sketches = Array.isArray(state.report.sketches) ? (state.report.sketches as { id?: string; frame?: FrameReport }[]) : [];
  const entry = sketches.find((s) => s?.id === featureId);
  return entry?.frame ? frameFromReport(entry.frame) : null;
}

// The patch or the new feature of the confirm.
export function commitOperation(record: SketchFeatureRecord, featureId: string | null | undefined, after: string | null | undefined): unknown {
  if (featureId) {
    return {
      op: 'update_feature',
      id: featureId,
      patch: {
        plane: record.plane,
        profiles: record.profiles ?? null,
        entities: record.entities ?? null,
        constraints: record.constraints ?? null,
        dimensions: record.dimensions ?? null,
      },
    };
  }
  return after ? { op: 'add_feature', feature: record, after } : { op: 'add_feature', feature: record };
}

// Frames the viewer once on the sketch: the box of its named points (and
// circles' squares), grown by a quarter plus 5 mm, seen along the normal.
function frameViewer(engine: ViewerEngine, frame: PlaneFrame, entities: readonly SketchEntity[]): void {
  engine.clearSelection();
  const pts: [number, number][] = [];
  for (const e of entities) {
    for (const p of snapPointsOf(e)) pts.push([p.at[0], p.at[1]]);
    if (e.type === 'circle') pts.push([e.center[0] - e.radius, e.center[1] - e.radius], [e.center[0] + e.radius, e.center[1] + e.radius]);
  }
  if (pts.length === 0) pts.push([-50, -40], [50, 40]);
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const [x, y] of pts) {
    const w = frameToWorld(frame, x, y);
    for (let i = 0; i < 3; ++i) {
      min[i] = Math.min(min[i], w[i]);
      max[i] = Math.max(max[i], w[i]);
    }
  }
  const grow = kFrameGrow * Math.max(max[0] - min[0], max[1] - min[1], max[2] - min[2]) + kFrameMargin;
  engine.frameBox(frame.normal, min.map((v) => v - grow), max.map((v) => v + grow));
}

// The plane of a new sketch on the first selected planar face of the model:
// the face selector's `near` holds a list of points (one here, on the face)
// and `body` names the body without the model's prefix.
export function planeOnSelectedFace(
  engine: Pick<ViewerEngine, 'getSelection' | 'getFaceSample'>,
  modelId: string,
): { plane: SketchPlaneSpec; frame: PlaneFrame } | null {
  for (const ref of engine.getSelection()) {
    if (ref.kind !== 'face' || !ref.bodyId.startsWith(`${modelId}/`)) continue;
    const sample = engine.getFaceSample(ref);
    if (!sample?.planar) continue;
    const plane = { ...facePlane([sample.point[0], sample.point[1], sample.point[2]]), body: ref.bodyId.slice(modelId.length + 1) } as SketchPlaneSpec;
    return { plane, frame: frameThroughPoint(sample.point as Vec3, sample.normal as Vec3) };
  }
  return null;
}

interface Opened {
  session: SketchSession;
  editor: SketchEditor;
  title: string;
  isNew: boolean;
  knownIds: Set<string>;
}

function openEditor(session: SketchSession, state: PartState | undefined, engine: ViewerEngine | null, part: PartController): Opened {
  const doc = state?.document;
  const feature = session.featureId && doc ? doc.features.find((f) => f.id === session.featureId) : undefined;
  const values = evaluateParameters((doc?.parameters ?? []) as ParameterLike[]).values;
  let plane = (feature?.plane ?? session.plane ?? { base: 'XY' }) as SketchPlaneSpec;
  let frame = reportFrame(state, feature?.id);
  if (!feature && session.plane === undefined && engine) {
    const onFace = planeOnSelectedFace(engine, session.modelId);
    if (onFace) {
      plane = onFace.plane;
      frame = onFace.frame;
    }
  }
  frame ??= frameOfPlane(plane, values);
  const modelId = session.modelId;
  const sketchOf = (r: SketchRequest) => {
    const sketch: Record<string, unknown> = { type: 'sketch' };
    if (feature) sketch.id = feature.id;
    Object.assign(sketch, { entities: r.entities, constraints: r.constraints, dimensions: r.dimensions, plane: r.plane });
    if (r.profiles) sketch.profiles = r.profiles;
    return sketch;
  };
  const editor = new SketchEditor(
    {
      plane,
      frame,
      entities: (feature?.entities as SketchEntity[] | undefined) ?? [],
      constraints: (feature?.constraints as SketchConstraint[] | undefined) ?? [],
      dimensions: (feature?.dimensions as SketchDimension[] | undefined) ?? [],
      profiles: (feature?.profiles as unknown[] | undefined) ?? null,
    },
    async (r, dragged) => solveOutcomeOf(await part.solveSketch(modelId, sketchOf(r), dragged)),
    async (r, edits) => editOutcomeOf(await part.editSketch(modelId, sketchOf(r), edits)),
  );
  const title = feature && doc ? featureDisplayName(doc, feature) : newFeatureName(doc ?? { features: [] }, 'sketch');
  return { session, editor, title, isNew: !feature, knownIds: new Set((doc?.features ?? []).map((f) => f.id)) };
}

// Given the viewer and the part controller, the open sketch session; null
// while the store names no sketch to edit.
export function useSketchEditing(engine: ViewerEngine | null, part: PartController | null, storeArg?: UiStore): SketchSessionValue | null {
  const hookStore = useUiStore();
  const store = storeArg ?? hookStore;
  const session = useUi((s) => s.sketchSession);
  const partState = useUi((s) => (s.sketchSession ? s.parts[s.sketchSession.modelId] : undefined));
  const state = isPartState(partState) ? partState : undefined;
  const [opened, setOpened] = useState<Opened | null>(null);
  const [committing, setCommitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;
  const framed = useRef(false);

  useEffect(() => {
    if (!session || !part) {
      setOpened(null);
      return;
    }
    const o = openEditor(session, stateRef.current, engine, part);
    framed.current = false;
    setOpened(o);
    setError(null);
    setNotice(null);
    setCommitting(false);
    void o.editor.refresh();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [session, part]);

  // Another model made active drops the sketch (nothing is committed).
  const activeId = useUi((s) => s.activeModelId);
  const lastActive = useRef(activeId);
  useEffect(() => {
    const changed = lastActive.current !== activeId;
    lastActive.current = activeId;
    if (changed && session && activeId !== session.modelId) store.closeSketch();
  }, [activeId, session, store]);

  // Frame the viewer once the editor's frame is known.
  useEffect(() => {
    if (!opened || !engine) return;
    const tryFrame = () => {
      const s = opened.editor.getState();
      if (framed.current || !s.frame) return;
      framed.current = true;
      const frame = s.frame;
      // After the sketch panel has taken the left pane and the viewport has
      // its new size.
      requestAnimationFrame(() => requestAnimationFrame(() => frameViewer(engine, frame, opened.editor.getState().content.entities)));
    };
    tryFrame();
    return opened.editor.subscribe(tryFrame);
  }, [opened, engine]);

  // Solve again when the part's parameters change.
  const parameters = state?.document.parameters;
  const firstParameters = useRef(parameters);
  useEffect(() => {
    if (!opened) return;
    if (firstParameters.current === parameters) return;
    firstParameters.current = parameters;
    void opened.editor.refresh();
  }, [parameters, opened]);

  const env = useMemo(() => {
    const params = (parameters ?? []) as ParameterLike[];
    const r = evaluateParameters(params);
    return { params, values: r.values, errors: r.errors };
  }, [parameters]);

  if (!opened || !session || opened.session !== session || !part) return null;

  const commit = async (): Promise<boolean> => {
    const o = opened;
    const record = o.editor.toFeature();
    if (!record.profiles && !record.entities && !record.constraints && !record.dimensions) {
      setError(null);
      setNotice(kNothingDrawnText);
      return false;
    }
    const known = new Set((stateRef.current?.document.features ?? []).map((f) => f.id));
    setCommitting(true);
    const result = await part.apply(session.modelId, [commitOperation(record, session.featureId, session.after)], { strict: true, quiet: true });
    setCommitting(false);
    if (!result.ok) {
      setError(result.error.message || kSketchRejectedText);
      return false;
    }
    const next = result.state;
    const sketchId = session.featureId ?? next.document.features.find((f) => f.type === 'sketch' && !known.has(f.id))?.id ?? null;
    store.closeSketch();
    store.setSelectedFeature(sketchId);
    afterCommit(store, session, next, sketchId);
    return true;
  };

  const cancel = () => {
    setError(null);
    setNotice(null);
    store.closeSketch();
  };

  return { session, controller: opened.editor, title: opened.title, isNew: opened.isNew, env, committing, error, notice, commit, cancel };
}

// After a confirmed sketch: the requested next feature's editor with the
// new sketch, or the "is ready" hint when the sketch bounds regions that
// nothing uses yet.
function afterCommit(store: UiStore, session: SketchSession, next: PartState, sketchId: string | null): void {
  if (!sketchId) return;
  if (typeof session.then === 'string' && session.then !== '') {
    const type = session.then;
    const initial = featureTemplate(type, {
      document: next.document,
      report: next.report,
      selectedFeatureId: sketchId,
      edgePoints: [],
      facePoints: [],
      before: null,
    });
    if (kSketchTakers.includes(type)) initial.sketch = sketchId;
    store.openFeatureEditor({ modelId: session.modelId, type, initial });
    return;
  }
  const feature = next.document.features.find((f: PartFeature) => f.id === sketchId);
  if (feature && sketchHasRegions(next.report, sketchId) && !isSketchConsumed(next.document, sketchId)) {
    store.setSketchHint({ modelId: session.modelId, featureId: sketchId });
  }
}


