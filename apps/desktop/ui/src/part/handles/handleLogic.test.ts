import { describe, expect, it } from 'vitest';
import type { PartDocument, PartReport } from '../partState';
import { arrowBase, commitChoice, documentLookup, dragValue, extrudeForFace, featureTarget, snapStep, typedChoice } from './handleLogic';

const xy = { origin: [0, 0, 0], uAxis: [1, 0, 0], vAxis: [0, 1, 0], normal: [0, 0, 1] };
const report = (extra: Partial<PartReport> = {}): PartReport => ({ revision: 1, bodies: [], features: [], sketches: [{ id: 's1', frame: xy }], ...extra });
const docWith = (features: PartDocument['features'], parameters: PartDocument['parameters'] = []): PartDocument => ({
  features: [{ id: 's1', type: 'sketch' }, ...features],
  parameters,
});

describe('targets', () => {
  it.each([
    ['plain', { distance: 20 }, { value: 20, origin: [0, 0, 20], dir: [0, 0, 1], factor: 1, param: null, complex: false }],
    ['reverse', { distance: 20, direction: 'reverse' }, { value: 20, origin: [0, 0, -20], dir: [0, 0, -1], factor: 1 }],
    ['symmetric', { distance: 20, direction: 'symmetric' }, { value: 20, origin: [0, 0, 10], factor: 2 }],
    ['a parameter, blanks around', { distance: ' d ' }, { value: 12, param: 'd', complex: false }],
    ['an expression', { distance: 'd + 2' }, { value: 14, param: null, complex: true }],
    ['a number text', { distance: '7' }, { value: 7, param: null, complex: false }],
  ])('extrude, %s', (_, fields, expected) => {
    const doc = docWith([{ id: 'e1', type: 'extrude', sketch: 's1', ...fields }], [{ name: 'd', value: 12 }]);
    expect(featureTarget(doc, report(), 'e1')).toMatchObject({ featureId: 'e1', field: 'distance', label: 'Distance', ...expected });
  });

  it.each([
    ['through all', { type: 'extrude', sketch: 's1', distance: 20, through: true }, report()],
    ['no frame for its sketch', { type: 'extrude', sketch: 's1', distance: 20 }, report({ sketches: [] })],
    ['a distance that does not evaluate', { type: 'extrude', sketch: 's1', distance: 'nope * 2' }, report()],
    ['suppressed', { type: 'extrude', sketch: 's1', distance: 20, suppressed: true }, report()],
    ['failed', { type: 'extrude', sketch: 's1', distance: 20 }, report({ features: [{ id: 'e1', status: 'error' }] })],
    ['a hole through', { type: 'hole', plane: { base: 'XY' }, points: [[0, 0]], through: true }, report()],
    ['a hole on a face', { type: 'hole', plane: { face: { plane: 'max_z' } }, points: [[0, 0]], depth: 5 }, report()],
    ['a fillet', { type: 'fillet', radius: 2 }, report()],
  ])('no handle: %s', (_, feature, r) => {
    expect(featureTarget(docWith([{ id: 'e1', ...feature }]), r, 'e1')).toBeNull();
  });

  it('a hole on a standard plane starts at its first position and drills against the normal', () => {
    const doc = docWith([{ id: 'h1', type: 'hole', plane: { base: 'XY', offset: 'depth' }, points: [[3, 4], [9, 9]], depth: 'depth' }], [{ name: 'depth', value: 6 }]);
    expect(featureTarget(doc, report(), 'h1')).toMatchObject({ field: 'depth', label: 'Depth', value: 6, param: 'depth', origin: [3, 4, 0], dir: [0, 0, -1] });
    const onRef = docWith([{ id: 'h1', type: 'hole', plane: { ref: 'p1' }, points: [[3, 4]], depth: 5 }]);
    const planes = [{ id: 'p1', frame: { ...xy, origin: [0, 0, 30] } }];
    expect(featureTarget(onRef, report({ planes }), 'h1')).toMatchObject({ origin: [0, 0, 25] });
  });

  it('the top face of a 20 mm extrude finds it, the last one in document order, anchored at the sample point', () => {
    const doc = docWith([
      { id: 'e1', type: 'extrude', sketch: 's1', distance: 20 },
      { id: 'e2', type: 'extrude', sketch: 's1', distance: 20.005 },
      { id: 'e3', type: 'extrude', sketch: 's1', distance: 30 },
    ]);
    expect(extrudeForFace(doc, report(), [5, 6, 20], [0, 0, 1])).toMatchObject({ featureId: 'e2', origin: [5, 6, 20.005] });
    expect(extrudeForFace(doc, report(), [5, 6, 20], [0, 1, 0])).toBeNull();
    expect(extrudeForFace(doc, report(), [5, 6, 25], [0, 0, -1])).toBeNull();
  });
});

describe('dragging', () => {
  it.each([
    [10, false, 1],
    [10, true, 0.1],
    [8, false, 1],
    [7.9, false, 2],
    [100, false, 0.1],
    [0.5, false, 20],
    [0, false, 10],
  ])('%d px per unit, fine %s: step %d', (px, fine, step) => expect(snapStep(px, fine)).toBeCloseTo(step, 12));

  it('10 px per mm snaps to whole millimetres, Shift to tenths; never below the minimum', () => {
    const a = { x: 0, y: -10 };
    expect(dragValue(20, a, 3, -47, 1, false)).toBe(25);
    expect(dragValue(20, a, 3, -47, 1, true)).toBe(24.7);
    expect(dragValue(20, a, 0, 500, 1, false)).toBe(0.01);
  });

  it('a symmetric 20 dragged 5 mm along the arrow becomes 30, and the arrow follows half of it', () => {
    const doc = docWith([{ id: 'e1', type: 'extrude', sketch: 's1', distance: 20, direction: 'symmetric' }]);
    const t = featureTarget(doc, report(), 'e1')!;
    const value = dragValue(20, { x: 10, y: 0 }, 50, 0, t.factor, false);
    expect(value).toBe(30);
    expect(arrowBase(t, value)).toEqual([0, 0, 15]);
  });
});

describe('committing', () => {
  const doc = docWith(
    [
      { id: 'e1', type: 'extrude', sketch: 's1', distance: 20 },
      { id: 'h1', type: 'hole', plane: { base: 'XY' }, points: [[0, 0]], depth: 'depth' },
      { id: 'h2', type: 'hole', plane: { base: 'XY' }, points: [[0, 0]], depth: 'd + 2' },
    ],
    [
      { name: 'depth', value: 8 },
      { name: 'd', value: 4 },
    ],
  );
  const t = (id: string) => featureTarget(doc, report(), id)!;

  it('a bare parameter sets the parameter, a number patches the feature, an expression asks first', () => {
    expect(commitChoice(t('h1'), 9.1234567, true)).toEqual({ kind: 'commit', ops: [{ op: 'set_parameter', name: 'depth', value: 9.123457 }] });
    expect(commitChoice(t('e1'), 25, true)).toEqual({ kind: 'commit', ops: [{ op: 'update_feature', id: 'e1', patch: { distance: 25 } }] });
    expect(commitChoice(t('h2'), 9, true)).toEqual({ kind: 'ask', value: 9 });
    expect(commitChoice(t('h2'), 9, false)).toMatchObject({ kind: 'commit' });
    expect(commitChoice(t('e1'), 20 + 1e-10, true)).toEqual({ kind: 'none' });
  });

  it('typed values: units, expressions, and what is dropped', () => {
    const { lookup } = documentLookup(doc);
    expect(typedChoice(t('e1'), '1in', 'mm', lookup)).toEqual({ kind: 'commit', ops: [{ op: 'update_feature', id: 'e1', patch: { distance: 25.4 } }] });
    // 2 cm is the stored 20 mm: nothing to commit.
    expect(typedChoice(t('e1'), '2', 'cm', lookup)).toEqual({ kind: 'none' });
    expect(typedChoice(t('h2'), '12', 'mm', lookup)).toEqual({ kind: 'commit', ops: [{ op: 'update_feature', id: 'h2', patch: { depth: 12 } }] });
    expect(typedChoice(t('e1'), 'd * 3', 'mm', lookup)).toEqual({ kind: 'commit', ops: [{ op: 'update_feature', id: 'e1', patch: { distance: 'd * 3' } }] });
    for (const bad of ['0', '-3', 'nope + 1', '2 +', '3 furlongs']) expect(typedChoice(t('e1'), bad, 'mm', lookup), bad).toEqual({ kind: 'none' });
  });
});
