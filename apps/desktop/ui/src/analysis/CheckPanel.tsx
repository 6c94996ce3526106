// The design check panel: checks the active model for a manufacturing
// process, keeps the result per model in the store, lists the findings by
// severity with fly-to, colours the model with a wall-thickness or
// overhang heat map and re-runs the check after edits.
import { AlertCircle, AlertTriangle, ChevronDown, ChevronRight, Info, X } from 'lucide-react';
import { type ReactNode, useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../lib/errors';
import { shallowEqual, useUi, useUiStore } from '../store/hooks';
import { formatLength } from '../store/prefs';
import { activeModel } from '../store/uiStore';
import { Badge, Spinner, tooltipAttributes } from '../ui/primitives';
import {
  type CheckIssue,
  type CheckResult,
  type CheckSeverity,
  checkOutOfDate,
  findingValueText,
  heatColours,
  heatGradientCss,
  heatLegend,
  type HeatmapKind,
  initialProcess,
  kProcesses,
  kRememberedProcess,
  processById,
  ruleTitle,
} from './designCheck';
import { modelSize } from './curvatureMap';

export type CheckFunction = (modelId: string, options: { process: string; heatmap: string }) => Promise<CheckResult>;

type Ref = { bodyId: string; kind: 'face' | 'edge'; id: number };

export interface CheckViewer {
  setHeatmap(map: Map<string, Float32Array> | null): void;
  setSelection(refs: readonly Ref[]): void;
  getEntityInfo(ref: Ref): unknown;
  setMeasureAnnotation(a: { segments?: number[]; points?: number[] } | null): void;
  fitBox(min: readonly number[], max: readonly number[]): void;
}

export const kRerunDelayMs = 300;

const kSeverities: readonly { id: CheckSeverity; title: string; icon: ReactNode; tone: 'danger' | 'warn' | 'accent' }[] = [
  { id: 'error', title: 'Errors', icon: <AlertCircle size={13} className="shrink-0 text-danger" />, tone: 'danger' },
  { id: 'warning', title: 'Warnings', icon: <AlertTriangle size={13} className="shrink-0 text-warn" />, tone: 'warn' },
  { id: 'info', title: 'Info', icon: <Info size={13} className="shrink-0 text-accent" />, tone: 'accent' },
];

// The references of a finding: its edge; its face only without an edge;
// each of its faces not yet listed; all on the finding's body.
export function findingRefs(issue: CheckIssue, modelId: string): Ref[] {
  const key = `${modelId}/${issue.location.bodyId}`;
  const refs: Ref[] = [];
  const { edgeId, faceId, faceIds } = issue.location;
  if (typeof edgeId === 'number') refs.push({ bodyId: key, kind: 'edge', id: edgeId });
  else if (typeof faceId === 'number') refs.push({ bodyId: key, kind: 'face', id: faceId });
  for (const id of faceIds ?? []) if (!refs.some((r) => r.kind === 'face' && r.id === id)) refs.push({ bodyId: key, kind: 'face', id });
  return refs;
}

// A cube around the point with edge max(1, s), s = max(size, 0.4 × the
// model's diagonal).
export function findingCube(point: readonly number[], size: number | undefined, diagonal: number): { min: number[]; max: number[] } {
  const s = Math.max(typeof size === 'number' && Number.isFinite(size) ? size : 0, 0.4 * diagonal);
  const h = Math.max(1, s) / 2;
  return { min: point.map((c) => c - h), max: point.map((c) => c + h) };
}

function readRemembered(): string | null {
  return window.localStorage.getItem(kRememberedProcess);
}

export function CheckPanel({ viewer, check, onClose }: { viewer: CheckViewer | null; check: CheckFunction | null; onClose: () => void }) {
  const store = useUiStore();
  const { model, checks, units, decimals } = useUi(
    (s) => ({ model: activeModel(s), checks: s.designChecks, units: s.prefs.units, decimals: s.prefs.decimals }),
    shallowEqual,
  );
  const fmt = { unit: units, decimals };
  const stored = (model ? (checks[model.modelId] as CheckResult | undefined) : undefined) ?? null;
  const [process, setProcess] = useState(() => initialProcess(stored, readRemembered));
  const [shown, setShown] = useState<HeatmapKind | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [focused, setFocused] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<Record<CheckSeverity, boolean>>({ error: false, warning: false, info: true });
  const [rerun, setRerun] = useState(true);
  const runs = useRef(0);
  const runningRef = useRef(false);

  const modelId = model?.modelId ?? null;
  const stale = checkOutOfDate(stored, model?.revision);

  const runCheck = useCallback(
    async (p: string, kind: HeatmapKind | null) => {
      if (!modelId || !check) return;
      const run = ++runs.current;
      runningRef.current = true;
      setRunning(true);
      setError(null);
      try {
        const result = await check(modelId, { process: p, heatmap: kind ?? 'none' });
        if (run === runs.current) store.setDesignCheck(modelId, result);
      } catch (e) {
        if (run === runs.current) setError(errorText(e));
      } finally {
        if (run === runs.current) {
          runningRef.current = false;
          setRunning(false);
        }
      }
    },
    [modelId, check, store],
  );

  // On opening and on a change of the active model: a model without a
  // stored check is checked.
  useEffect(() => {
    if (!modelId || runningRef.current) return;
    if (store.getState().designChecks[modelId]) return;
    void runCheck(process, shown);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [modelId]);

  // Re-run after edits, 300 ms after the check went out of date.
  useEffect(() => {
    if (!rerun || !stale || running) return;
    const t = setTimeout(() => void runCheck(process, shown), kRerunDelayMs);
    return () => clearTimeout(t);
  }, [rerun, stale, running, process, shown, stored, runCheck]);

  // The heat map, only for a current check of the shown kind.
  const map = stored?.heatmap ?? null;
  const heatOn = !!(shown && map && map.kind === shown && !stale && modelId);
  useEffect(() => {
    if (!viewer) return;
    viewer.setHeatmap(heatOn && map && modelId ? heatColours(map, modelId) : null);
  }, [viewer, heatOn, map, modelId]);
  useEffect(
    () => () => {
      viewer?.setHeatmap(null);
      viewer?.setMeasureAnnotation(null);
    },
    [viewer],
  );

  const chooseProcess = (p: string) => {
    try {
      window.localStorage.setItem(kRememberedProcess, p);
    } catch {
      // A refused storage only forgets the choice.
    }
    setProcess(p);
    const kind = shown ? (processById(p)?.heatmap ?? shown) : null;
    setShown(kind);
    void runCheck(p, kind);
  };

  const toggleHeatmap = (kind: HeatmapKind) => {
    if (shown === kind) {
      setShown(null);
      return;
    }
    setShown(kind);
    if (stored?.heatmap?.kind !== kind) void runCheck(process, kind);
  };

  const focus = (issue: CheckIssue) => {
    setFocused(issue.id);
    if (!viewer || !modelId || !model) return;
    const refs = findingRefs(issue, modelId).filter((r) => viewer.getEntityInfo(r) != null);
    viewer.setSelection(refs);
    const p = issue.location.point;
    if (Array.isArray(p) && p.length === 3) {
      viewer.setMeasureAnnotation({ points: [...p] });
      const cube = findingCube(p, issue.location.size, model.bbox ? modelSize(model.bbox) : 50);
      viewer.fitBox(cube.min, cube.max);
    }
  };

  const chosen = processById(process) ?? kProcesses[0];
  const legend = map && shown === map.kind ? heatLegend(map, fmt) : null;

  let content: ReactNode = null;
  if (!model) content = <div className="text-xs text-fg-muted">Open or create a part to check it.</div>;
  else if (stored) {
    const { errors, warnings, infos } = stored.summary;
    const omitted = Object.entries(stored.omitted ?? {});
    const holes = stored.holes ?? [];
    const standard = holes.filter((h) => h.standard === true).length;
    content = (
      <>
        <div className="flex items-center gap-1">
          <Badge tone="danger">{errors}</Badge>
          <Badge tone="warn">{warnings}</Badge>
          <Badge tone="accent">{infos}</Badge>
          <span className="flex-1" />
          {stale && !running && (
            <button type="button" className="rounded px-1 text-xs hover:bg-hover" onClick={() => void runCheck(process, shown)}>
              Re-run
            </button>
          )}
        </div>
        {stale && <div className="text-xs text-warn">The part changed since this check.</div>}
        {errors === 0 && warnings === 0 && infos === 0 && <div className="text-xs text-success">{`No issues for ${stored.processLabel}.`}</div>}
        {kSeverities.map((sev) => {
          const list = stored.issues.filter((i) => i.severity === sev.id);
          if (list.length === 0) return null;
          const open = !collapsed[sev.id];
          return (
            <div key={sev.id}>
              <button
                type="button"
                aria-expanded={open}
                className="flex w-full items-center gap-1 text-xs font-semibold hover:bg-hover"
                onClick={() => setCollapsed({ ...collapsed, [sev.id]: open })}
              >
                {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                {`${sev.title} · ${list.length}`}
              </button>
              {open &&
                list.map((issue) => {
                  const isFocused = focused === issue.id;
                  const value = findingValueText(issue, fmt);
                  return (
                    <button
                      key={issue.id}
                      type="button"
                      data-testid="check-finding"
                      className={`flex w-full items-start gap-1.5 rounded px-1 py-0.5 text-left text-xs hover:bg-hover ${isFocused ? 'bg-accent-soft' : ''}`}
                      onClick={() => focus(issue)}
                    >
                      {sev.icon}
                      <span className="min-w-0 flex-1">
                        <span className="flex gap-2">
                          <span className="font-medium">{ruleTitle(issue.rule)}</span>
                          {value && <span className="text-fg-muted">{value}</span>}
                        </span>
                        <span className={`block ${isFocused ? '' : 'line-clamp-2'}`}>{issue.message}</span>
                        {isFocused && issue.suggestion && <span className="block text-fg-muted">{issue.suggestion}</span>}
                      </span>
                    </button>
                  );
                })}
            </div>
          );
        })}
        {omitted.length > 0 && (
          <div className="text-xs text-fg-muted">{`Not listed: ${omitted.map(([rule, n]) => `${n} × ${ruleTitle(rule)}`).join(', ')}`}</div>
        )}
        <div className="mt-1 flex flex-col gap-0.5 border-t border-line pt-1 text-xs text-fg-muted">
          {typeof stored.stats?.minWall === 'number' && <div>{`Thinnest wall ${formatLength(stored.stats.minWall, fmt)}`}</div>}
          {holes.length > 0 && <div>{`${holes.length} ${holes.length === 1 ? 'hole' : 'holes'}${standard > 0 ? ` · ${standard} standard` : ''}`}</div>}
        </div>
      </>
    );
  }

  return (
    <section aria-label="Design check" className="flex max-h-full w-[320px] flex-col gap-1.5 overflow-auto rounded-ctl border border-line bg-surface p-2 text-fg shadow-float">
      <div className="flex items-center gap-1.5">
        <span className="flex-1 font-semibold">Design check</span>
        {running && <Spinner size={14} />}
        {stored && stored.exact === false && (
          <span {...tooltipAttributes('Approximate: analysed on the display meshes')}>
            <Badge tone="warn">Approx.</Badge>
          </span>
        )}
        <button type="button" disabled={running || !model} className="rounded px-1 text-xs hover:bg-hover disabled:opacity-50" onClick={() => void runCheck(process, shown)}>
          Run again
        </button>
        <button type="button" aria-label="Close" {...tooltipAttributes('Close')} className="rounded p-0.5 hover:bg-hover" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <label className="flex items-center gap-2 text-xs">
        <span className="w-[64px] shrink-0 text-fg-muted">Process</span>
        <select aria-label="Manufacturing process" className="h-6 min-w-0 flex-1 rounded border border-line bg-surface" value={chosen.id} onChange={(e) => chooseProcess(e.target.value)}>
          {kProcesses.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      </label>
      <div className="text-xs text-fg-muted">{chosen.hint}</div>
      <div className="flex items-center gap-1 text-xs">
        <span className="w-[64px] shrink-0 text-fg-muted">Heat map</span>
        {(
          [
            ['thickness', 'Thickness'],
            ['overhang', 'Overhang'],
          ] as const
        ).map(([kind, label]) => (
          <button
            key={kind}
            type="button"
            aria-pressed={shown === kind}
            className={`h-6 flex-1 rounded border border-line ${shown === kind ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'}`}
            onClick={() => toggleHeatmap(kind)}
          >
            {label}
          </button>
        ))}
      </div>
      {legend && (
        <div aria-label="Heat map legend" className="text-xs">
          <div className="font-semibold">{legend.caption}</div>
          <div className="my-1 h-2.5 rounded-sm" style={{ background: heatGradientCss() }} />
          <div className="relative h-4 text-fg-muted">
            {legend.ticks.map((t) => (
              <span
                key={t.text}
                className="absolute whitespace-nowrap"
                style={t.at === 0 ? { left: 0 } : t.at === 1 ? { right: 0 } : { left: `${t.at * 100}%`, transform: 'translateX(-50%)' }}
              >
                {t.text}
              </span>
            ))}
          </div>
        </div>
      )}
      {error && <div className="text-xs text-danger">{error}</div>}
      {content}
      {model && (
        <label className="flex items-center gap-1.5 text-xs">
          <input type="checkbox" checked={rerun} onChange={(e) => setRerun(e.target.checked)} /> Re-run after edits
        </label>
      )}
    </section>
  );
}
