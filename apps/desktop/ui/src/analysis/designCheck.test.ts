import { describe, expect, it } from 'vitest';
import { findingCube, findingRefs } from './CheckPanel';
import {
  type CheckHeatmap,
  type CheckIssue,
  designIssueCount,
  findingValueText,
  heatColours,
  heatLegend,
  heatPosition,
  heatScale,
  initialProcess,
  ruleTitle,
} from './designCheck';

const mm2 = { unit: 'mm' as const, decimals: 2 };

describe('finding texts', () => {
  it('writes values by rule', () => {
    const cases: [string, number | undefined, number | undefined, string | null][] = [
      ['min_wall', 0.5, 0.8, '0.5 mm (min 0.8 mm)'],
      ['overhang', 62.25, 45, '62.3° (max 45°)'],
      ['undercut', 12.4, 5, '12 % hidden'],
      ['hole_depth_ratio', 6.5, 4, '6.5× (max 4×)'],
      ['hole_edge_distance', 1.234, 1.5, '1.23× (min 1.5×)'],
      ['sheet_thickness', 2, 1.5, '2 mm (sheet 1.5 mm)'],
      ['max_wall', 5.25, undefined, '5.25 mm'],
      ['draft', 0, 1, '0° (min 1°)'],
      ['tiny_edge', undefined, 0.1, null],
    ];
    for (const [rule, value, limit, expected] of cases) expect(findingValueText({ rule, value, limit }, mm2), rule).toBe(expected);
    expect(ruleTitle('min_wall')).toBe('Thin wall');
    expect(ruleTitle('disconnected_pieces')).toBe('Disconnected pieces');
  });

  it('chooses the first process and counts the badge', () => {
    expect(initialProcess(null, () => null)).toBe('cnc');
    expect(initialProcess(null, () => 'print_fdm')).toBe('print_fdm');
    expect(initialProcess(null, () => 'laser')).toBe('cnc');
    expect(initialProcess(null, () => { throw new Error('denied'); })).toBe('cnc');
    const check = { process: 'injection', processLabel: '', revision: 3, summary: { errors: 2, warnings: 1, infos: 4 }, issues: [] };
    expect(initialProcess(check, () => 'print_fdm')).toBe('injection');
    expect(designIssueCount(check, 3)).toBe(3);
    expect(designIssueCount(check, 4)).toBe(0);
    expect(designIssueCount(null, 3)).toBe(0);
  });
});

const thickness = (values: (number | null)[], limit: number | null = 0.8): CheckHeatmap => ({ kind: 'thickness', limit, max: 10, bodies: [{ bodyId: 'b0', values }] });

describe('heat map', () => {
  it('places values on the scale', () => {
    const s = heatScale(thickness([]));
    expect([s.max, s.limit]).toEqual([3.2, 0.8]);
    expect([0, 0.8, 3.2, 10].map((v) => heatPosition(v, s))).toEqual([0, 0.2, 1, 1]);
    // Without a limit: the 95th percentile of the values.
    const values = Array.from({ length: 100 }, (_, i) => i / 10);
    expect(heatScale(thickness(values, null)).max).toBeCloseTo(9.5);
    expect(heatScale(thickness([], null)).max).toBe(10);
    expect(heatScale(thickness([0, 0], null)).max).toBe(0.001);
    const o = heatScale({ kind: 'overhang', limit: null, max: 90, bodies: [] });
    expect([0, 45, 90, 120].map((v) => heatPosition(v, o))).toEqual([1, 0.5, 0, 0]);
  });

  it('colours each body under its key, grey without a value', () => {
    const map = heatColours(thickness([0, null, 3.2, Number.NaN]), 'm1');
    const c = Array.from(map.get('m1/b0')!).map((x) => Math.round(x * 100) / 100);
    expect(c).toEqual([0.86, 0.12, 0.12, 0.62, 0.64, 0.68, 0.2, 0.45, 0.9, 0.62, 0.64, 0.68]);
  });

  it('labels its legend', () => {
    expect(heatLegend(thickness([]), mm2)).toEqual({
      caption: 'Wall thickness',
      ticks: [{ at: 0, text: '0' }, { at: 0.2, text: '0.8 mm min' }, { at: 1, text: '≥ 3.2 mm' }],
    });
    expect(heatLegend({ kind: 'overhang', limit: 45, max: 90, bodies: [] }, mm2).ticks.map((t) => t.text)).toEqual(['90°', '45°', '0°']);
  });
});

describe('fly-to', () => {
  it('references the edge, else the face, and the listed faces', () => {
    const issue = (location: Partial<CheckIssue['location']>): CheckIssue =>
      ({ id: 'i', severity: 'error', rule: 'min_wall', message: '', location: { bodyId: 'b0', point: [0, 0, 0], ...location } });
    expect(findingRefs(issue({ edgeId: 3, faceId: 1, faceIds: [1, 2] }), 'm1')).toEqual([
      { bodyId: 'm1/b0', kind: 'edge', id: 3 },
      { bodyId: 'm1/b0', kind: 'face', id: 1 },
      { bodyId: 'm1/b0', kind: 'face', id: 2 },
    ]);
    expect(findingRefs(issue({ faceId: 1, faceIds: [1, 2] }), 'm1').map((r) => r.id)).toEqual([1, 2]);
    expect(findingCube([0, 0, 0], 30, 50)).toEqual({ min: [-15, -15, -15], max: [15, 15, 15] });
    expect(findingCube([0, 0, 0], undefined, 1)).toEqual({ min: [-0.5, -0.5, -0.5], max: [0.5, 0.5, 0.5] });
  });
});
