// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Prefs } from '../../store/prefs';
import { UiStore } from '../../store/uiStore';
import { applyThemePreference, effectiveTheme, installThemeSync, PreferencesSync } from './preferences';

const flush = () => new Promise<void>((r) => queueMicrotask(r));

function port(loaded: unknown, fail = false) {
  const saves: Prefs[] = [];
  return {
    saves,
    port: {
      load: () => (fail ? Promise.reject(new Error('no file')) : Promise.resolve(loaded)),
      save: async (p: Prefs) => {
        saves.push(p);
        throw new Error('disk full'); // a failed save is ignored
      },
    },
  };
}

describe('preferences', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('writes nothing before the load and one record for changes within 250 ms', async () => {
    const store = new UiStore();
    const p = port({ units: 'in', decimals: 9, navPreset: 'fusion', bogus: 1 });
    const sync = new PreferencesSync(store, p.port);
    store.setPrefs({ decimals: 3 }); // before the load: not written
    await sync.start();
    expect(store.getState().prefs).toMatchObject({ units: 'in', decimals: 6, navPreset: 'fusion' });
    expect(store.getState().prefs).not.toHaveProperty('bogus');
    expect(store.getState().view.navPreset).toBe('fusion');
    vi.advanceTimersByTime(1000);
    expect(p.saves).toEqual([]);

    store.setPrefs({ decimals: 1 });
    vi.advanceTimersByTime(100);
    store.setPrefs({ units: 'mm' });
    vi.advanceTimersByTime(200);
    store.setPrefs({ theme: 'dark' });
    vi.advanceTimersByTime(249);
    expect(p.saves).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(p.saves).toHaveLength(1);
    expect(p.saves[0]).toMatchObject({ decimals: 1, units: 'mm', theme: 'dark' });
    await flush();
    sync.dispose();
  });

  it('a failed load leaves the defaults and still starts writing', async () => {
    const store = new UiStore();
    const p = port(null, true);
    const sync = new PreferencesSync(store, p.port);
    await sync.start();
    expect(store.getState().prefs.units).toBe('mm');
    store.setPrefs({ units: 'cm' });
    vi.advanceTimersByTime(250);
    expect(p.saves.map((s) => s.units)).toEqual(['cm']);
    sync.dispose();
  });

  it('the navigation preset follows both ways, the view only after the load', async () => {
    const store = new UiStore();
    let release: (v: unknown) => void = () => undefined;
    const sync = new PreferencesSync(store, { load: () => new Promise((r) => (release = r)), save: async () => undefined });
    const started = sync.start();
    store.setView({ navPreset: 'onshape' });
    expect(store.getState().prefs.navPreset).toBe('solidworks');
    release({ navPreset: 'inventor' });
    await started;
    expect(store.getState().view.navPreset).toBe('inventor');
    store.setView({ navPreset: 'tinkercad' });
    expect(store.getState().prefs.navPreset).toBe('tinkercad');
    store.setPrefs({ navPreset: 'fusion' });
    expect(store.getState().view.navPreset).toBe('fusion');
    sync.dispose();
  });

  it('touch mode follows "on" and "off" unless the host fixed it', async () => {
    const free = new UiStore();
    const s1 = new PreferencesSync(free, port({ touchMode: 'on' }).port);
    await s1.start();
    expect(free.getState().touchMode).toBe(true);
    free.setPrefs({ touchMode: 'off' });
    expect(free.getState().touchMode).toBe(false);
    const fixed = new UiStore({ touchMode: false });
    const s2 = new PreferencesSync(fixed, port({ touchMode: 'on' }).port, { touchFixed: true });
    await s2.start();
    expect(fixed.getState().touchMode).toBe(false);
    s1.dispose();
    s2.dispose();
  });
});

describe('theme', () => {
  it('sets data-theme for light and dark and removes only what it set', async () => {
    const root = document.createElement('html');
    root.setAttribute('data-theme', 'dark');
    applyThemePreference('system', root);
    expect(root.getAttribute('data-theme')).toBe('dark'); // not set here
    const store = new UiStore();
    const seen: string[] = [];
    const stop = installThemeSync(store, (t) => seen.push(t), root);
    store.setPrefs({ theme: 'light' });
    expect(root.getAttribute('data-theme')).toBe('light');
    store.setPrefs({ theme: 'system' });
    expect(root.hasAttribute('data-theme')).toBe(false);
    expect(effectiveTheme(root)).toBe('light');
    await flush();
    store.setPrefs({ theme: 'dark' });
    await flush();
    expect(seen).toEqual(['dark', 'light', 'dark']);
    stop();
  });
});
