// The Move Component tool's pointer interceptor: a press on a movable
// component of the active assembly starts a drag that the program solves
// with the mates kept; the pointer travels on the plane through the grab
// point facing the view captured at the press.
import type { UiStore } from '../store/uiStore';
import { splitBodyKey } from '../store/uiStore';
import type { PointerInfo, PointerInterceptor } from '../viewer/viewerInput';
import type { AssemblyController } from './AssemblyController';

export const kDraggingStatus = 'Dragging — mates are kept';
export const kMovePill = 'Move component: drag a part — mates are kept. ';
export const kMovePillEnd = 'Esc or the ribbon button to stop.';

export interface MoveViewer {
  pickPoint(x: number, y: number): { bodyId: string; point: readonly number[] } | null;
  viewDirection(): readonly number[];
  rayPlane(x: number, y: number, planePoint: readonly number[], planeNormal: readonly number[]): readonly number[] | null;
}

export function moveComponentInterceptor(viewer: MoveViewer, controller: AssemblyController, store: UiStore, modelId: string): PointerInterceptor {
  let plane: { point: readonly number[]; normal: readonly number[] } | null = null;
  return {
    down(info: PointerInfo): boolean {
      if (info.button !== 0 || info.shiftKey || info.ctrlKey || info.metaKey) return false;
      const hit = viewer.pickPoint(info.x, info.y);
      if (!hit) return false;
      const { modelId: m, bodyId } = splitBodyKey(hit.bodyId);
      if (m !== modelId) return false;
      const body = controller.state(modelId)?.report.bodies.find((b) => b.bodyId === bodyId);
      const componentId = body?.componentId;
      if (!componentId || !controller.dragStart(modelId, componentId, hit.point)) return false;
      plane = { point: [...hit.point], normal: [...viewer.viewDirection()] };
      store.setSelectedComponent(componentId);
      store.setStatus({ state: 'loading', message: kDraggingStatus, kernelMs: null, clientMs: null });
      return true;
    },
    move(info: PointerInfo): void {
      if (!info.pressed || !plane) return;
      const p = viewer.rayPlane(info.x, info.y, plane.point, plane.normal);
      if (p) controller.dragMove(p);
    },
    up(): void {
      if (!plane) return;
      plane = null;
      void controller.dragEnd().then(() => {
        const s = store.getState().status;
        if (s.state === 'loading' && s.message === kDraggingStatus) store.setStatus({ state: 'idle', message: 'Ready', kernelMs: null, clientMs: null });
      });
    },
    cancel(): void {
      plane = null;
      controller.dragCancel();
      const s = store.getState().status;
      if (s.message === kDraggingStatus) store.setStatus({ state: 'idle', message: 'Ready', kernelMs: null, clientMs: null });
    },
  };
}
