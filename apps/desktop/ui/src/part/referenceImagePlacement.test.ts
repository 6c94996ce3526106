import { describe, expect, it } from 'vitest';
import { basePlaneFrame } from '../sketch/geometry/frames';
import type { Vec2 } from '../sketch/geometry/types';
import { calibrate, imageCorners, imageCorners3d, imageFractions, imagePoint, newReference, planeForNormal, resizeToCorner, rotateToPoint } from './referenceImagePlacement';

function expectPoints(got: readonly (readonly number[])[], expected: number[][]) {
  expect(got).toHaveLength(expected.length);
  got.forEach((p, i) => p.forEach((x, k) => expect(x, `point ${i}[${k}]`).toBeCloseTo(expected[i][k], 9)));
}

describe('reference-image placement', () => {
  it('maps image fractions to the plane and back, turned about the origin', () => {
    const plain = { origin: [10, 5] as Vec2, width: 100 };
    expectPoints(imageCorners(plain, 0.5), [
      [-40, -20],
      [60, -20],
      [60, 30],
      [-40, 30],
    ]);
    const turned = { origin: [10, 5] as Vec2, width: 100, rotation: 90 };
    expectPoints([imagePoint(turned, 0.5, 1, 0.5)], [[10, 55]]);
    for (const [u, v] of [
      [0.25, 0.75],
      [1, 0],
      [0.5, 0.5],
    ]) {
      expectPoints([imageFractions(turned, 0.5, imagePoint(turned, 0.5, u, v))], [[u, v]]);
    }
    // On XZ the image's up is +Z.
    expectPoints(imageCorners3d(basePlaneFrame('XZ', 2), { width: 10 }, 1), [
      [-5, -2, -5],
      [5, -2, -5],
      [5, -2, 5],
      [-5, -2, 5],
    ]);
  });

  it('resizes and turns by dragging', () => {
    const p = { origin: [0, 0] as Vec2, width: 100 };
    // The corner of a 100 × 50 image lies √(50² + 25²) from the origin.
    expect(resizeToCorner(p, 0.5, [50, 25])).toBe(100);
    expect(resizeToCorner(p, 0.5, [0.1, 0])).toBe(1);
    expect(resizeToCorner(p, 0.5, [0.1, 0], 0.05)).toBeCloseTo(0.179, 12);
    const turns: [Vec2, number, number][] = [
      [[0, 10], 0, 0],
      [[-10, 0], 0, 90],
      [[10, 0], 0, -90],
      [[0, -10], 0, 180],
      [[10, 10.5], 0, -43.603],
      [[10, 10.5], 15, -45],
      [[-1e-9, -10], 0, 180],
    ];
    for (const [point, snap, angle] of turns) expect(rotateToPoint(p, point, snap), JSON.stringify(point)).toBe(angle);
  });

  it('picks the plane facing a direction and builds new references', () => {
    const planes: [[number, number, number], string][] = [
      [[0, 0, 1], 'XY'],
      [[1, 1, 1], 'XY'],
      [[0, -2, 1], 'XZ'],
      [[1, 1, 0], 'XZ'],
      [[-3, 1, 2], 'YZ'],
    ];
    for (const [n, plane] of planes) expect(planeForNormal(n)).toBe(plane);
    expect(newReference({ image: 'img', plane: { base: 'XY' } })).toEqual({ image: 'img', plane: { base: 'XY' }, placement: { origin: [0, 0], width: 100 }, opacity: 0.6 });
    expect(newReference({ name: 'Front', image: 'img', plane: { base: 'XZ' }, center: [1.23456, -0.0001], width: 80.12345, opacity: 1 })).toEqual({
      name: 'Front',
      image: 'img',
      plane: { base: 'XZ' },
      placement: { origin: [1.235, 0], width: 80.123 },
      opacity: 1,
    });
  });

  it('calibrates by two points and a distance, about the first point', () => {
    const placement = { origin: [40, 0] as Vec2, width: 100, rotation: 30 };
    const halved = calibrate(placement, { p1: [0, 0], p2: [50, 0], distance: 25 });
    expect(halved).toEqual({ ok: true, placement: { origin: [20, 0], width: 50, rotation: 30 }, calibration: { p1: [0, 0], p2: [25, 0], distance: 25 }, scale: 0.5 });
    const same = calibrate(placement, { p1: [0, 0], p2: [0, 50], distance: 50 + 1e-9 });
    expect(same).toMatchObject({ ok: true, placement, scale: 1 });
    const refused = 'calibration needs two different points and a positive distance';
    expect(calibrate(placement, { p1: [1, 1], p2: [1, 1], distance: 5 })).toEqual({ ok: false, error: refused });
    expect(calibrate(placement, { p1: [0, 0], p2: [1, 1], distance: 0 })).toEqual({ ok: false, error: refused });
  });
});
