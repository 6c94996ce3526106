import { describe, expect, it } from 'vitest';
import { type Candidate, cycleIndex, edgeMiddle, orderAll, pickTolerance, refKey, segmentCrossesRect, triangleTouchesRect } from './picking';

describe('pick rules', () => {
  it('tolerances per pointer kind, divided by the magnifier', () => {
    expect([pickTolerance('mouse', 6, 16, false), pickTolerance('pen', 6, 16, false), pickTolerance('touch', 6, 16, false)]).toEqual([6, 11, 16]);
    expect(pickTolerance('mouse', 6, 16, true)).toBe(16);
    expect(pickTolerance('mouse', 6, 16, false, 3)).toBe(2);
  });

  it('cycleIndex steps and wraps', () => {
    expect([cycleIndex(0, 0, 1), cycleIndex(-1, 3, 1), cycleIndex(-1, 3, -1), cycleIndex(2, 3, 1), cycleIndex(0, 3, -1)]).toEqual([-1, 0, 2, 0, 2]);
  });

  it('keys', () => {
    expect(refKey({ bodyId: 'm1/b1', kind: 'body' })).toBe('m1/b1|body');
    expect(refKey({ bodyId: 'm1/b1', kind: 'face', id: 4 })).toBe('m1/b1|face|4');
  });
});

describe('rectangle tests', () => {
  const r = { x0: 10, y0: 10, x1: 20, y1: 20 };
  it('segments crossing, inside and missing', () => {
    expect(segmentCrossesRect(r, 0, 15, 30, 15)).toBe(true);
    expect(segmentCrossesRect(r, 12, 12, 14, 14)).toBe(true);
    expect(segmentCrossesRect(r, 0, 0, 30, 5)).toBe(false);
  });
  it('triangles touching by a corner, by containing the rectangle, by a side; and missing', () => {
    expect(triangleTouchesRect(r, [15, 15, 40, 40, 40, 15])).toBe(true);
    expect(triangleTouchesRect(r, [-100, -100, 100, -100, 0, 100])).toBe(true);
    expect(triangleTouchesRect(r, [0, 15, 30, 15, 15, 40])).toBe(true);
    expect(triangleTouchesRect(r, [0, 0, 5, 0, 0, 5])).toBe(false);
  });
  it('edge middles of odd and even point counts', () => {
    expect(edgeMiddle([0, 0, 0, 1, 0, 0, 2, 0, 0], 0, 3)).toEqual([1, 0, 0]);
    expect(edgeMiddle([0, 0, 0, 2, 0, 0], 0, 2)).toEqual([1, 0, 0]);
  });
});

describe('pickAll order', () => {
  const c = (kind: 'face' | 'edge' | 'vertex', id: number, depth: number, body = 'b'): Candidate => ({ ref: { bodyId: body, kind, id }, pixel: 0, depth, point: [0, 0, 0] });
  it('vertices first, then faces and edges by depth with the edge slack; an edge wins a tie', () => {
    const out = orderAll([c('vertex', 9, 50)], [c('face', 1, 10), c('face', 2, 30)], [c('edge', 5, 11), c('edge', 6, 40)], 1, 'any');
    expect(out.map((r) => `${r.kind}${r.id}`)).toEqual(['vertex9', 'edge5', 'face1', 'face2', 'edge6']);
  });
  it('the body filter keeps distinct bodies in order', () => {
    const out = orderAll([], [c('face', 1, 10, 'x'), c('face', 2, 20, 'y'), c('face', 3, 30, 'x')], [], 1, 'body');
    expect(out).toEqual([{ bodyId: 'x', kind: 'body' }, { bodyId: 'y', kind: 'body' }]);
  });
});
