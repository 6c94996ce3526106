// The inspector: what is selected, its display-mesh geometry, the mass
// properties of the selected bodies (or the whole active model) and the
// active model's facts.
import { ChevronRight } from 'lucide-react';
import { type ReactNode, useState } from 'react';
import { useUi } from '../../store/hooks';
import { defaultMaterials, formatArea, formatLength, formatVolume, massOf, prefsDensity, unitLabels } from '../../store/prefs';
import { activeModel, findBody, splitBodyKey } from '../../store/uiStore';
import type { ModelSummary, SelectionItem } from '../../store/types';
import { formatCount, formatDuration, formatMass, selectionSummary } from '../../ui/format';
import { IconButton, PanelSection } from '../../ui/primitives';
import type { ViewerEngine } from '../../viewer/ViewerEngine';

export interface InspectorPanelProps {
  engine: ViewerEngine | null;
  kernelName?: string;
  onCollapse?: () => void;
  extraSections?: ReactNode;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex min-h-[22px] items-start gap-2 px-3 text-xs" data-testid="inspector-row">
      <span className="w-[96px] shrink-0 text-fg-muted">{label}</span>
      <span className="min-w-0 flex-1 break-words">{children}</span>
    </div>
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
  const unit = { unit: prefs.units, decimals: prefs.decimals };
  const bodyName = (key: string) => findBody({ models }, key)?.body.name;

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

  // Geometry from the display mesh.
  let geometry: ReactNode = null;
  if (selection.length > 0 && engine) {
    const infos = selection.map((s) => engine.getEntityInfo(s as never));
    if (selection.length === 1 && infos[0]) {
      const item = selection[0];
      const info = infos[0] as { area?: number; length?: number; closed?: boolean; point?: number[]; triangleCount: number };
      const found = findBody({ models }, item.bodyId);
      const rows: ReactNode[] = [];
      if (item.kind === 'vertex' && info.point) {
        rows.push(<Row key="x" label="X">{formatLength(info.point[0], unit)}</Row>, <Row key="y" label="Y">{formatLength(info.point[1], unit)}</Row>, <Row key="z" label="Z">{formatLength(info.point[2], unit)}</Row>, <Row key="id" label="Vertex id">{item.id}</Row>);
      } else if (item.kind === 'face') {
        rows.push(<Row key="a" label="Area">{formatArea(info.area, unit)}</Row>, <Row key="id" label="Face id">{item.id}</Row>, <Row key="t" label="Triangles">{formatCount(info.triangleCount)}</Row>);
      } else if (item.kind === 'edge') {
        rows.push(<Row key="l" label="Length">{formatLength(info.length, unit)}</Row>, <Row key="c" label="Closed">{info.closed ? 'Yes (loop)' : 'No'}</Row>, <Row key="id" label="Edge id">{item.id}</Row>);
      } else if (found) {
        rows.push(
          <Row key="a" label="Surface area">{formatArea(info.area, unit)}</Row>,
          <Row key="v" label="Volume">{formatVolume(found.body.volume, unit)}</Row>,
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
      geometry = (
        <>
          {faceItems.length > 0 && <Row label={`Area (${faceItems.length} faces)`}>{formatArea(faceItems.reduce((n, f) => n + (f.info?.area ?? 0), 0), unit)}</Row>}
          {edgeItems.length > 0 && <Row label={`Length (${edgeItems.length} edges)`}>{formatLength(edgeItems.reduce((n, f) => n + (f.info?.length ?? 0), 0), unit)}</Row>}
          {faceItems.length === 0 && bodyItems.length > 0 && <Row label={`Area (${bodyItems.length} bodies)`}>{formatArea(bodyItems.reduce((n, f) => n + (f.info?.area ?? 0), 0), unit)}</Row>}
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
  const box = model.bbox;

  return (
    <section className="flex min-h-0 flex-1 flex-col overflow-auto" aria-label="Inspector" data-testid="inspector">
      {header}
      {extraSections}
      <PanelSection title="Selection" meta={selection.length}>
        {selectionBody}
      </PanelSection>
      {geometry && (
        <PanelSection title="Geometry" meta="display mesh">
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
        <Row label="Mass">{formatMass(mass.mass)}</Row>
        <Row label="Volume">{formatVolume(mass.volume, unit)}</Row>
        {mass.missingVolumes > 0 && <div className="px-3 text-xs text-warn">{missingVolumeWarning(mass.missingVolumes)}</div>}
        {box && (
          <Row label="Extents">
            {[0, 1, 2].map((i) => formatLength(box.max[i] - box.min[i], { ...unit }).replace(` ${unit.unit}`, '')).join(' × ')} {unit.unit}
          </Row>
        )}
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
