import { describe, expect, it } from 'vitest';
import type { KdmMesh } from '../viewer/kdm';
import {
  colourRange,
  curvatureColours,
  FieldCache,
  faceBoundingEdges,
  kNoValueGrey,
  legendNumber,
  modelSize,
  probeText,
  probeValue,
  reportMarkers,
  reportOutOfDate,
} from './curvatureMap';
import { normaliseCurvatureField, normaliseSurfaceReport } from './surfaceClient';

const field = (stats: { min: number; max: number; p5?: number; p95?: number }, kind = 'mean') => normaliseCurvatureField({ kind, values: [], ...stats });
const auto: { auto: boolean; min: number | null; max: number | null } = { auto: true, min: null, max: null };

describe('curvature colour range', () => {
  it('takes percentiles, symmetric for signed kinds', () => {
    const cases: [string, ReturnType<typeof field>[], typeof auto, [number, number] | null][] = [
      ['signed from p5/p95', [field({ min: -1, max: 1, p5: -0.2, p95: 0.05 })], auto, [-0.2, 0.2]],
      ['unsigned', [field({ min: 0.1, max: 2, p5: 0.2, p95: 0.4 }, 'max')], auto, [0.2, 0.4]],
      ['two fields combined', [field({ min: 0, max: 1, p5: 0.3, p95: 0.5 }, 'min'), field({ min: 0, max: 1, p5: 0.1, p95: 0.9 }, 'min')], auto, [0.1, 0.9]],
      ['flat plate', [field({ min: 0, max: 0 })], auto, [-1e-9, 1e-9]],
      ['manual max below min swaps', [field({ min: 0, max: 1, p5: 0, p95: 1 }, 'max')], { auto: false, min: 0.5, max: 0.2 }, [0.2, 0.5]],
      ['manual ignored while automatic', [field({ min: 0, max: 1, p5: 0, p95: 1 }, 'max')], { auto: true, min: 0.5, max: 0.7 }, [0, 1]],
      ['no usable field', [normaliseCurvatureField({ values: [], min: Number.NaN })].map((f) => ({ ...f, min: Number.NaN })), auto, null],
    ];
    for (const [name, fields, settings, expected] of cases) {
      const r = colourRange(fields, fields[0]?.kind ?? 'mean', settings);
      if (expected === null) expect(r, name).toBeNull();
      else {
        expect(r![0], name).toBeCloseTo(expected[0], 15);
        expect(r![1], name).toBeCloseTo(expected[1], 15);
      }
    }
  });

  it('colours signed and unsigned values, grey where there is none', () => {
    const signed = curvatureColours([-0.2, 0, 0.2, Number.NaN, -5], [-0.2, 0.2], 'mean');
    const at = (a: Float32Array, i: number) => Array.from(a.slice(3 * i, 3 * i + 3)).map((x) => Math.round(x * 100) / 100);
    expect(at(signed, 0)).toEqual([0.13, 0.33, 0.78]);
    expect(at(signed, 1)).toEqual([0.93, 0.93, 0.93]);
    expect(at(signed, 2)).toEqual([0.82, 0.14, 0.12]);
    expect(at(signed, 3)).toEqual([...kNoValueGrey]);
    expect(at(signed, 4)).toEqual([0.13, 0.33, 0.78]);
    const unsigned = curvatureColours([0, 0.125, 0.5, 1, 2], [0, 1], 'max');
    expect(at(unsigned, 0)).toEqual([0.17, 0.22, 0.65]);
    // Halfway between the first two stops.
    expect(at(unsigned, 1)).toEqual([0.14, 0.42, 0.74]);
    expect(at(unsigned, 2)).toEqual([0.24, 0.72, 0.36]);
    expect(at(unsigned, 4)).toEqual([0.84, 0.16, 0.12]);
  });
});

describe('legend texts', () => {
  it('writes numbers and the probe', () => {
    const numbers: [number, string][] = [[Number.NaN, '–'], [0, '0'], [0.2, '0.2'], [0.123456, '0.123'], [12345, '1.23e+4'], [0.0005, '5.00e-4'], [-0.05, '-0.05']];
    for (const [v, t] of numbers) expect(legendNumber(v)).toBe(t);
    expect(probeText(0.2, 'max')).toBe('0.2 1/mm · R 5 mm');
    expect(probeText(0, 'mean')).toBe('0 1/mm · flat');
    expect(probeText(5e-10, 'mean')).toBe('5.00e-10 1/mm · flat');
    expect(probeText(0.04, 'gaussian')).toBe('0.04 1/mm² · R 5 mm');
    expect(probeValue([0.1, 0.2, 0.3], [0, 1, 2], [0.5, 0.25, 0.25])).toBeCloseTo(0.175);
    expect(probeValue([0.1, Number.NaN, 0.3], [0, 1, 2], [1, 0, 0])).toBeNull();
    expect(probeValue([0.1], [0, 1, 2], [1, 0, 0])).toBeNull();
    expect(modelSize({ min: [0, 0, 0], max: [3, 4, 0] })).toBe(5);
    expect(modelSize({ min: [0, 0, 0], max: [0, 0, 0] })).toBe(50);
    expect(modelSize(null)).toBe(50);
  });
});

describe('field cache', () => {
  it('drops the oldest past 24 entries', () => {
    const cache = new FieldCache();
    const f = field({ min: 0, max: 0 });
    for (let i = 0; i < 25; i++) cache.set(FieldCache.key('m1', 1, `b${i}`, 'mean'), f);
    expect(cache.size).toBe(24);
    expect(cache.get(FieldCache.key('m1', 1, 'b0', 'mean'))).toBeUndefined();
    expect(cache.get(FieldCache.key('m1', 1, 'b24', 'mean'))).toBe(f);
    expect(FieldCache.key('m1', undefined, 'b0', 'mean')).toBe(FieldCache.key('m1', 0, 'b0', 'mean'));
  });
});

// A unit square face (two triangles) at z = 0 and four edges: its two
// sides, an edge on the square's plane but beyond it, and a vertical edge
// that touches the square only at its start.
function squareMesh(): KdmMesh {
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]);
  const edges = [
    [0, 0, 0, 1, 0, 0],
    [1, 0, 0, 1, 0.5, 0, 1, 1, 0],
    [2, 0, 0, 3, 0, 0],
    [0, 0, 0, 0, 0, 1],
  ];
  const edgePoints = new Float32Array(edges.flat());
  const edgeRanges: number[] = [];
  let at = 0;
  for (const e of edges) {
    edgeRanges.push(at, e.length / 3);
    at += e.length / 3;
  }
  return {
    version: 1, flags: 0, vertexCount: 4, indexCount: 6, triangleCount: 2, faceCount: 1, edgeCount: 4, edgePointCount: at,
    positions, normals: new Float32Array(12), indices: new Uint32Array([0, 1, 2, 0, 2, 3]),
    faceRanges: new Uint32Array([0, 6]), faceIds: new Uint32Array([7]),
    edgePoints, edgeRanges: new Uint32Array(edgeRanges), edgeIds: new Uint32Array([10, 11, 12, 13]),
  };
}

describe('comb edges of a face', () => {
  it('keeps the edges whose ends and middle lie on the face', () => {
    expect(faceBoundingEdges(squareMesh(), 7, 10)).toEqual([10, 11]);
    expect(faceBoundingEdges(squareMesh(), 99, 10)).toEqual([]);
  });
});

describe('report markers', () => {
  it('collects ripples, singularities, knot jumps and located issues once each', () => {
    const report = normaliseSurfaceReport({
      revision: 3,
      edges: [],
      faces: [
        { ripples: [[1, 2, 3], [1.00001, 2, 3]], singularities: [[0, 0, 0]], knotJumps: [[5, 5, 5]], internalContinuity: 'G0' },
        { knotJumps: [[6, 6, 6]], internalContinuity: 'G1' },
      ],
      issues: [
        { kind: 'ripple', severity: 'warning', point: [1, 2, 3] },
        { kind: 'singular_point', severity: 'info', point: [9, 9, 9] },
        { kind: 'gap', severity: 'error', point: [8, 8, 8] },
        { kind: 'gap', severity: 'error' },
      ],
    });
    const m = reportMarkers(report);
    expect(m.count).toBe(6);
    expect(Array.from(m.positions)).toEqual([1, 2, 3, 0, 0, 0, 5, 5, 5, 6, 6, 6, 9, 9, 9, 8, 8, 8]);
    const colours = Array.from(m.colours).map((x) => Math.round(x * 100) / 100);
    expect(colours).toEqual([1, 0.55, 0.05, 0.9, 0.1, 0.8, 0.9, 0.1, 0.1, 0.95, 0.7, 0.05, 0.9, 0.1, 0.8, 0.9, 0.1, 0.1]);
    expect(reportOutOfDate(report, 4)).toBe(true);
    expect(reportOutOfDate(report, 3)).toBe(false);
    expect(reportOutOfDate(report, undefined)).toBe(false);
    expect(reportOutOfDate({ revision: null }, 4)).toBe(false);
  });
});
