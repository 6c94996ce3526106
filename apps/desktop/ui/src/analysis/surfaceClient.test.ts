import { describe, expect, it } from 'vitest';
import { autoCombScale, combGeometry, combSliderToMultiplier, multiplierToCombSlider } from './combs';
import { fileNameStem, suggestedFileName } from './fileName';
import { defaultAnalysisSettings, mergeAnalysis, normaliseZebra } from './settings';
import {
  normaliseCombs,
  normaliseCurvatureField,
  normaliseSurfaceReport,
  reportExportText,
  reportFileName,
  surfaceAnalysisClient,
  type Comb,
} from './surfaceClient';

function recordingClient(reply: unknown) {
  const calls: [string, Record<string, unknown>][] = [];
  const client = surfaceAnalysisClient(async (name, args) => {
    calls.push([name, args]);
    return reply;
  });
  return { client, calls };
}

const comb = (n: number, k = 1): Comb => ({
  bodyId: 'b0',
  edgeId: 1,
  points: Array.from({ length: n }, (_, i) => [i, 0, 0] as [number, number, number]),
  dirs: Array.from({ length: n }, () => [0, 0, 1] as [number, number, number]),
  curvature: Array.from({ length: n }, () => k),
});

// The x coordinate of each tooth's base: which samples got a tooth.
const toothIndices = (teeth: Float32Array) => Array.from({ length: teeth.length / 6 }, (_, i) => teeth[i * 6]);

describe('analysis settings', () => {
  it('normalises zebra values', () => {
    const cases: [unknown, object][] = [
      [{ count: 3.4, width: 0.05 }, { count: 4, width: 0.1, direction: 'vertical', invert: false }],
      [{ count: 200.6, width: 2, direction: 'horizontal', invert: true }, { count: 96, width: 0.9, direction: 'horizontal', invert: true }],
      [{ count: 30.5, width: 0.25, direction: 'diagonal', invert: 'yes' }, { count: 31, width: 0.25, direction: 'vertical', invert: false }],
      [{ count: Number.NaN, width: '0.3' }, { count: 20, width: 0.5, direction: 'vertical', invert: false }],
      [null, { count: 20, width: 0.5, direction: 'vertical', invert: false }],
    ];
    for (const [input, expected] of cases) expect(normaliseZebra(input)).toEqual(expected);
  });

  it('merges a patch group by group', () => {
    const base = defaultAnalysisSettings();
    expect(base.spec.required).toBe('G1');
    const next = mergeAnalysis(base, {
      zebra: { count: 200 },
      curvature: { kind: 'gaussian' },
      combs: { on: true },
      spec: { g0GapMm: 0.01 },
      markers: false,
    });
    expect(next.zebra).toEqual({ count: 96, width: 0.5, direction: 'vertical', invert: false });
    expect(next.curvature).toEqual({ kind: 'gaussian', auto: true, min: null, max: null });
    expect(next.combs).toEqual({ on: true, multiplier: 1, density: 0.5, samples: 120 });
    expect(next.spec).toEqual({ ...base.spec, g0GapMm: 0.01 });
    expect(next.markers).toBe(false);
    // Untouched groups keep their identity; a patch without markers keeps them.
    expect(mergeAnalysis(next, { curvature: { auto: false } }).combs).toBe(next.combs);
    expect(mergeAnalysis(next, { curvature: { auto: false } }).markers).toBe(false);
    expect(base.zebra.count).toBe(20);
  });
});

describe('curvature field replies', () => {
  it('fills defaults', () => {
    const f = normaliseCurvatureField({ bodyId: 'b1', kind: 'foo', values: [0.1, null, 'x', 0.3], min: -1, max: 2 });
    expect(f.kind).toBe('mean');
    expect([f.p5, f.p95]).toEqual([-1, 2]);
    expect(Array.from(f.values)).toEqual([0.1, Number.NaN, Number.NaN, 0.3]);
    expect(f.exact).toBe(true);
    expect(f.unknown).toBe(0);
    const g = normaliseCurvatureField({ kind: 'maxAbs', values: [], p5: 0.5, exact: false });
    expect(g).toMatchObject({ bodyId: '', kind: 'maxAbs', min: 0, max: 0, p5: 0.5, p95: 0, exact: false });
  });

  it('sends the request and refuses replies of the wrong shape', async () => {
    const { client, calls } = recordingClient({ values: [1] });
    await client.curvatureField('m1', 'b0', 'max');
    expect(calls).toEqual([['curvature_field', { modelId: 'm1', bodyId: 'b0', kind: 'max' }]]);
    const shapes: [keyof typeof client, unknown, string][] = [
      ['curvatureField', { values: 'no' }, 'curvature field'],
      ['curvatureField', [1, 2], 'curvature field'],
      ['curvatureCombs', { points: [] }, 'curvature combs'],
      ['analyzeSurfaces', { edges: {} }, 'surface report'],
      ['analyzeSurfaces', null, 'surface report'],
    ];
    for (const [method, reply, what] of shapes) {
      const c = recordingClient(reply).client as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
      await expect(c[method]('m1', 'b0', 'mean')).rejects.toEqual({
        code: 'internal',
        message: `unexpected ${what} response from the surface analysis`,
      });
    }
  });
});

describe('comb replies and geometry', () => {
  it('cuts the lists to the shortest and keeps finite samples', async () => {
    const p = (i: number) => [i, 0, 0];
    const entry = {
      edgeId: 4,
      points: Array.from({ length: 10 }, (_, i) => p(i)),
      dirs: Array.from({ length: 9 }, () => [0, 1, 0]),
      curvature: Array.from({ length: 10 }, () => 0.2),
    };
    const { client, calls } = recordingClient([entry, { edgeId: 5, points: [] }, 'junk']);
    const combs = await client.curvatureCombs('m1', [4, 5], 120, 'b2');
    expect(calls[0]).toEqual(['curvature_combs', { modelId: 'm1', edgeIds: [4, 5], samples: 120, bodyId: 'b2' }]);
    expect(combs).toHaveLength(1);
    expect(combs[0].points).toHaveLength(9);
    expect(combs[0].bodyId).toBe('b2');
    await recordingClient([]).client.curvatureCombs('m1', [1], 64).then(() => undefined);
    const without = recordingClient([]);
    await without.client.curvatureCombs('m1', [1], 64);
    expect(without.calls[0][1]).not.toHaveProperty('bodyId');

    const broken = normaliseCombs([{ bodyId: 'b9', points: [[0, 0, 0], [1, 0, Infinity], [2, 0, 0]], dirs: [[0, 0, 1], [0, 0, 1], [0, 0, 1]], curvature: [1, 1, null] }]);
    expect(broken[0]).toEqual({ bodyId: 'b9', edgeId: 0, points: [[0, 0, 0]], dirs: [[0, 0, 1]], curvature: [1] });
  });

  it('draws teeth by density and the envelope through every tip', () => {
    const cases: [number, number, number[]][] = [
      [5, 0.5, [0, 2, 4]],
      [5, 0.3, [0, 3, 4]],
      [5, 1, [0, 1, 2, 3, 4]],
      [5, Number.NaN, [0, 1, 2, 3, 4]],
      [5, 0.001, [0, 4]],
      [1, 0.5, [0]],
    ];
    for (const [n, density, expected] of cases) {
      const lines = combGeometry([comb(n)], 2, density);
      expect(toothIndices(lines.teeth), `n=${n} d=${density}`).toEqual(expected);
      expect(lines.toothCount).toBe(expected.length);
      expect(lines.envelope.length).toBe((n - 1) * 6);
    }
    const lines = combGeometry([comb(3, 0.5)], 2, 1);
    // Tip = point + dir × curvature × scale.
    expect(Array.from(lines.teeth.slice(0, 6))).toEqual([0, 0, 0, 0, 0, 1]);
    expect(Array.from(lines.envelope.slice(0, 6))).toEqual([0, 0, 1, 1, 0, 1]);
  });

  it('scales the longest tooth to 8 % of the model and maps the slider', () => {
    expect(autoCombScale([comb(3, -0.5), comb(2, 0.25)], 100)).toBeCloseTo(16);
    expect(autoCombScale([comb(3, 0)], 100)).toBe(1);
    expect(autoCombScale([comb(3, 1)], 0)).toBe(1);
    const slider: [number, number][] = [[0, 0.1], [0.5, 1], [1, 10]];
    for (const [p, m] of slider) {
      expect(combSliderToMultiplier(p)).toBeCloseTo(m, 12);
      expect(multiplierToCombSlider(m)).toBeCloseTo(p, 12);
    }
    expect(multiplierToCombSlider(1000)).toBe(1);
    expect(multiplierToCombSlider(0)).toBe(0);
  });
});

describe('surface reports', () => {
  it('fills the summary from the edges when it is missing', () => {
    const r = normaliseSurfaceReport({
      edges: [
        { edgeId: 1, achieved: 'G0', passes: false },
        { edgeId: 2, achieved: 'G3', passes: 'yes' },
        { edgeId: 3, achieved: 'G2', passes: true, worstPoint: [1, 2] },
        7,
      ],
      faces: [{ faceId: 4, knotJumps: [[0, 0, 0], [1, null, 0]], internalContinuity: 'G9' }, { faceId: 5 }],
      issues: [{ message: 'x', point: [1, 2, 3], severity: 'fatal' }],
      spec: { g0GapMm: 0.01, required: 'G3' },
      summary: { groups: [{ issues: [0, 'a', 2], minValue: 'no' }, 'junk'] },
    });
    expect(r.edges.map((e) => e.achieved)).toEqual(['G0', 'none', 'G2']);
    expect(r.edges.map((e) => e.passes)).toEqual([false, false, true]);
    expect(r.edges[0]).toMatchObject({ faceA: -1, faceB: -1, worstPoint: null, seam: false });
    expect(r.summary).toEqual({
      edgesChecked: 3,
      byContinuity: { g0: 1, g1: 0, g2: 1, none: 1 },
      failing: 2,
      faces: 2,
      issues: 1,
      groups: [{ kind: '', severity: 'warning', rule: '', count: 0, unit: '', issues: [0, 2], message: '' }],
    });
    expect(r.faces[0].knotJumps).toEqual([[0, 0, 0]]);
    expect(r.faces.map((f) => f.internalContinuity)).toEqual(['G2', 'G2']);
    expect(r.issues[0]).toEqual({ kind: 'issue', severity: 'warning', point: [1, 2, 3], message: 'x' });
    expect(r.spec.g0GapMm).toBe(0.01);
    expect(r.spec.g1AngleDeg).toBe(0.1);
    expect(r.spec).not.toHaveProperty('required');
    expect([r.schemaVersion, r.modelId, r.revision, r.elapsedMs]).toEqual([1, '', null, 0]);
  });

  it('keeps the summary the back end gave', () => {
    const r = normaliseSurfaceReport({
      revision: 3,
      edges: [{ achieved: 'G1', passes: true }],
      summary: { edgesChecked: 12, byContinuity: { g0: 12 }, failing: 12, faces: 6, issues: 12 },
    });
    expect(r.summary).toMatchObject({ edgesChecked: 12, byContinuity: { g0: 12, g1: 1, g2: 0, none: 0 }, failing: 12, faces: 6, issues: 12 });
    expect(r.revision).toBe(3);
  });

  it('exports the reply as received, under a cleaned file name', async () => {
    const reply = { modelId: 'm7', edges: [], extra: { kept: true } };
    const report = await recordingClient(reply).client.analyzeSurfaces('m7', { spec: { required: 'G1' } });
    expect(reportExportText(report)).toBe(JSON.stringify(reply, null, 2));
    const bare = normaliseSurfaceReport({ edges: [] });
    expect(JSON.parse(reportExportText(bare))).toEqual(JSON.parse(JSON.stringify(bare)));

    const names: [string | null, string, string][] = [
      ['bracket.lvcad', 'm1', 'bracket-surface-report.json'],
      ['Part 1', 'm1', 'Part-1-surface-report.json'],
      [null, 'm7', 'm7-surface-report.json'],
      ['', '', 'model-surface-report.json'],
      ['///', 'm1', '--surface-report.json'],
      ['Wälzlager #2 (neu).step', 'm1', 'Wälzlager-2-neu--surface-report.json'],
    ];
    for (const [given, modelId, expected] of names) expect(reportFileName({ modelId }, given)).toBe(expected);
    expect(fileNameStem('.', null)).toBe('.');
    expect(fileNameStem('  ')).toBe('-');
    expect(suggestedFileName('-bom.csv', 'Gearbox.lvasm')).toBe('Gearbox-bom.csv');
  });
});

// The normalisers read outside input: whatever arrives, they either give a
// value or fail with the one "unexpected … response" error, never anything
// else. Seeded random replies; the seed and the reply are printed on failure.
describe('normalisers on random replies', () => {
  it('never throw anything but the shape error', () => {
    const seed = 20261218;
    let state = seed;
    const rand = () => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state / 2 ** 32;
    };
    const keys = ['values', 'edges', 'faces', 'issues', 'summary', 'byContinuity', 'groups', 'points', 'dirs', 'curvature',
      'achieved', 'worstPoint', 'knotJumps', 'ripples', 'controlNet', 'samples', 'spec', 'required', 'kind', 'min', 'p5', 'point'];
    const value = (depth: number): unknown => {
      const r = rand();
      if (depth > 4 || r < 0.25) {
        const atoms = [null, true, 0, -1, Number.NaN, Infinity, 1e308, 'G1', 'x', [1, 2, 3], '__proto__'];
        return atoms[Math.floor(rand() * atoms.length)];
      }
      if (r < 0.6) return Array.from({ length: Math.floor(rand() * 5) }, () => value(depth + 1));
      const o: Record<string, unknown> = {};
      for (let i = Math.floor(rand() * 6); i > 0; i--) o[keys[Math.floor(rand() * keys.length)]] = value(depth + 1);
      return o;
    };
    for (let i = 0; i < 3000; i++) {
      const reply = value(0);
      for (const f of [normaliseCurvatureField, normaliseCombs, normaliseSurfaceReport]) {
        try {
          const out = f(reply);
          JSON.stringify(out);
        } catch (e) {
          const ok = typeof e === 'object' && e !== null && /^unexpected .* response from the surface analysis$/.test(String((e as { message?: unknown }).message));
          if (!ok) throw new Error(`seed ${seed}, case ${i}, ${f.name}: ${String(e)} on ${JSON.stringify(reply)}`);
        }
      }
    }
  });
});
