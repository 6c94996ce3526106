import { describe, expect, it } from 'vitest';
import { signedArea } from './arcs';
import { profileLoops } from './profiles';
import type { Vec2 } from './types';

function bounds(points: readonly Vec2[]) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)].map((x) => Math.round(x * 1e9) / 1e9 || 0);
}

const one = (profile: unknown, scope?: Record<string, number>) => profileLoops([profile], scope);

describe('profileLoops', () => {
  it('reports every failing record with its label and goes on with the others', () => {
    const cases: [unknown, string][] = [
      [{ kind: 'rect', width: 40, height: 30, cornerRadius: 15 }, 'Profile 1: corner radius must be less than half the smaller side (15)'],
      [{ kind: 'rect', width: 40, height: 30.0002, cornerRadius: 20 }, 'Profile 1: corner radius must be less than half the smaller side (15)'],
      [{ kind: 'rect', width: 40, height: 30, cornerRadius: -1 }, 'Profile 1: corner radius must not be negative'],
      [{ kind: 'rect', height: 30 }, 'Profile 1 width is required'],
      [{ kind: 'rect', width: '', height: 30 }, 'Profile 1 width is required'],
      [{ kind: 'rect', width: -5.12345, height: 30 }, 'Profile 1: width must be greater than 0 (got -5.123)'],
      [{ kind: 'rect', width: 'w +', height: 30 }, 'Profile 1 width: '],
      [{ kind: 'rect', width: 'nope', height: 30 }, 'Profile 1 width: '],
      [{ kind: 'rect', width: 4, height: 3, center: [1, 'q'] }, 'Profile 1 center v: '],
      [{ kind: 'circle' }, 'Profile 1 radius is required'],
      [{ kind: 'circle', diameter: 0 }, 'Profile 1: diameter must be greater than 0 (got 0)'],
      [{ kind: 'polygon', radius: 5, sides: 2.4 }, 'Profile 1: a polygon needs at least 3 sides'],
      [{ kind: 'polygon', radius: 5 }, 'Profile 1 sides is required'],
      [{ kind: 'slot', length: 10, width: 0 }, 'Profile 1: width must be greater than 0 (got 0)'],
      [{ kind: 'path', segments: [{ line: [1, 0] }] }, 'Profile 1: start is required'],
      [{ kind: 'path', start: [0, 0], segments: [] }, 'Profile 1: a path needs at least one segment'],
      [{ kind: 'path', start: [0, 0], segments: [{ line: [5, 0] }, { line: [10, 0] }] }, 'Profile 1: the path encloses no area'],
      [{ kind: 'path', start: [0, 0], segments: [{ line: [5, 0] }, { curve: [1, 1] }] }, 'Profile 1: segment 2 must be a line or an arc'],
      [{ kind: 'path', start: [0, 0], segments: [{ arc: { through: [1, 1], to: [2, 2] } }] }, 'Profile 1 segment 1: arc points are collinear'],
      [{ kind: 'path', start: [0, 0], segments: [{ line: [5, 0] }, { arc: { through: [3, 3] } }] }, 'Profile 1: segment 2 end is required'],
      [{ kind: 'path', start: [0, 0], segments: [{ line: [5, 'h'] }] }, 'Profile 1 segment 1 v: '],
      [{ kind: 'hexagon' }, 'Profile 1: unknown profile kind "hexagon"'],
      [null, 'Profile 1: unknown profile kind "undefined"'],
    ];
    for (const [profile, message] of cases) {
      const result = one(profile);
      expect(result.loops, message).toEqual([]);
      expect(result.errors).toHaveLength(1);
      if (message.endsWith(': ')) expect(result.errors[0].message.startsWith(message), result.errors[0].message).toBe(true);
      else expect(result.errors[0].message).toBe(message);
    }
    const mixed = profileLoops([{ kind: 'circle', radius: 3 }, { kind: 'rect', width: 1 }, { kind: 'circle', radius: 'r' }], { r: 1 });
    expect(mixed.errors).toEqual([{ index: 1, message: 'Profile 2 height is required' }]);
    expect(mixed.loops.map((l) => l.index)).toEqual([0, 2]);
  });

  it('builds rectangles, circles, polygons and slots', () => {
    const plain = one({ kind: 'rect', corner: [10, 20], width: 'w', height: 2 }, { w: 4 }).loops[0];
    expect(plain.points).toEqual([
      [10, 20],
      [14, 20],
      [14, 22],
      [10, 22],
    ]);
    const centred = one({ kind: 'rect', center: [1, 1], corner: [50, 50], width: 4, height: 2 }).loops[0];
    expect(centred.points[0]).toEqual([-1, 0]);

    // 14.9 is allowed: four sides and four quarter arcs of 12 steps each.
    const rounded = one({ kind: 'rect', width: 40, height: 30, cornerRadius: 14.9 }).loops[0];
    expect(rounded.points).toHaveLength(4 * 13);
    expect(rounded.points[0]).toEqual([-20 + 14.9, -15]);
    expect(bounds(rounded.points)).toEqual([-20, -15, 20, 15]);
    const n = 12;
    const polygonQuarter = (n / 2) * Math.sin(Math.PI / 2 / n);
    expect(signedArea(rounded.points)).toBeCloseTo(40 * 30 - 4 * 14.9 * 14.9 + 4 * 14.9 * 14.9 * polygonQuarter, 9);

    const circle = one({ kind: 'circle', center: [2, 0], diameter: '2 * 5' }).loops[0];
    expect(circle.points).toHaveLength(48);
    expect(circle.points[0]).toEqual([7, 0]);
    expect(profileLoops([{ kind: 'circle', radius: 1 }], null, 10).loops[0].points).toHaveLength(10);

    // 2.6 sides round to a triangle; the rotation turns the first vertex.
    const triangle = one({ kind: 'polygon', radius: 2, sides: 2.6, rotation: 90 }).loops[0];
    expect(triangle.points).toHaveLength(3);
    expect(triangle.points[0][0]).toBeCloseTo(0, 12);
    expect(triangle.points[0][1]).toBeCloseTo(2, 12);

    const slot = one({ kind: 'slot', center: [5, 5], length: 30, width: 10, angle: 90 }).loops[0];
    expect(bounds(slot.points)).toEqual([0, -15, 10, 25]);
    expect(slot.points).toHaveLength(2 + 23 + 2 + 23);
    expect(signedArea(slot.points)).toBeGreaterThan(0);
  });

  it('builds paths of lines and three-point arcs on the side of the middle point', () => {
    const up = one({ kind: 'path', start: [0, 0], segments: [{ line: [10, 0] }, { arc: { through: [5, 5], to: [0, 0] } }] }).loops[0];
    // Ends at its start: no closing line and the start is not repeated.
    expect(up.points).toHaveLength(1 + 1 + 23);
    expect(bounds(up.points)).toEqual([0, 0, 10, 5]);
    expect(signedArea(up.points)).toBeCloseTo(24 * 25 * Math.sin(Math.PI / 24) * 0.5, 9);
    const down = one({ kind: 'path', start: [0, 0], segments: [{ line: [10, 0] }, { arc: { through: [5, -5], to: [0, 0] } }] }).loops[0];
    expect(bounds(down.points)).toEqual([0, -5, 10, 0]);
    // An open path is closed by a line.
    const open = one({ kind: 'path', start: [0, 0], segments: [{ line: [4, 0] }, { line: [4, 3] }] }).loops[0];
    expect(open.points).toEqual([
      [0, 0],
      [4, 0],
      [4, 3],
    ]);
  });

  it('marks loops inside an odd number of larger loops as holes', () => {
    const result = profileLoops([
      { kind: 'circle', radius: 5 },
      { kind: 'circle', radius: 10 },
      { kind: 'rect', width: 100, height: 100 },
      { kind: 'circle', center: [40, 40], radius: 2 },
      { kind: 'circle', center: [200, 0], radius: 2 },
    ]);
    expect(result.loops.map((l) => [l.index, l.hole])).toEqual([
      [0, false],
      [1, true],
      [2, false],
      [3, true],
      [4, false],
    ]);
  });
});
