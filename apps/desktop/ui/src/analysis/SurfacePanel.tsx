// The surface-analysis panel: the display (shaded, zebra, curvature) and
// its settings, curvature combs, the acceptance spec, the continuity
// report per model with fly-to on every finding, and the report's export.
// What the settings do in the viewport is the overlay's.
import { AlertCircle, AlertTriangle, ChevronDown, ChevronRight, Info, X } from 'lucide-react';
import { type ReactNode, useRef, useState } from 'react';
import { errorText } from '../lib/errors';
import { isCancelled } from '../app/modelSource';
import { shallowEqual, useUi, useUiStore } from '../store/hooks';
import { significant } from '../store/prefs';
import type { DisplayMode, SelectionItem } from '../store/types';
import { activeModel, bodyKey, splitBodyKey } from '../store/uiStore';
import { Spinner, tooltipAttributes } from '../ui/primitives';
import { combSliderToMultiplier, multiplierToCombSlider } from './combs';
import { modelSize, reportOutOfDate } from './curvatureMap';
import { type AcceptanceSpec, type ContinuityLevel, type CurvatureKind, kCurvatureKinds, kCurvatureLabels } from './settings';
import {
  type AnalyzeOptions,
  reportExportText,
  reportFileName,
  type Severity,
  type SurfaceAnalysisClient,
  type SurfaceEdge,
  type SurfaceIssue,
  type SurfaceReport,
  type Vec3,
} from './surfaceClient';

type Ref = { bodyId: string; kind: 'face' | 'edge'; id: number };

export interface SurfaceViewer {
  getTopologyIds(key: string): { faceIds: ArrayLike<number>; edgeIds: ArrayLike<number> } | null;
  setSelection(refs: readonly Ref[]): void;
  setMeasureAnnotation(a: { segments?: number[]; points?: number[] } | null): void;
  boundsOf(refs: readonly Ref[]): { min: readonly number[]; max: readonly number[] } | null;
  fitBox(min: readonly number[], max: readonly number[]): void;
}

export interface SurfaceSource {
  surfaceAnalysis?: SurfaceAnalysisClient;
  saveTextFile?(defaultPath: string, contents: string): Promise<unknown>;
}

const kLevelLabel: Readonly<Record<ContinuityLevel, string>> = { G2: 'G2', G1: 'G1', G0: 'G0', none: 'None' };
type Tone = 'success' | 'accent' | 'warn' | 'danger' | 'neutral';
const kLevelTone: Readonly<Record<ContinuityLevel, Tone>> = { G2: 'success', G1: 'accent', G0: 'warn', none: 'danger' };
const kToneClass: Readonly<Record<Tone, string>> = {
  success: 'bg-success-soft text-success',
  accent: 'bg-accent-soft text-accent-text',
  warn: 'bg-warn-soft text-warn',
  danger: 'bg-danger-soft text-danger',
  neutral: 'bg-surface-2 text-fg-muted',
};

function Chip({ tone, children, label }: { tone: Tone; children: ReactNode; label?: string }) {
  return (
    <span data-testid="chip" aria-label={label} className={`inline-flex items-center rounded px-1.5 text-[11px] font-medium ${kToneClass[tone]}`}>
      {children}
    </span>
  );
}

// --- texts and requests, as plain functions ---

export const kMaxGroupIssues = 50;

// `spec` always; with "Selection only", the selected faces and edges of
// the active model and their bodies (distinct, in order), each list only
// when not empty.
export function analyzeOptions(spec: AcceptanceSpec, selectionOnly: boolean, selection: readonly SelectionItem[], modelId: string): AnalyzeOptions {
  const options: AnalyzeOptions = { spec };
  if (!selectionOnly) return options;
  const bodyIds: string[] = [];
  const faceIds: number[] = [];
  const edgeIds: number[] = [];
  for (const item of selection) {
    const { modelId: m, bodyId } = splitBodyKey(item.bodyId);
    if (m !== modelId || (item.kind !== 'face' && item.kind !== 'edge') || typeof item.id !== 'number') continue;
    (item.kind === 'face' ? faceIds : edgeIds).push(item.id);
    if (!bodyIds.includes(bodyId)) bodyIds.push(bodyId);
  }
  if (bodyIds.length) options.bodyIds = bodyIds;
  if (faceIds.length) options.faceIds = faceIds;
  if (edgeIds.length) options.edgeIds = edgeIds;
  return options;
}

// A spec entry: empty, not a number or negative is ignored (null).
export function specEntry(text: string, percent = false): number | null {
  if (text.trim() === '') return null;
  const v = Number(text);
  if (!Number.isFinite(v) || v < 0) return null;
  return percent ? v / 100 : v;
}

export function edgeFigures(e: SurfaceEdge): string {
  return `${significant(e.maxGapMm, 2)} mm · ${e.maxAngleDeg.toFixed(2)}° · ${(e.maxCurvatureRel * 100).toFixed(1)}%`;
}

export function offNote(e: SurfaceEdge, spec: AcceptanceSpec): string | null {
  return e.maxCurveOffsetMm > spec.g0GapMm ? `off ${significant(e.maxCurveOffsetMm, 2)} mm` : null;
}

export function issueKindLabel(kind: string): string {
  const t = kind.replace(/[_-]/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

// The first 50 issues of a group (indices into the report's issues,
// missing ones skipped) and how many more there are.
export function groupIssues(report: SurfaceReport, indices: readonly number[]): { issues: [number, SurfaceIssue][]; rest: number } {
  const found: [number, SurfaceIssue][] = [];
  for (const i of indices) {
    const issue = report.issues[i];
    if (issue) found.push([i, issue]);
  }
  return { issues: found.slice(0, kMaxGroupIssues), rest: Math.max(0, found.length - kMaxGroupIssues) };
}

// The references' box joined with the point, each axis re-centred with a
// half-extent of at least an eighth of the model size.
export function focusBox(box: { min: readonly number[]; max: readonly number[] } | null, point: Vec3 | null, size: number): { min: Vec3; max: Vec3 } | null {
  if (!box && !point) return null;
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const p of [box?.min, box?.max, point]) {
    if (!p) continue;
    for (let i = 0; i < 3; i++) {
      lo[i] = Math.min(lo[i], p[i]);
      hi[i] = Math.max(hi[i], p[i]);
    }
  }
  const min = [0, 0, 0] as Vec3;
  const max = [0, 0, 0] as Vec3;
  for (let i = 0; i < 3; i++) {
    const c = (lo[i] + hi[i]) / 2;
    const h = Math.max((hi[i] - lo[i]) / 2, (0.25 * size) / 2);
    min[i] = c - h;
    max[i] = c + h;
  }
  return { min, max };
}

const kSeverityIcon: Readonly<Record<Severity, ReactNode>> = {
  error: <AlertCircle size={13} className="shrink-0 text-danger" />,
  warning: <AlertTriangle size={13} className="shrink-0 text-warn" />,
  info: <Info size={13} className="shrink-0 text-accent" />,
};

function SectionTitle({ children }: { children: ReactNode }) {
  return <div className="mt-1 border-t border-line pt-1.5 text-xs font-semibold text-fg-muted">{children}</div>;
}

function NumberField(props: { label: string; value: number; step: number; onEntry: (text: string) => void }) {
  return (
    <label className="flex items-center gap-2 text-xs">
      <span className="w-[110px] shrink-0 text-fg-muted">{props.label}</span>
      <input
        type="number"
        aria-label={props.label}
        min={0}
        step={props.step}
        defaultValue={props.value}
        key={props.value}
        className="h-6 min-w-0 flex-1 rounded border border-line bg-surface px-1"
        onChange={(e) => props.onEntry(e.target.value)}
      />
    </label>
  );
}

export function SurfacePanel({ viewer, source, onClose }: { viewer: SurfaceViewer | null; source: SurfaceSource; onClose: () => void }) {
  const store = useUiStore();
  const { displayMode, analysis, model, selection, reports } = useUi(
    (s) => ({ displayMode: s.view.displayMode, analysis: s.analysis, model: activeModel(s), selection: s.selection, reports: s.surfaceReports }),
    shallowEqual,
  );
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selectionOnly, setSelectionOnly] = useState(false);
  const [focused, setFocused] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<number | null>(null);
  const runs = useRef(0);

  const report = (model ? (reports[model.modelId] as SurfaceReport | undefined) : undefined) ?? null;
  const stale = reportOutOfDate(report, model?.revision);
  const hasPicks = selection.some((i) => i.kind === 'face' || i.kind === 'edge');
  const setMode = (displayMode: DisplayMode) => store.setView({ displayMode });
  const { zebra, curvature, combs, spec } = analysis;

  const runAnalysis = async () => {
    const client = source.surfaceAnalysis;
    if (!model || !client) return;
    const run = ++runs.current;
    setRunning(true);
    setError(null);
    try {
      const r = await client.analyzeSurfaces(model.modelId, analyzeOptions(spec, selectionOnly && hasPicks, selection, model.modelId));
      if (run !== runs.current) return;
      store.setSurfaceReport(model.modelId, r);
    } catch (e) {
      if (run === runs.current) setError(errorText(e));
    } finally {
      if (run === runs.current) setRunning(false);
    }
  };

  const exportReport = async () => {
    if (!report || !source.saveTextFile) return;
    try {
      const saved = await source.saveTextFile(reportFileName(report, model?.name), reportExportText(report));
      const path = typeof saved === 'string' ? saved : String((saved as { path?: unknown } | null)?.path ?? '');
      store.pushToast({ kind: 'success', title: 'Report saved', message: path, timeoutMs: 3500 });
    } catch (e) {
      if (isCancelled(e)) return;
      store.pushToast({ kind: 'error', title: 'Could not save the report', message: errorText(e) });
    }
  };

  // Selects the finding's edges and faces, marks its point and fits both.
  const focus = (key: string, find: { bodyId?: string; edgeIds: number[]; faceIds: number[]; point: Vec3 | null }) => {
    setFocused(key);
    if (!viewer || !model) return;
    const refs: Ref[] = [];
    for (const b of model.bodies) {
      if (find.bodyId !== undefined && b.bodyId !== find.bodyId) continue;
      const k = bodyKey(model.modelId, b.bodyId);
      const ids = viewer.getTopologyIds(k);
      if (!ids) continue;
      for (const id of find.edgeIds) if (Array.prototype.includes.call(ids.edgeIds, id)) refs.push({ bodyId: k, kind: 'edge', id });
      for (const id of find.faceIds) if (Array.prototype.includes.call(ids.faceIds, id)) refs.push({ bodyId: k, kind: 'face', id });
    }
    viewer.setSelection(refs);
    viewer.setMeasureAnnotation(find.point ? { points: [...find.point] } : null);
    const box = focusBox(refs.length ? viewer.boundsOf(refs) : null, find.point, modelSize(model.bbox));
    if (box) viewer.fitBox(box.min, box.max);
  };

  const failing = report ? report.edges.filter((e) => !e.passes) : [];
  const knotFaces = report ? report.faces.filter((f) => f.internalContinuity !== 'G2') : [];
  const issueLine = (index: number, issue: SurfaceIssue) => {
    const key = `issue:${index}`;
    return (
      <button
        key={key}
        type="button"
        data-testid="surface-issue"
        className={`flex w-full items-start gap-1.5 rounded px-1 py-0.5 text-left text-xs hover:bg-hover ${focused === key ? 'bg-accent-soft' : ''}`}
        onClick={() =>
          focus(key, {
            bodyId: issue.bodyId,
            edgeIds: issue.edgeId !== undefined ? [issue.edgeId] : [],
            faceIds: issue.edgeId === undefined && issue.faceId !== undefined ? [issue.faceId] : [],
            point: issue.point ?? null,
          })
        }
      >
        {kSeverityIcon[issue.severity]}
        <span className="min-w-0 flex-1">
          <span className="font-medium">{issueKindLabel(issue.kind)}</span>{' '}
          <span className={focused === key ? '' : 'line-clamp-2'}>{issue.message}</span>
        </span>
      </button>
    );
  };

  let body: ReactNode;
  if (!model) body = <div className="text-xs text-fg-muted">Open or create a part to analyse its surfaces.</div>;
  else {
    body = (
      <>
        <SectionTitle>Display</SectionTitle>
        <div role="group" aria-label="Surface display" className="flex gap-1">
          {(
            [
              ['Shaded', 'shaded-edges', displayMode !== 'zebra' && displayMode !== 'curvature'],
              ['Zebra', 'zebra', displayMode === 'zebra'],
              ['Curvature', 'curvature', displayMode === 'curvature'],
            ] as const
          ).map(([label, mode, on]) => (
            <button
              key={label}
              type="button"
              aria-pressed={on}
              className={`h-6 flex-1 rounded border border-line text-xs ${on ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'}`}
              onClick={() => setMode(mode)}
            >
              {label}
            </button>
          ))}
        </div>
        {displayMode === 'zebra' && (
          <div className="flex flex-col gap-1 text-xs">
            <label className="flex items-center gap-2">
              <span className="w-[70px] text-fg-muted">Stripes</span>
              <input type="range" aria-label="Stripe count" min={4} max={96} step={1} value={zebra.count} className="flex-1" onChange={(e) => store.setAnalysis({ zebra: { count: Number(e.target.value) } })} />
              <span className="w-9 text-right">{zebra.count}</span>
            </label>
            <label className="flex items-center gap-2">
              <span className="w-[70px] text-fg-muted">Width</span>
              <input type="range" aria-label="Stripe width" min={0.1} max={0.9} step={0.05} value={zebra.width} className="flex-1" onChange={(e) => store.setAnalysis({ zebra: { width: Number(e.target.value) } })} />
              <span className="w-9 text-right">{Math.round(zebra.width * 100)}%</span>
            </label>
            <div className="flex items-center gap-2">
              <span className="w-[70px] text-fg-muted">Direction</span>
              {(['vertical', 'horizontal'] as const).map((d) => (
                <button key={d} type="button" aria-pressed={zebra.direction === d} className={`h-6 flex-1 rounded border border-line ${zebra.direction === d ? 'bg-accent-soft' : ''}`} onClick={() => store.setAnalysis({ zebra: { direction: d } })}>
                  {d === 'vertical' ? 'Vertical' : 'Horizontal'}
                </button>
              ))}
            </div>
            <div className="flex items-center gap-2">
              <span className="w-[70px] text-fg-muted">Colours</span>
              {([false, true] as const).map((inv) => (
                <button key={String(inv)} type="button" aria-pressed={zebra.invert === inv} className={`h-6 flex-1 rounded border border-line ${zebra.invert === inv ? 'bg-accent-soft' : ''}`} onClick={() => store.setAnalysis({ zebra: { invert: inv } })}>
                  {inv ? 'White / black' : 'Black / white'}
                </button>
              ))}
            </div>
          </div>
        )}
        {displayMode === 'curvature' && (
          <div className="flex flex-col gap-1 text-xs">
            <label className="flex items-center gap-2">
              <span className="w-[70px] text-fg-muted">Kind</span>
              <select aria-label="Curvature kind" className="h-6 flex-1 rounded border border-line bg-surface" value={curvature.kind} onChange={(e) => store.setAnalysis({ curvature: { kind: e.target.value as CurvatureKind } })}>
                {kCurvatureKinds.map((k) => (
                  <option key={k} value={k}>
                    {kCurvatureLabels[k]}
                  </option>
                ))}
              </select>
            </label>
            <label className="flex items-center gap-1.5">
              <input type="checkbox" checked={curvature.auto} onChange={(e) => store.setAnalysis({ curvature: { auto: e.target.checked } })} />
              Automatic range (5th–95th percentile)
            </label>
            <div className="flex items-center gap-1">
              <span className="w-[70px] text-fg-muted">Range</span>
              {(['min', 'max'] as const).map((end, i) => (
                <span key={end} className="contents">
                  {i === 1 && <span>to</span>}
                  <input
                    aria-label={end === 'min' ? 'Minimum curvature' : 'Maximum curvature'}
                    placeholder="auto"
                    disabled={curvature.auto}
                    defaultValue={curvature[end] ?? ''}
                    className="h-6 w-0 min-w-0 flex-1 rounded border border-line bg-surface px-1 disabled:opacity-50"
                    onChange={(e) => {
                      const v = e.target.value.trim() === '' ? Number.NaN : Number(e.target.value);
                      store.setAnalysis({ curvature: { [end]: Number.isFinite(v) ? v : null } });
                    }}
                  />
                </span>
              ))}
            </div>
          </div>
        )}

        <SectionTitle>Curvature combs</SectionTitle>
        <label className="flex items-center gap-1.5 text-xs">
          <input type="checkbox" checked={combs.on} onChange={(e) => store.setAnalysis({ combs: { on: e.target.checked } })} /> Show combs on selected edges and faces
        </label>
        {combs.on && (
          <div className="flex flex-col gap-1 text-xs">
            <label className="flex items-center gap-2">
              <span className="w-[70px] text-fg-muted">Scale</span>
              <input type="range" aria-label="Comb scale" min={0} max={1} step={0.01} value={multiplierToCombSlider(combs.multiplier)} className="flex-1" onChange={(e) => store.setAnalysis({ combs: { multiplier: combSliderToMultiplier(Number(e.target.value)) } })} />
              <span className="w-9 text-right">{combs.multiplier.toFixed(1)}×</span>
            </label>
            <label className="flex items-center gap-2">
              <span className="w-[70px] text-fg-muted">Density</span>
              <input type="range" aria-label="Comb density" min={0.05} max={1} step={0.05} value={combs.density} className="flex-1" onChange={(e) => store.setAnalysis({ combs: { density: Number(e.target.value) } })} />
              <span className="w-9 text-right">{Math.round(combs.density * 100)}%</span>
            </label>
            {!hasPicks && <div className="text-fg-muted">Select edges or faces to draw their combs.</div>}
          </div>
        )}

        <SectionTitle>Continuity</SectionTitle>
        <div className="flex flex-col gap-1">
          <NumberField label="Gap (mm)" value={spec.g0GapMm} step={0.001} onEntry={(t) => { const v = specEntry(t); if (v !== null) store.setAnalysis({ spec: { g0GapMm: v } }); }} />
          <NumberField label="Tangent (°)" value={spec.g1AngleDeg} step={0.1} onEntry={(t) => { const v = specEntry(t); if (v !== null) store.setAnalysis({ spec: { g1AngleDeg: v } }); }} />
          <NumberField label="Curvature (%)" value={Math.round(spec.g2CurvatureRel * 1000) / 10} step={1} onEntry={(t) => { const v = specEntry(t, true); if (v !== null) store.setAnalysis({ spec: { g2CurvatureRel: v } }); }} />
          <NumberField label="Sliver width (mm)" value={spec.sliverMinWidthMm} step={0.1} onEntry={(t) => { const v = specEntry(t); if (v !== null) store.setAnalysis({ spec: { sliverMinWidthMm: v } }); }} />
          <label className="flex items-center gap-2 text-xs">
            <span className="w-[110px] shrink-0 text-fg-muted">Required</span>
            <select aria-label="Required continuity" className="h-6 flex-1 rounded border border-line bg-surface" value={spec.required ?? 'G1'} onChange={(e) => store.setAnalysis({ spec: { required: e.target.value as ContinuityLevel } })}>
              {(['G2', 'G1', 'G0'] as const).map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </select>
          </label>
          {hasPicks && (
            <label className="flex items-center gap-1.5 text-xs">
              <input type="checkbox" checked={selectionOnly} onChange={(e) => setSelectionOnly(e.target.checked)} /> Selection only
            </label>
          )}
          <button type="button" disabled={running || !model} className="h-7 rounded-ctl bg-accent px-2 text-xs font-medium text-accent-fg disabled:opacity-50" onClick={() => void runAnalysis()}>
            Run analysis
          </button>
          {error && <div className="text-xs text-danger">{error}</div>}
        </div>

        {report && (
          <>
            <div className="mt-1 flex items-center gap-1.5 border-t border-line pt-1.5 text-xs font-semibold text-fg-muted">
              <span className="flex-1">Report</span>
              {stale && <Chip tone="warn">Out of date</Chip>}
              <button type="button" className="rounded px-1 font-normal text-fg hover:bg-hover" onClick={() => void exportReport()}>
                Export report (JSON)
              </button>
            </div>
            <div className="flex flex-wrap gap-1">
              {(['G2', 'G1', 'G0', 'none'] as const).map((l) => (
                <Chip key={l} tone={kLevelTone[l]}>{`${kLevelLabel[l]} ${report.summary.byContinuity[l === 'none' ? 'none' : (l.toLowerCase() as 'g0' | 'g1' | 'g2')]}`}</Chip>
              ))}
              <Chip tone={report.summary.failing > 0 ? 'danger' : 'neutral'}>{`Failing ${report.summary.failing}`}</Chip>
            </div>
            <div className="text-xs text-fg-muted" data-testid="surface-counts">{`${report.summary.edgesChecked} edges · ${report.summary.faces} faces · ${report.summary.issues} issues`}</div>
            <label className="flex items-center gap-1.5 text-xs">
              <input type="checkbox" checked={analysis.markers} onChange={(e) => store.setAnalysis({ markers: e.target.checked })} /> Show markers (ripples, singularities, issues)
            </label>
            {failing.length > 0 ? (
              <>
                <div className="text-xs font-semibold">{`Failing edges · ${failing.length}`}</div>
                <div className="flex max-h-[180px] flex-col overflow-auto">
                  {failing.map((e) => {
                    const key = `edge:${e.bodyId}:${e.edgeId}`;
                    const off = offNote(e, report.spec);
                    return (
                      <button
                        key={key}
                        type="button"
                        data-testid="failing-edge"
                        className={`flex items-center gap-1.5 rounded px-1 py-0.5 text-left text-xs hover:bg-hover ${focused === key ? 'bg-accent-soft' : ''}`}
                        onClick={() => focus(key, { bodyId: e.bodyId || undefined, edgeIds: [e.edgeId], faceIds: [], point: e.worstPoint })}
                      >
                        <span className="w-[54px] shrink-0">{`Edge ${e.edgeId}`}</span>
                        <Chip tone={kLevelTone[e.achieved]}>{kLevelLabel[e.achieved]}</Chip>
                        <span className="min-w-0 flex-1 text-fg-muted" {...tooltipAttributes('Largest gap · tangent angle · curvature difference')}>
                          {edgeFigures(e)}
                        </span>
                        {off && (
                          <span className="text-warn" {...tooltipAttributes('The edge curve itself lies off its face (a tolerant edge in the source geometry)')}>
                            {off}
                          </span>
                        )}
                      </button>
                    );
                  })}
                </div>
              </>
            ) : (
              report.summary.edgesChecked > 0 && <div className="text-xs text-success">All checked edges meet the requirement.</div>
            )}
            {knotFaces.length > 0 && (
              <>
                <div className="text-xs font-semibold">{`Internal knot lines · ${knotFaces.length}`}</div>
                {knotFaces.map((f) => {
                  const key = `face:${f.bodyId}:${f.faceId}`;
                  return (
                    <button
                      key={key}
                      type="button"
                      className={`flex items-center gap-1.5 rounded px-1 py-0.5 text-left text-xs hover:bg-hover ${focused === key ? 'bg-accent-soft' : ''}`}
                      onClick={() => focus(key, { bodyId: f.bodyId || undefined, edgeIds: [], faceIds: [f.faceId], point: f.knotJumps[0] ?? null })}
                    >
                      <span className="w-[54px] shrink-0">{`Face ${f.faceId}`}</span>
                      {f.internalContinuity === 'G0' ? <Chip tone="danger">Creased inside</Chip> : <Chip tone="warn">Only G1 inside</Chip>}
                      <span className="text-fg-muted" {...tooltipAttributes('Largest normal angle · curvature jump across the face’s own knot lines')}>
                        {`${f.internalAngleDeg.toFixed(2)}° · ${(f.internalCurvatureJump * 100).toFixed(1)}%`}
                      </span>
                    </button>
                  );
                })}
              </>
            )}
            {report.issues.length > 0 && (
              <>
                <div className="text-xs font-semibold">{`Issues · ${report.issues.length}`}</div>
                {report.summary.groups.length > 0
                  ? report.summary.groups.map((g, gi) => {
                      const open = expanded === gi;
                      const { issues, rest } = open ? groupIssues(report, g.issues) : { issues: [], rest: 0 };
                      return (
                        <div key={gi}>
                          <button type="button" aria-expanded={open} className="flex w-full items-center gap-1.5 rounded px-1 py-0.5 text-left text-xs hover:bg-hover" onClick={() => setExpanded(open ? null : gi)}>
                            {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                            {kSeverityIcon[g.severity]}
                            <span className="flex-1">{g.message}</span>
                          </button>
                          {open && (
                            <div className="flex max-h-[220px] flex-col overflow-auto pl-4">
                              {issues.map(([i, issue]) => issueLine(i, issue))}
                              {rest > 0 && <div className="px-1 text-xs text-fg-muted">{`${rest} more in the exported report`}</div>}
                            </div>
                          )}
                        </div>
                      );
                    })
                  : report.issues.map((issue, i) => issueLine(i, issue))}
              </>
            )}
          </>
        )}
      </>
    );
  }

  return (
    <section aria-label="Surface analysis" className="flex max-h-full w-[320px] flex-col gap-1.5 overflow-auto rounded-ctl border border-line bg-surface p-2 text-fg shadow-float">
      <div className="flex items-center gap-1.5">
        <span className="flex-1 font-semibold">Surface analysis</span>
        {running && <Spinner size={14} />}
        <button type="button" aria-label="Close" {...tooltipAttributes('Close')} className="rounded p-0.5 hover:bg-hover" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      {body}
    </section>
  );
}
