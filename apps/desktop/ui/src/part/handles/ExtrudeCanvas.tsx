// The extrude canvas: while the feature editor edits an extrude, an arrow at
// the end of the extrusion and a small panel (distance, flip, symmetric)
// beside it write into the editor's draft; the editor previews and commits.
import { ArrowLeftRight, FlipVertical2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { evaluateParameters, tryEvaluate } from '../../expr/expr';
import { shallowEqual, useUi } from '../../store/hooks';
import { frameFromReport, frameToWorld } from '../../sketch/geometry/frames';
import { profileLoops } from '../../sketch/geometry/profiles';
import type { FrameReport, Vec3 } from '../../sketch/geometry/types';
import { ExpressionField, ParameterEnvironmentProvider, type ParameterEnvironment } from '../../ui/ExpressionField';
import { isPartState, type PartDocument } from '../partState';
import { arrowGeometry, ArrowSlider, type HandleViewer } from './DirectEditHandle';
import { useExtrudeCanvasState } from './extrudeCanvasSlot';
import { dragValue, kHandleMin, screenScale, type Screen } from './handleLogic';

const kPanelWidth = 232;
const kPanelBottom = 80;
const kViewCubeZone = { right: 120, top: 190 };

// The middle of the sketch's profile outlines in its plane ((0, 0) without any).
export function outlineCentre(doc: PartDocument, sketchId: string, scope: ReadonlyMap<string, number>): [number, number] {
  const sketch = doc.features.find((f) => f.id === sketchId);
  const profiles = Array.isArray(sketch?.profiles) ? sketch.profiles : [];
  let lo = [Infinity, Infinity];
  let hi = [-Infinity, -Infinity];
  for (const loop of profileLoops(profiles, scope).loops) {
    for (const p of loop.points) {
      lo = [Math.min(lo[0], p[0]), Math.min(lo[1], p[1])];
      hi = [Math.max(hi[0], p[0]), Math.max(hi[1], p[1])];
    }
  }
  return Number.isFinite(lo[0]) ? [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2] : [0, 0];
}

// Where the panel goes: beside the arrow tip, kept inside the viewport and
// clear of the view cube.
export function panelPosition(geo: { shown: boolean; base: Screen; tip: Screen; ux: number; uy: number }, baseVisible: boolean, view: { width: number; height: number }): Screen {
  if (!baseVisible) return { x: 24, y: 24 };
  let x: number;
  let y: number;
  if (geo.shown) {
    const at = { x: geo.tip.x + geo.ux * 10, y: geo.tip.y + geo.uy * 10 };
    x = geo.ux < 0 ? at.x - 222 : at.x + 6;
    y = at.y - 16;
  } else {
    x = geo.base.x + 14;
    y = geo.base.y - 40;
  }
  x = Math.min(Math.max(8, x), view.width - kPanelWidth - 8);
  y = Math.min(Math.max(8, y), view.height - kPanelBottom - 8);
  if (x + kPanelWidth > view.width - kViewCubeZone.right && y < kViewCubeZone.top) y = kViewCubeZone.top;
  return { x, y };
}

export function ExtrudeCanvas({ engine }: { engine: HandleViewer | null }) {
  const slot = useExtrudeCanvasState();
  const { state, units, blocked } = useUi((s) => {
    const st = slot ? s.parts[slot.modelId] : undefined;
    return {
      state: isPartState(st) && slot && s.activeModelId === slot.modelId ? st : null,
      units: s.prefs.units,
      blocked: s.sketchSession !== null || s.renderMode !== null,
    };
  }, shallowEqual);
  const [, setCamera] = useState(0);
  useEffect(() => (engine ? engine.on('camerachange', () => setCamera((c) => c + 1)) : undefined), [engine]);
  const env = useMemo<ParameterEnvironment | null>(() => {
    if (!state) return null;
    const params = (state.document.parameters ?? []).filter((p) => typeof p.value === 'number' || typeof p.value === 'string') as { name: string; value: number | string; unit?: string }[];
    const { values, errors } = evaluateParameters(params);
    return { params, values, errors };
  }, [state]);
  // The last valid positive distance (10 at first).
  const drawn = useRef(10);
  const drag = useRef<{ pointerId: number; start: Screen; startValue: number; a: Screen; factor: number } | null>(null);
  const field = useRef<HTMLDivElement>(null);
  const frameReport = slot && state ? ((state.report.sketches ?? []) as { id?: string; frame?: FrameReport }[]).find((s) => s.id === slot.sketchId)?.frame : undefined;
  const visible = !!(engine && slot && state && env && frameReport && !slot.through && !blocked);
  useEffect(() => {
    if (!visible) return;
    const input = field.current?.querySelector('input');
    input?.focus();
    input?.select();
  }, [visible]);
  if (!visible || !engine || !slot || !state || !env || !frameReport) return null;

  const evaluated = slot.distance === undefined ? null : tryEvaluate(slot.distance, (n) => env.values.get(n));
  if (evaluated?.ok && evaluated.value > 0) drawn.current = evaluated.value;
  const d = drawn.current;
  const frame = frameFromReport(frameReport);
  const symmetric = slot.direction === 'symmetric';
  const reverse = slot.direction === 'reverse';
  const n = frame.normal as Vec3;
  const dir: Vec3 = reverse ? [-n[0] + 0, -n[1] + 0, -n[2] + 0] : n;
  const [cu, cv] = outlineCentre(state.document, slot.sketchId ?? '', env.values);
  const centre = frameToWorld(frame, cu, cv);
  const along = symmetric ? d / 2 : d;
  const base: Vec3 = [centre[0] + dir[0] * along, centre[1] + dir[1] * along, centre[2] + dir[2] * along];
  const geo = arrowGeometry(engine, base, dir);
  const size = { width: engine.width, height: engine.height };
  const at = panelPosition(geo, geo.baseVisible, size);
  const factor = symmetric ? 2 : 1;

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const q0 = engine.projectToScreen(base);
    const q1 = engine.projectToScreen([base[0] + dir[0], base[1] + dir[1], base[2] + dir[2]]);
    drag.current = { pointerId: e.pointerId, start: { x: e.clientX, y: e.clientY }, startValue: d, a: screenScale(q0, q1, 1), factor };
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const g = drag.current;
    if (!g || g.pointerId !== e.pointerId) return;
    const next = dragValue(g.startValue, g.a, e.clientX - g.start.x, e.clientY - g.start.y, g.factor, e.shiftKey, kHandleMin);
    if (next !== d) slot.set('distance', next);
  };
  const onPointerUp = (e: React.PointerEvent) => {
    if (drag.current?.pointerId === e.pointerId) drag.current = null;
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      e.stopPropagation();
      if (!slot.blocked && !slot.busy) slot.ok();
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      slot.cancel();
      return;
    }
    if (e.key === 'Tab') {
      e.preventDefault();
      const stops = [...(e.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('input, button:not([disabled])')];
      const i = stops.indexOf(document.activeElement as HTMLElement);
      const next = stops[(i + (e.shiftKey ? -1 : 1) + stops.length) % stops.length];
      next?.focus();
      return;
    }
    if (e.altKey || e.ctrlKey || e.metaKey) e.preventDefault();
  };

  return (
    <div className="pointer-events-none absolute inset-0 z-10" data-testid="extrude-canvas">
      {geo.shown && (
        <ArrowSlider geo={geo} name="Extrude distance: drag to change" value={d} dragging={drag.current !== null} onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp} />
      )}
      <div
        role="group"
        aria-label="Extrude on canvas"
        data-tip="Enter applies · Esc cancels · Tab moves between the controls"
        className="glass pointer-events-auto absolute flex items-center gap-1 rounded-card border border-line px-2 py-1 text-xs shadow"
        style={{ left: at.x, top: at.y, width: kPanelWidth }}
        onKeyDown={onKeyDown}
      >
        <span>Distance</span>
        <ParameterEnvironmentProvider value={env}>
          <div ref={field} style={{ width: 84 }}>
            <ExpressionField
              value={slot.distance ?? null}
              unit="mm"
              compact
              noLink
              label="Distance"
              validate={(v) => (v > 0 ? null : 'Distance must be greater than 0')}
              onChange={(v) => slot.set('distance', v)}
            />
          </div>
        </ParameterEnvironmentProvider>
        <span className="text-fg-muted">{units}</span>
        <button
          type="button"
          aria-label="Flip direction"
          aria-pressed={reverse}
          disabled={symmetric}
          data-tip={symmetric ? 'Not for a symmetric extent' : 'Flip direction'}
          className={`rounded p-1 ${reverse ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'} disabled:opacity-40`}
          onClick={() => slot.set('direction', reverse ? undefined : 'reverse')}
        >
          <FlipVertical2 size={14} />
        </button>
        <button
          type="button"
          aria-label="Symmetric: half each way"
          aria-pressed={symmetric}
          className={`rounded p-1 ${symmetric ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'}`}
          onClick={() => slot.set('direction', symmetric ? undefined : 'symmetric')}
        >
          <ArrowLeftRight size={14} />
        </button>
      </div>
    </div>
  );
}
