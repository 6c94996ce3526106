// The page's copy of the standard fastener sizes: ISO metric M1 to M64 and
// the Unified inch sizes #0 to 1 (UNC and UNF), the size lists the hole and
// thread dialogs offer, the parser of size designations and the derived
// diameters and callout texts the dialogs preview. Regeneration uses the
// program's own tables; these only fill choices and previews, so they are
// tested row by row against the program's (core/part/values/tests/data/
// hole_tables.json). Lengths in millimetres unless a row says inches.

import { fixedNumber } from '../lib/numbers';

export const MM_PER_INCH = 25.4;

export type ThreadStandard = 'iso' | 'ansi';
export type HoleKind = 'tapped' | 'clearance' | 'counterbore' | 'countersink' | 'counterdrill' | 'simple';
export type HoleFit = 'close' | 'normal' | 'loose';

export interface MetricRow {
  size: string;
  major: number;
  coarsePitch: number;
  finePitches: number[];
  /** Close, normal, loose. */
  clearance: [number, number, number];
  /** For the coarse pitch. */
  tapDrill: number;
  /** Diameter, depth. */
  counterbore: [number, number] | null;
  countersink: number | null;
}

/** Inches; null where the series or value does not exist. */
export interface UnifiedRow {
  size: string;
  major: number;
  uncTpi: number | null;
  unfTpi: number | null;
  uncTapDrill: number | null;
  unfTapDrill: number | null;
  counterbore: [number, number] | null;
  countersink: number | null;
}

export interface Thread {
  standard: ThreadStandard;
  /** The row's size name ("M8", "#10", "1/4"). */
  nominal: string;
  /** mm */
  major: number;
  /** mm */
  pitch: number;
  fine: boolean;
  designation: string;
}

export interface HoleRequest {
  size?: string | null;
  standard: ThreadStandard;
  kind: HoleKind;
  fit?: HoleFit;
  threadClass?: string | null;
}

type M = [string, number, number, number[], number, number, number, number, [number, number] | null, number | null];

// size, major, coarse pitch, fine pitches, clearance close/normal/loose, tap drill, counterbore, countersink
const METRIC: M[] = [
  ['M1', 1, 0.25, [0.2], 1.1, 1.2, 1.3, 0.75, null, null],
  ['M1.2', 1.2, 0.25, [0.2], 1.3, 1.4, 1.5, 0.95, null, null],
  ['M1.4', 1.4, 0.3, [0.2], 1.5, 1.6, 1.8, 1.1, null, null],
  ['M1.6', 1.6, 0.35, [0.2], 1.7, 1.8, 2, 1.25, [3.3, 1.8], null],
  ['M2', 2, 0.4, [0.25], 2.2, 2.4, 2.6, 1.6, [4.4, 2.3], 4.4],
  ['M2.5', 2.5, 0.45, [0.35], 2.7, 2.9, 3.1, 2.05, [5.5, 2.8], 5.5],
  ['M3', 3, 0.5, [0.35], 3.2, 3.4, 3.6, 2.5, [6.5, 3.3], 6.72],
  ['M3.5', 3.5, 0.6, [0.35], 3.7, 3.9, 4.2, 2.9, null, null],
  ['M4', 4, 0.7, [0.5], 4.3, 4.5, 4.8, 3.3, [8, 4.4], 8.96],
  ['M5', 5, 0.8, [0.5], 5.3, 5.5, 5.8, 4.2, [9.5, 5.4], 11.2],
  ['M6', 6, 1, [0.75], 6.4, 6.6, 7, 5, [11, 6.5], 13.44],
  ['M8', 8, 1.25, [1, 0.75], 8.4, 9, 10, 6.8, [14, 8.6], 17.92],
  ['M10', 10, 1.5, [1.25, 1, 0.75], 10.5, 11, 12, 8.5, [17.5, 10.8], 22.4],
  ['M12', 12, 1.75, [1.5, 1.25, 1], 13, 13.5, 14.5, 10.2, [20, 13], 26.88],
  ['M14', 14, 2, [1.5, 1.25, 1], 15, 15.5, 16.5, 12, [23, 15.2], 30.8],
  ['M16', 16, 2, [1.5, 1], 17, 17.5, 18.5, 14, [26, 17.5], 33.6],
  ['M18', 18, 2.5, [2, 1.5, 1], 19, 20, 21, 15.5, null, null],
  ['M20', 20, 2.5, [2, 1.5, 1], 21, 22, 24, 17.5, [32, 21.5], 40.32],
  ['M22', 22, 2.5, [2, 1.5, 1], 23, 24, 26, 19.5, null, null],
  ['M24', 24, 3, [2, 1.5, 1], 25, 26, 28, 21, [39, 25.5], null],
  ['M27', 27, 3, [2, 1.5, 1], 28, 30, 32, 24, null, null],
  ['M30', 30, 3.5, [3, 2, 1.5, 1], 31, 33, 35, 26.5, [48, 32], null],
  ['M33', 33, 3.5, [3, 2, 1.5], 34, 36, 38, 29.5, null, null],
  ['M36', 36, 4, [3, 2, 1.5], 37, 39, 42, 32, [57, 38], null],
  ['M42', 42, 4.5, [4, 3, 2, 1.5], 43, 45, 48, 37.5, null, null],
  ['M48', 48, 5, [4, 3, 2, 1.5], 50, 52, 56, 43, null, null],
  ['M56', 56, 5.5, [4, 3, 2, 1.5], 58, 62, 66, 50.5, null, null],
  ['M64', 64, 6, [4, 3, 2, 1.5], 66, 70, 74, 58, null, null],
];

type U = [string, number, number | null, number | null, number | null, number | null, [number, number] | null, number | null];

// size, major, UNC tpi, UNF tpi, UNC tap drill, UNF tap drill, counterbore, countersink (inches)
const UNIFIED: U[] = [
  ['#0', 0.06, null, 80, null, 0.0469, [0.125, 0.06], 0.119],
  ['#1', 0.073, 64, 72, 0.0595, 0.0595, [0.156, 0.073], 0.146],
  ['#2', 0.086, 56, 64, 0.07, 0.07, [0.188, 0.086], 0.172],
  ['#3', 0.099, 48, 56, 0.0785, 0.082, [0.219, 0.099], 0.199],
  ['#4', 0.112, 40, 48, 0.089, 0.0935, [0.219, 0.112], 0.225],
  ['#5', 0.125, 40, 44, 0.1015, 0.104, [0.25, 0.125], 0.252],
  ['#6', 0.138, 32, 40, 0.1065, 0.113, [0.281, 0.138], 0.279],
  ['#8', 0.164, 32, 36, 0.136, 0.136, [0.312, 0.164], 0.332],
  ['#10', 0.19, 24, 32, 0.1495, 0.159, [0.375, 0.19], 0.385],
  ['#12', 0.216, 24, 28, 0.177, 0.182, null, 0.438],
  ['1/4', 0.25, 20, 28, 0.201, 0.213, [0.438, 0.25], 0.507],
  ['5/16', 0.3125, 18, 24, 0.257, 0.272, [0.531, 0.3125], 0.635],
  ['3/8', 0.375, 16, 24, 0.3125, 0.332, [0.625, 0.375], 0.762],
  ['7/16', 0.4375, 14, 20, 0.368, 0.3906, [0.719, 0.4375], 0.812],
  ['1/2', 0.5, 13, 20, 0.4219, 0.4531, [0.812, 0.5], 0.875],
  ['9/16', 0.5625, 12, 18, 0.4844, 0.5156, null, 1],
  ['5/8', 0.625, 11, 18, 0.5312, 0.5781, [1, 0.625], 1.125],
  ['3/4', 0.75, 10, 16, 0.6562, 0.6875, [1.188, 0.75], 1.375],
  ['7/8', 0.875, 9, 14, 0.7656, 0.8125, [1.375, 0.875], null],
  ['1', 1, 8, 12, 0.875, 0.9219, [1.625, 1], null],
];

export const METRIC_SIZES: readonly MetricRow[] = METRIC.map(([size, major, coarsePitch, finePitches, close, normal, loose, tapDrill, counterbore, countersink]) => ({
  size, major, coarsePitch, finePitches, clearance: [close, normal, loose], tapDrill, counterbore, countersink,
}));

export const UNIFIED_SIZES: readonly UnifiedRow[] = UNIFIED.map(([size, major, uncTpi, unfTpi, uncTapDrill, unfTapDrill, counterbore, countersink]) => ({
  size, major, uncTpi, unfTpi, uncTapDrill, unfTapDrill, counterbore, countersink,
}));

const METRIC_COUNTERSINK_ANGLE = 90;
const UNIFIED_COUNTERSINK_ANGLE = 82;
// Unified sizes up to 7/16 in take the smaller clearance allowances.
const SMALL_UNIFIED_MAJOR = 0.437500001;
const SMALL_ALLOWANCE = [1 / 64, 1 / 32, 3 / 64];
const LARGE_ALLOWANCE = [1 / 32, 1 / 16, 3 / 32];

/** An integer pitch keeps ".0" ("M6x1.0"); others are written as they are. */
export function pitchText(pitch: number): string {
  return Number.isInteger(pitch) ? `${pitch}.0` : String(pitch);
}

export function holeSizes(standard: ThreadStandard, kind: HoleKind | string): string[] {
  const tapped = kind === 'tapped';
  const out: string[] = [];
  if (standard === 'iso') {
    for (const row of METRIC_SIZES) {
      out.push(row.size);
      if (tapped) for (const p of row.finePitches) out.push(`${row.size}x${pitchText(p)}`);
    }
    return out;
  }
  for (const row of UNIFIED_SIZES) {
    if (!tapped) out.push(row.size);
    else {
      if (row.uncTpi !== null) out.push(`${row.size}-${row.uncTpi} UNC`);
      if (row.unfTpi !== null) out.push(`${row.size}-${row.unfTpi} UNF`);
    }
  }
  return out;
}

export function threadSizes(standard: ThreadStandard): string[] {
  return holeSizes(standard, 'tapped');
}

const METRIC_PATTERN = /^[Mm](\d+(?:\.\d+)?)(?:[x×](\d+(?:\.\d+)?))?$/;

function parseMetric(text: string): Thread | null {
  const m = METRIC_PATTERN.exec(text.replace(/\s+/g, ''));
  if (!m) return null;
  // The name as written: "M06" is not "M6".
  const row = METRIC_SIZES.find((r) => r.size.toLowerCase() === `m${m[1]}`);
  if (!row) return null;
  const pitch = m[2] !== undefined ? Number(m[2]) : row.coarsePitch;
  if (pitch !== row.coarsePitch && !row.finePitches.includes(pitch)) return null;
  return {
    standard: 'iso',
    nominal: row.size,
    major: row.major,
    pitch,
    fine: pitch !== row.coarsePitch,
    designation: `${row.size}x${pitchText(pitch)}`,
  };
}

function parseInch(text: string): Thread | null {
  let t = text.toUpperCase();
  const series = t.endsWith('UNF') ? 'UNF' : t.endsWith('UNC') ? 'UNC' : null;
  if (series) t = t.slice(0, -3);
  t = t.trim();
  if (t.endsWith('-')) t = t.slice(0, -1);
  const [sizePart, tpiPart] = t.split('-');
  let size = (sizePart ?? '').trim();
  if (/^\d{1,2}$/.test(size) && size !== '1') size = `#${size}`;
  const row = UNIFIED_SIZES.find((r) => r.size === size);
  if (!row) return null;
  let tpi: number | null;
  if (tpiPart !== undefined && tpiPart.trim() !== '') {
    const given = tpiPart.trim();
    if (!/^\d+(?:\.\d+)?$/.test(given)) return null;
    tpi = Number(given);
  } else if (series === 'UNF' && row.unfTpi !== null) tpi = row.unfTpi;
  else tpi = row.uncTpi ?? row.unfTpi;
  if (tpi === null || (tpi !== row.uncTpi && tpi !== row.unfTpi)) return null;
  const unf = tpi === row.unfTpi && tpi !== row.uncTpi;
  return {
    standard: 'ansi',
    nominal: row.size,
    major: row.major * MM_PER_INCH,
    pitch: MM_PER_INCH / tpi,
    fine: unf,
    designation: `${row.size}-${tpi} ${unf ? 'UNF' : 'UNC'}`,
  };
}

export function parseThread(text: string, standard?: ThreadStandard): Thread | null {
  const t = text.trim();
  const s = standard ?? (/^[mM]/.test(t) ? 'iso' : 'ansi');
  return s === 'iso' ? parseMetric(t) : parseInch(t);
}

const metricRow = (t: Thread) => METRIC_SIZES.find((r) => r.size === t.nominal);
const unifiedRow = (t: Thread) => UNIFIED_SIZES.find((r) => r.size === t.nominal);

export function tapDrill(t: Thread): number {
  if (t.standard === 'ansi') {
    const row = unifiedRow(t);
    const inches = row ? (t.fine ? row.unfTapDrill : row.uncTapDrill ?? row.unfTapDrill) : null;
    return (inches ?? 0) * MM_PER_INCH;
  }
  if (!t.fine) return metricRow(t)?.tapDrill ?? 0;
  const d = t.major - t.pitch;
  // Exact tenths stay as they are; the 1e-6 absorbs the binary error of the subtraction.
  if (t.major >= 3) return Math.ceil(10 * d - 1e-6) / 10;
  return Math.round(d * 20) / 20;
}

function fitIndex(fit: HoleFit | string): number {
  return fit === 'close' ? 0 : fit === 'normal' ? 1 : 2;
}

export function clearanceDiameter(t: Thread, fit: HoleFit | string = 'normal'): number {
  const i = fitIndex(fit);
  if (t.standard === 'iso') return metricRow(t)?.clearance[i] ?? t.major;
  const d = t.major / MM_PER_INCH;
  const allowance = (d <= SMALL_UNIFIED_MAJOR ? SMALL_ALLOWANCE : LARGE_ALLOWANCE)[i];
  return (Math.round((d + allowance) * 1000) / 1000) * MM_PER_INCH;
}

export function counterbore(t: Thread): [number, number] | null {
  if (t.standard === 'iso') return metricRow(t)?.counterbore ?? null;
  const cb = unifiedRow(t)?.counterbore;
  return cb ? [cb[0] * MM_PER_INCH, cb[1] * MM_PER_INCH] : null;
}

export function countersink(t: Thread): [number, number] | null {
  if (t.standard === 'iso') {
    const d = metricRow(t)?.countersink;
    return d != null ? [d, METRIC_COUNTERSINK_ANGLE] : null;
  }
  const d = unifiedRow(t)?.countersink;
  return d != null ? [d * MM_PER_INCH, UNIFIED_COUNTERSINK_ANGLE] : null;
}

export function defaultThreadClass(standard: ThreadStandard, internal = true): string {
  if (standard === 'iso') return internal ? '6H' : '6g';
  return internal ? '2B' : '2A';
}

/** Two decimals, trailing zeros and point removed. */
function num(x: number): string {
  const text = fixedNumber(x, 2);
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}

const tenth = (x: number) => Math.round(x * 10) / 10;

export function holeCallout(hole: HoleRequest): string | null {
  if (!hole.size) return null;
  const t = parseThread(hole.size, hole.standard);
  if (!t) return `${hole.standard === 'iso' ? 'Unknown ISO metric size ' : 'Unknown inch size '}"${hole.size}"`;
  const fit = hole.fit ?? 'normal';
  const clear = `Ø${num(clearanceDiameter(t, fit))}`;
  switch (hole.kind) {
    case 'tapped':
      return `Tap drill Ø${num(tapDrill(t))} · ${t.designation} - ${hole.threadClass || defaultThreadClass(hole.standard)}`;
    case 'clearance':
      return `Clearance ${clear} (${fit} fit)`;
    case 'counterbore': {
      const cb = counterbore(t);
      return cb ? `${clear} · counterbore Ø${num(cb[0])} × ${num(cb[1])} deep` : `${clear} · counterbore (no table value: set it below)`;
    }
    case 'countersink': {
      const cs = countersink(t);
      return cs ? `${clear} · countersink Ø${num(cs[0])} × ${num(cs[1])}°` : `${clear} · countersink (no table value: set it below)`;
    }
    case 'counterdrill':
      return `${clear} · counterdrill Ø${num(tenth(1.5 * t.major))} × ${num(tenth(0.5 * t.major))} deep, 118°`;
    case 'simple':
      return `Drill Ø${num(t.major)}`;
  }
  return null;
}
