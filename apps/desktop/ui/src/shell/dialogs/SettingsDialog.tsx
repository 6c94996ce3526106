// The settings dialog: every control writes its preference into the store
// at once (the preference sync writes the record to the program).
import { type ReactNode, useState } from 'react';
import { useUi, useUiStore } from '../../store/hooks';
import {
  arrowStepChoices,
  autosaveChoices,
  autosaveLabel,
  defaultMaterials,
  formatLength,
  type NavPreset,
  type Prefs,
  unitLabels,
  type Units,
  viewTransitionChoices,
} from '../../store/prefs';
import { KeymapEditor, type KeymapCommand } from '../../ui/KeymapEditor';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button, SegmentedChoice } from '../../ui/primitives';
import { kNavPresetLabels, kNavPresets } from '../../viewer/input';

export type SettingsTabId = 'general' | 'mouse' | 'keyboard';

const kMaxCustomDensity = 25;

// The custom density a text gives, or null when it leaves the preference.
export function customDensityOf(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const v = Number(t);
  return Number.isFinite(v) && v > 0 && v <= kMaxCustomDensity ? v : null;
}

// The choice shown for a stored transition between choices: the nearest.
export function nearestTransition(seconds: number): number {
  let best: number = viewTransitionChoices[0].value;
  for (const c of viewTransitionChoices) if (Math.abs(c.value - seconds) < Math.abs(best - seconds)) best = c.value;
  return best;
}

export function wheelHint(preset: NavPreset): string {
  const label = kNavPresetLabels[preset].label;
  return `Zoom centres on the pointer. ${label} default: rolling the wheel forward zooms ${preset === 'solidworks' ? 'out' : 'in'}; this option reverses it.`;
}

function Row({ label, hint, children }: { label: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-start gap-2 py-1.5">
      <div className="shrink-0 pt-1 text-fg-muted" style={{ width: 132 }}>
        {label}
      </div>
      <div className="min-w-0 flex-1">
        {children}
        {hint && <div className="mt-0.5 text-xs text-fg-subtle">{hint}</div>}
      </div>
    </div>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <div className="mb-1 mt-3 border-b border-line pb-0.5 text-[11px] font-semibold uppercase tracking-wide text-fg-subtle first:mt-0">{children}</div>;
}

function Select<T extends string | number>({ label, value, options, onChange }: { label: string; value: T; options: readonly { value: T; label: string }[]; onChange: (v: T) => void }) {
  return (
    <select
      aria-label={label}
      value={String(value)}
      onChange={(e) => {
        const chosen = options.find((o) => String(o.value) === e.target.value);
        if (chosen) onChange(chosen.value);
      }}
      className="h-7 rounded-ctl border border-line bg-surface px-1 text-fg"
    >
      {options.map((o) => (
        <option key={String(o.value)} value={String(o.value)}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-center gap-2 pt-1">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

function GeneralTab({ prefs, set }: { prefs: Prefs; set: (p: Partial<Prefs>) => void }) {
  const [density, setDensity] = useState(String(prefs.customDensity));
  const example = formatLength(25.4, { unit: prefs.units, decimals: prefs.decimals });
  return (
    <>
      <Heading>Units</Heading>
      <Row label="Display units" hint={`Models are stored in millimetres. Number fields also accept a unit, e.g. 1.5in or 20mm; example: 25.4 mm = ${example}.`}>
        <SegmentedChoice<Units>
          label="Display units"
          value={prefs.units}
          options={(['mm', 'cm', 'm', 'in'] as const).map((u) => ({ value: u, label: u, tip: unitLabels[u] }))}
          onChange={(units) => set({ units })}
        />
      </Row>
      <Row label="Decimal places">
        <Select label="Decimal places" value={prefs.decimals} options={[0, 1, 2, 3, 4, 5, 6].map((d) => ({ value: d, label: String(d) }))} onChange={(decimals) => set({ decimals })} />
      </Row>
      <Heading>Appearance &amp; input</Heading>
      <Row label="Theme">
        <SegmentedChoice
          label="Theme"
          value={prefs.theme}
          options={[
            { value: 'system', label: 'System' },
            { value: 'light', label: 'Light' },
            { value: 'dark', label: 'Dark' },
          ]}
          onChange={(theme) => set({ theme })}
        />
      </Row>
      <Row label="Touch mode" hint="Larger buttons and rows for touchscreens. Auto switches on at the first touch.">
        <SegmentedChoice
          label="Touch mode"
          value={prefs.touchMode}
          options={[
            { value: 'auto', label: 'Auto' },
            { value: 'on', label: 'On' },
            { value: 'off', label: 'Off' },
          ]}
          onChange={(touchMode) => set({ touchMode })}
        />
      </Row>
      <Row label="Silhouette edges" hint="Outlines of curved faces (cylinders, spheres) in shaded-with-edges and hidden-lines views.">
        <Check label="Show silhouette edges" checked={prefs.silhouettes} onChange={(silhouettes) => set({ silhouettes })} />
      </Row>
      <Heading>Documents</Heading>
      <Row label="Default material" hint="Used for mass in the inspector and the Mass properties tool.">
        <Select
          label="Default material"
          value={prefs.material}
          options={[...defaultMaterials.map((m) => ({ value: m.id, label: `${m.name} · ${m.density} g/cm³` })), { value: 'custom', label: 'Custom density…' }]}
          onChange={(material) => set({ material })}
        />
        {prefs.material === 'custom' && (
          <div className="mt-1 flex items-center gap-1">
            <input
              aria-label="Custom density"
              value={density}
              onChange={(e) => {
                setDensity(e.target.value);
                const v = customDensityOf(e.target.value);
                if (v !== null) set({ customDensity: v });
              }}
              className="h-7 w-24 rounded-ctl border border-line bg-surface px-2"
            />
            <span className="text-fg-muted">g/cm³</span>
          </div>
        )}
      </Row>
      <Row label="Recovery snapshots" hint="Unsaved parts are snapshotted so they can be recovered after a crash.">
        <Select
          label="Recovery snapshots"
          value={prefs.autosaveSeconds}
          options={(autosaveChoices as readonly number[]).map((s) => ({ value: s, label: autosaveLabel(s) }))}
          onChange={(autosaveSeconds) => set({ autosaveSeconds })}
        />
      </Row>
    </>
  );
}

function MouseTab({ prefs, set }: { prefs: Prefs; set: (p: Partial<Prefs>) => void }) {
  return (
    <>
      <Heading>Mouse</Heading>
      <Row label="Mouse navigation" hint={kNavPresetLabels[prefs.navPreset].summary}>
        <Select
          label="Mouse navigation"
          value={prefs.navPreset}
          options={kNavPresets.map((p) => ({ value: p, label: kNavPresetLabels[p].label }))}
          onChange={(navPreset) => set({ navPreset })}
        />
      </Row>
      <Row
        label="Rotate about"
        hint="Point under the cursor: orbiting turns about the surface you start dragging on (view centre over empty space). Middle-clicking geometry always sets the rotation centre."
      >
        <SegmentedChoice
          label="Rotate about"
          value={prefs.orbitPivot}
          options={[
            { value: 'cursor', label: 'Point under cursor' },
            { value: 'center', label: 'View centre' },
          ]}
          onChange={(orbitPivot) => set({ orbitPivot })}
        />
      </Row>
      <Row label="Wheel zoom" hint={wheelHint(prefs.navPreset)}>
        <Check label="Reverse mouse wheel zoom direction" checked={prefs.reverseWheelZoom} onChange={(reverseWheelZoom) => set({ reverseWheelZoom })} />
      </Row>
      <Row
        label="Mouse gestures"
        hint="Classic mouse preset: right-drag in a direction runs a command (views, Normal To, Zoom to fit…). The Marking menu preset opens a radial menu instead."
      >
        <SegmentedChoice
          label="Mouse gestures"
          value={String(prefs.mouseGestures) as '0' | '4' | '8'}
          options={[
            { value: '0', label: 'Off' },
            { value: '4', label: '4 directions' },
            { value: '8', label: '8 directions' },
          ]}
          onChange={(v) => set({ mouseGestures: Number(v) as 0 | 4 | 8 })}
        />
      </Row>
      <Heading>View rotation</Heading>
      <Row label="Arrow keys" hint="Arrow keys rotate the view by this angle; Shift+arrows by 90°, Alt+←/→ roll.">
        <Select label="Arrow keys" value={prefs.arrowStepDeg} options={arrowStepChoices.map((d) => ({ value: d as number, label: `${d}°` }))} onChange={(arrowStepDeg) => set({ arrowStepDeg })} />
      </Row>
      <Row label="View transitions" hint="How long standard views, zoom to fit, Normal To and other view changes animate. Instant switches without animation.">
        <Select
          label="View transitions"
          value={nearestTransition(prefs.viewTransition)}
          options={viewTransitionChoices.map((c) => ({ value: c.value as number, label: c.label }))}
          onChange={(viewTransition) => set({ viewTransition })}
        />
      </Row>
    </>
  );
}

export function SettingsDialog({
  tab: requested = 'general',
  commands,
  onClose,
}: {
  tab?: SettingsTabId;
  // The command list of the Keyboard tab; without it there is no such tab.
  commands?: readonly KeymapCommand[];
  onClose: () => void;
}) {
  const store = useUiStore();
  const prefs = useUi((s) => s.prefs);
  const [tab, setTab] = useState<SettingsTabId>(requested === 'keyboard' && !commands ? 'general' : requested);
  const set = (p: Partial<Prefs>) => store.setPrefs(p);
  const tabs: [SettingsTabId, string][] = [
    ['general', 'General'],
    ['mouse', 'Mouse & view'],
    ...(commands ? ([['keyboard', 'Keyboard']] as [SettingsTabId, string][]) : []),
  ];
  return (
    <ModalDialog
      title="Settings"
      width={tab === 'keyboard' ? 680 : 560}
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          Done
        </Button>
      }
    >
      <div role="tablist" aria-label="Settings" className="mb-3 flex gap-1 border-b border-line">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`-mb-px border-b-2 px-3 py-1 ${tab === id ? 'border-accent font-semibold' : 'border-transparent text-fg-muted'}`}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === 'general' && <GeneralTab prefs={prefs} set={set} />}
      {tab === 'mouse' && <MouseTab prefs={prefs} set={set} />}
      {tab === 'keyboard' && commands && <KeymapEditor commands={commands} />}
    </ModalDialog>
  );
}
