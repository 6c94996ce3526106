// Render mode's bar over the viewport (environment, backdrop, shadow,
// edges, capture, exit) and the "Capture image" dialog that saves the
// current view at a chosen resolution.
import { Camera, LogOut, Sparkles } from 'lucide-react';
import { useState } from 'react';
import { useUi, useUiStore } from '../store/hooks';
import { errorText } from '../lib/errors';
import { ModalDialog } from '../ui/ModalDialog';
import { Button, CheckField } from '../ui/primitives';
import { tooltipAttributes } from '../ui/primitives';
import { dialogSize, type EnvironmentName, kEnvironments, mergeRenderSettings, type RenderBackground, type RenderSettings, renderFileName } from './renderSettings';
import type { ViewerEngine } from './ViewerEngine';

function Toggle({ label, on, tooltip, onClick }: { label: string; on: boolean; tooltip?: string; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      {...(tooltip ? tooltipAttributes(tooltip) : {})}
      className={`h-6 rounded-ctl px-2 text-xs ${on ? 'bg-accent-soft text-accent-text' : 'text-fg hover:bg-hover'}`}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

export function RenderBar({ engine, onExit, onCapture }: { engine: ViewerEngine; onExit: () => void; onCapture: () => void }) {
  const store = useUiStore();
  const stored = useUi((s) => s.renderMode);
  if (!stored) return null;
  const settings = mergeRenderSettings(stored as Partial<RenderSettings>);
  const change = (patch: Partial<RenderSettings>) => {
    const next = { ...settings, ...patch };
    store.setRenderMode(next as unknown as Record<string, unknown>);
    engine.setRenderMode(next);
  };
  const backgrounds: [RenderBackground, string][] = [
    ['environment', 'Backdrop'],
    ['gradient', 'Gradient'],
    ['white', 'White'],
  ];
  return (
    <div role="toolbar" aria-label="Render" data-testid="render-bar" className="absolute left-1/2 top-2 z-10 flex -translate-x-1/2 items-center gap-1 rounded-lg border border-line bg-float p-1 text-xs shadow-float backdrop-blur">
      <span className="inline-flex items-center gap-1 px-1 font-semibold text-fg">
        <Sparkles size={13} /> Render
      </span>
      {(Object.keys(kEnvironments) as EnvironmentName[]).map((env) => (
        <Toggle key={env} label={kEnvironments[env].label} on={settings.environment === env} onClick={() => change({ environment: env })} />
      ))}
      <span className="mx-1 h-4 w-px bg-line" />
      {backgrounds.map(([b, label]) => (
        <Toggle key={b} label={label} on={settings.background === b} onClick={() => change({ background: b })} />
      ))}
      <span className="mx-1 h-4 w-px bg-line" />
      <Toggle label="Shadow" tooltip="Soft shadow on the ground" on={settings.groundShadow} onClick={() => change({ groundShadow: !settings.groundShadow })} />
      <Toggle label="Edges" tooltip="Show model edges" on={settings.edges} onClick={() => change({ edges: !settings.edges })} />
      <Button variant="primary" size="sm" onClick={onCapture}>
        <Camera size={13} /> Capture
      </Button>
      <button type="button" {...tooltipAttributes('Back to modelling', 'Escape')} className="inline-flex h-6 items-center gap-1 rounded-ctl px-2 text-fg hover:bg-hover" onClick={onExit}>
        <LogOut size={13} /> Exit
      </button>
    </div>
  );
}

export const kResolutionPresets: readonly { id: string; label: string; size?: [number, number] }[] = [
  { id: 'viewport', label: 'Viewport ×2' },
  { id: 'hd', label: 'Full HD 1920 × 1080', size: [1920, 1080] },
  { id: 'qhd', label: 'QHD 2560 × 1440', size: [2560, 1440] },
  { id: '4k', label: '4K 3840 × 2160', size: [3840, 2160] },
  { id: 'square', label: 'Square 2048 × 2048', size: [2048, 2048] },
  { id: 'custom', label: 'Custom…' },
];

export function resolvedSize(preset: string, viewport: { width: number; height: number }, custom: { width: number; height: number }): { width: number; height: number } {
  const p = kResolutionPresets.find((r) => r.id === preset);
  if (p?.size) return { width: p.size[0], height: p.size[1] };
  if (preset === 'custom') return { width: dialogSize(custom.width), height: dialogSize(custom.height) };
  return { width: dialogSize(2 * viewport.width), height: dialogSize(2 * viewport.height) };
}

export interface CaptureDialogProps {
  engine: ViewerEngine;
  modelName?: string | null;
  save?: (fileName: string, image: Blob) => Promise<{ path: string }>;
  onClose: () => void;
  onSaved?: (path: string | null) => void;
}

export function CaptureDialog({ engine, modelName, save, onClose, onSaved }: CaptureDialogProps) {
  const [preset, setPreset] = useState('viewport');
  const [custom, setCustom] = useState({ width: 1600, height: 1200 });
  const [transparent, setTransparent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const size = resolvedSize(preset, { width: engine.width, height: engine.height }, custom);

  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      const image = (await engine.captureCurrent(size, { transparent, format: 'blob' })) as Blob;
      const name = renderFileName(modelName);
      let path: string | null = null;
      if (save) path = (await save(name, image)).path;
      else {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(image);
        a.download = name;
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
      }
      onSaved?.(path);
      onClose();
    } catch (e) {
      const text = errorText(e);
      if (!/cancel/i.test(text)) setError(text);
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      title="Capture image"
      width={420}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={busy} onClick={() => void run()} data-autofocus>
            <Camera size={13} /> {busy ? 'Rendering…' : 'Save PNG'}
          </Button>
        </>
      }
    >
      <div role="radiogroup" aria-label="Resolution" className="grid grid-cols-2 gap-1 text-[13px]">
        {kResolutionPresets.map((r) => (
          <label key={r.id} className="flex items-center gap-1.5">
            <input type="radio" name="resolution" checked={preset === r.id} onChange={() => setPreset(r.id)} />
            {r.label}
          </label>
        ))}
      </div>
      {preset === 'custom' && (
        <div className="mt-2 flex items-center gap-1 text-[13px]">
          <input aria-label="Width" type="number" className="w-20 rounded-ctl border border-line bg-raised px-1" value={custom.width} onChange={(e) => setCustom({ ...custom, width: Number(e.target.value) })} />
          ×
          <input aria-label="Height" type="number" className="w-20 rounded-ctl border border-line bg-raised px-1" value={custom.height} onChange={(e) => setCustom({ ...custom, height: Number(e.target.value) })} />
          px
        </div>
      )}
      <div className="mt-2">
        <CheckField label="Transparent background (PNG alpha; the ground shadow is kept)" checked={transparent} onChange={setTransparent} />
      </div>
      <p className="mt-1 text-xs text-fg-muted">
        {size.width} × {size.height} px, anti-aliased (supersampled), from the current camera.
      </p>
      {error && <p className="mt-1 text-xs text-danger">{error}</p>}
    </ModalDialog>
  );
}
