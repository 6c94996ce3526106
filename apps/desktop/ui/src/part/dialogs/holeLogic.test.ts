import { describe, expect, it } from 'vitest';
import type { Draft } from '../FeatureEditorPanels';
import {
  calloutLines,
  faceFrame,
  framePosition,
  holeDescription,
  holeMode,
  rayOnFrame,
  startFaceDescription,
  withAddedPosition,
  withHoleEnd,
  withHoleKind,
  withHoleStandard,
  withPickedPosition,
  withPlainCounterbore,
  withSubRecord,
  withoutPosition,
  type Vec3,
} from './holeLogic';

// The new hole a default box gets.
const newHole: Draft = { plane: { face: { plane: 'max_z' } }, points: [[20, 15]], standard: 'iso', kind: 'clearance', size: 'M6', through: true };

describe('hole panel values', () => {
  it('derive the mode from the draft', () => {
    const cases: [Draft, Partial<ReturnType<typeof holeMode>>][] = [
      [newHole, { standardMode: true, kind: 'clearance', standard: 'iso', end: 'through_all', faceStart: true }],
      [{ size: '1/4' }, { standardMode: true, kind: 'clearance', standard: 'ansi', end: 'blind' }],
      [{ size: 'm8', plane: { base: 'XY' } }, { standard: 'iso', faceStart: false }],
      [{ diameter: 5, counterbore: { diameter: 9, depth: 3 } }, { standardMode: false, kind: 'counterbore' }],
      [{ diameter: 5, endCondition: 'up_to_face', through: true }, { standardMode: false, kind: 'simple', end: 'up_to_face' }],
      [{ kind: 'tapped', plane: { ref: 'P1' } }, { standardMode: true, kind: 'tapped', faceStart: true }],
    ];
    for (const [draft, expected] of cases) expect(holeMode(draft), JSON.stringify(draft)).toMatchObject(expected);
  });

  it('carry the size across type changes', () => {
    const fineTapped: Draft = { ...newHole, kind: 'tapped', size: 'M6x0.75', threadClass: '6G', leftHand: true, fit: 'close' };
    const clearance = withHoleKind(fineTapped, 'clearance');
    expect(clearance).toMatchObject({ kind: 'clearance', size: 'M6', fit: 'close' });
    for (const gone of ['threadClass', 'leftHand']) expect(clearance, gone).not.toHaveProperty(gone);
    expect(withHoleKind(clearance, 'tapped').size).toBe('M6');
    expect(withHoleKind(fineTapped, 'tapped').size).toBe('M6x0.75');
    expect(withHoleKind({ standard: 'ansi', size: '1/4', kind: 'clearance' }, 'tapped').size).toBe('1/4-20 UNC');
    expect(withHoleKind({ standard: 'ansi', size: '#10-32 UNF', kind: 'tapped' }, 'clearance').size).toBe('#10');
    expect(withHoleKind({ diameter: 5 }, 'clearance')).toMatchObject({ kind: 'clearance', size: 'M6' });
    expect(withHoleKind({ standard: 'ansi' }, 'tapped').size).toBe('1/4-20 UNC');

    const simple = withHoleKind({ ...newHole, fit: 'loose', counterbore: { diameter: 11 } }, 'simple');
    expect(simple.diameter).toBe(5);
    expect(simple).not.toHaveProperty('fit');
    expect(simple).not.toHaveProperty('counterbore');
    // A tapped hole keeps its entry countersink; others lose what they do not use.
    expect(withHoleKind({ ...newHole, countersink: {} }, 'tapped').countersink).toEqual({});
    expect(withHoleKind({ ...newHole, countersink: {}, counterdrill: { angle: 118 } }, 'counterbore')).not.toHaveProperty('countersink');
  });

  it('pick the usual size of a new standard', () => {
    expect(withHoleStandard(newHole, 'ansi')).toMatchObject({ standard: 'ansi', size: '1/4' });
    expect(withHoleStandard({ ...newHole, kind: 'tapped' }, 'ansi').size).toBe('1/4-20 UNC');
    expect(withHoleStandard({ standard: 'ansi', size: '1/4' }, 'iso')).toMatchObject({ standard: 'iso', size: 'M6' });
  });

  it('switch the end condition', () => {
    const blind = withHoleEnd(newHole, 'blind');
    expect(blind.depth).toBe(10);
    expect(blind).not.toHaveProperty('through');
    expect(blind).not.toHaveProperty('endCondition');
    const through = withHoleEnd(blind, 'through_all');
    expect(through).toMatchObject({ endCondition: 'through_all' });
    expect(through).not.toHaveProperty('depth');
    expect(withHoleEnd({ ...newHole, kind: 'tapped', size: 'M6' }, 'blind')).not.toHaveProperty('depth');
    expect(withHoleEnd({ ...blind, depth: 4 }, 'blind').depth).toBe(4);
    const upTo = withHoleEnd(blind, 'up_to_face');
    expect(upTo.upTo).toEqual({ plane: 'min_z' });
    expect(upTo).not.toHaveProperty('depth');
    expect(withHoleEnd({ ...upTo, upTo: { normal: '-Z' } }, 'up_to_face').upTo).toEqual({ normal: '-Z' });
    expect(withHoleEnd(upTo, 'blind')).not.toHaveProperty('upTo');
  });

  it('edit counterbores and custom sizes', () => {
    expect(withPlainCounterbore({ diameter: 5 }, true).counterbore).toEqual({ diameter: 9, depth: 3 });
    expect(withPlainCounterbore({ diameter: 'd' }, true).counterbore).toEqual({ diameter: 12, depth: 3 });
    expect(withPlainCounterbore({ diameter: 5, counterbore: { diameter: 9, depth: 3 } }, false)).not.toHaveProperty('counterbore');
    const cb = withSubRecord({ kind: 'counterbore', size: 'M6' }, 'counterbore', 'diameter', 12);
    expect(cb.counterbore).toEqual({ diameter: 12 });
    expect(withSubRecord(cb, 'counterbore', 'diameter', '')).not.toHaveProperty('counterbore');
    expect(withSubRecord({ kind: 'tapped', size: 'M6', countersink: { angle: 90 } }, 'countersink', 'angle', undefined).countersink).toEqual({});
  });
});

describe('hole positions', () => {
  it('frame a picked planar face and place points on it', () => {
    const cases: [Vec3, Vec3, Vec3, [number, number]][] = [
      // normal, hit, later point, expected (u, v) of the later point
      [[0, 0, 1], [20, 15, 20], [20.004, 14.996, 20], [20, 15]],
      [[0, 0, -1], [3, 4, 0], [3, 4, 0], [3, -4]],
      [[1, 0, 0], [40, 5, 7], [40, 5, 7], [5, 7]],
      [[0, -2, 0], [1, 0, 2], [1, 0, 2], [1, 2]],
      [[0, 0, 1], [0, 0, 5], [-0.001, -0.004, 5], [0, 0]],
    ];
    for (const [normal, hit, q, expected] of cases) {
      const frame = faceFrame(normal, hit);
      const what = JSON.stringify(normal);
      expect(Math.abs(frame.u[0] * frame.normal[0] + frame.u[1] * frame.normal[1] + frame.u[2] * frame.normal[2]), what).toBeLessThan(1e-12);
      const [u, v] = framePosition(frame, q);
      expect([u, v], what).toEqual(expected);
      expect(Object.is(u, -0) || Object.is(v, -0), `${what} negative zero`).toBe(false);
    }
    const top = faceFrame([0, 0, 1], [0, 0, 20]);
    expect(rayOnFrame(top, [5, 6, 100], [0, 0, -1])).toEqual([5, 6, 20]);
    expect(rayOnFrame(top, [5, 6, 100], [1, 0, 0])).toBeNull();
  });

  it('replace or append positions as faces are picked', () => {
    // The first pick of a new hole replaces the template's centre point.
    const first = withPickedPosition(newHole, [1, 2], { hit: [1.00049, 2, 20], firstOfNewHole: true });
    expect(first).toMatchObject({ plane: { face: { near: [[1, 2, 20]] } }, points: [[1, 2]] });
    const second = withPickedPosition(first, [5, 5], {});
    expect(second.points).toEqual([[1, 2], [5, 5]]);
    // Shift+click on another planar face: the start plane moves, the point is appended.
    const shifted = withPickedPosition(second, [0, 3], { hit: [40, 0, 3] });
    expect(shifted.plane).toEqual({ face: { near: [[40, 0, 3]] } });
    expect(shifted.points).toEqual([[1, 2], [5, 5], [0, 3]]);
    // From a standard plane the picked face starts a fresh list.
    expect(withPickedPosition({ plane: { base: 'XY' }, points: [[0, 0], [9, 9]] }, [2, 2], { hit: [2, 2, 20] }).points).toEqual([[2, 2]]);
  });

  it('add copies of the last position and never remove the last one', () => {
    expect(withAddedPosition({ points: [[1, 2]] }).points).toEqual([[1, 2], [1, 2]]);
    expect(withAddedPosition({}).points).toEqual([[0, 0]]);
    const one: Draft = { points: [[1, 2]] };
    expect(withoutPosition(one, 0)).toBe(one);
    expect(withoutPosition({ points: [[1, 2], [3, 4], [5, 6]] }, 1).points).toEqual([[1, 2], [5, 6]]);
  });
});

describe('hole panel texts', () => {
  it('describe the hole and its start face', () => {
    expect(holeDescription(newHole)).toBe('Clearance Ø6.6 (normal fit)');
    expect(holeDescription({ ...newHole, kind: 'tapped', threadClass: '' })).toBe('Tap drill Ø5 · M6x1.0 - 6H');
    expect(holeDescription({ size: '1/4', kind: 'tapped' })).toBe('Tap drill Ø5.11 · 1/4-20 UNC - 2B');
    expect(holeDescription({ diameter: 5 })).toBeNull();
    const faces: [unknown, string][] = [
      [{ face: { plane: 'max_z' } }, 'the max z face'],
      [{ face: { normal: '+Z' } }, 'the face facing +Z'],
      [{ face: { near: [[1, 2, 3]] } }, 'the picked face'],
      [{ ref: 'Plane1' }, 'plane Plane1'],
      [{ origin: [0, 0, 0], normal: [0, 0, 1] }, 'explicit plane'],
      [{ face: {} }, 'a face'],
    ];
    for (const [plane, text] of faces) expect(startFaceDescription(plane)).toBe(text);
  });

  it('count the positions in the callout', () => {
    expect(calloutLines(['Ø6.6 THRU ALL'], 3)).toEqual(['3X Ø6.6 THRU ALL']);
    expect(calloutLines(['Ø5 ▽ 10', 'M6x1.0 - 6H'], 2)).toEqual(['2X Ø5 ▽ 10', 'M6x1.0 - 6H']);
    expect(calloutLines(['Ø6.6 THRU ALL'], 1)).toEqual(['Ø6.6 THRU ALL']);
  });
});
