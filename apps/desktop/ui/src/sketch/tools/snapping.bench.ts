// Snapping one pointer move among 5,000 entities (lines, arcs, circles,
// points and a few splines and ellipses in a grid), goal < 1 ms per move.
// Run with `npm run bench`.
import { bench, describe } from 'vitest';
import type { SketchEntity, Vec2 } from '../types';
import { snapPoint } from './snapping';

const entities: SketchEntity[] = [];
for (let i = 0; entities.length < 5000; ++i) {
  const x = (i % 40) * 25;
  const y = Math.floor(i / 40) * 25;
  const kind = i % 10;
  if (kind < 5) entities.push({ id: `l${i}`, type: 'line', start: [x, y], end: [x + 18, y + 7] });
  else if (kind < 7) entities.push({ id: `a${i}`, type: 'arc', center: [x + 8, y + 8], start: [x + 14, y + 8], end: [x + 8, y + 14] });
  else if (kind < 9) entities.push({ id: `c${i}`, type: 'circle', center: [x + 10, y + 10], radius: 6 });
  else if (i % 20 === 9) entities.push({ id: `s${i}`, type: 'spline', points: [[x, y], [x + 6, y + 9], [x + 12, y + 3], [x + 18, y + 10]] });
  else if (i % 40 === 19) entities.push({ id: `e${i}`, type: 'ellipse', center: [x + 10, y + 10], major: [x + 18, y + 10], minorRadius: 4 });
  else entities.push({ id: `p${i}`, type: 'point', at: [x + 3, y + 20] });
}

// Pointer positions across the drawing; the previous one is `from`.
const moves: Vec2[] = Array.from({ length: 64 }, (_, k) => [(k * 157) % 1000, (k * 89) % 3100]);
// Warm the sampled polylines of the curves, as the first moves over a
// sketch do.
for (const p of moves) snapPoint(p, { entities, tol: 0.8, grid: 1 });

describe('snapPoint among 5,000 entities (goal < 1 ms per pointer move)', () => {
  let k = 0;
  bench('one pointer move', () => {
    const p = moves[k++ % moves.length];
    snapPoint(p, { entities, tol: 0.8, grid: 1, from: moves[(k + 7) % moves.length] });
  });
});
