// The analysis settings of the window (zebra stripes, curvature map, combs,
// markers and the acceptance spec of the continuity report), their defaults
// and the one way a patch is merged into them. The store keeps them; the
// surface-analysis panel edits them and the viewport overlay follows them.

export const kCurvatureKinds = ['gaussian', 'mean', 'max', 'min', 'maxAbs'] as const;
export type CurvatureKind = (typeof kCurvatureKinds)[number];

export const kCurvatureLabels: Readonly<Record<CurvatureKind, string>> = {
  gaussian: 'Gaussian',
  mean: 'Mean',
  max: 'Maximum',
  min: 'Minimum',
  maxAbs: 'Max. absolute',
};

export function isCurvatureKind(value: unknown): value is CurvatureKind {
  return typeof value === 'string' && (kCurvatureKinds as readonly string[]).includes(value);
}

export function curvatureUnit(kind: CurvatureKind): string {
  return kind === 'gaussian' ? '1/mm²' : '1/mm';
}

// Strongest first.
export const kContinuityLevels = ['G2', 'G1', 'G0', 'none'] as const;
export type ContinuityLevel = (typeof kContinuityLevels)[number];

export function isContinuityLevel(value: unknown): value is ContinuityLevel {
  return typeof value === 'string' && (kContinuityLevels as readonly string[]).includes(value);
}

export interface AcceptanceSpec {
  g0GapMm: number;
  g1AngleDeg: number;
  g2CurvatureRel: number;
  g2CurvatureAbs: number;
  sliverMinWidthMm: number;
  rippleCurvatureTol: number;
  nearMissAngleDeg: number;
  // Absent in a report whose spec named no known level.
  required?: ContinuityLevel;
}

export const kSpecNumberFields = [
  'g0GapMm',
  'g1AngleDeg',
  'g2CurvatureRel',
  'g2CurvatureAbs',
  'sliverMinWidthMm',
  'rippleCurvatureTol',
  'nearMissAngleDeg',
] as const;

export const defaultAcceptanceSpec: Readonly<AcceptanceSpec> = Object.freeze({
  g0GapMm: 0.001,
  g1AngleDeg: 0.1,
  g2CurvatureRel: 0.05,
  g2CurvatureAbs: 0.0001,
  sliverMinWidthMm: 0.05,
  rippleCurvatureTol: 0.001,
  nearMissAngleDeg: 2,
  required: 'G1',
});

export interface ZebraSettings {
  count: number;
  width: number;
  direction: 'vertical' | 'horizontal';
  invert: boolean;
}

export interface CurvatureSettings {
  kind: CurvatureKind;
  auto: boolean;
  min: number | null;
  max: number | null;
}

export interface CombSettings {
  on: boolean;
  multiplier: number;
  density: number;
  samples: number;
}

export interface AnalysisSettings {
  zebra: ZebraSettings;
  curvature: CurvatureSettings;
  combs: CombSettings;
  markers: boolean;
  spec: AcceptanceSpec;
}

export type AnalysisPatch = {
  zebra?: Partial<ZebraSettings> | Record<string, unknown>;
  curvature?: Partial<CurvatureSettings> | Record<string, unknown>;
  combs?: Partial<CombSettings> | Record<string, unknown>;
  markers?: boolean;
  spec?: Partial<AcceptanceSpec> | Record<string, unknown>;
};

const kDefaultZebra: ZebraSettings = { count: 20, width: 0.5, direction: 'vertical', invert: false };

export function defaultAnalysisSettings(): AnalysisSettings {
  return {
    zebra: { ...kDefaultZebra },
    curvature: { kind: 'mean', auto: true, min: null, max: null },
    combs: { on: false, multiplier: 1, density: 0.5, samples: 120 },
    markers: true,
    spec: { ...defaultAcceptanceSpec },
  };
}

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A count that is not a finite number keeps the default, as does a width.
export function normaliseZebra(value: unknown): ZebraSettings {
  const z = isRecord(value) ? value : {};
  const count = typeof z.count === 'number' && Number.isFinite(z.count) ? clamp(Math.round(z.count), 4, 96) : kDefaultZebra.count;
  const width = typeof z.width === 'number' && Number.isFinite(z.width) ? clamp(z.width, 0.1, 0.9) : kDefaultZebra.width;
  return { count, width, direction: z.direction === 'horizontal' ? 'horizontal' : 'vertical', invert: z.invert === true };
}

// `zebra` is merged and then normalised; `curvature`, `combs` and `spec`
// are merged field by field; `markers` is replaced when given.
export function mergeAnalysis(current: AnalysisSettings, patch: AnalysisPatch | Record<string, unknown>): AnalysisSettings {
  const p = patch as Record<string, unknown>;
  const next: AnalysisSettings = { ...current };
  if (isRecord(p.zebra)) next.zebra = normaliseZebra({ ...current.zebra, ...p.zebra });
  if (isRecord(p.curvature)) next.curvature = { ...current.curvature, ...(p.curvature as Partial<CurvatureSettings>) };
  if (isRecord(p.combs)) next.combs = { ...current.combs, ...(p.combs as Partial<CombSettings>) };
  if (isRecord(p.spec)) next.spec = { ...current.spec, ...(p.spec as Partial<AcceptanceSpec>) };
  if (typeof p.markers === 'boolean') next.markers = p.markers;
  return next;
}
