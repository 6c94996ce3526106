// The page's material catalogue: the program's built-in material library,
// read from the very file the program embeds, with the lookups of the
// appearance panel, the feature tree's material row and the inspector.
import library from '../../../../../core/part/values/material_library.json';
import { applyAppearance, defaultAppearance, type Appearance, type AppearanceSpec } from './appearance';

export type MaterialCategory = 'metal' | 'plastic' | 'other';

export interface CatalogueMaterial {
  id: string;
  name: string;
  category: MaterialCategory;
  aliases: string[];
  // g/cm³
  density: number;
  // GPa
  youngsModulus?: number;
  poissonRatio?: number;
  // MPa
  yieldStrength?: number;
  tensileStrength?: number;
  appearance?: AppearanceSpec;
}

export const materialCatalogue: readonly CatalogueMaterial[] = library.materials as CatalogueMaterial[];

// Lower case, letters and digits of any script only, and one spelling of
// the two words written two ways.
export function normaliseMaterialText(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]/gu, '')
    .replaceAll('aluminum', 'aluminium')
    .replaceAll('fiber', 'fibre');
}

function keys(m: CatalogueMaterial): string[] {
  return [m.id, m.name, ...m.aliases].map(normaliseMaterialText);
}

// The entry whose id, name or one alias reads like the text.
export function findMaterial(text: string, list: readonly CatalogueMaterial[] = materialCatalogue): CatalogueMaterial | null {
  const key = normaliseMaterialText(text);
  if (key === '') return null;
  return list.find((m) => keys(m).includes(key)) ?? null;
}

// Entries of the category (all without one) whose id, name, category or an
// alias contains the query; an empty query lists them all.
export function searchMaterials(query: string, list: readonly CatalogueMaterial[] = materialCatalogue, category?: MaterialCategory | null): CatalogueMaterial[] {
  const q = normaliseMaterialText(query);
  return list.filter((m) => (!category || m.category === category) && (q === '' || [...keys(m), normaliseMaterialText(m.category)].some((k) => k.includes(q))));
}

// The material's look over the default appearance, named after it.
export function materialAppearance(material: Pick<CatalogueMaterial, 'name' | 'appearance'>): Appearance {
  const look = applyAppearance(defaultAppearance, material.appearance ?? {});
  return look.name ? look : { ...look, name: material.name };
}

// The display text of a part's material value: a library id (or any text),
// a custom record with a name, or none.
export function materialLabel(value: unknown): string {
  if (value === null || value === undefined) return 'No material';
  if (typeof value === 'string') return findMaterial(value)?.name ?? value;
  if (typeof value === 'object' && typeof (value as { name?: unknown }).name === 'string') return (value as { name: string }).name;
  return 'No material';
}
