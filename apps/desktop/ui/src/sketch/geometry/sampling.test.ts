import { describe, expect, it } from 'vitest';
import { ellipseAngle, ellipsePoint, fitSplineSegments, sampleEntity, sampleSpline, slotOutline, splineEndHandle, textBox } from './sampling';
import type { SketchEntity, SplineEntity, Vec2 } from './types';

function expectPoint(got: Vec2, expected: Vec2, digits = 12) {
  expect(got[0]).toBeCloseTo(expected[0], digits);
  expect(got[1]).toBeCloseTo(expected[1], digits);
}

describe('fit splines', () => {
  it('fits a cubic through the points by chord length', () => {
    // Evenly spaced points on a line: handles at the thirds.
    const line = fitSplineSegments(
      [
        [0, 0],
        [1, 0],
        [2, 0],
      ],
      false,
    );
    expect(line).toHaveLength(2);
    line.flat().forEach((p, i) => expectPoint(p, [[0, 1 / 3, 2 / 3, 1, 1, 4 / 3, 5 / 3, 2][i], 0]));
    // End tangents are the handles themselves; the natural end solves its row.
    const [seg] = fitSplineSegments(
      [
        [0, 0],
        [3, 0],
      ],
      false,
      [0, 1],
    );
    expectPoint(seg[1], [0, 1]);
    expectPoint(seg[2], [1.5, 0.5]);
    const [both] = fitSplineSegments(
      [
        [0, 0],
        [3, 0],
      ],
      false,
      [0, 1],
      [-1, 1],
    );
    expectPoint(both[2], [2, 1]);
  });

  it('fails on too few or repeated points, and sampling then keeps the raw points', () => {
    const repeated: Vec2[] = [
      [0, 0],
      [5, 5],
      [5, 5],
      [9, 0],
    ];
    expect(fitSplineSegments(repeated, false)).toEqual([]);
    expect(fitSplineSegments([[0, 0]], false)).toEqual([]);
    expect(
      fitSplineSegments(
        [
          [0, 0],
          [1, 0],
        ],
        true,
      ),
    ).toEqual([]);
    expect(sampleSpline({ type: 'spline', id: 's', points: repeated })).toEqual(repeated);
    expect(splineEndHandle({ type: 'spline', id: 's', points: repeated }, 'end')).toEqual([1, 0]);
  });

  it('samples open and closed fit splines through every point', () => {
    const square: Vec2[] = [
      [1, 0],
      [0, 1],
      [-1, 0],
      [0, -1],
    ];
    const closed = sampleSpline({ type: 'spline', id: 'c', points: square, closed: true });
    expect(closed).toHaveLength(4 * 24 + 1);
    square.forEach((p, i) => expectPoint(closed[24 * i], p));
    expectPoint(closed[96], square[0]);
    // The closed fit of a square's corners has its symmetry: every segment's
    // middle lies at one radius, within 3 % of the circle's.
    const middle = Math.hypot(...closed[12]);
    for (let i = 12; i < 96; i += 24) expect(Math.hypot(...closed[i])).toBeCloseTo(middle, 12);
    expect(Math.abs(middle - 1)).toBeLessThan(0.03);
    const open = sampleSpline({ type: 'spline', id: 'o', points: square }, 10);
    expect(open).toHaveLength(31);
    square.forEach((p, i) => expectPoint(open[10 * i], p));
  });

  it('gives the natural fit’s end handles', () => {
    const s: SplineEntity = {
      type: 'spline',
      id: 's',
      points: [
        [0, 0],
        [1, 0],
        [2, 0],
      ],
      startTangent: [0, 5],
    };
    expectPoint(splineEndHandle(s, 'start'), [1 / 3, 0]);
    expectPoint(splineEndHandle(s, 'end'), [-1 / 3, 0]);
  });
});

describe('control-point splines', () => {
  it('samples rational B-splines by de Boor', () => {
    // A rational quadratic with the middle weight √2/2 is a quarter circle.
    const w = Math.SQRT1_2;
    const quarter = sampleSpline({
      type: 'spline',
      id: 'q',
      kind: 'control',
      degree: 2,
      weights: [1, w, 1],
      points: [
        [1, 0],
        [1, 1],
        [0, 1],
      ],
    });
    expect(quarter).toHaveLength(25);
    expectPoint(quarter[0], [1, 0]);
    expectPoint(quarter[24], [0, 1]);
    for (const p of quarter) expect(Math.hypot(p[0], p[1])).toBeCloseTo(1, 12);
    // Degree 1 is the control polygon; the degree is capped by the points.
    const poly = sampleSpline({
      type: 'spline',
      id: 'p',
      kind: 'control',
      degree: 5,
      points: [
        [0, 0],
        [4, 0],
      ],
    });
    expect(poly).toHaveLength(25);
    expectPoint(poly[6], [1, 0]);
  });

  it('closes a periodic spline and refuses knots of the wrong count', () => {
    const pts: Vec2[] = [
      [0, 0],
      [4, 0],
      [4, 4],
      [0, 4],
    ];
    const closed = sampleSpline({ type: 'spline', id: 'c', kind: 'control', closed: true, points: pts });
    expect(closed).toHaveLength(4 * 24 + 1);
    expectPoint(closed[0], closed[96]);
    // The uniform cubic B-spline point between the first three control points.
    expectPoint(closed[0], [(0 + 4 * 4 + 4) / 6, (0 + 4 * 0 + 4) / 6]);
    expect(sampleSpline({ type: 'spline', id: 'k', kind: 'control', knots: [0, 0, 1, 1], points: pts })).toEqual(pts);
  });
});

describe('ellipses, slots, conics and texts', () => {
  it('maps ellipse parameters both ways', () => {
    expectPoint(ellipsePoint([1, 1], [4, 1], 2, Math.PI / 2), [1, 3]);
    expectPoint(ellipsePoint([1, 1], [1, 4], 2, Math.PI / 2), [-1, 1]);
    expect(ellipseAngle([1, 1], [1, 4], 2, [-1, 1])).toBeCloseTo(Math.PI / 2, 12);
    expect(ellipseAngle([0, 0], [3, 0], 1, ellipsePoint([0, 0], [3, 0], 1, -2.5))).toBeCloseTo(-2.5, 12);
  });

  it('samples every kind of curve entity', () => {
    const cases: [SketchEntity, number, Vec2, Vec2][] = [
      [{ type: 'ellipse', id: 'e', center: [0, 0], major: [3, 0], minorRadius: 1 }, 145, [3, 0], [3, 0]],
      [{ type: 'elliptical_arc', id: 'a', center: [0, 0], major: [3, 0], minorRadius: 1, start: [3, 0], end: [0, 1] }, 37, [3, 0], [0, 1]],
      [{ type: 'elliptical_arc', id: 'f', center: [0, 0], major: [3, 0], minorRadius: 1, start: [3, 0], end: [3, 0] }, 145, [3, 0], [3, 0]],
      [{ type: 'slot', id: 's', start: [0, 0], end: [10, 0], width: 4 }, 75, [10, -2], [10, -2]],
      [{ type: 'slot', id: 'z', start: [1, 1], end: [1, 1], width: 4 }, 73, [3, 1], [3, 1]],
      [{ type: 'arc_slot', id: 'r', center: [0, 0], start: [10, 0], end: [0, 10], width: 2 }, 100, [11, 0], [11, 0]],
      [{ type: 'conic', id: 'k', start: [0, 0], control: [1, 1], end: [2, 0], rho: 0.5 }, 49, [0, 0], [2, 0]],
    ];
    for (const [entity, count, first, last] of cases) {
      const [line, ...more] = sampleEntity(entity);
      expect(more, entity.type).toHaveLength(0);
      expect(line, entity.id).toHaveLength(count);
      expectPoint(line[0], first);
      expectPoint(line[count - 1], last);
    }
    // rho 0.5 gives weight 1: the parabola's middle point.
    expectPoint(sampleEntity({ type: 'conic', id: 'k', start: [0, 0], control: [1, 1], end: [2, 0], rho: 0.5 })[0][24], [1, 0.5]);
    for (const p of slotOutline({ type: 'arc_slot', id: 'r', center: [0, 0], start: [10, 0], end: [0, 10], width: 2 })) {
      const r = Math.hypot(p[0], p[1]);
      expect(r).toBeGreaterThan(9 - 1e-9);
      expect(r).toBeLessThan(11 + 1e-9);
    }
    for (const kind of ['point', 'line', 'arc', 'circle'] as const) {
      expect(sampleEntity({ type: kind, id: 'x' } as unknown as SketchEntity)).toEqual([]);
    }
  });

  it('draws a text from its reported glyphs, else as its box', () => {
    const text: SketchEntity = { type: 'text', id: 't', at: [1, 1], text: 'AB', height: 10, align: 'center', angle: 90 };
    const box = textBox(text);
    // 2 characters × 10 × 0.62 wide, centred, turned a quarter about `at`.
    [
      [-6.2, 0],
      [6.2, 0],
      [6.2, 10],
      [-6.2, 10],
      [-6.2, 0],
    ].forEach(([x, y], i) => expectPoint(box[i], [1 - y, 1 + x]));
    expect(sampleEntity(text)).toEqual([box]);
    const outlines = new Map([
      [
        't',
        [
          [
            [0, 0],
            [1, 0],
            [null, 2],
            [1, 1],
          ],
        ],
      ],
    ]);
    expect(sampleEntity(text, outlines)).toEqual([
      [
        [0, 0],
        [1, 0],
        [1, 1],
        [0, 0],
      ],
    ]);
    expect(textBox({ type: 'text', id: 'e', at: [0, 0], text: '', height: 5, align: 'right' })[0]).toEqual([-3.1, 0]);
  });
});
