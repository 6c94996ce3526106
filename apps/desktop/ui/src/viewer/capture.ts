// Render mode (tone-mapped lighting from an environment, a backdrop and a
// soft ground shadow) and offscreen images: views fitted to the scene for
// the UI bridge, the current view at any size for the capture dialog.
// Every temporary change is undone, also when drawing or encoding fails.
import * as THREE from 'three';
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js';
import { gradientTexture, kPalettes } from './bodyMesh';
import { fitBox, isValidBox, kDefaultBox, kOrthoHeight, type Projection, type Vec3, viewSpecDirection } from './cameraMath';
import { AxisTriad } from './passes';
import {
  captureSize,
  checkViews,
  currentCaptureSize,
  type EnvironmentName,
  kEnvironments,
  kToBlobFailed,
  mergeRenderSettings,
  type RenderBackground,
  type RenderSettings,
} from './renderSettings';
import type { Section } from './section';
import type { ViewerEngine } from './ViewerEngine';

type Image = string | Blob;

function environmentScene(name: EnvironmentName): THREE.Scene {
  const scene = new THREE.Scene();
  const bright = (hex: string, f: number) => new THREE.MeshBasicMaterial({ color: new THREE.Color(hex).multiplyScalar(f), side: THREE.DoubleSide });
  if (name === 'studio') {
    const room = new RoomEnvironment();
    room.rotation.x = Math.PI / 2;
    scene.add(room);
    const a = new THREE.Mesh(new THREE.PlaneGeometry(8, 5), bright('#ffffff', 9));
    a.position.set(-7, -8, 6);
    a.lookAt(0, 0, 0);
    const b = new THREE.Mesh(new THREE.PlaneGeometry(10, 2), bright('#ffffff', 6));
    b.position.set(4, 10, 7);
    b.lookAt(0, 0, 0);
    scene.add(a, b);
  } else if (name === 'outdoor') {
    const g = new THREE.SphereGeometry(40, 48, 24);
    g.rotateX(Math.PI / 2);
    const pos = g.getAttribute('position');
    const colors = new Float32Array(pos.count * 3);
    const stops: [number, string, number][] = [
      [-1, '#77736a', 0.7],
      [-0.02, '#b3afa3', 1],
      [0, '#e8eef4', 1.4],
      [0.25, '#a9c9ef', 1.1],
      [1, '#5f95dc', 0.9],
    ];
    const c = new THREE.Color();
    for (let i = 0; i < pos.count; ++i) {
      const h = pos.getZ(i) / 40;
      let k = 0;
      while (k < stops.length - 2 && h > stops[k + 1][0]) ++k;
      const [h0, c0, f0] = stops[k];
      const [h1, c1, f1] = stops[k + 1];
      const t = Math.min(1, Math.max(0, (h - h0) / (h1 - h0)));
      c.copy(new THREE.Color(c0).multiplyScalar(f0)).lerp(new THREE.Color(c1).multiplyScalar(f1), t);
      colors.set([c.r, c.g, c.b], 3 * i);
    }
    g.setAttribute('color', new THREE.BufferAttribute(colors, 3));
    scene.add(new THREE.Mesh(g, new THREE.MeshBasicMaterial({ vertexColors: true, side: THREE.BackSide })));
    const sun = new THREE.Mesh(new THREE.SphereGeometry(1.6, 16, 12), bright('#fff1d6', 60));
    sun.position.set(-15, -10.5, 23.7);
    scene.add(sun);
  } else {
    const box = new THREE.Mesh(new THREE.BoxGeometry(40, 30, 14), bright('#8a867e', 0.9));
    box.material.side = THREE.BackSide;
    box.position.z = 5;
    const floor = new THREE.Mesh(new THREE.PlaneGeometry(40, 30), bright('#5a5852', 0.8));
    floor.position.z = -1.9;
    scene.add(box, floor);
    for (const x of [-15, -9, -3, 3, 9, 15]) {
      for (const y of [-8, 0, 8]) {
        const bar = new THREE.Mesh(new THREE.BoxGeometry(4.5, 0.35, 0.1), bright('#f2f5ff', 22));
        bar.position.set(x, y, 11.8);
        scene.add(bar);
      }
    }
    for (const x of [-14, -7, 0, 7, 14]) {
      const w = new THREE.Mesh(new THREE.PlaneGeometry(4, 6), bright('#cfe3ff', 4));
      w.rotation.x = Math.PI / 2;
      w.position.set(x, 14.9, 5);
      scene.add(w);
    }
  }
  return scene;
}

// An offscreen target drawn exactly as the canvas is: the shaders encode
// sRGB and tone map, and blending works on the encoded values, which the
// target stores as they are. (A target with sRGB storage is blended in
// linear light instead, so that pictures and other translucent layers came
// out lighter in captures than on screen.) The renderer treats a target
// marked as an XR output like the canvas; its storage is kept 8-bit linear
// so that nothing is encoded twice.
export function screenLikeTarget(width: number, height: number): THREE.WebGLRenderTarget {
  const target = new THREE.WebGLRenderTarget(width, height, { samples: 4, stencilBuffer: true, depthBuffer: true, colorSpace: THREE.SRGBColorSpace, internalFormat: 'RGBA8' });
  (target as THREE.WebGLRenderTarget & { isXRRenderTarget: boolean }).isXRRenderTarget = true;
  return target;
}

export class CaptureSupport {
  readonly ground: THREE.Mesh;
  private readonly groundMaterial = new THREE.ShadowMaterial({ opacity: 0.32 });
  private readonly maps = new Map<EnvironmentName, THREE.Texture>();
  private readonly backdrops = new Map<EnvironmentName, THREE.Texture>();
  private readonly lightGradient = gradientTexture(kPalettes.light.backgroundTop, kPalettes.light.backgroundBottom);
  private readonly triad = new AxisTriad();

  constructor(private readonly engine: ViewerEngine) {
    this.ground = new THREE.Mesh(new THREE.PlaneGeometry(1, 1), this.groundMaterial);
    this.ground.receiveShadow = true;
    this.ground.visible = false;
    this.ground.renderOrder = -1;
    this.ground.raycast = () => {};
    engine.scene.add(this.ground);
  }

  private reflectionMap(name: EnvironmentName): THREE.Texture {
    let t = this.maps.get(name);
    if (!t) {
      t = this.engine.pmrem.fromScene(environmentScene(name), 0.02).texture;
      this.maps.set(name, t);
    }
    return t;
  }

  private backdrop(name: EnvironmentName): THREE.Texture {
    let t = this.backdrops.get(name);
    if (!t) {
      const [top, bottom] = kEnvironments[name].backdrop;
      t = gradientTexture(top, bottom);
      this.backdrops.set(name, t);
    }
    return t;
  }

  placeGround(): void {
    const e = this.engine;
    const r = e.sceneSphere.radius > 0 ? e.sceneSphere.radius : 50;
    const lowest = e.sceneBox ? e.sceneBox.min.z : -50;
    this.ground.position.set(e.sceneSphere.center.x, e.sceneSphere.center.y, lowest - 0.002 * r);
    this.ground.scale.setScalar(12 * r);
  }

  placeSun(): void {
    const e = this.engine;
    const s = e.renderSettings;
    if (!s) return;
    const env = kEnvironments[s.environment];
    const r = Math.max(e.sceneSphere.radius, 1);
    const c = e.sceneSphere.center;
    const dir = new THREE.Vector3(...env.sun).normalize();
    e.keyLight.position.copy(c).addScaledVector(dir, 4 * r);
    e.keyLight.target.position.copy(c);
    e.keyLight.target.updateMatrixWorld();
    const cam = e.keyLight.shadow.camera as THREE.OrthographicCamera;
    const rr = Math.max(e.sceneSphere.radius, 1);
    cam.left = cam.bottom = -1.6 * rr;
    cam.right = cam.top = 1.6 * rr;
    cam.near = 0.5 * rr;
    cam.far = 8 * rr;
    cam.updateProjectionMatrix();
  }

  setRenderMode(settings: Partial<RenderSettings> | null): void {
    const e = this.engine;
    const r = e.renderer;
    const wasOn = !!e.renderSettings;
    if (settings) {
      const s = mergeRenderSettings(settings);
      e.renderSettings = s;
      const env = kEnvironments[s.environment];
      r.toneMapping = THREE.NeutralToneMapping;
      r.toneMappingExposure = s.exposure;
      e.scene.environment = this.reflectionMap(s.environment);
      e.scene.environmentIntensity = env.intensity;
      e.scene.environmentRotation.set(0, 0, 0);
      e.hemi.visible = false;
      e.fillLight.visible = false;
      e.keyLight.intensity = env.sunIntensity;
      e.keyLight.color.set(env.sunColor);
      r.shadowMap.enabled = s.groundShadow;
      r.shadowMap.type = THREE.VSMShadowMap;
      e.keyLight.castShadow = s.groundShadow;
      e.keyLight.shadow.mapSize.set(2048, 2048);
      e.keyLight.shadow.radius = 6;
      e.keyLight.shadow.bias = -4e-4;
      e.keyLight.shadow.normalBias = 0.02;
      this.groundMaterial.opacity = env.shadowOpacity;
      this.ground.visible = s.groundShadow;
      this.applyBackground(s.background, s.environment);
      this.placeGround();
    } else {
      if (!wasOn) return;
      e.renderSettings = null;
      r.toneMapping = THREE.NoToneMapping;
      r.toneMappingExposure = 1;
      e.scene.environment = e.environment;
      e.scene.environmentIntensity = 0.45;
      e.scene.environmentRotation.set(Math.PI / 2, 0, 0);
      e.hemi.visible = true;
      e.fillLight.visible = true;
      e.keyLight.intensity = 0.95;
      e.keyLight.color.set('#ffffff');
      e.keyLight.castShadow = false;
      r.shadowMap.enabled = false;
      this.ground.visible = false;
      e.scene.background = e.background;
      r.setClearColor(0x000000, 1);
    }
    e.scene.traverse((o) => {
      const m = (o as THREE.Mesh).material;
      for (const mat of Array.isArray(m) ? m : m ? [m] : []) mat.needsUpdate = true;
    });
    e.reapplyDisplayMode();
    e.resize(true);
    e.emit('rendermodechange', e.renderSettings ? { ...e.renderSettings } : null);
    e.requestRender();
  }

  private applyBackground(b: RenderBackground | string, env: EnvironmentName): void {
    const e = this.engine;
    const r = e.renderer;
    if (b === 'environment') e.scene.background = this.backdrop(env);
    else if (b === 'white') {
      e.scene.background = null;
      r.setClearColor(0xffffff, 1);
    } else if (b === 'transparent') {
      e.scene.background = null;
      r.setClearColor(0xeef0f3, 1);
    } else e.scene.background = e.background;
  }

  // ----------------------------------------------------------- capture

  private async encode(canvas: HTMLCanvasElement, format: unknown): Promise<Image> {
    if (format === 'blob') {
      return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(kToBlobFailed))), 'image/png'));
    }
    return canvas.toDataURL('image/png');
  }

  // Draws one image offscreen with the given camera and returns it as a
  // canvas of the output size (rows flipped, downsampled when supersampled).
  private drawOffscreen(camera: THREE.PerspectiveCamera | THREE.OrthographicCamera, projection: Projection, w: number, h: number, ss: number, visibleHeight: number, transparent: boolean): HTMLCanvasElement {
    const e = this.engine;
    const r = e.renderer;
    const W = w * ss;
    const H = h * ss;
    const target = screenLikeTarget(W, H);
    try {
      const savedRatio = r.getPixelRatio();
      const savedSize = r.getSize(new THREE.Vector2());
      r.setPixelRatio(1);
      r.setViewport(0, 0, W, H);
      e.setLineResolution(W, H);
      e.drawScene(camera, projection, target, { width: W, height: H, pixelScale: ss, cssPixelWorld: visibleHeight / h }, false);
      const pixels = new Uint8Array(W * H * 4);
      r.readRenderTargetPixels(target, 0, 0, W, H, pixels);
      r.setRenderTarget(null);
      r.setPixelRatio(savedRatio);
      r.setSize(savedSize.x, savedSize.y, false);
      const full = document.createElement('canvas');
      full.width = W;
      full.height = H;
      const g = full.getContext('2d')!;
      const img = g.createImageData(W, H);
      for (let y = 0; y < H; ++y) img.data.set(pixels.subarray((H - 1 - y) * W * 4, (H - y) * W * 4), y * W * 4);
      if (transparent) {
        // The target's colour carries no alpha of its own where nothing was drawn.
      }
      g.putImageData(img, 0, 0);
      if (ss === 1) return full;
      const out = document.createElement('canvas');
      out.width = w;
      out.height = h;
      const og = out.getContext('2d')!;
      og.imageSmoothingEnabled = true;
      og.imageSmoothingQuality = 'high';
      og.drawImage(full, 0, 0, w, h);
      return out;
    } finally {
      target.dispose();
    }
  }

  async capture(views: readonly unknown[], size: number | { width: number; height: number } | undefined, options: Record<string, unknown>): Promise<Image[]> {
    const e = this.engine;
    const specs = checkViews(views);
    const { width, height } = captureSize(size);
    const render = options.quality === 'render';
    const previousRender = e.renderSettings ? { ...e.renderSettings } : null;
    const r = e.renderer;
    const savedBackground = e.scene.background;
    const savedClear = r.getClearColor(new THREE.Color());
    const savedAlpha = r.getClearAlpha();
    const savedHover = e.getHover();
    const savedSection = e.getSection();
    const savedVisible = new Map([...e.bodies].map(([k, b]) => [k, b.group.visible]));
    const sketchLayers = ['sketchNormal', 'sketchSelected', 'sketchConstruction'].map((n) => e.layer(n)).filter((l): l is THREE.Object3D => !!l);
    const sketchVisible = sketchLayers.map((l) => l.visible);
    const overlays: THREE.Object3D[] = [...[...e.bodies.values()].map((b) => b.selectionOverlay), ...e.selectionMarks()];
    const overlayVisible = overlays.map((o) => o.visible);
    const savedLineWidths = [...e.lineMaterials].map((m) => [m, m.linewidth] as const);
    const bodyLineWidths = [...e.bodies.values()].flatMap((b) => (b.edges ? [[b.edges.material, b.edges.material.linewidth] as const] : []));
    const projection: Projection = options.projection === 'persp' || options.projection === 'ortho' ? options.projection : e.projection;
    const images: Image[] = [];
    const referencesHidden = e.referenceImages.hidden;
    e.hiddenForCapture = true;
    try {
      // Reference images are drawn only when asked for.
      e.referenceImages.setHidden(options.includeReferences !== true);
      if (render) {
        const env = (options.environment as EnvironmentName) ?? previousRender?.environment ?? 'studio';
        this.setRenderMode({ ...(previousRender ?? {}), environment: env, background: (options.background as RenderBackground) ?? 'environment' });
      } else if (previousRender) this.setRenderMode(null);
      const background = (options.background as string) ?? (render ? 'environment' : 'gradient');
      const axes = options.axes !== undefined ? options.axes === true : !render;
      const maxTex = Math.min(4096, r.capabilities.maxTextureSize || 4096);
      const ss = render && 2 * width <= maxTex && 2 * height <= maxTex ? 2 : 1;
      if ('section' in options) e.setSection((options.section as Section | null) ?? null);
      const listed = Array.isArray(options.bodies) ? (options.bodies as string[]) : null;
      if (listed) for (const [k, b] of e.bodies) b.group.visible = listed.includes(k);
      e.clearHover();
      if (options.selection === false) for (const o of overlays) o.visible = false;
      for (const l of sketchLayers) l.visible = false;
      if (background === 'gradient') e.scene.background = this.lightGradient;
      else if (background === 'environment') e.scene.background = this.backdrop(e.renderSettings?.environment ?? 'studio');
      else if (background === 'white') {
        e.scene.background = null;
        r.setClearColor(0xffffff, 1);
      } else {
        e.scene.background = null;
        r.setClearColor(0x000000, 0);
      }
      const E = Math.min(3, Math.max(1.5, height / 450));
      for (const [m, w] of [...savedLineWidths, ...bodyLineWidths]) m.linewidth = w * E;
      const boxes = listed ? [...e.bodies].filter(([k, b]) => listed.includes(k) && b.bbox).map(([, b]) => b.bbox!) : e.sceneBox ? [e.sceneBox] : [];
      // Pictures that are drawn are framed too.
      const pictures = options.includeReferences === true ? e.referenceImages.bounds() : null;
      if (pictures) boxes.push(pictures);
      const union = boxes.reduce((acc, b) => acc.union(b), new THREE.Box3());
      const box = union.isEmpty() ? kDefaultBox : { min: union.min.toArray() as Vec3, max: union.max.toArray() as Vec3 };
      const padding = typeof options.padding === 'number' && Number.isFinite(options.padding) ? options.padding : 0.08;
      const aspect = width / height;
      for (const spec of specs) {
        const d = viewSpecDirection(spec)!;
        const fit = fitBox(isValidBox(box) ? box : kDefaultBox, d, aspect, projection, e.options.fov, padding);
        const cam: THREE.PerspectiveCamera | THREE.OrthographicCamera =
          projection === 'persp'
            ? new THREE.PerspectiveCamera(e.options.fov, aspect, 0.1, 1e6)
            : new THREE.OrthographicCamera((-fit.visibleHeight * aspect) / 2, (fit.visibleHeight * aspect) / 2, fit.visibleHeight / 2, -fit.visibleHeight / 2, 0.1, 1e6);
        cam.up.set(0, 0, 1);
        cam.position.set(...fit.position);
        cam.lookAt(...fit.target);
        cam.updateMatrixWorld();
        const canvas = this.drawOffscreen(cam, projection, width, height, ss, fit.visibleHeight, background === 'transparent');
        if (axes) this.drawTriadInset(canvas, cam);
        images.push(await this.encode(canvas, options.format));
      }
      return images;
    } finally {
      e.hiddenForCapture = false;
      e.referenceImages.setHidden(referencesHidden);
      e.scene.background = savedBackground;
      r.setClearColor(savedClear, savedAlpha);
      for (const [m, w] of [...savedLineWidths, ...bodyLineWidths]) m.linewidth = w;
      overlays.forEach((o, i) => (o.visible = overlayVisible[i]));
      sketchLayers.forEach((l, i) => (l.visible = sketchVisible[i]));
      if ('section' in options) e.setSection(savedSection);
      for (const [k, v] of savedVisible) {
        const b = e.bodies.get(k);
        if (b) b.group.visible = v;
      }
      if (render || previousRender) this.setRenderMode(previousRender);
      e.scene.background = e.renderSettings ? e.scene.background : e.background;
      e.previewHover(savedHover);
      e.resize(true);
      e.drawFrame();
    }
  }

  private drawTriadInset(canvas: HTMLCanvasElement, camera: THREE.Camera): void {
    const side = Math.round(0.16 * Math.min(canvas.width, canvas.height));
    if (side < 4) return;
    const margin = Math.round(0.08 * side);
    const r = this.engine.renderer;
    const target = new THREE.WebGLRenderTarget(side, side, { samples: 4, colorSpace: THREE.SRGBColorSpace });
    try {
      const back = new THREE.Vector3(0, 0, 1).applyQuaternion(camera.quaternion);
      this.triad.camera.position.copy(back.multiplyScalar(5));
      this.triad.camera.quaternion.copy(camera.quaternion);
      this.triad.camera.updateMatrixWorld();
      const clear = r.getClearColor(new THREE.Color());
      const alpha = r.getClearAlpha();
      r.setRenderTarget(target);
      r.setClearColor(0x000000, 0);
      r.clear();
      r.render(this.triad.scene, this.triad.camera);
      const px = new Uint8Array(side * side * 4);
      r.readRenderTargetPixels(target, 0, 0, side, side, px);
      r.setRenderTarget(null);
      r.setClearColor(clear, alpha);
      const tmp = document.createElement('canvas');
      tmp.width = tmp.height = side;
      const tg = tmp.getContext('2d')!;
      const img = tg.createImageData(side, side);
      for (let y = 0; y < side; ++y) img.data.set(px.subarray((side - 1 - y) * side * 4, (side - y) * side * 4), y * side * 4);
      tg.putImageData(img, 0, 0);
      canvas.getContext('2d')!.drawImage(tmp, margin, canvas.height - side - margin);
    } finally {
      target.dispose();
    }
  }

  async captureCurrent(size: { width: number; height: number }, options: { transparent?: boolean; format?: string }): Promise<Image> {
    const e = this.engine;
    const r = e.renderer;
    const { width, height, supersample } = currentCaptureSize(size?.width, size?.height, r.capabilities.maxTextureSize);
    const aspect = width / height;
    const src = e.camera;
    let cam: THREE.PerspectiveCamera | THREE.OrthographicCamera;
    let vh: number;
    if (e.projection === 'persp') {
      cam = new THREE.PerspectiveCamera(e.options.fov, aspect, 0.1, 1e6);
      vh = e.visibleHeight();
    } else {
      vh = kOrthoHeight / src.zoom;
      cam = new THREE.OrthographicCamera((-vh * aspect) / 2, (vh * aspect) / 2, vh / 2, -vh / 2, 0.1, 1e6);
    }
    cam.position.copy(src.position);
    cam.quaternion.copy(src.quaternion);
    cam.up.copy(src.up);
    cam.updateMatrixWorld();
    const savedHover = e.getHover();
    const overlays = [...e.bodies.values()].map((b) => b.selectionOverlay);
    const overlayVisible = overlays.map((o) => o.visible);
    const savedBackground = e.scene.background;
    const savedClear = r.getClearColor(new THREE.Color());
    const savedAlpha = r.getClearAlpha();
    const widths = [...e.lineMaterials].map((m) => [m, m.linewidth] as const).concat([...e.bodies.values()].flatMap((b) => (b.edges ? [[b.edges.material, b.edges.material.linewidth] as const] : [])));
    e.hiddenForCapture = true;
    try {
      e.clearHover();
      for (const o of overlays) o.visible = false;
      if (options.transparent) {
        e.scene.background = null;
        r.setClearColor(0x000000, 0);
      }
      const scaleW = Math.max(1, (height * supersample) / Math.max(1, e.height));
      for (const [m, w] of widths) m.linewidth = w * scaleW;
      const canvas = this.drawOffscreen(cam, e.projection, width, height, supersample, vh, !!options.transparent);
      return await this.encode(canvas, options.format);
    } finally {
      e.hiddenForCapture = false;
      for (const [m, w] of widths) m.linewidth = w;
      overlays.forEach((o, i) => (o.visible = overlayVisible[i]));
      e.scene.background = savedBackground;
      r.setClearColor(savedClear, savedAlpha);
      e.previewHover(savedHover);
      e.resize(true);
      e.drawFrame();
    }
  }

  // The magnifier: the region about the pointer drawn m times larger in a
  // round lens that follows the pointer.
  drawMagnifier(): void {
    const e = this.engine;
    const m = e.getMagnifier();
    const p = e.getPointer();
    if (m === null || !p.inside) return;
    const r = e.renderer;
    const radius = e.options.touchMode ? 140 : 110;
    const ratio = e.pixelRatio;
    const cam = e.camera;
    const fullW = e.width;
    const fullH = e.height;
    // Offset view: the full frustum enlarged m times, showing the window
    // around the pointer.
    const size = 2 * radius;
    cam.setViewOffset(fullW * m, fullH * m, p.x * m - radius, p.y * m - radius, size, size);
    const autoClear = r.autoClear;
    const scissor = r.getScissorTest();
    r.setScissorTest(true);
    const x = p.x - radius;
    const y = fullH - p.y - radius;
    r.setViewport(x, y, size, size);
    r.setScissor(x, y, size, size);
    r.autoClear = false;
    r.clear(true, true, true);
    r.render(e.scene, cam);
    r.clearDepth();
    r.render(e.overlayScene, cam);
    cam.clearViewOffset();
    r.setScissorTest(scissor);
    r.setViewport(0, 0, fullW, fullH);
    r.autoClear = autoClear;
    void ratio;
  }

  dispose(): void {
    for (const t of this.maps.values()) t.dispose();
    for (const t of this.backdrops.values()) t.dispose();
    this.lightGradient.dispose();
    this.ground.geometry.dispose();
    this.groundMaterial.dispose();
    this.triad.dispose();
  }
}
