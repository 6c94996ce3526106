// The floating "Appearance" panel: the material (mass and default look) and
// the display appearance of the active part, its selected bodies or faces.
// Appearance edits show in the viewer at once and are committed after a
// short pause (at once for a swatch, a hex entry or a finish).
import { Check, Palette, Plus, RotateCcw, Trash2 } from 'lucide-react';
import { FloatingPanel } from '../FloatingPanel';
import { useEffect, useMemo, useRef, useState } from 'react';
import { shallowEqual, useUi, useUiStore } from '../../store/hooks';
import { upsertCustomMaterial } from '../../store/prefs';
import type { SelectionItem } from '../../store/types';
import { activeModel, bodyKey } from '../../store/uiStore';
import { Button, tooltipAttributes } from '../../ui/primitives';
import { finishes, parseColour, type Appearance, type Finish } from '../appearance';
import { materialAppearance, materialCatalogue, materialLabel, searchMaterials, type CatalogueMaterial } from '../materials';
import { usePartController } from '../PartContext';
import { isPartState, type ReportBody } from '../partState';
import {
  appearanceOperations,
  appearanceTarget,
  categoryHeadings,
  customMaterialError,
  customMaterialRecord,
  finishOrder,
  hexEntry,
  isCurrentMaterial,
  kCommitDelayMs,
  kDefaultShownColour,
  materialOperations,
  patchToSend,
  previewLooks,
  shownAppearance,
  swatchBackground,
  swatches,
  targetLabel,
  type AppearancePatch,
  type ApplyTo,
} from './appearanceLogic';

export interface AppearanceViewer {
  setBodyAppearance(key: string, appearance: never, faceAppearances: never, fallbackColor?: string | null): void;
  getFacePoint(ref: SelectionItem): readonly number[] | null;
}

const kNoPart = 'Activate a part to set its material and appearance. Assemblies use their parts\' materials (component overrides: AI tools or the assembly document).';

export function AppearancePanel({ engine, onClose }: { engine: AppearanceViewer | null; onClose: () => void }) {
  const store = useUiStore();
  const controller = usePartController();
  const { model, state, selection, touch, customMaterials, bodyColors } = useUi((s) => {
    const m = activeModel(s);
    const st = m?.kind === 'part' ? s.parts[m.modelId] : undefined;
    return {
      model: m?.kind === 'part' ? m : null,
      state: isPartState(st) ? st : null,
      selection: s.selection,
      touch: s.touchMode,
      customMaterials: s.prefs.customMaterials,
      bodyColors: s.bodyColors,
    };
  }, shallowEqual);
  const [applyTo, setApplyTo] = useState<ApplyTo>('faces');
  const [pending, setPending] = useState<AppearancePatch>({});
  const pendingRef = useRef<AppearancePatch>({});
  const timer = useRef<number | null>(null);
  const [query, setQuery] = useState('');
  const [customOpen, setCustomOpen] = useState(false);
  const modelId = model?.modelId ?? '';
  const target = useMemo(() => appearanceTarget(selection, modelId, (i) => engine?.getFacePoint(i) ?? null, applyTo), [selection, modelId, engine, applyTo]);
  const revision = state?.report.revision ?? -1;
  const targetKey = JSON.stringify([target.kind, target.bodies, target.faces]);

  const cancelTimer = () => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  };
  // Pending values belong to one target of one revision.
  useEffect(() => {
    cancelTimer();
    pendingRef.current = {};
    setPending({});
  }, [targetKey, revision]);
  useEffect(() => cancelTimer, []);

  if (!model || !state) {
    return (
      <PanelFrame title="Appearance" touch={touch} onClose={onClose}>
        <p className="text-xs text-fg-muted">{kNoPart}</p>
      </PanelFrame>
    );
  }

  const doc = state.document;
  const bodies = state.report.bodies;
  const bodyOf = (id: string) => bodies.find((b) => b.bodyId === id) ?? null;
  const firstBody = target.kind === 'part' ? (bodies[0] ?? null) : bodyOf(target.bodies[0]);
  const firstFaces = firstBody ? (target.faces[firstBody.bodyId] ?? []) : [];
  const colourOf = (b: ReportBody) => bodyColors[bodyKey(modelId, b.bodyId)] ?? kDefaultShownColour;
  const affected = target.kind === 'part' ? bodies : target.bodies.map(bodyOf).filter((b): b is ReportBody => b !== null);
  const styles = (doc.bodyStyles ?? {}) as Record<string, { material?: unknown; appearance?: unknown }>;

  // Material shown: the report's for the first target body, else the document's label.
  const docMaterial = target.kind === 'part' ? doc.material : (firstBody && styles[firstBody.bodyId]?.material) ?? doc.material;
  const reportMaterial = firstBody?.material as { name?: unknown; density?: unknown } | undefined;
  const materialText =
    typeof reportMaterial?.name === 'string' && typeof reportMaterial.density === 'number'
      ? `${reportMaterial.name} · ${Number(reportMaterial.density.toFixed(3))} g/cm³`
      : materialLabel(docMaterial);

  const shown: Appearance = { ...shownAppearance(target.kind, firstBody, firstBody ? colourOf(firstBody) : null, firstFaces) };
  for (const [k, v] of Object.entries(pending)) if (v !== undefined && v !== null) (shown as unknown as Record<string, unknown>)[k] = v;
  if (pending.finish !== undefined && typeof pending.finish === 'string' && pending.finish in finishes) {
    const f = finishes[pending.finish as Finish];
    if (pending.roughness === null) shown.roughness = f.roughness;
    if (pending.clearcoat === null) shown.clearcoat = f.clearcoat;
  }
  const shownColour = parseColour(shown.color) ?? kDefaultShownColour;

  const hasOwn =
    target.kind === 'part'
      ? doc.appearance !== undefined && doc.appearance !== null
      : target.bodies.some((b) => styles[b]?.appearance !== undefined && styles[b]?.appearance !== null) ||
        (target.kind === 'faces' &&
          affected.some((b) => (b.faceAppearances ?? []).some((e) => ((e as { faceIds?: number[] }).faceIds ?? []).some((id) => (target.faces[b.bodyId] ?? []).includes(id)))));

  const preview = (patch: AppearancePatch) => {
    if (!engine) return;
    for (const b of affected) {
      const looks = previewLooks(target.kind, b, colourOf(b), patch, target.faces[b.bodyId] ?? []);
      engine.setBodyAppearance(bodyKey(modelId, b.bodyId), looks.base as never, looks.faces as never, colourOf(b));
    }
  };
  const commit = () => {
    cancelTimer();
    const patch = pendingRef.current;
    if (Object.keys(patch).length === 0 || !controller) return;
    pendingRef.current = {};
    void controller.apply(modelId, appearanceOperations(target, patchToSend(patch)));
  };
  const change = (patch: AppearancePatch, now = false) => {
    const merged = { ...pendingRef.current, ...patch };
    pendingRef.current = merged;
    setPending(merged);
    preview(merged);
    cancelTimer();
    if (now) commit();
    else timer.current = window.setTimeout(commit, kCommitDelayMs);
  };
  const reset = () => {
    cancelTimer();
    pendingRef.current = {};
    setPending({});
    if (controller) void controller.apply(modelId, appearanceOperations(target, null));
  };
  const setMaterial = (material: unknown) => {
    if (controller) void controller.apply(modelId, materialOperations(target, material));
  };

  const customs = customMaterials as unknown as CatalogueMaterial[];
  const found = searchMaterials(query, [...materialCatalogue, ...customs]);
  const groups: [string, CatalogueMaterial[]][] = [];
  for (const m of found) {
    const g = groups.find(([c]) => c === m.category);
    if (g) g[1].push(m);
    else groups.push([m.category, [m]]);
  }
  const somethingSelected = target.kind !== 'part' || selection.some((i) => i.bodyId.startsWith(`${modelId}/`));
  const faceSelected = selection.some((i) => i.kind === 'face' && i.bodyId.startsWith(`${modelId}/`));

  return (
    <PanelFrame title={`Appearance · ${model.name}`} touch={touch} onClose={onClose}>
      <div className="flex items-center gap-2" role="radiogroup" aria-label="Apply to">
        <span className="text-xs text-fg-muted">Apply to</span>
        {(
          [
            ['part', 'Part', 'Every body of the part', true],
            ['bodies', 'Bodies', 'The selected bodies', somethingSelected],
            ['faces', 'Faces', 'The selected faces (appearance only)', faceSelected],
          ] as const
        ).map(([value, label, tip, enabled]) => {
          const checked = value === 'part' ? target.kind === 'part' : value === 'bodies' ? target.kind === 'body' : target.kind === 'faces';
          return (
            <label key={value} className={`flex items-center gap-1 text-xs ${enabled ? '' : 'opacity-50'}`} {...tooltipAttributes(tip)}>
              <input type="radio" name="apply-to" checked={checked} disabled={!enabled} onChange={() => setApplyTo(value)} />
              {label}
            </label>
          );
        })}
        <span className="flex-1 text-right text-xs text-fg-muted" data-testid="appearance-target">
          {targetLabel(target)}
        </span>
      </div>

      <section aria-label="Material" className="flex flex-col gap-1">
        <div className="flex items-center justify-between text-xs font-semibold">
          <span>Material</span>
          <span className="font-normal text-fg-muted" data-testid="appearance-material">
            {materialText}
          </span>
        </div>
        {target.kind === 'faces' && <p className="text-[11px] text-fg-muted">Materials apply to whole bodies; picking one here sets it on the selected faces&apos; bodies.</p>}
        <input
          aria-label="Search materials"
          placeholder="Search materials (e.g. aluminium, nylon, delrin)"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          className="h-7 rounded-ctl border border-line bg-surface px-2 text-xs"
        />
        <div className="overflow-y-auto" style={{ maxHeight: 190 }} role="list" aria-label="Materials">
          {found.length === 0 && <p className="px-1 text-xs text-fg-muted">No material matches “{query}”.</p>}
          {groups.map(([category, list]) => (
            <div key={category}>
              <div className="px-1 pt-1 text-[11px] font-semibold text-fg-muted">{categoryHeadings[category] ?? category}</div>
              {list.map((m) => {
                const look = materialAppearance(m);
                const current = isCurrentMaterial(docMaterial, m);
                return (
                  <button
                    key={m.id}
                    type="button"
                    role="listitem"
                    data-material={m.id}
                    className="flex w-full items-center gap-2 rounded px-1 py-0.5 text-left text-xs hover:bg-hover"
                    onClick={() => setMaterial(m.category === ('custom' as string) ? { ...m } : m.id)}
                  >
                    <span className="inline-block h-3 w-3 shrink-0 rounded-full border border-line" style={{ background: swatchBackground(look.color, look.metalness) }} />
                    <span className="flex-1 truncate">{m.name}</span>
                    <span className="text-fg-muted">{m.density} g/cm³</span>
                    {current && <Check size={12} aria-label="Current material" />}
                  </button>
                );
              })}
            </div>
          ))}
        </div>
        <div className="flex gap-1">
          <Button size="sm" variant="ghost" onClick={() => setCustomOpen((o) => !o)}>
            <Plus size={12} /> Custom…
          </Button>
          {docMaterial !== undefined && docMaterial !== null && (
            <Button size="sm" variant="ghost" onClick={() => setMaterial(null)}>
              <Trash2 size={12} /> Remove material
            </Button>
          )}
        </div>
        {customOpen && (
          <CustomMaterialForm
            onCancel={() => setCustomOpen(false)}
            onSave={(record) => {
              store.setPrefs({ customMaterials: upsertCustomMaterial(store.getState().prefs.customMaterials, record) });
              setCustomOpen(false);
              setMaterial({ ...record });
            }}
          />
        )}
      </section>

      <section aria-label="Colour & finish" className="flex flex-col gap-1">
        <div className="flex items-center justify-between text-xs font-semibold">
          <span>Colour &amp; finish</span>
          {hasOwn && (
            <Button size="sm" variant="ghost" {...tooltipAttributes('Remove this appearance (the material\u2019s look shows again)')} onClick={reset}>
              <RotateCcw size={12} /> Reset
            </Button>
          )}
        </div>
        <div className="flex items-center gap-2">
          <input type="color" aria-label="Colour" value={shownColour} onChange={(e) => change({ color: e.target.value })} className="h-7 w-10" />
          <HexField colour={shownColour} onCommit={(c) => change({ color: c }, true)} />
        </div>
        <div className="flex flex-wrap gap-1">
          {swatches.map((s) => (
            <button
              key={s.name}
              type="button"
              aria-label={s.name}
              {...tooltipAttributes(s.name)}
              className={`h-5 w-5 rounded-full border ${shownColour === s.color ? 'ring-2 ring-accent' : 'border-line'}`}
              style={{ background: s.color }}
              onClick={() => change({ color: s.color }, true)}
            />
          ))}
        </div>
        <div className="grid grid-cols-3 gap-1">
          {finishOrder.map((f) => (
            <Button
              key={f}
              size="sm"
              variant={shown.finish === f ? 'primary' : 'secondary'}
              aria-pressed={shown.finish === f}
              {...tooltipAttributes(finishes[f].hint)}
              onClick={() => change({ finish: f, roughness: null, clearcoat: null }, true)}
            >
              {finishes[f].label}
            </Button>
          ))}
        </div>
        {(
          [
            ['metalness', 'Metalness', '0 = paint / plastic, 1 = bare metal', 0],
            ['roughness', 'Roughness', '0 = mirror, 1 = fully diffuse', 0],
            ['clearcoat', 'Clear coat', 'Lacquer layer over the colour', 0],
            ['opacity', 'Opacity', 'Below 1 is see-through (glass, clear plastic)', 0.05],
          ] as const
        ).map(([field, label, tip, min]) => (
          <label key={field} className="flex items-center gap-2 text-xs" {...tooltipAttributes(tip)}>
            <span className="w-20 shrink-0">{label}</span>
            <input
              type="range"
              aria-label={label}
              min={min}
              max={1}
              step={0.01}
              value={shown[field]}
              className="min-w-0 flex-1"
              onChange={(e) => change({ [field]: Number(e.target.value) })}
            />
            <span className="w-9 text-right tabular-nums">{shown[field].toFixed(2)}</span>
          </label>
        ))}
      </section>
      <p className="text-[11px] text-fg-muted">Appearance is display only: geometry and mass never change. Render mode shows it with studio lighting.</p>
    </PanelFrame>
  );
}

function PanelFrame({ title, touch, onClose, children }: { title: string; touch: boolean; onClose: () => void; children: React.ReactNode }) {
  return (
    <FloatingPanel name="Appearance" testId="appearance-panel" title={title} icon={<Palette size={14} />} width={touch ? 380 : 320} reserve={200} onClose={onClose}>
      {children}
    </FloatingPanel>
  );
}

function HexField({ colour, onCommit }: { colour: string; onCommit: (c: string) => void }) {
  const [text, setText] = useState(colour);
  useEffect(() => setText(colour), [colour]);
  return (
    <input
      aria-label="Colour hex"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key !== 'Enter') return;
        const c = hexEntry(text);
        if (c) onCommit(c);
      }}
      className="h-7 w-24 rounded-ctl border border-line bg-surface px-2 font-mono text-xs"
    />
  );
}

function CustomMaterialForm({ onCancel, onSave }: { onCancel: () => void; onSave: (record: ReturnType<typeof customMaterialRecord>) => void }) {
  const [name, setName] = useState('');
  const [density, setDensity] = useState('1.0');
  const [colour, setColour] = useState('#9aa1a8');
  const [metal, setMetal] = useState(false);
  const error = customMaterialError(name, density);
  return (
    <div className="flex flex-col gap-1 rounded border border-line p-1" role="group" aria-label="Custom material">
      <input aria-label="Name" placeholder="Name (e.g. PU foam)" value={name} onChange={(e) => setName(e.target.value)} className="h-7 rounded-ctl border border-line bg-surface px-2 text-xs" />
      <div className="flex items-center gap-1 text-xs">
        <input aria-label="Density" value={density} onChange={(e) => setDensity(e.target.value)} className="h-7 w-20 rounded-ctl border border-line bg-surface px-2" />
        <span>g/cm³</span>
        <input type="color" aria-label="Default colour" value={colour} onChange={(e) => setColour(e.target.value)} className="h-7 w-10" />
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={metal} onChange={(e) => setMetal(e.target.checked)} /> Metal
        </label>
      </div>
      <div className="flex justify-end gap-1">
        <Button size="sm" variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button size="sm" variant="primary" disabled={error !== null} onClick={() => onSave(customMaterialRecord(name, Number(density), colour, metal))}>
          Save &amp; assign
        </Button>
      </div>
    </div>
  );
}
