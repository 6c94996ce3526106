// The inspector: what is selected, its display-mesh geometry, the mass
// properties of the selected bodies (or the whole active model) and the
// active model's facts.
import { Check, ChevronRight, Copy } from 'lucide-react';
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { type MeasuredEntity, revisionKey, useMeasure, useMeasureFunction } from '../../analysis/measure';
import { useUi } from '../../store/hooks';
import {
  defaultMaterials,
  formatAngle,
  formatArea,
  formatLength,
  formatLengthNumber,
  formatVolume,
  massOf,
  prefsDensity,
  summariseBodies,
  unitFactors,
  unitLabels,
  type Units,
} from '../../store/prefs';
import { activeModel, findBody, splitBodyKey } from '../../store/uiStore';
import type { ModelSummary, SelectionItem } from '../../store/types';
import { formatCount, formatDuration, formatMass, selectionSummary } from '../../ui/format';
import { IconButton, PanelSection, tooltipAttributes } from '../../ui/primitives';
import type { ViewerEngine } from '../../viewer/ViewerEngine';

export interface InspectorPanelProps {
  engine: ViewerEngine | null;
  kernelName?: string;
  onCollapse?: () => void;
  extraSections?: ReactNode;
}

interface UnitFormat {
  unit: Units;
  decimals: number;
}

// The copied form of a number (an id, a mass in grams): six decimals at
// most, trailing zeros dropped.
export function copyNumber(x: number): string {
  const v = Number(x.toFixed(6));
  return String(v === 0 ? 0 : v);
}

// The copied form of a length (1), area (2) or volume (3) in the display
// unit: two decimals more than shown (eight at most), trailing zeros
// dropped, then the unit with its square or cube sign.
export function copyMeasure(mm: number, power: 1 | 2 | 3, o: UnitFormat): string {
  const d = Math.min(8, Math.max(0, o.decimals + 2));
  const v = Number((mm / unitFactors[o.unit] ** power).toFixed(d));
  return `${v === 0 ? 0 : v} ${o.unit}${power === 2 ? '²' : power === 3 ? '³' : ''}`;
}

export const kCopiedMs = 1100;

function CopyButton({ label, value }: { label: string; value: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () => {
    // A refused clipboard changes nothing and shows nothing.
    const done = navigator.clipboard?.writeText(value);
    done?.then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), kCopiedMs);
      },
      () => undefined,
    );
  };
  return (
    <button
      type="button"
      aria-label={`Copy ${label}`}
      className={`shrink-0 text-fg-muted hover:text-fg ${copied ? '' : 'opacity-0 focus:opacity-100 group-hover:opacity-100'}`}
      onClick={copy}
      {...tooltipAttributes(copied ? 'Copied' : 'Copy value')}
    >
      {copied ? <Check size={12} /> : <Copy size={12} />}
    </button>
  );
}

function Row({ label, copy, children }: { label: string; copy?: string | null; children: ReactNode }) {
  return (
    <div className="group flex min-h-[22px] items-start gap-2 px-3 text-xs" data-testid="inspector-row">
      <span className="w-[96px] shrink-0 text-fg-muted">{label}</span>
      <span className="min-w-0 flex-1 break-words">{children}</span>
      {copy != null && <CopyButton label={label} value={copy} />}
    </div>
  );
}

const finite = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);

// A normal's three components with three decimals; a component below
// 5e-13 in magnitude is written 0 (no "-0.000" from round-off).
export function normalText(n: readonly number[]): string {
  return n.map((c) => (Math.abs(c) < 5e-13 ? 0 : c).toFixed(3)).join(', ');
}

const kAxisColours = ['#e0413a', '#3fae49', '#3a6fe0'];

// The box of the bodies: min, max and size per axis, then the extents.
function BoxTable({ box, unit }: { box: { min: readonly number[]; max: readonly number[] }; unit: UnitFormat }) {
  const size = [0, 1, 2].map((i) => box.max[i] - box.min[i]);
  const cell = (mm: number) => formatLengthNumber(mm, unit);
  return (
    <>
      <table className="mx-3 my-1 text-xs" data-testid="bbox-table">
        <thead>
          <tr className="text-fg-muted">
            <th />
            <th className="px-1 text-right font-normal">Min</th>
            <th className="px-1 text-right font-normal">Max</th>
            <th className="px-1 text-right font-normal">Size</th>
          </tr>
        </thead>
        <tbody>
          {['X', 'Y', 'Z'].map((axis, i) => (
            <tr key={axis}>
              <th className="pr-1 text-left font-semibold" style={{ color: kAxisColours[i] }}>
                {axis}
              </th>
              <td className="px-1 text-right tabular-nums">{cell(box.min[i])}</td>
              <td className="px-1 text-right tabular-nums">{cell(box.max[i])}</td>
              <td className="px-1 text-right tabular-nums">{cell(size[i])}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <Row label="Extents" copy={`${size.map((v) => copyMeasure(v, 1, unit).replace(` ${unit.unit}`, '')).join(' x ')} ${unit.unit}`}>
        {size.map((v) => cell(v)).join(' × ')} {unit.unit}
      </Row>
    </>
  );
}

// "{d} g/cm³", three decimals at most, trailing zeros dropped.
export function densityText(d: number): string {
  return `${Number(d.toFixed(3))} g/cm³`;
}

export interface MassFacts {
  material: string | null;
  density: number | null;
  volume: number;
  mass: number | null;
  missingVolumes: number;
  fromBackEnd: boolean;
}

type Body = ModelSummary['bodies'][number];

// From the back end when every body carries a material, a mass and a
// volume; otherwise computed from the chosen density over the bodies with
// a volume.
export function massFacts(bodies: readonly Body[], density: number): MassFacts {
  const known = bodies.length > 0 && bodies.every((b) => typeof b.mass === 'number' && typeof b.volume === 'number' && typeof (b.material as { name?: unknown } | undefined)?.name === 'string');
  if (known) {
    const names = new Set(bodies.map((b) => (b.material as { name: string }).name));
    const volume = bodies.reduce((n, b) => n + (b.volume as number), 0);
    const mass = bodies.reduce((n, b) => n + (b.mass as number), 0);
    const material = names.size === 1 ? [...names][0] : 'Mixed';
    const d =
      names.size === 1 ? ((bodies[0].material as { density?: number }).density ?? null) : volume > 0 ? (mass * 1000) / volume : null;
    return { material, density: d, volume, mass, missingVolumes: 0, fromBackEnd: true };
  }
  const withVolume = bodies.filter((b) => typeof b.volume === 'number' && Number.isFinite(b.volume));
  const volume = withVolume.reduce((n, b) => n + (b.volume as number), 0);
  return { material: null, density, volume, mass: massOf(volume, density), missingVolumes: bodies.length - withVolume.length, fromBackEnd: false };
}

export function missingVolumeWarning(n: number): string {
  return n === 1 ? '1 body has no closed volume (excluded).' : `${n} bodies have no closed volume (excluded).`;
}

const kNone: readonly SelectionItem[] = [];

function refTitle(item: SelectionItem, bodyName: string): string {
  if (item.kind === 'body') return bodyName;
  return `${item.kind === 'face' ? 'Face' : item.kind === 'edge' ? 'Edge' : 'Vertex'} ${item.id}`;
}

export function InspectorPanel({ engine, kernelName, onCollapse, extraSections }: InspectorPanelProps) {
  const model = useUi(activeModel);
  const models = useUi((s) => s.models);
  const selection = useUi((s) => s.selection);
  const prefs = useUi((s) => s.prefs);
  const clientMs = useUi((s) => s.status.clientMs);
  const [material, setMaterial] = useState<string | null>(null);
  const measure = useMeasureFunction();
  const single = selection.length === 1 && (selection[0].kind === 'face' || selection[0].kind === 'edge') ? selection : kNone;
  const measured = useMeasure(measure, single, revisionKey(models));
  const unit = { unit: prefs.units, decimals: prefs.decimals };
  const bodyName = (key: string) => findBody({ models }, key)?.body.name;
  // The display mesh's facts come from the viewer, which takes a rebuilt
  // body after the store has the model's new summary: the panel renders
  // again when the viewer's bodies change, or it shows the old mesh's areas.
  const [, setMeshes] = useState(0);
  useEffect(() => engine?.on('bodieschange', () => setMeshes((n) => n + 1)), [engine]);

  const header = (
    <div className="flex h-8 shrink-0 items-center justify-between px-3 text-xs font-semibold uppercase tracking-wide text-fg-muted">
      <span>Inspector</span>
      {onCollapse && (
        <IconButton label="Hide inspector" kbd="Mod+Alt+2" size={20} onClick={onCollapse}>
          <ChevronRight size={14} />
        </IconButton>
      )}
    </div>
  );
  if (!model) {
    return (
      <section className="flex min-h-0 flex-1 flex-col" aria-label="Inspector" data-testid="inspector">
        {header}
        <div className="p-3 text-xs text-fg-muted">
          <div>Nothing to inspect yet.</div>
          <div>Open a model to see its properties.</div>
        </div>
      </section>
    );
  }

  // Selection.
  let selectionBody: ReactNode;
  if (selection.length === 0) {
    selectionBody = <div className="px-3 py-1 text-xs text-fg-muted">Click a face, edge or vertex in the viewport, or a body in the browser.</div>;
  } else if (selection.length === 1) {
    const item = selection[0];
    const name = bodyName(item.bodyId) ?? item.bodyId;
    selectionBody = (
      <div className="px-3 py-1 text-xs" data-testid="selection-title">
        <div className="font-semibold">{refTitle(item, name)}</div>
        {item.kind !== 'body' && <div className="text-fg-muted">{name}</div>}
      </div>
    );
  } else {
    selectionBody = <div className="px-3 py-1 text-xs">{selectionSummary(selection, bodyName)}</div>;
  }

  // Geometry: the display mesh's facts, and for one face or edge the
  // exact measurement while it is at hand for that entity.
  const exact: MeasuredEntity | null =
    single.length === 1 && measured.result && !measured.loading && measured.result.a.kind === single[0].kind && measured.result.a.id === single[0].id ? measured.result.a : null;
  const geometryNote = exact ? (measured.result!.exact ? 'exact' : 'approx.') : 'display mesh';
  let geometry: ReactNode = null;
  if (selection.length > 0 && engine) {
    const infos = selection.map((s) => engine.getEntityInfo(s as never));
    if (selection.length === 1 && infos[0]) {
      const item = selection[0];
      const info = infos[0] as { area?: number; length?: number; closed?: boolean; point?: number[] | null; triangleCount: number };
      const found = findBody({ models }, item.bodyId);
      const rows: ReactNode[] = [];
      const length = (key: string, label: string, mm: number | undefined) =>
        finite(mm) && rows.push(<Row key={key} label={label} copy={copyMeasure(mm, 1, unit)}>{formatLength(mm, unit)}</Row>);
      const id = (label: string) => rows.push(<Row key="id" label={label} copy={copyNumber(item.id ?? 0)}>{item.id}</Row>);
      const radius = () => {
        if (!exact || !finite(exact.radius)) return;
        length('r', 'Radius', exact.radius);
        length('d', 'Diameter', finite(exact.diameter) ? exact.diameter : 2 * exact.radius);
      };
      if (item.kind === 'vertex' && info.point) {
        ['X', 'Y', 'Z'].forEach((axis, i) => length(axis, axis, info.point![i]));
        id('Vertex id');
      } else if (item.kind === 'face') {
        const area = exact && finite(exact.area) ? exact.area : info.area;
        rows.push(<Row key="a" label="Area" copy={finite(area) ? copyMeasure(area, 2, unit) : null}>{formatArea(area, unit)}</Row>);
        if (exact) rows.push(<Row key="s" label="Surface">{exact.geometry}</Row>);
        radius();
        if (exact?.normal) rows.push(<Row key="n" label="Normal" copy={normalText(exact.normal)}>{normalText(exact.normal)}</Row>);
        id('Face id');
        rows.push(<Row key="t" label="Triangles" copy={copyNumber(info.triangleCount)}>{formatCount(info.triangleCount)}</Row>);
      } else if (item.kind === 'edge') {
        const len = exact && finite(exact.length) ? exact.length : info.length;
        rows.push(<Row key="l" label="Length" copy={finite(len) ? copyMeasure(len, 1, unit) : null}>{formatLength(len, unit)}</Row>);
        if (exact) rows.push(<Row key="c" label="Curve">{exact.geometry}</Row>);
        radius();
        if (exact && finite(exact.sweepDegrees)) rows.push(<Row key="sw" label="Sweep" copy={copyNumber(exact.sweepDegrees)}>{formatAngle(exact.sweepDegrees)}</Row>);
        rows.push(<Row key="cl" label="Closed">{info.closed ? 'Yes (loop)' : 'No'}</Row>);
        id('Edge id');
      } else if (found) {
        const volume = found.body.volume;
        rows.push(
          <Row key="a" label="Surface area" copy={finite(info.area) ? copyMeasure(info.area, 2, unit) : null}>{formatArea(info.area, unit)}</Row>,
          <Row key="v" label="Volume" copy={finite(volume) ? copyMeasure(volume, 3, unit) : null}>{formatVolume(volume, unit)}</Row>,
          <Row key="f" label="Faces">{formatCount(found.body.faceCount)}</Row>,
          <Row key="e" label="Edges">{formatCount(found.body.edgeCount)}</Row>,
          <Row key="t" label="Triangles">{formatCount(found.body.triangleCount)}</Row>,
        );
      }
      if (item.kind !== 'body') rows.push(<Row key="b" label="Body">{found?.body.name ?? item.bodyId}</Row>);
      geometry = rows;
    } else {
      const faces = selection.map((s, i) => ({ s, info: infos[i] as { area?: number; length?: number } | null }));
      const faceItems = faces.filter((f) => f.s.kind === 'face');
      const edgeItems = faces.filter((f) => f.s.kind === 'edge');
      const bodyItems = faces.filter((f) => f.s.kind === 'body');
      const sum = (list: typeof faces, k: 'area' | 'length') => list.reduce((n, f) => n + (f.info?.[k] ?? 0), 0);
      geometry = (
        <>
          {faceItems.length > 0 && <Row label={`Area (${faceItems.length} faces)`} copy={copyMeasure(sum(faceItems, 'area'), 2, unit)}>{formatArea(sum(faceItems, 'area'), unit)}</Row>}
          {edgeItems.length > 0 && <Row label={`Length (${edgeItems.length} edges)`} copy={copyMeasure(sum(edgeItems, 'length'), 1, unit)}>{formatLength(sum(edgeItems, 'length'), unit)}</Row>}
          {faceItems.length === 0 && bodyItems.length > 0 && <Row label={`Area (${bodyItems.length} bodies)`} copy={copyMeasure(sum(bodyItems, 'area'), 2, unit)}>{formatArea(sum(bodyItems, 'area'), unit)}</Row>}
        </>
      );
    }
  }

  // Mass properties.
  const selectedKeys = [...new Set(selection.map((s) => s.bodyId))];
  const massBodies: Body[] =
    selection.length > 0
      ? selectedKeys.map((k) => findBody({ models }, k)?.body).filter((b): b is Body => b !== undefined)
      : model.bodies;
  const chosen = material ?? prefs.material;
  const density = chosen === 'custom' ? prefs.customDensity : prefsDensity({ material: chosen, customDensity: prefs.customDensity });
  const mass = massFacts(massBodies, density);
  // The box of the bodies concerned; none without bodies.
  const box = massBodies.length > 0 ? (summariseBodies(massBodies, density).box ?? model.bbox) : null;

  return (
    <section className="flex min-h-0 flex-1 flex-col overflow-auto" aria-label="Inspector" data-testid="inspector">
      {header}
      {extraSections}
      <PanelSection title="Selection" meta={selection.length}>
        {selectionBody}
      </PanelSection>
      {geometry && (
        <PanelSection title="Geometry" meta={geometryNote}>
          {geometry}
        </PanelSection>
      )}
      <PanelSection title="Mass properties" meta={selection.length > 0 ? `${selectedKeys.length} selected` : 'Model'}>
        {mass.fromBackEnd ? (
          <Row label="Material">{mass.material}</Row>
        ) : (
          <Row label="Material">
            <select aria-label="Material" className="w-full bg-transparent" value={chosen} onChange={(e) => setMaterial(e.target.value)}>
              {defaultMaterials.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.name}
                </option>
              ))}
              <option value="custom">Custom</option>
            </select>
          </Row>
        )}
        {mass.density !== null && <Row label="Density">{densityText(mass.density)}</Row>}
        <Row label="Mass" copy={finite(mass.mass) ? copyNumber(mass.mass) : null}>{formatMass(mass.mass)}</Row>
        <Row label="Volume" copy={copyMeasure(mass.volume, 3, unit)}>{formatVolume(mass.volume, unit)}</Row>
        {mass.missingVolumes > 0 && <div className="px-3 text-xs text-warn">{missingVolumeWarning(mass.missingVolumes)}</div>}
        {box && <BoxTable box={box} unit={unit} />}
      </PanelSection>
      <PanelSection title="Model info">
        <div className="px-3 py-1 text-xs font-semibold" data-testid="inspector-model-name">
          {model.name}
        </div>
        {model.kind === 'part' && <Row label="Type">Parametric part · revision {model.revision ?? 0}</Row>}
        <Row label="Source">{model.sourcePath ? model.sourcePath : model.kind === 'part' ? 'Not saved yet' : '—'}</Row>
        <Row label="Units">{prefs.units === 'mm' ? 'Millimeters (mm)' : `mm · shown in ${unitLabels[prefs.units].toLowerCase()}`}</Row>
        <Row label="Bodies">{formatCount(model.bodies.length)}</Row>
        <Row label="Triangles">{formatCount(model.bodies.reduce((n, b) => n + (b.triangleCount ?? 0), 0))}</Row>
        <Row label="Kernel load">{formatDuration(model.loadMs)}</Row>
        {clientMs !== null && <Row label="Viewer load">{formatDuration(clientMs)}</Row>}
        {kernelName && <Row label="Kernel">{kernelName}</Row>}
        <Row label="Warnings">
          {model.warnings.length === 0 ? (model.kind === 'part' ? 'No warnings.' : 'No import warnings.') : model.warnings.length}
        </Row>
        {model.warnings.map((w, i) => (
          <div key={i} className="px-3 text-xs text-warn">
            {w}
          </div>
        ))}
        {(model.notices ?? [])
          .filter((n) => n.severity === 'info')
          .map((n, i) => (
            <div key={`n${i}`} className="px-3 text-xs text-fg-muted" title={(n.bodies ?? []).map((b) => splitBodyKey(b).bodyId).join(', ')}>
              {n.message}
            </div>
          ))}
      </PanelSection>
    </section>
  );
}
