// The sheet on screen: vector output of the laid-out items in one group
// transformed by the camera, highlights over it, the dragged items in an
// overlay, and the pointer and wheel handling (pan, zoom, picks, moves).
// The still sheet is drawn once per state; the camera only changes the
// group's transform and the minimum line width.
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { LaidOutSheet, SheetItem, Vec2 } from './drawingModel';
import {
  coord,
  fitCamera,
  hitTest,
  itemPath,
  kCapHeightRatio,
  kTextFont,
  layerPen,
  kLayerPens,
  screenToSheet,
  wheelCamera,
  type Camera,
  type Hit,
} from './sheetGeometry';

export const kInk = '#16181d';
export const kSelectColour = '#2563eb';
export const kHoverColour = '#3b82f6';
export const kPickedColour = '#f97316';

const kHitTolerancePx = 6;
const kMoveThresholdPx = 4;
const kPanThresholdPx = 3;

// A press becomes a move once it has travelled more than 4 px; less is a
// click.
export function isRealMove(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) > kMoveThresholdPx;
}

export type DragTarget =
  | { kind: 'view'; id: string }
  | { kind: 'dimension'; id: string; view?: string }
  | { kind: 'annotation'; id: string; view?: string };

export interface DragEnd {
  target: DragTarget;
  offset: Vec2; // sheet millimetres
  pointer: Vec2; // sheet point at release
}

export interface SheetCanvasProps {
  sheet: LaidOutSheet;
  fitKey: string;
  tool: 'select' | 'other';
  selection: Hit | null;
  picked: { view: string; ids: Set<string> } | null;
  onClick: (hit: Hit | null, point: Vec2) => void;
  onDragEnd: (end: DragEnd) => void;
  cameraRef?: { current: { fit: () => void } | null };
  children?: ReactNode;
}

function itemBelongs(item: SheetItem, h: Hit | null): boolean {
  if (!h) return false;
  switch (h.kind) {
    case 'dimension':
      return item.dim === h.id;
    case 'annotation':
      return item.ann === h.id;
    case 'edge':
      return !item.dim && !item.ann && item.ref === h.ref && item.view === h.view;
    case 'view':
      return item.view === h.id;
  }
}

function dragBelongs(item: SheetItem, t: DragTarget | null): boolean {
  if (!t) return false;
  if (t.kind === 'view') return item.view === t.id;
  return t.kind === 'dimension' ? item.dim === t.id : item.ann === t.id;
}

function sameHit(a: Hit | null, b: Hit | null): boolean {
  if (!a || !b || a.kind !== b.kind) return false;
  if (a.kind === 'edge' && b.kind === 'edge') return a.ref === b.ref && a.view === b.view;
  return (a as { id: string }).id === (b as { id: string }).id;
}

const layerClass = (layer: string | undefined) => `lv-l-${layer && Object.prototype.hasOwnProperty.call(kLayerPens, layer) ? layer : 'other'}`;

function ItemShape({ item, stroke, minWidth }: { item: SheetItem; stroke?: string; minWidth?: number }) {
  if (item.k === 'text') {
    const h = typeof item.h === 'number' && Number.isFinite(item.h) ? item.h : 2.5;
    return (
      <text
        transform={`translate(${coord(item.p?.[0] ?? 0)} ${coord(item.p?.[1] ?? 0)}) scale(1 -1) rotate(${coord(-(item.rot ?? 0))})`}
        fontSize={coord(h / kCapHeightRatio)}
        fontFamily={kTextFont}
        fontWeight={item.bold ? 700 : 400}
        textAnchor={item.anchor ?? 'start'}
        fill={stroke ?? kInk}
        stroke="none"
        style={{ whiteSpace: 'pre' }}
      >
        {String(item.text ?? '')}
      </text>
    );
  }
  if (item.k === 'circle') {
    const width = minWidth !== undefined ? Math.max(layerPen(item.layer).weight, minWidth) : undefined;
    return <circle cx={coord(item.c?.[0] ?? 0)} cy={coord(item.c?.[1] ?? 0)} r={coord(item.r)} className={layerClass(item.layer)} fill="none" style={width !== undefined ? { strokeWidth: width } : undefined} />;
  }
  if (item.k === 'fill') return <path d={itemPath(item)} fill={stroke ?? kInk} stroke="none" />;
  const width = minWidth !== undefined ? Math.max(layerPen(item.layer).weight, minWidth) : undefined;
  return <path d={itemPath(item)} className={layerClass(item.layer)} fill="none" style={width !== undefined ? { strokeWidth: width } : undefined} />;
}

// The still items in chunks: a chunk is drawn again only when its items or
// what it leaves out change, so that a drag redraws the chunks of the
// dragged item only.
const kChunk = 256;

const StillChunk = memo(function StillChunk({ items, skip }: { items: SheetItem[]; skip: DragTarget | null }) {
  return <g>{items.map((item, i) => (skip && dragBelongs(item, skip) ? null : <ItemShape key={i} item={item} />))}</g>;
});

function StillItems({ chunks, skip }: { chunks: SheetItem[][]; skip: DragTarget | null }) {
  return (
    <g stroke={kInk}>
      {chunks.map((chunk, i) => (
        <StillChunk key={i} items={chunk} skip={skip && chunk.some((item) => dragBelongs(item, skip)) ? skip : null} />
      ))}
    </g>
  );
}

// How long the camera rests before the still sheet is drawn again at the
// new zoom (until then the composited layer is moved and scaled).
const kSettleMs = 180;

// Items redrawn in a colour, their lines at least `minPx` screen pixels.
function Highlight({ items, colour, minPx, z }: { items: SheetItem[]; colour: string; minPx: number; z: number }) {
  if (items.length === 0) return null;
  return (
    <g stroke={colour}>
      {items.map((item, i) => (
        <ItemShape key={i} item={item} stroke={colour} minWidth={minPx / z} />
      ))}
    </g>
  );
}

// The layers' pens at a zoom: their weights, never thinner than 0.6 screen
// pixels, and their dashes. Plain numbers, so that styling the many items
// of a sheet stays cheap.
function layerStyle(z: number): string {
  const min = 0.6 / z;
  const rules = Object.entries(kLayerPens).map(([name, pen]) => {
    const dash = pen.dash ? `stroke-dasharray:${pen.dash.join(' ')};` : '';
    return `.lv-sheet .lv-l-${name}{stroke-width:${Math.max(pen.weight, min)};${dash}}`;
  });
  rules.push(`.lv-sheet .lv-l-other{stroke-width:${Math.max(0.25, min)};}`);
  return rules.join('\n');
}

interface Press {
  x: number;
  y: number;
  button: number;
  mode: 'pan' | 'move' | 'click';
  target: DragTarget | null;
  hit: Hit | null;
  active: boolean;
  camera: Camera;
}

export function SheetCanvas(props: SheetCanvasProps) {
  const { sheet } = props;
  const wrap = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ w: number; h: number }>({ w: 800, h: 600 });
  const [camera, setCamera] = useState<Camera>(() => fitCamera(800, 600, sheet.width, sheet.height));
  // The camera the still sheet was last drawn for; the layer carries the
  // difference to the current camera as a transform.
  const [base, setBase] = useState<Camera>(camera);
  const [hover, setHover] = useState<Hit | null>(null);
  const [drag, setDrag] = useState<{ target: DragTarget; dx: number; dy: number } | null>(null);
  const [panning, setPanning] = useState(false);
  const press = useRef<Press | null>(null);
  const cameraNow = useRef(camera);
  cameraNow.current = camera;
  const sizeNow = useRef(size);
  sizeNow.current = size;

  useEffect(() => {
    const el = wrap.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) setSize((s) => (s.w === r.width && s.h === r.height ? s : { w: r.width, h: r.height }));
    };
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const fit = () => {
    const c = fitCamera(sizeNow.current.w, sizeNow.current.h, sheet.width, sheet.height);
    setCamera(c);
    setBase(c);
  };
  useEffect(() => {
    if (camera === base) return;
    const t = setTimeout(() => {
      if (!press.current?.active) setBase(cameraNow.current);
    }, kSettleMs);
    return () => clearTimeout(t);
  }, [camera, base]);
  const fitWith = useRef(fit);
  fitWith.current = fit;
  // Fits on first show, and whenever the drawing, the sheet or its size
  // changes, or the canvas is measured anew.
  useEffect(() => fitWith.current(), [props.fitKey, size.w, size.h]);
  useEffect(() => {
    if (props.cameraRef) props.cameraRef.current = { fit: () => fitWith.current() };
  });

  // Wheel: a non-passive listener, so that the page never scrolls or zooms.
  useEffect(() => {
    const el = wrap.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const r = el.getBoundingClientRect();
      setCamera((c) => wheelCamera(c, { deltaX: e.deltaX, deltaY: e.deltaY, deltaMode: e.deltaMode, ctrlKey: e.ctrlKey, px: e.clientX - r.left, py: e.clientY - r.top }));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  const local = (e: { clientX: number; clientY: number }): Vec2 => {
    const r = wrap.current!.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  };
  const toleranceMm = () => kHitTolerancePx / cameraNow.current.z;
  const hitAt = (px: number, py: number) => hitTest(sheet, screenToSheet(cameraNow.current, px, py), toleranceMm());

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button === 2) return;
    const [px, py] = local(e);
    const hit = e.button === 0 ? hitAt(px, py) : null;
    let mode: Press['mode'] = 'pan';
    let target: DragTarget | null = null;
    if (e.button === 0 && props.tool === 'select' && hit) {
      mode = 'move';
      if (hit.kind === 'dimension' || hit.kind === 'annotation') target = hit;
      else if (hit.kind === 'edge') target = { kind: 'view', id: hit.view };
      else target = { kind: 'view', id: hit.id };
    } else if (e.button !== 0 && e.button !== 1) {
      return;
    }
    press.current = { x: px, y: py, button: e.button, mode, target, hit, active: false, camera: cameraNow.current };
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const [px, py] = local(e);
    const p = press.current;
    if (!p) {
      const h = hitAt(px, py);
      setHover((old) => (sameHit(old, h) || (old === null && h === null) ? old : h));
      return;
    }
    const dx = px - p.x;
    const dy = py - p.y;
    if (!p.active) {
      if (p.mode === 'move' ? isRealMove(dx, dy) : Math.abs(dx) + Math.abs(dy) > kPanThresholdPx) {
        p.active = true;
        if (p.mode === 'pan') setPanning(true);
      } else return;
    }
    if (p.mode === 'pan') setCamera({ z: p.camera.z, x: p.camera.x + dx, y: p.camera.y + dy });
    else if (p.target) setDrag({ target: p.target, dx, dy });
  };

  const onPointerUp = (e: React.PointerEvent<HTMLDivElement>) => {
    const p = press.current;
    press.current = null;
    setPanning(false);
    if (!p) return;
    const [px, py] = local(e);
    const point = screenToSheet(cameraNow.current, px, py);
    if (p.active) {
      if (p.mode === 'pan') setBase(cameraNow.current);
      if (p.mode === 'move' && p.target) {
        const z = cameraNow.current.z;
        props.onDragEnd({ target: p.target, offset: [(px - p.x) / z, -(py - p.y) / z], pointer: point });
      }
      setDrag(null);
      return;
    }
    setDrag(null);
    if (p.button === 0) props.onClick(p.hit, point);
  };

  const onPointerLeave = () => {
    if (!press.current) setHover(null);
  };

  const items = useMemo(() => (Array.isArray(sheet.items) ? sheet.items : []), [sheet.items]);
  const chunks = useMemo(() => {
    const out: SheetItem[][] = [];
    for (let i = 0; i < items.length; i += kChunk) out.push(items.slice(i, i + kChunk));
    return out;
  }, [items]);
  const dragTarget = drag?.target ?? null;
  const z = camera.z;

  const hoverItems = useMemo(
    () => (hover && hover.kind !== 'view' && !sameHit(hover, props.selection) ? items.filter((i) => itemBelongs(i, hover)) : []),
    [items, hover, props.selection],
  );
  const selectedItems = useMemo(
    () => (props.selection && props.selection.kind !== 'view' ? items.filter((i) => itemBelongs(i, props.selection)) : []),
    [items, props.selection],
  );
  const pickedItems = useMemo(
    () => (props.picked ? items.filter((i) => !i.dim && !i.ann && i.view === props.picked!.view && i.ref !== undefined && props.picked!.ids.has(i.ref)) : []),
    [items, props.picked],
  );
  const draggedItems = useMemo(() => (dragTarget ? items.filter((i) => dragBelongs(i, dragTarget)) : []), [items, dragTarget]);

  const viewBox = (id: string, colour: string, fill: number, widthPx: number, dash: string) => {
    const v = (sheet.views ?? []).find((x) => x.id === id);
    if (!v) return null;
    const m = 3;
    return (
      <rect
        x={coord(v.min[0] - m)}
        y={coord(v.min[1] - m)}
        width={coord(v.max[0] - v.min[0] + 2 * m)}
        height={coord(v.max[1] - v.min[1] + 2 * m)}
        fill={colour}
        fillOpacity={fill}
        stroke={colour}
        strokeWidth={widthPx / z}
        strokeDasharray={dash
          .split(' ')
          .map((d) => Number(d) / z)
          .join(' ')}
      />
    );
  };

  const hoverCursor = props.tool !== 'select' ? 'crosshair' : hover ? 'pointer' : 'default';
  const cursor = panning ? 'grabbing' : hoverCursor;
  const transform = `translate(${camera.x} ${camera.y}) scale(${z} ${-z})`;
  const s = camera.z / base.z;
  const layer = `translate(${camera.x - s * base.x}px, ${camera.y - s * base.y}px) scale(${s})`;

  return (
    <div
      ref={wrap}
      className="absolute inset-0 overflow-hidden"
      style={{ cursor, touchAction: 'none', background: 'var(--sk-sheet-desk)' }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => {
        press.current = null;
        setDrag(null);
        setPanning(false);
      }}
      onPointerLeave={onPointerLeave}
      onDoubleClick={() => fit()}
      onContextMenu={(e) => e.preventDefault()}
      data-testid="sheet-canvas"
    >
      <div className="absolute left-0 top-0" style={{ transform: layer, transformOrigin: '0 0', willChange: 'transform' }}>
        <div
          className="absolute"
          style={{ left: base.x, top: base.y - sheet.height * base.z, width: sheet.width * base.z, height: sheet.height * base.z, boxShadow: '0 1px 6px #00000038' }}
        />
        <svg role="img" aria-label="Drawing sheet" width={size.w} height={size.h} className="lv-sheet relative block">
          <style>{layerStyle(base.z)}</style>
          <g transform={`translate(${base.x} ${base.y}) scale(${base.z} ${-base.z})`} strokeLinecap="round" strokeLinejoin="round">
            <rect x={0} y={0} width={coord(sheet.width)} height={coord(sheet.height)} fill="#ffffff" />
            <StillItems chunks={chunks} skip={dragTarget} />
          </g>
        </svg>
      </div>
      <svg width={size.w} height={size.h} className="lv-sheet pointer-events-none absolute left-0 top-0 block" aria-hidden="true" data-testid="sheet-overlay">
        <g transform={transform} strokeLinecap="round" strokeLinejoin="round">
          {pickedItems.length > 0 && <Highlight items={pickedItems} colour={kPickedColour} minPx={1.5} z={z} />}
          {hoverItems.length > 0 && <Highlight items={hoverItems} colour={kHoverColour} minPx={1.2} z={z} />}
          {selectedItems.length > 0 && !dragTarget && <Highlight items={selectedItems} colour={kSelectColour} minPx={1.34} z={z} />}
          {props.tool === 'select' && hover?.kind === 'view' && !(props.selection?.kind === 'view' && props.selection.id === hover.id) &&
            viewBox(hover.id, kHoverColour, 0.04, 1, '4 3')}
          {props.selection?.kind === 'view' && !dragTarget && viewBox(props.selection.id, kSelectColour, 0.05, 1.5, '5 3')}
          {drag && (
            <g transform={`translate(${drag.dx / z} ${-drag.dy / z})`} opacity={0.85}>
              <Highlight items={draggedItems} colour={kSelectColour} minPx={1.34} z={z} />
            </g>
          )}
        </g>
      </svg>
      {props.children}
    </div>
  );
}

export { layerPen };
