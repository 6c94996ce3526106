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
  render(renderer: THREE.WebGLRenderer, scene: THREE.Scene, camera: THREE.Camera, width: number, height: number, near: number, far: number, pixelScale: number, cssPixelWorld: number, output: THREE.WebGLRenderTarget | null): void {
    const target = this.ensureTarget(width, height);
    for (const m of [this.normalMaterial, this.capNormalMaterial]) {
      m.uniforms.uNear.value = near;
      m.uniforms.uFar.value = far;
    }
    const clear = renderer.getClearColor(new THREE.Color());
    const alpha = renderer.getClearAlpha();
    const background = scene.background;
    scene.background = null;
    renderer.setRenderTarget(target);
    renderer.setClearColor(0x000000, 1);
    renderer.clear(true, true, true);
    renderer.render(scene, camera);
    scene.background = background;
    renderer.setClearColor(clear, alpha);
    this.edgeMaterial.uniforms.tData.value = target.texture;
    (this.edgeMaterial.uniforms.uTexel.value as THREE.Vector2).set(1 / width, 1 / height);
    this.edgeMaterial.uniforms.uStep.value = Math.max(1, pixelScale);
    this.edgeMaterial.uniforms.uDepthThreshold.value = (3 * cssPixelWorld) / Math.max(far - near, 1e-9);
    renderer.setRenderTarget(output);
    const autoClear = renderer.autoClear;
    renderer.autoClear = false;
    renderer.render(this.quadScene, this.quadCamera);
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
  warm(renderer: THREE.WebGLRenderer, meshes: THREE.Scene, lights: THREE.Scene, camera: THREE.Camera, width: number, height: number): void {
    const previous = renderer.getRenderTarget();
    renderer.setRenderTarget(this.ensureTarget(width, height));
    renderer.compile(meshes, camera, lights);
    renderer.setRenderTarget(null);
    renderer.compile(this.quadScene, this.quadCamera);
    renderer.setRenderTarget(previous);
  }

  dispose(): void {
    this.target?.dispose();
    this.normalMaterial.dispose();
    this.capNormalMaterial.dispose();
    this.edgeMaterial.dispose();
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
