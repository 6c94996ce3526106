// @vitest-environment jsdom
import * as THREE from 'three';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { basePlaneFrame } from '../sketch/geometry/frames';
import { ReferenceImages, type ReferenceView } from './referenceImages';

// Loads finish when the test says so.
function setup() {
  const pending = new Map<string, { done: (t: THREE.Texture, aspect: number) => void; failed: () => void; texture: THREE.Texture }>();
  const loaded: string[] = [];
  let renders = 0;
  const refs = new ReferenceImages(
    () => void (renders += 1),
    (key) => loaded.push(key),
    (url, done, failed) => {
      const texture = new THREE.Texture();
      pending.set(url, { done, failed, texture });
      return texture;
    },
  );
  return { refs, pending, loaded, renders: () => renders };
}

const view = (key: string, url: string | null, extra: Partial<ReferenceView> = {}): ReferenceView => ({
  key,
  url,
  frame: basePlaneFrame('XY', 0),
  placement: { origin: [0, 0], width: 100 },
  opacity: 0.6,
  visible: true,
  mode: 'behind',
  active: false,
  label: 'Photo',
  ...extra,
});

const corners = (refs: ReferenceImages, key: string) => Array.from(refs.objects(key)!.quad.geometry.getAttribute('position').array as Float32Array);

describe('reference images in the viewer', () => {
  // No 2D canvas here: the placeholder is an empty texture.
  beforeEach(() => void vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null));

  it('shares a texture by URL, sizes quads by the loaded aspect and frees the texture with its last user', () => {
    const { refs, pending, loaded } = setup();
    refs.set([view('m1/a', 'data:1'), view('m1/b', 'data:1', { mode: 'depth', active: true })]);
    expect(pending.size).toBe(1);
    // 0.75 while loading: 100 × 75 about the origin.
    expect(corners(refs, 'm1/a')).toEqual([-50, -37.5, 0, 50, -37.5, 0, 50, 37.5, 0, -50, 37.5, 0]);
    expect(refs.aspectOf('m1/a')).toBe(0.75);
    const { done, texture } = pending.get('data:1')!;
    done(texture, 0.5);
    expect(loaded).toEqual(['m1/a', 'm1/b']);
    expect(corners(refs, 'm1/b')).toEqual([-50, -25, 0, 50, -25, 0, 50, 25, 0, -50, 25, 0]);
    expect(refs.imageAspect('data:1')).toBe(0.5);

    const a = refs.objects('m1/a')!;
    const b = refs.objects('m1/b')!;
    const am = a.quad.material as THREE.MeshBasicMaterial;
    const bm = b.quad.material as THREE.MeshBasicMaterial;
    // Behind: drawn first without depth; depth: ordinary transparency.
    expect([am.transparent, am.depthTest, a.quad.renderOrder, am.opacity]).toEqual([false, false, -100, 0.6]);
    // The colour is blended, the alpha channel stays opaque.
    expect([am.blendSrc, am.blendDst, am.blendSrcAlpha, am.blendDstAlpha]).toEqual([THREE.SrcAlphaFactor, THREE.OneMinusSrcAlphaFactor, THREE.OneFactor, THREE.OneMinusSrcAlphaFactor]);
    expect([bm.transparent, bm.depthTest, bm.depthWrite]).toEqual([true, true, false]);
    expect([a.outline.visible, b.outline.visible]).toEqual([false, true]);
    expect(am.map).toBe(texture);

    let disposed = 0;
    texture.addEventListener('dispose', () => void (disposed += 1));
    refs.set([view('m1/b', 'data:1')]);
    expect(refs.keys()).toEqual(['m1/b']);
    expect(disposed).toBe(0);
    refs.set([]);
    expect(disposed).toBe(1);
    expect(refs.group.children).toHaveLength(0);
  });

  it('shows the placeholder without a URL or after a failed load, and hides for captures', () => {
    const { refs, pending } = setup();
    refs.set([view('m1/a', null), view('m1/b', 'data:bad', { opacity: 7 })]);
    const a = refs.objects('m1/a')!.quad.material as THREE.MeshBasicMaterial;
    expect(a.map).not.toBeNull();
    pending.get('data:bad')!.failed();
    const b = refs.objects('m1/b')!.quad;
    expect((b.material as THREE.MeshBasicMaterial).map).not.toBe(pending.get('data:bad')!.texture);
    expect((b.material as THREE.MeshBasicMaterial).opacity).toBe(1);
    refs.setHidden(true);
    expect(b.visible).toBe(false);
    refs.setHidden(false);
    expect(b.visible).toBe(true);
  });

  it('asks for a frame only when a picture is added, changed, moved in the order or removed', () => {
    const { refs, renders } = setup();
    const views = () => [view('m1/a', null), view('m1/b', 'data:1', { mode: 'depth' })];
    const steps: [string, ReferenceView[], number][] = [
      ['first', views(), 1],
      ['the same values again', views(), 0],
      ['nothing shown, as before', [], 1],
      ['none again', [], 0],
      ['both back', views(), 1],
      ['one opacity', [view('m1/a', null), view('m1/b', 'data:1', { mode: 'depth', opacity: 0.2 })], 1],
      ['swapped order', [view('m1/b', 'data:1', { mode: 'depth', opacity: 0.2 }), view('m1/a', null)], 1],
      ['one removed', [view('m1/a', null)], 1],
    ];
    for (const [name, list, frames] of steps) {
      const a = refs.objects('m1/a')?.quad.material as THREE.MeshBasicMaterial | undefined;
      const version = a?.version;
      const before = renders();
      refs.set(list);
      expect(renders() - before, name).toBe(frames);
      if (frames === 0 && a) expect(a.version, `${name}: the material is left as it is`).toBe(version);
    }
    // The swap put the pictures behind the bodies in the new order.
    expect(refs.objects('m1/a')!.quad.renderOrder).toBe(-100);
  });

  it('bounds the shown pictures only', () => {
    const { refs } = setup();
    expect(refs.bounds()).toBeNull();
    refs.set([
      view('m1/a', null, { placement: { origin: [10, 0], width: 20 } }),
      view('m1/b', null, { frame: basePlaneFrame('XZ', 5), placement: { width: 8 } }),
      view('m1/c', null, { visible: false, placement: { origin: [500, 500], width: 10 } }),
    ]);
    const box = refs.bounds()!;
    // a: 20 × 15 about (10, 0) on XY; b: 8 × 6 on the plane y = −5.
    expect([box.min.toArray(), box.max.toArray()]).toEqual([
      [-4, -7.5, -3],
      [20, 7.5, 3],
    ]);
  });
});
