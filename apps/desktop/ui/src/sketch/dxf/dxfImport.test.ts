import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  type DxfInspection,
  defaultLayers,
  dxfCountsText,
  dxfErrorText,
  dxfFactor,
  dxfImportOptions,
  dxfImportToast,
  dxfPreviewPaths,
  dxfSizeText,
  dxfSkippedText,
  kDxfUnitChoices,
  readScale,
  unitMillimetres,
} from './dxfImport';

// The back end's unit table, shared with its own test.
const here = dirname(fileURLToPath(import.meta.url));
const sharedUnits = JSON.parse(readFileSync(resolve(here, '../../../../../../core/dxf/tests/data/dxf_units.json'), 'utf8')) as { name: string; mm: number }[];

const inspection = (extra: Partial<DxfInspection> = {}): DxfInspection => ({
  binary: false,
  layers: [],
  counts: {},
  preview: [],
  ...extra,
});

describe('units', () => {
  it('converts every unit the back end reads by the back end factor; the list is the first six', () => {
    expect(sharedUnits.length).toBeGreaterThan(6);
    for (const { name, mm } of sharedUnits) expect([name, unitMillimetres(name)]).toEqual([name, mm]);
    expect(kDxfUnitChoices.map(([u]) => u)).toEqual(['mm', 'cm', 'm', 'in', 'ft', 'um']);
    expect(unitMillimetres('parsec')).toBe(1);
  });

  it.each([
    // file unit, chosen, scale, factor
    ['in', 'in', 1, 1],
    ['in', 'mm', 1, 1 / 25.4],
    [undefined, 'cm', 2, 20],
    // A file in km read as millimetres shrinks by the real factor, not as if km were mm.
    ['km', 'mm', 1, 1e-6],
    ['km', 'km', 0.5, 0.5],
  ] as const)('factor for a %s file read in %s × %s', (file, units, scale, factor) => {
    expect(dxfFactor(file, units, scale)).toBeCloseTo(factor, 15);
  });

  it('a 254 mm wide inch drawing read as millimetres is 10.00 wide', () => {
    const ins = inspection({ units: 'in', extents: [[0, 0], [254, 127]] });
    expect(dxfSizeText(ins, dxfFactor('in', 'mm', 1))).toBe('10.00 × 5.00 mm');
    expect(dxfSizeText(inspection(), 1)).toBeNull();
  });

  it.each([
    ['2', 2],
    ['0', 1],
    ['-3', 1],
    ['', 1],
    ['abc', 1],
    ['0.25', 0.25],
  ])('a typed scale %j leaves %d', (text, expected) => {
    expect(readScale(text, 1)).toBe(expected);
  });
});

describe('facts of the drawing', () => {
  it('selects the shown layers that hold something, in file order', () => {
    const ins = inspection({
      layers: [
        { name: 'B', entities: 2 },
        { name: 'frozen', entities: 3, frozen: true },
        { name: 'off', entities: 3, off: true },
        { name: 'empty', entities: 0 },
        { name: 'A', entities: 1 },
      ],
    });
    expect(defaultLayers(ins)).toEqual(['B', 'A']);
    expect(defaultLayers(inspection({ layers: [{ name: 'F', entities: 3, frozen: true }] }))).toEqual([]);
  });

  it('writes counts and skipped entities', () => {
    expect(dxfCountsText({ arc: 1, elliptical_arc: 2, line: 3 })).toBe('1 arc, 2 elliptical arc, 3 line');
    expect(dxfSkippedText({ HATCH: 2, '3DFACE': 1 })).toBe('Not imported: 2 HATCH, 1 3DFACE');
    expect(dxfSkippedText({})).toBeNull();
    expect(dxfSkippedText(undefined)).toBeNull();
  });
});

describe('preview', () => {
  it('fits and centres the selected layers with y up', () => {
    const ins = inspection({
      preview: [
        { layer: 'A', points: [[0, 0], [100, 0], [100, 50]] },
        { layer: 'B', points: [[1000, 1000], [2000, 2000]] },
      ],
    });
    // 100 × 50 into 344 × 204: s = 3.44, offsets 8 and 24.
    expect(dxfPreviewPaths(ins, ['A'], 1)).toEqual(['M8.0,196.0L352.0,196.0L352.0,24.0']);
    // The fit absorbs the factor: the same drawing at another unit looks the same.
    expect(dxfPreviewPaths(ins, ['A'], 1 / 25.4)).toEqual(dxfPreviewPaths(ins, ['A'], 1));
    expect(dxfPreviewPaths(ins, [], 1)).toEqual([]);
  });

  it('draws a zero-width line centred', () => {
    const ins = inspection({ preview: [{ layer: '0', points: [[5, 0], [5, 10]] }] });
    expect(dxfPreviewPaths(ins, ['0'], 1)).toEqual(['M180.0,212.0L180.0,8.0']);
  });
});

describe('import', () => {
  const choices = { layers: ['0', 'Cut'], units: 'in', scale: 2, origin: 'center' as const, into: 'part' as const, plane: 'XZ' as const, text: false };

  it('sends the part and plane only into an active part', () => {
    const into = dxfImportOptions(choices, { modelId: 'm1' });
    expect(JSON.stringify(into)).toBe('{"layers":["0","Cut"],"units":"in","scale":2,"origin":"center","text":false,"modelId":"m1","plane":{"base":"XZ"}}');
    expect(JSON.stringify(dxfImportOptions(choices, null))).toBe('{"layers":["0","Cut"],"units":"in","scale":2,"origin":"center","text":false}');
    expect(dxfImportOptions({ ...choices, into: 'new' }, { modelId: 'm1' })).not.toHaveProperty('modelId');
  });

  it.each([
    [{ entities: 12, units: 'in', skipped: { HATCH: 2, SOLID: 1 } }, 'Imported 12 entities', 'Sketch s1 (in) · 3 skipped'],
    [{ entities: 1, units: 'mm' }, 'Imported 1 entities', 'Sketch s1 (mm)'],
    [{ entities: 4, units: 'mm', warnings: ['merged 2 end points', 'other'] }, 'Imported 4 entities', 'Sketch s1 (mm) · merged 2 end points'],
  ])('toast for %j', (report, title, message) => {
    const reply = { modelId: 'm', sketchId: 's1', newPart: false, import: { scaleToMm: 1, counts: {}, ...report } };
    expect(dxfImportToast(reply)).toEqual({ title, message });
  });

  it('reads failure texts', () => {
    expect(dxfErrorText(new Error('nothing to import'))).toBe('nothing to import');
    expect(dxfErrorText({ code: 'bad_request', message: 'import_dxf: unknown field' })).toBe('import_dxf: unknown field');
    expect(dxfErrorText('plain')).toBe('plain');
  });
});
