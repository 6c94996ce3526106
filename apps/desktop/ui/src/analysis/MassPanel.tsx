// The mass-properties panel: material, density, mass, volume and box of the
// selected bodies, or of every open body, from the models' body summaries.
// It never calls the back end; the material chosen here lives only as long
// as the panel.
import { X } from 'lucide-react';
import { useState } from 'react';
import { densityText, massFacts } from '../shell/inspector/InspectorPanel';
import { shallowEqual, useUi } from '../store/hooks';
import { defaultMaterials, formatLengthNumber, formatVolume, summariseBodies } from '../store/prefs';
import type { BodySummary, ModelSummary, SelectionItem } from '../store/types';
import { activeModel, findBody } from '../store/uiStore';
import { formatMass } from '../ui/format';
import { tooltipAttributes } from '../ui/primitives';
import type { LengthFormat } from './measure';

// The distinct bodies of the selection; every body of every open model
// when the selection names none.
export function massBodies(models: readonly ModelSummary[], selection: readonly SelectionItem[]): { bodies: BodySummary[]; selected: boolean } {
  const seen = new Set<string>();
  const bodies: BodySummary[] = [];
  for (const item of selection) {
    if (seen.has(item.bodyId)) continue;
    seen.add(item.bodyId);
    const hit = findBody({ models: models as ModelSummary[] }, item.bodyId);
    if (hit) bodies.push(hit.body);
  }
  if (bodies.length > 0) return { bodies, selected: true };
  return { bodies: models.flatMap((m) => m.bodies), selected: false };
}

export function massCaption(n: number, selected: boolean, models: readonly ModelSummary[], active: ModelSummary | null): string {
  if (selected) return n === 1 ? '1 selected body' : `${n} selected bodies`;
  return active && models.length === 1 ? `All bodies · ${active.name}` : 'All bodies';
}

// The size of the union of the boxes per axis, with min(decimals, 2)
// decimals, joined by " × ", then the unit.
export function boxSizeText(bodies: readonly BodySummary[], fmt: LengthFormat): string | null {
  const size = summariseBodies(bodies, 1).size;
  if (!size) return null;
  const f = { unit: fmt.unit, decimals: Math.min(fmt.decimals, 2) };
  return `${size.map((v) => formatLengthNumber(v, f)).join(' × ')} ${fmt.unit}`;
}

export function openBodiesWarning(n: number): string {
  return n === 1 ? '1 open body excluded.' : `${n} open bodies excluded.`;
}

function Row({ label, value, large }: { label: string; value: string; large?: boolean }) {
  return (
    <div className="flex items-baseline gap-2" data-testid="mass-row">
      <span className="w-[96px] shrink-0 text-xs text-fg-muted">{label}</span>
      <span className={`min-w-0 flex-1 tabular-nums ${large ? 'text-[15px] font-semibold' : 'text-xs'}`}>{value}</span>
    </div>
  );
}

export function MassPanel({ onClose }: { onClose: () => void }) {
  const { models, selection, active, prefs } = useUi(
    (s) => ({ models: s.models, selection: s.selection, active: activeModel(s), prefs: s.prefs }),
    shallowEqual,
  );
  const [material, setMaterial] = useState(prefs.material);
  const fmt = { unit: prefs.units, decimals: prefs.decimals };
  const { bodies, selected } = massBodies(models, selection);
  const known = defaultMaterials.find((m) => m.id === material);
  const chosen = material === 'custom' ? 'custom' : (known ?? defaultMaterials[0]).id;
  const density = chosen === 'custom' ? prefs.customDensity : (known ?? defaultMaterials[0]).density;
  const facts = massFacts(bodies, density);
  const box = boxSizeText(bodies, fmt);

  return (
    <section aria-label="Mass properties" className="flex w-[272px] flex-col gap-1.5 rounded-ctl border border-line bg-surface p-2 text-fg shadow-float">
      <div className="flex items-center gap-1">
        <span className="flex-1 font-semibold">Mass properties</span>
        <button type="button" aria-label="Close" {...tooltipAttributes('Close')} className="rounded p-0.5 hover:bg-hover" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className="text-xs text-fg-muted" data-testid="mass-caption">
        {massCaption(bodies.length, selected, models, active)}
      </div>
      {facts.fromBackEnd ? (
        <Row label="Material" value={facts.material ?? ''} />
      ) : (
        <label className="flex items-center gap-2">
          <span className="w-[96px] shrink-0 text-xs text-fg-muted">Material</span>
          <select aria-label="Material" className="h-6 min-w-0 flex-1 rounded border border-line bg-surface text-xs" value={chosen} onChange={(e) => setMaterial(e.target.value)}>
            {defaultMaterials.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name}
              </option>
            ))}
            <option value="custom">{`Custom (${prefs.customDensity} g/cm³)`}</option>
          </select>
        </label>
      )}
      {facts.density !== null && <Row label="Density" value={densityText(facts.density)} />}
      <Row label="Mass" value={formatMass(facts.mass)} large />
      <Row label="Volume" value={formatVolume(facts.volume, fmt)} />
      {box && <Row label="Bounding box" value={box} />}
      {facts.missingVolumes > 0 && <div className="text-xs text-warn">{openBodiesWarning(facts.missingVolumes)}</div>}
    </section>
  );
}
