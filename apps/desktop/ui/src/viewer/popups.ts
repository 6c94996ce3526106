// Shared behaviour of the pop-ups over the viewport: they close on Escape,
// on a press outside them, when the window loses the focus and when it is
// resized; each is laid out invisibly first, measured, then moved to lie
// inside the window with a 4 px margin.
import { type RefObject, useEffect, useLayoutEffect, useState } from 'react';
import type { CommandRecord } from '../workbench/commands';

export const kPopupMargin = 4;

export function keepInside(left: number, top: number, width: number, height: number, view: { width: number; height: number }): { left: number; top: number } {
  return {
    left: Math.max(kPopupMargin, Math.min(left, view.width - width - kPopupMargin)),
    top: Math.max(kPopupMargin, Math.min(top, view.height - height - kPopupMargin)),
  };
}

// The place of a pop-up whose wanted top-left corner is given: null until
// it has been measured.
export function usePlacement(ref: RefObject<HTMLElement | null>, left: number, top: number): { left: number; top: number } | null {
  const [placed, setPlaced] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPlaced(keepInside(left, top, el.offsetWidth, el.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
  }, [ref, left, top]);
  return placed;
}

export function useDismiss(ref: RefObject<HTMLElement | null>, onClose: () => void, options: { escape?: boolean; ignoreSelector?: string } = {}): void {
  useEffect(() => {
    const down = (e: PointerEvent) => {
      const t = e.target as Element | null;
      if (ref.current && t && ref.current.contains(t)) return;
      if (options.ignoreSelector && t?.closest?.(options.ignoreSelector)) return;
      onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && options.escape !== false) {
        e.stopPropagation();
        onClose();
      }
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('keydown', key, true);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [ref, onClose, options.escape, options.ignoreSelector]);
}

// The command registry as the pop-ups read it.
export interface Commands {
  byId: ReadonlyMap<string, CommandRecord>;
}

export const commandTitle = (c: CommandRecord) => c.title.replace(/…$/, '');
