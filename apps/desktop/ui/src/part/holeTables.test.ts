import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  METRIC_SIZES,
  UNIFIED_SIZES,
  clearanceDiameter,
  counterbore,
  countersink,
  holeCallout,
  holeSizes,
  parseThread,
  tapDrill,
  threadSizes,
  type HoleRequest,
  type MetricRow,
  type ThreadStandard,
  type UnifiedRow,
} from './holeTables';

interface Derived {
  designation: string;
  nominal: string;
  major: number;
  pitch: number;
  fine: boolean;
  tapDrill: number;
  clearance: [number, number, number];
  counterbore: [number, number] | null;
  countersink: [number, number] | null;
}

// Written by the program's own tables (its test compares them with this text).
const shared = JSON.parse(readFileSync(resolve(__dirname, '../../../../../core/part/values/tests/data/hole_tables.json'), 'utf8')) as {
  metric: MetricRow[];
  unified: UnifiedRow[];
  metricDesignations: Derived[];
  unifiedDesignations: Derived[];
};

const close = (got: number, expected: number, what: string) => expect(got, what).toBeCloseTo(expected, 9);
const closePair = (got: [number, number] | null, expected: [number, number] | null, what: string) => {
  if (expected === null) expect(got, what).toBeNull();
  else {
    expect(got, what).not.toBeNull();
    close(got![0], expected[0], `${what}[0]`);
    close(got![1], expected[1], `${what}[1]`);
  }
};

describe('hole and thread tables', () => {
  it('equal the program’s tables row by row', () => {
    expect(shared.metric).toHaveLength(28);
    expect(shared.unified).toHaveLength(20);
    expect(METRIC_SIZES).toEqual(shared.metric);
    expect(UNIFIED_SIZES).toEqual(shared.unified);
  });

  it('derive what the program derives for every designation', () => {
    const cases: [ThreadStandard, Derived[]][] = [
      ['iso', shared.metricDesignations],
      ['ansi', shared.unifiedDesignations],
    ];
    for (const [standard, rows] of cases) {
      expect(threadSizes(standard)).toEqual(rows.map((r) => r.designation));
      for (const row of rows) {
        const what = row.designation;
        const t = parseThread(row.designation, standard);
        expect(t, what).not.toBeNull();
        expect(t!.nominal, what).toBe(row.nominal);
        expect(t!.fine, what).toBe(row.fine);
        close(t!.major, row.major, `${what} major`);
        close(t!.pitch, row.pitch, `${what} pitch`);
        close(tapDrill(t!), row.tapDrill, `${what} tap drill`);
        (['close', 'normal', 'loose'] as const).forEach((fit, i) => close(clearanceDiameter(t!, fit), row.clearance[i], `${what} ${fit}`));
        closePair(counterbore(t!), row.counterbore, `${what} counterbore`);
        closePair(countersink(t!), row.countersink, `${what} countersink`);
      }
    }
  });

  it('offer size names for plain holes and thread designations for tapped ones', () => {
    expect(holeSizes('iso', 'clearance')).toHaveLength(28);
    expect(holeSizes('iso', 'tapped').slice(0, 4)).toEqual(['M1', 'M1x0.2', 'M1.2', 'M1.2x0.2']);
    expect(holeSizes('iso', 'tapped')).toContain('M6x0.75');
    expect(holeSizes('ansi', 'counterbore')).toEqual(UNIFIED_SIZES.map((r) => r.size));
    expect(holeSizes('ansi', 'tapped').slice(0, 3)).toEqual(['#0-80 UNF', '#1-64 UNC', '#1-72 UNF']);
  });

  it('parse designations', () => {
    const cases: [string, ThreadStandard | undefined, { designation: string; fine: boolean; major?: number; pitch?: number; tapDrill?: number } | null][] = [
      ['M8x0.75', undefined, { designation: 'M8x0.75', fine: true, tapDrill: 7.3 }],
      ['M8', undefined, { designation: 'M8x1.25', fine: false, pitch: 1.25, tapDrill: 6.8 }],
      [' m8 × 1 ', undefined, { designation: 'M8x1.0', fine: true, tapDrill: 7 }],
      ['M8x0.5', undefined, null],
      ['M06', undefined, null],
      ['M7', undefined, null],
      ['M2x0.25', undefined, { designation: 'M2x0.25', fine: true, tapDrill: 1.75 }],
      ['1/4-20', undefined, { designation: '1/4-20 UNC', fine: false, major: 6.35, tapDrill: 5.1054 }],
      ['1/4 UNF', undefined, { designation: '1/4-28 UNF', fine: true, tapDrill: 0.213 * 25.4 }],
      ['1/4-', undefined, { designation: '1/4-20 UNC', fine: false }],
      ['10-32', undefined, { designation: '#10-32 UNF', fine: true }],
      ['#0-80 UNF', undefined, { designation: '#0-80 UNF', fine: true }],
      ['#0', undefined, { designation: '#0-80 UNF', fine: true }],
      ['1-8', undefined, { designation: '1-8 UNC', fine: false, pitch: 25.4 / 8 }],
      ['1/4-19', undefined, null],
      ['11/16', undefined, null],
      ['M6', 'ansi', null],
      ['', undefined, null],
    ];
    for (const [text, standard, expected] of cases) {
      const t = parseThread(text, standard);
      if (expected === null) {
        expect(t, text).toBeNull();
        continue;
      }
      expect(t, text).not.toBeNull();
      expect(t!.designation, text).toBe(expected.designation);
      expect(t!.fine, text).toBe(expected.fine);
      if (expected.major !== undefined) close(t!.major, expected.major, text);
      if (expected.pitch !== undefined) close(t!.pitch, expected.pitch, text);
      if (expected.tapDrill !== undefined) close(tapDrill(t!), expected.tapDrill, text);
    }
    close(clearanceDiameter(parseThread('1/2')!, 'close'), 13.4874, '1/2 close');
  });

  it('write the callouts the dialogs preview', () => {
    const cases: [HoleRequest, string | null][] = [
      [{ size: 'M6', standard: 'iso', kind: 'clearance' }, 'Clearance Ø6.6 (normal fit)'],
      [{ size: 'M6', standard: 'iso', kind: 'clearance', fit: 'loose' }, 'Clearance Ø7 (loose fit)'],
      [{ size: 'M6', standard: 'iso', kind: 'tapped' }, 'Tap drill Ø5 · M6x1.0 - 6H'],
      [{ size: 'M8x0.75', standard: 'iso', kind: 'tapped', threadClass: '6G' }, 'Tap drill Ø7.3 · M8x0.75 - 6G'],
      [{ size: '1/4', standard: 'ansi', kind: 'tapped' }, 'Tap drill Ø5.11 · 1/4-20 UNC - 2B'],
      [{ size: 'M3.5', standard: 'iso', kind: 'counterbore' }, 'Ø3.9 · counterbore (no table value: set it below)'],
      [{ size: 'M6', standard: 'iso', kind: 'counterbore' }, 'Ø6.6 · counterbore Ø11 × 6.5 deep'],
      [{ size: 'M6', standard: 'iso', kind: 'countersink' }, 'Ø6.6 · countersink Ø13.44 × 90°'],
      [{ size: 'M24', standard: 'iso', kind: 'countersink' }, 'Ø26 · countersink (no table value: set it below)'],
      [{ size: '1/4', standard: 'ansi', kind: 'countersink' }, 'Ø7.14 · countersink Ø12.88 × 82°'],
      [{ size: 'M5', standard: 'iso', kind: 'counterdrill' }, 'Ø5.5 · counterdrill Ø7.5 × 2.5 deep, 118°'],
      [{ size: '#10', standard: 'ansi', kind: 'simple' }, 'Drill Ø4.83'],
      [{ size: 'M7', standard: 'iso', kind: 'clearance' }, 'Unknown ISO metric size "M7"'],
      [{ size: '3/32', standard: 'ansi', kind: 'clearance' }, 'Unknown inch size "3/32"'],
      [{ size: '', standard: 'iso', kind: 'clearance' }, null],
      [{ size: null, standard: 'iso', kind: 'tapped' }, null],
    ];
    for (const [hole, expected] of cases) expect(holeCallout(hole), JSON.stringify(hole)).toBe(expected);
  });
});
