import { describe, expect, it } from 'vitest';
import {
  featureDisplayName,
  featureDisplayNames,
  featureLabel,
  featureMessageText,
  isIdentifier,
  isPartSource,
  newFeatureName,
  rollbackIndex,
} from './features';
import { cleanZero, fixedNumber, formatNumber, roundsToZero } from './numbers';

const five = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id, type: 'box' }));

describe('rollbackIndex', () => {
  it.each([
    [undefined, 5],
    [null, 5],
    ['@start', 0],
    ['b', 2],
    ['e', 5],
    ['zz', 5],
  ])('rollback %s gives %i', (rollback, n) => {
    expect(rollbackIndex({ features: five, rollback })).toBe(n);
  });
});

describe('feature names', () => {
  const doc = {
    features: [
      { id: 'f1', type: 'extrude' },
      { id: 'f2', type: 'extrude', name: 'Boss' },
      { id: 'f3', type: 'sketch' },
      { id: 'f4', type: 'extrude' },
    ],
  };

  it('numbers features of a kind in document order, own names first', () => {
    expect([...featureDisplayNames(doc).values()]).toEqual(['Extrude 1', 'Boss', 'Sketch 1', 'Extrude 3']);
    expect(doc.features.map((f) => featureDisplayName(doc, f))).toEqual(['Extrude 1', 'Boss', 'Sketch 1', 'Extrude 3']);
    expect(newFeatureName(doc, 'extrude')).toBe('Extrude 4');
    expect(newFeatureName(doc, 'fillet')).toBe('Fillet 1');
  });

  it('skips a number whose name a feature already shows', () => {
    const taken = { features: [{ id: 'a', type: 'hole', name: 'Hole 2' }] };
    expect(newFeatureName(taken, 'hole')).toBe('Hole 3');
  });

  // The program names features it adds without a name by these labels; the
  // names the page makes must read the same, whoever added the feature.
  const programLabels: Record<string, string> = {
    sketch: 'Sketch', extrude: 'Extrude', revolve: 'Revolve', box: 'Box', cylinder: 'Cylinder', sphere: 'Sphere',
    hole: 'Hole', fillet: 'Fillet', chamfer: 'Chamfer', linear_pattern: 'Linear pattern',
    circular_pattern: 'Circular pattern', mirror: 'Mirror', loft: 'Loft', sweep: 'Sweep', shell: 'Shell',
    draft: 'Draft', plane: 'Plane', import: 'Imported', delete_face: 'Delete face', offset_face: 'Offset face',
    move_face: 'Move face', resize_hole: 'Resize hole', thread: 'Thread', boundary: 'Boundary',
  };

  it.each(Object.entries(programLabels))('default names of %s read as the program writes them', (kind, label) => {
    const one = { features: [{ id: 'a', type: kind }] };
    expect(newFeatureName({ features: [] }, kind)).toBe(`${label} 1`);
    expect(featureDisplayName(one, one.features[0])).toBe(`${label} 1`);
    expect(featureDisplayNames(one).get('a')).toBe(`${label} 1`);
    expect(newFeatureName(one, kind)).toBe(`${label} 2`);
  });

  it.each([
    ['linear_pattern', 'Linear Pattern'],
    ['import', 'Imported'],
    ['resize_hole', 'Resize Hole'],
    ['wrap_emboss', 'Wrap Emboss'],
    ['toString', 'ToString'],
  ])('label of %s is %s', (kind, label) => {
    expect(featureLabel(kind)).toBe(label);
  });
});

describe('identifiers and part sources', () => {
  it.each([
    ['2x', false],
    ['_x2', true],
    ['width', true],
    ['', false],
    ['a-b', false],
    ['é', false],
  ])('isIdentifier(%j) is %s', (text, ok) => {
    expect(isIdentifier(text)).toBe(ok);
  });

  it('a part source offers every part method as a function', () => {
    const f = () => undefined;
    const all = { newPart: f, getDocument: f, applyOperations: f, undo: f, redo: f, savePart: f, exportModel: f, onModelChanged: f };
    expect(isPartSource(all)).toBe(true);
    expect(isPartSource({ ...all, undo: 1 })).toBe(false);
    expect(isPartSource(null)).toBe(false);
  });
});

describe('number formatting', () => {
  it.each([
    [-0.0004, 3, '0'],
    [Number.NaN, 2, '—'],
    [Number.POSITIVE_INFINITY, 2, '—'],
    [1234.5678, 2, '1,234.57'],
    [2, 3, '2'],
    [-0.0006, 3, '-0.001'],
  ])('formatNumber(%d, %i) is %s', (x, d, text) => {
    expect(formatNumber(x, d)).toBe(text);
  });

  it('fixed texts keep exactly d decimals and never show a negative zero', () => {
    expect(fixedNumber(2, 3)).toBe('2.000');
    expect(fixedNumber(-0.0004, 3)).toBe('0.000');
    expect(Object.is(cleanZero(-0.0004, 3), 0)).toBe(true);
    expect(roundsToZero(Number.NaN, 2)).toBe(false);
    expect(roundsToZero(0.004, 2)).toBe(true);
  });
});

describe('featureMessageText', () => {
  it.each([
    ['filleted 2 edge(s): [16, 19]', 'filleted 2 edges'],
    ['chamfered 1 edge(s): [7]', 'chamfered 1 edge'],
    ['removed 2 face(s) [3, 4]; healed 1 gap', 'removed 2 faces; healed 1 gap'],
    ['edge(s) [4, 9] are tangent-continuous (e.g. cylinder seams) and cannot be filleted', 'edge(s) are tangent-continuous (e.g. cylinder seams) and cannot be filleted'],
    ['plane face: the selected face [12] is not planar', 'plane face: the selected face is not planar'],
    ['offset 3 face(s) [1, 2, 3] by 2; tangent face(s) [8] follow', 'offset 3 faces by 2; tangent face(s) follow'],
    // Nothing else changes: coordinates and words in brackets stay.
    ['hole at [10, 5] mm', 'hole at [10, 5] mm'],
    ['drafted 2 face(s) [5, 6] by 3°', 'drafted 2 faces by 3°'],
    ['filleted 4 edge(s): [1, 2, 3, 4] (selection [1, 2] extended along its tangent chain)', 'filleted 4 edges (selection extended along its tangent chain)'],
    ['2 holes', '2 holes'],
  ])('%s reads %s', (message, shown) => {
    expect(featureMessageText(message)).toBe(shown);
  });
});
