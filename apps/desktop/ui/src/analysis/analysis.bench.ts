// The analysis panels' speed goals: colours of a 1,000,000-vertex
// curvature field and of a heat map (< 30 ms each) and the normalisation of
// a 10,000-edge, 1,000-face surface report (< 20 ms). Run with `npm run bench`.
import { bench, describe } from 'vitest';
import { colourRange, curvatureColours } from './curvatureMap';
import { type CheckHeatmap, heatColours } from './designCheck';
import { normaliseCurvatureField, normaliseSurfaceReport } from './surfaceClient';

const kVertices = 1_000_000;
const values = Array.from({ length: kVertices }, (_, i) => (i % 97 === 0 ? null : Math.sin(i * 0.001) * 0.2));
const field = normaliseCurvatureField({ kind: 'mean', values, min: -0.2, max: 0.2, p5: -0.19, p95: 0.19 });
const unsigned = normaliseCurvatureField({ kind: 'max', values: values.map((v) => (v === null ? null : Math.abs(v))), min: 0, max: 0.2, p5: 0.01, p95: 0.19 });
const heat: CheckHeatmap = { kind: 'thickness', limit: 0.8, max: 5, bodies: [{ bodyId: 'b0', values: values.map((v) => (v === null ? null : 2 + 10 * v)) }] };

describe('colours of a 1,000,000-vertex field (goal < 30 ms)', () => {
  bench('curvature, signed kind', () => void curvatureColours(field.values, colourRange([field], 'mean', { auto: true, min: null, max: null })!, 'mean'));
  bench('curvature, unsigned kind', () => void curvatureColours(unsigned.values, colourRange([unsigned], 'max', { auto: true, min: null, max: null })!, 'max'));
  bench('thickness heat map', () => void heatColours(heat, 'm1'));
});

const point = (i: number) => [i * 0.1, i * 0.2, i * 0.3];
const report = {
  schemaVersion: 1,
  modelId: 'm1',
  revision: 4,
  spec: { required: 'G1' },
  edges: Array.from({ length: 10_000 }, (_, i) => ({
    bodyId: 'b0', edgeId: i, faceA: i % 1000, faceB: (i + 1) % 1000, achieved: ['G2', 'G1', 'G0'][i % 3], maxGapMm: 0.0001 * i,
    maxAngleDeg: i % 90, maxCurvatureDiff: 0.01, maxCurvatureRel: 0.02, worstPoint: point(i), maxCurveOffsetMm: 0, passes: i % 3 !== 2, seam: false,
  })),
  faces: Array.from({ length: 1000 }, (_, i) => ({
    bodyId: 'b0', faceId: i, surfaceType: 'bspline', areaMm2: 10, kMin: -0.1, kMax: 0.1, gaussianMin: -0.01, gaussianMax: 0.01, meanMin: 0, meanMax: 0.1,
    minRadiusMm: 10, widthMm: 3, sliver: false, ripples: [point(i)], singularities: [], knotJumps: [point(i + 1)], internalContinuity: 'G2',
    internalCurvatureJump: 0, internalAngleDeg: 0,
  })),
  issues: Array.from({ length: 3334 }, (_, i) => ({ kind: 'continuity', severity: 'error', bodyId: 'b0', edgeId: 3 * i + 2, point: point(i), message: `edge ${3 * i + 2}` })),
  summary: { edgesChecked: 10_000, failing: 3333, faces: 1000, issues: 3334, groups: [{ kind: 'continuity', severity: 'error', count: 3334, issues: Array.from({ length: 3334 }, (_, i) => i), message: 'x' }] },
  elapsedMs: 100,
};

describe('a 10,000-edge, 1,000-face report normalised (goal < 20 ms)', () => {
  bench('normalise', () => void normaliseSurfaceReport(report));
});
