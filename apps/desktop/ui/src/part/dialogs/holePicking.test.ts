import { describe, expect, it } from 'vitest';
import type { PointerInfo } from '../../viewer/viewerInput';
import type { Draft } from '../FeatureEditorPanels';
import type { FaceFrame } from './holeLogic';
import { holePickInterceptor, type HolePickViewer } from './holePicking';

// A 40 × 30 × 20 box seen from above: screen x picks one of these hits; the
// ray runs straight down (−Z) through the hit point.
type Hit = { bodyId: string; point: number[]; face: number; normal: number[]; planar: boolean };
const hits: Record<number, Hit> = {
  1: { bodyId: 'm1/b1', point: [10, 5, 20], face: 1, normal: [0, 0, 1], planar: true }, // top
  2: { bodyId: 'm1/b1', point: [30, 25, 20], face: 1, normal: [0, 0, 1], planar: true }, // top again
  3: { bodyId: 'm1/b1', point: [40, 10, 8], face: 2, normal: [1, 0, 0], planar: true }, // right side
  4: { bodyId: 'm1/b1', point: [5, 5, 20], face: 3, normal: [0.7, 0.7, 0], planar: false }, // a cylinder
  5: { bodyId: 'm2/b1', point: [0, 0, 0], face: 1, normal: [0, 0, 1], planar: true }, // another part
};

const viewer: HolePickViewer = {
  pickPoint: (x) => (hits[x] ? { bodyId: hits[x].bodyId, point: hits[x].point } : null),
  pick: (x) => (hits[x] ? { bodyId: hits[x].bodyId, kind: 'face', id: hits[x].face } : null),
  getFaceSample: (ref: { bodyId: string; id: number }) => {
    const h = Object.values(hits).find((c) => c.bodyId === ref.bodyId && c.face === ref.id)!;
    return { point: h.point, normal: h.normal, planar: h.planar };
  },
  rayPlane: (x, _y, planePoint, n) => {
    const p = hits[x].point;
    // Straight down: (p + t·(0,0,−1) − planePoint)·n = 0.
    if (Math.abs(n[2]) < 1e-9) return null;
    const t = ((p[0] - planePoint[0]) * n[0] + (p[1] - planePoint[1]) * n[1] + (p[2] - planePoint[2]) * n[2]) / n[2];
    return [p[0], p[1], p[2] - t];
  },
};

const press = (x: number, mods: Partial<PointerInfo> = {}): PointerInfo => ({
  x,
  y: 0,
  pointerType: 'mouse',
  button: 0,
  pressed: true,
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  ...mods,
});

function setup(draft: Draft, isNew: boolean, severalBodies = false) {
  const state = { draft, first: isNew, sets: 0 };
  const frame: { current: FaceFrame | null } = { current: null };
  const interceptor = holePickInterceptor(viewer, {
    modelId: 'm1',
    draft: () => state.draft,
    setDraft: (next) => {
      state.draft = next;
      state.sets += 1;
    },
    firstOfNewHole: () => state.first,
    picked: () => {
      state.first = false;
    },
    frame,
    severalBodies: () => severalBodies,
  });
  return { state, interceptor };
}

const newHole: Draft = { type: 'hole', plane: { face: { plane: 'max_z' } }, points: [[20, 15]], kind: 'clearance', size: 'M6' };

describe('picking hole positions', () => {
  it('leaves misses, other parts and modified or secondary presses to the viewer', () => {
    const { state, interceptor } = setup(newHole, true);
    for (const info of [press(9), press(5), press(1, { ctrlKey: true }), press(1, { altKey: true }), press(1, { metaKey: true }), press(1, { button: 2 })]) {
      expect(interceptor.down(info)).toBe(false);
    }
    expect(state.sets).toBe(0);
  });

  it('uses up a first press on a face that is not planar without changing the hole', () => {
    const { state, interceptor } = setup(newHole, true);
    expect(interceptor.down(press(4))).toBe(true);
    expect(state.sets).toBe(0);
    expect(state.draft).toBe(newHole);
  });

  it('takes the face on the first press, then appends on it; Shift moves the start face and appends', () => {
    const { state, interceptor } = setup(newHole, true);
    expect(interceptor.down(press(1))).toBe(true);
    // First pick of a new hole: the plane and all positions are replaced.
    expect(state.draft.plane).toEqual({ face: { near: [[10, 5, 20]] } });
    expect(state.draft.points).toEqual([[10, 5]]);
    interceptor.down(press(2));
    expect(state.draft.points).toEqual([[10, 5], [30, 25]]);
    // Without Shift a press on another face is projected onto the top face's plane.
    interceptor.down(press(3));
    expect(state.draft.points).toEqual([[10, 5], [30, 25], [40, 10]]);
    expect(state.draft.plane).toEqual({ face: { near: [[10, 5, 20]] } });
    // Shift takes the right side: u runs along +Y there, v = n × u = +Z, origin (40, 0, 0).
    interceptor.down(press(3, { shiftKey: true }));
    expect(state.draft.plane).toEqual({ face: { near: [[40, 10, 8]] } });
    expect(state.draft.points).toEqual([[10, 5], [30, 25], [40, 10], [10, 8]]);
  });

  it('appends the first pick of an existing hole on a face; replaces when it started on a base plane', () => {
    const existing = setup({ ...newHole, points: [[1, 1]] }, false);
    existing.interceptor.down(press(1));
    expect(existing.state.draft.points).toEqual([[1, 1], [10, 5]]);
    const onBase = setup({ ...newHole, plane: { base: 'XY' }, points: [[1, 1]] }, false);
    onBase.interceptor.down(press(1));
    expect(onBase.state.draft.points).toEqual([[10, 5]]);
    expect(onBase.state.draft.plane).toEqual({ face: { near: [[10, 5, 20]] } });
    expect(onBase.state.draft.target).toBeUndefined();
  });

  it('targets the clicked body when the part has several', () => {
    const { state, interceptor } = setup(newHole, true, true);
    interceptor.down(press(1));
    expect(state.draft.plane).toEqual({ face: { near: [[10, 5, 20]] }, body: 'b1' });
    expect(state.draft.target).toBe('b1');
    interceptor.down(press(2));
    expect(state.draft.points).toEqual([[10, 5], [30, 25]]);
  });
});
