import { describe, expect, it } from 'vitest';
import { faceAxis, fitBox, kDefaultBox, nearFar, normalToFrame, poleRule, type SavedView, ViewHistory, viewDirection, clampTransition, visibleHeightOf } from './cameraMath';

const view = (x: number): SavedView => ({ position: [x, 0, 0], target: [0, 0, 0], up: [0, 0, 1], zoom: 1, focalOffset: [0, 0, 0] });
const close = (a: readonly number[], b: readonly number[], eps = 1e-9) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i], -Math.log10(eps)));

describe('views and fits', () => {
  it('top keeps +Y up on screen and front looks along +Y', () => {
    const top = viewDirection('top');
    expect(top[2]).toBeGreaterThan(0.999);
    expect(top[1]).toBeLessThan(0); // tilted toward −Y: the camera's up projects onto +Y
    expect(viewDirection('front')).toEqual([0, -1, 0]);
  });

  it('an empty scene frames the default box −50…50 filling 84 % of the limiting side', () => {
    const f = fitBox(null, [0, -1, 0], 1, 'ortho', 35);
    close(f.target, [0, 0, 0]);
    expect(f.visibleHeight).toBeCloseTo(100 / 0.84, 9);
    expect(kDefaultBox.min).toEqual([-50, -50, -50]);
    // The box fills 84 % of a wide viewport's width too.
    const wide = fitBox({ min: [0, 0, 0], max: [200, 10, 10] }, [0, -1, 0], 2, 'ortho', 35);
    expect(wide.visibleHeight).toBeCloseTo(100 / 0.84, 9);
  });

  it('perspective distance sees the visible height at the box centre plane', () => {
    const f = fitBox({ min: [0, 0, 0], max: [100, 50, 20] }, [0, -1, 0], 4 / 3, 'persp', 35);
    const front = f.distance - 25; // half the depth along the view
    expect(visibleHeightOf('persp', 1, front, 35)).toBeCloseTo(f.visibleHeight, 9);
  });

  it('near and far enclose a radius 87 sphere about the origin for an empty scene', () => {
    const o = nearFar('ortho', [0, 0, 0], 0, [0, -200, 0], [0, 1, 0]);
    expect(o.near).toBeLessThanOrEqual(200 - 87);
    expect(o.far).toBeGreaterThanOrEqual(200 + 87);
    const p = nearFar('persp', [0, 0, 0], 0, [0, -50, 0], [0, 1, 0]);
    expect(p.near).toBeGreaterThan(0);
    expect(p.far).toBeGreaterThanOrEqual(50 + 87);
  });

  it('transition time is clamped to [0, 2] and defaults when not finite', () => {
    expect([clampTransition(5), clampTransition(-1), clampTransition(NaN), clampTransition(0.5)]).toEqual([2, 0, 0.2, 0.5]);
  });
});

describe('view history', () => {
  it('activity within 500 ms makes one entry; popping skips views equal to the current one', () => {
    const h = new ViewHistory();
    h.record(0, view(1));
    h.record(200, view(2));
    h.record(400, view(3));
    expect(h.size).toBe(1);
    h.record(1000, view(4));
    expect(h.size).toBe(2);
    expect(h.pop(view(4))!.position[0]).toBe(1);
  });

  it('keeps the newest ten entries', () => {
    const h = new ViewHistory();
    for (let i = 0; i < 14; ++i) h.record(i * 1000, view(i));
    expect(h.size).toBe(10);
    let last: SavedView | null = null;
    for (let v = h.pop(view(99)); v; v = h.pop(view(99))) last = v;
    expect(last!.position[0]).toBe(4);
  });
});

describe('frames', () => {
  it('normal to the direction already viewed turns the view round', () => {
    const f = normalToFrame([0, -1, 0], { back: [0, -1, 0], up: [0, 0, 1] });
    expect(f.back).toEqual([-0, 1, -0]);
    expect(f.up).toEqual([0, 0, 1]);
  });

  it('without a direction snaps to the nearest principal view and upright', () => {
    const f = normalToFrame(null, { back: [0.3, -0.9, 0.2], up: [0.1, 0.2, 0.97] });
    expect(f.back).toEqual([0, -1, 0]);
    expect(f.up).toEqual([0, 0, 1]);
  });

  it('the pole rule snaps a nearly upright roll and tilts a straight top view', () => {
    const a = (0.3 * Math.PI) / 180;
    expect(poleRule({ back: [0, -1, 0], up: [Math.sin(a), 0, Math.cos(a)] }).up).toEqual([0, 0, 1]);
    const top = poleRule({ back: [0, 0, 1], up: [0, 1, 0] });
    expect(top.up).toEqual([0, 0, 1]);
    expect(top.back[1]).toBeLessThan(0);
    const rolled = poleRule({ back: [0, -1, 0], up: [1, 0, 0] });
    expect(rolled.up).toEqual([1, 0, 0]);
  });
});

describe('face axis', () => {
  const ring = (n: number, cone = 0) => {
    const normals: number[] = [];
    for (let i = 0; i < n; ++i) {
      const t = (2 * Math.PI * i) / n;
      const l = Math.hypot(1, cone);
      normals.push(Math.cos(t) / l, Math.sin(t) / l, cone / l);
    }
    return { normals, indices: Array.from({ length: n }, (_, i) => i) };
  };
  it('a cylinder and a cone give their axis; a plane and a sphere give none', () => {
    const cyl = ring(24);
    const axis = faceAxis(cyl.normals, cyl.indices, 0, 24)!;
    expect(Math.abs(axis[2])).toBeCloseTo(1, 9);
    const cone = ring(24, 0.5);
    expect(Math.abs(faceAxis(cone.normals, cone.indices, 0, 24)![2])).toBeCloseTo(1, 9);
    const flat = { normals: Array.from({ length: 24 }, (_, i) => (i % 3 === 2 ? 1 : 0)), indices: Array.from({ length: 8 }, (_, i) => i) };
    expect(faceAxis(flat.normals, flat.indices, 0, 8)).toBeNull();
    const sphere: number[] = [];
    for (let i = 0; i < 8; ++i) for (let j = 1; j < 8; ++j) {
      const th = (2 * Math.PI * i) / 8;
      const ph = (Math.PI * j) / 8;
      sphere.push(Math.sin(ph) * Math.cos(th), Math.sin(ph) * Math.sin(th), Math.cos(ph));
    }
    expect(faceAxis(sphere, Array.from({ length: 56 }, (_, i) => i), 0, 56)).toBeNull();
  });
});
