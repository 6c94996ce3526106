// Preferences between the page and the program: loaded once through
// `get_preferences`, every later change written back whole with
// `set_preferences` after 250 ms of quiet; the navigation preset and touch
// mode mirrored into view state; the theme preference on the page's root.
import { defaultPrefs, normalisePrefs, type NavPreset, type Prefs, type Theme } from '../../store/prefs';
import type { UiStore } from '../../store/uiStore';
import { type BridgeChannel, desktopChannel } from './uiBridge';

export interface PreferencesPort {
  load(): Promise<unknown>;
  save(prefs: Prefs): Promise<unknown>;
}

export function desktopPreferencesPort(channel: BridgeChannel = desktopChannel): PreferencesPort {
  return {
    load: () => channel.invoke('get_preferences', {}),
    save: (prefs) => channel.invoke('set_preferences', { prefs }),
  };
}

export const kPreferencesSaveDelayMs = 250;

export interface PreferencesSyncOptions {
  // Touch mode fixed by the host: the preference does not switch it.
  touchFixed?: boolean;
  delayMs?: number;
}

// Owned by the shell for the page's life: start() loads, dispose() stops
// listening (a pending save is dropped).
export class PreferencesSync {
  private loaded = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly store: UiStore,
    private readonly port: PreferencesPort,
    private readonly options: PreferencesSyncOptions = {},
  ) {
    this.unsubscribe = store.subscribe((s, previous) => {
      if (s.prefs !== previous.prefs) {
        this.mirror(s.prefs, previous.prefs);
        if (this.loaded) this.schedule();
      }
      if (this.loaded && s.view.navPreset !== previous.view.navPreset && s.view.navPreset !== s.prefs.navPreset) {
        store.setPrefs({ navPreset: s.view.navPreset as NavPreset });
      }
    });
    this.mirror(store.getState().prefs, null);
  }

  get isLoaded(): boolean {
    return this.loaded;
  }

  async start(): Promise<void> {
    try {
      const loaded = await this.port.load();
      const over = typeof loaded === 'object' && loaded !== null && !Array.isArray(loaded) ? loaded : {};
      const prefs = normalisePrefs({ ...defaultPrefs, ...this.store.getState().prefs, ...over });
      this.store.setPrefs(prefs);
      this.store.setView({ navPreset: prefs.navPreset });
    } catch {
      // The defaults stay.
    }
    this.loaded = true;
  }

  private mirror(prefs: Prefs, previous: Prefs | null): void {
    if (this.store.getState().view.navPreset !== prefs.navPreset && prefs.navPreset !== previous?.navPreset) {
      this.store.setView({ navPreset: prefs.navPreset });
    }
    if (!this.options.touchFixed && prefs.touchMode !== previous?.touchMode && prefs.touchMode !== 'auto') {
      this.store.setTouchMode(prefs.touchMode === 'on');
    }
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.port.save(this.store.getState().prefs).catch(() => undefined);
    }, this.options.delayMs ?? kPreferencesSaveDelayMs);
  }

  dispose(): void {
    this.unsubscribe();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

// --- Theme ---

let themeSetHere = false;

// "light" or "dark" sets `data-theme` on the root element; "system" removes
// it only when this logic set it.
export function applyThemePreference(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'light' || theme === 'dark') {
    root.setAttribute('data-theme', theme);
    themeSetHere = true;
  } else if (themeSetHere) {
    root.removeAttribute('data-theme');
    themeSetHere = false;
  }
}

// The theme the viewer draws in: the root's attribute when it names one,
// else the system's colour scheme.
export function effectiveTheme(root: HTMLElement = document.documentElement): 'light' | 'dark' {
  const attr = root.getAttribute('data-theme');
  if (attr === 'light' || attr === 'dark') return attr;
  const dark = typeof window !== 'undefined' && window.matchMedia?.('(prefers-color-scheme: dark)').matches;
  return dark ? 'dark' : 'light';
}

// Keeps the root attribute in step with the preference and tells `onTheme`
// the effective theme whenever the attribute or the system scheme changes.
export function installThemeSync(store: UiStore, onTheme: (theme: 'light' | 'dark') => void, root: HTMLElement = document.documentElement): () => void {
  applyThemePreference(store.getState().prefs.theme, root);
  let last = effectiveTheme(root);
  onTheme(last);
  const check = () => {
    const now = effectiveTheme(root);
    if (now !== last) {
      last = now;
      onTheme(now);
    }
  };
  const unsubscribe = store.subscribe((s, p) => {
    if (s.prefs.theme !== p.prefs.theme) applyThemePreference(s.prefs.theme, root);
  });
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(check);
  observer?.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  const media = typeof window !== 'undefined' ? window.matchMedia?.('(prefers-color-scheme: dark)') : undefined;
  media?.addEventListener?.('change', check);
  return () => {
    unsubscribe();
    observer?.disconnect();
    media?.removeEventListener?.('change', check);
  };
}
