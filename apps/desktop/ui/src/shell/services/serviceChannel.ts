// What the account, update and version stores and the AI-assistants dialog
// use of the program: its commands and events (the bridge in the window, a
// fake in tests), and how their failures are put into words.
import type { BridgeEvent, Unlisten } from '../../bridge/bridge';
import type { LogLevel } from '../../app/ports';

export interface ServiceChannel {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<Unlisten>;
}

export type ServiceLog = (level: LogLevel, message: string) => void;

// A failure of a service command as these wrappers see it: the code when
// the rejection carries one, and the text (the error's own message when it
// is an error object, else its string form; a hint is not part of it).
export interface ServiceFailure {
  code?: string;
  message: string;
}

export function serviceFailure(e: unknown): ServiceFailure {
  if (typeof e === 'object' && e !== null) {
    const o = e as { code?: unknown; message?: unknown };
    const message = typeof o.message === 'string' ? o.message : String(e);
    return typeof o.code === 'string' ? { code: o.code, message } : { message };
  }
  return { message: String(e) };
}

export const serviceText = (e: unknown): string => serviceFailure(e).message;

// A tiny observable value: the stores' state, read by components through
// `useSyncExternalStore`.
export class Observable<T> {
  private listeners = new Set<() => void>();
  constructor(protected state: T) {}

  getState = (): T => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  protected set(next: T): void {
    this.state = next;
    for (const l of [...this.listeners]) l();
  }
}
