// The sketcher's regions of a large sketch: entityLoops over 5,000 lines
// and arcs (1,250 slot-like shapes of two lines and two arcs, in a grid),
// goal < 20 ms. Run with `npm run bench`.
import { bench, describe } from 'vitest';
import { entityLoops } from './loops';
import type { SketchEntity } from './types';

const entities: SketchEntity[] = [];
for (let i = 0; i < 1250; ++i) {
  const x = (i % 50) * 30;
  const y = Math.floor(i / 50) * 20;
  entities.push(
    { type: 'line', id: `b${i}`, start: [x, y], end: [x + 20, y] },
    { type: 'arc', id: `r${i}`, center: [x + 20, y + 5], start: [x + 20, y], end: [x + 20, y + 10] },
    { type: 'line', id: `t${i}`, start: [x + 20, y + 10], end: [x, y + 10] },
    { type: 'arc', id: `l${i}`, center: [x, y + 5], start: [x, y + 10], end: [x, y] },
  );
}

describe('entityLoops of 5,000 lines and arcs (goal < 20 ms)', () => {
  bench('1,250 closed shapes', () => {
    if (entityLoops(entities).loops.length !== 1250) throw new Error('wrong loop count');
  });
});
