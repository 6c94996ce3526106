// @vitest-environment jsdom
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { basePlaneFrame } from '../geometry';
import { SketchEditor } from '../SketchEditor';
import { type OverlayViewer, pickRadius, pointerSample, SketchOverlay } from './SketchOverlay';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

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

describe('glyph and label buttons', () => {
  it('sit at their drawing positions and follow a camera move', () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    // The XY plane seen from above at 2 px per mm, the origin at (ox, 300).
    let ox = 100;
    let changed = () => {};
    const fake = {
      rayPlane: (x: number, y: number) => [(x - ox) / 2, (300 - y) / 2, 0],
      projectPoint: (p: number[]) => ({ x: ox + p[0] * 2, y: 300 - p[1] * 2 }),
      pixelSize: () => 0.5,
      pick: () => null,
      getEdgePolyline: () => null,
      on: (_: string, fn: () => void) => {
        changed = fn;
        return () => {};
      },
      canvas: document.createElement('canvas'),
      width: 400,
      height: 400,
      input: { setPointerInterceptor: () => () => {} },
    } as unknown as OverlayViewer;
    const editor = new SketchEditor(
      {
        frame: basePlaneFrame('XY'),
        entities: [
          { id: 'l1', type: 'line', start: [0, 0], end: [40, 0] },
          { id: 'l2', type: 'line', start: [40, 0], end: [40, 20] },
        ],
        constraints: [
          { id: 'k1', type: 'horizontal', refs: ['l1'] },
          { id: 'k2', type: 'vertical', refs: ['l2'] },
        ],
        dimensions: [{ id: 'd1', type: 'length', refs: ['l1'], value: 40 }],
      },
      () => Promise.reject(new Error('offline')),
      () => Promise.reject(new Error('offline')),
    );
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    act(() => root.render(createElement(SketchOverlay, { editor, viewer: fake })));
    const at = (selector: string) => {
      const el = host.querySelector<HTMLElement>(selector)!;
      return [el.style.left, el.style.top];
    };
    // Glyphs 9 px right and down of the line middles, 15 px buttons centred there;
    // the label where the drawing puts it (below l1, whose left normal points down here).
    expect(at('[data-glyph="k1"]')).toEqual(['141.5px', '301.5px']);
    expect(at('[data-glyph="k2"]')).toEqual(['181.5px', '281.5px']);
    const label = at('[data-dimension="d1"]');
    act(() => {
      ox = 150;
      changed();
    });
    expect(at('[data-glyph="k1"]')).toEqual(['191.5px', '301.5px']);
    expect(at('[data-glyph="k2"]')).toEqual(['231.5px', '281.5px']);
    expect(at('[data-dimension="d1"]')).toEqual([`${parseFloat(label[0]) + 50}px`, label[1]]);
    act(() => root.unmount());
    host.remove();
    vi.restoreAllMocks();
  });
});
