// The parameters panel's speed goal: the rename batch for a parameter used
// by 500 features (< 50 ms), and the use counts the panel shows over the
// same part. Run with `npm run bench`.
import { bench, describe } from 'vitest';
import { renameOperations, userCounts } from '../part/params/parameterLogic';
import type { PartDocument } from '../part/partState';

const features: PartDocument['features'] = [];
for (let i = 0; i < 250; ++i) {
  features.push({ id: `s${i}`, type: 'sketch', plane: { base: 'XY', offset: `w * ${i}` }, profiles: [{ kind: 'rect', center: [0, 0], width: 'w', height: `w/2 + ${i}` }] });
  features.push({ id: `e${i}`, type: 'extrude', sketch: `s${i}`, distance: 'w*2 + 1e3', direction: 'symmetric', description: 'w' });
}
const doc: PartDocument = {
  features,
  parameters: [
    { name: 'w', value: 40, unit: 'mm', min: 0, max: 100 },
    ...Array.from({ length: 50 }, (_, i) => ({ name: `q${i}`, value: `w + ${i}` })),
  ],
};

describe('rename of a parameter used by 500 features (goal < 50 ms)', () => {
  bench('rename batch', () => void renameOperations(doc, 'w', 'width'));
  bench('use counts of 51 parameters', () => void userCounts(doc));
});
