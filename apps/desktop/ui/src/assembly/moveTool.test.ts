import { describe, expect, it } from 'vitest';
import type { PointerInfo } from '../viewer/viewerInput';
import { kDraggingStatus, moveComponentInterceptor } from './moveTool';
import { assemblyState, controllerFixture } from './testing';

const info = (x: number, y: number, extra: Partial<PointerInfo> = {}): PointerInfo => ({
  x,
  y,
  pointerType: 'mouse',
  button: 0,
  pressed: true,
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  ...extra,
});

describe('Move Component interceptor', () => {
  it('takes plain presses on movable components only and drags on the plane facing the view', async () => {
    const f = controllerFixture({ solveAssembly: () => new Promise(() => undefined) });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1', fixed: true }, { id: 'c2', x: 20 }]), null, true);
    const planes: unknown[] = [];
    const viewer = {
      // x < 10 hits the fixed plate, x ≥ 10 the block, x > 100 nothing.
      pickPoint: (x: number) => (x > 100 ? null : { bodyId: x < 10 ? 'm1/c1/b0' : 'm1/c2/b0', point: [25, 5, 10] }),
      viewDirection: () => [0, 0, -1],
      rayPlane: (x: number, y: number, point: readonly number[], normal: readonly number[]) => {
        planes.push([point, normal]);
        return [x, y, 10];
      },
    };
    const tool = moveComponentInterceptor(viewer, f.controller, f.store, 'm1');
    expect([tool.down(info(5, 0)), tool.down(info(150, 0)), tool.down(info(50, 0, { ctrlKey: true })), tool.down(info(50, 0, { button: 1 }))]).toEqual([false, false, false, false]);
    expect(tool.down(info(50, 0))).toBe(true);
    expect(f.store.getState().selectedComponentId).toBe('c2');
    expect(f.store.getState().status.message).toBe(kDraggingStatus);
    tool.move(info(60, 7, { pressed: false }));
    expect(f.named('solveAssembly')).toHaveLength(0);
    tool.move(info(60, 7));
    expect(planes).toEqual([[[25, 5, 10], [0, 0, -1]]]);
    expect(f.named('solveAssembly').map((c) => c.args)).toEqual([['m1', { component: 'c2', grab: [25, 5, 10], target: [60, 7, 10] }]]);
    tool.cancel();
    expect(f.controller.dragging()).toBeNull();
    expect(f.store.getState().status.message).toBe('Ready');
  });
});
