// Runs before each unit test file. The files of a worker share it (see
// `isolate` in vite.config.ts): the packages under node_modules are loaded
// once and the files of one environment share its document. What the page's
// own code holds is made anew for each file: its modules are loaded again
// here, and what a file leaves behind in the document, the storage, the
// global scope, the timers and the listeners of the window and document is
// removed when it ends, as a worker of its own would have ended with it.
import { afterAll, vi } from 'vitest';

vi.resetModules();

type Scope = typeof globalThis & Record<PropertyKey, unknown>;
const scope = globalThis as Scope;
const globalsBefore = new Set(Reflect.ownKeys(scope));

// Timers and animation frames still pending at the end of a file would run
// in the next one, against code and a document it does not know.
const realTimers = {
  setTimeout: scope.setTimeout,
  setInterval: scope.setInterval,
  requestAnimationFrame: scope.requestAnimationFrame as typeof globalThis.requestAnimationFrame | undefined,
};
const pendingTimeouts = new Set<ReturnType<typeof setTimeout>>();
const pendingIntervals = new Set<ReturnType<typeof setInterval>>();
const pendingFrames = new Set<number>();
scope.setTimeout = ((handler: (...args: unknown[]) => void, ms?: number, ...args: unknown[]) => {
  const id = realTimers.setTimeout(
    (...a: unknown[]) => {
      pendingTimeouts.delete(id);
      handler(...a);
    },
    ms,
    ...args,
  );
  pendingTimeouts.add(id);
  return id;
}) as typeof setTimeout;
scope.setInterval = ((handler: (...args: unknown[]) => void, ms?: number, ...args: unknown[]) => {
  const id = realTimers.setInterval(handler, ms, ...args);
  pendingIntervals.add(id);
  return id;
}) as typeof setInterval;
if (realTimers.requestAnimationFrame) {
  const raf = realTimers.requestAnimationFrame;
  scope.requestAnimationFrame = (callback: FrameRequestCallback) => {
    const id = raf((t) => {
      pendingFrames.delete(id);
      callback(t);
    });
    pendingFrames.add(id);
    return id;
  };
}

// Listeners a file's code put on the window, the document or its root
// elements, which outlive the file's own elements.
const realAddEventListener = typeof EventTarget === 'undefined' ? undefined : EventTarget.prototype.addEventListener;
const lasting: [EventTarget, string, EventListenerOrEventListenerObject, boolean | EventListenerOptions | undefined][] = [];
const isLasting = (target: EventTarget) =>
  typeof document !== 'undefined' && (target === scope || target === document || target === document.documentElement || target === document.head || target === document.body);
if (realAddEventListener) {
  EventTarget.prototype.addEventListener = function (this: EventTarget, type, listener, options) {
    if (listener && isLasting(this)) lasting.push([this, type, listener, options]);
    return realAddEventListener.call(this, type, listener, options);
  };
}

afterAll(() => {
  vi.useRealTimers();
  for (const id of pendingTimeouts) clearTimeout(id);
  for (const id of pendingIntervals) clearInterval(id);
  if (typeof cancelAnimationFrame !== 'undefined') for (const id of pendingFrames) cancelAnimationFrame(id);
  scope.setTimeout = realTimers.setTimeout;
  scope.setInterval = realTimers.setInterval;
  if (realTimers.requestAnimationFrame) scope.requestAnimationFrame = realTimers.requestAnimationFrame;
  if (realAddEventListener) EventTarget.prototype.addEventListener = realAddEventListener;
  for (const [target, type, listener, options] of lasting) target.removeEventListener(type, listener, options);
  for (const key of Reflect.ownKeys(scope)) {
    if (!globalsBefore.has(key) && Object.getOwnPropertyDescriptor(scope, key)?.configurable) delete scope[key];
  }
  if (typeof document !== 'undefined') {
    const root = document.documentElement;
    for (const name of root.getAttributeNames()) root.removeAttribute(name);
    for (const name of document.body.getAttributeNames()) document.body.removeAttribute(name);
    document.head.replaceChildren();
    document.body.replaceChildren();
    localStorage.clear();
    sessionStorage.clear();
  }
});
