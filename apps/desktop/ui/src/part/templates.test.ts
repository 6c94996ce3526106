import { describe, expect, it } from 'vitest';
import type { TemplateContext } from './FeatureEditorPanels';
import type { PartDocument, PartReport } from './partState';
import { featureTemplateFor } from './templates';

const doc: PartDocument = {
  features: [
    { id: 's1', type: 'sketch' },
    { id: 'e1', type: 'extrude' },
    { id: 's2', type: 'sketch' },
    { id: 'h1', type: 'hole' },
    { id: 'c1', type: 'cylinder', suppressed: true },
    { id: 'f1', type: 'fillet' },
    { id: 's3', type: 'sketch' },
  ],
};
const report = {
  revision: 3,
  features: [],
  bodies: [
    { bodyId: 'b1', meshPath: 'm/b1', bbox: { min: [0, 0, 0], max: [40, 30, 20] } },
    { bodyId: 'b2', meshPath: 'm/b2', bbox: { min: [-10, -5.0004, 0], max: [10, 5, 25.00049] } },
  ],
} as unknown as PartReport;

const context = (over: Partial<TemplateContext> = {}): TemplateContext => ({
  document: doc,
  report,
  selectedFeatureId: null,
  edgePoints: [],
  facePoints: [],
  before: null,
  ...over,
});

describe('feature templates', () => {
  it('take the current sketch, sections and the pattern source before the insertion point', () => {
    const cases: [string, Partial<TemplateContext>, Record<string, unknown>][] = [
      ['extrude', {}, { sketch: 's3', distance: 10 }],
      ['extrude', { selectedFeatureId: 's1' }, { sketch: 's1' }],
      // A fillet selected: the last sketch before the insertion point.
      ['extrude', { selectedFeatureId: 'f1', before: 's3' }, { sketch: 's2' }],
      ['extrude', { selectedFeatureId: 's3', before: 's3' }, { sketch: 's2' }],
      ['extrude', { document: { features: [] } }, { sketch: '' }],
      ['revolve', {}, { sketch: 's3', axis: { origin: [0, 0], direction: [0, 1] }, angle: 360 }],
      ['sweep', { selectedFeatureId: 's2' }, { sketch: 's2', path: { plane: { base: 'XZ' }, start: [0, 0], segments: [{ line: [0, 50] }] } }],
      // A fillet selected: the last unsuppressed extrude, revolve, hole or primitive.
      ['linear_pattern', { selectedFeatureId: 'f1' }, { features: ['h1'], direction: [1, 0, 0], count: 3, spacing: 20 }],
      ['linear_pattern', { selectedFeatureId: 'e1' }, { features: ['e1'] }],
      ['circular_pattern', { before: 'h1' }, { features: ['e1'], axis: { origin: [0, 0, 0], direction: [0, 0, 1] }, count: 6 }],
      ['mirror', { before: 'e1' }, { features: [], plane: { base: 'YZ' } }],
      ['loft', {}, { sections: ['s2', 's3'] }],
      ['loft', { selectedFeatureId: 's2' }, { sections: ['s1', 's2'] }],
      ['boundary', { selectedFeatureId: 's1' }, { sections: ['s1', 's2'] }],
      ['loft', { before: 's2' }, { sections: ['s1'] }],
    ];
    for (const [type, over, expected] of cases) expect(featureTemplateFor(type, context(over)), `${type} ${JSON.stringify(over)}`).toMatchObject(expected);
  });

  it('place holes and planes on the bodies’ box and use picked edges and faces', () => {
    expect(featureTemplateFor('hole', context())).toEqual({
      plane: { face: { plane: 'max_z' } },
      points: [[15, 12.5]],
      standard: 'iso',
      kind: 'clearance',
      size: 'M6',
      through: true,
    });
    expect(featureTemplateFor('hole', context({ report: null }))).toMatchObject({ plane: { base: 'XY' }, points: [[0, 0]] });
    expect(featureTemplateFor('plane', context())).toEqual({ base: 'XY', offset: 25 });
    expect(featureTemplateFor('plane', context({ report: { ...report, bodies: [] } }))).toEqual({ base: 'XY', offset: 10 });
    const picked = { edgePoints: [[1, 2, 3]], facePoints: [[0, 0, 20]] };
    const cases: [string, Record<string, unknown>, Record<string, unknown>][] = [
      ['fillet', { edges: { near: [[1, 2, 3]] }, radius: 2 }, { edges: {}, radius: 2 }],
      ['chamfer', { edges: { near: [[1, 2, 3]] }, distance: 1 }, { edges: {}, distance: 1 }],
      ['thread', { faces: { near: [[0, 0, 20]], surface: 'cylinder' } }, { faces: { surface: 'cylinder' } }],
      ['shell', { thickness: 2, openFaces: { near: [[0, 0, 20]] } }, { thickness: 2, openFaces: { plane: 'max_z' } }],
      ['draft', { faces: { near: [[0, 0, 20]] }, angle: 3 }, { faces: {}, angle: 3 }],
      ['delete_face', { faces: { near: [[0, 0, 20]] } }, { faces: {} }],
      ['offset_face', { faces: { near: [[0, 0, 20]] }, distance: 1 }, { faces: {}, distance: 1 }],
      ['move_face', { faces: { near: [[0, 0, 20]] }, distance: 5 }, { faces: {}, distance: 5 }],
      ['resize_hole', { faces: { near: [[0, 0, 20]] }, diameter: 6 }, { faces: { surface: 'cylinder', concave: true }, diameter: 6 }],
    ];
    for (const [type, withPicks, without] of cases) {
      expect(featureTemplateFor(type, context(picked)), type).toEqual(withPicks);
      expect(featureTemplateFor(type, context()), type).toEqual(without);
    }
  });

  it('start primitives, sketches and imports on fixed values', () => {
    expect(featureTemplateFor('sketch', context())).toEqual({ plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [0, 0], width: 40, height: 30 }] });
    expect(featureTemplateFor('box', context())).toEqual({ size: [40, 30, 20], corner: [0, 0, 0] });
    expect(featureTemplateFor('cylinder', context())).toEqual({ radius: 10, height: 30, base: [0, 0, 0], axis: 'Z' });
    expect(featureTemplateFor('sphere', context())).toEqual({ radius: 15, center: [0, 0, 0] });
    expect(featureTemplateFor('import', context())).toEqual({ source: { path: '' } });
    expect(featureTemplateFor('unknown', context())).toEqual({});
  });
});
