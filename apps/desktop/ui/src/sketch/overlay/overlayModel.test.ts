import { describe, expect, it } from 'vitest';
import { SketchEditor } from '../SketchEditor';
import { basePlaneFrame } from '../geometry';
import type { SketchConstraint, SketchDimension, SketchEditorState, SketchEntity, Vec2 } from '../types';
import { dimensionDrawing, dimensionLabelText } from './dimensionGeometry';
import { projectionFromFunction } from './projection';
import { buildOverlay, glyphAnchors, gridLines, type OverlayView, pathThrough, placeGlyphs, touchedEntities } from './overlayModel';
import { PathBuffer } from './pathBuffer';

// A rectangle 40 × 20 with its corners joined, horizontal and vertical.
const rect: SketchEntity[] = [
  { id: 'l1', type: 'line', start: [0, 0], end: [40, 0] },
  { id: 'l2', type: 'line', start: [40, 0], end: [40, 20] },
  { id: 'l3', type: 'line', start: [40, 20], end: [0, 20] },
  { id: 'l4', type: 'line', start: [0, 20], end: [0, 0] },
];
const rectRelations: SketchConstraint[] = [
  { id: 'k1', type: 'coincident', refs: ['l1.end', 'l2.start'] },
  { id: 'k2', type: 'coincident', refs: ['l2.end', 'l3.start'] },
  { id: 'k3', type: 'coincident', refs: ['l3.end', 'l4.start'] },
  { id: 'k4', type: 'coincident', refs: ['l4.end', 'l1.start'] },
  { id: 'k5', type: 'horizontal', refs: ['l1'] },
  { id: 'k6', type: 'horizontal', refs: ['l3'] },
  { id: 'k7', type: 'vertical', refs: ['l2'] },
  { id: 'k8', type: 'vertical', refs: ['l4'] },
];

// Plane XY seen from above, 1 mm = 2 px, origin at (100, 300), y up.
const view = (extra: Partial<OverlayView> = {}): OverlayView => ({
  frame: basePlaneFrame('XY'),
  width: 400,
  height: 400,
  pixelSize: 0.5,
  projection: projectionFromFunction(basePlaneFrame('XY'), (p) => ({ x: 100 + p[0] * 2, y: 300 - p[1] * 2 })),
  corners: [
    [-50, 150],
    [150, 150],
    [150, -50],
    [-50, -50],
  ],
  ...extra,
});

const editorState = (patch: Partial<SketchEditorState> = {}): SketchEditorState => {
  const editor = new SketchEditor({ frame: basePlaneFrame('XY'), entities: rect, constraints: rectRelations }, () => Promise.reject(new Error('offline')), () => Promise.reject(new Error('offline')));
  return { ...editor.getState(), ...patch };
};

const dim = (d: Partial<SketchDimension> & Pick<SketchDimension, 'type' | 'refs'>): SketchDimension => ({ id: 'd1', value: 0, ...d });

describe('dimension labels', () => {
  it.each([
    [{ type: 'length', value: 'width/2' }, 20, 'width/2 = 20'],
    [{ type: 'angle', value: 90, reference: true }, 90, '(90°)'],
    [{ type: 'angle', value: 30 }, 30, '30°'],
    [{ type: 'diameter', value: 12.34567 }, 12.34567, 'Ø12.346'],
    [{ type: 'radius', value: 5, reference: true }, null, 'R(0)'],
    [{ type: 'length', value: 10.5 }, 3, '10.5'],
    [{ type: 'distance', value: -0.0001 }, 0, '0'],
  ] as const)('%j measuring %s reads %j', (d, measured, text) => {
    expect(dimensionLabelText(d, measured)).toBe(text);
  });
});

describe('relation glyphs', () => {
  const byId = new Map(rect.map((e) => [e.id, e] as const));

  it('a rectangle shows H and V at the line midpoints and no coincident glyph', () => {
    const anchors = rectRelations.map((c) => [c.id, glyphAnchors(c, byId)] as const);
    expect(anchors).toEqual([
      ['k1', []],
      ['k2', []],
      ['k3', []],
      ['k4', []],
      ['k5', [[20, 0]]],
      ['k6', [[20, 20]]],
      ['k7', [[40, 10]]],
      ['k8', [[0, 10]]],
    ]);
    const drawn = buildOverlay(editorState(), view());
    expect(drawn.glyphs.map((g) => `${g.glyph}@${g.x},${g.y}`)).toEqual(['H@149,309', 'H@149,269', 'V@189,289', 'V@109,289']);
  });

  it('anchors by type: first glyph only, entity first for coincident and midpoint, one per ref otherwise', () => {
    const entities = new Map<string, SketchEntity>([
      ...byId,
      ['c1', { id: 'c1', type: 'circle', center: [0, 0], radius: 2 }],
      ['p1', { id: 'p1', type: 'point', at: [5, 5] }],
    ]);
    const r = Math.SQRT2;
    const cases: [SketchConstraint, Vec2[]][] = [
      [{ id: 'k', type: 'midpoint', refs: ['p1', 'l1'] }, [[20, 0]]],
      [{ id: 'k', type: 'coincident', refs: ['l1.start', 'c1'] }, [[r, -r]]],
      [{ id: 'k', type: 'coincident', refs: ['p1', 'origin'] }, []],
      [{ id: 'k', type: 'point_on_circle', refs: ['p1', 'c1'] }, [[5, 5]]],
      [{ id: 'k', type: 'equal', refs: ['l1', 'l2'] }, [[20, 0], [40, 10]]],
      [{ id: 'k', type: 'fix', refs: ['gone'] }, []],
    ];
    for (const [c, expected] of cases) {
      const got = glyphAnchors(c, entities);
      expect(got.length, c.type).toBe(expected.length);
      got.forEach((p, i) => {
        expect(p[0]).toBeCloseTo(expected[i][0], 9);
        expect(p[1]).toBeCloseTo(expected[i][1], 9);
      });
    }
  });

  it('overlapping glyphs sit side by side 16 pixels apart', () => {
    const at = { x: 100, y: 100 };
    const placed = placeGlyphs([
      { relationId: 'k1', type: 'parallel', at, selected: false },
      { relationId: 'k2', type: 'equal', at: { x: 103, y: 104 }, selected: false },
      { relationId: 'k3', type: 'fix', at, selected: true },
      { relationId: 'k4', type: 'tangent', at: { x: 100, y: 130 }, selected: false },
    ]);
    expect(placed.map((g) => [g.glyph, g.x, g.y])).toEqual([
      ['∥', 109, 109],
      ['=', 128, 113],
      ['⚓', 157, 109],
      ['T', 109, 139],
    ]);
  });

  it('in a crowded view each glyph takes the first 16-pixel step clear of every earlier one', () => {
    // The rule itself, checked against every earlier glyph at every step.
    const byRule = (items: { at: { x: number; y: number } }[]) => {
      const out: { x: number; y: number }[] = [];
      for (const it of items) {
        let x = it.at.x + 9;
        const y = it.at.y + 9;
        while (out.some((p) => Math.abs(p.x - x) < 15 && Math.abs(p.y - y) < 15)) x += 16;
        out.push({ x, y });
      }
      return out;
    };
    let seed = 20261219;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (const [count, spread] of [
      [60, 40],
      [400, 120],
      [400, 600],
    ]) {
      // Rows of anchors on shared and nearby heights, as a grid of small shapes gives.
      const items = Array.from({ length: count }, (_, i) => ({
        relationId: `k${i}`,
        type: 'horizontal',
        at: { x: Math.floor(random() * spread), y: Math.floor(random() * 6) * 7 + (random() < 0.3 ? random() * 3 : 0) },
        selected: false,
      }));
      expect(placeGlyphs(items).map((g) => ({ x: g.x, y: g.y })), `${count} in ${spread} px (seed 20261219)`).toEqual(byRule(items));
    }
  });

  it('follows an edit: moved entities move their paths, points and glyphs', () => {
    const before = editorState();
    const drawn = buildOverlay(before, view());
    const moved = rect.map((e) => (e.type === 'line' ? { ...e, start: [e.start[0] + 10, e.start[1]] as Vec2, end: [e.end[0] + 10, e.end[1]] as Vec2 } : e));
    const after = buildOverlay({ ...before, content: { ...before.content, entities: moved } }, view());
    expect(after.paths.text(after.entities[0].path)).toBe('M120 300L200 300');
    expect(drawn.paths.text(drawn.entities[0].path)).toBe('M100 300L180 300');
    expect(after.glyphs.map((g) => g.x)).toEqual(drawn.glyphs.map((g) => g.x + 20));
    expect(after.paths.text(after.points[0].path)).not.toBe(drawn.paths.text(drawn.points[0].path));
  });
});

describe('dimension geometry', () => {
  const entities: SketchEntity[] = [
    ...rect,
    { id: 'c1', type: 'circle', center: [0, 0], radius: 10 },
    { id: 'a1', type: 'arc', center: [0, 0], start: [10, 0], end: [0, 10] },
    { id: 'l5', type: 'line', start: [0, 0], end: [10, 10] },
  ];

  it('lays out a length along the left normal with arrows pointing apart', () => {
    const d = dimensionDrawing(dim({ type: 'length', refs: ['l1'] }), entities, 5)!;
    expect(d.label).toEqual([20, 5]);
    expect(d.lines).toEqual([
      [[0, 0], [0, 5]],
      [[40, 0], [40, 5]],
      [[0, 5], [40, 5]],
    ]);
    expect(d.arrows.map((a) => a.dir)).toEqual([
      [-1, -0],
      [1, 0],
    ]);
  });

  it('horizontal distance: default label above the higher point, own label wins', () => {
    const d = dimensionDrawing(dim({ type: 'horizontal_distance', refs: ['l1.start', 'l2.end'] }), entities, 5)!;
    expect(d.label).toEqual([20, 25]);
    expect(d.lines[2]).toEqual([[0, 25], [40, 25]]);
    const own = dimensionDrawing(dim({ type: 'vertical_distance', refs: ['l1.start', 'l2.end'], label: [60, 3] }), entities, 5)!;
    expect(own.lines).toEqual([
      [[0, 0], [60, 0]],
      [[40, 20], [60, 20]],
      [[60, 0], [60, 20]],
    ]);
  });

  it('radius of an arc points at its middle; a diameter has two arrows and a leader outside', () => {
    const r = dimensionDrawing(dim({ type: 'radius', refs: ['a1'] }), entities, 5)!;
    const s = Math.SQRT1_2;
    expect(r.label[0]).toBeCloseTo(15 * s, 9);
    expect(r.label[1]).toBeCloseTo(15 * s, 9);
    expect(r.arrows).toHaveLength(1);
    expect(r.lines).toHaveLength(2);
    const dia = dimensionDrawing(dim({ type: 'diameter', refs: ['c1'], label: [3, 0] }), entities, 5)!;
    expect(dia.arrows.map((a) => a.tip)).toEqual([
      [10, 0],
      [-10, 0],
    ]);
    expect(dia.lines).toHaveLength(1);
  });

  it('angle: an arc between the lines around their crossing, no arrows; unresolved refs draw nothing', () => {
    const a = dimensionDrawing(dim({ type: 'angle', refs: ['l1', 'l5'] }), entities, 5)!;
    expect(a.arrows).toEqual([]);
    expect(a.arc).toHaveLength(25);
    const first = a.arc![0];
    const last = a.arc![24];
    expect(Math.atan2(first[1], first[0])).toBeCloseTo(0, 9);
    expect(Math.atan2(last[1], last[0])).toBeCloseTo(Math.PI / 4, 9);
    expect(Math.hypot(...first)).toBeCloseTo(10, 9);
    expect(dimensionDrawing(dim({ type: 'length', refs: ['nothing'] }), entities, 5)).toBeNull();
    expect(dimensionDrawing(dim({ type: 'angle', refs: ['l1', 'c1'] }), entities, 5)).toBeNull();
  });
});

describe('drawing', () => {
  it('breaks a path at points that do not project', () => {
    const proj = projectionFromFunction(basePlaneFrame('XY'), (p) => (p[0] < 0 ? null : { x: p[0] + 0.04, y: p[1] }));
    const buf = new PathBuffer();
    pathThrough(buf, [[0, 0], [1, 1], [-1, 0], [2, 2], [3, 3]], proj, true);
    expect(buf.text(buf.span(0))).toBe('M0 0L1 1M2 2L3 3Z');
  });

  it('keeps the grid to at most about 400 lines', () => {
    const { step, xs, ys } = gridLines([[-5000, -5000], [5000, 5000]], 0.5);
    expect(xs.length + ys.length).toBeLessThanOrEqual(400);
    expect(step).toBe(80);
    const edgeOn = buildOverlay(editorState(), view({ corners: null }));
    expect(edgeOn.grid.length).toBe(1); // the origin mark only
  });

  it('colours entities: selection, then touched by a redundant relation, then under defined', () => {
    const state = editorState({
      selection: ['l1'],
      report: { status: 'over_constrained', solved: true, dof: 0, redundant: ["'k7'"], conflicting: [], underConstrained: ['l3'] },
    });
    expect([...touchedEntities(state.content, state.report)]).toEqual(['l2']);
    const drawn = buildOverlay(state, view());
    expect(drawn.entities.map((e) => [e.id, e.stroke])).toEqual([
      ['l1', 'var(--sk-sketch-select)'],
      ['l2', 'var(--sk-sketch-over)'],
      ['l3', 'var(--sk-sketch-under)'],
      ['l4', 'var(--sk-sketch-defined)'],
    ]);
    // One closed piece through the four corners (each side's ends repeat where sides meet).
    const region = drawn.paths.text(drawn.regions!.path);
    expect(region).toMatch(/^M[^M]*Z$/);
    expect(new Set(region.slice(1, -1).split('L'))).toEqual(new Set(['100 300', '180 300', '180 260', '100 260']));
    const fresh = buildOverlay(editorState(), view());
    expect(new Set(fresh.entities.map((e) => e.stroke))).toEqual(new Set(['var(--sk-sketch-under)']));
  });

  it('named points drawn alike share one stroke; a selected point has its own', () => {
    const all = buildOverlay(editorState(), view());
    expect(all.points).toHaveLength(1);
    expect(all.paths.text(all.points[0].path).match(/M/g)).toHaveLength(8);
    const one = buildOverlay(editorState({ selection: ['l2.start'] }), view());
    expect(one.points.map((p) => p.fill)).toEqual(['var(--sk-sketch-under)', 'var(--sk-sketch-select)', 'var(--sk-sketch-under)']);
    expect(one.paths.text(one.points[1].path)).toMatch(/^M175\.5 300a4.5 /);
  });

  it('shows spline aids only for a spline that is selected, hovered or has a selected point', () => {
    const control: SketchEntity = { id: 's1', type: 'spline', kind: 'control', closed: true, points: [[0, 0], [10, 0], [10, 10]] };
    const fit: SketchEntity = { id: 's2', type: 'spline', points: [[0, 20], [10, 25], [20, 20]], startTangent: [5, 0] };
    const state = (patch: Partial<SketchEditorState>) => editorState({ content: { entities: [control, fit], constraints: [], dimensions: [] }, ...patch });
    expect(buildOverlay(state({}), view()).aids).toEqual([]);
    // The control polygon, closed, dashed 3-on 3-off in the subtle colour.
    const polygon = buildOverlay(state({ selection: ['s1'] }), view());
    expect(polygon.aids.map((a) => [polygon.paths.text(a.path), a.dash, a.stroke])).toEqual([['M100 300L120 300L120 280Z', '3 3', 'var(--sk-fg-subtle)']]);
    // A fit spline's tangent: a line to the handle and a 7 × 7 square there.
    for (const patch of [{ selection: ['s2.start'] }, { hover: { kind: 'entity' as const, id: 's2' } }]) {
      const handle = buildOverlay(state(patch), view());
      expect(handle.aids.map((a) => handle.paths.text(a.path))).toEqual(['M100 260L110 260', 'M106.5 256.5L113.5 256.5L113.5 263.5L106.5 263.5Z']);
      expect(handle.aids[1].fill).toBe('var(--sk-raised)');
    }
  });

  it('draws dimension labels where the label projects, selected in the selection colour', () => {
    const dims: SketchDimension[] = [dim({ id: 'd1', type: 'length', refs: ['l1'], value: 'width' }), dim({ id: 'd2', type: 'length', refs: ['l2'], value: 20, reference: true })];
    const state = editorState({ content: { entities: rect, constraints: [], dimensions: dims }, selection: ['d:d1'] });
    const drawn = buildOverlay(state, view(), { measure: (d) => (d.id === 'd1' ? 40 : 20) });
    expect(drawn.labels.map((l) => [l.text, l.x, l.y, l.colour])).toEqual([
      ['width = 40', 140, 272, 'var(--sk-sketch-select)'],
      ['(20)', 152, 280, 'var(--sk-fg-subtle)'],
    ]);
  });
});
