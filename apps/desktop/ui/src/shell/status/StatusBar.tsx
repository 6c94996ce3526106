// The window's bottom line: the status message, the selection and the
// entity under the pointer, viewport triangles, the active model's bodies,
// the display unit, the mouse-navigation preset and the kernel.
import { useUi, useUiStore } from '../../store/hooks';
import { unitLabels, type Units } from '../../store/prefs';
import { activeModel, findBody, type StatusLine } from '../../store/uiStore';
import { formatCount, formatDuration, selectionItemLabel, selectionSummary } from '../../ui/format';
import { MenuButton } from '../../ui/PopupMenu';
import { Spinner, tooltipAttributes } from '../../ui/primitives';
import { kNavPresetLabels, kNavPresets, type NavPreset } from '../../viewer/input';

export function timingNote(s: Pick<StatusLine, 'kernelMs' | 'clientMs'>): string | undefined {
  if (s.kernelMs === null && s.clientMs === null) return undefined;
  return `Kernel ${formatDuration(s.kernelMs)} · viewer ${formatDuration(s.clientMs)}`;
}

export function bodiesText(n: number): string {
  return `${formatCount(n)} ${n === 1 ? 'body' : 'bodies'}`;
}

const kUnits: readonly Units[] = ['mm', 'cm', 'm', 'in'];

function Bar() {
  return <span className="mx-2 h-3 w-px bg-line" aria-hidden="true" />;
}

export function StatusBar({ kernelName }: { kernelName?: string }) {
  const store = useUiStore();
  const status = useUi((s) => s.status);
  const selection = useUi((s) => s.selection);
  const hover = useUi((s) => s.hover);
  const models = useUi((s) => s.models);
  const triangles = useUi((s) => s.stats.triangles);
  const activeBodies = useUi((s) => activeModel(s)?.bodies.length ?? 0);
  const units = useUi((s) => s.prefs.units);
  const preset = useUi((s) => s.view.navPreset) as NavPreset;
  const bodyName = (key: string) => findBody({ models }, key)?.body.name;
  const note = timingNote(status);
  const dot = status.state === 'error' ? 'bg-danger' : status.state === 'ready' ? 'bg-success' : 'bg-fg-subtle';
  const text = status.state === 'error' ? 'text-danger' : status.state === 'loading' ? 'text-accent' : 'text-fg-muted';
  const presetInfo = kNavPresetLabels[preset] ?? { label: preset, summary: '' };
  return (
    <footer className="flex h-7 shrink-0 items-center border-t border-line bg-chrome px-3 text-xs" data-testid="status-bar">
      <div className="flex min-w-0 items-center gap-1.5" style={{ maxWidth: '38%' }} {...tooltipAttributes(status.message, undefined, note)}>
        {status.state === 'loading' ? <Spinner size={10} /> : <span className={`h-2 w-2 shrink-0 rounded-full ${dot}`} />}
        <span className={`truncate ${text}`} data-testid="status-message">
          {status.message}
        </span>
      </div>
      <div className="hidden min-w-0 flex-1 items-center justify-center gap-2 truncate md:flex">
        <span className={selection.length > 0 ? 'font-semibold' : 'text-fg-muted'} data-testid="status-selection">
          {selectionSummary(selection, bodyName)}
        </span>
        {hover && <span className="text-orange-500">→ {selectionItemLabel(hover, bodyName)}</span>}
      </div>
      <div className="ml-auto flex items-center">
        <span className="hidden md:inline" {...tooltipAttributes('Triangles in the viewport')}>
          {formatCount(triangles)} tris
        </span>
        <Bar />
        <span {...tooltipAttributes('Bodies in the active model')} data-testid="status-bodies">
          {bodiesText(activeBodies)}
        </span>
        <Bar />
        <MenuButton
          placement="top-end"
          items={() => [
            { kind: 'label', label: 'Display units' },
            ...kUnits.map((u) => ({ id: u, label: unitLabels[u], checked: u === units, onSelect: () => store.setPrefs({ units: u }) })),
          ]}
          render={({ toggle, ref }) => (
            <button type="button" ref={ref} onClick={toggle} {...tooltipAttributes('Display units', undefined, 'Models are stored in millimetres')}>
              {units}
            </button>
          )}
        />
        <Bar />
        <MenuButton
          placement="top-end"
          minWidth={260}
          items={() => [
            { kind: 'label', label: 'Mouse navigation' },
            ...kNavPresets.map((p) => ({
              id: p,
              label: kNavPresetLabels[p].label,
              detail: kNavPresetLabels[p].summary,
              checked: p === preset,
              onSelect: () => store.setView({ navPreset: p }),
            })),
          ]}
          render={({ toggle, ref }) => (
            <button type="button" ref={ref} onClick={toggle} {...tooltipAttributes('Mouse navigation preset', undefined, presetInfo.summary)}>
              {presetInfo.label}
            </button>
          )}
        />
        {kernelName && (
          <>
            <Bar />
            <span {...tooltipAttributes('Geometry kernel', undefined, note)} data-testid="kernel-name">
              {kernelName}
            </span>
          </>
        )}
      </div>
    </footer>
  );
}
