// Reference images in the viewer: a textured quad per reference on its
// plane, with an outline while it is being edited. Textures are shared by
// URL and counted; the last user frees one. Nothing here is pickable.
import * as THREE from 'three';
import type { ImagePlacement } from '../part/referenceImagePlacement';
import { imageCorners3d } from '../part/referenceImagePlacement';
import type { PlaneFrame } from '../sketch/geometry/types';

export interface ReferenceView {
  key: string;
  url: string | null;
  frame: PlaneFrame;
  placement: ImagePlacement;
  opacity: number;
  visible: boolean;
  mode: 'behind' | 'depth';
  active: boolean;
  label: string;
}

export const kDefaultAspect = 0.75;
const kOutlineColor = '#2f7bf5';
const kPlaceholder = { width: 256, height: 192, square: 32, light: '#eef1f5', dark: '#d7dde5', ink: '#4a5462' };

interface SharedTexture {
  texture: THREE.Texture;
  users: number;
  aspect: number;
  state: 'loading' | 'loaded' | 'failed';
}

interface RefObjects {
  view: ReferenceView;
  // The view's place in the list last set (its draw order behind bodies).
  index: number;
  quad: THREE.Mesh<THREE.BufferGeometry, THREE.MeshBasicMaterial>;
  outline: THREE.LineLoop<THREE.BufferGeometry, THREE.LineBasicMaterial>;
  url: string | null;
  placeholder: THREE.Texture | null;
}

export type TextureLoad = (url: string, done: (texture: THREE.Texture, aspect: number) => void, failed: () => void) => THREE.Texture;

const defaultLoad: TextureLoad = (url, done, failed) => {
  const texture: THREE.Texture = new THREE.TextureLoader().load(
    url,
    (t) => {
      const img = t.image as { width?: number; height?: number } | undefined;
      done(t, img && img.width ? (img.height ?? 0) / img.width : kDefaultAspect);
    },
    undefined,
    () => failed(),
  );
  texture.colorSpace = THREE.SRGBColorSpace;
  return texture;
};

// The checkerboard with the reference's name (or what went wrong).
function placeholderTexture(text: string): THREE.Texture {
  const canvas = typeof document !== 'undefined' ? document.createElement('canvas') : null;
  const ctx = canvas?.getContext('2d') ?? null;
  if (!canvas || !ctx) return new THREE.Texture();
  const p = kPlaceholder;
  canvas.width = p.width;
  canvas.height = p.height;
  for (let y = 0; y < p.height; y += p.square) {
    for (let x = 0; x < p.width; x += p.square) {
      ctx.fillStyle = ((x + y) / p.square) % 2 === 0 ? p.dark : p.light;
      ctx.fillRect(x, y, p.square, p.square);
    }
  }
  ctx.fillStyle = p.ink;
  ctx.font = '600 18px system-ui, sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, 128, 100);
  const t = new THREE.CanvasTexture(canvas);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}

// Whether two views show the same. They are plain values (numbers, strings,
// flags, arrays of numbers); one written in another member order counts as
// changed, which costs only a frame.
function sameView(a: ReferenceView, b: ReferenceView): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

export class ReferenceImages {
  readonly group = new THREE.Group();
  private refs = new Map<string, RefObjects>();
  private textures = new Map<string, SharedTexture>();
  // Captures hide the pictures.
  hidden = false;

  constructor(
    private readonly requestRender: () => void,
    private readonly onLoad: (key: string) => void,
    private readonly load: TextureLoad = defaultLoad,
  ) {
    this.group.name = 'reference-images';
  }

  // The views are handed over anew whenever a part's state changes; a
  // picture whose view and place in the order are those it has is left as
  // it is, and a frame is asked for only when something changed (every
  // command's reply asked for one, and set every picture's material to be
  // prepared again).
  set(views: readonly ReferenceView[]): void {
    const keys = new Set(views.map((v) => v.key));
    let changed = false;
    for (const [key, r] of [...this.refs]) {
      if (keys.has(key)) continue;
      this.remove(key, r);
      changed = true;
    }
    views.forEach((view, i) => {
      let r = this.refs.get(view.key);
      if (r && r.index === i && sameView(r.view, view)) return;
      if (!r) r = this.create(view);
      r.view = view;
      r.index = i;
      if (r.url !== view.url || (!view.url && !r.placeholder)) this.changeTexture(r, view.url);
      this.applyMaterial(r, i);
      this.rebuild(r);
      changed = true;
    });
    if (changed) this.requestRender();
  }

  aspectOf(key: string): number | null {
    const r = this.refs.get(key);
    return r ? this.textureAspect(r.url) : null;
  }

  imageAspect(url: string): number | null {
    const t = this.textures.get(url);
    return t && t.state === 'loaded' ? t.aspect : null;
  }

  keys(): string[] {
    return [...this.refs.keys()];
  }

  // The quad of a reference (for tests and bounds).
  objects(key: string): { quad: THREE.Mesh; outline: THREE.LineLoop } | null {
    const r = this.refs.get(key);
    return r ? { quad: r.quad, outline: r.outline } : null;
  }

  // The box of the shown pictures (captures that include them frame it too);
  // null when none is shown.
  bounds(): THREE.Box3 | null {
    const box = new THREE.Box3();
    for (const r of this.refs.values()) {
      if (!r.view.visible) continue;
      const position = r.quad.geometry.getAttribute('position');
      if (!position) continue;
      const p = new THREE.Vector3();
      for (let i = 0; i < position.count; ++i) box.expandByPoint(p.fromBufferAttribute(position, i));
    }
    return box.isEmpty() ? null : box;
  }

  setHidden(hidden: boolean): void {
    this.hidden = hidden;
    for (const r of this.refs.values()) r.quad.visible = r.view.visible && !hidden;
    this.requestRender();
  }

  dispose(): void {
    for (const [key, r] of [...this.refs]) this.remove(key, r);
  }

  private textureAspect(url: string | null): number {
    const t = url ? this.textures.get(url) : undefined;
    return t && t.state === 'loaded' ? t.aspect : kDefaultAspect;
  }

  private create(view: ReferenceView): RefObjects {
    const quad = new THREE.Mesh(new THREE.BufferGeometry(), new THREE.MeshBasicMaterial({ side: THREE.DoubleSide, toneMapped: false, depthWrite: false }));
    const outline = new THREE.LineLoop(new THREE.BufferGeometry(), new THREE.LineBasicMaterial({ color: kOutlineColor, depthTest: false, depthWrite: false, toneMapped: false }));
    outline.renderOrder = 1000;
    for (const o of [quad, outline]) {
      o.raycast = () => {};
      o.frustumCulled = false;
      this.group.add(o);
    }
    const r: RefObjects = { view, index: -1, quad, outline, url: null, placeholder: null };
    this.refs.set(view.key, r);
    return r;
  }

  private remove(key: string, r: RefObjects): void {
    this.release(r);
    r.quad.geometry.dispose();
    r.quad.material.dispose();
    r.outline.geometry.dispose();
    r.outline.material.dispose();
    r.quad.removeFromParent();
    r.outline.removeFromParent();
    this.refs.delete(key);
  }

  private release(r: RefObjects): void {
    if (r.placeholder) {
      r.placeholder.dispose();
      r.placeholder = null;
    }
    if (!r.url) return;
    const t = this.textures.get(r.url);
    if (t && --t.users <= 0) {
      t.texture.dispose();
      this.textures.delete(r.url);
    }
    r.url = null;
  }

  private usePlaceholder(r: RefObjects, text: string): void {
    if (r.placeholder) r.placeholder.dispose();
    r.placeholder = placeholderTexture(text);
    r.quad.material.map = r.placeholder;
    r.quad.material.needsUpdate = true;
  }

  private changeTexture(r: RefObjects, url: string | null): void {
    this.release(r);
    if (!url) {
      this.usePlaceholder(r, r.view.label.slice(0, 28) || 'Image');
      return;
    }
    r.url = url;
    let shared = this.textures.get(url);
    if (!shared) {
      const entry: SharedTexture = { texture: null as unknown as THREE.Texture, users: 0, aspect: kDefaultAspect, state: 'loading' };
      this.textures.set(url, entry);
      entry.texture = this.load(
        url,
        (_texture, aspect) => {
          if (this.textures.get(url) !== entry) return;
          entry.state = 'loaded';
          entry.aspect = aspect > 0 && Number.isFinite(aspect) ? aspect : kDefaultAspect;
          for (const [key, other] of this.refs) {
            if (other.url !== url) continue;
            this.rebuild(other);
            this.onLoad(key);
          }
          this.requestRender();
        },
        () => {
          if (this.textures.get(url) !== entry) return;
          entry.state = 'failed';
          for (const other of this.refs.values()) if (other.url === url) this.usePlaceholder(other, 'Image not found');
          this.requestRender();
        },
      );
      shared = entry;
    }
    shared.users += 1;
    if (shared.state === 'failed') this.usePlaceholder(r, 'Image not found');
    else {
      r.quad.material.map = shared.texture;
      r.quad.material.needsUpdate = true;
    }
  }

  private applyMaterial(r: RefObjects, index: number): void {
    const m = r.quad.material;
    const v = r.view;
    m.opacity = Math.min(1, Math.max(0, Number.isFinite(v.opacity) ? v.opacity : 1));
    if (v.mode === 'depth') {
      // Ordinary transparency: the picture and the model hide each other.
      m.transparent = true;
      m.blending = THREE.NormalBlending;
      m.depthTest = true;
      r.quad.renderOrder = 0;
    } else {
      // Blended but drawn first among the opaque objects, without depth, so
      // that every body drawn after it covers it.
      m.transparent = false;
      m.blending = THREE.CustomBlending;
      m.blendSrc = THREE.SrcAlphaFactor;
      m.blendDst = THREE.OneMinusSrcAlphaFactor;
      // What is drawn stays opaque: blending the alpha channel like the
      // colour would leave the picture's pixels partly transparent, and
      // the passes after this one show them washed out.
      m.blendSrcAlpha = THREE.OneFactor;
      m.blendDstAlpha = THREE.OneMinusSrcAlphaFactor;
      m.depthTest = false;
      r.quad.renderOrder = -100 + index;
    }
    m.needsUpdate = true;
    r.quad.visible = v.visible && !this.hidden;
    r.outline.visible = v.active;
  }

  private rebuild(r: RefObjects): void {
    const corners = imageCorners3d(r.view.frame, r.view.placement, this.textureAspect(r.url));
    const g = r.quad.geometry;
    g.setAttribute('position', new THREE.Float32BufferAttribute(corners.flat(), 3));
    g.setAttribute('uv', new THREE.Float32BufferAttribute([0, 0, 1, 0, 1, 1, 0, 1], 2));
    g.setIndex([0, 1, 2, 0, 2, 3]);
    g.computeBoundingSphere();
    r.outline.geometry.setAttribute('position', new THREE.Float32BufferAttribute(corners.flat(), 3));
    r.outline.geometry.computeBoundingSphere();
  }
}
