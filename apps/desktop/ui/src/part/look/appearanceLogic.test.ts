import { describe, expect, it } from 'vitest';
import type { SelectionItem } from '../../store/types';
import { finishes } from '../appearance';
import {
  appearanceOperations,
  appearanceTarget,
  customMaterialError,
  customMaterialRecord,
  hexEntry,
  isCurrentMaterial,
  materialOperations,
  patchToSend,
  previewLooks,
  targetLabel,
} from './appearanceLogic';

const face = (body: string, id: number, model = 'm1'): SelectionItem => ({ bodyId: `${model}/${body}`, kind: 'face', id });
const points: Record<string, number[]> = { 'm1/b1:3': [1.23456, 0, 20], 'm1/b1:7': [0, -0.0001, 5], 'm1/b2:1': [9, 9, 9] };
const pointOf = (i: SelectionItem) => points[`${i.bodyId}:${i.id}`] ?? null;

describe('target', () => {
  it('faces with sample points are named by points, a body with one lacking a point by sorted ids', () => {
    const withPoints = appearanceTarget([face('b1', 7), face('b1', 3)], 'm1', pointOf);
    expect(appearanceOperations(withPoints, { color: '#ff0000' })).toEqual([
      { op: 'set_appearance', body: 'b1', faces: { near: [[0, 0, 5], [1.235, 0, 20]] }, appearance: { color: '#ff0000' } },
    ]);
    const oneMissing = appearanceTarget([face('b1', 7), face('b1', 3), face('b1', 5), face('b2', 1)], 'm1', pointOf);
    expect(appearanceOperations(oneMissing, null)).toEqual([
      { op: 'set_appearance', body: 'b1', faces: { ids: [3, 5, 7] }, appearance: null },
      { op: 'set_appearance', body: 'b2', faces: { near: [[9, 9, 9]] }, appearance: null },
    ]);
    expect(targetLabel(oneMissing)).toBe('4 faces');
  });

  it.each([
    ['nothing selected', [], 'faces', 'part', 'Whole part'],
    ['a body', [{ bodyId: 'm1/b1', kind: 'body' }], 'faces', 'body', 'Body b1'],
    ['an edge of two bodies', [{ bodyId: 'm1/b1', kind: 'edge', id: 1 }, { bodyId: 'm1/b2', kind: 'body' }], 'faces', 'body', '2 bodies'],
    ['another model only', [face('b1', 1, 'm2')], 'faces', 'part', 'Whole part'],
    ['a face', [face('b1', 3)], 'faces', 'faces', '1 face'],
    ['a face, Part chosen', [face('b1', 3)], 'part', 'part', 'Whole part'],
    ['a face, Bodies chosen', [face('b1', 3)], 'bodies', 'body', 'Body b1'],
    ['nothing, Bodies chosen', [], 'bodies', 'part', 'Whole part'],
  ] as const)('%s', (_, selection, applyTo, kind, label) => {
    const t = appearanceTarget(selection as unknown as SelectionItem[], 'm1', pointOf, applyTo);
    expect(t.kind).toBe(kind);
    expect(targetLabel(t)).toBe(label);
  });

  it('a material with faces selected goes to their bodies; the part takes it without a body', () => {
    const t = appearanceTarget([face('b1', 3), face('b2', 1), face('b1', 7)], 'm1', pointOf);
    expect(materialOperations(t, 'aluminium_6061')).toEqual([
      { op: 'set_material', body: 'b1', material: 'aluminium_6061' },
      { op: 'set_material', body: 'b2', material: 'aluminium_6061' },
    ]);
    expect(materialOperations(appearanceTarget([], 'm1', pointOf), null)).toEqual([{ op: 'set_material', material: null }]);
  });
});

describe('patches and previews', () => {
  it('a chosen finish clears roughness and clear coat', () => {
    expect(patchToSend({ finish: 'glossy', roughness: null, clearcoat: null })).toEqual({ finish: 'glossy', roughness: null, clearcoat: null });
    expect(patchToSend({ color: '#111111', metalness: undefined })).toEqual({ color: '#111111', metalness: null });
  });

  it('faces: the selected faces leave their entries and get one of their own', () => {
    const body = {
      appearance: { color: '#00ff00', roughness: 0.9 },
      faceAppearances: [
        { faceIds: [1, 2], appearance: { color: '#0000ff' } },
        { faceIds: [3], appearance: { color: '#ff00ff' } },
      ],
    };
    const looks = previewLooks('faces', body, '#abcdef', { finish: 'glossy', roughness: null, clearcoat: null }, [2, 3]);
    expect(looks.base?.color).toBe('#00ff00');
    expect(looks.faces.map((f) => f.faceIds)).toEqual([[1], [2, 3]]);
    // The last entry holding a selected face gives the look they had.
    expect(looks.faces[1].appearance.color).toBe('#ff00ff');
    expect(looks.faces[1].appearance.roughness).toBe(finishes.glossy.roughness);
    expect(looks.faces[1].appearance.clearcoat).toBe(1);
  });

  it('part and body: the base is the body look or the default in its display colour, every face entry gets the patch', () => {
    const looks = previewLooks('part', { faceAppearances: [{ faceIds: [4], appearance: { color: '#0000ff' } }] }, '#abcdef', { metalness: 0.8 });
    expect(looks.base).toMatchObject({ color: '#abcdef', metalness: 0.8 });
    expect(looks.faces).toEqual([{ faceIds: [4], appearance: expect.objectContaining({ color: '#0000ff', metalness: 0.8 }) }]);
  });

  it.each([
    ['#abc', '#aabbcc'],
    ['#A1B2C3', '#a1b2c3'],
    ['red', '#c62828'],
    ['abc', null],
    ['#abcd', null],
    ['', null],
  ])('hex entry %j', (text, colour) => expect(hexEntry(text)).toBe(colour));
});

describe('custom materials', () => {
  it.each([
    ['PU foam', '1.0', null],
    ['PU foam', '30', null],
    ['PU foam', '31', 'Density must be a number above 0 and at most 30 g/cm³'],
    ['PU foam', '0', 'Density must be a number above 0 and at most 30 g/cm³'],
    ['PU foam', 'abc', 'Density must be a number above 0 and at most 30 g/cm³'],
    ['  ', '1', 'Name required'],
  ])('%j with density %j', (name, density, error) => expect(customMaterialError(name, density)).toBe(error));

  it('records carry a slug id and the look of metal or not', () => {
    expect(customMaterialRecord('  PU Foam (soft)! ', 0.05, '#9aa1a8', false)).toEqual({
      id: 'custom_pu_foam_soft',
      name: 'PU Foam (soft)!',
      category: 'custom',
      density: 0.05,
      appearance: { color: '#9aa1a8', metalness: 0, roughness: 0.5 },
    });
    expect(customMaterialRecord('***', 8, '#ffffff', true)).toMatchObject({ id: 'custom_material', appearance: { metalness: 1, roughness: 0.35 } });
  });

  it('the current material: the same id, or a record with the same name and density', () => {
    const m = { id: 'custom_x', name: 'X', density: 2, category: 'custom' };
    expect(isCurrentMaterial('custom_x', m)).toBe(true);
    expect(isCurrentMaterial({ name: 'X', density: 2 }, m)).toBe(true);
    expect(isCurrentMaterial({ name: 'X', density: 3 }, m)).toBe(false);
    expect(isCurrentMaterial(null, m)).toBe(false);
  });
});
