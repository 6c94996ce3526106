// The change summary an external edit is announced with, between two
// 500-feature documents that differ in a few places (goal < 20 ms). Run
// with `npm run bench`.
import { bench, describe } from 'vitest';
import { changeSummary, type PartDocument, type PartFeature } from './partState';

function documentOf(n: number): PartDocument {
  const features: PartFeature[] = [];
  for (let i = 0; i < n; ++i) {
    const k = i % 4;
    if (k === 0) features.push({ id: `s${i}`, type: 'sketch', plane: { base: 'XY', offset: i }, profiles: [{ kind: 'rect', center: [0, 0], width: 40, height: 30 }] });
    else if (k === 1) features.push({ id: `e${i}`, type: 'extrude', sketch: `s${i - 1}`, distance: 10 + i, operation: 'add' });
    else if (k === 2) features.push({ id: `f${i}`, type: 'fillet', edges: { near: [[i, 0, 10]] }, radius: 1 });
    else features.push({ id: `p${i}`, type: 'linear_pattern', features: [`e${i - 2}`], direction: [1, 0, 0], count: 3, spacing: 20 });
  }
  return { name: 'Bench', features, parameters: Array.from({ length: 50 }, (_, i) => ({ name: `p${i}`, value: i })) };
}

const before = documentOf(500);
const after: PartDocument = structuredClone(before);
after.features[10] = { ...after.features[10], suppressed: true };
(after.features[201] as PartFeature).distance = 99;
after.features.splice(300, 1);
after.features.push({ id: 'new1', type: 'box', size: [1, 2, 3] });
after.parameters![3] = { name: 'p3', value: 'p2 * 2' };

describe('change summary of two 500-feature documents (goal < 20 ms)', () => {
  bench('changeSummary', () => void changeSummary(before, after));
});
