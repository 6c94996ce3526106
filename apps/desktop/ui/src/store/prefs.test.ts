import { describe, expect, it } from 'vitest';
import { applyAppearance, appearanceProblems, defaultAppearance, parseColour } from '../part/appearance';
import {
  autosaveLabel,
  defaultPrefs,
  fixedLength,
  formatAngle,
  formatArea,
  formatLength,
  formatVolume,
  highlightMatch,
  lengthFieldText,
  normalisePrefs,
  parseLength,
  prefsDensity,
  sanitiseCustomMaterials,
  searchModels,
  summariseBodies,
  summariseSelection,
  upsertCustomMaterial,
} from './prefs';

describe('preferences', () => {
  it.each([
    ['decimals', 9.6, 6],
    ['decimals', -1, 0],
    ['decimals', '3', 2],
    ['decimals', Number.NaN, 2],
    ['autosaveSeconds', 5000, 3600],
    ['autosaveSeconds', 12.4, 12],
    ['mouseGestures', 6, 4],
    ['mouseGestures', 8, 8],
    ['customDensity', 0, 0.001],
    ['arrowStepDeg', 100, 90],
    ['viewTransition', -1, 0],
    ['units', 'yd', 'mm'],
    ['theme', 'dark', 'dark'],
    ['material', 'unobtainium', 'steel'],
    ['material', 'custom', 'custom'],
    ['silhouettes', 'yes', true],
    ['orbitPivot', 'center', 'center'],
  ])('stored %s %j becomes %j', (key, stored, expected) => {
    expect(normalisePrefs({ [key]: stored })[key as keyof typeof defaultPrefs]).toEqual(expected);
  });

  it('unknown keys go; anything that is no record gives the defaults', () => {
    expect(normalisePrefs({ unknown: 1 })).toEqual(defaultPrefs);
    expect(normalisePrefs('x')).toEqual(defaultPrefs);
    expect(normalisePrefs([1])).toEqual(defaultPrefs);
  });

  it('density follows the material; the custom density only for "custom"', () => {
    expect(prefsDensity({ material: 'aluminum', customDensity: 5 })).toBe(2.7);
    expect(prefsDensity({ material: 'custom', customDensity: 5 })).toBe(5);
    expect(prefsDensity({ material: 'gone', customDensity: 5 })).toBe(7.85);
  });

  it('labels the recovery periods', () => {
    expect([0, 15, 60, 300].map(autosaveLabel)).toEqual(['Off', 'Every 15 s', 'Every 1 min', 'Every 5 min']);
  });
});

describe('lengths', () => {
  it.each([
    ['1.5in', 'mm', 38.1],
    ['2 ft', 'mm', 609.6],
    ['12', 'in', 304.8],
    ['2', 'in', 50.8],
    ['10 mm', 'in', 10],
    ['3"', 'mm', 76.2],
    ["1'", 'mm', 304.8],
    ['-2.5 CM', 'mm', -25],
    ['1e3', 'm', 1000000],
    ['0.1', 'in', 2.54],
    ['width/2 + 1in', 'mm', 'width/2 + 25.4'],
    ['width/2 + 25.4', 'in', 'width/2 + 25.4'],
    ['x2in', 'mm', 'x2in'],
    ['2in*3', 'mm', '50.8*3'],
    ['3 yd + 1', 'mm', '3 yd + 1'],
  ] as const)('%j with display unit %s is %j', (text, unit, value) => {
    expect(parseLength(text, unit)).toEqual({ ok: true, value });
  });

  it('refuses an empty text and an unknown unit by name', () => {
    expect(parseLength('  ', 'mm')).toEqual({ ok: false, error: 'Value required' });
    expect(parseLength('3 yd', 'mm')).toEqual({ ok: false, error: 'Unknown unit "yd" (use mm, cm, m, in or ft)' });
  });

  it('shows lengths, areas, volumes and angles in the display unit', () => {
    expect(formatLength(25.4, { unit: 'in', decimals: 2 })).toBe('1 in');
    expect(formatLength(-0.001, { unit: 'mm', decimals: 2 })).toBe('0 mm');
    expect(formatLength(1234.5678, { unit: 'mm', decimals: 2 })).toBe('1,234.57 mm');
    expect(formatVolume(null, { unit: 'mm', decimals: 2 })).toBe('—');
    expect(formatVolume(1e6, { unit: 'cm', decimals: 2 })).toBe('1,000 cm³');
    expect(formatArea(645.16, { unit: 'in', decimals: 3 })).toBe('1 in²');
    expect(formatAngle(45.678)).toBe('45.68°');
    expect(fixedLength(1 / 3, { unit: 'mm', decimals: 2 })).toBe('0.3333');
    expect(fixedLength(25.4, { unit: 'in', decimals: 2 })).toBe('1');
    expect(lengthFieldText(50.8, 'in')).toBe('2');
    expect(lengthFieldText(1 / 3, 'mm')).toBe('0.333333333333');
    expect(lengthFieldText(1 / 3, 'cm')).toBe('0.03333333');
  });
});

describe('custom materials', () => {
  it('derives ids from names, drops what is invalid, keeps the later of one id', () => {
    const list = sanitiseCustomMaterials([
      { name: 'Ti 6/4 (annealed)', density: 4.43 },
      { name: 'Zero', density: 0 },
      { name: '   ', density: 1 },
      { name: 'Kept id', id: 'custom_mine', density: 2, youngsModulus: 3000, yieldStrength: 500 },
      { name: 'Bad id', id: 'Custom Bad', density: 2 },
      { name: '***', density: 1 },
      { name: 'Ti 6/4 (annealed)', density: 4.5, appearance: { color: 'F80', finish: 'glossy', opacity: 0, roughness: 2 } },
      'junk',
    ]);
    expect(list).toEqual([
      { id: 'custom_mine', name: 'Kept id', category: 'custom', density: 2, yieldStrength: 500 },
      { id: 'custom_bad_id', name: 'Bad id', category: 'custom', density: 2 },
      { id: 'custom_material', name: '***', category: 'custom', density: 1 },
      {
        id: 'custom_ti_6_4_annealed',
        name: 'Ti 6/4 (annealed)',
        category: 'custom',
        density: 4.5,
        appearance: { color: '#ff8800', finish: 'glossy' },
      },
    ]);
  });

  it('keeps the last hundred and replaces by id', () => {
    const many = Array.from({ length: 120 }, (_, i) => ({ name: `M${i}`, density: 1 }));
    const kept = sanitiseCustomMaterials(many);
    expect(kept).toHaveLength(100);
    expect(kept[0].name).toBe('M20');
    const replaced = upsertCustomMaterial(kept, { id: 'custom_m20', name: 'M20 again', category: 'custom', density: 2 });
    expect(replaced.at(-1)?.name).toBe('M20 again');
    expect(replaced).toHaveLength(100);
  });
});

describe('colours and appearances', () => {
  it.each([
    ['F80', '#ff8800'],
    ['#12345', null],
    [' Navy ', '#1a237e'],
    ['#ABCDEF', '#abcdef'],
    ['grey', '#8a8f96'],
    ['', null],
    [7, null],
  ])('parseColour(%j) is %j', (text, colour) => {
    expect(parseColour(text)).toBe(colour);
  });

  it('reports problems in order and applies finishes before explicit numbers', () => {
    expect(appearanceProblems({ color: 'nope', roughness: 2, opacity: 0 })).toEqual([
      'invalid colour \'nope\': use "#rrggbb"',
      'appearance roughness must be between 0 and 1',
      'opacity 0 makes the body invisible',
    ]);
    const a = applyAppearance(defaultAppearance, { finish: 'glossy', roughness: 0.5, color: 'red', opacity: 7 });
    expect(a).toMatchObject({ roughness: 0.5, clearcoat: 1, clearcoatRoughness: 0.05, color: '#c62828', opacity: 1, finish: 'glossy' });
  });
});

describe('summaries and search', () => {
  it('sums finite volumes and unites boxes', () => {
    const s = summariseBodies(
      [
        { volume: 1000, bbox: { min: [0, 0, 0], max: [10, 10, 10] } },
        { volume: null, bbox: { min: [-5, 2, 0], max: [1, 20, 3] } },
      ],
      7.85,
    );
    expect(s).toEqual({
      count: 2,
      withoutVolume: 1,
      volume: 1000,
      mass: 7.85,
      box: { min: [-5, 0, 0], max: [10, 20, 10] },
      size: [15, 20, 10],
    });
    expect(summariseBodies([], 1)).toMatchObject({ volume: null, mass: null, box: null });
  });

  it('the selection summary of one face and one body reports the face area only', () => {
    expect(summariseSelection([{ kind: 'face', area: 12 }, { kind: 'body', area: 600 }])).toEqual({
      faces: 1, edges: 0, others: 1, area: 12, length: null, closed: null,
    });
    expect(summariseSelection([{ kind: 'edge', length: 3, closed: true }])).toMatchObject({ length: 3, closed: true });
    expect(summariseSelection([{ kind: 'body', area: 600 }]).area).toBe(600);
  });

  it('finds models by name and bodies by name', () => {
    const models = [
      { name: 'Bracket', bodies: [{ name: 'Body 1' }, { name: 'Pin' }] },
      { name: 'Plate', bodies: [{ name: 'Pin head' }] },
    ];
    expect(searchModels(models, ' brack ').map((h) => [h.model.name, h.bodies.length, h.modelMatch])).toEqual([['Bracket', 2, true]]);
    expect(searchModels(models, 'PIN').map((h) => h.bodies.map((b) => b.name))).toEqual([['Pin'], ['Pin head']]);
    expect(searchModels(models, '')).toHaveLength(2);
    expect(highlightMatch('Pin head', 'HEAD')).toEqual({ before: 'Pin ', match: 'head', after: '' });
    expect(highlightMatch('Pin', 'x')).toBeNull();
  });
});
