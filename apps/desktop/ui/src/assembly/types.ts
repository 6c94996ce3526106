// The assembly records the editor reads: the document and the solved report
// as the program's assembly commands and change events carry them. States
// also come from files and AI clients, so every reader below takes any
// value and keeps only what has the expected shape.
import type { BodySummary, BoundingBox } from '../store/types';
import { isBox, isMatrix, type Matrix } from './matrix';

export interface MateRef {
  component: string;
  body?: string;
  face?: { near: number[][] } | string | Record<string, unknown>;
  edge?: { near: number[][] } | string | Record<string, unknown>;
  [more: string]: unknown;
}

export interface AssemblyComponent {
  id: string;
  name?: string;
  source?: Record<string, unknown>;
  transform?: Record<string, unknown>;
  fixed?: boolean;
  color?: string;
  material?: unknown;
  suppressed?: boolean;
  [more: string]: unknown;
}

export interface AssemblyMate {
  id: string;
  name?: string;
  type: string;
  a?: MateRef;
  b?: MateRef;
  c?: MateRef;
  d?: MateRef;
  value?: number | string;
  min?: number | string;
  max?: number | string;
  ratio?: number | string;
  flip?: boolean;
  suppressed?: boolean;
  [more: string]: unknown;
}

export interface AssemblyDocument {
  name: string;
  components: AssemblyComponent[];
  mates: AssemblyMate[];
  [more: string]: unknown;
}

export interface ComponentReport {
  id: string;
  name?: string;
  status: string;
  message?: string;
  fixed?: boolean;
  dof?: number;
  bbox?: BoundingBox;
  matrix?: Matrix;
  definition?: string;
  [more: string]: unknown;
}

export interface MateReport {
  id: string;
  status: string;
  message?: string;
  [more: string]: unknown;
}

export interface SolveReport {
  status: string;
  dof?: number;
  message?: string;
  conflicting?: string[];
  [more: string]: unknown;
}

export interface ReportBody extends BodySummary {
  componentId?: string;
  appearance?: Record<string, unknown> | null;
  faceAppearances?: unknown[] | null;
}

export interface AssemblyReport {
  revision: number;
  regenMs?: number;
  errors: number;
  solve?: SolveReport;
  components: ComponentReport[];
  bodies: ReportBody[];
  mates: MateReport[];
  [more: string]: unknown;
}

export interface AssemblyState {
  document: AssemblyDocument;
  report: AssemblyReport;
}

const obj = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.map(obj).filter((x): x is Record<string, unknown> => x !== null) : []);
const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

// The state of a reply or event, or null when it has none.
export function readAssemblyState(value: unknown): AssemblyState | null {
  const v = obj(value);
  const doc = obj(v?.document);
  const rep = obj(v?.report);
  if (!doc || !rep) return null;
  const document: AssemblyDocument = {
    ...doc,
    name: text(doc.name) ?? '',
    components: list(doc.components).filter((c) => typeof c.id === 'string') as AssemblyComponent[],
    mates: list(doc.mates).filter((m) => typeof m.id === 'string' && typeof m.type === 'string') as AssemblyMate[],
  };
  const components = list(rep.components)
    .filter((c) => typeof c.id === 'string')
    .map((c) => {
      const out: ComponentReport = { ...c, id: c.id as string, status: text(c.status) ?? 'error' };
      if (!isBox(c.bbox)) delete out.bbox;
      if (!isMatrix(c.matrix)) delete out.matrix;
      return out;
    });
  const bodies = list(rep.bodies)
    .filter((b) => typeof b.bodyId === 'string' && typeof b.meshPath === 'string')
    .map((b) => {
      const out = { ...b } as ReportBody;
      if (!isMatrix(b.transform)) delete out.transform;
      if (!isBox(b.bbox)) out.bbox = { min: [0, 0, 0], max: [0, 0, 0] };
      return out;
    });
  const solve = obj(rep.solve);
  const report: AssemblyReport = {
    ...rep,
    revision: num(rep.revision) ?? 0,
    errors: num(rep.errors) ?? 0,
    components,
    bodies,
    mates: list(rep.mates).filter((m) => typeof m.id === 'string') as MateReport[],
  };
  if (solve) report.solve = { ...solve, status: text(solve.status) ?? '' };
  else delete report.solve;
  const regen = num(rep.regenMs);
  if (regen === undefined) delete report.regenMs;
  else report.regenMs = regen;
  return { document, report };
}

// The stored state of a model, read from the store's loose table.
export function assemblyStateOf(table: Record<string, unknown>, modelId: string | null | undefined): AssemblyState | null {
  if (!modelId) return null;
  const s = table[modelId] as AssemblyState | undefined;
  return s && s.document && s.report ? s : null;
}

export function componentReport(state: AssemblyState, id: string): ComponentReport | undefined {
  return state.report.components.find((c) => c.id === id);
}

// The component's name: the report's, else the document's, else its id.
export function componentName(state: AssemblyState, id: string): string {
  const r = componentReport(state, id)?.name;
  if (r) return r;
  const d = state.document.components.find((c) => c.id === id)?.name;
  return d || id;
}

export function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function countsText(document: AssemblyDocument): string {
  return `${plural(document.components.length, 'component', 'components')} · ${plural(document.mates.length, 'mate', 'mates')}`;
}
