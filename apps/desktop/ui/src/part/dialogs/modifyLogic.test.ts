import { describe, expect, it } from 'vitest';
import { feature } from '../testing';
import { hasFaceCriterion, patternAxis, patternCandidates, quickAxis, quickDirection, withFaceFilter, withFeatureTicked, withOpenFaces } from './modifyLogic';

describe('modify panel rules', () => {
  it('reads Quick as an axis only for an exact unit vector', () => {
    const cases: [unknown, string][] = [
      [[1, 0, 0], 'X'],
      [[0, 1, 0], 'Y'],
      [[0, 0, 1], 'Z'],
      [[0, 0, 2], 'custom'],
      [[0, 0, -1], 'custom'],
      [[0, 0, 'h'], 'custom'],
      [undefined, 'custom'],
      [[1, 0], 'custom'],
    ];
    for (const [direction, quick] of cases) expect(quickAxis(direction), JSON.stringify(direction)).toBe(quick);
    expect(quickDirection([0, 0, 2], 'custom')).toEqual([0, 0, 2]);
    expect(quickDirection([0, 0, 2], 'Y')).toEqual([0, 1, 0]);
    expect(patternAxis({})).toEqual({ origin: [0, 0, 0], direction: [0, 0, 1] });
    expect(patternAxis({ axis: { direction: [1, 0, 0] } })).toEqual({ origin: [0, 0, 0], direction: [1, 0, 0] });
  });

  it('sets and removes the extra face filters', () => {
    const draft = { type: 'delete_face', faces: { near: [[1, 2, 3]] } };
    const cases: [('surface' | 'concave' | 'diameter'), unknown, Record<string, unknown>][] = [
      ['surface', 'cylinder', { near: [[1, 2, 3]], surface: 'cylinder' }],
      ['surface', '', { near: [[1, 2, 3]] }],
      ['concave', 'concave', { near: [[1, 2, 3]], concave: true }],
      ['concave', 'convex', { near: [[1, 2, 3]], concave: false }],
      ['concave', '', { near: [[1, 2, 3]] }],
      ['diameter', 6, { near: [[1, 2, 3]], diameter: 6 }],
      ['diameter', undefined, { near: [[1, 2, 3]] }],
    ];
    for (const [key, value, faces] of cases) {
      const set = withFaceFilter({ ...draft, faces: { ...draft.faces, [key]: 'old' } }, 'faces', key, value);
      expect(set.faces, `${key}=${String(value)}`).toEqual(faces);
    }
  });

  it('stores the open faces of a shell only while they choose something', () => {
    expect(hasFaceCriterion({ near: [] })).toBe(false);
    expect(hasFaceCriterion({ concave: false })).toBe(true);
    expect(hasFaceCriterion({ plane: 'max_z' })).toBe(true);
    expect(withOpenFaces({ thickness: 2, openFaces: {} })).toEqual({ thickness: 2 });
    expect(withOpenFaces({ thickness: 2, openFaces: { ids: [3] } })).toEqual({ thickness: 2, openFaces: { ids: [3] } });
  });

  it('offers the patternable features before this one and ticks them in order', () => {
    const doc = {
      features: [
        feature('s1', 'sketch', {}),
        feature('e1', 'extrude', {}),
        feature('f1', 'fillet', {}),
        feature('h1', 'hole', { suppressed: true }),
        feature('p1', 'linear_pattern', {}),
        feature('b2', 'box', {}),
      ],
    };
    expect(patternCandidates(doc, 'p1', null).map((f) => f.id)).toEqual(['e1', 'h1']);
    expect(patternCandidates(doc, null, 'f1').map((f) => f.id)).toEqual(['e1']);
    expect(patternCandidates({ features: doc.features.slice(0, 1).concat(doc.features[2]) }, null, null)).toEqual([]);
    let draft = withFeatureTicked({ features: ['h1'] }, 'e1', true);
    expect(draft.features).toEqual(['h1', 'e1']);
    draft = withFeatureTicked(draft, 'h1', false);
    expect(draft.features).toEqual(['e1']);
  });
});
