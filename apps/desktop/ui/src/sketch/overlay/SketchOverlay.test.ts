import { describe, expect, it } from 'vitest';
import { basePlaneFrame } from '../geometry';
import { pickRadius, pointerSample } from './SketchOverlay';

// A viewer looking down on the XY plane at 0.5 mm per pixel, screen (0, 0)
// over the origin, with one edge under the pointer.
function viewer(edge: number[] | null) {
  return {
    rayPlane: (x: number, y: number): [number, number, number] | null => (x < 0 ? null : [x * 0.5, -y * 0.5, 0]),
    pixelSize: () => 0.5,
    pick: () => (edge ? { bodyId: 'm/b', kind: 'edge' as const, id: 3 } : null),
    getEdgePolyline: () => (edge ? new Float32Array(edge) : null),
  };
}
const info = { x: 20, y: 10, pointerType: 'mouse' as const, shiftKey: false, ctrlKey: false, metaKey: false };

describe('pointer samples', () => {
  it('picks within 8 pixels for a mouse, 12 for a pen and 18 for touch or in touch mode', () => {
    const cases: { type: 'mouse' | 'pen' | 'touch'; touchMode: boolean; radius: number }[] = [
      { type: 'mouse', touchMode: false, radius: 8 },
      { type: 'pen', touchMode: false, radius: 12 },
      { type: 'touch', touchMode: false, radius: 18 },
      { type: 'mouse', touchMode: true, radius: 18 },
    ];
    for (const c of cases) {
      expect(pickRadius(c.type, c.touchMode), c.type).toBe(c.radius);
      const s = pointerSample(viewer(null), basePlaneFrame('XY'), { ...info, pointerType: c.type }, c.touchMode, false);
      expect(s?.tol, c.type).toBe(0.5 * c.radius);
    }
  });

  it('casts onto the plane, snaps to a 1-2-5 grid step above 14 pixels, and yields nothing off the plane', () => {
    const s = pointerSample(viewer(null), basePlaneFrame('XY'), { ...info, ctrlKey: true }, false, false);
    expect(s).toEqual({ at: [10, -5], tol: 4, shift: true, grid: 10 });
    expect(pointerSample(viewer(null), basePlaneFrame('XY'), { ...info, x: -1 }, false, false)).toBeNull();
  });

  it('gives the project tool the point halfway along the edge under the pointer', () => {
    // A straight edge has only its two end vertices.
    const straight = pointerSample(viewer([0, 0, 20, 40, 0, 20]), basePlaneFrame('XY'), info, false, true);
    expect(straight?.modelEdge).toEqual([20, 0, 20]);
    const bent = pointerSample(viewer([0, 0, 0, 10, 0, 0, 10, 30, 0]), basePlaneFrame('XY'), info, false, true);
    expect(bent?.modelEdge).toEqual([10, 10, 0]);
    expect(pointerSample(viewer(null), basePlaneFrame('XY'), info, false, true)?.modelEdge).toBeUndefined();
    // Other tools do not look for edges.
    expect(pointerSample(viewer([0, 0, 20, 40, 0, 20]), basePlaneFrame('XY'), info, false, false)?.modelEdge).toBeUndefined();
  });
});
