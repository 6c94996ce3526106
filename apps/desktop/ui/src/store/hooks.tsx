// Components read the UI store through selector hooks below one
// UiStoreProvider. A selector hook re-renders its component when the
// selected value changes. Inside an inactive activity scope (a closed side
// pane) hooks keep their last value and hold no subscription; when the
// scope turns active they subscribe anew and re-read the store at once.
import { createContext, type ReactNode, useCallback, useContext, useMemo, useRef, useSyncExternalStore } from 'react';
import { isMacPlatform } from '../ui/format';
import { type Keymap, resolveKeymap } from './keymap';
import type { UiState, UiStore } from './uiStore';

const StoreContext = createContext<UiStore | null>(null);
const ActivityContext = createContext<boolean>(true);

export const kOutsideProviderMessage = 'useUi* must be used inside <UiStoreProvider> (AppShell provides one)';

export function UiStoreProvider({ store, children }: { store: UiStore; children: ReactNode }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function ActivityScope({ active, children }: { active: boolean; children: ReactNode }) {
  return <ActivityContext.Provider value={active}>{children}</ActivityContext.Provider>;
}

// The store itself, for its actions.
export function useUiStore(): UiStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error(kOutsideProviderMessage);
  return store;
}

export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && Object.is((a as never)[k], (b as never)[k]));
}

const noSubscription = () => () => undefined;

export function useUi<T>(selector: (state: UiState) => T, isEqual: (a: T, b: T) => boolean = Object.is): T {
  const store = useUiStore();
  const active = useContext(ActivityContext);
  const last = useRef<{ value: T } | null>(null);
  const subscribe = useCallback(
    (onChange: () => void) => (active ? store.subscribe(() => onChange()) : noSubscription()),
    [store, active],
  );
  const snapshot = () => {
    if (!active && last.current) return last.current.value;
    const next = selector(store.getState());
    if (last.current && isEqual(last.current.value, next)) return last.current.value;
    last.current = { value: next };
    return next;
  };
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

// The keyboard map of the user's preference on this platform: the keys
// that shortcuts run and that tooltips and hints name.
export function useKeymap(): Keymap {
  const pref = useUi((s) => s.prefs.keymap);
  return useMemo(() => resolveKeymap(pref, isMacPlatform()), [pref]);
}

// A selector hook for pieces that also work without a store (they get
// undefined there instead of failing).
export function useOptionalUi<T>(selector: (state: UiState) => T): T | undefined {
  const store = useContext(StoreContext);
  const subscribe = useCallback((onChange: () => void) => (store ? store.subscribe(() => onChange()) : () => undefined), [store]);
  const last = useRef<{ value: T | undefined } | null>(null);
  const snapshot = () => {
    const next = store ? selector(store.getState()) : undefined;
    if (last.current && Object.is(last.current.value, next)) return last.current.value;
    last.current = { value: next };
    return next;
  };
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
