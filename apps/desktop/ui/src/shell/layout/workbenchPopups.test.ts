import { describe, expect, it } from 'vitest';
import { UiStore } from '../../store/uiStore';
import { magnificationText, pointerActions, pointerAnchor } from './workbenchPopups';

// A viewer with two bodies stacked under the pointer, a front and a back
// one, and the pointer over the canvas or not.
function fakeEngine(inside: boolean) {
  const visible: Record<string, boolean> = { 'm/front': true, 'm/back': true };
  return {
    visible,
    canvas: { getBoundingClientRect: () => ({ left: 100, top: 50, width: 400, height: 300 }) },
    getPointer: () => ({ inside, x: 10, y: 20 }),
    pick: () => {
      const key = ['m/front', 'm/back'].find((k) => visible[k]);
      return key ? { bodyId: key, kind: 'face', id: 1 } : null;
    },
    hiddenBodiesAt: () => ['m/front', 'm/back'],
    setBodyVisible: (key: string, on: boolean) => {
      visible[key] = on;
    },
  };
}

describe('the actions under the pointer', () => {
  it('hide takes the body under the pointer, else the selected bodies; show brings back the first hidden one under it, or says there is none', () => {
    const store = new UiStore();
    const engine = fakeEngine(true);
    const a = pointerActions(engine as never, store);
    a.hideUnderPointer();
    a.hideUnderPointer();
    expect([engine.visible, store.getState().hiddenBodies]).toEqual([{ 'm/front': false, 'm/back': false }, { 'm/front': true, 'm/back': true }]);
    a.showUnderPointer();
    expect(engine.visible).toEqual({ 'm/front': true, 'm/back': false });
    a.showUnderPointer();
    a.showUnderPointer();
    expect(store.getState().toasts.map((t) => [t.title, t.timeoutMs])).toEqual([['No hidden body under the pointer', 2500]]);

    // Away from the viewport: the selected bodies (faces do not count).
    const away = fakeEngine(false);
    const b = pointerActions(away as never, store);
    store.setSelection([{ bodyId: 'm/back', kind: 'body' }, { bodyId: 'm/front', kind: 'face', id: 2 }]);
    b.hideUnderPointer();
    expect(away.visible).toEqual({ 'm/front': true, 'm/back': false });
    b.toggleVisibility();
    expect(away.visible).toEqual({ 'm/front': true, 'm/back': true });
    store.setSelection([]);
    b.toggleVisibility();
    expect(away.visible).toEqual({ 'm/front': true, 'm/back': true });
  });

  it('pop-ups open at the pointer over the viewport, else at its centre; the magnification reads with one decimal below 10', () => {
    expect(pointerAnchor(fakeEngine(true) as never)).toEqual({ x: 110, y: 70 });
    expect(pointerAnchor(fakeEngine(false) as never)).toEqual({ x: 300, y: 200 });
    expect([1.5, 9.96, 10, 12].map(magnificationText)).toEqual(['1.5', '10.0', '10', '12']);
  });
});
