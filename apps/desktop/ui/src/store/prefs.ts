// The page's preference record with its defaults and normalisation (the
// program stores it as preferences.json), display units and the length
// texts typed and shown in fields, the default materials for mass, the
// user's custom materials, and the summaries panels show.
import { appearanceProblems, type AppearanceSpec, isFinish, parseColour } from '../part/appearance';
import { defaultKeymapPref, type KeymapPref, normaliseKeymapPref } from './keymap';
import type { BoundingBox } from './types';

export type Units = 'mm' | 'cm' | 'm' | 'in';
export type Theme = 'light' | 'dark' | 'system';
export type NavPreset = 'solidworks' | 'fusion' | 'onshape' | 'inventor' | 'tinkercad';
export type TouchModePref = 'on' | 'off' | 'auto';

export interface CustomMaterial {
  id: string;
  name: string;
  category: 'custom';
  density: number;
  youngsModulus?: number;
  yieldStrength?: number;
  appearance?: AppearanceSpec;
}

export interface Prefs {
  units: Units;
  decimals: number;
  theme: Theme;
  navPreset: NavPreset;
  material: string;
  customDensity: number;
  touchMode: TouchModePref;
  autosaveSeconds: number;
  silhouettes: boolean;
  keymap: KeymapPref;
  arrowStepDeg: number;
  reverseWheelZoom: boolean;
  orbitPivot: 'cursor' | 'center';
  mouseGestures: 0 | 4 | 8;
  viewTransition: number;
  customMaterials: CustomMaterial[];
}

export const defaultPrefs: Readonly<Prefs> = {
  units: 'mm',
  decimals: 2,
  theme: 'system',
  navPreset: 'solidworks',
  material: 'steel',
  customDensity: 1,
  touchMode: 'auto',
  autosaveSeconds: 60,
  silhouettes: true,
  keymap: defaultKeymapPref,
  arrowStepDeg: 15,
  reverseWheelZoom: false,
  orbitPivot: 'cursor',
  mouseGestures: 4,
  viewTransition: 0.2,
  customMaterials: [],
};

export interface MaterialEntry {
  id: string;
  name: string;
  density: number;
}

export const defaultMaterials: readonly MaterialEntry[] = [
  { id: 'steel', name: 'Steel (carbon)', density: 7.85 },
  { id: 'stainless', name: 'Stainless steel 304', density: 8 },
  { id: 'aluminum', name: 'Aluminum 6061', density: 2.7 },
  { id: 'titanium', name: 'Titanium Ti-6Al-4V', density: 4.43 },
  { id: 'brass', name: 'Brass', density: 8.5 },
  { id: 'abs', name: 'ABS', density: 1.04 },
  { id: 'pla', name: 'PLA', density: 1.24 },
  { id: 'nylon', name: 'Nylon PA12', density: 1.01 },
];

// Choices of the settings dialog.
export const viewTransitionChoices = [
  { value: 0, label: 'Instant' },
  { value: 0.1, label: 'Fast' },
  { value: 0.2, label: 'Normal' },
  { value: 0.4, label: 'Slow' },
  { value: 0.8, label: 'Very slow' },
] as const;
export const arrowStepChoices = [1, 5, 10, 15, 30, 45, 90] as const;
export const autosaveChoices = [0, 15, 30, 60, 120, 300, 600] as const;

export function autosaveLabel(seconds: number): string {
  if (seconds === 0) return 'Off';
  return seconds < 60 ? `Every ${seconds} s` : `Every ${seconds / 60} min`;
}

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;

const clampNumber = (value: unknown, lo: number, hi: number, fallback: number, round = false): number => {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  const v = round ? Math.round(value) : value;
  return Math.min(hi, Math.max(lo, v));
};

const bool = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);

export function normalisePrefs(value: unknown): Prefs {
  const v = (typeof value === 'object' && value !== null && !Array.isArray(value) ? value : {}) as Record<string, unknown>;
  const gestures = v.mouseGestures === 0 || v.mouseGestures === 4 || v.mouseGestures === 8 ? v.mouseGestures : 4;
  const material =
    v.material === 'custom' || defaultMaterials.some((m) => m.id === v.material) ? (v.material as string) : 'steel';
  return {
    units: oneOf(v.units, ['mm', 'cm', 'm', 'in'], 'mm'),
    decimals: clampNumber(v.decimals, 0, 6, 2, true),
    theme: oneOf(v.theme, ['light', 'dark', 'system'], 'system'),
    navPreset: oneOf(v.navPreset, ['solidworks', 'fusion', 'onshape', 'inventor', 'tinkercad'], 'solidworks'),
    material,
    customDensity: clampNumber(v.customDensity, 0.001, 25, 1),
    touchMode: oneOf(v.touchMode, ['on', 'off', 'auto'], 'auto'),
    autosaveSeconds: clampNumber(v.autosaveSeconds, 0, 3600, 60, true),
    silhouettes: bool(v.silhouettes, true),
    keymap: v.keymap === undefined ? defaultKeymapPref : normaliseKeymapPref(v.keymap),
    arrowStepDeg: clampNumber(v.arrowStepDeg, 0.5, 90, 15),
    reverseWheelZoom: bool(v.reverseWheelZoom, false),
    orbitPivot: oneOf(v.orbitPivot, ['cursor', 'center'], 'cursor'),
    mouseGestures: gestures,
    viewTransition: clampNumber(v.viewTransition, 0, 2, 0.2),
    customMaterials: sanitiseCustomMaterials(v.customMaterials),
  };
}

// Density in g/cm³ of the material in use.
export function prefsDensity(prefs: Pick<Prefs, 'material' | 'customDensity'>): number {
  if (prefs.material === 'custom') return prefs.customDensity;
  return (defaultMaterials.find((m) => m.id === prefs.material) ?? defaultMaterials[0]).density;
}

// Grams of a volume in mm³ at a density in g/cm³.
export function massOf(volumeMm3: number, density: number): number {
  return (volumeMm3 / 1000) * density;
}

// --- Units and length texts ---

export const unitFactors: Readonly<Record<Units, number>> = { mm: 1, cm: 10, m: 1000, in: 25.4 };
export const unitLabels: Readonly<Record<Units, string>> = {
  mm: 'Millimeters (mm)',
  cm: 'Centimeters (cm)',
  m: 'Meters (m)',
  in: 'Inches (in)',
};

const formatters = new Map<number, Intl.NumberFormat>();
function localeNumber(x: number, decimals: number): string {
  const d = Math.min(20, Math.max(0, Math.trunc(decimals)));
  let f = formatters.get(d);
  if (!f) {
    f = new Intl.NumberFormat(undefined, { maximumFractionDigits: d });
    formatters.set(d, f);
  }
  const rounded = Number(x.toFixed(d));
  const text = f.format(rounded === 0 ? 0 : x);
  return text === '-0' ? '0' : text;
}

interface UnitOptions {
  unit: Units;
  decimals: number;
}

const missing = (v: number | null | undefined): v is null | undefined => v === null || v === undefined || !Number.isFinite(v);

export function formatLengthNumber(mm: number | null | undefined, o: UnitOptions): string {
  if (missing(mm)) return '—';
  return localeNumber(mm / unitFactors[o.unit], o.decimals);
}

export function formatLength(mm: number | null | undefined, o: UnitOptions): string {
  if (missing(mm)) return '—';
  return `${formatLengthNumber(mm, o)} ${o.unit}`;
}

export function formatArea(mm2: number | null | undefined, o: UnitOptions): string {
  if (missing(mm2)) return '—';
  return `${localeNumber(mm2 / unitFactors[o.unit] ** 2, o.decimals)} ${o.unit}²`;
}

export function formatVolume(mm3: number | null | undefined, o: UnitOptions): string {
  if (missing(mm3)) return '—';
  return `${localeNumber(mm3 / unitFactors[o.unit] ** 3, o.decimals)} ${o.unit}³`;
}

export function formatAngle(deg: number | null | undefined, decimals = 2): string {
  if (missing(deg)) return '—';
  return `${localeNumber(deg, decimals)}°`;
}

// For exported tables: decimals + 2 places, trailing zeros dropped.
export function fixedLength(mm: number | null | undefined, o: UnitOptions): string {
  if (missing(mm)) return '—';
  const d = Math.min(8, Math.max(0, o.decimals + 2));
  const v = Number((mm / unitFactors[o.unit]).toFixed(d));
  return String(v === 0 ? 0 : v);
}

// Rounded to n significant digits, written in shortest form.
export function significant(x: number, n: number): number {
  if (!Number.isFinite(x) || x === 0) return x === 0 ? 0 : x;
  const v = Number(x.toPrecision(n));
  return v === 0 ? 0 : v;
}

// The text of a length in an edit field.
export function lengthFieldText(mm: number, unit: Units): string {
  return String(unit === 'mm' ? significant(mm, 12) : significant(mm / unitFactors[unit], 7));
}

const unitWords: Readonly<Record<string, number>> = {
  mm: 1,
  millimeter: 1,
  millimeters: 1,
  cm: 10,
  centimeter: 10,
  centimeters: 10,
  m: 1000,
  meter: 1000,
  meters: 1000,
  in: 25.4,
  inch: 25.4,
  inches: 25.4,
  '"': 25.4,
  ft: 304.8,
  foot: 304.8,
  feet: 304.8,
  "'": 304.8,
};

const unitFactorOf = (word: string): number | undefined => {
  const w = word.toLowerCase();
  return Object.prototype.hasOwnProperty.call(unitWords, w) ? unitWords[w] : undefined;
};

export type ParsedLength = { ok: true; value: number | string } | { ok: false; error: string };

const numberWithUnit = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*([A-Za-z]+|"|')?$/;

// A length typed by the user: a number in the display unit or with a unit
// of its own gives millimetres; anything else is an expression whose
// numbers with units are replaced by their millimetres.
export function parseLength(text: string, displayUnit: Units): ParsedLength {
  const t = text.trim();
  if (t === '') return { ok: false, error: 'Value required' };
  const m = numberWithUnit.exec(t);
  if (m) {
    const n = Number(m[1]);
    const word = m[2];
    if (word === undefined) return { ok: true, value: significant(n * unitFactors[displayUnit], 12) };
    const f = unitFactorOf(word);
    if (f === undefined) return { ok: false, error: `Unknown unit "${word}" (use mm, cm, m, in or ft)` };
    return { ok: true, value: significant(n * f, 12) };
  }
  const replaced = t.replace(
    /(?<![A-Za-z0-9_.])((?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*([A-Za-z]+|"|')(?![A-Za-z0-9_])/g,
    (whole, num: string, word: string) => {
      const f = unitFactorOf(word);
      return f === undefined ? whole : String(significant(Number(num) * f, 12));
    },
  );
  return { ok: true, value: replaced };
}

// --- Custom materials ---

export function materialId(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '')
    .slice(0, 50);
  return `custom_${slug === '' ? 'material' : slug}`;
}

const inRange = (v: unknown, lo: number, hi: number): v is number =>
  typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;

function sanitiseAppearance(value: unknown): AppearanceSpec | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const a = value as Record<string, unknown>;
  const out: AppearanceSpec = {};
  const colour = parseColour(a.color);
  if (colour !== null) out.color = colour;
  if (isFinish(a.finish)) out.finish = a.finish;
  for (const k of ['metalness', 'roughness', 'clearcoat', 'opacity'] as const) {
    if (inRange(a[k], 0, 1) && !(k === 'opacity' && a[k] === 0)) out[k] = a[k] as number;
  }
  if (Object.keys(out).length === 0 || appearanceProblems(out).length > 0) return undefined;
  return out;
}

export function sanitiseCustomMaterials(list: unknown): CustomMaterial[] {
  if (!Array.isArray(list)) return [];
  const byId = new Map<string, CustomMaterial>();
  for (const entry of list) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    const e = entry as Record<string, unknown>;
    if (typeof e.name !== 'string') continue;
    const name = e.name.trim().slice(0, 80);
    if (name === '' || !inRange(e.density, 1e-6, 30)) continue;
    const id = typeof e.id === 'string' && /^custom_[a-z0-9_]{1,60}$/.test(e.id) ? e.id : materialId(name);
    const m: CustomMaterial = { id, name, category: 'custom', density: e.density };
    if (inRange(e.youngsModulus, 0, 2000)) m.youngsModulus = e.youngsModulus;
    if (inRange(e.yieldStrength, 0, 20000)) m.yieldStrength = e.yieldStrength;
    const appearance = sanitiseAppearance(e.appearance);
    if (appearance) m.appearance = appearance;
    // The later entry wins and takes the later position.
    byId.delete(id);
    byId.set(id, m);
  }
  return [...byId.values()].slice(-100);
}

export function upsertCustomMaterial(list: readonly CustomMaterial[], material: CustomMaterial): CustomMaterial[] {
  return sanitiseCustomMaterials([...list.filter((m) => m.id !== material.id), material]);
}

// --- Summaries ---

type Box = BoundingBox;

export interface BodiesSummary {
  count: number;
  withoutVolume: number;
  volume: number | null;
  mass: number | null;
  box: Box | null;
  size: [number, number, number] | null;
}

export function summariseBodies(bodies: readonly { volume?: number | null; bbox?: Box | null }[], density: number): BodiesSummary {
  let volume: number | null = null;
  let withoutVolume = 0;
  let box: Box | null = null;
  for (const b of bodies) {
    if (typeof b.volume === 'number' && Number.isFinite(b.volume)) volume = (volume ?? 0) + b.volume;
    else ++withoutVolume;
    if (b.bbox) {
      box = box
        ? {
            min: [0, 1, 2].map((i) => Math.min(box!.min[i], b.bbox!.min[i])) as [number, number, number],
            max: [0, 1, 2].map((i) => Math.max(box!.max[i], b.bbox!.max[i])) as [number, number, number],
          }
        : { min: [...b.bbox.min], max: [...b.bbox.max] };
    }
  }
  return {
    count: bodies.length,
    withoutVolume,
    volume,
    mass: volume === null ? null : massOf(volume, density),
    box,
    size: box ? [box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]] : null,
  };
}

export interface EntityInfo {
  kind: 'face' | 'edge' | 'body' | 'vertex';
  area?: number | null;
  length?: number | null;
  closed?: boolean | null;
}

export interface SelectionSummary {
  faces: number;
  edges: number;
  others: number;
  area: number | null;
  length: number | null;
  closed: boolean | null;
}

export function summariseSelection(items: readonly EntityInfo[]): SelectionSummary {
  const faces = items.filter((i) => i.kind === 'face');
  const edges = items.filter((i) => i.kind === 'edge');
  const bodies = items.filter((i) => i.kind === 'body');
  const sum = (list: readonly EntityInfo[], key: 'area' | 'length') =>
    list.reduce((s, i) => s + (typeof i[key] === 'number' && Number.isFinite(i[key]) ? (i[key] as number) : 0), 0);
  return {
    faces: faces.length,
    edges: edges.length,
    others: items.length - faces.length - edges.length,
    area: faces.length > 0 ? sum(faces, 'area') : bodies.length > 0 ? sum(bodies, 'area') : null,
    length: edges.length > 0 ? sum(edges, 'length') : null,
    closed: items.length === 1 && items[0].kind === 'edge' ? (items[0].closed ?? null) : null,
  };
}

export interface SearchModel<B extends { name: string }> {
  name: string;
  bodies: readonly B[];
}

export interface SearchHit<M, B> {
  model: M;
  bodies: B[];
  modelMatch: boolean;
}

export function searchModels<B extends { name: string }, M extends SearchModel<B>>(
  models: readonly M[],
  query: string,
): SearchHit<M, B>[] {
  const q = query.trim().toLowerCase();
  const out: SearchHit<M, B>[] = [];
  for (const m of models) {
    if (q === '') {
      out.push({ model: m, bodies: [...m.bodies], modelMatch: false });
    } else if (m.name.toLowerCase().includes(q)) {
      out.push({ model: m, bodies: [...m.bodies], modelMatch: true });
    } else {
      const bodies = m.bodies.filter((b) => b.name.toLowerCase().includes(q));
      if (bodies.length > 0) out.push({ model: m, bodies, modelMatch: false });
    }
  }
  return out;
}

// The name split around the first case-insensitive match, or null.
export function highlightMatch(name: string, query: string): { before: string; match: string; after: string } | null {
  const q = query.trim().toLowerCase();
  if (q === '') return null;
  const i = name.toLowerCase().indexOf(q);
  if (i < 0) return null;
  return { before: name.slice(0, i), match: name.slice(i, i + q.length), after: name.slice(i + q.length) };
}
