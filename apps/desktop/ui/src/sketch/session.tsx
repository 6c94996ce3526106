// The sketch editing session of the window: while the UI store names a
// sketch to edit, one `SketchEditor` wired to the part controller, with the
// confirm and cancel of the session. Overlay, panel and commands read it
// through `useSketchSession` (inside the provider) or `sketchSessionOf`.
import { createContext, type ReactNode, useContext, useRef, useSyncExternalStore } from 'react';
import type { ParameterValues } from '../expr/expr';
import type { SketchSession } from '../store/uiStore';
import type { UiStore } from '../store/uiStore';
import type { SketchEditor } from './SketchEditor';
import type { SketchEditorState } from './types';

export interface SketchSessionValue {
  session: SketchSession;
  controller: SketchEditor;
  title: string;
  isNew: boolean;
  // The part's parameter environment.
  env: { params: readonly unknown[]; values: ParameterValues['values']; errors: ParameterValues['errors'] };
  committing: boolean;
  error: string | null;
  notice: string | null;
  commit(): Promise<boolean>;
  cancel(): void;
}

export const SketchSessionContext = createContext<SketchSessionValue | null>(null);

// The open session, or null while no sketch is being edited.
export function useSketchSession(): SketchSessionValue | null {
  return useContext(SketchSessionContext);
}

// The session of a window's store, for code outside the component tree
// (the command registry, the keyboard).
const sessions = new WeakMap<UiStore, SketchSessionValue | null>();
export const sketchSessionOf = (store: UiStore): SketchSessionValue | null => sessions.get(store) ?? null;
export const setSketchSessionOf = (store: UiStore, value: SketchSessionValue | null): void => {
  sessions.set(store, value);
};

// A selector over the editor's state; re-renders when the selected value
// changes (by identity).
export function useSketchState<T>(editor: SketchEditor, selector: (s: SketchEditorState) => T): T {
  const last = useRef<{ state: SketchEditorState; value: T } | null>(null);
  const snapshot = () => {
    const state = editor.getState();
    if (last.current && last.current.state === state) return last.current.value;
    const value = selector(state);
    if (last.current && Object.is(last.current.value, value)) {
      last.current = { state, value: last.current.value };
      return last.current.value;
    }
    last.current = { state, value };
    return value;
  };
  return useSyncExternalStore(editor.subscribe, snapshot, snapshot);
}

export function SketchSessionProvider({ value, children }: { value: SketchSessionValue | null; children: ReactNode }) {
  return <SketchSessionContext.Provider value={value}>{children}</SketchSessionContext.Provider>;
}
