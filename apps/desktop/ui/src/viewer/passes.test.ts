import * as THREE from 'three';
import { describe, expect, it } from 'vitest';
import { coveredRect, drawUnseen } from './passes';

// A 200 x 100 buffer seen by an orthographic camera looking down -z with
// one world unit per pixel, the origin at the buffer's centre.
function orthoView(): THREE.OrthographicCamera {
  const c = new THREE.OrthographicCamera(-100, 100, 50, -50, 0.1, 100);
  c.position.set(0, 0, 10);
  c.updateMatrixWorld();
  return c;
}

function boxAt(x: number, y: number, size: number): THREE.Mesh {
  const m = new THREE.Mesh(new THREE.BoxGeometry(size, size, size));
  m.position.set(x, y, 0);
  return m;
}

function sceneOf(...objects: THREE.Object3D[]): THREE.Scene {
  const s = new THREE.Scene();
  s.add(...objects);
  s.updateMatrixWorld();
  return s;
}

type Rect = { x: number; y: number; width: number; height: number };

// `r` holds the pixels of the footprint [x0, x1] x [y0, y1] (continuous
// coordinates) with at most two pixels to spare on each side.
function expectHolds(r: Rect | null, [x0, y0, x1, y1]: number[], what = ''): void {
  expect(r, what).not.toBeNull();
  const { x, y, width, height } = r!;
  expect(x, what).toBeLessThanOrEqual(Math.floor(x0));
  expect(y, what).toBeLessThanOrEqual(Math.floor(y0));
  expect(x + width, what).toBeGreaterThanOrEqual(Math.ceil(x1));
  expect(y + height, what).toBeGreaterThanOrEqual(Math.ceil(y1));
  expect(Math.floor(x0) - x, what).toBeLessThanOrEqual(2);
  expect(Math.floor(y0) - y, what).toBeLessThanOrEqual(2);
  expect(x + width - Math.ceil(x1), what).toBeLessThanOrEqual(2);
  expect(y + height - Math.ceil(y1), what).toBeLessThanOrEqual(2);
}

const kNothing = { x: 0, y: 0, width: 0, height: 0 };

describe('coveredRect', () => {
  it('bounds the meshes seen, in whole pixels from the lower left corner, clipped to the buffer', () => {
    const camera = orthoView();
    const cases: { name: string; objects: () => THREE.Object3D[]; footprint: number[] }[] = [
      // Box from x -10..10, y 0..20: pixels 90..110 and 50..70.
      { name: 'one box', objects: () => [boxAt(0, 10, 20)], footprint: [90, 50, 110, 70] },
      { name: 'two boxes apart', objects: () => [boxAt(-50, 0, 10), boxAt(50, 20, 10)], footprint: [45, 45, 155, 75] },
      { name: 'a box over the left edge', objects: () => [boxAt(-100, 0, 10)], footprint: [0, 45, 5, 55] },
      {
        name: 'a hidden box is left out',
        objects: () => {
          const hidden = boxAt(50, 0, 10);
          hidden.visible = false;
          return [boxAt(0, 10, 20), hidden];
        },
        footprint: [90, 50, 110, 70],
      },
    ];
    for (const c of cases) expectHolds(coveredRect(sceneOf(...c.objects()), camera, 200, 100), c.footprint, c.name);
    expect(coveredRect(sceneOf(boxAt(400, 0, 10)), camera, 200, 100), 'a box off the screen').toEqual(kNothing);
    expect(coveredRect(sceneOf(new THREE.DirectionalLight()), camera, 200, 100), 'nothing but a light').toEqual(kNothing);
  });

  it('cannot bound points, lines, sprites or a mesh reaching behind a perspective camera', () => {
    const camera = orthoView();
    const line = new THREE.LineSegments(new THREE.BufferGeometry().setFromPoints([new THREE.Vector3(), new THREE.Vector3(1, 0, 0)]));
    const points = new THREE.Points(new THREE.BufferGeometry().setFromPoints([new THREE.Vector3()]));
    for (const o of [line, points, new THREE.Sprite()]) expect(coveredRect(sceneOf(boxAt(0, 0, 10), o), camera, 200, 100)).toBeNull();

    const persp = new THREE.PerspectiveCamera(40, 2, 0.1, 100);
    persp.position.set(0, 0, 10);
    persp.updateMatrixWorld();
    expect(coveredRect(sceneOf(boxAt(0, 0, 2)), persp, 200, 100)?.width).toBeGreaterThan(0);
    expect(coveredRect(sceneOf(boxAt(0, 0, 30)), persp, 200, 100)).toBeNull();
  });

  it('follows positions written again into the same geometry', () => {
    const camera = orthoView();
    const box = boxAt(0, 10, 20);
    const scene = sceneOf(box);
    expectHolds(coveredRect(scene, camera, 200, 100), [90, 50, 110, 70]);
    const position = box.geometry.getAttribute('position') as THREE.BufferAttribute;
    for (let i = 0; i < position.count; ++i) position.setX(i, position.getX(i) + 40);
    position.needsUpdate = true;
    expectHolds(coveredRect(scene, camera, 200, 100), [130, 50, 150, 70]);
    // The box's own move, through its world matrix.
    box.position.y = -20;
    scene.updateMatrixWorld();
    expectHolds(coveredRect(scene, camera, 200, 100), [130, 20, 150, 40]);
  });
});

// The renderer state drawUnseen touches, kept as a WebGLRenderer keeps it
// (the canvas's scissor and test on the renderer, a target's on the target).
class FakeRenderer {
  autoClear = true;
  target: THREE.WebGLRenderTarget | null = null;
  scissor = new THREE.Vector4(3, 4, 50, 60);
  scissorTest = false;
  getRenderTarget() {
    return this.target;
  }
  setRenderTarget(t: THREE.WebGLRenderTarget | null) {
    this.target = t;
  }
  getScissor(v: THREE.Vector4) {
    return v.copy(this.scissor);
  }
  setScissor(x: THREE.Vector4 | number, y?: number, w?: number, h?: number) {
    if (typeof x === 'number') this.scissor.set(x, y!, w!, h!);
    else this.scissor.copy(x);
  }
  getScissorTest() {
    return this.scissorTest;
  }
  setScissorTest(on: boolean) {
    this.scissorTest = on;
  }
  // What a draw would show through: the scissor in force and whether it clears.
  inForce(): { target: THREE.WebGLRenderTarget | null; scissor: number[]; test: boolean; autoClear: boolean } {
    const t = this.target;
    return { target: t, scissor: (t ? t.scissor : this.scissor).toArray(), test: t ? t.scissorTest : this.scissorTest, autoClear: this.autoClear };
  }
}

describe('drawUnseen', () => {
  const cases: { what: string; into: 'canvas' | 'target'; fails: boolean }[] = [
    { what: 'the canvas', into: 'canvas', fails: false },
    { what: 'a target', into: 'target', fails: false },
    { what: 'the canvas, the drawing failing', into: 'canvas', fails: true },
    { what: 'a target, the drawing failing', into: 'target', fails: true },
  ];
  it.each(cases)('draws into $what with an empty scissor and nothing cleared, and leaves the state as it was', ({ into, fails }) => {
    const r = new FakeRenderer();
    const current = new THREE.WebGLRenderTarget(8, 8);
    r.target = current;
    const target = into === 'target' ? new THREE.WebGLRenderTarget(16, 16) : null;
    target?.scissor.set(1, 2, 3, 4);
    const before = { canvas: r.scissor.toArray(), target: target?.scissor.toArray(), current: current.scissor.toArray() };
    let seen: ReturnType<FakeRenderer['inForce']> | null = null;
    const run = () =>
      drawUnseen(r as unknown as THREE.WebGLRenderer, target, () => {
        seen = r.inForce();
        if (fails) throw new Error('lost context');
      });
    if (fails) expect(run).toThrow('lost context');
    else run();
    expect(seen).toEqual({ target, scissor: [0, 0, 0, 0], test: true, autoClear: false });
    expect(r.target).toBe(current);
    expect(r.autoClear).toBe(true);
    expect(r.scissor.toArray()).toEqual(before.canvas);
    expect(r.scissorTest).toBe(false);
    expect(current.scissor.toArray()).toEqual(before.current);
    if (target) {
      expect(target.scissor.toArray()).toEqual(before.target);
      expect(target.scissorTest).toBe(false);
    }
  });
});
