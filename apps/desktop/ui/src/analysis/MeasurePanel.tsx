// The measure panel: the `measure` answer for the current selection as
// readout rows, drawn in the viewport with an orange label that follows
// the camera, and copied to the clipboard as text.
import { Copy, X } from 'lucide-react';
import { type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { shallowEqual, useUi } from '../store/hooks';
import { formatAngle, formatArea, formatLength, formatLengthNumber, formatVolume } from '../store/prefs';
import { Badge, Spinner, tooltipAttributes } from '../ui/primitives';
import {
  type LengthFormat,
  type MeasuredEntity,
  type MeasureReply,
  measureAnnotation,
  measureReport,
  revisionKey,
  useMeasure,
  useMeasureFunction,
  type Vec3Like,
} from './measure';

export interface MeasureViewer {
  setMeasureAnnotation(a: { segments?: number[]; points?: number[] } | null): void;
  projectToScreen(p: readonly number[]): { x: number; y: number; visible: boolean };
  readonly container: HTMLElement;
  on(name: 'camerachange', listener: () => void): () => void;
}

const kGeometryLabels: Readonly<Record<string, string>> = {
  plane: 'Planar face',
  cylinder: 'Cylindrical face',
  sphere: 'Spherical face',
  surface: 'Curved face',
  line: 'Straight edge',
  circle: 'Circle',
  arc: 'Arc',
  curve: 'Curve',
  solid: 'Body',
  point: 'Point',
};

export function geometryLabel(geometry: string): string {
  return Object.prototype.hasOwnProperty.call(kGeometryLabels, geometry) ? kGeometryLabels[geometry] : geometry;
}

// Three plain numbers with exactly 3 decimals; a component below 5e-13 in
// magnitude is 0, so that no "-0.000" shows.
export function vectorText(v: Vec3Like): string {
  return v.map((c) => (Math.abs(c) < 5e-13 ? 0 : c).toFixed(3).replace(/^-(0\.000)$/, '$1')).join(', ');
}

const isNum = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);
const isVec = (p: unknown): p is Vec3Like => Array.isArray(p) && p.length === 3 && p.every(isNum);

export interface ReadoutRow {
  label: string;
  value: string;
  large?: boolean;
}

export interface ReadoutBlock {
  caption?: string;
  rows: ReadoutRow[];
}

// The lengths of a point, joined by ", ".
const pointText = (p: Vec3Like, fmt: LengthFormat) => p.map((c) => formatLength(c, fmt)).join(', ');

export function entityBlock(e: MeasuredEntity, title: string | null, fmt: LengthFormat): ReadoutBlock {
  const label = geometryLabel(e.geometry);
  const caption = (title ? `${title} · ${label}` : label) + (e.id !== undefined ? ` ${e.id}` : '');
  const untitled = title === null;
  const rows: ReadoutRow[] = [];
  const isBody = e.kind === 'body';
  if (isNum(e.length)) rows.push({ label: 'Length', value: formatLength(e.length, fmt), large: untitled });
  if (isNum(e.radius)) {
    rows.push({ label: 'Radius', value: formatLength(e.radius, fmt), large: untitled && !isNum(e.length) });
    rows.push({ label: 'Diameter', value: formatLength(2 * e.radius, fmt) });
  }
  if (e.geometry === 'arc' && isNum(e.sweepDegrees)) rows.push({ label: 'Sweep', value: formatAngle(e.sweepDegrees) });
  if (isNum(e.area)) {
    rows.push({
      label: isBody ? 'Surface area' : 'Area',
      value: formatArea(e.area, fmt),
      large: untitled && !isNum(e.length) && !isNum(e.radius) && !isNum(e.volume),
    });
  }
  if (isNum(e.volume)) rows.push({ label: 'Volume', value: formatVolume(e.volume, fmt), large: untitled });
  if (isVec(e.center)) rows.push({ label: 'Center', value: pointText(e.center, fmt) });
  if (isVec(e.normal)) rows.push({ label: 'Normal', value: vectorText(e.normal) });
  if (isVec(e.axis) && e.geometry !== 'plane') rows.push({ label: 'Axis', value: vectorText(e.axis) });
  if (isVec(e.direction)) rows.push({ label: 'Direction', value: vectorText(e.direction) });
  if (isVec(e.point)) rows.push({ label: 'Coordinates', value: pointText(e.point, fmt) });
  if (isBody && isVec(e.centroid)) rows.push({ label: 'Center of mass', value: pointText(e.centroid, fmt) });
  return { caption, rows };
}

export function distanceBlock(r: MeasureReply, fmt: LengthFormat): ReadoutBlock | null {
  const d = r.distance;
  if (!d) return null;
  const rows: ReadoutRow[] = [{ label: 'Distance', value: formatLength(d.value, fmt), large: true }];
  if (isVec(d.delta)) {
    rows.push({ label: 'ΔX · ΔY · ΔZ', value: `${d.delta.map((c) => formatLengthNumber(Math.abs(c), fmt)).join(' · ')} ${fmt.unit}` });
  }
  if (isNum(r.centerDistance)) rows.push({ label: 'Center distance', value: formatLength(r.centerDistance, fmt) });
  if (r.angle) {
    rows.push({
      label: r.angle.between === 'planes' ? 'Angle between planes' : 'Angle',
      value: `${formatAngle(r.angle.degrees)} (${formatAngle(r.angle.supplement)})`,
    });
  }
  return { rows };
}

export function approximateNote(r: MeasureReply, fmt: LengthFormat): string | null {
  if (r.exact) return null;
  const tol = isNum(r.tolerance) ? ` (±${formatLength(r.tolerance, { unit: fmt.unit, decimals: Math.max(3, fmt.decimals) })})` : '';
  return `Approximate${tol}: ${r.method === 'tessellation' ? 'measured on the display tessellation.' : 'involves free-form geometry.'}`;
}

export function readoutBlocks(r: MeasureReply, fmt: LengthFormat): ReadoutBlock[] {
  const blocks: ReadoutBlock[] = [];
  const d = distanceBlock(r, fmt);
  if (d) blocks.push(d);
  blocks.push(entityBlock(r.a, r.b ? 'A' : null, fmt));
  if (r.b) blocks.push(entityBlock(r.b, 'B', fmt));
  return blocks;
}

function Block({ block }: { block: ReadoutBlock }) {
  return (
    <div className="flex flex-col gap-0.5 border-t border-line pt-1.5" data-testid="measure-block">
      {block.caption && <div className="text-xs font-semibold text-fg-muted">{block.caption}</div>}
      {block.rows.map((row) => (
        <div key={row.label} className="flex items-baseline gap-2" data-testid="measure-row">
          <span className="w-[104px] shrink-0 text-xs text-fg-muted">{row.label}</span>
          <span className={`min-w-0 flex-1 break-words tabular-nums ${row.large ? 'text-[15px] font-semibold' : 'text-xs'}`}>{row.value}</span>
        </div>
      ))}
    </div>
  );
}

// The annotation's text in white on orange, centred on the anchor's screen
// position and lifted above it by its own height plus 8 px; recomputed on
// every camera change and window resize, hidden while the anchor is not
// visible.
export function ViewportLabel({ viewer, anchor, text }: { viewer: MeasureViewer; anchor: Vec3Like; text: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ x: number; y: number; visible: boolean }>(() => viewer.projectToScreen(anchor));
  const [height, setHeight] = useState(0);
  useEffect(() => {
    const update = () => setPos(viewer.projectToScreen(anchor));
    update();
    const stop = viewer.on('camerachange', update);
    window.addEventListener('resize', update);
    return () => {
      stop();
      window.removeEventListener('resize', update);
    };
  }, [viewer, anchor[0], anchor[1], anchor[2]]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => setHeight(ref.current?.offsetHeight ?? 0), [text]);
  if (!pos.visible) return null;
  return createPortal(
    <div
      ref={ref}
      data-testid="measure-label"
      className="pointer-events-none absolute z-10 whitespace-nowrap rounded px-1.5 py-0.5 text-xs font-semibold"
      style={{ left: pos.x, top: pos.y - height - 8, transform: 'translateX(-50%)', background: '#e8590c', color: '#ffffff' }}
    >
      {text}
    </div>,
    viewer.container,
  );
}

export const kMeasureHint = (
  <>
    Select a face, edge or body to measure it; <b>Ctrl/⌘</b>-click a second one for the distance and angle between them.
  </>
);

export function MeasurePanel({ viewer, onClose }: { viewer: MeasureViewer | null; onClose: () => void }) {
  const fn = useMeasureFunction();
  const { selection, models, unit, decimals } = useUi(
    (s) => ({ selection: s.selection, models: s.models, unit: s.prefs.units, decimals: s.prefs.decimals }),
    shallowEqual,
  );
  const fmt = useMemo(() => ({ unit, decimals }), [unit, decimals]);
  const state = useMeasure(fn, selection, revisionKey(models));
  const [copied, setCopied] = useState(false);
  const annotation = useMemo(() => measureAnnotation(state.result, fmt), [state.result, fmt]);

  useEffect(() => {
    viewer?.setMeasureAnnotation(annotation ? annotation.annotation : null);
  }, [viewer, annotation]);
  useEffect(() => () => viewer?.setMeasureAnnotation(null), [viewer]);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(t);
  }, [copied]);

  const copy = () => {
    if (!state.result) return;
    const text = measureReport(state.result, fmt);
    navigator.clipboard?.writeText(text).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  const r = state.result;
  let body: ReactNode = null;
  if (r) {
    const note = approximateNote(r, fmt);
    body = (
      <>
        {readoutBlocks(r, fmt).map((b, i) => (
          <Block key={i} block={b} />
        ))}
        {note && (
          <div className="text-xs text-warn" data-testid="measure-note">
            {note}
          </div>
        )}
      </>
    );
  }

  return (
    <section aria-label="Measure" className="flex w-[288px] flex-col gap-1.5 rounded-ctl border border-line bg-surface p-2 text-fg shadow-float">
      <div className="flex items-center gap-1.5">
        <span className="flex-1 font-semibold">Measure</span>
        {state.loading && <Spinner size={14} />}
        {r && (
          <span {...tooltipAttributes(r.exact ? 'Computed from the exact B-rep geometry' : 'Computed from the display tessellation')}>
            <Badge tone={r.exact ? 'accent' : 'warn'}>{r.exact ? 'Exact' : 'Approx.'}</Badge>
          </span>
        )}
        <button
          type="button"
          disabled={!r}
          aria-label={copied ? 'Copied' : 'Copy measurement'}
          {...tooltipAttributes(copied ? 'Copied' : 'Copy measurement')}
          className="flex items-center gap-1 rounded px-1 text-xs hover:bg-hover disabled:opacity-50"
          onClick={copy}
        >
          <Copy size={13} />
          {copied ? 'Copied' : 'Copy measurement'}
        </button>
        <button type="button" aria-label="Close" {...tooltipAttributes('Close')} className="rounded p-0.5 hover:bg-hover" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      {selection.length === 0 && <div className="text-xs text-fg-muted">{kMeasureHint}</div>}
      {state.error && <div className="text-xs text-danger">{state.error}</div>}
      {body}
      {viewer && annotation && <ViewportLabel viewer={viewer} anchor={annotation.anchor} text={annotation.label} />}
    </section>
  );
}
