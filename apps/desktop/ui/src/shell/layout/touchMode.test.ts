import { describe, expect, it } from 'vitest';
import { UiStore } from '../../store/uiStore';
import { installTouchAutomation, kTouchSwitchMs, type TouchWindow } from './touchMode';

// A window whose pointer releases and timers the test drives.
function fakeWindow(coarse: boolean) {
  const listeners = new Set<(e: PointerEvent) => void>();
  const timers = new Map<number, { at: number; run: () => void }>();
  let now = 0;
  let next = 1;
  const win: TouchWindow = {
    matchMedia: (q) => ({ matches: coarse && q === '(pointer: coarse)' }),
    addEventListener: (_t, l) => listeners.add(l),
    removeEventListener: (_t, l) => listeners.delete(l),
    setTimeout: (run, ms) => (timers.set(next, { at: now + ms, run }), next++),
    clearTimeout: (id) => timers.delete(id),
  };
  return {
    win,
    release: (pointerType: string) => [...listeners].forEach((l) => l({ pointerType } as PointerEvent)),
    advance: (ms: number) => {
      now += ms;
      for (const [id, t] of [...timers]) if (t.at <= now) (timers.delete(id), t.run());
    },
    listening: () => listeners.size,
  };
}

describe('touch mode switching itself on', () => {
  it('a coarse pointer turns it on at start; a fixed or hand-set mode stays', () => {
    const s = new UiStore();
    installTouchAutomation(s, fakeWindow(true).win);
    expect(s.getState().touchMode).toBe(true);
    const fixed = new UiStore({ touchMode: false });
    const w = fakeWindow(true);
    installTouchAutomation(fixed, w.win);
    w.release('touch');
    w.advance(1000);
    expect(fixed.getState().touchMode).toBe(false);
  });

  it('in "auto" the first touch release turns it on after 350 ms; mouse releases and other preferences do not', () => {
    const cases: { pref: 'auto' | 'off'; pointers: string[]; handSet?: boolean; expected: boolean }[] = [
      { pref: 'auto', pointers: ['mouse', 'pen'], expected: false },
      { pref: 'auto', pointers: ['mouse', 'touch'], expected: true },
      { pref: 'off', pointers: ['touch'], expected: false },
      { pref: 'auto', pointers: ['touch'], handSet: true, expected: false },
    ];
    for (const c of cases) {
      const s = new UiStore({ prefs: { touchMode: c.pref } });
      const w = fakeWindow(false);
      installTouchAutomation(s, w.win);
      for (const p of c.pointers) w.release(p);
      if (c.handSet) s.setTouchMode(false);
      w.advance(kTouchSwitchMs - 1);
      expect(s.getState().touchMode).toBe(false);
      w.advance(1);
      expect(s.getState().touchMode, JSON.stringify(c)).toBe(c.expected);
      expect(w.listening()).toBe(c.pointers.includes('touch') ? 0 : 1);
    }
  });
});
