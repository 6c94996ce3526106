// The assembly's tool panels (bill of materials, interference, exploded
// view) that float at the viewport's top left, and the Insert component
// dialog.
import { Boxes, ClipboardList, Expand, Layers, X } from 'lucide-react';
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { isCancelled } from '../app/modelSource';
import { errorText } from '../lib/errors';
import { useUi, useUiStore } from '../store/hooks';
import { defaultMaterials, prefsDensity } from '../store/prefs';
import { bodyKey } from '../store/uiStore';
import { formatMass } from '../ui/format';
import { ModalDialog } from '../ui/ModalDialog';
import { Button, IconButton, Spinner, tooltipAttributes } from '../ui/primitives';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import { bomCsv, bomFileName, formatVolume, readBom, readInterference, sourceTag, type Bom, type Interference } from './bom';
import { useAssemblyController } from './context';
import { assemblyStateOf } from './types';

export const kClashColor = '#e5484d';
export const kFallbackBodyColor = '#c3ccd6';
export const kInterferencePadMm = 10;

function FloatingCard({ title, icon, width = 248, onClose, children }: { title: string; icon: ReactNode; width?: number; onClose: () => void; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex min-h-0 flex-col rounded-ctl border border-line bg-surface text-fg shadow-float" style={{ width }}>
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-line pl-3 pr-1 text-[13px] font-semibold">
        {icon}
        <span className="flex-1">{title}</span>
        <IconButton label="Close" onClick={onClose}>
          <X size={14} />
        </IconButton>
      </div>
      <div className="flex min-h-0 flex-col gap-2 overflow-auto p-3 text-[13px]">{children}</div>
    </section>
  );
}

export type BomStructure = 'top' | 'indented' | 'flat';

export function BomPanel({ modelId, onClose }: { modelId: string; onClose: () => void }) {
  const controller = useAssemblyController();
  const store = useUiStore();
  const prefs = useUi((s) => s.prefs);
  const name = useUi((s) => assemblyStateOf(s.assemblies, modelId)?.document.name ?? '');
  const revision = useUi((s) => assemblyStateOf(s.assemblies, modelId)?.report.revision ?? 0);
  const [material, setMaterial] = useState(prefs.material);
  const [structure, setStructure] = useState<BomStructure>('top');
  const [bom, setBom] = useState<Bom | null>(null);
  const seq = useRef(0);
  const density = material === 'custom' ? prefs.customDensity : prefsDensity({ material, customDensity: prefs.customDensity });

  useEffect(() => {
    if (!controller) return;
    const n = ++seq.current;
    void controller.bom(modelId, density, structure).then((reply) => {
      if (n !== seq.current) return;
      setBom(readBom(reply));
    });
  }, [controller, modelId, density, structure, revision]);

  if (!controller) return null;
  const copy = () => {
    if (!bom) return;
    const clip = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
    if (!clip) {
      store.pushToast({ kind: 'error', title: 'Clipboard not available' });
      return;
    }
    clip.writeText(bomCsv(bom)).then(
      () => store.pushToast({ kind: 'success', title: 'BOM copied as CSV', timeoutMs: 2500 }),
      () => store.pushToast({ kind: 'error', title: 'Clipboard not available' }),
    );
  };
  const save = async () => {
    const saveText = controller.source.saveTextFile;
    if (!bom || !saveText) return;
    try {
      const reply = (await saveText(bomFileName(name), bomCsv(bom))) as { path?: unknown } | string | null;
      const path = typeof reply === 'string' ? reply : typeof reply?.path === 'string' ? reply.path : '';
      store.pushToast({ kind: 'success', title: 'BOM saved', message: path, timeoutMs: 3500 });
    } catch (e) {
      if (!isCancelled(e)) store.pushToast({ kind: 'error', title: 'Could not save the BOM', message: errorText(e) });
    }
  };

  return (
    <FloatingCard title="Bill of materials" icon={<ClipboardList size={14} />} width={400} onClose={onClose}>
      <div className="flex gap-2">
        <select aria-label="Material for masses" className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-1" value={material} onChange={(e) => setMaterial(e.target.value)}>
          {defaultMaterials.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name} · {m.density} g/cm³
            </option>
          ))}
          <option value="custom">Custom ({prefs.customDensity} g/cm³)</option>
        </select>
        <select
          aria-label="BOM structure"
          {...tooltipAttributes('Top level, indented (sub-assembly contents) or flat (all parts)')}
          className="h-7 rounded-ctl border border-line bg-surface px-1"
          value={structure}
          onChange={(e) => setStructure(e.target.value as BomStructure)}
        >
          <option value="top">Top level</option>
          <option value="indented">Indented</option>
          <option value="flat">Parts only</option>
        </select>
      </div>
      <div className="flex gap-2">
        <Button size="sm" disabled={!bom} onClick={copy}>
          Copy CSV
        </Button>
        <Button size="sm" disabled={!bom} onClick={() => void save()}>
          Save CSV…
        </Button>
      </div>
      {!bom ? (
        <div className="flex items-center gap-2 text-fg-muted">
          <Spinner /> Computing…
        </div>
      ) : (
        <table className="w-full text-xs" data-testid="bom-table">
          <thead className="text-left text-fg-muted">
            <tr>
              <th>#</th>
              <th>Part</th>
              <th className="text-right">Qty</th>
              <th className="text-right">Volume</th>
              <th className="text-right">Mass</th>
            </tr>
          </thead>
          <tbody>
            {bom.items.map((i, n) => (
              <tr key={n}>
                <td>{i.number ?? String(i.item)}</td>
                <td style={{ paddingLeft: 12 * (i.level ?? 0) }} {...tooltipAttributes(i.path ?? i.source)}>
                  {i.name} <span className="rounded bg-surface-2 px-1 text-[10px] text-fg-muted">{sourceTag(i.source)}</span>
                </td>
                <td className="text-right">{i.quantity}</td>
                <td className="text-right">{formatVolume(i.volume)}</td>
                <td className="text-right">{i.mass === undefined ? '—' : formatMass(i.mass * i.quantity)}</td>
              </tr>
            ))}
          </tbody>
          <tfoot className="font-semibold">
            <tr>
              <td />
              <td>Total</td>
              <td className="text-right">{bom.totalComponents}</td>
              <td />
              <td className="text-right">{bom.totalMass === undefined ? '—' : formatMass(bom.totalMass)}</td>
            </tr>
          </tfoot>
        </table>
      )}
      {bom?.excluded && <div className="text-xs text-fg-muted">Excluded (suppressed or failed): {bom.excluded.join(', ')}</div>}
    </FloatingCard>
  );
}

// "{n} pairs checked · {ms} ms".
export function checkedText(result: Interference | null): string {
  if (!result) return 'Checking…';
  return `${result.checkedPairs} ${result.checkedPairs === 1 ? 'pair' : 'pairs'} checked · ${Math.round(result.ms)} ms`;
}

export function InterferencePanel({ modelId, engine, onClose }: { modelId: string; engine: ViewerEngine | null; onClose: () => void }) {
  const controller = useAssemblyController();
  const store = useUiStore();
  const state = useUi((s) => assemblyStateOf(s.assemblies, modelId));
  const revision = state?.report.revision ?? 0;
  const [result, setResult] = useState<Interference | null>(null);
  const [running, setRunning] = useState(false);
  const [chosen, setChosen] = useState<number | null>(null);
  const [again, setAgain] = useState(0);
  const seq = useRef(0);

  useEffect(() => {
    if (!controller) return;
    const n = ++seq.current;
    setRunning(true);
    void controller.interference(modelId).then((reply) => {
      if (n !== seq.current) return;
      setRunning(false);
      setResult(readInterference(reply));
      setChosen(null);
    });
  }, [controller, modelId, revision, again]);

  // The clashing components' bodies in red; the colours they had come back
  // whenever the result or the choice changes and when the panel closes.
  useEffect(() => {
    if (!engine || !result || !state) return;
    const pairs = chosen !== null && result.pairs[chosen] ? [result.pairs[chosen]] : result.pairs;
    const comps = new Set(pairs.flatMap((p) => [p.a, p.b]));
    const keys = state.report.bodies.filter((b) => b.componentId && comps.has(b.componentId)).map((b) => bodyKey(modelId, b.bodyId));
    for (const k of keys) engine.setBodyColor(k, kClashColor);
    return () => {
      if (engine.isDisposed()) return;
      const colours = store.getState().bodyColors;
      for (const k of keys) engine.setBodyColor(k, colours[k] ?? kFallbackBodyColor);
    };
    // The state's bodies are read when the result arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [engine, result, chosen, modelId, store]);

  if (!controller) return null;
  const choose = (i: number) => {
    if (chosen === i) {
      setChosen(null);
      return;
    }
    setChosen(i);
    const box = result?.pairs[i]?.bbox;
    if (box && engine) {
      const pad = kInterferencePadMm;
      engine.fitBox(box.min.map((x) => x - pad), box.max.map((x) => x + pad));
    }
  };
  return (
    <FloatingCard title="Interference" icon={<Boxes size={14} />} width={300} onClose={onClose}>
      <div className="flex items-center gap-2">
        <span className="flex-1 text-fg-muted" data-testid="interference-header">
          {checkedText(result)}
        </span>
        <Button size="sm" disabled={running} onClick={() => setAgain((n) => n + 1)}>
          {running && <Spinner size={12} />}
          Check again
        </Button>
      </div>
      {result &&
        (result.pairs.length === 0 ? (
          <div className="rounded-ctl bg-success-soft px-2 py-1 text-success" role="status">
            No interference: no two components overlap.
          </div>
        ) : (
          <ul className="flex flex-col gap-1" data-testid="interference-pairs">
            {result.pairs.map((p, i) => (
              <li key={`${p.a}-${p.b}-${i}`}>
                <button type="button" aria-pressed={chosen === i} className={`flex w-full items-start gap-2 rounded-ctl px-2 py-1 text-left ${chosen === i ? 'bg-accent-soft' : 'hover:bg-hover'}`} onClick={() => choose(i)}>
                  <span className="mt-1.5 inline-block h-2 w-2 shrink-0 rounded-full bg-danger" />
                  <span className="flex flex-col">
                    <span>
                      {p.aName} ↔ {p.bName}
                    </span>
                    <span className="text-xs text-fg-muted">
                      {formatVolume(p.volume)} · {p.depth.toFixed(2)} mm deep
                    </span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        ))}
    </FloatingCard>
  );
}

export const kExplodeDefault = 0.6;

export function ExplodePanel({ modelId, onClose }: { modelId: string; onClose: () => void }) {
  const controller = useAssemblyController();
  const [factor, setFactor] = useState(() => {
    const f = controller?.explodeFactor(modelId) ?? 0;
    return f === 0 ? kExplodeDefault : f;
  });
  useEffect(() => {
    controller?.setExplode(modelId, factor);
  }, [controller, modelId, factor]);
  useEffect(() => () => controller?.setExplode(modelId, 0), [controller, modelId]);
  if (!controller) return null;
  return (
    <FloatingCard title="Exploded view" icon={<Expand size={14} />} onClose={onClose}>
      <label className="flex items-center gap-2">
        <span className="text-fg-muted">Spread</span>
        <input type="range" aria-label="Explode factor" min={0} max={2} step={0.05} value={factor} className="min-w-0 flex-1" onChange={(e) => setFactor(Number(e.target.value))} />
        <span className="w-8 text-right tabular-nums" data-testid="explode-value">
          {factor.toFixed(2)}
        </span>
      </label>
      <p className="text-xs text-fg-muted">Components move away from the assembly centre. Display only; positions and mates are unchanged.</p>
    </FloatingCard>
  );
}

export function componentSourceForPath(path: string): { step: string } | { path: string } {
  return /\.(step|stp)$/i.test(path) ? { step: path } : { path };
}

export function InsertDialog({ modelId, onClose }: { modelId: string; onClose: () => void }) {
  const controller = useAssemblyController();
  const models = useUi((s) => s.models);
  const [busy, setBusy] = useState(false);
  if (!controller) return null;
  const choices = models.filter((m) => m.modelId !== modelId && (m.kind === 'part' || m.kind === 'imported' || (m.kind === 'assembly' && m.sourcePath)));
  const insert = async (source: { model: string } | { step: string } | { path: string }) => {
    setBusy(true);
    const ok = await controller.insertComponent(modelId, source);
    setBusy(false);
    if (ok) onClose();
  };
  const pick = controller.source.pickComponentFile;
  const browse = () => {
    if (!pick) return;
    pick().then(
      (path) => void insert(componentSourceForPath(path)),
      (e) => {
        // Anything but a dismissed panel is the application log's.
        if (!isCancelled(e)) void Promise.reject(e);
      },
    );
  };
  return (
    <ModalDialog title="Insert component" icon={<Layers size={16} />} width={440} onClose={onClose} footer={<Button onClick={onClose}>Cancel</Button>}>
      <p className="mb-3 text-[13px] text-fg-muted">
        Add an open part or saved assembly (a rigid sub-assembly), or a part / assembly / STEP file from disk. It is placed beside the existing components; add mates to position it.
      </p>
      {pick && (
        <Button data-autofocus disabled={busy} className="mb-3" onClick={browse}>
          Browse for a file…
        </Button>
      )}
      <div className="text-xs font-semibold text-fg-muted">Open models</div>
      <ul className="mt-1 flex flex-col gap-1">
        {choices.map((m) => {
          const detail = m.kind === 'part' ? m.sourcePath || 'unsaved part (embedded copy)' : m.kind === 'assembly' ? `Sub-assembly · ${m.sourcePath}` : `STEP · ${m.sourcePath}`;
          return (
            <li key={m.modelId}>
              <button
                type="button"
                disabled={busy}
                className="flex w-full flex-col rounded-ctl border border-line px-2 py-1 text-left hover:bg-hover disabled:opacity-50"
                onClick={() => void insert(m.kind === 'imported' ? { step: m.sourcePath } : { model: m.modelId })}
              >
                <span className="text-[13px]">{m.name}</span>
                <span className="text-xs text-fg-muted">{detail}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </ModalDialog>
  );
}
