// Picking hole positions in the viewport: while the hole panel's picking is
// on, primary presses on this part take a planar start face (the first press,
// or any press with Shift) and add positions on it. A press that misses the
// part is left to the viewer, so dragging empty space still orbits.
import type { PointerInfo, PointerInterceptor } from '../../viewer/viewerInput';
import type { Draft } from '../FeatureEditorPanels';
import { faceFrame, framePosition, withPickedPosition, type FaceFrame, type Vec3 } from './holeLogic';

type FaceRef = { bodyId: string; kind: string; id?: number };

// The viewer calls the picking needs.
export interface HolePickViewer {
  pick(x: number, y: number): FaceRef | null;
  pickPoint(x: number, y: number): { bodyId: string; point: readonly number[] } | null;
  getFaceSample(ref: never): { point: readonly number[]; normal: readonly number[]; planar: boolean } | null;
  rayPlane(x: number, y: number, planePoint: readonly number[], planeNormal: readonly number[]): readonly number[] | null;
}

export interface HolePickTarget {
  modelId: string;
  draft: () => Draft;
  setDraft: (next: Draft) => void;
  // True until the first pick of a hole that is not in the document yet.
  firstOfNewHole: () => boolean;
  picked: () => void;
  // With several bodies a taken face names its body in the start plane (the
  // back end looks for the face there) and makes it the hole's target.
  severalBodies: () => boolean;
  // The frame of the face taken last; kept by the panel across re-renders.
  frame: { current: FaceFrame | null };
}

const v3 = (p: readonly number[]): Vec3 => [p[0], p[1], p[2]];

export function isHolePickViewer(v: unknown): v is HolePickViewer & { input: { setPointerInterceptor(i: PointerInterceptor): () => void } } {
  const o = v as Record<string, unknown> | null;
  const input = o?.input as Record<string, unknown> | undefined;
  return (
    !!o &&
    ['pick', 'pickPoint', 'getFaceSample', 'rayPlane'].every((m) => typeof o[m] === 'function') &&
    typeof input?.setPointerInterceptor === 'function'
  );
}

export function holePickInterceptor(viewer: HolePickViewer, target: HolePickTarget): PointerInterceptor {
  return {
    down(info: PointerInfo): boolean {
      if (info.button !== 0 || info.ctrlKey || info.metaKey || info.altKey) return false;
      const hit = viewer.pickPoint(info.x, info.y);
      if (!hit || !hit.bodyId.startsWith(`${target.modelId}/`)) return false;
      const hitPoint = v3(hit.point);
      let taken = false;
      if (!target.frame.current || info.shiftKey) {
        const ref = viewer.pick(info.x, info.y);
        const sample = ref && ref.kind === 'face' ? viewer.getFaceSample(ref as never) : null;
        // A face that is not planar cannot start holes: the press is used up.
        if (!sample || !sample.planar) return true;
        target.frame.current = faceFrame(v3(sample.normal), hitPoint);
        taken = true;
      }
      const frame = target.frame.current!;
      const q = viewer.rayPlane(info.x, info.y, frame.origin, frame.normal);
      const position = framePosition(frame, q ? v3(q) : hitPoint);
      const next = withPickedPosition(target.draft(), position, taken ? { hit: hitPoint, firstOfNewHole: target.firstOfNewHole() } : {});
      if (taken && target.severalBodies()) {
        const body = hit.bodyId.slice(target.modelId.length + 1);
        next.plane = { ...(next.plane as object), body };
        next.target = body;
      }
      target.setDraft(next);
      target.picked();
      return true;
    },
    move(): void {},
    up(): void {},
    cancel(): void {},
  };
}
