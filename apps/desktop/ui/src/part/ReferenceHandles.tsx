// The handles of the reference image being edited, on the canvas. In move
// mode a press on the image moves it, on a corner scales it, on the round
// knob above it turns it (15° steps with Shift); the drag shows at once as
// the edit's draft and is stored with one `update_reference` on release.
// In calibrate mode every click picks a point on the image's plane; the last
// two are kept and shown as a measured segment.
import { useEffect, useMemo, useRef, useState } from 'react';
import { frameToWorld, worldToFrame } from '../sketch/geometry/frames';
import type { PlaneFrame, Vec2, Vec3 } from '../sketch/geometry/types';
import { shallowEqual, useUi, useUiStore } from '../store/hooks';
import type { UiStore } from '../store/uiStore';
import { kDefaultAspect } from '../viewer/referenceImages';
import type { PointerInfo, PointerInterceptor } from '../viewer/viewerInput';
import { usePartController } from './PartContext';
import type { PartController } from './PartController';
import { isPartState } from './partState';
import { imageCorners, type ImagePlacement } from './referenceImagePlacement';
import {
  addCalibrationPoint,
  dragPlacement,
  hitHandle,
  kHitPx,
  knobPoint,
  kTouchHitPx,
  placementPatch,
  samePlacement,
  topMidpoint,
  type HandleHit,
  type ImageScreen,
} from './referenceEditing';
import { referenceFrame, type ReferenceEdit } from './referenceImages';

export interface ReferenceHandleViewer {
  input: { setPointerInterceptor(i: PointerInterceptor): () => void };
  rayPlane(x: number, y: number, planePoint: readonly number[], planeNormal: readonly number[]): Vec3 | null;
  projectPoint(p: readonly number[]): { x: number; y: number } | null;
  pixelSize(depth?: number): number;
  referenceAspect(key: string): number | null;
  setMeasureAnnotation(a: { segments?: number[]; points?: number[] } | null): void;
  on(name: 'camerachange', listener: (v: unknown) => void): () => void;
  on(name: 'referenceload', listener: (key: string) => void): () => void;
  isDisposed?(): boolean;
}

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);

const kBlue = '#2f7bf5';

function storedPlacementOf(ref: Rec): ImagePlacement | null {
  const p = ref.placement;
  if (!isRecord(p) || typeof p.width !== 'number' || !(p.width > 0)) return null;
  const origin = Array.isArray(p.origin) && p.origin.length === 2 ? (p.origin as unknown as Vec2) : ([0, 0] as Vec2);
  return { origin, width: p.width, ...(typeof p.rotation === 'number' ? { rotation: p.rotation } : {}) };
}

export function ReferenceHandles({ engine }: { engine: ReferenceHandleViewer | null }) {
  const store = useUiStore();
  const controller = usePartController();
  const { edit, reference, report } = useUi((s) => {
    const e = s.referenceEdit as ReferenceEdit | null;
    const st = e ? s.parts[e.modelId] : undefined;
    const refs = isPartState(st) && Array.isArray(st.document.references) ? st.document.references : [];
    const found = e ? refs.find((r) => isRecord(r) && r.id === e.referenceId) : undefined;
    return { edit: e, reference: found && isRecord(found) ? (found as Rec) : null, report: isPartState(st) ? st.report : null };
  }, shallowEqual);
  const frame = useMemo(() => (reference ? referenceFrame(reference, report) : null), [reference, report]);
  const stored = useMemo(() => (reference ? storedPlacementOf(reference) : null), [reference]);
  if (!engine || !controller || !edit || !reference || !frame || !stored) return null;
  return <HandlesView key={`${edit.modelId}/${edit.referenceId}`} engine={engine} store={store} controller={controller} edit={edit} frame={frame} stored={stored} />;
}

interface Drag {
  hit: HandleHit;
  start: ImagePlacement;
  from: Vec2;
}

function HandlesView(props: { engine: ReferenceHandleViewer; store: UiStore; controller: PartController; edit: ReferenceEdit; frame: PlaneFrame; stored: ImagePlacement }) {
  const { engine, store, controller, edit, frame } = props;
  const key = `${edit.modelId}/${edit.referenceId}`;
  const latest = useRef({ frame, stored: props.stored });
  latest.current = { frame, stored: props.stored };
  const drag = useRef<Drag | null>(null);

  // The edit as the store has it now, when it is still this one.
  const current = (): ReferenceEdit | null => {
    const e = store.getState().referenceEdit as ReferenceEdit | null;
    return e && e.modelId === edit.modelId && e.referenceId === edit.referenceId ? e : null;
  };
  const setDraft = (draft: ImagePlacement | undefined) => {
    const e = current();
    if (!e) return;
    const { draft: _old, ...rest } = e;
    store.setReferenceEdit(draft ? { ...rest, draft: draft as ReferenceEdit['draft'] } : rest);
  };

  useEffect(() => {
    const planePoint = (info: PointerInfo): Vec2 | null => {
      const f = latest.current.frame;
      const w = engine.rayPlane(info.x, info.y, f.origin, f.normal);
      return w ? worldToFrame(f, w) : null;
    };
    const cancelDrag = () => {
      if (!drag.current) return;
      drag.current = null;
      setDraft(undefined);
    };
    const interceptor: PointerInterceptor = {
      down(info) {
        const e = current();
        if (!e) return false;
        if (e.mode === 'calibrate') return true;
        const point = planePoint(info);
        if (!point) return false;
        const placement = e.draft ?? latest.current.stored;
        const aspect = engine.referenceAspect(key) ?? kDefaultAspect;
        const view: ImageScreen = { toScreen: (p) => engine.projectPoint(frameToWorld(latest.current.frame, p[0], p[1])), pixel: engine.pixelSize() };
        const hit = hitHandle(placement, aspect, view, info, point, info.pointerType === 'touch' ? kTouchHitPx : kHitPx);
        if (!hit) return false;
        drag.current = { hit, start: placement, from: point };
        return true;
      },
      move(info) {
        const d = drag.current;
        if (!d || !info.pressed) return;
        const point = planePoint(info);
        if (!point) return;
        const aspect = engine.referenceAspect(key) ?? kDefaultAspect;
        const next = dragPlacement(d.hit, d.start, aspect, d.from, point, info.shiftKey);
        const draft = current()?.draft;
        if (!draft || !samePlacement(draft, next)) setDraft(next);
      },
      up(info) {
        const e = current();
        if (!e) return;
        if (e.mode === 'calibrate') {
          const point = planePoint(info);
          if (point) store.setReferenceEdit({ ...e, points: addCalibrationPoint(e.points, point) as [number, number][] });
          return;
        }
        const d = drag.current;
        drag.current = null;
        if (!d) return;
        const draft = e.draft;
        if (!draft || samePlacement(draft, d.start)) return setDraft(undefined);
        void controller
          .apply(edit.modelId, [{ op: 'update_reference', id: edit.referenceId, patch: placementPatch(draft) }])
          .finally(() => {
            // A newer drag keeps its own draft.
            if (!drag.current) setDraft(undefined);
          });
      },
      cancel: cancelDrag,
    };
    const release = engine.input.setPointerInterceptor(interceptor);
    // Escape during a drag drops it, before the shell's Escape sees it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !drag.current) return;
      e.stopPropagation();
      e.preventDefault();
      cancelDrag();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      if (!engine.isDisposed?.()) release();
      drag.current = null;
    };
    // The interceptor reads the latest frame and placement through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [engine, store, controller, key]);

  // The picked points (and the segment between two) in the measurement layer.
  const points = edit.mode === 'calibrate' ? edit.points : [];
  const pointsKey = JSON.stringify(points);
  const shownAnnotation = useRef(false);
  useEffect(() => {
    if (points.length === 0) {
      if (shownAnnotation.current) engine.setMeasureAnnotation(null);
      shownAnnotation.current = false;
      return;
    }
    const world = points.flatMap(([u, v]) => frameToWorld(frame, u, v));
    engine.setMeasureAnnotation({ points: world, ...(points.length === 2 ? { segments: world } : {}) });
    shownAnnotation.current = true;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [engine, frame, pointsKey]);
  useEffect(
    () => () => {
      if (shownAnnotation.current && !engine.isDisposed?.()) engine.setMeasureAnnotation(null);
    },
    [engine],
  );

  // The overlay follows the camera and the image's loading.
  const [, redraw] = useState(0);
  useEffect(() => {
    const offs = [engine.on('camerachange', () => redraw((n) => n + 1)), engine.on('referenceload', () => redraw((n) => n + 1))];
    return () => offs.forEach((off) => off());
  }, [engine]);

  if (edit.mode !== 'move') return null;
  const placement = edit.draft ?? props.stored;
  const aspect = engine.referenceAspect(key) ?? kDefaultAspect;
  const screen = (p: Vec2) => engine.projectPoint(frameToWorld(frame, p[0], p[1]));
  const corners = imageCorners(placement, aspect).map(screen);
  const top = screen(topMidpoint(placement, aspect));
  const knob = screen(knobPoint(placement, aspect, engine.pixelSize()));
  return (
    <svg className="pointer-events-none absolute inset-0 z-10 h-full w-full" data-testid="reference-handles" aria-hidden="true">
      {top && knob && <line x1={top.x} y1={top.y} x2={knob.x} y2={knob.y} stroke={kBlue} strokeWidth={1.5} />}
      {corners.map((c, i) => c && <rect key={i} data-testid="reference-corner" x={c.x - 5} y={c.y - 5} width={10} height={10} rx={2} fill="#ffffff" stroke={kBlue} strokeWidth={1.5} />)}
      {knob && <circle data-testid="reference-knob" cx={knob.x} cy={knob.y} r={6} fill={kBlue} stroke="#ffffff" strokeWidth={1.5} />}
    </svg>
  );
}
