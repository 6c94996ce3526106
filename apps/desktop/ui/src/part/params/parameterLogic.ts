// The value rules of the parameters panel: the slider's range and step, the
// name rules, who uses a parameter, and the one batch that renames a
// parameter everywhere it is used.
import { type Expr, isNumberLiteral, renameInExpr, reservedExprNames } from '../../expr/expr';
import { fixedNumber } from '../../lib/numbers';
import { unitFactors, type Units } from '../../store/prefs';
import type { PartDocument, PartFeature, PartParameter } from '../partState';

export type ParamUnit = 'mm' | 'deg' | '';

export interface ParameterRecord {
  name: string;
  value: Expr;
  unit?: string;
  min?: number;
  max?: number;
  description?: string;
}

// "mm" when absent.
export function paramUnit(p: { unit?: unknown }): ParamUnit {
  return p.unit === 'deg' ? 'deg' : p.unit === '' ? '' : 'mm';
}

// The parameters that carry a value, as records.
export function parameterRecords(doc: PartDocument | null | undefined): ParameterRecord[] {
  return (doc?.parameters ?? []).filter((p): p is PartParameter & { value: Expr } => typeof p.value === 'number' || typeof p.value === 'string') as ParameterRecord[];
}

// A stored number or plain number text drives a slider; an expression does not.
export function sliderValueOf(p: Pick<ParameterRecord, 'value'>): number | null {
  if (typeof p.value === 'number') return Number.isFinite(p.value) ? p.value : null;
  return isNumberLiteral(p.value) ? Number(p.value) : null;
}

export interface SliderRange {
  low: number;
  high: number;
  step: number;
}

// Around the value with room both ways, the stored limits winning; a
// non-negative value keeps a non-negative low end unless a limit says otherwise.
export function sliderRange(p: Pick<ParameterRecord, 'value' | 'unit' | 'min' | 'max'>, evaluated?: number): SliderRange {
  const unitless = paramUnit(p) === '';
  const stored = sliderValueOf(p);
  const v = stored ?? (evaluated !== undefined && Number.isFinite(evaluated) ? evaluated : 0);
  const h = Math.max(Math.abs(v) * 0.5, unitless ? 3 : 10);
  const hasMin = typeof p.min === 'number' && Number.isFinite(p.min);
  const hasMax = typeof p.max === 'number' && Number.isFinite(p.max);
  let low = hasMin ? (p.min as number) : v - h;
  let high = hasMax ? (p.max as number) : v + h;
  if (!hasMin && v >= 0 && low < 0) low = unitless ? Math.min(1, v) : 0;
  if (high <= low) high = low + 1;
  const w = high - low;
  const step = unitless ? 1 : w <= 2 ? 0.01 : w <= 20 ? 0.1 : w <= 200 ? 0.5 : 1;
  return { low, high, step };
}

// The readout right of a slider.
export function readoutText(value: number, unit: ParamUnit, displayUnit: Units): string {
  if (unit === 'mm') return `${fixedNumber(value / unitFactors[displayUnit], displayUnit === 'mm' ? 2 : 3)} ${displayUnit}`;
  if (unit === 'deg') return `${fixedNumber(value, 2)}°`;
  return fixedNumber(value, 2);
}

const kNamePattern = /^[A-Za-z_][A-Za-z0-9_]*$/;

// The first rule the name breaks, or null. `own` is the name being renamed
// (it may keep its own name).
export function parameterNameError(name: string, params: readonly { name: string }[], own?: string): string | null {
  if (name === '') return 'Name required';
  if (!kNamePattern.test(name)) return 'Letters, digits and _ only';
  if (reservedExprNames.includes(name)) return 'Reserved name';
  if (name !== own && params.some((p) => p.name === name)) return 'Already exists';
  return null;
}

// "p" and the first free number from the count plus one.
export function newParameterName(params: readonly { name: string }[]): string {
  const names = new Set(params.map((p) => p.name));
  let k = params.length + 1;
  while (names.has(`p${k}`)) ++k;
  return `p${k}`;
}

// Fields that name things or choose among fixed options; a rename never
// reaches into them, at any depth.
const kStructural = new Set([
  'id', 'type', 'name', 'kind', 'sketch', 'target', 'operation', 'direction_mode', 'base', 'axis_name', 'features', 'sections', 'orientation', 'pull',
  'normal', 'plane_kind', 'suppressed', 'description', 'standard', 'fit', 'thread', 'threadClass',
]);

function isStructural(key: string, value: unknown): boolean {
  if (kStructural.has(key)) return true;
  if (key === 'endCondition') return typeof value !== 'object' || value === null || Array.isArray(value);
  if (key === 'size') return typeof value === 'string';
  return false;
}

const isLetterOrDigit = (c: string) => /[A-Za-z0-9_]/.test(c);

// The name stands in the text as a whole identifier: not after a letter,
// digit, "_" or "."; not before a letter, digit or "_".
export function mentionsName(text: string, name: string): boolean {
  if (name === '') return false;
  let at = text.indexOf(name);
  while (at >= 0) {
    const before = at > 0 ? text[at - 1] : '';
    const after = text[at + name.length] ?? '';
    if (!(before !== '' && (isLetterOrDigit(before) || before === '.')) && !(after !== '' && isLetterOrDigit(after))) return true;
    at = text.indexOf(name, at + 1);
  }
  return false;
}

// Every text outside the structural fields, at any depth.
function someText(value: unknown, test: (text: string) => boolean): boolean {
  if (typeof value === 'string') return test(value);
  if (Array.isArray(value)) return value.some((v) => someText(v, test));
  if (typeof value === 'object' && value !== null) {
    for (const [k, v] of Object.entries(value)) if (!isStructural(k, v) && someText(v, test)) return true;
  }
  return false;
}

function mapTexts(value: unknown, map: (text: string) => unknown): unknown {
  if (typeof value === 'string') return map(value);
  if (Array.isArray(value)) return value.map((v) => mapTexts(v, map));
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = isStructural(k, v) ? v : mapTexts(v, map);
    return out;
  }
  return value;
}

export function featureUsesName(feature: PartFeature, name: string): boolean {
  return someText(feature, (t) => mentionsName(t, name));
}

export interface ParameterUsers {
  features: PartFeature[];
  parameters: ParameterRecord[];
}

export function usersOf(doc: PartDocument, name: string): ParameterUsers {
  return {
    features: doc.features.filter((f) => featureUsesName(f, name)),
    parameters: parameterRecords(doc).filter((p) => p.name !== name && typeof p.value === 'string' && mentionsName(p.value, name)),
  };
}

// The use count of every parameter, in one pass over the document's texts.
export function userCounts(doc: PartDocument): Map<string, number> {
  const params = parameterRecords(doc);
  const counts = new Map<string, number>(params.map((p) => [p.name, 0]));
  const count = (texts: string[], self?: string) => {
    for (const p of params) if (p.name !== self && texts.some((t) => mentionsName(t, p.name))) counts.set(p.name, (counts.get(p.name) ?? 0) + 1);
  };
  for (const f of doc.features) {
    const texts: string[] = [];
    someText(f, (t) => (texts.push(t), false));
    if (texts.length > 0) count(texts);
  }
  for (const p of params) if (typeof p.value === 'string') count([p.value], p.name);
  return counts;
}

// One batch: the new name with the old value and settings, the users'
// expressions and feature fields renamed, the old name deleted.
export function renameOperations(doc: PartDocument, oldName: string, newName: string): unknown[] {
  const own = parameterRecords(doc).find((p) => p.name === oldName);
  if (!own || oldName === newName) return [];
  const rename = (t: string) => renameInExpr(t, oldName, newName);
  const first: Record<string, unknown> = { op: 'set_parameter', name: newName, value: renameInExpr(own.value, oldName, newName) };
  for (const k of ['min', 'max', 'unit', 'description'] as const) if (own[k] !== undefined && own[k] !== null) first[k] = own[k];
  const ops: unknown[] = [first];
  const users = usersOf(doc, oldName);
  for (const p of users.parameters) ops.push({ op: 'set_parameter', name: p.name, value: renameInExpr(p.value, oldName, newName) });
  for (const f of users.features) {
    const patch: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(f)) {
      if (isStructural(k, v)) continue;
      const renamed = mapTexts(v, rename);
      if (JSON.stringify(renamed) !== JSON.stringify(v)) patch[k] = renamed;
    }
    if (Object.keys(patch).length > 0) ops.push({ op: 'update_feature', id: f.id, patch });
  }
  ops.push({ op: 'delete_parameter', name: oldName });
  return ops;
}
