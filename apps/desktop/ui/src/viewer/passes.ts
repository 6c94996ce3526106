// Screen-space silhouettes, the zebra-stripe material and the axis triad.
import * as THREE from 'three';

const kFullScreenVertex = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}`;

// View-space unit normal in colour and normalised depth in alpha; with a
// fixed normal for section caps.
export function normalDepthMaterial(fixedNormal = false): THREE.ShaderMaterial {
  return new THREE.ShaderMaterial({
    uniforms: { uNear: { value: 0.1 }, uFar: { value: 1000 }, uFixed: { value: new THREE.Vector3(0, 0, 1) } },
    side: THREE.DoubleSide,
    clipping: true,
    vertexShader: /* glsl */ `
#include <common>
#include <clipping_planes_pars_vertex>
varying vec3 vNormal;
varying float vDepth;
uniform vec3 uFixed;
void main() {
  vec4 mvPosition = modelViewMatrix * vec4(position, 1.0);
  vNormal = ${fixedNormal ? 'uFixed' : 'normalize(normalMatrix * normal)'};
  vDepth = -mvPosition.z;
  gl_Position = projectionMatrix * mvPosition;
  #include <clipping_planes_vertex>
}`,
    fragmentShader: /* glsl */ `
#include <clipping_planes_pars_fragment>
varying vec3 vNormal;
varying float vDepth;
uniform float uNear;
uniform float uFar;
void main() {
  #include <clipping_planes_fragment>
  vec3 n = normalize(vNormal);
  ${fixedNormal ? '' : 'if (!gl_FrontFacing) n = -n;'}
  float d = clamp((vDepth - uNear) / max(uFar - uNear, 1e-9), 0.0, 0.999);
  gl_FragColor = vec4(n, d);
}`,
  });
}

export class SilhouettePass {
  readonly normalMaterial = normalDepthMaterial(false);
  readonly capNormalMaterial = normalDepthMaterial(true);
  private target: THREE.WebGLRenderTarget | null = null;
  private readonly quadScene = new THREE.Scene();
  private readonly quadCamera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
  private readonly edgeMaterial: THREE.ShaderMaterial;

  constructor(private readonly floatColor: boolean) {
    this.edgeMaterial = new THREE.ShaderMaterial({
      uniforms: {
        tData: { value: null },
        uTexel: { value: new THREE.Vector2(1, 1) },
        uStep: { value: 1 },
        uDepthThreshold: { value: 0.01 },
        uColor: { value: new THREE.Color('#1b2129') },
      },
      transparent: true,
      depthTest: false,
      depthWrite: false,
      vertexShader: kFullScreenVertex,
      fragmentShader: /* glsl */ `
uniform sampler2D tData;
uniform vec2 uTexel;
uniform float uStep;
uniform float uDepthThreshold;
uniform vec3 uColor;
varying vec2 vUv;
void main() {
  vec2 o = uTexel * uStep;
  vec4 c = texture2D(tData, vUv);
  vec4 l = texture2D(tData, vUv - vec2(o.x, 0.0));
  vec4 r = texture2D(tData, vUv + vec2(o.x, 0.0));
  vec4 u = texture2D(tData, vUv + vec2(0.0, o.y));
  vec4 d = texture2D(tData, vUv - vec2(0.0, o.y));
  float lap = max(abs(l.a + r.a - 2.0 * c.a), abs(u.a + d.a - 2.0 * c.a));
  float turn = 0.0;
  if (c.a < 0.9995) {
    if (l.a < 0.9995) turn = max(turn, 1.0 - dot(c.rgb, l.rgb));
    if (r.a < 0.9995) turn = max(turn, 1.0 - dot(c.rgb, r.rgb));
    if (u.a < 0.9995) turn = max(turn, 1.0 - dot(c.rgb, u.rgb));
    if (d.a < 0.9995) turn = max(turn, 1.0 - dot(c.rgb, d.rgb));
  }
  if (lap >= uDepthThreshold || turn >= 0.45) gl_FragColor = vec4(uColor, 1.0);
  else discard;
  #include <colorspace_fragment>
}`,
    });
    const quad = new THREE.Mesh(new THREE.PlaneGeometry(2, 2), this.edgeMaterial);
    quad.frustumCulled = false;
    this.quadScene.add(quad);
  }

  setColor(color: string): void {
    (this.edgeMaterial.uniforms.uColor.value as THREE.Color).set(color);
  }

  // Draws the normal and depth image of the scene (the caller has swapped
  // the face materials), then the silhouette lines over the current target.
  // Both stay inside the rectangle the scene's meshes cover on the screen:
  // with software rendering the outline's full-screen pass was a third of
  // every frame (105 of 309 processor-ms at 1280 x 800 with one box), most of
  // it spent on the empty screen around the bodies.
  render(renderer: THREE.WebGLRenderer, scene: THREE.Scene, camera: THREE.Camera, width: number, height: number, near: number, far: number, pixelScale: number, cssPixelWorld: number, output: THREE.WebGLRenderTarget | null): void {
    const step = Math.max(1, pixelScale);
    const covered = coveredRect(scene, camera, width, height);
    if (covered && covered.width === 0) return;
    // An outline pixel lies within one step of a covered one, and reads the
    // normal image one step further out: the image is drawn two steps (and a
    // texel of filtering) around what the meshes cover, the outline one.
    const margin = Math.ceil(step) + 1;
    const whole = { x: 0, y: 0, width, height };
    const drawn = covered ? grownRect(covered, 2 * margin, width, height) : whole;
    const outlined = covered ? grownRect(covered, margin, width, height) : whole;
    const target = this.ensureTarget(width, height);
    for (const m of [this.normalMaterial, this.capNormalMaterial]) {
      m.uniforms.uNear.value = near;
      m.uniforms.uFar.value = far;
    }
    const clear = renderer.getClearColor(new THREE.Color());
    const alpha = renderer.getClearAlpha();
    const background = scene.background;
    scene.background = null;
    // The whole image is cleared and only the rectangle drawn: the software
    // renderer clears a whole half-float image with its depth and stencil in
    // 14 ms at 920 x 721, but took 136 ms for the scissored part of it that
    // 500 bodies covering most of the view need (in every frame with edges).
    target.scissorTest = false;
    renderer.setRenderTarget(target);
    renderer.setClearColor(0x000000, 1);
    renderer.clear(true, true, true);
    target.scissor.set(drawn.x, drawn.y, drawn.width, drawn.height);
    target.scissorTest = true;
    renderer.setRenderTarget(target);
    renderer.render(scene, camera);
    scene.background = background;
    renderer.setClearColor(clear, alpha);
    this.edgeMaterial.uniforms.tData.value = target.texture;
    (this.edgeMaterial.uniforms.uTexel.value as THREE.Vector2).set(1 / width, 1 / height);
    this.edgeMaterial.uniforms.uStep.value = step;
    this.edgeMaterial.uniforms.uDepthThreshold.value = (3 * cssPixelWorld) / Math.max(far - near, 1e-9);
    const autoClear = renderer.autoClear;
    renderer.autoClear = false;
    withScissor(renderer, output, outlined, () => renderer.render(this.quadScene, this.quadCamera));
    renderer.autoClear = autoClear;
  }

  private ensureTarget(width: number, height: number): THREE.WebGLRenderTarget {
    if (!this.target || this.target.width !== width || this.target.height !== height) {
      this.target?.dispose();
      this.target = new THREE.WebGLRenderTarget(width, height, {
        type: this.floatColor ? THREE.FloatType : THREE.HalfFloatType,
        depthBuffer: true,
        stencilBuffer: true,
      });
    }
    return this.target;
  }

  // Starts compiling the pass's programs before its first drawing: the
  // normal images of `meshes` (with the normal materials, the lights of
  // `lights`) into the pass's own target, the outline into the canvas.
  // With `draw`, the normal image's drawing (the meshes placed among the
  // lights) and the outline are drawn too, where nothing shows (see
  // `drawUnseen`).
  warm(renderer: THREE.WebGLRenderer, meshes: THREE.Scene, lights: THREE.Scene, camera: THREE.Camera, width: number, height: number, draw?: () => void): void {
    const previous = renderer.getRenderTarget();
    const target = this.ensureTarget(width, height);
    renderer.setRenderTarget(target);
    renderer.compile(meshes, camera, lights);
    renderer.setRenderTarget(null);
    renderer.compile(this.quadScene, this.quadCamera);
    if (draw) {
      drawUnseen(renderer, target, draw);
      drawUnseen(renderer, null, () => renderer.render(this.quadScene, this.quadCamera));
    }
    renderer.setRenderTarget(previous);
  }

  dispose(): void {
    this.target?.dispose();
    this.normalMaterial.dispose();
    this.capNormalMaterial.dispose();
    this.edgeMaterial.dispose();
  }
}

// Runs `draw` (renderer.render calls) into `target` (the canvas when null)
// with an empty scissor and nothing cleared, so that nothing it draws shows.
// A software renderer makes a program's machine code for the state it is
// drawn with (the target's formats, blending, depth) at its first drawing,
// not when it is compiled: drawn once this way, the first frame of a model
// finds the machine code made (a 500-body STEP's open took about 0.28 s of
// processor time less, 1.09 -> 0.81 s).
export function drawUnseen(renderer: THREE.WebGLRenderer, target: THREE.WebGLRenderTarget | null, draw: () => void): void {
  const previous = renderer.getRenderTarget();
  const autoClear = renderer.autoClear;
  renderer.autoClear = false;
  if (target) {
    const scissor = target.scissor.clone();
    const test = target.scissorTest;
    target.scissor.set(0, 0, 0, 0);
    target.scissorTest = true;
    renderer.setRenderTarget(target);
    try {
      draw();
    } finally {
      target.scissor.copy(scissor);
      target.scissorTest = test;
      renderer.autoClear = autoClear;
      renderer.setRenderTarget(previous);
    }
    return;
  }
  const scissor = renderer.getScissor(new THREE.Vector4());
  const test = renderer.getScissorTest();
  renderer.setRenderTarget(null);
  renderer.setScissor(0, 0, 0, 0);
  renderer.setScissorTest(true);
  try {
    draw();
  } finally {
    renderer.setScissor(scissor);
    renderer.setScissorTest(test);
    renderer.autoClear = autoClear;
    renderer.setRenderTarget(previous);
  }
}

// A rectangle of a drawing buffer in pixels, from its lower left corner.
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The box of a geometry's own positions, kept for as long as the
// position attribute is the same one at the same version (a cached
// geometry.boundingBox would outlive positions written into it again).
const positionBoxes = new WeakMap<THREE.BufferAttribute, { version: number; box: THREE.Box3 }>();

function positionBox(attribute: THREE.BufferAttribute): THREE.Box3 {
  const known = positionBoxes.get(attribute);
  if (known && known.version === attribute.version) return known.box;
  const box = new THREE.Box3().setFromBufferAttribute(attribute);
  positionBoxes.set(attribute, { version: attribute.version, box });
  return box;
}

// The pixels of a width x height drawing buffer that the visible meshes of
// `scene` can cover seen by `camera` (the camera's matrices up to date):
// a rectangle with width 0 when nothing is drawn, null when that cannot be
// bounded (a point, line, sprite, instanced or deformed mesh, or a corner
// of a mesh's box at or behind the camera's eye). Conservative: clipping
// planes, stencils and hidden layers are ignored.
export function coveredRect(scene: THREE.Object3D, camera: THREE.Camera, width: number, height: number): PixelRect | null {
  const viewProjection = new THREE.Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
  const toClip = new THREE.Matrix4();
  const corner = new THREE.Vector4();
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let bounded = true;
  scene.traverseVisible((o) => {
    if (!bounded) return;
    const renderable = o as THREE.Mesh & { isLine?: boolean; isPoints?: boolean; isSprite?: boolean; isInstancedMesh?: boolean; isBatchedMesh?: boolean; isSkinnedMesh?: boolean };
    if (renderable.isLine || renderable.isPoints || renderable.isSprite) {
      bounded = false;
      return;
    }
    if (!renderable.isMesh) return;
    const g = renderable.geometry as THREE.BufferGeometry & { isInstancedBufferGeometry?: boolean };
    const position = g.getAttribute('position');
    if (renderable.isInstancedMesh || renderable.isBatchedMesh || renderable.isSkinnedMesh || g.isInstancedBufferGeometry || g.morphAttributes.position || !(position instanceof THREE.BufferAttribute)) {
      bounded = false;
      return;
    }
    const box = positionBox(position);
    if (box.isEmpty()) return;
    toClip.multiplyMatrices(viewProjection, renderable.matrixWorld);
    for (let i = 0; i < 8 && bounded; ++i) {
      corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z, 1).applyMatrix4(toClip);
      if (!(corner.w > 1e-9)) {
        bounded = false;
        break;
      }
      const px = (corner.x / corner.w + 1) * 0.5 * width;
      const py = (corner.y / corner.w + 1) * 0.5 * height;
      x0 = Math.min(x0, px);
      y0 = Math.min(y0, py);
      x1 = Math.max(x1, px);
      y1 = Math.max(y1, py);
    }
  });
  if (!bounded || [x0, y0, x1, y1].some(Number.isNaN)) return null;
  // Nothing on the screen: no corner seen, or all of them off one side.
  if (x0 > x1 || x1 < 0 || y1 < 0 || x0 > width || y0 > height) return { x: 0, y: 0, width: 0, height: 0 };
  const left = Math.max(0, Math.floor(x0));
  const bottom = Math.max(0, Math.floor(y0));
  const right = Math.min(width, Math.ceil(x1) + 1);
  const top = Math.min(height, Math.ceil(y1) + 1);
  return { x: left, y: bottom, width: Math.max(0, right - left), height: Math.max(0, top - bottom) };
}

// `r` grown by `by` pixels on every side, within a width x height buffer.
function grownRect(r: PixelRect, by: number, width: number, height: number): PixelRect {
  const x = Math.max(0, r.x - by);
  const y = Math.max(0, r.y - by);
  return { x, y, width: Math.min(width, r.x + r.width + by) - x, height: Math.min(height, r.y + r.height + by) - y };
}

// Runs `draw` into `output` (the canvas when null) with drawing limited to
// `rect`, then restores the scissor as it was.
function withScissor(renderer: THREE.WebGLRenderer, output: THREE.WebGLRenderTarget | null, rect: PixelRect, draw: () => void): void {
  if (output) {
    const scissor = output.scissor.clone();
    const test = output.scissorTest;
    output.scissor.set(rect.x, rect.y, rect.width, rect.height);
    output.scissorTest = true;
    renderer.setRenderTarget(output);
    try {
      draw();
    } finally {
      output.scissor.copy(scissor);
      output.scissorTest = test;
      renderer.setRenderTarget(output);
    }
    return;
  }
  // The canvas's scissor is in its CSS pixels (the renderer scales it by its
  // pixel ratio and rounds down): the rectangle is widened to whole ones.
  const ratio = renderer.getPixelRatio();
  const scissor = renderer.getScissor(new THREE.Vector4());
  const test = renderer.getScissorTest();
  const x = Math.floor(rect.x / ratio);
  const y = Math.floor(rect.y / ratio);
  renderer.setRenderTarget(null);
  renderer.setScissor(x, y, Math.ceil((rect.x + rect.width) / ratio) - x + 1, Math.ceil((rect.y + rect.height) / ratio) - y + 1);
  renderer.setScissorTest(true);
  try {
    draw();
  } finally {
    renderer.setScissor(scissor);
    renderer.setScissorTest(test);
  }
}

export function zebraMaterial(): THREE.ShaderMaterial {
  return new THREE.ShaderMaterial({
    uniforms: { uCount: { value: 20 }, uWidth: { value: 0.5 }, uHorizontal: { value: 0 }, uInvert: { value: 0 }, uOrtho: { value: 1 } },
    side: THREE.DoubleSide,
    clipping: true,
    polygonOffset: true,
    polygonOffsetFactor: 2,
    polygonOffsetUnits: 2,
    vertexShader: /* glsl */ `
#include <common>
#include <clipping_planes_pars_vertex>
varying vec3 vN;
varying vec3 vViewPos;
void main() {
  vec4 mvPosition = modelViewMatrix * vec4(position, 1.0);
  vN = normalize(normalMatrix * normal);
  vViewPos = mvPosition.xyz;
  gl_Position = projectionMatrix * mvPosition;
  #include <clipping_planes_vertex>
}`,
    fragmentShader: /* glsl */ `
#include <clipping_planes_pars_fragment>
uniform float uCount;
uniform float uWidth;
uniform int uHorizontal;
uniform int uInvert;
uniform int uOrtho;
varying vec3 vN;
varying vec3 vViewPos;
void main() {
  #include <clipping_planes_fragment>
  vec3 n = normalize(vN);
  if (!gl_FrontFacing) n = -n;
  vec3 v = uOrtho == 1 ? vec3(0.0, 0.0, -1.0) : normalize(vViewPos);
  vec3 r = reflect(v, n);
  float c = uHorizontal == 1 ? 2.0 * asin(clamp(r.y, -1.0, 1.0)) : atan(r.x, r.z);
  c = c / 6.283185307179586 * uCount;
  float t = fract(c);
  float a = clamp(0.75 * fwidth(c), 0.002, 0.25);
  float s = smoothstep(uWidth - a, uWidth + a, t) * (1.0 - smoothstep(1.0 - a, 1.0, t));
  if (uInvert == 1) s = 1.0 - s;
  float g = 0.04 + 0.93 * s;
  gl_FragColor = vec4(vec3(g), 1.0);
  #include <colorspace_fragment>
}`,
  });
}

const kAxisColors = ['#e0413a', '#3fae49', '#3a6fe0'];

function labelSprite(text: string, color: string): THREE.Sprite {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  const g = canvas.getContext('2d');
  if (g) {
    g.font = 'bold 44px sans-serif';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.fillStyle = color;
    g.fillText(text, 32, 34);
  }
  const t = new THREE.CanvasTexture(canvas);
  t.colorSpace = THREE.SRGBColorSpace;
  const s = new THREE.Sprite(new THREE.SpriteMaterial({ map: t, depthTest: false }));
  s.scale.setScalar(0.42);
  return s;
}

// The axis triad: a small scene seen by its own orthographic camera that
// turns with the main camera.
export class AxisTriad {
  readonly scene = new THREE.Scene();
  readonly camera = new THREE.OrthographicCamera(-1.7, 1.7, 1.7, -1.7, 0.1, 10);

  constructor() {
    const light = new THREE.AmbientLight(0xffffff, 1);
    const key = new THREE.DirectionalLight(0xffffff, 1.2);
    key.position.set(2, -3, 4);
    this.scene.add(light, key);
    const sphere = new THREE.Mesh(new THREE.SphereGeometry(0.07, 16, 12), new THREE.MeshStandardMaterial({ color: '#8a929c' }));
    this.scene.add(sphere);
    const axes = [new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, 1)];
    axes.forEach((axis, i) => {
      const m = new THREE.MeshStandardMaterial({ color: kAxisColors[i] });
      const shaft = new THREE.Mesh(new THREE.CylinderGeometry(0.035, 0.035, 0.8, 12), m);
      const cone = new THREE.Mesh(new THREE.ConeGeometry(0.1, 0.28, 16), m);
      const q = new THREE.Quaternion().setFromUnitVectors(new THREE.Vector3(0, 1, 0), axis);
      shaft.quaternion.copy(q);
      shaft.position.copy(axis).multiplyScalar(0.4);
      cone.quaternion.copy(q);
      cone.position.copy(axis).multiplyScalar(0.94);
      const label = labelSprite('XYZ'[i], kAxisColors[i]);
      label.position.copy(axis).multiplyScalar(1.32);
      this.scene.add(shaft, cone, label);
    });
  }

  // Draws into a square of `size` device pixels at (x, y) from the bottom left.
  render(renderer: THREE.WebGLRenderer, mainCamera: THREE.Camera, x: number, y: number, size: number): void {
    const back = new THREE.Vector3(0, 0, 1).applyQuaternion(mainCamera.quaternion);
    this.camera.position.copy(back.multiplyScalar(5));
    this.camera.quaternion.copy(mainCamera.quaternion);
    this.camera.updateMatrixWorld();
    const autoClear = renderer.autoClear;
    renderer.autoClear = false;
    const vp = renderer.getViewport(new THREE.Vector4());
    const scissor = renderer.getScissorTest();
    renderer.setScissorTest(true);
    const ratio = renderer.getPixelRatio();
    renderer.setViewport(x / ratio, y / ratio, size / ratio, size / ratio);
    renderer.setScissor(x / ratio, y / ratio, size / ratio, size / ratio);
    renderer.clearDepth();
    renderer.render(this.scene, this.camera);
    renderer.setScissorTest(scissor);
    renderer.setViewport(vp);
    renderer.autoClear = autoClear;
  }

  dispose(): void {
    this.scene.traverse((o) => {
      const m = o as THREE.Mesh;
      m.geometry?.dispose();
      const mat = m.material as THREE.Material | undefined;
      if (mat) {
        (mat as THREE.SpriteMaterial).map?.dispose();
        mat.dispose();
      }
    });
  }
}
