// Touch mode switching itself on: a coarse pointer turns it on at start;
// with the preference "auto" the first touch release turns it on a moment
// later. Neither overrides touch mode fixed by the host or set by hand.
import type { UiStore } from '../../store/uiStore';

export const kTouchSwitchMs = 350;

export interface TouchWindow {
  matchMedia?(query: string): { matches: boolean };
  addEventListener(type: 'pointerup', listener: (e: PointerEvent) => void, capture: boolean): void;
  removeEventListener(type: 'pointerup', listener: (e: PointerEvent) => void, capture: boolean): void;
  setTimeout(run: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

export function installTouchAutomation(store: UiStore, win: TouchWindow): () => void {
  if (store.getState().touchModeManual) return () => undefined;
  if (win.matchMedia?.('(pointer: coarse)').matches) store.setTouchMode(true, false);
  let timer: number | null = null;
  const up = (e: PointerEvent) => {
    if (e.pointerType !== 'touch') return;
    win.removeEventListener('pointerup', up, true);
    timer = win.setTimeout(() => {
      timer = null;
      const s = store.getState();
      if (s.prefs.touchMode === 'auto' && !s.touchMode) store.setTouchMode(true, false);
    }, kTouchSwitchMs);
  };
  win.addEventListener('pointerup', up, true);
  return () => {
    win.removeEventListener('pointerup', up, true);
    if (timer !== null) win.clearTimeout(timer);
  };
}
