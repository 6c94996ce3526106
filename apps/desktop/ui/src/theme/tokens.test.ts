import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { styleTokens } from './tokens';

const css = readFileSync(resolve(__dirname, 'tokens.css'), 'utf8');

// The declarations of one rule of the style sheet, name → value.
function block(selector: string): Map<string, string> {
  const start = css.indexOf(selector + ' {');
  expect(start).toBeGreaterThanOrEqual(0);
  const body = css.slice(start + selector.length + 2, css.indexOf('}', start));
  const out = new Map<string, string>();
  for (const m of body.matchAll(/(--sk-[a-z0-9-]+):\s*([^;]+);/g)) out.set(m[1], m[2].replace(/\s+/g, ' ').trim());
  return out;
}

describe('style tokens', () => {
  it('the style sheet carries every token with its light and dark value, under both dark rules', () => {
    const light = block(':root');
    const dark = block(":root[data-theme='dark']");
    const system = block(":root:not([data-theme='light'])");
    expect(styleTokens).toHaveLength(38);
    for (const t of styleTokens) {
      expect(light.get(t.name), t.name).toBe(t.light);
      expect(dark.get(t.name), t.name).toBe(t.dark);
      expect(system.get(t.name), t.name).toBe(t.dark);
    }
    expect(dark.size).toBe(styleTokens.length);
  });
});
