// The bill of materials and the interference result as the panels read
// them, the CSV text of a bill, and the texts of volumes.
import { suggestedFileName } from '../analysis/fileName';
import { fixedNumber } from '../lib/numbers';

export interface BomItem {
  item: number | string;
  number?: string;
  name: string;
  quantity: number;
  source: string;
  path?: string;
  volume?: number;
  mass?: number;
  level?: number;
  components: string[];
}

export interface Bom {
  items: BomItem[];
  totalComponents: number;
  totalMass?: number;
  excluded?: string[];
}

export interface InterferencePair {
  a: string;
  b: string;
  aName: string;
  bName: string;
  volume: number;
  depth: number;
  bbox: { min: number[]; max: number[] } | null;
}

export interface Interference {
  pairs: InterferencePair[];
  checkedPairs: number;
  ms: number;
}

const fin = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const rec = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function readBom(value: unknown): Bom | null {
  const v = rec(value);
  if (!v || !Array.isArray(v.items)) return null;
  const items: BomItem[] = [];
  for (const raw of v.items) {
    const i = rec(raw);
    if (!i) continue;
    const item: BomItem = {
      item: typeof i.item === 'number' || typeof i.item === 'string' ? i.item : items.length + 1,
      name: typeof i.name === 'string' ? i.name : '',
      quantity: fin(i.quantity) ?? 0,
      source: typeof i.source === 'string' ? i.source : '',
      components: strings(i.components),
    };
    if (typeof i.number === 'string' && i.number !== '') item.number = i.number;
    if (typeof i.path === 'string' && i.path !== '') item.path = i.path;
    const volume = fin(i.volume);
    if (volume !== undefined) item.volume = volume;
    const mass = fin(i.mass);
    if (mass !== undefined) item.mass = mass;
    const level = fin(i.level);
    if (level !== undefined) item.level = level;
    items.push(item);
  }
  const bom: Bom = { items, totalComponents: fin(v.totalComponents) ?? 0 };
  const total = fin(v.totalMass);
  if (total !== undefined) bom.totalMass = total;
  const excluded = strings(v.excluded);
  if (excluded.length > 0) bom.excluded = excluded;
  return bom;
}

export function readInterference(value: unknown): Interference | null {
  const v = rec(value);
  if (!v || !Array.isArray(v.pairs)) return null;
  const pairs: InterferencePair[] = [];
  for (const raw of v.pairs) {
    const p = rec(raw);
    if (!p || typeof p.a !== 'string' || typeof p.b !== 'string') continue;
    const box = rec(p.bbox);
    const corner = (c: unknown) => (Array.isArray(c) && c.length === 3 && c.every((x) => Number.isFinite(x)) ? (c as number[]) : null);
    const min = corner(box?.min);
    const max = corner(box?.max);
    pairs.push({
      a: p.a,
      b: p.b,
      aName: typeof p.aName === 'string' ? p.aName : p.a,
      bName: typeof p.bName === 'string' ? p.bName : p.b,
      volume: fin(p.volume) ?? 0,
      depth: fin(p.depth) ?? 0,
      bbox: min && max ? { min, max } : null,
    });
  }
  return { pairs, checkedPairs: fin(v.checkedPairs) ?? 0, ms: fin(v.ms) ?? 0 };
}

// "{v/1000, 2 decimals} cm³" from 1000 mm³ on, else "{v, 1 decimal} mm³".
export function formatVolume(mm3: number | undefined): string {
  if (mm3 === undefined || !Number.isFinite(mm3)) return '—';
  return Math.abs(mm3) >= 1000 ? `${fixedNumber(mm3 / 1000, 2)} cm³` : `${fixedNumber(mm3, 1)} mm³`;
}

export function sourceTag(source: string): string {
  if (source === 'step') return 'STEP';
  if (source === 'part') return 'embedded';
  if (source === 'assembly') return 'sub-assembly';
  return 'file';
}

// A field with a double quote, a comma, a carriage return or a line feed
// goes in double quotes with its quotes doubled.
export function csvField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

const three = (v: number | undefined) => (v === undefined ? '' : fixedNumber(v, 3));

export function bomCsv(bom: Bom): string {
  const lines = [['Item', 'Name', 'Quantity', 'Source', 'Path', 'Volume (mm³)', 'Mass each (g)', 'Mass total (g)', 'Components']];
  for (const i of bom.items) {
    lines.push([
      String(i.number ?? i.item),
      i.name,
      String(i.quantity),
      i.source,
      i.path ?? '',
      three(i.volume),
      three(i.mass),
      three(i.mass === undefined ? undefined : i.mass * i.quantity),
      i.components.join(' '),
    ]);
  }
  return lines.map((l) => l.map(csvField).join(',') + '\r\n').join('');
}

export function bomFileName(assemblyName: string): string {
  return suggestedFileName('-bom.csv', assemblyName);
}
