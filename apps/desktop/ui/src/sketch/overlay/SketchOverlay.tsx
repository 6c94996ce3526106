// The sketch overlay over the 3D viewport: it turns the viewer's
// intercepted pointer events into the editor's pointer samples and draws,
// in screen space, what the overlay model computes; relation glyphs and
// dimension labels are buttons of their own.
import { memo, type PointerEvent as ReactPointerEvent, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { formatExpr, parseExprInput } from '../../expr/expr';
import { effectiveTheme } from '../../shell/bridge/preferences';
import { styleTokens } from '../../theme/tokens';
import type { ViewerEngine } from '../../viewer/ViewerEngine';
import type { PointerInfo } from '../../viewer/viewerInput';
import { type PlaneFrame, polylineMidpoint, type Vec3, worldToFrame } from '../geometry';
import type { SketchEditor } from '../SketchEditor';
import { useSketchState } from '../session';
import { measureDimension } from '../tools/dimensions';
import { clicksNeeded, isEditTool, isSplineTool, toolPreview } from '../tools/machine';
import { niceStep } from '../tools/snapping';
import type { PointerSample, SketchDimension, SketchEditorState, Vec2 } from '../types';
import { buildOverlay, type OverlayDrawing, type OverlayView, type Stroke } from './overlayModel';
import type { PathBuffer } from './pathBuffer';
import { type PlaneProjection, projectionFromCamera, projectionFromFunction } from './projection';

// The part of the viewer the overlay uses.
export type OverlayViewer = Pick<ViewerEngine, 'rayPlane' | 'pixelSize' | 'projectPoint' | 'pick' | 'getEdgePolyline' | 'on' | 'canvas' | 'width' | 'height'> & {
  input: { setPointerInterceptor: ViewerEngine['input']['setPointerInterceptor'] };
};

const kPickRadius = { touch: 18, pen: 12, mouse: 8 } as const;
const kLabelDragSlop = 4;

export function pickRadius(pointerType: 'mouse' | 'pen' | 'touch', touchMode: boolean): number {
  return touchMode ? kPickRadius.touch : kPickRadius[pointerType];
}

// The sample the editor gets for a screen position, or null when the ray
// misses the plane.
export function pointerSample(
  viewer: Pick<OverlayViewer, 'rayPlane' | 'pixelSize' | 'pick' | 'getEdgePolyline'>,
  frame: PlaneFrame,
  info: Pick<PointerInfo, 'x' | 'y' | 'pointerType' | 'shiftKey' | 'ctrlKey' | 'metaKey'>,
  touchMode: boolean,
  projectTool: boolean,
): PointerSample | null {
  const hit = viewer.rayPlane(info.x, info.y, frame.origin, frame.normal);
  if (!hit) return null;
  const px = viewer.pixelSize();
  const sample: PointerSample = {
    at: worldToFrame(frame, hit as Vec3),
    tol: px * pickRadius(info.pointerType, touchMode),
    shift: info.shiftKey || info.metaKey || info.ctrlKey,
    grid: niceStep(px * 14),
  };
  if (projectTool) {
    // The point halfway along the edge's display polyline: a straight edge
    // has only its two end vertices, and an end vertex is shared with the
    // neighbouring edges, so it would not say which edge was meant.
    const ref = viewer.pick(info.x, info.y);
    const poly = ref && ref.kind === 'edge' ? viewer.getEdgePolyline(ref) : null;
    const mid = poly ? polylineMidpoint(poly) : null;
    if (mid) sample.modelEdge = mid;
  }
  return sample;
}

// The camera's matrices when the viewer has a camera, else its own
// projection of points.
function cameraProjection(viewer: OverlayViewer, frame: PlaneFrame): PlaneProjection {
  const camera = (viewer as Partial<Pick<ViewerEngine, 'camera'>>).camera;
  if (!camera) return projectionFromFunction(frame, (p) => viewer.projectPoint(p));
  camera.updateMatrixWorld();
  const viewProjection = camera.projectionMatrix.clone().multiply(camera.matrixWorldInverse);
  const perspective = (camera as { isPerspectiveCamera?: boolean }).isPerspectiveCamera === true;
  return projectionFromCamera(frame, viewProjection.elements, camera.matrixWorldInverse.elements, perspective, viewer.width, viewer.height);
}

function viewOf(viewer: OverlayViewer, frame: PlaneFrame): OverlayView {
  const w = viewer.width;
  const h = viewer.height;
  const corners: Vec2[] = [];
  for (const [x, y] of [
    [0, 0],
    [w, 0],
    [w, h],
    [0, h],
  ]) {
    const hit = viewer.rayPlane(x, y, frame.origin, frame.normal);
    if (!hit) break;
    corners.push(worldToFrame(frame, hit as Vec3));
  }
  return {
    frame,
    width: w,
    height: h,
    pixelSize: viewer.pixelSize(),
    projection: cameraProjection(viewer, frame),
    corners: corners.length === 4 ? corners : null,
  };
}

const kDrawingTools = (tool: string) => tool !== 'select' && tool !== 'dimension' && !isEditTool(tool as never);

// The cursor's few small paths stay vector graphics above the canvas.
function StrokePath({ s, paths }: { s: Stroke; paths: PathBuffer }) {
  return (
    <path
      d={paths.text(s.path)}
      stroke={s.stroke}
      strokeWidth={s.width}
      strokeDasharray={s.dash}
      strokeOpacity={s.opacity}
      fill={s.fill ?? 'none'}
      strokeLinecap="round"
      strokeLinejoin="round"
    />
  );
}

const kVar = /^var\((--[\w-]+)\)$/;

// The theme's token values by name, from the token table (reading them off
// the page's styles would make the browser restyle the page first, right
// after the glyphs and labels moved).
const palettes = new Map<'light' | 'dark', Map<string, string>>();
function themePalette(theme: 'light' | 'dark'): Map<string, string> {
  let p = palettes.get(theme);
  if (!p) {
    p = new Map(styleTokens.map((t) => [t.name, theme === 'dark' ? t.dark : t.light]));
    palettes.set(theme, p);
  }
  return p;
}

// Paints the drawing's layers below the cursor onto the canvas, in CSS
// pixels: grid, regions, entities, named points, spline aids, preview, trim
// stroke and dimensions. Theme colours are read off the overlay element.
function paintDrawing(canvas: HTMLCanvasElement, drawing: OverlayDrawing, width: number, height: number): void {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(width * ratio));
  const h = Math.max(1, Math.round(height * ratio));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  // Drawn by the page's own processor rather than the graphics process: an
  // accelerated canvas waits for the graphics process on every repaint, which
  // with software graphics stalled the page (a drag's redraws fell from about
  // 31 to 8 a second, a big sketch's frame took four times as long).
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, w, h);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  const palette = themePalette(effectiveTheme());
  const colour = (c: string): string => {
    const m = kVar.exec(c);
    return m ? (palette.get(m[1]) ?? 'transparent') : c;
  };
  const dashes = new Map<string, number[]>();
  const dashOf = (d: string | undefined): number[] => {
    if (!d) return [];
    let v = dashes.get(d);
    if (!v) {
      v = d.split(/\s+/).map(Number);
      dashes.set(d, v);
    }
    return v;
  };
  const same = (a: Stroke, b: Stroke) => a.stroke === b.stroke && a.width === b.width && a.dash === b.dash && a.opacity === b.opacity && a.fill === b.fill;
  // Strokes in order; neighbours drawn alike share one path, so that
  // thousands of entities and points cost a few fills and strokes.
  const paint = (strokes: readonly Stroke[], evenOdd = false) => {
    for (let i = 0; i < strokes.length; ) {
      const s = strokes[i];
      ctx.beginPath();
      const stroked = s.stroke !== 'none' && s.width > 0;
      let j = i;
      for (; j < strokes.length && same(strokes[j], s); ++j) drawing.paths.trace(ctx, strokes[j].path, stroked);
      i = j;
      if (s.fill && s.fill !== 'none') {
        ctx.fillStyle = colour(s.fill);
        ctx.fill(evenOdd ? 'evenodd' : 'nonzero');
      }
      if (stroked) {
        ctx.globalAlpha = s.opacity ?? 1;
        ctx.lineWidth = s.width;
        ctx.strokeStyle = colour(s.stroke);
        ctx.setLineDash(dashOf(s.dash));
        ctx.stroke();
        ctx.globalAlpha = 1;
      }
    }
  };
  paint(drawing.grid);
  if (drawing.regions) paint([drawing.regions], true);
  paint(drawing.entities);
  paint(drawing.points);
  paint(drawing.aids);
  paint(drawing.preview);
  if (drawing.trim) paint([drawing.trim]);
  paint(drawing.dimensions);
}

export function SketchOverlay({ editor, viewer, touch = false }: { editor: SketchEditor; viewer: OverlayViewer; touch?: boolean; theme?: string }) {
  const state = useSketchState(editor, (s) => s);
  const [, setCameraTick] = useState(0);
  useEffect(() => viewer.on('camerachange', () => setCameraTick((n) => n + 1)), [viewer]);

  // The pointer interceptor, while the editor's frame is known.
  const frame = state.frame;
  const touchRef = useRef(touch);
  touchRef.current = touch;
  useEffect(() => {
    if (!frame) return undefined;
    const sample = (info: PointerInfo) => pointerSample(viewer, frame, info, touchRef.current, editor.getState().tool.tool === 'project');
    return viewer.input.setPointerInterceptor({
      down: (info) => {
        const s = sample(info);
        return s ? editor.pointerDown(s) : false;
      },
      move: (info) => {
        const s = sample(info);
        if (s) editor.pointerMove(s);
      },
      up: (info) => {
        const s = sample(info);
        if (s) editor.pointerUp(s);
        else editor.cancelPointer();
      },
      cancel: () => editor.cancelPointer(),
    });
  }, [viewer, editor, frame]);

  // Drawn afresh on every change of the editor's state and every camera
  // move; the canvas is painted before the browser shows the frame.
  const drawing = frame ? buildOverlay(state, viewOf(viewer, frame), overlayExtras(state)) : null;
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const glyphLayer = useRef<HTMLDivElement>(null);
  const labelLayer = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (!drawing) return;
    if (canvasRef.current) paintDrawing(canvasRef.current, drawing, viewer.width, viewer.height);
    const half = (touch ? kGlyphSize.touch : kGlyphSize.mouse) / 2;
    if (glyphLayer.current) placeChildren(glyphLayer.current, drawing.glyphs, half);
    if (labelLayer.current) placeChildren(labelLayer.current, drawing.labels, 0);
  });
  if (!frame || !drawing) return null;

  return (
    <div className="pointer-events-none absolute inset-0 overflow-hidden" data-testid="sketch-overlay">
      <canvas
        ref={canvasRef}
        className="absolute inset-0 h-full w-full"
        aria-hidden="true"
        data-testid="sketch-canvas"
        data-entities={drawing.entities.length}
        data-grid={drawing.grid.length}
        data-trim={drawing.trim ? 'drawn' : undefined}
      />
      <svg className="absolute inset-0 h-full w-full" aria-hidden="true">
        {drawing.cursor.map((s, i) => (
          <StrokePath key={`c${i}`} s={s} paths={drawing.paths} />
        ))}
        {drawing.badge && (
          <g transform={`translate(${drawing.badge.x} ${drawing.badge.y})`}>
            <rect x={-7} y={-7} width={14} height={14} rx={3} fill="var(--sk-sketch-select)" />
            <text textAnchor="middle" dominantBaseline="central" fontSize={10} fontWeight="bold" fill="white">
              {drawing.badge.letter}
            </text>
          </g>
        )}
      </svg>
      <div ref={glyphLayer} className="contents">
        {drawing.glyphs.map((g, i) => (
          <GlyphButton key={`${g.relationId}:${i}`} editor={editor} relationId={g.relationId} type={g.type} glyph={g.glyph} selected={g.selected} touch={touch} />
        ))}
      </div>
      <div ref={labelLayer} className="contents">
        {drawing.labels.map((l) => (
          <DimensionLabelButton key={l.id} editor={editor} viewer={viewer} frame={frame} id={l.id} text={l.text} selected={l.selected} colour={l.colour} touch={touch} />
        ))}
      </div>
      {state.editingDim && <ValueEditor editor={editor} state={state} labels={drawing.labels} touch={touch} />}
    </div>
  );
}

const kGlyphSize = { touch: 24, mouse: 15 } as const;

// Puts the layer's buttons, one per item in order, at their items' screen
// positions less `offset`. Positions are written here rather than rendered:
// a camera move moves every glyph and label, and rendering a thousand
// buttons again for new coordinates cost more than the rest of a redraw.
function placeChildren(layer: HTMLElement, items: readonly { x: number; y: number }[], offset: number): void {
  const children = layer.children;
  const n = Math.min(children.length, items.length);
  for (let i = 0; i < n; ++i) {
    const style = (children[i] as HTMLElement).style;
    const left = `${items[i].x - offset}px`;
    const top = `${items[i].y - offset}px`;
    if (style.left !== left) style.left = left;
    if (style.top !== top) style.top = top;
  }
}

function overlayExtras(state: SketchEditorState) {
  const tool = state.tool.tool;
  const drawingTool = kDrawingTools(tool);
  const measure = (d: SketchDimension) => measureDimension(d, state.content.entities);
  if (!drawingTool || !state.cursor) return { drawingTool, measure };
  let preview: ReturnType<typeof toolPreview> = [];
  try {
    preview = state.tool.clicks.length > 0 || clicksNeeded(tool) > 0 ? toolPreview(state.tool, state.cursor.at, state.content, { text: state.opts.text, rho: state.opts.conicRho }) : [];
  } catch {
    preview = [];
  }
  return {
    drawingTool,
    measure,
    preview,
    previewConstruction: state.construction,
    splineClicks: isSplineTool(tool) ? state.tool.clicks.map((c) => c.at) : [],
  };
}

const GlyphButton = memo(function GlyphButton({
  editor,
  relationId,
  type,
  glyph,
  selected,
  touch,
}: {
  editor: SketchEditor;
  relationId: string;
  type: string;
  glyph: string;
  selected: boolean;
  touch: boolean;
}) {
  // Placed by the overlay (`placeChildren`).
  const size = touch ? kGlyphSize.touch : kGlyphSize.mouse;
  const name = type.replaceAll('_', ' ');
  // A thin border rather than a shadow sets the glyph off the grid: a
  // thousand blurred shadows cost the browser more than the rest of a redraw.
  return (
    <button
      type="button"
      data-glyph={relationId}
      title={`${name} (${relationId}) — click to select, Delete to remove`}
      aria-label={`${name} (${relationId})`}
      onPointerDown={(e) => {
        e.stopPropagation();
        editor.select([`k:${relationId}`], e.shiftKey || e.metaKey || e.ctrlKey);
      }}
      className="pointer-events-auto absolute flex items-center justify-center rounded border border-line font-bold leading-none"
      style={{
        minWidth: size,
        height: size,
        fontSize: touch ? 12 : 9.5,
        color: selected ? 'white' : 'var(--sk-sketch-under)',
        background: selected ? 'var(--sk-sketch-select)' : 'var(--sk-raised)',
      }}
    >
      {glyph}
    </button>
  );
});

const DimensionLabelButton = memo(function DimensionLabelButton({
  editor,
  viewer,
  frame,
  id,
  text,
  selected,
  colour,
  touch,
}: {
  editor: SketchEditor;
  viewer: OverlayViewer;
  frame: PlaneFrame;
  id: string;
  text: string;
  selected: boolean;
  colour: string;
  touch: boolean;
}) {
  // Placed by the overlay (`placeChildren`), centred on its position.
  const label = { id, text, selected, colour };
  const press = useRef<{ x: number; y: number; dragged: boolean; pointerType: string } | null>(null);
  const local = (e: ReactPointerEvent) => {
    const r = viewer.canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  return (
    <button
      type="button"
      data-dimension={label.id}
      aria-label={`Dimension ${label.id}: ${label.text}`}
      className="pointer-events-auto absolute -translate-x-1/2 -translate-y-1/2 select-none whitespace-nowrap rounded px-1 font-mono leading-tight"
      style={{
        fontSize: touch ? 14 : 11.5,
        color: label.selected ? 'white' : label.colour,
        background: label.selected ? 'var(--sk-sketch-select)' : 'var(--sk-raised)',
        touchAction: 'none',
      }}
      onPointerDown={(e) => {
        e.stopPropagation();
        try {
          e.currentTarget.setPointerCapture?.(e.pointerId);
        } catch {
          // The pointer is already gone; the press still counts.
        }
        press.current = { x: e.clientX, y: e.clientY, dragged: false, pointerType: e.pointerType };
      }}
      onPointerMove={(e) => {
        const p = press.current;
        if (!p) return;
        if (!p.dragged && Math.hypot(e.clientX - p.x, e.clientY - p.y) <= kLabelDragSlop) return;
        p.dragged = true;
        const at = local(e);
        const hit = viewer.rayPlane(at.x, at.y, frame.origin, frame.normal);
        if (hit) editor.moveDimensionLabel(label.id, worldToFrame(frame, hit as Vec3));
      }}
      onPointerUp={(e) => {
        const p = press.current;
        press.current = null;
        if (!p || p.dragged) return;
        const current = editor.getState();
        if (current.selection.includes(`d:${label.id}`) || p.pointerType === 'touch' || touch || e.detail >= 2) editor.editDimension(label.id);
        else editor.select([`d:${label.id}`], e.shiftKey || e.metaKey || e.ctrlKey);
      }}
      onPointerCancel={() => {
        press.current = null;
      }}
      onDoubleClick={() => editor.editDimension(label.id)}
    >
      {label.text}
    </button>
  );
});

function ValueEditor({ editor, state, labels, touch }: { editor: SketchEditor; state: SketchEditorState; labels: readonly { id: string; x: number; y: number }[]; touch: boolean }) {
  const dim = state.content.dimensions.find((d) => d.id === state.editingDim);
  const at = labels.find((l) => l.id === state.editingDim);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const value = dim?.value;
  useEffect(() => {
    setText(value === undefined ? '' : formatExpr(value));
    setError(null);
    requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
  }, [state.editingDim, value]);
  if (!dim || !at) return null;
  const prefix = dim.type === 'diameter' ? 'Ø' : dim.type === 'radius' ? 'R' : '';
  const apply = async () => {
    if (text.trim() === '') {
      setError('Enter a value or expression');
      return;
    }
    const ok = await editor.setDimensionValue(dim.id, parseExprInput(text));
    if (!ok) setError(editor.getState().hint?.text ?? 'Cannot apply this value');
  };
  return (
    <div
      className="pointer-events-auto absolute z-10 rounded-ctl border border-line-strong bg-surface p-1 shadow-pop"
      style={{ left: at.x, top: at.y + 12, transform: 'translateX(-50%)' }}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
    >
      <div className="flex items-center gap-1">
        {prefix && <span className="font-mono">{prefix}</span>}
        <input
          ref={input}
          aria-label="Dimension value"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void apply();
            else if (e.key === 'Escape') editor.editDimension(null);
          }}
          className="h-6 rounded-ctl border border-line bg-surface px-1 font-mono text-fg"
          style={{ width: touch ? 150 : 110 }}
        />
        <button type="button" className="h-6 rounded-ctl bg-accent px-2 text-accent-fg" onClick={() => void apply()}>
          OK
        </button>
      </div>
      <div className="text-[11px] text-fg-subtle">number or expression, e.g. width/2</div>
      {error && (
        <div role="alert" className="text-[11px] text-danger">
          {error}
        </div>
      )}
    </div>
  );
}
