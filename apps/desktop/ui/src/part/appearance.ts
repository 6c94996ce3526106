// Colours, finishes and appearance rules of bodies and materials: the colour
// parser (its names and hex rules are the program's), the appearance check
// and how an appearance is applied over another.

export const namedColours: Readonly<Record<string, string>> = {
  black: '#111111',
  white: '#f4f4f4',
  grey: '#8a8f96',
  gray: '#8a8f96',
  silver: '#c0c4c9',
  red: '#c62828',
  orange: '#ef6c00',
  yellow: '#f9c80e',
  gold: '#d4af37',
  green: '#2e7d32',
  teal: '#00897b',
  blue: '#1e5bd8',
  navy: '#1a237e',
  purple: '#6a1b9a',
  pink: '#e91e63',
  brown: '#6d4c41',
};

// "#rrggbb" in lower case, or null when the text is no colour.
export function parseColour(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const t = text.trim().toLowerCase();
  if (Object.prototype.hasOwnProperty.call(namedColours, t)) return namedColours[t];
  const hex = t.startsWith('#') ? t.slice(1) : t;
  if (/^[0-9a-f]{6}$/.test(hex)) return `#${hex}`;
  if (/^[0-9a-f]{3}$/.test(hex)) return `#${hex[0]}${hex[0]}${hex[1]}${hex[1]}${hex[2]}${hex[2]}`;
  return null;
}

export type Finish = 'polished' | 'brushed' | 'satin' | 'matte' | 'glossy' | 'textured';

export interface FinishRecord {
  label: string;
  hint: string;
  roughness: number;
  clearcoat: number;
  clearcoatRoughness: number;
  anisotropy: number;
}

export const finishes: Readonly<Record<Finish, FinishRecord>> = {
  polished: { label: 'Polished', hint: 'Mirror-like', roughness: 0.06, clearcoat: 0, clearcoatRoughness: 0.1, anisotropy: 0 },
  brushed: { label: 'Brushed', hint: 'Directional metal highlights', roughness: 0.32, clearcoat: 0, clearcoatRoughness: 0.1, anisotropy: 0.7 },
  satin: { label: 'Satin', hint: 'Soft sheen, anodised, moulded plastic', roughness: 0.45, clearcoat: 0, clearcoatRoughness: 0.1, anisotropy: 0 },
  matte: { label: 'Matte', hint: 'Flat, powder coat, raw print', roughness: 0.85, clearcoat: 0, clearcoatRoughness: 0.1, anisotropy: 0 },
  glossy: { label: 'Glossy', hint: 'Paint or gloss plastic with clear coat', roughness: 0.2, clearcoat: 1, clearcoatRoughness: 0.05, anisotropy: 0 },
  textured: { label: 'Textured', hint: 'Bead-blasted, textured plastic', roughness: 0.75, clearcoat: 0, clearcoatRoughness: 0.1, anisotropy: 0 },
};

export function isFinish(value: unknown): value is Finish {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(finishes, value);
}

// An appearance as stored with a material or a body; every member optional.
export interface AppearanceSpec {
  name?: string;
  color?: string;
  finish?: string;
  metalness?: number;
  roughness?: number;
  clearcoat?: number;
  clearcoatRoughness?: number;
  opacity?: number;
}

const unitFields = ['metalness', 'roughness', 'clearcoat', 'clearcoatRoughness', 'opacity'] as const;

// What is wrong with an appearance, in the program's order; empty when
// nothing is.
export function appearanceProblems(a: AppearanceSpec): string[] {
  const out: string[] = [];
  if (a.color !== undefined && parseColour(a.color) === null) out.push(`invalid colour '${String(a.color)}': use "#rrggbb"`);
  for (const f of unitFields) {
    const v = a[f];
    if (v !== undefined && !(typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 1)) {
      out.push(`appearance ${f} must be between 0 and 1`);
    }
  }
  if (a.opacity === 0) out.push('opacity 0 makes the body invisible');
  return out;
}

export interface Appearance {
  name?: string;
  color: string;
  metalness: number;
  roughness: number;
  clearcoat: number;
  clearcoatRoughness: number;
  opacity: number;
  anisotropy: number;
  finish?: Finish;
}

export const defaultAppearance: Readonly<Appearance> = {
  color: '#c3ccd6',
  metalness: 0.15,
  roughness: 0.55,
  clearcoat: 0,
  clearcoatRoughness: 0.1,
  opacity: 1,
  anisotropy: 0,
};

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

// The base with the overrides applied: the finish first, then the colour,
// then explicit numbers (so that they win over the finish), then the name.
export function applyAppearance(base: Appearance, overrides?: AppearanceSpec | null): Appearance {
  if (!overrides) return base;
  const out: Appearance = { ...base };
  if (isFinish(overrides.finish)) {
    const f = finishes[overrides.finish];
    out.roughness = f.roughness;
    out.clearcoat = f.clearcoat;
    out.clearcoatRoughness = f.clearcoatRoughness;
    out.anisotropy = f.anisotropy;
    out.finish = overrides.finish;
  }
  const colour = parseColour(overrides.color);
  if (colour !== null) out.color = colour;
  for (const k of unitFields) {
    const v = overrides[k];
    if (typeof v === 'number' && Number.isFinite(v)) out[k] = clamp01(v);
  }
  if (typeof overrides.name === 'string' && overrides.name.trim() !== '') out.name = overrides.name.trim();
  return out;
}
