// The page's side of the three surface-analysis commands: the requests and
// the normalisation of every reply into a complete, well-typed value. A
// missing or malformed member gets a fixed default, so that a panel never
// breaks on what the back end (or a newer or older one) sends; only a reply
// of the wrong shape altogether fails.
import type { CommandError } from '../lib/errors';
import {
  defaultAcceptanceSpec,
  isContinuityLevel,
  isCurvatureKind,
  kSpecNumberFields,
  type AcceptanceSpec,
  type ContinuityLevel,
  type CurvatureKind,
} from './settings';
import { suggestedFileName } from './fileName';

export type Vec3 = [number, number, number];

export interface CurvatureField {
  bodyId: string;
  kind: CurvatureKind;
  // One value per display-mesh vertex; NaN where the reply had no number.
  values: Float64Array;
  min: number;
  max: number;
  p5: number;
  p95: number;
  exact: boolean;
  unknown: number;
}

export interface Comb {
  bodyId: string;
  edgeId: number;
  points: Vec3[];
  dirs: Vec3[];
  curvature: number[];
}

export interface EdgeSample {
  t: number;
  point: Vec3;
  gapMm: number | null;
  angleDeg: number | null;
  kA: number | null;
  kB: number | null;
}

export interface SurfaceEdge {
  bodyId: string;
  edgeId: number;
  faceA: number;
  faceB: number;
  achieved: ContinuityLevel;
  maxGapMm: number;
  maxAngleDeg: number;
  maxCurvatureDiff: number;
  maxCurvatureRel: number;
  maxCurveOffsetMm: number;
  worstPoint: Vec3 | null;
  passes: boolean;
  seam: boolean;
  samples?: EdgeSample[];
}

export interface ControlNet {
  degreeU: number;
  degreeV: number;
  countU: number;
  countV: number;
  knotsU: number[];
  knotsV: number[];
  rational: boolean;
  points: Vec3[];
  weights: number[];
}

export interface SurfaceFace {
  bodyId: string;
  faceId: number;
  surfaceType: string;
  areaMm2: number;
  kMin: number | null;
  kMax: number | null;
  gaussianMin: number | null;
  gaussianMax: number | null;
  meanMin: number | null;
  meanMax: number | null;
  minRadiusMm: number | null;
  widthMm: number;
  sliver: boolean;
  ripples: Vec3[];
  singularities: Vec3[];
  knotJumps: Vec3[];
  internalContinuity: ContinuityLevel;
  internalCurvatureJump: number;
  internalAngleDeg: number;
  controlNet?: ControlNet;
}

export type Severity = 'error' | 'warning' | 'info';

export interface SurfaceIssue {
  kind: string;
  severity: Severity;
  bodyId?: string;
  faceId?: number;
  edgeId?: number;
  point?: Vec3;
  message: string;
}

export interface IssueGroup {
  kind: string;
  severity: Severity;
  rule: string;
  count: number;
  minValue?: number;
  maxValue?: number;
  unit: string;
  issues: number[];
  message: string;
}

export interface ReportSummary {
  edgesChecked: number;
  byContinuity: { g0: number; g1: number; g2: number; none: number };
  failing: number;
  faces: number;
  issues: number;
  groups: IssueGroup[];
}

export interface SurfaceReport {
  schemaVersion: number;
  modelId: string;
  revision: number | null;
  spec: AcceptanceSpec;
  summary: ReportSummary;
  edges: SurfaceEdge[];
  faces: SurfaceFace[];
  issues: SurfaceIssue[];
  elapsedMs: number;
}

export interface AnalyzeOptions {
  spec?: Partial<AcceptanceSpec>;
  bodyIds?: string[];
  faceIds?: number[];
  edgeIds?: number[];
  [more: string]: unknown;
}

export interface SurfaceAnalysisClient {
  curvatureField(modelId: string, bodyId: string, kind: CurvatureKind): Promise<CurvatureField>;
  curvatureCombs(modelId: string, edgeIds: readonly number[], samples: number, bodyId?: string): Promise<Comb[]>;
  analyzeSurfaces(modelId: string, options: AnalyzeOptions): Promise<SurfaceReport>;
}

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

// --- small readers: never throw ---

type Rec = Record<string, unknown>;

function isRec(v: unknown): v is Rec {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const num = (v: unknown, fallback = 0): number => (finite(v) ? v : fallback);
const numOrNull = (v: unknown): number | null => (finite(v) ? v : null);
const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export function readPoint(v: unknown): Vec3 | null {
  if (!Array.isArray(v) || v.length !== 3) return null;
  const [x, y, z] = v;
  return finite(x) && finite(y) && finite(z) ? [x, y, z] : null;
}

function points(v: unknown): Vec3[] {
  const out: Vec3[] = [];
  for (const p of list(v)) {
    const q = readPoint(p);
    if (q) out.push(q);
  }
  return out;
}

function numbers(v: unknown): number[] {
  return list(v).filter(finite);
}

const level = (v: unknown, fallback: ContinuityLevel): ContinuityLevel => (isContinuityLevel(v) ? v : fallback);
const severity = (v: unknown): Severity => (v === 'error' || v === 'warning' || v === 'info' ? v : 'warning');

function unexpected(what: string): CommandError {
  return { code: 'internal', message: `unexpected ${what} response from the surface analysis` };
}

// --- curvature field ---

export function normaliseCurvatureField(reply: unknown): CurvatureField {
  if (!isRec(reply) || !Array.isArray(reply.values)) throw unexpected('curvature field');
  const raw = reply.values;
  const values = new Float64Array(raw.length);
  for (let i = 0; i < raw.length; i++) {
    const v = raw[i];
    values[i] = typeof v === 'number' ? v : Number.NaN;
  }
  const min = num(reply.min);
  const max = num(reply.max);
  return {
    bodyId: text(reply.bodyId),
    kind: isCurvatureKind(reply.kind) ? reply.kind : 'mean',
    values,
    min,
    max,
    p5: num(reply.p5, min),
    p95: num(reply.p95, max),
    exact: reply.exact !== false,
    unknown: num(reply.unknown),
  };
}

// --- combs ---

// Entries without the three lists are skipped; the lists are cut to the
// shortest and only samples whose point, direction and curvature are all
// finite are kept.
export function normaliseCombs(reply: unknown, requestedBodyId?: string): Comb[] {
  if (!Array.isArray(reply)) throw unexpected('curvature combs');
  const out: Comb[] = [];
  for (const e of reply) {
    if (!isRec(e) || !Array.isArray(e.points) || !Array.isArray(e.dirs) || !Array.isArray(e.curvature)) continue;
    const n = Math.min(e.points.length, e.dirs.length, e.curvature.length);
    const comb: Comb = {
      bodyId: typeof e.bodyId === 'string' ? e.bodyId : (requestedBodyId ?? ''),
      edgeId: num(e.edgeId),
      points: [],
      dirs: [],
      curvature: [],
    };
    for (let i = 0; i < n; i++) {
      const p = readPoint(e.points[i]);
      const d = readPoint(e.dirs[i]);
      const k = e.curvature[i];
      if (!p || !d || !finite(k)) continue;
      comb.points.push(p);
      comb.dirs.push(d);
      comb.curvature.push(k);
    }
    out.push(comb);
  }
  return out;
}

// --- surface report ---

function readSpec(v: unknown): AcceptanceSpec {
  const s = isRec(v) ? v : {};
  const spec = {} as AcceptanceSpec;
  for (const f of kSpecNumberFields) spec[f] = num(s[f], defaultAcceptanceSpec[f]);
  if (isContinuityLevel(s.required)) spec.required = s.required;
  return spec;
}

function readEdge(e: Rec): SurfaceEdge {
  const edge: SurfaceEdge = {
    bodyId: text(e.bodyId),
    edgeId: num(e.edgeId),
    faceA: num(e.faceA, -1),
    faceB: num(e.faceB, -1),
    achieved: level(e.achieved, 'none'),
    maxGapMm: num(e.maxGapMm),
    maxAngleDeg: num(e.maxAngleDeg),
    maxCurvatureDiff: num(e.maxCurvatureDiff),
    maxCurvatureRel: num(e.maxCurvatureRel),
    maxCurveOffsetMm: num(e.maxCurveOffsetMm),
    worstPoint: readPoint(e.worstPoint),
    passes: e.passes === true,
    seam: e.seam === true,
  };
  if (Array.isArray(e.samples)) {
    edge.samples = e.samples.filter(isRec).map((s) => ({
      t: num(s.t),
      point: readPoint(s.point) ?? [0, 0, 0],
      gapMm: numOrNull(s.gapMm),
      angleDeg: numOrNull(s.angleDeg),
      kA: numOrNull(s.kA),
      kB: numOrNull(s.kB),
    }));
  }
  return edge;
}

function readFace(f: Rec): SurfaceFace {
  const face: SurfaceFace = {
    bodyId: text(f.bodyId),
    faceId: num(f.faceId),
    surfaceType: text(f.surfaceType, 'unknown'),
    areaMm2: num(f.areaMm2),
    kMin: numOrNull(f.kMin),
    kMax: numOrNull(f.kMax),
    gaussianMin: numOrNull(f.gaussianMin),
    gaussianMax: numOrNull(f.gaussianMax),
    meanMin: numOrNull(f.meanMin),
    meanMax: numOrNull(f.meanMax),
    minRadiusMm: numOrNull(f.minRadiusMm),
    widthMm: num(f.widthMm),
    sliver: f.sliver === true,
    ripples: points(f.ripples),
    singularities: points(f.singularities),
    knotJumps: points(f.knotJumps),
    internalContinuity: level(f.internalContinuity, 'G2'),
    internalCurvatureJump: num(f.internalCurvatureJump),
    internalAngleDeg: num(f.internalAngleDeg),
  };
  if (isRec(f.controlNet)) {
    const c = f.controlNet;
    face.controlNet = {
      degreeU: num(c.degreeU),
      degreeV: num(c.degreeV),
      countU: num(c.countU),
      countV: num(c.countV),
      knotsU: numbers(c.knotsU),
      knotsV: numbers(c.knotsV),
      rational: c.rational === true,
      points: points(c.points),
      weights: numbers(c.weights),
    };
  }
  return face;
}

function readIssue(i: Rec): SurfaceIssue {
  const issue: SurfaceIssue = { kind: text(i.kind, 'issue'), severity: severity(i.severity), message: '' };
  if (typeof i.bodyId === 'string') issue.bodyId = i.bodyId;
  if (finite(i.faceId)) issue.faceId = i.faceId;
  if (finite(i.edgeId)) issue.edgeId = i.edgeId;
  const p = readPoint(i.point);
  if (p) issue.point = p;
  issue.message = text(i.message);
  return issue;
}

function readGroup(g: Rec): IssueGroup {
  const group: IssueGroup = {
    kind: text(g.kind),
    severity: severity(g.severity),
    rule: text(g.rule),
    count: num(g.count),
    unit: '',
    issues: [],
    message: '',
  };
  if (finite(g.minValue)) group.minValue = g.minValue;
  if (finite(g.maxValue)) group.maxValue = g.maxValue;
  group.unit = text(g.unit);
  group.issues = numbers(g.issues);
  group.message = text(g.message);
  return group;
}

export function normaliseSurfaceReport(reply: unknown): SurfaceReport {
  if (!isRec(reply) || !Array.isArray(reply.edges)) throw unexpected('surface report');
  const edges = reply.edges.filter(isRec).map(readEdge);
  const faces = list(reply.faces).filter(isRec).map(readFace);
  const issues = list(reply.issues).filter(isRec).map(readIssue);
  const s = isRec(reply.summary) ? reply.summary : {};
  const counted = { g0: 0, g1: 0, g2: 0, none: 0 };
  let failing = 0;
  for (const e of edges) {
    counted[e.achieved === 'none' ? 'none' : (e.achieved.toLowerCase() as 'g0' | 'g1' | 'g2')]++;
    if (!e.passes) failing++;
  }
  const by = isRec(s.byContinuity) ? s.byContinuity : {};
  return {
    schemaVersion: num(reply.schemaVersion, 1),
    modelId: text(reply.modelId),
    revision: numOrNull(reply.revision),
    spec: readSpec(reply.spec),
    summary: {
      edgesChecked: num(s.edgesChecked, edges.length),
      byContinuity: {
        g0: num(by.g0, counted.g0),
        g1: num(by.g1, counted.g1),
        g2: num(by.g2, counted.g2),
        none: num(by.none, counted.none),
      },
      failing: num(s.failing, failing),
      faces: num(s.faces, faces.length),
      issues: num(s.issues, issues.length),
      groups: list(s.groups).filter(isRec).map(readGroup),
    },
    edges,
    faces,
    issues,
    elapsedMs: num(reply.elapsedMs),
  };
}

// The replies as received, for the export: the text is the reply exactly as
// the back end gave it, not the normalised value.
const rawReports = new WeakMap<SurfaceReport, unknown>();

export function reportExportText(report: SurfaceReport): string {
  return JSON.stringify(rawReports.has(report) ? rawReports.get(report) : report, null, 2);
}

// The given name (the model's), else the report's model id, else "model".
export function reportFileName(report: Pick<SurfaceReport, 'modelId'> | null, givenName?: string | null): string {
  return suggestedFileName('-surface-report.json', givenName, report?.modelId);
}

// --- the client ---

export function surfaceAnalysisClient(invoke: Invoke): SurfaceAnalysisClient {
  return {
    async curvatureField(modelId, bodyId, kind) {
      return normaliseCurvatureField(await invoke('curvature_field', { modelId, bodyId, kind }));
    },
    async curvatureCombs(modelId, edgeIds, samples, bodyId) {
      const args: Record<string, unknown> = { modelId, edgeIds: [...edgeIds], samples };
      if (bodyId !== undefined) args.bodyId = bodyId;
      return normaliseCombs(await invoke('curvature_combs', args), bodyId);
    },
    async analyzeSurfaces(modelId, options) {
      const reply = await invoke('analyze_surfaces', { modelId, options });
      const report = normaliseSurfaceReport(reply);
      rawReports.set(report, reply);
      return report;
    },
  };
}
