// A scripted program for the service tests: commands answer when the test
// says so, events are sent by the test, and the order of listens and
// invokes is recorded.
import type { BridgeEvent } from '../../bridge/bridge';
import type { ServiceChannel } from './serviceChannel';

interface Pending {
  name: string;
  args?: Record<string, unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export class TestChannel implements ServiceChannel {
  readonly order: string[] = [];
  readonly pending: Pending[] = [];
  private handlers = new Map<string, ((e: BridgeEvent) => void)[]>();
  // Commands answered at once: a value, or a function of the arguments
  // (throwing rejects).
  readonly answers = new Map<string, unknown>();

  listen = async (event: string, handler: (e: BridgeEvent) => void) => {
    this.order.push(`listen ${event}`);
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
    return () => this.handlers.set(event, (this.handlers.get(event) ?? []).filter((h) => h !== handler));
  };

  invoke = (name: string, args?: Record<string, unknown>) => {
    this.order.push(`invoke ${name}`);
    if (this.answers.has(name)) {
      const a = this.answers.get(name);
      try {
        return Promise.resolve(typeof a === 'function' ? (a as (x?: Record<string, unknown>) => unknown)(args) : a);
      } catch (e) {
        return Promise.reject(e);
      }
    }
    return new Promise<unknown>((resolve, reject) => this.pending.push({ name, args, resolve, reject }));
  };

  emit(event: string, payload: unknown): void {
    for (const h of this.handlers.get(event) ?? []) h({ event, payload });
  }

  // The oldest unanswered call of this command.
  take(name: string): Pending {
    const i = this.pending.findIndex((p) => p.name === name);
    if (i < 0) throw new Error(`no pending ${name}`);
    return this.pending.splice(i, 1)[0];
  }
}

export const flush = async (): Promise<void> => {
  for (let i = 0; i < 5; i++) await new Promise<void>((r) => setTimeout(r, 0));
};
