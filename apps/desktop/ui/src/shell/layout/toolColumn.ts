// A card centred over the viewport (the empty-part card) and the tool panel
// column at the viewport's top left: the card never covers an open panel.
// It stays centred where that clears the column, else it is centred in the
// room beside the column, else in the room below it; with no room for it
// at all it is not shown while the panel is open.
import { type RefObject, useLayoutEffect, useState } from 'react';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The space kept between the card and the column (the column's own inset).
export const kToolColumnGap = 12;

// The card's top-left corner in the viewport, or null when it cannot be
// shown clear of the column. `column` is relative to the viewport; an empty
// column (no panel drawn) is no obstacle.
export function placeClearOfColumn(area: { width: number; height: number }, card: { width: number; height: number }, column: Box | null): { left: number; top: number } | null {
  const centred = { left: (area.width - card.width) / 2, top: (area.height - card.height) / 2 };
  if (!column || column.width <= 0 || column.height <= 0) return centred;
  const right = column.left + column.width + kToolColumnGap;
  const bottom = column.top + column.height + kToolColumnGap;
  const clear = (p: { left: number; top: number }) =>
    p.left >= right || p.top >= bottom || p.left + card.width + kToolColumnGap <= column.left || p.top + card.height + kToolColumnGap <= column.top;
  if (clear(centred)) return centred;
  const besideRoom = area.width - kToolColumnGap - right;
  if (besideRoom >= card.width) return { left: right + (besideRoom - card.width) / 2, top: centred.top };
  const belowRoom = area.height - kToolColumnGap - bottom;
  if (belowRoom >= card.height) return { left: centred.left, top: bottom + (belowRoom - card.height) / 2 };
  return null;
}

// Keeps `card` (absolutely placed inside `area`) clear of `column` as any of
// the three changes size. Null until measured and while there is no room.
export function useClearOfColumn(area: RefObject<HTMLElement | null>, card: RefObject<HTMLElement | null>, column: HTMLElement | null, on: boolean): { left: number; top: number } | null {
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const a = area.current;
    const c = card.current;
    if (!on || !a || !c) return undefined;
    const update = () => {
      const ar = a.getBoundingClientRect();
      const cr = column?.isConnected ? column.getBoundingClientRect() : null;
      const next = placeClearOfColumn(
        { width: ar.width, height: ar.height },
        { width: c.offsetWidth, height: c.offsetHeight },
        cr ? { left: cr.left - ar.left, top: cr.top - ar.top, width: cr.width, height: cr.height } : null,
      );
      setPlace((old) => (old && next && old.left === next.left && old.top === next.top ? old : next));
    };
    update();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(update);
    for (const el of [a, c, column]) if (el) observer.observe(el);
    return () => observer.disconnect();
  }, [area, card, column, on]);
  return place;
}
