import { describe, expect, it } from 'vitest';
import type { Vec2 } from '../sketch/geometry/types';
import {
  addCalibrationPoint,
  dragPlacement,
  hitHandle,
  knobPoint,
  numericEntry,
  offsetPatch,
  planeChoiceOf,
  storedPlacement,
  type ImageScreen,
} from './referenceEditing';

describe('reference image fields', () => {
  it('commits a finite, allowed, changed number and nothing else', () => {
    const cases: [string, number, { min?: number; above?: boolean } | undefined, number | null][] = [
      ['12.5', 10, undefined, 12.5],
      [' -3 ', 10, undefined, -3],
      ['10', 10, undefined, null],
      // Left as shown (rounded to 3 decimals) is no change.
      ['10', 10.0004, undefined, null],
      ['', 10, undefined, null],
      ['abc', 10, undefined, null],
      ['Infinity', 10, undefined, null],
      ['1e400', 10, undefined, null],
      ['0', 10, { min: 0, above: true }, null],
      ['-1', 10, { min: 0, above: true }, null],
      ['0.001', 10, { min: 0, above: true }, 0.001],
      ['0', 10, { min: 0 }, 0],
    ];
    for (const [text, current, rule, expected] of cases) expect(numericEntry(text, current, rule), `${text} over ${current}`).toBe(expected);
  });

  it('stores placements rounded, without a zero rotation, and planes without a zero offset', () => {
    expect(storedPlacement({ origin: [1.23449, -0.0001], width: 20.00049, rotation: 0.0002 })).toEqual({ origin: [1.234, 0], width: 20 });
    expect(storedPlacement({ width: 5, rotation: -45 })).toEqual({ origin: [0, 0], width: 5, rotation: -45 });
    expect(offsetPatch({ base: 'XZ', offset: 4 }, 0)).toEqual({ plane: { base: 'XZ' } });
    expect(offsetPatch({ base: 'XZ' }, -2.5)).toEqual({ plane: { base: 'XZ', offset: -2.5 } });
    expect(offsetPatch({ face: { plane: 'max_z' } }, 1)).toEqual({ plane: { face: { plane: 'max_z' }, offset: 1 } });
    expect([{ base: 'XY' }, { base: 'YZ', offset: 3 }, { face: {} }, undefined].map(planeChoiceOf)).toEqual(['XY', 'YZ', 'custom', 'custom']);
  });

  it('keeps the last two calibration points: a third click replaces the first', () => {
    let points: Vec2[] = [];
    for (const p of [
      [1.00049, 2],
      [3, 4],
      [5, -0.0004],
    ] as Vec2[])
      points = addCalibrationPoint(points, p);
    expect(points).toEqual([
      [3, 4],
      [5, 0],
    ]);
  });
});

describe('reference image handles', () => {
  // Looking down on the plane at 10 pixels per millimetre, plane (0, 0) at
  // pixel (500, 400), v up the screen.
  const view: ImageScreen = { toScreen: ([u, v]) => ({ x: 500 + 10 * u, y: 400 - 10 * v }), pixel: 0.1 };
  const plane = (x: number, y: number): Vec2 => [(x - 500) / 10, (400 - y) / 10];
  const placement = { origin: [0, 0] as Vec2, width: 40 };
  const hit = (x: number, y: number) => hitHandle(placement, 0.5, view, { x, y }, plane(x, y), 9);

  it('takes the knob first, then a corner, then the inside, else nothing', () => {
    // A 40 × 20 image: the top edge is 100 px above the centre, the knob 28 px higher.
    expect(knobPoint(placement, 0.5, 0.1)).toEqual([0, 12.8]);
    expect(hit(500, 272)).toEqual({ kind: 'knob' });
    expect(hit(505, 279)).toEqual({ kind: 'knob' });
    expect(hit(300, 500)).toEqual({ kind: 'corner', index: 0 });
    expect(hit(706, 494)).toEqual({ kind: 'corner', index: 1 });
    expect(hit(700, 300)).toEqual({ kind: 'corner', index: 2 });
    expect(hit(293, 305)).toEqual({ kind: 'corner', index: 3 });
    expect(hit(550, 350)).toEqual({ kind: 'inside' });
    expect(hit(500, 250)).toBeNull();
    expect(hit(720, 400)).toBeNull();
    // Turned a quarter: the knob is on the left.
    const turned = { ...placement, rotation: 90 };
    expect(hitHandle(turned, 0.5, view, { x: 372, y: 400 }, plane(372, 400), 9)).toEqual({ kind: 'knob' });
    // No plane point: only the screen handles can be taken.
    expect(hitHandle(placement, 0.5, view, { x: 550, y: 350 }, null, 9)).toBeNull();
  });

  it('moves, scales and turns; Shift turns in 15° steps and −180 is stored as 180', () => {
    const start = { origin: [2, 3] as Vec2, width: 40, rotation: 10 };
    expect(dragPlacement({ kind: 'inside' }, start, 0.5, [1, 1], [4.25, -0.5], false)).toEqual({ origin: [5.25, 1.5], width: 40, rotation: 10 });
    // The corner of a 40 × 20 image is √(20² + 10²) from its centre.
    expect(dragPlacement({ kind: 'corner', index: 2 }, { origin: [0, 0], width: 10 }, 0.5, [5, 2.5], [40, 20], false)).toEqual({ origin: [0, 0], width: 80 });
    expect(dragPlacement({ kind: 'corner', index: 0 }, { origin: [0, 0], width: 10 }, 0.5, [5, 2.5], [0.1, 0], false).width).toBe(1);
    const turns: [Vec2, boolean, number][] = [
      [[2, 13], false, 0],
      [[-8, 3], false, 90],
      // 37.4° from up, snapped to 30° with Shift.
      [[2 - 10 * Math.sin((37.4 * Math.PI) / 180), 3 + 10 * Math.cos((37.4 * Math.PI) / 180)], false, 37.4],
      [[2 - 10 * Math.sin((37.4 * Math.PI) / 180), 3 + 10 * Math.cos((37.4 * Math.PI) / 180)], true, 30],
      [[2 - 10 * Math.sin((38 * Math.PI) / 180), 3 + 10 * Math.cos((38 * Math.PI) / 180)], true, 45],
      // Straight down is −180, written 180; Shift near it too.
      [[2, -7], false, 180],
      [[2.3, -7], true, 180],
      [[1.7, -7], true, 180],
    ];
    for (const [to, shift, rotation] of turns) expect(dragPlacement({ kind: 'knob' }, start, 0.5, [0, 0], to, shift).rotation, `${to} ${shift}`).toBe(rotation);
  });
});
