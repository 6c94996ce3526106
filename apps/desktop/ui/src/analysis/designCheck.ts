// The design check as the panel reads it: processes, rule titles, value
// texts of findings, the heat map's scale, positions and colours with its
// legend, and the count the shell shows on the Inspect tab.
import { formatNumber } from '../lib/numbers';
import { formatLength } from '../store/prefs';
import type { LengthFormat } from './measure';

export interface Process {
  id: string;
  label: string;
  hint: string;
  heatmap: HeatmapKind;
}

export type HeatmapKind = 'thickness' | 'overhang';

export const kProcesses: readonly Process[] = [
  { id: 'cnc', label: 'CNC machining', hint: 'Walls ≥ 0.8 mm, inside radii ≥ tool, pockets ≤ 4× width, no undercuts', heatmap: 'thickness' },
  { id: 'print_fdm', label: '3D print (FDM)', hint: 'Walls ≥ 0.8 mm, overhangs ≤ 45°, holes ≥ 2 mm', heatmap: 'overhang' },
  { id: 'print_sla', label: '3D print (SLA)', hint: 'Walls ≥ 0.6 mm, holes ≥ 0.5 mm, supports', heatmap: 'overhang' },
  { id: 'injection', label: 'Injection molding', hint: 'Walls 1.2–3.5 mm, draft ≥ 1°, no undercuts', heatmap: 'thickness' },
  { id: 'sheet_metal', label: 'Sheet metal', hint: 'Uniform thickness, bend radius ≥ t', heatmap: 'thickness' },
  { id: 'general', label: 'General', hint: 'Valid solid, tiny features, thin walls, holes', heatmap: 'thickness' },
];

export function processById(id: string | null | undefined): Process | undefined {
  return kProcesses.find((p) => p.id === id);
}

const kRuleTitles: Readonly<Record<string, string>> = {
  min_wall: 'Thin wall',
  max_wall: 'Thick section',
  small_hole: 'Small hole',
  hole_standard_size: 'Non-standard hole',
  hole_depth_ratio: 'Deep hole',
  hole_edge_distance: 'Hole near edge',
  hole_spacing: 'Holes too close',
  hole_setup: 'Extra setup',
  sharp_internal_corner: 'Sharp inside corner',
  internal_corner_radius: 'Inside radius < tool',
  tiny_edge: 'Tiny edge',
  deep_pocket: 'Deep pocket',
  narrow_pocket: 'Narrow pocket',
  undercut: 'Undercut',
  overhang: 'Overhang',
  bridge: 'Bridge',
  draft: 'No draft',
  sheet_thickness: 'Sheet thickness',
  bend_radius: 'Bend radius',
  build_volume: 'Build volume',
  invalid_solid: 'Invalid solid',
  tiny_face: 'Tiny face',
};

export function ruleTitle(rule: string): string {
  if (Object.prototype.hasOwnProperty.call(kRuleTitles, rule)) return kRuleTitles[rule];
  const t = rule.replace(/_/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

export type CheckSeverity = 'error' | 'warning' | 'info';

export interface CheckIssue {
  id: string;
  severity: CheckSeverity;
  rule: string;
  message: string;
  suggestion?: string;
  value?: number;
  limit?: number;
  location: { bodyId: string; faceId?: number; edgeId?: number; faceIds?: number[]; point: number[]; size?: number };
}

export interface CheckHeatmap {
  kind: HeatmapKind;
  limit?: number | null;
  max: number;
  bodies: { bodyId: string; values: (number | null)[] }[];
}

export interface CheckResult {
  modelId?: string;
  process: string;
  processLabel: string;
  exact?: boolean;
  revision?: number | null;
  summary: { errors: number; warnings: number; infos: number };
  issues: CheckIssue[];
  omitted?: Record<string, number>;
  stats?: { minWall?: number | null };
  holes?: { standard?: boolean }[];
  heatmap?: CheckHeatmap | null;
}

export const kRememberedProcess = 'lumovessa.check.process';

export function initialProcess(stored: CheckResult | null | undefined, read: () => string | null): string {
  if (stored && stored.process) return stored.process;
  let remembered: string | null = null;
  try {
    remembered = read();
  } catch {
    remembered = null;
  }
  return processById(remembered) ? (remembered as string) : 'cnc';
}

export function checkOutOfDate(check: Pick<CheckResult, 'revision'> | null | undefined, revision: number | undefined): boolean {
  return !!check && typeof check.revision === 'number' && revision !== undefined && check.revision !== revision;
}

// Errors and warnings of the active model's current check.
export function designIssueCount(check: CheckResult | null | undefined, revision: number | undefined): number {
  if (!check || checkOutOfDate(check, revision)) return 0;
  return (check.summary?.errors ?? 0) + (check.summary?.warnings ?? 0);
}

const kDegreeRules = new Set(['overhang', 'draft']);
const kRatioRules = new Set(['hole_depth_ratio', 'hole_edge_distance', 'deep_pocket']);
const kMaxRules = new Set(['max_wall', 'hole_depth_ratio', 'deep_pocket', 'overhang']);

export function findingValueText(issue: Pick<CheckIssue, 'rule' | 'value' | 'limit'>, fmt: LengthFormat): string | null {
  if (typeof issue.value !== 'number' || !Number.isFinite(issue.value)) return null;
  const write = (v: number) => {
    if (kDegreeRules.has(issue.rule)) return `${formatNumber(v, 1)}°`;
    if (kRatioRules.has(issue.rule)) return `${formatNumber(v, 2)}×`;
    if (issue.rule === 'undercut') return `${formatNumber(v, 0)} %`;
    return formatLength(v, fmt);
  };
  if (issue.rule === 'undercut') return `${write(issue.value)} hidden`;
  if (typeof issue.limit !== 'number' || !Number.isFinite(issue.limit)) return write(issue.value);
  const word = kMaxRules.has(issue.rule) ? 'max' : issue.rule === 'sheet_thickness' ? 'sheet' : 'min';
  return `${write(issue.value)} (${word} ${write(issue.limit)})`;
}

// --- heat map ---

const kHeatStops: readonly (readonly [number, readonly [number, number, number]])[] = [
  [0, [0.86, 0.12, 0.12]],
  [0.2, [0.95, 0.3, 0.12]],
  [0.35, [0.97, 0.6, 0.12]],
  [0.55, [0.98, 0.86, 0.2]],
  [0.75, [0.3, 0.75, 0.35]],
  [1, [0.2, 0.45, 0.9]],
];
const kGrey = [0.62, 0.64, 0.68] as const;

export interface HeatScale {
  kind: HeatmapKind;
  // The scale maximum D.
  max: number;
  // Overhang: the limit angle L; thickness: the minimum m.
  limit: number;
  // Thickness: the upper end a.
  upper: number;
}

export function heatScale(map: CheckHeatmap): HeatScale {
  const limit = typeof map.limit === 'number' && Number.isFinite(map.limit) ? map.limit : null;
  if (map.kind === 'overhang') return { kind: 'overhang', max: 90, limit: limit ?? 45, upper: 90 };
  let d: number;
  if (limit !== null && limit > 0) d = limit * 4;
  else {
    const values: number[] = [];
    for (const b of map.bodies) for (const v of b.values) if (typeof v === 'number' && Number.isFinite(v)) values.push(v);
    if (values.length === 0) d = Math.max(map.max, 1);
    else {
      values.sort((a, b) => a - b);
      const at = values[Math.floor(0.95 * values.length)];
      d = Math.max(at ?? map.max, 0.001);
    }
  }
  const m = limit !== null && limit > 0 ? limit : Math.max(1e-9, d / 4);
  return { kind: 'thickness', max: d, limit: m, upper: Math.max(d, m * 1.01) };
}

export function heatPosition(v: number, s: HeatScale): number {
  if (s.kind === 'overhang') {
    const x = Math.min(90, Math.max(0, v));
    const L = s.limit;
    return x <= L ? 1 - (x / L) * 0.5 : 0.5 - (0.5 * (x - L)) / Math.max(1e-9, 90 - L);
  }
  const m = s.limit;
  return v <= m ? (v / m) * 0.2 : 0.2 + 0.8 * Math.min(1, (v - m) / (s.upper - m));
}

export function writeHeatColour(out: Float32Array, o: number, v: number | null | undefined, s: HeatScale): void {
  if (typeof v !== 'number' || !Number.isFinite(v)) {
    out[o] = kGrey[0];
    out[o + 1] = kGrey[1];
    out[o + 2] = kGrey[2];
    return;
  }
  let t = heatPosition(v, s);
  t = Number.isNaN(t) ? 0 : Math.min(1, Math.max(0, t));
  let i = 1;
  while (i < kHeatStops.length - 1 && t > kHeatStops[i][0]) i++;
  const [t0, c0] = kHeatStops[i - 1];
  const [t1, c1] = kHeatStops[i];
  const u = (t - t0) / (t1 - t0);
  out[o] = c0[0] + (c1[0] - c0[0]) * u;
  out[o + 1] = c0[1] + (c1[1] - c0[1]) * u;
  out[o + 2] = c0[2] + (c1[2] - c0[2]) * u;
}

// Three single-precision numbers per vertex, under each body's key.
export function heatColours(map: CheckHeatmap, modelId: string): Map<string, Float32Array> {
  const s = heatScale(map);
  const out = new Map<string, Float32Array>();
  for (const b of map.bodies) {
    const colours = new Float32Array(b.values.length * 3);
    for (let i = 0; i < b.values.length; i++) writeHeatColour(colours, i * 3, b.values[i], s);
    out.set(`${modelId}/${b.bodyId}`, colours);
  }
  return out;
}

export function heatGradientCss(): string {
  return `linear-gradient(to right, ${kHeatStops.map(([t, c]) => `rgb(${c.map((x) => Math.round(x * 255)).join(', ')}) ${t * 100}%`).join(', ')})`;
}

export interface HeatLegend {
  caption: string;
  ticks: { at: number; text: string }[];
}

export function heatLegend(map: CheckHeatmap, fmt: LengthFormat): HeatLegend {
  const s = heatScale(map);
  if (s.kind === 'overhang') {
    return {
      caption: 'Overhang (° from vertical)',
      ticks: [
        { at: 0, text: '90°' },
        { at: 0.5, text: `${formatNumber(s.limit, 1)}°` },
        { at: 1, text: '0°' },
      ],
    };
  }
  return {
    caption: 'Wall thickness',
    ticks: [
      { at: 0, text: '0' },
      { at: 0.2, text: `${formatLength(s.limit, fmt)} min` },
      { at: 1, text: `≥ ${formatLength(s.max, fmt)}` },
    ],
  };
}
