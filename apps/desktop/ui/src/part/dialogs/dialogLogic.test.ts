import { describe, expect, it } from 'vitest';
import {
  appendSegment,
  definedPlaneText,
  defaultProfile,
  profileCardTitle,
  profilePreview,
  sectionWarning,
  switchCircleSize,
  switchPath,
  switchRectAnchor,
  switchSegment,
  withEndCondition,
  withEndWeight,
  withThroughAll,
} from './dialogLogic';

describe('profile cards', () => {
  it('switch a circle between radius and diameter, keeping expressions', () => {
    const cases: [Record<string, unknown>, 'radius' | 'diameter', Record<string, unknown>][] = [
      [{ kind: 'circle', radius: 10 }, 'diameter', { kind: 'circle', diameter: 20 }],
      [{ kind: 'circle', radius: 'r' }, 'diameter', { kind: 'circle', diameter: '(r) * 2' }],
      [{ kind: 'circle', radius: 'w/2 + 1' }, 'diameter', { kind: 'circle', diameter: '(w/2 + 1) * 2' }],
      [{ kind: 'circle' }, 'diameter', { kind: 'circle', diameter: 20 }],
      [{ kind: 'circle', diameter: 7 }, 'radius', { kind: 'circle', radius: 3.5 }],
      [{ kind: 'circle', diameter: 'd' }, 'radius', { kind: 'circle', radius: '(d) / 2' }],
      [{ kind: 'circle' }, 'radius', { kind: 'circle', radius: 10 }],
    ];
    for (const [profile, by, expected] of cases) expect(switchCircleSize(profile, by), JSON.stringify(profile)).toEqual(expected);
  });

  it('move a rectangle’s point between centre and corner', () => {
    expect(switchRectAnchor({ kind: 'rect', center: [1, 2], width: 4 }, 'corner')).toEqual({ kind: 'rect', corner: [1, 2], width: 4 });
    expect(switchRectAnchor({ kind: 'rect', corner: ['a', 2] }, 'center')).toEqual({ kind: 'rect', center: ['a', 2] });
    expect(switchRectAnchor({ kind: 'rect' }, 'corner')).toEqual({ kind: 'rect', corner: [0, 0] });
  });

  it('add fresh default profiles and title the cards', () => {
    const a = defaultProfile('Path');
    const b = defaultProfile('Path');
    expect(a).toEqual({ kind: 'path', start: [0, 0], segments: [{ line: [40, 0] }, { line: [40, 20] }, { line: [0, 20] }] });
    expect(a).not.toBe(b);
    expect((a.segments as unknown[])[0]).not.toBe((b.segments as unknown[])[0]);
    expect([profileCardTitle({ kind: 'rect' }, 1), profileCardTitle({ kind: 'polygon' }, 3)]).toEqual(['1. Rectangle', '3. Polygon']);
  });

  it('edit path segments', () => {
    expect(switchSegment({ line: [4, 5] }, 'arc')).toEqual({ arc: { through: [4, 5], to: [4, 5] } });
    expect(switchSegment({ arc: { through: [1, 1], to: [2, 0] } }, 'line')).toEqual({ line: [2, 0] });
    expect(appendSegment([{ line: [1, 0] }, { arc: { through: [2, 1], to: [3, 0] } }]).at(-1)).toEqual({ line: [3, 0] });
    expect(appendSegment([])).toEqual([{ line: [0, 0] }]);
  });
});

describe('profile preview', () => {
  it('frames the loops and the origin and counts closed profiles and errors', () => {
    const one = profilePreview([{ kind: 'rect', corner: [10, 10], width: 40, height: 30 }], null, 'XZ');
    // The box of the loop and the origin, 0 … 50 × 0 … 40, padded by 6.
    expect(one.view).toEqual([-6, -6, 62, 52]);
    expect([one.axes, one.summary]).toEqual(['u = X, v = Z', '1 closed']);
    expect(profilePreview([], null, 'XY').view).toEqual([-10, -10, 20, 20]);
    expect(profilePreview([{ kind: 'circle', radius: 0.1 }], null, 'YZ')).toMatchObject({ axes: 'u = Y, v = Z', view: [-1.1, -1.1, 2.2, 2.2] });
    const bad = profilePreview([{ kind: 'polygon', radius: 5, sides: 2 }, { kind: 'circle', radius: 'r' }, { kind: 'circle', radius: 'q' }], new Map([['r', 2]]), 'XY');
    expect(bad.summary).toBe('2 profile errors');
    expect(bad.errors[0].message).toBe('Profile 1: a polygon needs at least 3 sides');
    expect(profilePreview([{ kind: 'rect' }], null, 'XY').summary).toBe('1 profile error');
  });
});

describe('loft, boundary, sweep, extrude and plane panels', () => {
  it('warn about missing sections in the words for the sketches there are', () => {
    const cases: [number, number, string | null][] = [
      [1, 1, 'A loft needs at least two section sketches — there is only one before this feature.'],
      [0, 0, 'A loft needs at least two section sketches — there are none before this feature.'],
      [1, 4, 'A loft needs at least two section sketches.'],
      [2, 2, null],
    ];
    for (const [chosen, before, text] of cases) expect(sectionWarning('loft', chosen, before)).toBe(text);
    expect(sectionWarning('boundary', 0, 3)).toBe('A boundary needs at least two section sketches.');
  });

  it('store end conditions as none, a type or a type with its weight', () => {
    expect(withEndCondition(undefined, 'none')).toBeUndefined();
    expect(withEndCondition(undefined, 'tangent')).toEqual({ type: 'tangent' });
    expect(withEndCondition({ type: 'tangent', weight: 2 }, 'curvature')).toEqual({ type: 'curvature', weight: 2 });
    expect(withEndWeight({ type: 'normal' }, 'k')).toEqual({ type: 'normal', weight: 'k' });
    expect(withEndWeight({ type: 'normal', weight: 3 }, undefined)).toEqual({ type: 'normal' });
  });

  it('remember the sweep path of the kind left and restore it', () => {
    const edited = { plane: { base: 'XY' }, start: [0, 0], segments: [{ line: [0, 80] }, { line: [20, 80] }] };
    const toHelix = switchPath(edited, 'helix', {});
    expect(toHelix.path).toEqual({ helix: { radius: 10, pitch: 5, turns: 5 } });
    const back = switchPath({ helix: { radius: 3, pitch: 5, turns: 5 } }, 'segments', toHelix.memory);
    expect(back.path).toEqual(edited);
    expect(switchPath(back.path, 'helix', back.memory).path).toEqual({ helix: { radius: 3, pitch: 5, turns: 5 } });
    expect(switchPath(undefined, 'segments', {}).path).toEqual({ plane: { base: 'XZ' }, start: [0, 0], segments: [{ line: [0, 50] }] });
  });

  it('drop the draft angle with “Through all” and describe planes not edited here', () => {
    expect(withThroughAll({ distance: 5, draftAngle: 3 }, true)).toEqual({ distance: 5, through: true });
    expect(withThroughAll({ distance: 5, through: true }, false)).toEqual({ distance: 5 });
    expect(definedPlaneText({ face: { near: [[0, 0, 1]] } })).toBe('This plane is defined by a face; edit it as JSON through an AI client or recreate it.');
    expect(definedPlaneText({ ref: 'p2' })).toBe('This plane is defined by plane p2; edit it as JSON through an AI client or recreate it.');
    expect(definedPlaneText({ origin: [0, 0, 0], normal: [0, 0, 1] })).toBe('This plane is defined by an origin and a normal; edit it as JSON through an AI client or recreate it.');
    expect(definedPlaneText({ base: 'XZ', offset: 3 })).toBeNull();
  });
});
