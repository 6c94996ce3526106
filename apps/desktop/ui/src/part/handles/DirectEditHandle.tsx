// The arrow in the 3D view that drags an extrude's distance or a blind
// hole's depth: shown for the end face of an extrude or an extrude or hole
// chosen in the history. Dragging previews every move (one dry run in
// flight); letting go commits one undo step. A label beside the arrow shows
// the value and takes a typed one.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { shallowEqual, useUi } from '../../store/hooks';
import { lengthFieldText, unitFactors, type Units } from '../../store/prefs';
import { activeModel, bodyKey } from '../../store/uiStore';
import type { SelectionItem } from '../../store/types';
import { fixedNumber } from '../../lib/numbers';
import { formatExpr } from '../../expr/expr';
import { faceArea, type KdmMesh } from '../../viewer/kdm';
import type { Vec3 } from '../../sketch/geometry/types';
import { usePartController } from '../PartContext';
import { useHeldPreview } from '../previewRevision';
import { isPartState, type PartDocument, type PartReport } from '../partState';
import {
  anchored,
  arrowBase,
  commitChoice,
  documentLookup,
  dragValue,
  extrudeForFace,
  featureTarget,
  isEndFace,
  kArrowMinPx,
  kArrowProbePx,
  previewOperations,
  screenScale,
  typedChoice,
  type HandleTarget,
  type Screen,
} from './handleLogic';

export interface HandleViewer {
  width: number;
  height: number;
  projectToScreen(p: readonly number[]): { x: number; y: number; visible: boolean };
  // Null behind a perspective camera.
  projectPoint(p: readonly number[]): { x: number; y: number } | null;
  pixelSize(depth?: number): number;
  getFaceSample(ref: SelectionItem): { point: Vec3; normal: Vec3; planar: boolean } | null;
  getMesh(key: string): KdmMesh | null;
  on(name: 'camerachange' | 'bodieschange', listener: (v: unknown) => void): () => void;
}

const kArrowPx = 58;
const kHeadPx = 11;
const kBlue = '#2f7bf5';

// The target the selection drives, or null.
export function chooseTarget(doc: PartDocument, report: PartReport, modelId: string, selection: readonly SelectionItem[], featureId: string | null, engine: HandleViewer): HandleTarget | null {
  if (selection.length === 1 && selection[0].kind === 'face') {
    const item = selection[0];
    if (!item.bodyId.startsWith(`${modelId}/`)) return null;
    const sample = engine.getFaceSample(item);
    if (!sample || !sample.planar) return null;
    return extrudeForFace(doc, report, sample.point, sample.normal);
  }
  if (!featureId || selection.some((i) => i.kind !== 'body')) return null;
  const t = featureTarget(doc, report, featureId);
  if (!t) return null;
  let best: { point: Vec3; area: number } | null = null;
  for (const b of report.bodies) {
    const key = bodyKey(modelId, b.bodyId);
    const mesh = engine.getMesh(key);
    if (!mesh) continue;
    for (let f = 0; f < mesh.faceCount; ++f) {
      const sample = engine.getFaceSample({ bodyId: key, kind: 'face', id: mesh.faceIds[f] });
      if (!sample?.planar || !isEndFace(t, sample.point, sample.normal)) continue;
      const area = faceArea(mesh, f);
      if (!best || area > best.area) best = { point: sample.point, area };
    }
  }
  return best ? anchored(t, best.point) : t;
}

export interface ArrowGeometry {
  shown: boolean;
  base: Screen;
  tip: Screen;
  neck: Screen;
  ux: number;
  uy: number;
}

// Where the arrow stands on screen for a base point and direction; not
// shown when either end is off screen or the direction points at the viewer.
export function arrowGeometry(engine: Pick<HandleViewer, 'projectPoint' | 'pixelSize' | 'width' | 'height'>, base: Vec3, dir: Vec3): ArrowGeometry & { baseVisible: boolean } {
  const onScreen = (p: { x: number; y: number } | null): p is { x: number; y: number } =>
    p !== null && Number.isFinite(p.x) && Number.isFinite(p.y) && p.x >= 0 && p.y >= 0 && p.x <= engine.width && p.y <= engine.height;
  const q0 = engine.projectPoint(base);
  const probe = kArrowProbePx * engine.pixelSize();
  const q1 = engine.projectPoint([base[0] + dir[0] * probe, base[1] + dir[1] * probe, base[2] + dir[2] * probe]);
  const p0 = q0 ?? { x: NaN, y: NaN };
  const len = q1 ? Math.hypot(q1.x - p0.x, q1.y - p0.y) : 0;
  const shown = onScreen(q0) && onScreen(q1) && len >= kArrowMinPx;
  const ux = shown ? (q1!.x - p0.x) / len : 0;
  const uy = shown ? (q1!.y - p0.y) / len : 0;
  const tip = { x: p0.x + ux * kArrowPx, y: p0.y + uy * kArrowPx };
  return { shown, base: { x: p0.x, y: p0.y }, tip, neck: { x: tip.x - ux * kHeadPx, y: tip.y - uy * kHeadPx }, ux, uy, baseVisible: onScreen(q0) };
}

export function ArrowGlyph({ geo }: { geo: ArrowGeometry }) {
  const { base: p0, tip, neck, ux, uy } = geo;
  const corner = (s: number) => `${neck.x - uy * 6 * s},${neck.y + ux * 6 * s}`;
  return (
    <>
      <line x1={p0.x} y1={p0.y} x2={tip.x} y2={tip.y} stroke="transparent" strokeWidth={18} />
      <line x1={p0.x} y1={p0.y} x2={neck.x} y2={neck.y} stroke="white" strokeWidth={5} strokeLinecap="round" />
      <line x1={p0.x} y1={p0.y} x2={neck.x} y2={neck.y} stroke={kBlue} strokeWidth={2.5} strokeLinecap="round" />
      <polygon points={`${tip.x},${tip.y} ${corner(1)} ${corner(-1)}`} fill={kBlue} stroke="white" strokeWidth={1.2} />
      <circle cx={p0.x} cy={p0.y} r={4} fill="white" stroke={kBlue} strokeWidth={2} />
    </>
  );
}

// The arrow as a slider the pointer drags, over the whole viewport.
export function ArrowSlider(props: {
  geo: ArrowGeometry;
  name: string;
  value: number;
  min?: number;
  dragging: boolean;
  onPointerDown: (e: React.PointerEvent) => void;
  onPointerMove: (e: React.PointerEvent) => void;
  onPointerUp: (e: React.PointerEvent) => void;
}) {
  return (
    <svg className="absolute inset-0 h-full w-full overflow-visible">
      <g
        role="slider"
        aria-label={props.name}
        aria-valuenow={props.value}
        aria-valuemin={props.min}
        tabIndex={-1}
        className="pointer-events-auto"
        style={{ cursor: props.dragging ? 'grabbing' : 'grab' }}
        onPointerDown={props.onPointerDown}
        onPointerMove={props.onPointerMove}
        onPointerUp={props.onPointerUp}
        onPointerCancel={props.onPointerUp}
      >
        <ArrowGlyph geo={props.geo} />
      </g>
    </svg>
  );
}

interface Drag {
  pointerId: number;
  start: Screen;
  startValue: number;
  a: Screen;
}

// Hidden while a navigation tool is on: its drags belong to the tool.
export function DirectEditHandle({ engine, navigationTool = null }: { engine: HandleViewer | null; navigationTool?: string | null }) {
  const controller = usePartController();
  const { model, state, selection, featureId, units, decimals, blocked } = useUi((s) => {
    const m = activeModel(s);
    const st = m?.kind === 'part' ? s.parts[m.modelId] : undefined;
    const editorOnPart = s.featureEditor !== null && s.featureEditor.modelId === m?.modelId;
    return {
      model: m?.kind === 'part' ? m : null,
      state: isPartState(st) ? st : null,
      selection: s.selection,
      featureId: s.selectedFeatureId,
      units: s.prefs.units,
      decimals: s.prefs.decimals,
      blocked: editorOnPart || s.sketchSession !== null || s.referenceEdit !== null || s.renderMode !== null,
    };
  }, shallowEqual);
  const [, setCamera] = useState(0);
  useEffect(() => (engine ? engine.on('camerachange', () => setCamera((c) => c + 1)) : undefined), [engine]);
  // A commit's document can arrive while the meshes still show an older
  // preview, so that the selected face is not the extrude's end yet: while
  // there is no arrow, the face is looked at again whenever meshes are
  // shown. (An arrow that is shown stays: previews change the meshes while
  // it is dragged.)
  const [meshes, setMeshes] = useState(0);
  const shown = useRef(false);
  useEffect(() => (engine ? engine.on('bodieschange', () => !shown.current && setMeshes((c) => c + 1)) : undefined), [engine]);
  const modelId = model?.modelId ?? '';
  const target = useMemo(
    () => (engine && state && !blocked ? chooseTarget(state.document, state.report, modelId, selection, featureId, engine) : null),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [engine, state, modelId, selection, featureId, blocked, meshes],
  );
  shown.current = target !== null;
  if (navigationTool !== null) return null;
  if (!engine || !target || !controller || !model) return null;
  return <HandleView key={`${target.featureId}:${target.value}`} engine={engine} target={target} modelId={modelId} doc={state!.document} units={units} decimals={decimals} />;
}

function HandleView({ engine, target, modelId, doc, units, decimals }: { engine: HandleViewer; target: HandleTarget; modelId: string; doc: PartDocument; units: Units; decimals: number }) {
  const controller = usePartController()!;
  const [value, setValue] = useState(target.value);
  const valueRef = useRef(target.value);
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState(false);
  const [question, setQuestion] = useState<number | null>(null);
  const [typing, setTyping] = useState<string | null>(null);
  // The dragged value's preview, held from the drag's first move until it
  // is committed or ended (the question whether to replace an expression
  // is asked over it).
  const held = useHeldPreview(controller, modelId);

  const endPreview = useCallback(() => {
    held.release();
    valueRef.current = target.value;
    setValue(target.value);
    void controller.endPreview(modelId);
  }, [controller, modelId, target.value, held]);

  // A refused commit leaves the part as it was (the controller restores
  // its meshes): the arrow and its label go back to the stored value too,
  // unless the user has begun another drag since.
  const commitOps = (ops: unknown[]) => {
    held.release();
    const sent = valueRef.current;
    void controller.apply(modelId, ops).then((r) => {
      if (r.ok || drag.current !== null || valueRef.current !== sent) return;
      valueRef.current = target.value;
      setValue(target.value);
    });
  };

  // Escape during a drag cancels it, before other listeners see it.
  useEffect(() => {
    if (!dragging) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      drag.current = null;
      setDragging(false);
      endPreview();
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  }, [dragging, endPreview]);

  const geo = arrowGeometry(engine, arrowBase(target, value), target.dir);
  const { shown, ux, uy, tip } = geo;

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const q0 = engine.projectToScreen(target.origin);
    const q1 = engine.projectToScreen([target.origin[0] + target.dir[0], target.origin[1] + target.dir[1], target.origin[2] + target.dir[2]]);
    drag.current = { pointerId: e.pointerId, start: { x: e.clientX, y: e.clientY }, startValue: valueRef.current, a: screenScale(q0, q1, 1) };
    setDragging(true);
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const next = dragValue(d.startValue, d.a, e.clientX - d.start.x, e.clientY - d.start.y, target.factor, e.shiftKey, target.min);
    if (next === valueRef.current) return;
    valueRef.current = next;
    setValue(next);
    held.preview(previewOperations(target, next));
  };
  const onPointerUp = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    drag.current = null;
    setDragging(false);
    const choice = commitChoice(target, valueRef.current, true);
    if (choice.kind === 'none') endPreview();
    else if (choice.kind === 'ask') setQuestion(choice.value);
    else commitOps(choice.ops);
  };

  const unitText = (mm: number) => `${fixedNumber(mm / unitFactors[units], decimals)} ${units}`;
  const label = { x: tip.x + ux * 12 + (ux < 0 ? -110 : 4), y: tip.y + uy * 12 - 12 };
  const boxAt = shown ? label : null;
  const submitTyped = (text: string) => {
    setTyping(null);
    const choice = typedChoice(target, text, units, documentLookup(doc).lookup);
    if (choice.kind === 'commit') commitOps(choice.ops);
  };

  return (
    <div className="pointer-events-none absolute inset-0 z-10" data-testid="instant3d">
      {shown && (
        <ArrowSlider geo={geo} name={`${target.label}: drag to change`} value={value} min={target.min} dragging={dragging} onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp} />
      )}
      {boxAt && (
        <div className="glass pointer-events-auto absolute flex items-center gap-1 rounded border border-line px-1.5 py-0.5 text-xs shadow" style={{ left: boxAt.x, top: boxAt.y }} data-testid="instant3d-label">
          <span className="text-fg-muted">{target.label}</span>
          {typing !== null ? (
            <input
              autoFocus
              aria-label={`${target.label} value`}
              value={typing}
              style={{ width: 72 }}
              className="h-6 rounded-ctl border border-line bg-surface px-1"
              onChange={(e) => setTyping(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') submitTyped(typing);
                else if (e.key === 'Escape') {
                  e.stopPropagation();
                  setTyping(null);
                }
              }}
              onBlur={() => typing !== null && submitTyped(typing)}
            />
          ) : (
            <button
              type="button"
              data-tip="Click to type a value"
              className="font-semibold tabular-nums"
              onClick={() => setTyping(target.complex && !dragging ? formatExpr(target.expr) : lengthFieldText(value, units))}
            >
              {unitText(value)}
            </button>
          )}
          {target.param && <span data-tip={`Edits the parameter ${target.param}`} className="font-mono text-fg-muted">{` = ${target.param}`}</span>}
        </div>
      )}
      {question !== null && (
        <div role="alertdialog" aria-label="Replace expression" className="glass pointer-events-auto absolute left-1/2 top-16 -translate-x-1/2 rounded-card border border-line p-3 text-[13px] shadow-lg">
          <p>{`Replace the expression ${formatExpr(target.expr)} with ${formatExpr(question)}?`}</p>
          <div className="mt-2 flex justify-end gap-2">
            <button
              type="button"
              className="rounded-ctl border border-line px-2 py-0.5"
              onClick={() => {
                setQuestion(null);
                endPreview();
              }}
            >
              Keep expression
            </button>
            <button
              type="button"
              className="rounded-ctl bg-accent px-2 py-0.5 text-white"
              onClick={() => {
                const v = question;
                setQuestion(null);
                commitOps([{ op: 'update_feature', id: target.featureId, patch: { [target.field]: v } }]);
              }}
            >
              Replace
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
