import { describe, expect, it } from 'vitest';
import { signedArea } from './arcs';
import { entityLoops, pointsOf, type EntityLoop } from './loops';
import type { SketchEntity, Vec2 } from './types';

const line = (id: string, start: Vec2, end: Vec2, construction?: boolean): SketchEntity => ({ type: 'line', id, start, end, ...(construction ? { construction } : {}) });

// Four lines, counter-clockwise from the lower left.
function rect(prefix: string, x0: number, y0: number, x1: number, y1: number): SketchEntity[] {
  return [line(`${prefix}b`, [x0, y0], [x1, y0]), line(`${prefix}r`, [x1, y0], [x1, y1]), line(`${prefix}t`, [x1, y1], [x0, y1]), line(`${prefix}l`, [x0, y1], [x0, y0])];
}

function loopPoints(loop: EntityLoop): Vec2[] {
  const out: Vec2[] = [];
  for (const s of loop.segs) out.push(...pointsOf(s.pts).slice(0, -1));
  return out;
}

// Segments join end to end and the loop closes.
function expectChained(loop: EntityLoop) {
  loop.segs.forEach((s, i) => {
    const next = loop.segs[(i + 1) % loop.segs.length];
    expect(pointsOf(s.pts).at(-1)).toEqual(pointsOf(next.pts)[0]);
  });
}

describe('entityLoops', () => {
  it('finds the outer boundary of each connected network, counter-clockwise', () => {
    const cases: { name: string; entities: SketchEntity[]; loops: { ids: string[]; area: number }[]; open: string[] }[] = [
      { name: 'rectangle', entities: rect('', 0, 0, 100, 50), loops: [{ ids: ['b', 'r', 't', 'l'], area: 5000 }], open: [] },
      {
        name: 'rectangle drawn clockwise',
        entities: [line('l', [0, 0], [0, 50]), line('t', [0, 50], [100, 50]), line('r', [100, 50], [100, 0]), line('b', [100, 0], [0, 0])],
        loops: [{ ids: ['b', 'r', 't', 'l'], area: 5000 }],
        open: [],
      },
      {
        name: 'rectangle with a diagonal',
        entities: [...rect('', 0, 0, 100, 50), line('d', [0, 0], [100, 50])],
        loops: [{ ids: ['b', 'r', 't', 'l'], area: 5000 }],
        open: [],
      },
      {
        name: 'line touching two sides between their ends',
        entities: [...rect('', 0, 0, 100, 50), line('x', [30, 0], [30, 50])],
        loops: [{ ids: ['b', 'r', 't', 'l'], area: 5000 }],
        open: ['x'],
      },
      { name: 'one side missing', entities: rect('', 0, 0, 100, 50).filter((e) => e.id !== 'r'), loops: [], open: ['b', 't', 'l'] },
      {
        name: 'squares touching at a corner',
        entities: [...rect('a', 0, 0, 10, 10), ...rect('c', 10, 10, 20, 20)],
        loops: [
          { ids: ['ab', 'ar', 'at', 'al'], area: 100 },
          { ids: ['cb', 'cr', 'ct', 'cl'], area: 100 },
        ],
        open: [],
      },
      {
        name: 'two squares sharing a side',
        entities: [
          line('b1', [0, 0], [1, 0]),
          line('b2', [1, 0], [2, 0]),
          line('r', [2, 0], [2, 1]),
          line('t2', [2, 1], [1, 1]),
          line('t1', [1, 1], [0, 1]),
          line('l', [0, 1], [0, 0]),
          line('m', [1, 0], [1, 1]),
        ],
        loops: [{ ids: ['b1', 'b2', 'r', 't2', 't1', 'l'], area: 2 }],
        open: [],
      },
      {
        name: 'construction lines and points are left out',
        entities: [...rect('', 0, 0, 4, 2), line('c', [0, 0], [4, 2], true), { type: 'point', id: 'p', at: [9, 9] }],
        loops: [{ ids: ['b', 'r', 't', 'l'], area: 8 }],
        open: [],
      },
      {
        name: 'ends within the merge tolerance',
        entities: [line('a', [0, 0], [10, 0]), line('b', [10, 1e-8], [10, 10]), line('c', [10, 10], [0, 0])],
        loops: [{ ids: ['a', 'b', 'c'], area: 50 }],
        open: [],
      },
      {
        name: 'an arc whose end is its start is no edge',
        entities: [{ type: 'arc', id: 'a', center: [0, 0], start: [1, 0], end: [1, 0] }],
        loops: [],
        open: [],
      },
    ];
    for (const c of cases) {
      const result = entityLoops(c.entities);
      expect(result.open, c.name).toEqual(c.open);
      expect(result.loops.length, c.name).toBe(c.loops.length);
      const sorted = [...result.loops].sort((p, q) => [...p.ids].sort()[0].localeCompare([...q.ids].sort()[0]));
      sorted.forEach((loop, i) => {
        expect([...loop.ids].sort(), c.name).toEqual([...c.loops[i].ids].sort());
        expect(signedArea(loopPoints(loop)), c.name).toBeCloseTo(c.loops[i].area, 9);
        expect(loop.segs.every((s) => !s.arc)).toBe(true);
        expectChained(loop);
      });
    }
  });

  it('joins arcs and open curves into loops and keeps closed curves whole', () => {
    const d = entityLoops([line('l', [-1, 0], [1, 0]), { type: 'arc', id: 'a', center: [0, 0], start: [1, 0], end: [-1, 0] }]);
    expect(d.loops).toHaveLength(1);
    const [loop] = d.loops;
    expectChained(loop);
    expect(loop.segs.map((s) => s.arc).sort()).toEqual([false, true]);
    // 36 chords of the half circle.
    expect(signedArea(loopPoints(loop))).toBeCloseTo((36 / 2) * Math.sin(Math.PI / 36), 12);

    const twoArcs = entityLoops([
      { type: 'arc', id: 'u', center: [5, 5], start: [7, 5], end: [3, 5] },
      { type: 'arc', id: 'w', center: [5, 5], start: [3, 5], end: [7, 5] },
    ]);
    expect(twoArcs.loops.map((l) => l.ids.sort())).toEqual([['u', 'w']]);
    expect(signedArea(loopPoints(twoArcs.loops[0]))).toBeCloseTo(36 * 4 * Math.sin(Math.PI / 36), 9);

    const spline = entityLoops([
      { type: 'spline', id: 's', points: [[0, 0], [5, 4], [10, 0]] },
      line('l', [10, 0], [0, 0]),
    ]);
    expect(spline.loops).toHaveLength(1);
    expect(signedArea(loopPoints(spline.loops[0]))).toBeGreaterThan(20);

    const closed = entityLoops([
      ...rect('', -20, -20, 20, 20),
      { type: 'circle', id: 'c', center: [0, 0], radius: 5 },
      { type: 'ellipse', id: 'e', center: [30, 0], major: [33, 0], minorRadius: 1 },
      { type: 'slot', id: 'sl', start: [0, 30], end: [0, 40], width: 2 },
      { type: 'circle', id: 'tiny', center: [0, 0], radius: 1e-9 },
      { type: 'spline', id: 'cs', closed: true, points: [[50, 0], [50, 5], [45, 0]] },
    ]);
    expect(closed.loops.map((l) => [...l.ids].sort().join()).sort()).toEqual(['b,l,r,t', 'c', 'cs', 'e', 'sl']);
    const circle = closed.loops.find((l) => l.ids[0] === 'c')!;
    expect(pointsOf(circle.segs[0].pts)).toHaveLength(73);
    for (const l of closed.loops) expect(signedArea(loopPoints(l)), l.ids.join()).toBeGreaterThan(0);
  });

  it('splits a long chain of squares touching at their corners', () => {
    const entities: SketchEntity[] = [];
    for (let i = 0; i < 500; ++i) entities.push(...rect(`s${i}-`, i, i, i + 1, i + 1));
    const result = entityLoops(entities);
    expect(result.loops).toHaveLength(500);
    expect(result.open).toEqual([]);
  });
});
