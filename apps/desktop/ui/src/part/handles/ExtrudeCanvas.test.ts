import { describe, expect, it } from 'vitest';
import { outlineCentre, panelPosition } from './ExtrudeCanvas';

describe('extrude canvas', () => {
  const view = { width: 1000, height: 700 };
  const geo = (base: { x: number; y: number }, ux: number, uy: number, shown = true) => ({ shown, base, tip: { x: base.x + ux * 58, y: base.y + uy * 58 }, ux, uy });
  it.each([
    ['beside a tip pointing up', geo({ x: 300, y: 400 }, 0, -1), true, { x: 306, y: 316 }],
    ['left of a tip pointing left', geo({ x: 600, y: 400 }, -1, 0), true, { x: 600 - 68 - 222, y: 384 }],
    ['without an arrow, beside the base', geo({ x: 300, y: 400 }, 0, 0, false), true, { x: 314, y: 360 }],
    ['kept inside the viewport', geo({ x: 990, y: 690 }, 0, 1), true, { x: 760, y: 612 }],
    ['moved down clear of the view cube', geo({ x: 900, y: 120 }, 0, -1), true, { x: 760, y: 190 }],
    ['base off screen', geo({ x: 300, y: 400 }, 0, -1), false, { x: 24, y: 24 }],
  ])('%s', (_, g, baseVisible, expected) => expect(panelPosition(g, baseVisible, view)).toEqual(expected));

  it('the outline centre is the middle of the profiles, (0, 0) without any', () => {
    const doc = { features: [{ id: 's1', type: 'sketch', profiles: [{ kind: 'rect', center: ['w', 5], width: 10, height: 4 }] }, { id: 's2', type: 'sketch' }] };
    const [u, v] = outlineCentre(doc, 's1', new Map([['w', 60]]));
    expect(u).toBeCloseTo(60, 9);
    expect(v).toBeCloseTo(5, 9);
    expect(outlineCentre(doc, 's2', new Map())).toEqual([0, 0]);
  });
});
