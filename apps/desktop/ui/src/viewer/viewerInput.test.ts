// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ViewerEngine } from './ViewerEngine';
import { type PointerInterceptor, ViewerInput } from './viewerInput';

// Just enough of the engine for presses on the canvas to reach the
// interceptor: no bodies, no section handle, no magnifier.
function fakeEngine() {
  const container = document.createElement('div');
  const canvas = document.createElement('canvas');
  container.appendChild(canvas);
  document.body.appendChild(container);
  const released: number[] = [];
  canvas.setPointerCapture = () => undefined;
  canvas.releasePointerCapture = (id: number) => void released.push(id);
  const engine = {
    options: { navPreset: 'solidworks', gestures: {} },
    container,
    canvas,
    controls: { mouseButtons: { left: 0, middle: 0, right: 0, wheel: 0 }, truckSpeed: 1, active: false },
    projection: 'persp',
    bodies: new Map(),
    lastPointerKind: 'mouse',
    disposed: false,
    clearHover: vi.fn(),
    emit: () => undefined,
    getMagnifier: () => null,
    handleScreen: () => null,
    finishAnimations: () => undefined,
    pivotAt: () => undefined,
    selectAt: vi.fn(),
  };
  return { engine: engine as unknown as ViewerEngine, canvas, released, container };
}

function pointer(target: Element, type: 'pointerdown' | 'pointermove' | 'pointerup' | 'pointercancel', x: number, y: number, id = 1): void {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: type === 'pointerup' ? 0 : 1 });
  Object.defineProperty(e, 'pointerId', { value: id });
  Object.defineProperty(e, 'pointerType', { value: 'mouse' });
  target.dispatchEvent(e);
}

// An interceptor that takes every press and writes down what it was given.
function recorder(name: string, log: string[]): PointerInterceptor {
  return {
    down: () => (log.push(`${name} down`), true),
    move: (i) => void (i.pressed && log.push(`${name} move`)),
    up: () => void log.push(`${name} up`),
    cancel: () => void log.push(`${name} cancel`),
  };
}

describe('pointer interceptors', () => {
  let cleanup: () => void = () => undefined;
  afterEach(() => cleanup());
  const setup = () => {
    const f = fakeEngine();
    const input = new ViewerInput(f.engine);
    cleanup = () => f.container.remove();
    const log: string[] = [];
    const click = () => {
      pointer(f.canvas, 'pointerdown', 10, 10);
      pointer(f.canvas, 'pointerup', 10, 10);
    };
    return { ...f, input, log, click };
  };

  it('each user removes only its own: the one installed later keeps the pointer when an earlier one leaves', () => {
    const { input, log, click } = setup();
    const releaseEdit = input.setPointerInterceptor(recorder('edit', log));
    const releaseDialog = input.setPointerInterceptor(recorder('dialog', log));
    // The earlier user ends after the later one was installed.
    releaseEdit();
    click();
    expect(log).toEqual(['dialog down', 'dialog up']);
    releaseDialog();
    expect(input.interceptor).toBeNull();
  });

  it('removing the newest hands the pointer back to the one below; stale removals change nothing', () => {
    const { input, log, click } = setup();
    const a = recorder('a', log);
    const releaseA = input.setPointerInterceptor(a);
    const releaseB = input.setPointerInterceptor(recorder('b', log));
    releaseB();
    releaseB();
    expect(input.interceptor).toBe(a);
    click();
    expect(log).toEqual(['a down', 'a up']);
    // The same object installed again is a new installation: the first
    // removal does not remove the second.
    const again = input.setPointerInterceptor(a);
    releaseA();
    expect(input.interceptor).toBe(a);
    again();
    expect(input.interceptor).toBeNull();
  });

  it('a drag in progress is cancelled only when its own interceptor goes or is covered', () => {
    const { input, log, canvas, released } = setup();
    const releaseA = input.setPointerInterceptor(recorder('a', log));
    const releaseB = input.setPointerInterceptor(recorder('b', log));
    pointer(canvas, 'pointerdown', 10, 10, 7);
    // The covered one leaves: b's drag goes on.
    releaseA();
    pointer(canvas, 'pointermove', 12, 10, 7);
    expect(log).toEqual(['b down', 'b move']);
    expect(released).toEqual([]);
    // b leaves mid-drag: cancelled, the capture released, and the rest of
    // the drag goes nowhere.
    releaseB();
    pointer(canvas, 'pointermove', 14, 10, 7);
    pointer(canvas, 'pointerup', 14, 10, 7);
    expect(log).toEqual(['b down', 'b move', 'b cancel']);
    expect(released).toEqual([7]);

    // Installing over a drag in progress cancels that drag.
    log.length = 0;
    const releaseC = input.setPointerInterceptor(recorder('c', log));
    pointer(canvas, 'pointerdown', 10, 10, 8);
    input.setPointerInterceptor(recorder('d', log));
    expect(log).toEqual(['c down', 'c cancel']);
    expect(released).toEqual([7, 8]);
    releaseC();
    expect(log).toEqual(['c down', 'c cancel']);
  });

  it('null removes every interceptor', () => {
    const { input, log } = setup();
    const release = input.setPointerInterceptor(recorder('a', log));
    input.setPointerInterceptor(recorder('b', log));
    input.setPointerInterceptor(null);
    expect(input.interceptor).toBeNull();
    release();
    expect(input.interceptor).toBeNull();
  });
});

describe('the pointer over the canvas', () => {
  it('is found where it stood once a pop-up over it has gone, before the canvas hears it come back', () => {
    const f = fakeEngine();
    const input = new ViewerInput(f.engine);
    const panel = document.createElement('div');
    document.body.appendChild(panel);
    const hit = Object.getOwnPropertyDescriptor(document, 'elementFromPoint');
    let top: Element = f.canvas;
    Object.defineProperty(document, 'elementFromPoint', { configurable: true, value: () => top });
    const leave = (target: Element) => target.dispatchEvent(new MouseEvent('pointerleave'));
    try {
      pointer(f.canvas, 'pointermove', 30, 20);
      expect(input.pointer()).toEqual({ inside: true, x: 30, y: 20 });
      // The palette's backdrop comes over the pointer, then goes again.
      top = panel;
      leave(f.canvas);
      expect(input.pointer().inside).toBe(false);
      top = f.canvas;
      expect(input.pointer()).toEqual({ inside: true, x: 30, y: 20 });
      // A pointer that moved off the canvas onto a panel stays off it, and
      // one that left the page is looked for nowhere.
      pointer(panel, 'pointermove', 500, 20);
      top = panel;
      expect(input.pointer().inside).toBe(false);
      pointer(panel, 'pointermove', 40, 25);
      leave(document.documentElement);
      top = f.canvas;
      expect(input.pointer().inside).toBe(false);
    } finally {
      if (hit) Object.defineProperty(document, 'elementFromPoint', hit);
      else delete (document as { elementFromPoint?: unknown }).elementFromPoint;
      input.dispose();
      panel.remove();
      f.container.remove();
    }
  });
});
