import { describe, expect, it } from 'vitest';
import {
  arcMidpoint,
  arcSweep,
  arcThroughPoints,
  circumcircle,
  distanceToArc,
  distanceToSegment,
  nearestOnPolyline,
  sampleArc,
  signedDistanceToLine,
  tangentArc,
} from './arcs';
import type { Arc2, Vec2 } from './types';

const quarter: Arc2 = { center: [0, 0], start: [2, 0], end: [0, 2] };

describe('arcs', () => {
  it('measures the counter-clockwise sweep in (0, 2π]', () => {
    const cases: [Arc2, number][] = [
      [quarter, Math.PI / 2],
      [{ center: [0, 0], start: [0, 2], end: [2, 0] }, 1.5 * Math.PI],
      [{ center: [1, 1], start: [3, 1], end: [3, 1] }, 2 * Math.PI],
      [{ center: [0, 0], start: [1, 0], end: [-1, 0] }, Math.PI],
      [{ center: [0, 0], start: [-1, 0], end: [1, 0] }, Math.PI],
    ];
    for (const [arc, sweep] of cases) expect(arcSweep(arc), JSON.stringify(arc)).toBeCloseTo(sweep, 12);
  });

  it('samples with the exact start and the end direction at the radius', () => {
    const pts = sampleArc(quarter);
    expect(pts.length).toBe(19); // ⌈72 / 4⌉ steps
    expect(pts[0]).toEqual([2, 0]);
    expect(pts[18][0]).toBeCloseTo(0, 12);
    expect(pts[18][1]).toBeCloseTo(2, 12);
    for (const p of pts) expect(Math.hypot(p[0], p[1])).toBeCloseTo(2, 12);
    // End off the radius: the last point is in its direction, at the radius.
    const last = sampleArc({ center: [0, 0], start: [1, 0], end: [0, 5] }).at(-1)!;
    expect(last[0]).toBeCloseTo(0, 12);
    expect(last[1]).toBeCloseTo(1, 12);
    expect(sampleArc({ center: [0, 0], start: [1, 0], end: [Math.cos(0.01), Math.sin(0.01)] }).length).toBe(3);
    const mid = arcMidpoint(quarter);
    expect(mid[0]).toBeCloseTo(Math.SQRT2, 12);
    expect(mid[1]).toBeCloseTo(Math.SQRT2, 12);
  });

  it('measures distances to arcs, segments, lines and polylines', () => {
    const cases: [string, number, number][] = [
      ['arc, inside the sweep', distanceToArc([3, 3], quarter), 3 * Math.SQRT2 - 2],
      ['arc, centre', distanceToArc([0.5, 0.5], quarter), 2 - Math.SQRT1_2],
      ['arc, outside the sweep', distanceToArc([0, -3], quarter), Math.hypot(2, 3)],
      ['segment, beyond the end', distanceToSegment([5, 4], [0, 0], [2, 0]), 5],
      ['segment, across', distanceToSegment([1, -3], [0, 0], [2, 0]), 3],
      ['segment of one point', distanceToSegment([3, 4], [0, 0], [0, 0]), 5],
      ['line, left', signedDistanceToLine([5, 2], [0, 0], [1, 0]), 2],
      ['line, right', signedDistanceToLine([5, -2], [0, 0], [1, 0]), -2],
      ['line of one point', signedDistanceToLine([3, -4], [0, 0], [0, 0]), 5],
    ];
    for (const [what, got, expected] of cases) expect(got, what).toBeCloseTo(expected, 12);
    expect(nearestOnPolyline([1, 1], [[0, 0], [2, 0], [2, 2]])).toEqual({ d: 1, at: [1, 0] });
    expect(nearestOnPolyline([3, 1], [[0, 0], [2, 0], [2, 2]])).toEqual({ d: 1, at: [2, 1] });
    expect(nearestOnPolyline([3, 4], [[0, 0]])).toEqual({ d: 5, at: [0, 0] });
    expect(nearestOnPolyline([3, 4], [])).toBeNull();
  });

  it('builds circles and arcs through three points, stored counter-clockwise', () => {
    const c = circumcircle([1, 0], [0, 1], [-1, 0])!;
    expect(c.center[0]).toBeCloseTo(0, 12);
    expect(c.center[1]).toBeCloseTo(0, 12);
    expect(c.radius).toBeCloseTo(1, 12);
    expect(circumcircle([0, 0], [1, 1], [2, 2])).toBeNull();
    expect(arcThroughPoints([0, 0], [1, 1], [2, 2.0000000000001])).toBeNull();
    // Left turn: p is the start.
    const left = arcThroughPoints([1, 0], [0, 1], [-1, 0])!;
    expect([left.start, left.end]).toEqual([[1, 0], [-1, 0]]);
    // Right turn: stored from r to p.
    const right = arcThroughPoints([-1, 0], [0, 1], [1, 0])!;
    expect([right.start, right.end]).toEqual([[1, 0], [-1, 0]]);
    expect(arcSweep(right)).toBeCloseTo(Math.PI, 12);
  });

  it('builds tangent arcs on either side of the direction', () => {
    const cases: [Vec2, Vec2, Vec2, Vec2 | null, boolean?][] = [
      // Leaving the origin along +X, ending above: centre above, runs from p0.
      [[0, 0], [1, 0], [2, 2], [0, 2], true],
      // Ending below: centre below, stored from p1 to p0.
      [[0, 0], [3, 0], [2, -2], [0, -2], false],
      // On the tangent line: none.
      [[0, 0], [1, 0], [5, 0], null],
      // No direction: none.
      [[0, 0], [0, 0], [2, 2], null],
    ];
    for (const [p0, dir, p1, center, startIsP0] of cases) {
      const arc = tangentArc(p0, dir, p1);
      if (!center) {
        expect(arc).toBeNull();
        continue;
      }
      expect(arc!.center[0]).toBeCloseTo(center[0], 12);
      expect(arc!.center[1]).toBeCloseTo(center[1], 12);
      expect(arc!.startIsP0).toBe(startIsP0);
      expect(arc!.start).toEqual(startIsP0 ? p0 : p1);
    }
  });
});
