import { describe, expect, it } from 'vitest';
import type { SketchContent, SketchEntity, SnapResult, ToolName, ToolState, Vec2 } from '../types';
import { dimensionClick, inferDimension, relationsFor } from './dimensions';
import { finishShape, freshTool, toolClick } from './machine';
import { nextId } from './refs';
import { pickAt, snapPoint } from './snapping';

const kTol = 0.5;
const empty = (): SketchContent => ({ entities: [], constraints: [], dimensions: [] });

// Clicks the points with one tool the way the editor does: each click is
// snapped against the content drawn so far (and the previous click for the
// line tools), and whatever a click completes is added.
function draw(tool: ToolName, points: Vec2[], start: SketchContent = empty(), grid = 0) {
  let state: ToolState = freshTool(tool);
  const content: SketchContent = { entities: [...start.entities], constraints: [...start.constraints], dimensions: [...start.dimensions] };
  const hints: string[] = [];
  const snaps: SnapResult[] = [];
  for (const p of points) {
    const from = tool === 'line' && state.clicks.length > 0 ? state.clicks[state.clicks.length - 1].at : null;
    const snap = snapPoint(p, { entities: content.entities, tol: kTol, grid, from });
    snaps.push(snap);
    const r = toolClick(state, snap, content, { closeTol: kTol });
    state = r.state;
    if (r.hint) hints.push(r.hint);
    if (r.add) {
      content.entities.push(...r.add.entities);
      content.constraints.push(...r.add.constraints);
    }
  }
  return { state, content, hints, snaps };
}

const rel = (c: SketchContent) => c.constraints.map((k) => `${k.type}(${k.refs.join(',')})`);

describe('drawing tools', () => {
  it('closes a triangle of line clicks with joined lines and makes a 3° slope exactly horizontal', () => {
    const slope = 10 * Math.tan((3 * Math.PI) / 180);
    const { state, content } = draw('line', [[2, 2], [12, 2 + slope], [7, 10], [2.1, 2.1]]);
    expect(content.entities.map((e) => e.id)).toEqual(['l1', 'l2', 'l3']);
    const l1 = content.entities[0] as Extract<SketchEntity, { type: 'line' }>;
    expect(l1.end[1]).toBe(2);
    expect(rel(content)).toEqual(['horizontal(l1)', 'coincident(l1.end,l2.start)', 'coincident(l2.end,l3.start)', 'coincident(l1.start,l3.end)']);
    // Closing on the chain's start ends the chain.
    expect(state).toEqual(freshTool('line'));
  });

  it('gives a line ending on an existing point no horizontal relation', () => {
    const base = draw('point', [[10, 0.3]]).content;
    const { content } = draw('line', [[1, 1], [10, 0.3]], base);
    expect(rel(content).filter((r) => r.startsWith('horizontal'))).toEqual([]);
    expect(rel(content)).toContain('coincident(p1,l1.end)');
  });

  it('corner rectangles: zero height keeps the first corner; a valid one adds 4 lines and 6 relations plus the inferred', () => {
    const flat = draw('rect', [[1, 1], [5, 1]]);
    expect(flat.hints).toEqual(['A rectangle needs a width and a height']);
    expect(flat.state.clicks).toHaveLength(1);
    expect(flat.content.entities).toEqual([]);
    const ok = draw('rect', [[0, 0], [40, 20]]);
    expect(ok.content.entities.map((e) => e.type)).toEqual(['line', 'line', 'line', 'line']);
    expect(rel(ok.content)).toEqual([
      'coincident(l1.end,l2.start)',
      'coincident(l2.end,l3.start)',
      'coincident(l3.end,l4.start)',
      'coincident(l4.end,l1.start)',
      'horizontal(l1,l3)',
      'vertical(l2,l4)',
      'coincident(origin,l1.start)',
    ]);
  });

  it('stores a clockwise three-point arc counter-clockwise with the relations on the clicked ends', () => {
    const base = draw('point', [[10, 0]]).content;
    // Start at the origin, end at p1 (10, 0), through (5, 5): clockwise.
    const { content } = draw('arc3', [[0, 0], [10, 0], [5, 5]], base);
    const arc = content.entities.find((e) => e.type === 'arc') as Extract<SketchEntity, { type: 'arc' }>;
    expect(arc.start).toEqual([10, 0]);
    expect(arc.end).toEqual([0, 0]);
    expect(rel(content)).toEqual(['coincident(origin,a1.end)', 'coincident(p1,a1.start)']);
    expect(draw('arc3', [[0, 0], [10, 0], [5, 0]]).hints).toEqual(['The three points are on a line']);
  });

  it('finishes splines open on a click at the last point and closed on the first', () => {
    const open = draw('spline', [[1, 1], [5, 3], [5.1, 3.05]]);
    const s = open.content.entities[0] as Extract<SketchEntity, { type: 'spline' }>;
    expect(s.points).toEqual([[1, 1], [5, 3]]);
    expect(s.closed).toBeUndefined();
    expect(open.state).toEqual(freshTool('spline'));
    const closed = draw('spline', [[1, 1], [5, 3], [9, 1], [1.1, 1]]);
    const c = closed.content.entities[0] as Extract<SketchEntity, { type: 'spline' }>;
    expect(c.points).toHaveLength(3);
    expect(c.closed).toBe(true);
    // Finishing with Enter after three clicks of a fit spline relates its ends.
    const three = draw('spline', [[0, 0], [5, 3], [9, 1]]);
    const f = finishShape(three.state, three.content, {});
    expect(f.add?.entities[0]).toMatchObject({ type: 'spline', points: [[0, 0], [5, 3], [9, 1]] });
    expect(f.add?.constraints.map((k) => `${k.type}(${k.refs.join(',')})`)).toEqual(['coincident(origin,s1.start)']);
  });

  it.each([
    ['ellipse', [[0, 0], [10, 0], [5, 0]], 'Click off the major axis to set the minor radius', 2],
    ['slotOverall', [[0, 0], [10, 0], [5, 6]], 'Click away from the centre line to set the width', 2],
    ['arcSlot', [[0, 0], [10, 0], [0, 10], [0, 0.2]], 'The slot width must be smaller than twice the radius', 3],
    ['conic', [[0, 0], [10, 0], [5, 1e-9]], 'The apex must be off the line between the ends', 2],
    ['arcTangent', [[3, 3]], 'Start a tangent arc at the end of a line or an arc', 0],
  ] as [ToolName, Vec2[], string, number][])('%s refuses an invalid click with its hint', (tool, points, hint, kept) => {
    const r = draw(tool, points);
    expect(r.hints).toEqual([hint]);
    expect(r.state.clicks).toHaveLength(kept);
    expect(r.content.entities).toEqual([]);
  });

  it('stores a clockwise arc slot counter-clockwise and relates the start click to the end lying there', () => {
    const base = draw('point', [[10, 0]]).content;
    const { content } = draw('arcSlot', [[0, 0], [10, 0], [0, -10], [0, -9]], base);
    const slot = content.entities.find((e) => e.type === 'arc_slot') as Extract<SketchEntity, { type: 'arc_slot' }>;
    expect(slot.start[0]).toBeCloseTo(0, 12);
    expect(slot.start[1]).toBeCloseTo(-10, 12);
    expect(slot.end).toEqual([10, 0]);
    expect(slot.width).toBeCloseTo(2, 12);
    expect(rel(content)).toEqual(['coincident(origin,as1.center)', 'coincident(p1,as1.end)']);
  });

  it('chains tangent arcs from the end of a line', () => {
    const line = draw('line', [[0, 0], [10, 0]]).content;
    const { content, state } = draw('arcTangent', [[10, 0], [20, 10]], line);
    const arc = content.entities.find((e) => e.type === 'arc') as Extract<SketchEntity, { type: 'arc' }>;
    expect(arc.center[0]).toBeCloseTo(10, 12);
    expect(arc.center[1]).toBeCloseTo(10, 12);
    expect(rel(content).slice(-2)).toEqual(['coincident(l1.end,a1.start)', 'tangent(l1,a1)']);
    expect(state.clicks).toEqual([{ at: [20, 10], kind: 'point', ref: 'a1.end' }]);
  });
});

describe('snapping', () => {
  const line: SketchEntity = { id: 'l1', type: 'line', start: [1, 0], end: [5, 0] };
  it.each([
    ['an end point beats the origin at equal distance', [0.5, 0], 0, { kind: 'point', ref: 'l1.start', at: [1, 0] }],
    ['the origin alone', [0, 0.3], 0, { kind: 'origin', ref: 'origin' }],
    ['a midpoint', [3, 0.2], 0, { kind: 'midpoint', entity: 'l1', at: [3, 0] }],
    ['a curve', [4, 0.4], 0, { kind: 'curve', entity: 'l1', entityType: 'line', at: [4, 0] }],
    ['the grid within the tolerance', [10.3, 9.8], 1, { kind: 'grid', at: [10, 10] }],
    ['no grid beyond the tolerance', [12.45, 9.5], 5, { kind: 'free', at: [12.45, 9.5] }],
  ] as [string, Vec2, number, Partial<SnapResult>][])('%s', (_name, p, grid, expected) => {
    expect(snapPoint(p, { entities: [line], tol: kTol, grid })).toMatchObject(expected);
  });

  it('aligns a free position with the previous click, but not a curve snap', () => {
    expect(snapPoint([20, 21], { entities: [], tol: kTol, from: [0, 20] })).toEqual({ at: [20, 20], kind: 'free', hv: 'h' });
    expect(snapPoint([20.3, 21], { entities: [], tol: kTol, grid: 1, from: [20, 0] })).toEqual({ at: [20, 21], kind: 'grid', hv: 'v' });
    const c: SketchEntity = { id: 'c1', type: 'circle', center: [0, 0], radius: 20 };
    expect(snapPoint([20.2, 0.5], { entities: [c], tol: kTol, from: [0, 0.5] })).toMatchObject({ kind: 'curve', entity: 'c1' });
    expect(snapPoint([20.2, 0.5], { entities: [c], tol: kTol, from: [0, 0.5] }).hv).toBeUndefined();
  });

  it('picks points before curves and never the origin', () => {
    expect(pickAt([1.2, 0], [line], kTol)).toEqual({ kind: 'point', ref: 'l1.start', at: [1, 0] });
    expect(pickAt([3, 0.3], [line], kTol)).toEqual({ kind: 'entity', id: 'l1' });
    expect(pickAt([0, 0], [], kTol)).toBeNull();
  });
});

describe('smart dimensions and relations', () => {
  const ents: SketchEntity[] = [
    { id: 'p1', type: 'point', at: [0, 0] },
    { id: 'p2', type: 'point', at: [10, 5] },
    { id: 'l1', type: 'line', start: [0, 0], end: [10, 0] },
    { id: 'l2', type: 'line', start: [0, 4], end: [10, 4] },
    { id: 'l3', type: 'line', start: [0, 0], end: [10, 10] },
    { id: 'c1', type: 'circle', center: [0, 0], radius: 3 },
    { id: 'c2', type: 'circle', center: [9, 0], radius: 2 },
    { id: 'a1', type: 'arc', center: [0, 0], start: [2, 0], end: [0, 2] },
  ];
  it.each([
    [['p1', 'p2'], [5, 8], 'horizontal_distance', 10],
    [['p1', 'p2'], [12, 2], 'vertical_distance', 5],
    [['p1', 'p2'], [20, 20], 'distance', 11.18],
    [['l1', 'l2'], [5, 2], 'distance', 4],
    [['l1', 'l3'], [5, 2], 'angle', 45],
    [['l1', 'p2'], [5, 2], 'distance', 5],
    [['c2', 'p2'], [5, 2], 'distance', 3.099],
    [['l1'], [5, 2], 'length', 10],
    [['c1'], [5, 2], 'diameter', 6],
    [['a1'], [5, 2], 'radius', 2],
  ] as [string[], Vec2, string, number][])('%j at %j is %s %d', (refs, at, type, value) => {
    const d = inferDimension(refs, at, ents)!;
    expect(d.type).toBe(type);
    expect(d.value).toBe(value);
    expect(d.label).toEqual(at);
  });

  it('places a dimension after its picks and refuses pairs it cannot dimension', () => {
    let s = freshTool('dimension');
    expect(dimensionClick(s, null, [1, 1], ents).hint).toBe('Pick a line, circle, arc or two points to dimension');
    s = dimensionClick(s, 'p1', [0, 0], ents).state;
    s = dimensionClick(s, 'p1', [0, 0], ents).state;
    expect(s.picks).toEqual(['p1']);
    s = dimensionClick(s, 'p2', [10, 5], ents).state;
    const placed = dimensionClick(s, null, [5, 9], ents);
    expect(placed.dimension).toMatchObject({ type: 'horizontal_distance', refs: ['p1', 'p2'], value: 10 });
    expect(placed.state.picks).toEqual([]);
    const bad = dimensionClick({ ...s, picks: ['c1'] }, 'l1', [5, 0], ents);
    expect(bad.hint).toBe('These two items cannot be dimensioned together');
    expect(bad.state.picks).toEqual(['l1']);
  });

  it.each([
    [['l1'], ['Horizontal', 'Vertical', 'Fix']],
    [['c1', 'c2'], ['Equal', 'Concentric', 'Tangent', 'Fix']],
    [['p1', 'l1'], ['Coincident', 'Midpoint', 'Fix']],
    [['l1', 'l2'], ['Horizontal', 'Vertical', 'Parallel', 'Perpendicular', 'Equal', 'Fix']],
    [['p1', 'p2', 'l1'], ['Symmetric', 'Fix']],
    [['l1', 'c1'], ['Tangent', 'Fix']],
    [['nothing'], []],
  ] as [string[], string[]][])('%j offers %j', (refs, labels) => {
    expect(relationsFor(refs, ents).map((r) => r.label)).toEqual(labels);
  });

  it('numbers ids across entities, relations and dimensions', () => {
    expect(nextId('k', ['l1', 'l2', 'l3', 'l4'])).toBe('k1');
    expect(nextId('d', ['k1', 'k2'])).toBe('d1');
    expect(nextId('l', ['l1', 'l9x', 'l12', 'sl40'])).toBe('l13');
    // The first relation of a drawn shape is k1; the first entity counts
    // past relation numbers only under its own prefix.
    const { content } = draw('line', [[3, 3], [9, 3]]);
    expect(content.constraints[0].id).toBe('k1');
  });
});
