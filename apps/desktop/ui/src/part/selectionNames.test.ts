import { describe, expect, it } from 'vitest';
import type { SelectionItem } from '../store/types';
import { KdmReader } from '../viewer/kdm';
import { encodeKdm, square } from '../viewer/kdmTestData';
import { carrySelection, ElementNamer, readBodyNames, sameSelection, type BodyNames, type RebuiltBody } from './selectionNames';

const key = 'm1/b0';
const item = (kind: SelectionItem['kind'], id?: number, bodyId = key): SelectionItem => (id === undefined ? { bodyId, kind } : { bodyId, kind, id });

// A box's six sides and four of its edges, and the same box after a change
// that listed its faces and edges in another order and split its top.
const before: BodyNames = {
  faces: ['f1:-x', 'f1:+x', 'f1:-y', 'f1:+y', 'f1:-z', 'f1:+z'],
  edges: ['f1:+x|f1:+y', 'f1:+x|f1:-y', 'f1:-x|f1:+y', 'f1:+z|f1:-x'],
};
const after: BodyNames = {
  faces: ['f1:+z#1', 'f1:+y', 'f1:-z', 'f1:-x', 'f1:+x', 'f1:-y', 'f1:+z#2', 'f3:start'],
  edges: ['f1:-x|f1:+y', 'f1:+x|f1:+y', 'f1:+x|f1:-y', 'f1:+x|f1:-y', ''],
};

describe('carrySelection', () => {
  const rebuilt = new Map<string, RebuiltBody>([[key, { before: new ElementNamer(before), after: new ElementNamer(after) }]]);
  it.each([
    { why: 'a face whose id moved follows its name', items: [item('face', 1)], expected: [item('face', 4)] },
    { why: 'faces keep the order they were picked in', items: [item('face', 3), item('face', 0)], expected: [item('face', 1), item('face', 3)] },
    { why: 'a face split in two is dropped', items: [item('face', 5)], expected: [] },
    { why: 'an edge whose id moved follows its name', items: [item('edge', 0)], expected: [item('edge', 1)] },
    { why: 'an edge whose name two edges now have is dropped', items: [item('edge', 1)], expected: [] },
    { why: 'an edge whose faces no longer meet is dropped', items: [item('edge', 3)], expected: [] },
    { why: 'an id the shown body did not have is dropped', items: [item('face', 40), item('edge', 9)], expected: [] },
    { why: 'an element without an id is dropped', items: [item('face')], expected: [] },
    { why: 'a vertex without the meshes is dropped', items: [item('vertex', 2)], expected: [] },
    { why: 'whole bodies stay', items: [item('body'), item('face', 2)], expected: [item('body'), item('face', 5)] },
    {
      why: 'other bodies stay as they are, by id',
      items: [item('face', 5, 'm1/b1'), item('edge', 1, 'm2/b0'), item('face', 1)],
      expected: [item('face', 5, 'm1/b1'), item('edge', 1, 'm2/b0'), item('face', 4)],
    },
  ])('$why', ({ items, expected }) => {
    expect(carrySelection(items, rebuilt)).toEqual(expected);
  });

  it('drops what it cannot name on either side, and never moves it', () => {
    const items = [item('face', 1), item('edge', 0)];
    const one = (b: RebuiltBody) => carrySelection(items, new Map([[key, b]]));
    expect(one({ before: null, after: new ElementNamer(after) })).toEqual([]);
    expect(one({ before: new ElementNamer(before), after: null })).toEqual([]);
    // Without names a face keeps no id at all: the rebuilt body has a face 1.
    expect(one({ before: new ElementNamer({ faces: [], edges: [] }), after: new ElementNamer(after) })).toEqual([]);
  });

  it('lists an element two picks lead to once', () => {
    const merged: BodyNames = { faces: ['f1:+x', 'f1:+x|f2'], edges: [] };
    const twice = new Map([[key, { before: new ElementNamer({ faces: ['f1:+x', 'f1:+x'], edges: [] }), after: new ElementNamer(merged) }]]);
    // Two faces of one name before: each resolves to face 0.
    expect(carrySelection([item('face', 0), item('face', 1)], twice)).toEqual([item('face', 0)]);
  });

  it('names a vertex by the edges that end there and finds it when their ids move', () => {
    // The unit square's corners: edges 1-4 around it. After the change the
    // same edges carry ids 2, 3, 4, 1 and their names with them.
    const shown = KdmReader.decode(encodeKdm(square));
    const moved = KdmReader.decode(encodeKdm({ ...square, edgeIds: [2, 3, 4, 1] }));
    const names = (ids: number[]): BodyNames => {
      const edges: string[] = ['', '', '', '', ''];
      ['s|a', 's|b', 's|c', 's|d'].forEach((n, i) => (edges[ids[i]] = n));
      return { faces: ['s'], edges };
    };
    const namer = new ElementNamer(names([1, 2, 3, 4]), shown);
    expect(namer.name('vertex', 2)).toBe('s|a s|d');
    expect(namer.name('vertex', 3)).toBe('s|a s|b');
    const rebuiltCorner = new Map([[key, { before: namer, after: new ElementNamer(names([2, 3, 4, 1]), moved) }]]);
    // Corner (1, 0, 0) was vertex 3 (end of edge 1, start of edge 2); its
    // edges are now 2 and 3, so it is the end of edge 2: vertex 5.
    expect(carrySelection([item('vertex', 3), item('vertex', 2)], rebuiltCorner)).toEqual([item('vertex', 5), item('vertex', 3)]);
    // A vertex beside an edge without a name has none.
    const unnamed = names([1, 2, 3, 4]);
    expect(new ElementNamer({ ...unnamed, edges: unnamed.edges.map((n, i) => (i === 4 ? '' : n)) }, shown).name('vertex', 2)).toBeNull();
  });
});

describe('element names', () => {
  it('reads the answer and refuses what is not one', () => {
    expect(readBodyNames({ faces: ['a'], edges: ['a|b'] })).toEqual({ faces: ['a'], edges: ['a|b'] });
    for (const bad of [null, 'x', {}, { faces: ['a'] }, { faces: [1], edges: [] }, { faces: [], edges: null }]) expect(readBodyNames(bad)).toBeNull();
  });

  it('compares selections by body, kind and id in order', () => {
    expect(sameSelection([item('face', 1), item('edge', 2)], [item('face', 1), item('edge', 2)])).toBe(true);
    expect(sameSelection([item('face', 1), item('edge', 2)], [item('edge', 2), item('face', 1)])).toBe(false);
    expect(sameSelection([item('face', 1)], [item('edge', 1)])).toBe(false);
    expect(sameSelection([item('face', 1)], [])).toBe(false);
  });
});
