// The page's speed goals: a palette keystroke over 400 commands (< 2 ms), a
// 1M-triangle KDM1 decode without the index check (< 0.1 ms, no copy) and
// 2,000 chained parameters (< 20 ms). Run with `npm run bench`.
import { bench, describe } from 'vitest';
import { evaluateParameters, type ParameterLike } from '../expr/expr';
import { KdmReader } from '../viewer/kdm';
import { searchCommands } from '../workbench/commands';

const words = ['extrude', 'fillet', 'chamfer', 'sketch', 'view', 'zoom', 'rotate', 'export', 'drawing', 'assembly', 'mate', 'hole', 'thread', 'pattern', 'mirror', 'shell', 'draft', 'section', 'measure', 'plane'];
const commands = Array.from({ length: 400 }, (_, i) => ({
  title: `${words[i % words.length]} ${words[(i * 7) % words.length]} ${i}`,
  group: ['File', 'Edit', 'View', 'Model', 'Sketch'][i % 5],
  keywords: [words[(i * 3) % words.length], words[(i * 11) % words.length]],
}));

describe('palette keystroke over 400 commands (goal < 2 ms)', () => {
  for (const q of ['f', 'fil', 'zm in', 'export st']) bench(`query "${q}"`, () => void searchCommands(q, commands));
});

// A 1M-triangle buffer: header counts only matter for the decode, which
// lays views over the bytes and checks the ranges.
const V = 500_000;
const I = 3_000_000;
const F = 1_000;
const bytes = new ArrayBuffer(32 + 4 * (6 * V + I + 3 * F));
{
  const h = new DataView(bytes);
  [0x314d444b, 1, V, I, F, 0, 0, 0].forEach((w, i) => h.setUint32(4 * i, w, true));
  const ranges = new Uint32Array(bytes, 32 + 4 * (6 * V + I), 2 * F);
  for (let f = 0; f < F; ++f) ranges.set([f * 3000, 3000], 2 * f);
}

describe('KDM1 decode of 1M triangles, no index check (goal < 0.1 ms)', () => {
  bench('decode', () => void KdmReader.decode(bytes));
});

const chain = (n: number): ParameterLike[] => {
  const out: ParameterLike[] = [{ name: 'p0', value: 1 }];
  for (let i = 1; i < n; ++i) out.push({ name: `p${i}`, value: `p${i - 1} * 1.001 + 1` });
  return out;
};
const forward = chain(2000);
const backward = [...forward].reverse();

describe('2,000 chained parameters (goal < 20 ms)', () => {
  bench('declared in dependency order', () => void evaluateParameters(forward));
  bench('declared in reverse order', () => void evaluateParameters(backward));
});
