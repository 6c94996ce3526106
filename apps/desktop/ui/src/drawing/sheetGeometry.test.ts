import { describe, expect, it } from 'vitest';
import { detailViewOp } from './drawingController';
import {
  annotationLabel,
  formatScale,
  gdtValid,
  nextDatumLetter,
  parseScale,
  splitDatums,
  type AnnotationRecord,
  type SheetItem,
} from './drawingModel';
import { isRealMove } from './SheetCanvas';
import {
  coord,
  fitCamera,
  hitTest,
  inferDimension,
  itemDistance,
  itemPath,
  ordinateAxis,
  ordinateRef,
  wheelCamera,
} from './sheetGeometry';
import { drawingState } from './testStates';

describe('scales', () => {
  it('shows scales as ratios with 3 decimals', () => {
    const cases: [number | null | undefined, string][] = [
      [0.5, '1:2'],
      [2, '2:1'],
      [0.3, '1:3.333'],
      [1, '1:1'],
      [null, '1:1'],
      [0, '1:1'],
      [-2, '1:1'],
      [Number.NaN, '1:1'],
    ];
    for (const [s, text] of cases) expect(formatScale(s), String(s)).toBe(text);
  });

  it('reads typed scales and refuses what is not a finite positive scale up to 1000', () => {
    const cases: [string, number | null][] = [
      ['1 : 2.5', 0.4],
      ['1:2', 0.5],
      ['2', 2],
      ['1000', 1000],
      ['1001', null],
      ['1:0', null],
      ['0', null],
      ['-1:2', null],
      ['abc', null],
      ['1:2:3', null],
      ['', null],
    ];
    for (const [t, v] of cases) expect(parseScale(t), t).toBe(v);
  });
});

describe('camera', () => {
  it('fits an A3 sheet into 800 × 600 with 28 px of margin', () => {
    const c = fitCamera(800, 600, 420, 297);
    expect(c.z).toBeCloseTo(1.7714, 4);
    expect(c.x).toBeCloseTo(28, 6);
    expect(c.y).toBeCloseTo(563.06, 2);
  });

  it('zooms about the pointer, faster with Ctrl, within [0.05, 80]; a sideways pixel wheel pans', () => {
    const start = { z: 2, x: 100, y: 500 };
    const pinch = wheelCamera(start, { deltaX: 0, deltaY: 100, deltaMode: 0, ctrlKey: true, px: 300, py: 200 });
    expect(pinch.z).toBeCloseTo(2 * Math.exp(-1), 12);
    // The sheet point under the pointer stays under it.
    const before = [(300 - start.x) / start.z, (start.y - 200) / start.z];
    const after = [(300 - pinch.x) / pinch.z, (pinch.y - 200) / pinch.z];
    expect(after[0]).toBeCloseTo(before[0], 9);
    expect(after[1]).toBeCloseTo(before[1], 9);
    expect(wheelCamera(start, { deltaX: 0, deltaY: 100, deltaMode: 0, ctrlKey: false, px: 0, py: 0 }).z).toBeCloseTo(2 * Math.exp(-0.15), 12);
    expect(wheelCamera({ z: 79, x: 0, y: 0 }, { deltaX: 0, deltaY: -10000, deltaMode: 0, ctrlKey: true, px: 0, py: 0 }).z).toBe(80);
    expect(wheelCamera({ z: 0.06, x: 0, y: 0 }, { deltaX: 0, deltaY: 10000, deltaMode: 0, ctrlKey: true, px: 0, py: 0 }).z).toBe(0.05);
    expect(wheelCamera(start, { deltaX: 30, deltaY: 5, deltaMode: 0, ctrlKey: false, px: 0, py: 0 })).toEqual({ z: 2, x: 70, y: 495 });
    // Line-mode wheels always zoom.
    expect(wheelCamera(start, { deltaX: 30, deltaY: 5, deltaMode: 1, ctrlKey: false, px: 0, py: 0 }).z).not.toBe(2);
  });

  it('a press that travels 4 px or less is a click', () => {
    expect(isRealMove(4, 0)).toBe(false);
    expect(isRealMove(2, 3)).toBe(false);
    expect(isRealMove(3, 3)).toBe(true);
    expect(isRealMove(0, -5)).toBe(true);
  });
});

describe('vector output', () => {
  it('writes paths with 3 decimals, non-finite numbers as 0, and arcs with the large-arc flag past 180°', () => {
    expect(coord(1.23456)).toBe('1.235');
    expect(coord(Number.NaN)).toBe('0');
    expect(coord(Number.POSITIVE_INFINITY)).toBe('0');
    expect(coord(-0.0001)).toBe('0');
    expect(itemPath({ k: 'line', a: [0, Number.NaN], b: [1.0005, 2] })).toBe('M0 0L1.001 2');
    expect(itemPath({ k: 'polyline', pts: [[0, 0], [1, 0], [1, 1]], closed: true })).toBe('M0 0L1 0L1 1Z');
    expect(itemPath({ k: 'fill', pts: [[0, 0], [1, 0], [1, 1]] })).toBe('M0 0L1 0L1 1Z');
    expect(itemPath({ k: 'arc', c: [0, 0], r: 1, start: 0, sweep: 90 })).toBe('M1 0A1 1 0 0 1 0 1');
    expect(itemPath({ k: 'arc', c: [0, 0], r: 1, start: 0, sweep: 270 })).toBe('M1 0A1 1 0 1 1 0 -1');
  });
});

describe('hit testing', () => {
  it('measures distances to lines, circles, arcs (inside the sweep or to the nearer end) and text boxes', () => {
    const arc: SheetItem = { k: 'arc', c: [0, 0], r: 10, start: 0, sweep: 90 };
    expect(itemDistance(arc, [0, 12])).toBeCloseTo(2, 9);
    expect(itemDistance(arc, [-12, 0])).toBeCloseTo(Math.hypot(12, 10), 9);
    expect(itemDistance({ k: 'circle', c: [0, 0], r: 5 }, [0, 0])).toBe(5);
    const text: SheetItem = { k: 'text', p: [0, 0], h: 3.59, text: 'AB', anchor: 'middle' };
    // Two characters of 5 × 0.56 mm: the box spans -2.8 … 2.8 and -1.436 … 4.308.
    expect(itemDistance(text, [2, 1])).toBe(0);
    expect(itemDistance(text, [3.8, 1])).toBeCloseTo(1, 9);
    const rotated: SheetItem = { k: 'text', p: [0, 0], h: 3.59, text: 'AB', rot: 90 };
    expect(itemDistance(rotated, [-1, 5])).toBe(0);
  });

  it('prefers dimensions and annotations to edges, edges to views, and falls back to the last view containing the point', () => {
    const state = drawingState();
    const sheet = { ...state.sheets[0], items: [...state.sheets[0].items, { k: 'line' as const, a: [100, 101] as [number, number], b: [200, 101] as [number, number], layer: 'dim', dim: 'd1', view: 'v1' }] };
    expect(hitTest(sheet, [150, 100.5], 2)).toEqual({ kind: 'dimension', id: 'd1', view: 'v1' });
    expect(hitTest(sheet, [150, 119], 2)).toEqual({ kind: 'edge', ref: 'e3', view: 'v1' });
    expect(hitTest(sheet, [170, 110], 2)).toEqual({ kind: 'view', id: 'v1' });
    expect(hitTest(sheet, [300, 250], 2)).toBeNull();
  });
});

describe('what the tools infer', () => {
  const state = drawingState();
  it('infers dimensions from one or two edges', () => {
    const cases: [string[], ReturnType<typeof inferDimension>][] = [
      [['e1'], { kind: 'horizontal', refs: ['e1.start', 'e1.end'] }],
      [['e2'], { kind: 'vertical', refs: ['e2.start', 'e2.end'] }],
      [['e4'], { kind: 'linear', refs: ['e4'] }],
      [['c1'], { kind: 'diameter', refs: ['c1'] }],
      [['a1'], { kind: 'radius', refs: ['a1'] }],
      [['e1', 'e3'], { kind: 'vertical', refs: ['e1', 'e3'] }],
      [['e2', 'e2'], { kind: 'horizontal', refs: ['e2', 'e2'] }],
      [['e1', 'e2'], { kind: 'angle', refs: ['e1', 'e2'] }],
      // Circle centre (30, 10) to the middle of e1 (50, 0): x spreads more.
      [['c1', 'e1'], { kind: 'horizontal', refs: ['c1.center', 'e1'] }],
      // Circle centre (30, 10) to the middle of e2 (100, 10).
      [['c1', 'a1'], { kind: 'horizontal', refs: ['c1.center', 'a1.center'] }],
      [['zz'], null],
      [['e1', 'e2', 'e3'], null],
    ];
    for (const [refs, expected] of cases) expect(inferDimension(state, 'v1', refs), refs.join(',')).toEqual(expected);
  });

  it('takes the line end nearer the click for ordinates, and the axis of the larger spread', () => {
    // Sheet (195, 100) is view (95, 0): nearer e1's end b (100, 0).
    expect(ordinateRef(state, 'v1', 'e1', [195, 100], 's1')).toBe('e1.end');
    expect(ordinateRef(state, 'v1', 'e1', [105, 100], 's1')).toBe('e1.start');
    expect(ordinateRef(state, 'v1', 'c1', [0, 0], 's1')).toBe('c1.center');
    expect(ordinateRef(state, 'v9', 'e1', [0, 0], 's1')).toBeNull();
    expect(ordinateAxis(state, 'v1', ['e1.start', 'e1.end', 'c1.center'])).toBe('x');
    expect(ordinateAxis(state, 'v1', ['e1.start', 'e3.end'])).toBe('y');
  });

  it('makes a detail view of radius at least 1 and twice the scale', () => {
    const thin = drawingState({ views: [{ id: 'v1', bbox: { min: [0, 0], max: [30, 2] }, edges: [] }] });
    thin.document.views = [{ id: 'v1', type: 'standard', scale: 0.5 }];
    expect(detailViewOp(thin, 'v1')).toEqual({ op: 'add_view', view: { type: 'detail', parent: 'v1', center: [15, 1], radius: 1, scale: 1 } });
    expect(detailViewOp(drawingState(), 'v1')).toEqual({ op: 'add_view', view: { type: 'detail', parent: 'v1', center: [50, 10], radius: 5, scale: 2 } });
  });
});

describe('symbols', () => {
  it('proposes the first free datum letter, skipping I, O and Q, and A when all are used', () => {
    const datums = (letters: string) => [...letters].map((t, i): AnnotationRecord => ({ id: `a${i}`, type: 'datum', text: t }));
    expect(nextDatumLetter(datums('AB'))).toBe('C');
    expect(nextDatumLetter(datums('ABCDEFGH'))).toBe('J');
    expect(nextDatumLetter(datums('ABCDEFGHJKLMNPRSTUVWXYZ'))).toBe('A');
    expect(nextDatumLetter([])).toBe('A');
  });

  it('checks geometric tolerances: datums as the characteristic takes them, a finite tolerance ≥ 0', () => {
    const form = { characteristic: 'flatness', tolerance: '0.05', diameter: false, modifier: '' as const, datums: '' };
    const cases: [Partial<typeof form>, boolean][] = [
      [{}, true],
      [{ datums: 'A' }, false],
      [{ characteristic: 'parallelism' }, false],
      [{ characteristic: 'parallelism', datums: 'a, b' }, true],
      [{ characteristic: 'position' }, true],
      [{ tolerance: '-1' }, false],
      [{ tolerance: 'x' }, false],
      [{ tolerance: '0' }, true],
      [{ characteristic: 'wobble' }, false],
    ];
    for (const [patch, valid] of cases) expect(gdtValid({ ...form, ...patch }), JSON.stringify(patch)).toBe(valid);
    expect(splitDatums(' a, b|c(m)  ')).toEqual(['A', 'B', 'C(M)']);
  });

  it('labels annotations', () => {
    const cases: [Partial<AnnotationRecord>, string][] = [
      [{ type: 'note', text: 'FIRST\nSECOND' }, 'FIRST'],
      [{ type: 'note', text: '' }, 'Note'],
      [{ type: 'datum', text: 'B' }, 'Datum B'],
      [{ type: 'feature_control_frame', characteristic: 'position', tolerance: 0.1, diameter: true }, 'Position Ø0.1'],
      [{ type: 'feature_control_frame', characteristic: 'odd', tolerance: 0.1 }, 'Geometric tolerance'],
      [{ type: 'surface_finish', text: 'Ra 1.6' }, 'Surface Ra 1.6'],
      [{ type: 'balloon' }, 'Balloon'],
      [{ type: 'balloon', text: '3' }, 'Balloon 3'],
      [{ type: 'bom_table' }, 'BOM table'],
      [{ type: 'hole_callout_x' }, 'hole callout_x'],
    ];
    for (const [a, label] of cases) expect(annotationLabel({ id: 'a', ...a } as AnnotationRecord)).toBe(label);
  });
});
