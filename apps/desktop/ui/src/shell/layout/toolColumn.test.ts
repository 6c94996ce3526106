import { describe, expect, it } from 'vitest';
import { placeClearOfColumn } from './toolColumn';

describe('a centred card and the tool panel column', () => {
  const card = { width: 360, height: 130 };
  it('stays centred where that is clear, else moves beside or below the column, else is not shown', () => {
    const cases: [string, { width: number; height: number }, { left: number; top: number; width: number; height: number } | null, { left: number; top: number } | null][] = [
      ['no panel', { width: 728, height: 640 }, null, { left: 184, top: 255 }],
      ['a column with nothing drawn', { width: 728, height: 640 }, { left: 12, top: 12, width: 0, height: 0 }, { left: 184, top: 255 }],
      ['wide viewport: centred is clear', { width: 1500, height: 640 }, { left: 12, top: 12, width: 310, height: 400 }, { left: 570, top: 255 }],
      ['short panel: centred is below it', { width: 728, height: 640 }, { left: 12, top: 12, width: 310, height: 100 }, { left: 184, top: 255 }],
      // Centred in the 382 px between the column (+12) and the right edge (−12).
      ['beside the column', { width: 728, height: 640 }, { left: 12, top: 12, width: 310, height: 400 }, { left: 345, top: 255 }],
      ['exactly room beside', { width: 706, height: 640 }, { left: 12, top: 12, width: 310, height: 600 }, { left: 334, top: 255 }],
      // Too narrow beside: centred across, in the room under the column.
      ['below the column', { width: 560, height: 640 }, { left: 12, top: 12, width: 310, height: 300 }, { left: 100, top: 411 }],
      ['no room anywhere', { width: 560, height: 640 }, { left: 12, top: 12, width: 310, height: 600 }, null],
    ];
    for (const [what, area, column, expected] of cases) expect(placeClearOfColumn(area, card, column), what).toEqual(expected);
  });

  it('a placed card never comes within the gap of the column', () => {
    for (let width = 400; width <= 1600; width += 40) {
      for (let height = 300; height <= 900; height += 50) {
        for (const column of [{ left: 12, top: 12, width: 280, height: 180 }, { left: 12, top: 12, width: 360, height: height - 24 }]) {
          const p = placeClearOfColumn({ width, height }, card, column);
          if (!p) continue;
          const apart =
            p.left >= column.left + column.width + 12 || p.top >= column.top + column.height + 12 || p.left + card.width + 12 <= column.left || p.top + card.height + 12 <= column.top;
          expect(apart, `${width} × ${height}, column ${column.width} × ${column.height}: ${JSON.stringify(p)}`).toBe(true);
        }
      }
    }
  });
});
