// The one slot in which the feature editor, while it edits an extrude,
// publishes what the extrude canvas in the viewport reads and writes.
import { useSyncExternalStore } from 'react';
import type { Expr } from '../../expr/expr';

export interface ExtrudeCanvasState {
  modelId: string;
  sketchId: string | null;
  distance: Expr | undefined;
  direction: string | undefined;
  through: boolean;
  set(field: string, value: unknown): void;
  ok(): void;
  cancel(): void;
  busy: boolean;
  blocked: boolean;
}

let current: ExtrudeCanvasState | null = null;
const listeners = new Set<() => void>();

export const extrudeCanvasSlot = {
  get: () => current,
  publish(state: ExtrudeCanvasState | null) {
    current = state;
    for (const l of [...listeners]) l();
  },
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};

export function useExtrudeCanvasState(): ExtrudeCanvasState | null {
  return useSyncExternalStore(extrudeCanvasSlot.subscribe, extrudeCanvasSlot.get);
}
