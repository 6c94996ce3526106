// Mate types as the browser and the mate editor show them, and the rules
// that turn the editor's slots and fields into the mate that is sent.
import type { AssemblyDocument, AssemblyMate, MateRef, SolveReport } from './types';

export type Slot = 'a' | 'b' | 'c' | 'd';

export interface MateTypeInfo {
  type: string;
  label: string;
  unit?: 'mm' | 'deg';
  limits?: boolean;
  extra?: Slot[];
  flip?: string;
}

export const kMateTypes: readonly MateTypeInfo[] = [
  { type: 'coincident', label: 'Coincident', flip: 'Flip alignment' },
  { type: 'concentric', label: 'Concentric' },
  { type: 'distance', label: 'Distance', unit: 'mm', limits: true, flip: 'Flip alignment' },
  { type: 'angle', label: 'Angle', unit: 'deg', limits: true, flip: 'Flip alignment' },
  { type: 'parallel', label: 'Parallel' },
  { type: 'perpendicular', label: 'Perpendicular' },
  { type: 'tangent', label: 'Tangent', flip: 'Other side / inside' },
  { type: 'fixed', label: 'Fixed' },
  { type: 'lock', label: 'Lock' },
  { type: 'gear', label: 'Gear', flip: 'Same direction (internal gear, belt)' },
  { type: 'rack_pinion', label: 'Rack & pinion', unit: 'mm', flip: 'Reverse direction' },
  { type: 'cam', label: 'Cam', flip: 'Follower inside' },
  { type: 'symmetric', label: 'Symmetric', extra: ['c'] },
  { type: 'width', label: 'Width', extra: ['c', 'd'] },
];

export const kBasicTypes = ['coincident', 'concentric', 'distance', 'parallel', 'perpendicular', 'angle', 'tangent'] as const;
export const kSpecialTypes = ['gear', 'rack_pinion', 'cam', 'symmetric', 'width', 'lock', 'fixed'] as const;

export const kTwoComponents = 'Pick entities on at least two different components.';

export function mateTypeInfo(type: string): MateTypeInfo {
  return kMateTypes.find((t) => t.type === type) ?? { type, label: type };
}

export function mateLabel(type: string): string {
  return mateTypeInfo(type).label;
}

export function slotsOf(type: string): Slot[] {
  const info = mateTypeInfo(type);
  return [...(type === 'fixed' ? (['a'] as Slot[]) : (['a', 'b'] as Slot[])), ...(info.extra ?? [])];
}

const kPrompts: Record<string, Partial<Record<Slot, string>>> = {
  gear: { a: 'First gear axis', b: 'Second gear axis' },
  rack_pinion: { a: 'Pinion axis', b: 'Rack direction (straight edge)' },
  cam: { a: 'Cam face', b: 'Follower point, sphere or circle' },
  symmetric: { c: 'Symmetry plane' },
  width: { a: 'Slot face 1', b: 'Slot face 2', c: 'Tab face 1', d: 'Tab face 2' },
};

export function slotPrompt(type: string | null, slot: Slot): string {
  return (type && kPrompts[type]?.[slot]) || 'Pick a face or edge';
}

// "{label} {n}", n the mate's place among the mates of its type (at least 1).
export function defaultMateName(document: AssemblyDocument, mate: AssemblyMate): string {
  const same = document.mates.filter((m) => m.type === mate.type);
  const n = Math.max(1, same.findIndex((m) => m.id === mate.id) + 1);
  return `${mateLabel(mate.type)} ${n}`;
}

export function mateName(document: AssemblyDocument, mate: AssemblyMate): string {
  return mate.name ? mate.name : defaultMateName(document, mate);
}

export type Tone = 'ok' | 'neutral' | 'danger' | 'warn';

export function solveChip(solve: SolveReport | undefined): { label: string; tone: Tone } {
  if (!solve) return { label: '—', tone: 'neutral' };
  switch (solve.status) {
    case 'fully_constrained':
      return { label: 'Fully defined', tone: 'ok' };
    case 'under_constrained':
      return { label: `Under defined · ${solve.dof ?? 0} DOF`, tone: 'neutral' };
    case 'over_constrained':
      return (solve.conflicting?.length ?? 0) > 0 ? { label: 'Conflicting mates', tone: 'danger' } : { label: 'Over defined', tone: 'warn' };
    default:
      return { label: 'Not solved', tone: 'danger' };
  }
}

// The type grid: the suggested types in their order, then the special types
// not suggested; without suggestions the basic types, then the special ones.
export function typeGrid(suggested: readonly string[] | null): string[] {
  if (!suggested) return [...kBasicTypes, ...kSpecialTypes];
  const known = suggested.filter((t) => kMateTypes.some((m) => m.type === t));
  return [...known, ...kSpecialTypes.filter((t) => !known.includes(t))];
}

// A field's value: empty is absent, a number text is that number, any
// other text is kept trimmed as an expression.
export function readField(text: string): number | string | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : t;
}

export interface MateForm {
  type: string | null;
  slots: Partial<Record<Slot, MateRef>>;
  limitMode: boolean;
  value: string;
  min: string;
  max: string;
  ratio: string;
  flip: boolean;
}

// The components the filled slots name.
function componentsOf(form: MateForm): Set<string> {
  const out = new Set<string>();
  for (const s of slotsOf(form.type ?? 'coincident')) {
    const r = form.slots[s];
    if (r) out.add(r.component);
  }
  return out;
}

// Before a type is chosen the slots are A and B.
export function allSlotsFilled(form: MateForm): boolean {
  return slotsOf(form.type ?? 'coincident').every((s) => form.slots[s] !== undefined);
}

// True when the filled slots of a type with more than one slot name fewer
// than two components.
export function needsTwoComponents(form: MateForm): boolean {
  return allSlotsFilled(form) && slotsOf(form.type ?? 'coincident').length > 1 && componentsOf(form).size < 2;
}

export function usesValue(form: MateForm): boolean {
  return form.type !== null && mateTypeInfo(form.type).unit !== undefined && !(form.limitMode && mateTypeInfo(form.type).limits);
}

function usesLimits(form: MateForm): boolean {
  return form.type !== null && form.limitMode && mateTypeInfo(form.type).limits === true;
}

export function ratioOk(text: string): boolean {
  const v = readField(text);
  return v === undefined || (typeof v === 'number' && v > 0);
}

export function canApply(form: MateForm, busy: boolean): boolean {
  if (busy || form.type === null || !allSlotsFilled(form) || needsTwoComponents(form)) return false;
  if (usesValue(form) && readField(form.value) === undefined) return false;
  if (usesLimits(form) && readField(form.min) === undefined && readField(form.max) === undefined) return false;
  if (form.type === 'gear' && !ratioOk(form.ratio)) return false;
  return true;
}

// The mate the editor sends.
export function buildMate(form: MateForm): Record<string, unknown> {
  const type = form.type ?? 'coincident';
  const mate: Record<string, unknown> = { type };
  const slots = slotsOf(type);
  const compOnly = type === 'fixed' || type === 'lock';
  const a = form.slots.a;
  if (a) mate.a = compOnly ? { component: a.component } : a;
  const b = form.slots.b;
  if (slots.includes('b') && b) mate.b = type === 'lock' ? { component: b.component } : b;
  for (const s of ['c', 'd'] as const) if (slots.includes(s) && form.slots[s]) mate[s] = form.slots[s];
  if (usesValue(form)) mate.value = readField(form.value);
  if (usesLimits(form)) {
    const min = readField(form.min);
    const max = readField(form.max);
    if (min !== undefined) mate.min = min;
    if (max !== undefined) mate.max = max;
  }
  if (type === 'gear') mate.ratio = readField(form.ratio) ?? 1;
  if (form.flip && mateTypeInfo(type).flip) mate.flip = true;
  return mate;
}

// The patch of an edited mate: its fields, and null for each optional
// field the new mate does not carry.
export function matePatch(mate: Record<string, unknown>): Record<string, unknown> {
  const patch: Record<string, unknown> = { ...mate };
  for (const k of ['value', 'min', 'max', 'ratio', 'flip', 'b', 'c', 'd']) if (!(k in patch)) patch[k] = null;
  return patch;
}

// What a filled slot shows of the back end's description of its geometry:
// "datum {kind}" for datum geometry, else the surface name, and the radius.
export function geometryText(g: unknown): string {
  if (typeof g !== 'object' || g === null) return '';
  const o = g as { kind?: unknown; surface?: unknown; radius?: unknown };
  let text = '';
  if (o.surface === 'datum') text = `datum ${String(o.kind ?? '')}`;
  else if (typeof o.surface === 'string') text = o.surface;
  else if (typeof o.kind === 'string') text = o.kind;
  if (typeof o.radius === 'number' && Number.isFinite(o.radius)) text += ` · r ${o.radius.toFixed(2)} mm`;
  return text;
}

// The kind a slot's reference shows.
export function refKind(ref: MateRef): string {
  for (const k of ['face', 'edge', 'vertex', 'point'] as const) if (ref[k] !== undefined) return k;
  for (const k of ['axis', 'plane'] as const) {
    const v = ref[k];
    if (typeof v === 'string') return `${v} ${k}`;
  }
  return 'component';
}
