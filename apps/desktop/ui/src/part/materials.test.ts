import { describe, expect, it } from 'vitest';
import { applyAppearance, defaultAppearance } from './appearance';
import { findMaterial, materialAppearance, materialCatalogue, materialLabel, searchMaterials } from './materials';

// The catalogue as the product describes it, row by row: id, name, category,
// aliases, density, E, Poisson, yield, tensile (null: not given) and the look
// (colour, metalness, roughness and the rest).
const kTable: [string, string, string, string, number, number | null, number, number | null, number | null, string][] = [
  ['aluminium_6061', 'Aluminium 6061-T6', 'metal', 'aluminum 6061, al6061, 6061, aluminium, aluminum, anodised aluminium, anodized aluminum', 2.7, 68.9, 0.33, 276, 310, '#c8ccd2, 1, 0.32, brushed'],
  ['aluminium_7075', 'Aluminium 7075-T6', 'metal', 'aluminum 7075, al7075, 7075', 2.81, 71.7, 0.33, 503, 572, '#c2c6cc, 1, 0.3, brushed'],
  ['steel_1018', 'Steel AISI 1018', 'metal', 'mild steel, low carbon steel, 1018, steel, carbon steel', 7.87, 205, 0.29, 370, 440, '#8c9096, 1, 0.42'],
  ['steel_4140', 'Steel AISI 4140 (quenched & tempered)', 'metal', '4140, chromoly, alloy steel', 7.85, 205, 0.29, 655, 1020, '#7d8187, 1, 0.4'],
  ['stainless_304', 'Stainless steel 304', 'metal', 'ss304, 304, stainless, stainless steel, a2', 8, 193, 0.29, 215, 505, '#babdc1, 1, 0.22'],
  ['stainless_316', 'Stainless steel 316', 'metal', 'ss316, 316, marine stainless, a4', 8, 193, 0.3, 205, 515, '#b6b9bd, 1, 0.22'],
  ['brass', 'Brass C360 (free-machining)', 'metal', 'c360, c36000, cuzn39pb3', 8.5, 97, 0.31, 310, 385, '#d6b25e, 1, 0.28'],
  ['copper', 'Copper C110', 'metal', 'c110, c11000, etp copper, cu', 8.89, 115, 0.31, 69, 220, '#c8805a, 1, 0.3'],
  ['titanium_ti6al4v', 'Titanium Ti-6Al-4V (grade 5)', 'metal', 'ti-6al-4v, ti64, grade 5 titanium, titanium', 4.43, 113.8, 0.34, 880, 950, '#9b9a96, 1, 0.38'],
  ['abs', 'ABS', 'plastic', 'acrylonitrile butadiene styrene', 1.04, 2.3, 0.35, 40, 44, '#e9e6de, 0, 0.5, satin'],
  ['pla', 'PLA', 'plastic', 'polylactic acid', 1.24, 3.5, 0.36, 60, 65, '#f2f2ef, 0, 0.45, satin'],
  ['petg', 'PETG', 'plastic', 'pet-g, polyethylene terephthalate glycol', 1.27, 2.1, 0.38, 50, 53, '#dfe7ea, 0, 0.3, glossy'],
  ['nylon_pa12', 'Nylon PA12', 'plastic', 'pa12, nylon 12, nylon, polyamide 12', 1.01, 1.7, 0.4, 50, 50, '#ecebe6, 0, 0.85, matte'],
  ['polycarbonate', 'Polycarbonate (PC)', 'plastic', 'pc, lexan', 1.2, 2.4, 0.37, 62, 65, '#dde4ea, 0, 0.15, glossy'],
  ['pom', 'Acetal (POM)', 'plastic', 'acetal, delrin, polyoxymethylene', 1.41, 2.9, 0.35, 70, 70, '#f4f3ee, 0, 0.4, satin'],
  ['polypropylene', 'Polypropylene (PP)', 'plastic', 'pp', 0.905, 1.5, 0.42, 33, 35, '#eeeeea, 0, 0.55, satin'],
  ['pvc', 'PVC (rigid)', 'plastic', 'upvc, polyvinyl chloride', 1.38, 3, 0.38, 50, 52, '#9aa1a8, 0, 0.5'],
  ['peek', 'PEEK', 'plastic', 'polyether ether ketone', 1.3, 3.6, 0.4, 100, 100, '#c9b48e, 0, 0.45, satin'],
  ['wood_oak', 'Wood (oak, typical)', 'other', 'wood, oak, hardwood', 0.75, 11, 0.35, null, null, '#a87b4f, 0, 0.75, textured'],
  ['rubber', 'Rubber (natural)', 'other', 'natural rubber, nr, elastomer', 0.93, null, 0.49, null, null, '#2b2b2d, 0, 0.9, matte'],
  ['glass', 'Glass (soda-lime)', 'other', 'soda lime glass, window glass', 2.5, 72, 0.22, null, 40, '#d8e6ec, 0, 0.04, opacity 0.3, clear coat 1'],
  ['carbon_fibre', 'Carbon fibre composite (quasi-isotropic)', 'other', 'carbon fiber, cfrp, carbon', 1.55, 60, 0.3, null, 600, '#222326, 0.2, 0.3, glossy'],
];

function lookText(a: Record<string, unknown> | undefined): string {
  const parts = [a?.color, a?.metalness, a?.roughness].map(String);
  if (a?.finish) parts.push(String(a.finish));
  if (a?.opacity !== undefined) parts.push(`opacity ${String(a.opacity)}`);
  if (a?.clearcoat !== undefined) parts.push(`clear coat ${String(a.clearcoat)}`);
  return parts.join(', ');
}

describe('material catalogue', () => {
  it('is the program’s library, entry by entry', () => {
    expect(materialCatalogue.map((m) => m.id)).toEqual(kTable.map((r) => r[0]));
    materialCatalogue.forEach((m, i) => {
      const [id, name, category, aliases, density, e, poisson, yieldStrength, tensile, look] = kTable[i];
      expect(
        [m.id, m.name, m.category, m.aliases.join(', '), m.density, m.youngsModulus ?? null, m.poissonRatio, m.yieldStrength ?? null, m.tensileStrength ?? null, lookText(m.appearance as Record<string, unknown>)],
        id,
      ).toEqual([id, name, category, aliases, density, e, poisson, yieldStrength, tensile, look]);
    });
  });

  it('finds and searches entries by normalised text', () => {
    const found: [string, string | null][] = [
      ['Aluminum-6061', 'aluminium_6061'],
      ['AL 6061', 'aluminium_6061'],
      ['carbon fiber', 'carbon_fibre'],
      ['steel', 'steel_1018'],
      ['Stainless Steel 316', 'stainless_316'],
      ['TI-6AL-4V', 'titanium_ti6al4v'],
      ['pom', 'pom'],
      ['unobtainium', null],
      ['', null],
      ['  -- ', null],
    ];
    for (const [text, id] of found) expect(findMaterial(text)?.id ?? null, text).toBe(id);
    expect(searchMaterials('alu').map((m) => m.id)).toEqual(['aluminium_6061', 'aluminium_7075']);
    expect(searchMaterials('', undefined, 'other').map((m) => m.id)).toEqual(['wood_oak', 'rubber', 'glass', 'carbon_fibre']);
    expect(searchMaterials('PLAST').length).toBe(9);
    expect(searchMaterials('fiber', undefined, 'metal')).toEqual([]);
    expect(searchMaterials('').length).toBe(22);
  });

  it('gives looks and labels', () => {
    const glass = materialAppearance(findMaterial('glass')!);
    expect(glass).toMatchObject({ name: 'Glass (soda-lime)', color: '#d8e6ec', metalness: 0, roughness: 0.04, opacity: 0.3, clearcoat: 1, anisotropy: 0 });
    const alu = materialAppearance(findMaterial('6061')!);
    expect(alu).toMatchObject({ finish: 'brushed', roughness: 0.32, anisotropy: 0.7, metalness: 1 });
    expect(materialAppearance({ name: 'Custom', appearance: { name: '  Blue paint ', color: 'blue' } })).toMatchObject({ name: 'Blue paint', color: '#1e5bd8' });
    // The finish first, explicit numbers after it.
    expect(applyAppearance(defaultAppearance, { finish: 'glossy', roughness: 0.5 })).toMatchObject({ roughness: 0.5, clearcoat: 1, clearcoatRoughness: 0.05 });
    const labels: [unknown, string][] = [
      [null, 'No material'],
      ['aluminium_6061', 'Aluminium 6061-T6'],
      ['AL 6061', 'Aluminium 6061-T6'],
      ['mystery alloy', 'mystery alloy'],
      [{ name: 'Custom steel', density: 7.8 }, 'Custom steel'],
    ];
    for (const [value, label] of labels) expect(materialLabel(value)).toBe(label);
  });
});
