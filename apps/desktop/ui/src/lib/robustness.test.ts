// Seeded random inputs for every reader of outside input (expression
// texts, stored preferences, web storage): each answers with its own
// errors, never another exception. The seed is printed with a failure.
import { describe, expect, it } from 'vitest';
import { evaluateParameters, tryEvaluate } from '../expr/expr';
import { normalisePrefs, parseLength } from '../store/prefs';
import { RecentFilesStore } from '../ui/recentFiles';

function generator(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(list: readonly T[]): T => list[int(list.length)];
  return { next, int, pick };
}

const kSeed = 7501;
const pieces = ['1', '2.5', '.5', '5.', '1e3', '1e', 'pi', 'w', 'h', 'sqrt(', 'min(', 'atan2(', ')', '(', ',', '+', '-', '*', '/', '^', ' ', 'in', 'mm', '"', "'", '$', 'é', '\u0000', '9'.repeat(400), '😀'];

describe('outside input (seed 7501)', () => {
  it('expression texts and lengths give a value or an error text', () => {
    const g = generator(kSeed);
    for (let round = 0; round < 2000; ++round) {
      const text = Array.from({ length: g.int(12) }, () => g.pick(pieces)).join('');
      try {
        const r = tryEvaluate(text, { w: 2, h: 3 });
        expect(r.ok ? Number.isFinite(r.value) : typeof r.error === 'string').toBe(true);
        parseLength(text, g.pick(['mm', 'in'] as const));
      } catch (e) {
        throw new Error(`seed ${kSeed} round ${round} ${JSON.stringify(text)}: ${String(e)}`);
      }
    }
  });

  it('parameter graphs of random references end with every name valued or in error', () => {
    const g = generator(kSeed + 1);
    for (let round = 0; round < 300; ++round) {
      const names = Array.from({ length: 1 + g.int(8) }, (_, i) => `p${i}`);
      const params = names.map((name) => ({
        name,
        value: g.next() < 0.2 ? g.int(10) : Array.from({ length: 1 + g.int(3) }, () => g.pick([...names, '1', 'x', '0'])).join(g.pick(['+', '/', '*'])),
      }));
      const r = evaluateParameters(params);
      for (const n of new Set(names)) expect(r.values.has(n) !== r.errors.has(n), `seed ${kSeed + 1} round ${round} ${n}`).toBe(true);
    }
  });

  it('stored preferences of any shape normalise to a full record', () => {
    const g = generator(kSeed + 2);
    const anything = (depth: number): unknown => {
      switch (g.int(depth > 2 ? 5 : 7)) {
        case 0:
          return g.pick([null, true, false, 0, -1, 1e308, Number.NaN, 9.6, 3600.4]);
        case 1:
          return g.pick(['', 'mm', 'in', 'dark', 'custom', 'x'.repeat(100)]);
        case 2:
          return g.int(10);
        case 3:
          return undefined;
        case 4:
          return 'steel';
        case 5:
          return Array.from({ length: g.int(4) }, () => anything(depth + 1));
        default:
          return Object.fromEntries(
            Array.from({ length: g.int(6) }, () => [
              g.pick(['units', 'decimals', 'keymap', 'overrides', 'preset', 'customMaterials', 'name', 'density', 'appearance', 'color', '__proto__']),
              anything(depth + 1),
            ]),
          );
      }
    };
    for (let round = 0; round < 3000; ++round) {
      const p = normalisePrefs(anything(0));
      expect(Object.keys(p)).toHaveLength(16);
      expect(Number.isFinite(p.decimals) && p.decimals >= 0 && p.decimals <= 6, `seed ${kSeed + 2} round ${round}`).toBe(true);
    }
  });

  it('web storage of any text gives a list of well-formed entries', () => {
    const g = generator(kSeed + 3);
    const texts = ['[', ']', '{', '}', '"path"', ':', '"/a"', ',', '"name"', '"n"', '"openedAt"', '1', 'null', 'true', '"x"'];
    for (let round = 0; round < 3000; ++round) {
      const text = Array.from({ length: g.int(20) }, () => g.pick(texts)).join('');
      const storage = { getItem: () => text, setItem: () => undefined, removeItem: () => undefined } as unknown as Storage;
      const list = new RecentFilesStore('lumovessa.recent', { storage }).list();
      for (const e of list) expect(typeof e.path === 'string' && e.path !== '' && typeof e.openedAt === 'number', `seed ${kSeed + 3} round ${round}`).toBe(true);
    }
  });
});
