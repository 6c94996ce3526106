// The window's one 3D viewport: loaded bodies and their looks, drawing on
// demand, picking and selection, the camera and its views, the section
// plane and offscreen capture. Pointer input lives in ViewerInput; the pure
// rules (camera arithmetic, picking tests, presets, capture checks) live in
// their own modules beside this one.
import CameraControls from 'camera-controls';
import * as THREE from 'three';
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js';
import type { LineMaterial } from 'three/examples/jsm/lines/LineMaterial.js';
import type { LineSegments2 } from 'three/examples/jsm/lines/LineSegments2.js';
import { baseFaceMaterial, BodyMesh, edgeSegments, gradientTexture, hatchTexture, highlightMaterial, kOrder, kPalettes, lineMaterial, linesObject, type Palette, type Theme } from './bodyMesh';
import {
  type BoxLike,
  clampTransition,
  cross,
  dot,
  faceAxis,
  fitBox,
  type FitResult,
  type Frame,
  isFiniteVec,
  isValidBox,
  kDefaultBox,
  kDefaultTransition,
  kOrthoHeight,
  kTurnMs,
  lookAtBasis,
  nearFar,
  normalize,
  normalToFrame,
  normalToTwoFacesFrame,
  pixelWorldSize,
  poleRule,
  poleSafeDirection,
  type Projection,
  type SavedView,
  savedViewsEqual,
  type Vec3,
  ViewHistory,
  viewDirection,
  type ViewName,
  viewSpecDirection,
  type ViewSpec,
  visibleHeightOf,
  wrapAngle,
} from './cameraMath';
import { Emitter } from './events';
import { type NavPreset } from './input';
import { edgeLength, faceArea, isEdgeClosed, type KdmMesh, sanitizeMesh, sanitizeWarning, unionBoxes } from './kdm';
import { AxisTriad, drawUnseen, SilhouettePass, zebraMaterial } from './passes';
import {
  type Candidate,
  cycleIndex,
  edgeMiddle,
  insideRect,
  normalRect,
  orderAll,
  pickTolerance,
  type PointerKind,
  type Rect,
  refKey,
  sameRef,
  segmentCrossesRect,
  segmentDistance,
  type SelectionFilter,
  triangleTouchesRect,
  type ViewerRef,
} from './picking';
import { type Appearance, type FaceAppearance, kDisposedMessage, kZebraDefaults, normalizeZebra, type RenderSettings, type ZebraSettings } from './renderSettings';
import { copySection, clipPlane, facePlaneOf, handleAxes, isClipped, type Section, sectionForAxis, sectionOffsetRange } from './section';
import { kBatchedLayer, StaticBatches } from './staticBatch';
import { ViewerInput } from './viewerInput';
import { CaptureSupport } from './capture';
import { ReferenceImages, type ReferenceView } from './referenceImages';
import { installReflectionLookup } from './reflectionLookup';

export type { ViewerRef, SelectionFilter, PointerKind };
export type DisplayMode = 'shaded-edges' | 'shaded' | 'wireframe' | 'hidden-lines' | 'zebra' | 'curvature';
export const kDisplayModes: readonly DisplayMode[] = ['shaded-edges', 'shaded', 'wireframe', 'hidden-lines', 'zebra', 'curvature'];

export interface ViewerOptions {
  theme?: Theme;
  projection?: Projection;
  displayMode?: DisplayMode;
  navPreset?: NavPreset;
  faceColor?: string;
  edgeColor?: string;
  edgeWidth?: number;
  hoverColor?: string;
  selectionColor?: string;
  maxPixelRatio?: number;
  showAxes?: boolean;
  edgePickTolerance?: number;
  touchPickTolerance?: number;
  fov?: number;
  touchMode?: boolean;
  gestures?: Partial<import('./input').GestureSettings>;
}

export interface CameraState {
  projection: Projection;
  quaternion: [number, number, number, number];
  position: Vec3;
  target: Vec3;
  visibleHeight: number;
}

export interface PickEvent {
  ref: ViewerRef | null;
  additive: boolean;
  x: number;
  y: number;
  point: Vec3 | null;
  pointerType: PointerKind;
}
export interface ContextMenuEvent {
  ref: ViewerRef | null;
  x: number;
  y: number;
  clientX: number;
  clientY: number;
  point: Vec3 | null;
  pointerType: PointerKind;
}
export interface RadialDragEvent {
  phase: 'start' | 'move' | 'end' | 'cancel';
  startX: number;
  startY: number;
  x: number;
  y: number;
}

export type ViewerEvents = {
  bodieschange: string[];
  selectionchange: ViewerRef[];
  hover: ViewerRef | null;
  pick: PickEvent;
  contextmenu: ContextMenuEvent;
  camerachange: CameraState;
  rendermodechange: RenderSettings | null;
  referenceload: string;
  magnifier: number | null;
  navtool: string | null;
  radialdrag: RadialDragEvent;
  sectiondrag: number;
  pointertype: PointerKind;
};

export interface LoadOptions {
  color?: string;
  visible?: boolean;
  appearance?: Appearance;
  faceAppearances?: FaceAppearance[];
  fit?: boolean;
}

interface BodyLook {
  appearance: Appearance | null;
  faceAppearances: FaceAppearance[];
  fallback: string | null;
}

interface SectionCap {
  back: THREE.Mesh;
  front: THREE.Mesh;
  cap: THREE.Mesh;
  capMaterial: THREE.MeshStandardMaterial;
}

interface RayHit {
  bodyId: string;
  distance: number;
  point: Vec3;
  triangle: number;
}

let controlsInstalled = false;
const kEmptyRadius = 87;
// Bodies kept for the next frame at most (a load of many bodies with no
// frame drawn between frees them at once).
const kMostRetired = 256;
// The warm-up of the first frame's reflections and programs waits for an
// idle moment at most this long after the viewport is made.
const kWarmUpWithin = 1500;
// Texels along a cube face of the room's reflections (see environment).
const kEnvironmentSize = 128;
// The most time one frame moves the camera's transitions on by. A
// transition runs on the time that passed, so that a slow renderer shows
// fewer steps of it rather than a slower one: capped at 0.1 s, a view's fit
// (about two seconds until the camera control rests) took some twenty
// frames at two or three frames a second with software rendering, ten
// seconds and most of them sub-pixel moves.
const kMostFrameStep = 1;

const v3 = (v: THREE.Vector3): Vec3 => [v.x, v.y, v.z];

export class ViewerEngine extends Emitter<ViewerEvents> {
  readonly options: Required<Omit<ViewerOptions, 'gestures'>> & { gestures: ViewerOptions['gestures'] };
  readonly container: HTMLElement;
  readonly canvas: HTMLCanvasElement;
  readonly renderer: THREE.WebGLRenderer;
  readonly scene = new THREE.Scene();
  readonly overlayScene = new THREE.Scene();
  // The hover and selection lines and points of edges and vertices, drawn
  // after the silhouettes (with the scene's depth): the silhouette pass
  // outlines every sharp edge in the edge colour, which would cover the
  // highlight of a picked edge but for its fringes.
  readonly highlightScene = new THREE.Scene();
  readonly perspCamera: THREE.PerspectiveCamera;
  readonly orthoCamera: THREE.OrthographicCamera;
  controls!: CameraControls;
  readonly bodies = new Map<string, BodyMesh>();
  readonly input: ViewerInput;
  readonly captureSupport: CaptureSupport;
  readonly referenceImages: ReferenceImages;
  palette: Palette;
  theme: Theme;
  projection: Projection;
  displayMode: DisplayMode;
  width = 1;
  height = 1;
  pixelRatio = 1;
  cameraStamp = 0;
  disposed = false;

  private looks = new Map<string, BodyLook>();
  // A body's section cap is made when a section first shows it (most
  // models are never cut); until then only its colour is kept.
  private caps = new Map<string, SectionCap>();
  private capColors = new Map<string, string>();
  private selection = new Map<string, ViewerRef>();
  private hover: ViewerRef | null = null;
  private filter: SelectionFilter = 'any';
  private batchDepth = 0;
  private pendingScene = false;
  private pendingBounds = false;
  private pendingPrune = false;
  sceneBox: THREE.Box3 | null = null;
  sceneSphere = new THREE.Sphere(new THREE.Vector3(), 0);
  private edgeCache = new Map<string, Float32Array>();
  private edgeCacheStamp = -1;
  private frameHandle = 0;
  private retired: (() => void)[] = [];
  private lastFrameTime = -1;
  private lastView = new Float64Array(32);
  private readonly edgeMaterial: LineMaterial;
  private readonly hoverEdgeMaterial: LineMaterial;
  private readonly selectedEdgeMaterial: LineMaterial;
  private readonly hoverMaterial: THREE.MeshStandardMaterial;
  private readonly selectionMaterial: THREE.MeshStandardMaterial;
  private readonly zebra = zebraMaterial();
  private zebraSettings: ZebraSettings = { ...kZebraDefaults };
  private hoverEdge: LineSegments2 | null = null;
  private selectedEdges: LineSegments2 | null = null;
  private readonly hoverVertex: THREE.Points;
  private readonly selectedVertices: THREE.Points;
  readonly lineMaterials = new Set<LineMaterial>();
  private readonly silhouette: SilhouettePass;
  private silhouettes = true;
  private readonly triad = new AxisTriad();
  showAxes: boolean;
  background: THREE.Texture;
  private environmentMap: THREE.Texture | null = null;
  // What the key light's shadow map was last drawn from (see shadowsChanged).
  private shadowKey: (number | string)[] = [];
  readonly pmrem: THREE.PMREMGenerator;
  readonly hemi = new THREE.HemisphereLight(0xffffff, 0x6f7a88, 0.4);
  readonly keyLight = new THREE.DirectionalLight(0xffffff, 0.95);
  readonly fillLight = new THREE.DirectionalLight(0xdfe7f2, 0.35);
  private heatmap: Map<string, Float32Array> | null = null;
  private curvature: Map<string, Float32Array> | null = null;
  private curvatureTag = '';
  private heatmapNewer = true;
  private section: Section | null = null;
  readonly clipPlanes: THREE.Plane[] = [];
  private readonly sectionPlane = new THREE.Plane();
  private handleVisible = true;
  private readonly handle = new THREE.Group();
  private handleOutline: LineSegments2 | null = null;
  private handleOutlineKey = '';
  private readonly handleArrow = new THREE.Group();
  private readonly annotation = new THREE.Group();
  private overlayLayers = new Map<string, THREE.Object3D>();
  renderSettings: RenderSettings | null = null;
  private interactiveResize = false;
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;
  private resizeObserver: ResizeObserver | null = null;
  private mediaQuery: MediaQueryList | null = null;
  private readonly onMedia = () => this.watchPixelRatio();
  // Camera.
  private history = new ViewHistory();
  private homeView: SavedView | null = null;
  private transition = kDefaultTransition;
  private turn: { from: THREE.Quaternion; to: Frame; target: THREE.Vector3; distance: number; start: number; duration: number } | null = null;
  pivotMode: 'cursor' | 'center' = 'cursor';
  private magnification: number | null = null;
  readonly raycaster = new THREE.Raycaster();
  hiddenForCapture = false;
  readonly staticBatches: StaticBatches;
  private warmMaterial: THREE.Material | null = null;

  constructor(container: HTMLElement, options: ViewerOptions = {}) {
    super();
    // Before the first program is made (see reflectionLookup).
    installReflectionLookup();
    const theme = options.theme === 'dark' ? 'dark' : 'light';
    this.theme = theme;
    this.palette = kPalettes[theme];
    this.options = {
      theme,
      projection: options.projection === 'persp' ? 'persp' : 'ortho',
      displayMode: options.displayMode ?? 'shaded-edges',
      navPreset: options.navPreset ?? 'solidworks',
      faceColor: options.faceColor ?? this.palette.face,
      edgeColor: options.edgeColor ?? this.palette.edge,
      edgeWidth: options.edgeWidth ?? 1.2,
      hoverColor: options.hoverColor ?? this.palette.hover,
      selectionColor: options.selectionColor ?? this.palette.selection,
      maxPixelRatio: options.maxPixelRatio ?? 2,
      showAxes: options.showAxes ?? true,
      edgePickTolerance: options.edgePickTolerance ?? 6,
      touchPickTolerance: options.touchPickTolerance ?? 16,
      fov: options.fov ?? 35,
      touchMode: options.touchMode ?? false,
      gestures: options.gestures,
    };
    this.projection = this.options.projection;
    this.displayMode = this.options.displayMode;
    this.showAxes = this.options.showAxes;
    this.container = container;
    this.canvas = document.createElement('canvas');
    this.canvas.tabIndex = 0;
    this.canvas.style.cssText = 'display:block;width:100%;height:100%;outline:none;touch-action:none;';
    container.appendChild(this.canvas);
    try {
      this.renderer = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: true, stencil: true, preserveDrawingBuffer: false, powerPreference: 'high-performance' });
    } catch (e) {
      this.canvas.remove();
      throw e;
    }
    this.renderer.localClippingEnabled = true;
    this.renderer.shadowMap.autoUpdate = false;
    this.renderer.outputColorSpace = THREE.SRGBColorSpace;
    this.renderer.toneMapping = THREE.NoToneMapping;
    this.renderer.setClearColor(0x000000, 1);
    this.canvas.addEventListener('webglcontextlost', this.onContextLost);
    this.canvas.addEventListener('webglcontextrestored', this.onContextRestored);

    this.perspCamera = new THREE.PerspectiveCamera(this.options.fov, 1, 0.1, 1e6);
    this.orthoCamera = new THREE.OrthographicCamera(-50, 50, 50, -50, -1e5, 1e5);
    for (const c of [this.perspCamera, this.orthoCamera]) c.up.set(0, 0, 1);

    this.edgeMaterial = this.trackLine(lineMaterial(this.options.edgeColor, this.options.edgeWidth));
    this.staticBatches = new StaticBatches(this.scene, this.edgeMaterial);
    // Bodies the batch draws keep their own meshes on another layer, where
    // the picking ray still meets them.
    this.raycaster.layers.enable(kBatchedLayer);
    this.hoverEdgeMaterial = this.trackLine(lineMaterial(this.options.hoverColor, 2.6));
    this.selectedEdgeMaterial = this.trackLine(lineMaterial(this.options.selectionColor, 2.6));
    // A highlighted edge lies where the body's own edge line lies; its
    // depth, interpolated over a wider strip, may land a hair behind that
    // line's, so it is pulled towards the viewer by a few depth steps.
    for (const m of [this.hoverEdgeMaterial, this.selectedEdgeMaterial]) {
      m.polygonOffset = true;
      m.polygonOffsetFactor = -1;
      m.polygonOffsetUnits = -4;
    }
    this.hoverMaterial = highlightMaterial(this.options.hoverColor);
    this.selectionMaterial = highlightMaterial(this.options.selectionColor);
    const pointsMaterial = (color: string, size: number) => new THREE.PointsMaterial({ color, size, sizeAttenuation: false, depthTest: false, transparent: true });
    this.hoverVertex = new THREE.Points(new THREE.BufferGeometry(), pointsMaterial(this.options.hoverColor, 10));
    this.hoverVertex.renderOrder = kOrder.hoverVertex;
    this.selectedVertices = new THREE.Points(new THREE.BufferGeometry(), pointsMaterial(this.options.selectionColor, 9));
    this.selectedVertices.renderOrder = kOrder.selectedVertices;
    for (const p of [this.hoverVertex, this.selectedVertices]) {
      p.visible = false;
      p.frustumCulled = false;
      this.highlightScene.add(p);
    }

    const gl = this.renderer.getContext();
    const floatColor = !!gl.getExtension('EXT_color_buffer_float');
    this.silhouette = new SilhouettePass(floatColor);
    this.silhouette.setColor(this.palette.edge);

    this.pmrem = new THREE.PMREMGenerator(this.renderer);
    this.scene.environmentIntensity = 0.45;
    this.scene.environmentRotation.set(Math.PI / 2, 0, 0);
    this.hemi.position.set(0, 0, 1);
    this.scene.add(this.hemi, this.keyLight, this.fillLight, this.keyLight.target, this.fillLight.target);
    this.background = gradientTexture(this.palette.backgroundTop, this.palette.backgroundBottom);
    this.scene.background = this.background;

    this.handle.add(this.handleArrow);
    const handleMat = new THREE.MeshBasicMaterial({ color: '#2f7bf5', transparent: true, opacity: 0.95, depthTest: false });
    const shaft = new THREE.Mesh(new THREE.CylinderGeometry(0.035, 0.035, 0.7, 12), handleMat);
    shaft.position.y = 0.35;
    const cone = new THREE.Mesh(new THREE.ConeGeometry(0.12, 0.3, 16), handleMat);
    cone.position.y = 0.85;
    this.handleArrow.add(shaft, cone);
    this.handle.visible = false;
    this.overlayScene.add(this.handle, this.annotation);

    if (!controlsInstalled) {
      CameraControls.install({ THREE });
      controlsInstalled = true;
    }
    this.makeControls(this.projection === 'ortho' ? this.orthoCamera : this.perspCamera);
    this.input = new ViewerInput(this);
    this.captureSupport = new CaptureSupport(this);
    this.referenceImages = new ReferenceImages(
      () => this.requestRender(),
      (key) => this.emit('referenceload', key),
    );
    this.scene.add(this.referenceImages.group);
    if (typeof ResizeObserver !== 'undefined') {
      this.resizeObserver = new ResizeObserver(() => this.onContainerResize());
      this.resizeObserver.observe(container);
    }
    this.watchPixelRatio();
    this.applyDisplayModeToAll();
    this.resize(true);
    const fit = this.fitFor(null, viewDirection('iso'));
    this.applyFrameNow({ back: viewDirection('iso'), up: [0, 0, 1] }, fit);
    this.drawFrame();
    const idle = (globalThis as { requestIdleCallback?: (f: () => void, o: { timeout: number }) => number }).requestIdleCallback;
    if (idle) idle(() => this.prepareFirstFrame(), { timeout: kWarmUpWithin });
    else setTimeout(() => this.prepareFirstFrame(), 0);
  }

  // The reflections and the programs a model's first frame needs, made in
  // the first idle moment after the viewport is made. With software
  // rendering the reflections' prefiltering and the lit surfaces', edges'
  // and silhouettes' programs were most of the first frame of a model
  // (about a second of a 500-body model's first 1.3 s); the programs
  // compile in the GPU process meanwhile and the first frame only finds
  // them ready. Made while a file opens instead, the same work slowed that
  // open by about a second (it competes with the meshes' way to the page);
  // made at the start, it delays the first frames of a dialog opened in the
  // first second or two. A view whose first frame came first, or the render
  // view, is left alone.
  private prepareFirstFrame(): void {
    if (this.disposed || this.renderSettings || this.environmentMap) return;
    const tri = new THREE.BufferGeometry();
    tri.setAttribute('position', new THREE.BufferAttribute(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]), 3));
    tri.setAttribute('normal', new THREE.BufferAttribute(new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1]), 3));
    tri.setAttribute('color', new THREE.BufferAttribute(new Float32Array(9).fill(1), 3));
    // Kept while the viewport lives: a program is freed with the last
    // material that uses it.
    const plain = baseFaceMaterial(new THREE.Color(this.options.faceColor));
    plain.clippingPlanes = this.clipPlanes;
    this.warmMaterial = plain;
    const line = linesObject(new Float32Array([0, 0, 0, 1, 0, 0]), this.edgeMaterial, kOrder.edges);
    try {
      this.scene.environment = this.environment;
      const warm = new THREE.Scene();
      for (const m of [this.staticBatches.base.material, plain, this.hoverMaterial, this.selectionMaterial]) warm.add(new THREE.Mesh(tri, m));
      warm.add(line);
      this.renderer.compile(warm, this.camera, this.scene);
      // Drawn once too, among the scene's lights, where nothing shows. The
      // scene's own objects stay out: a body loaded before this idle moment
      // would otherwise be drawn into the silhouettes' target too, and get a
      // program for that target's formats that no frame uses (compiled for
      // nothing, and dropped at the body's next reload).
      const drawAmongLights = (objects: THREE.Object3D[], background: boolean) => {
        const kept = this.scene.background;
        if (!background) this.scene.background = null;
        const hidden = this.scene.children.filter((o) => o.visible && !(o as THREE.Light).isLight);
        for (const o of hidden) o.visible = false;
        for (const o of objects) this.scene.add(o);
        try {
          this.renderer.render(this.scene, this.camera);
        } finally {
          for (const o of objects) this.scene.remove(o);
          for (const o of hidden) o.visible = true;
          this.scene.background = kept;
        }
      };
      const warmObjects = [...warm.children];
      drawUnseen(this.renderer, null, () => drawAmongLights(warmObjects, true));
      const normals = new THREE.Scene();
      const normalMesh = new THREE.Mesh(tri, this.silhouette.normalMaterial);
      normals.add(normalMesh);
      this.silhouette.normalMaterial.clippingPlanes = this.clipPlanes;
      this.silhouette.warm(this.renderer, normals, this.scene, this.camera, Math.round(this.width * this.pixelRatio), Math.round(this.height * this.pixelRatio), () => drawAmongLights([normalMesh], false));
      // The canvas was drawn into (nothing of it shows): the next frame is
      // the view again.
      this.requestRender();
    } catch (e) {
      // Deliberately quiet: the first frame makes whatever is missing.
      void e;
    } finally {
      tri.dispose();
      line.geometry.dispose();
    }
  }

  private trackLine(m: LineMaterial): LineMaterial {
    this.lineMaterials.add(m);
    return m;
  }

  get camera(): THREE.PerspectiveCamera | THREE.OrthographicCamera {
    return this.projection === 'ortho' ? this.orthoCamera : this.perspCamera;
  }

  private makeControls(camera: THREE.PerspectiveCamera | THREE.OrthographicCamera): void {
    const c = new CameraControls(camera, this.canvas);
    c.dollyToCursor = true;
    c.infinityDolly = true;
    c.minDistance = 0.001;
    c.maxDistance = 1e7;
    c.minZoom = 1e-5;
    c.maxZoom = 1e5;
    c.smoothTime = Math.max(0.001, this.transition);
    c.draggingSmoothTime = 0.04;
    c.restThreshold = 0.005;
    c.touches.one = CameraControls.ACTION.NONE;
    c.touches.two = CameraControls.ACTION.NONE;
    c.touches.three = CameraControls.ACTION.NONE;
    c.mouseButtons.wheel = CameraControls.ACTION.NONE;
    c.truckSpeed = this.projection === 'ortho' ? 1 : 2;
    c.addEventListener('controlstart', () => {
      this.recordView();
      this.clearHover();
    });
    c.addEventListener('control', () => {
      this.history.touch(performance.now());
      this.requestRender();
    });
    c.addEventListener('update', () => this.requestRender());
    this.controls = c;
  }

  // Applies what the camera control holds to the camera at once (moves set
  // without a transition take effect on the control's next update).
  sync(): void {
    this.controls.update(0);
  }

  private assertLive(): void {
    if (this.disposed) throw new Error(kDisposedMessage);
  }

  // ---------------------------------------------------------------- bodies

  loadBody(key: string, mesh: KdmMesh, options: LoadOptions = {}): void {
    this.assertLive();
    this.disposeBody(key);
    const repaired = sanitizeMesh(mesh);
    if (repaired.mesh !== mesh) console.warn(sanitizeWarning(key, repaired));
    const color = options.color ?? this.options.faceColor;
    const body = new BodyMesh(key, repaired.mesh, color, { edge: this.edgeMaterial, hover: this.hoverMaterial, selection: this.selectionMaterial });
    body.group.visible = options.visible !== false;
    body.setClippingPlanes(this.clipPlanes);
    if (options.appearance || (options.faceAppearances && options.faceAppearances.length > 0)) {
      this.looks.set(key, { appearance: options.appearance ?? null, faceAppearances: options.faceAppearances ?? [], fallback: typeof options.color === 'string' ? options.color : null });
      body.setAppearance(options.appearance, options.faceAppearances, options.color);
    } else {
      const look = this.looks.get(key);
      if (look && (look.appearance || look.faceAppearances.length > 0)) body.setAppearance(look.appearance, look.faceAppearances, look.fallback);
    }
    this.capColors.set(key, color);
    this.bodies.set(key, body);
    this.scene.add(body.group);
    this.applyColorsTo(body);
    this.applyDisplayMode(body);
    this.sceneChanged();
    this.prune();
    if (options.fit) {
      this.flushBatch();
      this.fitAll(false);
    }
  }

  // A body taken out of the scene is freed after the next frame: its
  // replacement's materials are drawn first and take over the shader
  // programs, which the renderer would otherwise delete with the last
  // material using them and compile again (a preview that replaced every
  // body's mesh spent about a quarter of a second in shader compiles).
  private disposeBody(key: string): void {
    const body = this.bodies.get(key);
    if (!body) return;
    if (this.hover?.bodyId === key) this.clearHover();
    const cap = this.caps.get(key);
    this.capColors.delete(key);
    if (cap) {
      for (const m of [cap.back, cap.front, cap.cap]) m.removeFromParent();
      this.caps.delete(key);
    }
    body.group.removeFromParent();
    this.bodies.delete(key);
    this.edgeCache.delete(key);
    this.retired.push(() => {
      if (cap) {
        for (const m of [cap.back, cap.front, cap.cap]) (m.material as THREE.Material).dispose();
        cap.cap.geometry.dispose();
      }
      body.dispose();
    });
    if (this.retired.length > kMostRetired) this.freeRetired();
  }

  private freeRetired(): void {
    const retired = this.retired;
    this.retired = [];
    for (const free of retired) free();
  }

  removeBody(key: string): void {
    this.looks.delete(key);
    this.disposeBody(key);
    this.sceneChanged();
    this.prune();
  }

  clear(): void {
    this.looks.clear();
    for (const key of [...this.bodies.keys()]) this.disposeBody(key);
    this.sceneChanged();
    this.prune();
  }

  hasBody(key: string): boolean {
    return this.bodies.has(key);
  }

  bodyIds(): string[] {
    return [...this.bodies.keys()];
  }

  batchBodies<T>(fn: () => T): T {
    this.batchDepth += 1;
    try {
      return fn();
    } finally {
      this.batchDepth -= 1;
      if (this.batchDepth === 0) this.flushBatch();
    }
  }

  private flushBatch(): void {
    if (this.batchDepth > 0) return;
    if (this.pendingScene) {
      this.pendingScene = false;
      this.pendingBounds = false;
      this.sceneChanged();
    }
    if (this.pendingBounds) {
      this.pendingBounds = false;
      this.boundsChanged();
    }
    if (this.pendingPrune) {
      this.pendingPrune = false;
      this.prune();
    }
  }

  private sceneChanged(): void {
    if (this.batchDepth > 0) {
      this.pendingScene = true;
      return;
    }
    this.edgeCache.clear();
    this.edgeCacheStamp = -1;
    this.boundsChanged();
    this.emit('bodieschange', this.bodyIds());
  }

  // The scene's box where the bodies are drawn (a placed body, an assembly's
  // component moved or exploded, where it is placed), and what follows it:
  // fitting, the depth range, section caps and the ground.
  private boundsChanged(): void {
    const boxes = [...this.bodies.values()].flatMap((b) => {
      const w = this.worldBox(b);
      return w ? [{ min: v3(w.min), max: v3(w.max) }] : [];
    });
    const u = unionBoxes(boxes);
    this.sceneBox = boxes.length > 0 && isValidBox(u) ? new THREE.Box3(new THREE.Vector3(...u.min), new THREE.Vector3(...u.max)) : null;
    if (this.sceneBox) this.sceneBox.getBoundingSphere(this.sceneSphere);
    else this.sceneSphere.set(new THREE.Vector3(), 0);
    this.placeCaps();
    this.captureSupport.placeGround();
    this.requestRender();
  }

  // A body's box where it is drawn: its mesh's box, moved by its placement.
  private worldBox(b: BodyMesh): THREE.Box3 | null {
    if (!b.bbox) return null;
    return b.group.matrixAutoUpdate ? b.bbox : b.bbox.clone().applyMatrix4(b.group.matrix);
  }

  setBodyVisible(key: string, visible: boolean): void {
    const b = this.bodies.get(key);
    if (!b) return;
    b.group.visible = visible;
    if (!visible && this.hover?.bodyId === key) this.clearHover();
    this.placeCaps();
    this.requestRender();
  }

  setBodyColor(key: string, color: string): void {
    const b = this.bodies.get(key);
    if (!b) return;
    b.setColor(color);
    if (!b.hasAppearance()) this.setCapColor(key, color);
    this.requestRender();
  }

  setBodyAppearance(key: string, appearance: Appearance | null, faceAppearances: FaceAppearance[] | null, fallbackColor?: string | null): void {
    const b = this.bodies.get(key);
    this.looks.set(key, { appearance: appearance ?? null, faceAppearances: faceAppearances ?? [], fallback: fallbackColor ?? null });
    if (!b) return;
    b.setAppearance(appearance, faceAppearances, fallbackColor);
    const capColor = b.appearanceColor ?? fallbackColor ?? `#${b.color.getHexString()}`;
    this.setCapColor(key, capColor);
    this.applyDisplayMode(b);
    this.requestRender();
  }

  setBodyTransform(key: string, matrix: readonly number[] | null): void {
    const b = this.bodies.get(key);
    if (!b) return;
    b.group.matrixAutoUpdate = false;
    if (matrix && matrix.length === 16 && matrix.every(Number.isFinite)) b.group.matrix.set(...(matrix as Parameters<THREE.Matrix4['set']>));
    else b.group.matrix.identity();
    b.group.matrixWorldNeedsUpdate = true;
    this.edgeCache.clear();
    if (this.batchDepth > 0) this.pendingBounds = true;
    else this.boundsChanged();
  }

  // -------------------------------------------------------------- queries

  getMesh(key: string): KdmMesh | null {
    return this.bodies.get(key)?.mesh ?? null;
  }

  getTopologyIds(key: string): { faceIds: Uint32Array; edgeIds: Uint32Array } | null {
    const m = this.getMesh(key);
    return m ? { faceIds: m.faceIds, edgeIds: m.edgeIds } : null;
  }

  getBodyStats(key: string) {
    const b = this.bodies.get(key);
    if (!b) return null;
    const m = b.mesh;
    return {
      bodyId: key,
      vertexCount: m.vertexCount,
      triangleCount: m.triangleCount,
      faceCount: m.faceCount,
      edgeCount: m.edgeCount,
      bbox: b.bbox ? { min: v3(b.bbox.min), max: v3(b.bbox.max) } : null,
    };
  }

  getStats(): { bodies: number; triangles: number; faces: number; edges: number } {
    let triangles = 0;
    let faces = 0;
    let edges = 0;
    for (const b of this.bodies.values()) {
      triangles += b.mesh.triangleCount;
      faces += b.mesh.faceCount;
      edges += b.mesh.edgeCount;
    }
    return { bodies: this.bodies.size, triangles, faces, edges };
  }

  refExists(ref: ViewerRef | null | undefined): boolean {
    if (!ref) return false;
    const b = this.bodies.get(ref.bodyId);
    if (!b) return false;
    if (ref.kind === 'body') return true;
    if (typeof ref.id !== 'number') return false;
    if (ref.kind === 'face') return b.faceIndexOf(ref.id) >= 0;
    if (ref.kind === 'edge') return b.edgeIndexOf(ref.id) >= 0;
    return b.vertexIndexOf(ref.id) >= 0;
  }

  getEntityInfo(ref: ViewerRef) {
    const b = this.bodies.get(ref.bodyId);
    if (!b || !this.refExists(ref)) return null;
    const m = b.mesh;
    if (ref.kind === 'body') {
      let area = 0;
      for (let f = 0; f < m.faceCount; ++f) area += faceArea(m, f);
      return { ref, index: -1, triangleCount: m.triangleCount, area };
    }
    if (ref.kind === 'face') {
      const i = b.faceIndexOf(ref.id!);
      return { ref, index: i, triangleCount: m.faceRanges[2 * i + 1] / 3, area: faceArea(m, i) };
    }
    if (ref.kind === 'vertex') {
      const i = b.vertexIndexOf(ref.id!);
      return { ref, index: i, triangleCount: 0, point: b.vertexPoint(i) };
    }
    const i = b.edgeIndexOf(ref.id!);
    return { ref, index: i, triangleCount: 0, length: edgeLength(m, i), pointCount: m.edgeRanges[2 * i + 1], closed: isEdgeClosed(m, i) };
  }

  getEdgePolyline(ref: ViewerRef): Float32Array | null {
    const b = this.bodies.get(ref.bodyId);
    if (!b || ref.kind !== 'edge') return null;
    const i = b.edgeIndexOf(ref.id ?? -1);
    if (i < 0) return null;
    const s = b.mesh.edgeRanges[2 * i];
    const c = b.mesh.edgeRanges[2 * i + 1];
    return b.mesh.edgePoints.slice(3 * s, 3 * (s + c));
  }

  getVertexPoint(ref: ViewerRef): Vec3 | null {
    const b = this.bodies.get(ref.bodyId);
    if (!b || ref.kind !== 'vertex') return null;
    return b.vertexPoint(b.vertexIndexOf(ref.id ?? -1));
  }

  getFaceSample(ref: ViewerRef): { point: Vec3; normal: Vec3; planar: boolean } | null {
    const b = this.bodies.get(ref.bodyId);
    if (!b || ref.kind !== 'face') return null;
    const f = b.faceIndexOf(ref.id ?? -1);
    if (f < 0) return null;
    const m = b.mesh;
    const start = m.faceRanges[2 * f];
    const count = m.faceRanges[2 * f + 1];
    const p = m.positions;
    const normals: Vec3[] = [];
    let best = -1;
    let bestArea = 0;
    let bestPoint: Vec3 = [0, 0, 0];
    for (let t = start; t + 2 < start + count; t += 3) {
      const [a, bb, c] = [m.indices[t], m.indices[t + 1], m.indices[t + 2]];
      const pa: Vec3 = [p[3 * a], p[3 * a + 1], p[3 * a + 2]];
      const pb: Vec3 = [p[3 * bb], p[3 * bb + 1], p[3 * bb + 2]];
      const pc: Vec3 = [p[3 * c], p[3 * c + 1], p[3 * c + 2]];
      const n = cross([pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]], [pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]]);
      const area = Math.hypot(...n) / 2;
      if (!(area > 0)) continue;
      const un = normalize(n);
      normals.push(un);
      if (area > bestArea) {
        bestArea = area;
        best = normals.length - 1;
        bestPoint = [(pa[0] + pb[0] + pc[0]) / 3, (pa[1] + pb[1] + pc[1]) / 3, (pa[2] + pb[2] + pc[2]) / 3];
      }
    }
    if (best < 0) return null;
    const normal = normals[best];
    return { point: bestPoint, normal, planar: normals.every((n) => dot(n, normal) >= 0.9995) };
  }

  getFacePoint(ref: ViewerRef): Vec3 | null {
    return this.getFaceSample(ref)?.point ?? null;
  }

  boundsOf(refs: readonly ViewerRef[]): { min: Vec3; max: Vec3 } | null {
    const total = new THREE.Box3();
    // Each reference's points in its body's own frame, then moved where
    // the body is placed.
    const box = new THREE.Box3();
    const add = (x: number, y: number, z: number) => {
      if (Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z)) box.expandByPoint(new THREE.Vector3(x, y, z));
    };
    for (const ref of refs) {
      const b = this.bodies.get(ref.bodyId);
      if (!b || !this.refExists(ref)) continue;
      const m = b.mesh;
      box.makeEmpty();
      if (ref.kind === 'body') {
        if (b.bbox) box.union(b.bbox);
      } else if (ref.kind === 'face') {
        const f = b.faceIndexOf(ref.id!);
        const s = m.faceRanges[2 * f];
        for (let i = s; i < s + m.faceRanges[2 * f + 1]; ++i) add(m.positions[3 * m.indices[i]], m.positions[3 * m.indices[i] + 1], m.positions[3 * m.indices[i] + 2]);
      } else if (ref.kind === 'edge') {
        const pts = this.getEdgePolyline(ref)!;
        for (let i = 0; i + 2 < pts.length; i += 3) add(pts[i], pts[i + 1], pts[i + 2]);
      } else {
        const p = this.getVertexPoint(ref);
        if (p) add(...p);
      }
      if (!box.isEmpty() && !b.group.matrixAutoUpdate) box.applyMatrix4(b.group.matrix);
      total.union(box);
    }
    return total.isEmpty() ? null : { min: v3(total.min), max: v3(total.max) };
  }

  // --------------------------------------------------------------- rays

  // A ray through the pixel's centre (canvas pixels); orthographic rays
  // start at the near plane.
  rayAt(x: number, y: number, camera: THREE.Camera = this.camera): THREE.Ray {
    const ndc = new THREE.Vector2(((x + 0.5) / this.width) * 2 - 1, -((y + 0.5) / this.height) * 2 + 1);
    this.raycaster.setFromCamera(ndc, camera);
    return this.raycaster.ray.clone();
  }

  clipped(p: readonly number[]): boolean {
    return isClipped(this.section, p);
  }

  // Hits on the shown faces of bodies (visible or hidden ones), nearest first.
  faceHits(ray: THREE.Ray, opts: { all?: boolean; hidden?: boolean } = {}): RayHit[] {
    const targets: THREE.Mesh[] = [];
    for (const b of this.bodies.values()) {
      const shown = b.group.visible;
      if (opts.hidden ? shown : !shown || !b.facesShown) continue;
      if (b.mesh.triangleCount === 0) continue;
      targets.push(b.faceMesh);
    }
    if (targets.length === 0) return [];
    const rc = this.raycaster;
    rc.ray.copy(ray);
    rc.near = 0;
    rc.far = Infinity;
    const needAll = opts.all || !!this.section;
    (rc as unknown as { firstHitOnly: boolean }).firstHitOnly = !needAll;
    this.scene.updateMatrixWorld();
    const hits = rc.intersectObjects(targets, false);
    const out: RayHit[] = [];
    for (const h of hits) {
      const p = v3(h.point);
      if (this.clipped(p)) continue;
      out.push({ bodyId: h.object.userData.bodyId as string, distance: h.distance, point: p, triangle: h.faceIndex ?? 0 });
    }
    out.sort((a, b) => a.distance - b.distance);
    return needAll || opts.all ? out : out.slice(0, 1);
  }

  firstFaceHit(x: number, y: number): RayHit | null {
    return this.faceHits(this.rayAt(x, y))[0] ?? null;
  }

  pixelSize(depth?: number): number {
    return pixelWorldSize(this.projection, this.camera.zoom, this.height, this.options.fov, depth ?? this.controls.distance);
  }

  projectPoint(p: readonly number[]): { x: number; y: number } | null {
    const v = new THREE.Vector3(p[0], p[1], p[2]);
    if (this.projection === 'persp') {
      const local = v.clone().applyMatrix4(this.camera.matrixWorldInverse);
      if (local.z >= 0) return null;
    }
    v.project(this.camera);
    return { x: ((v.x + 1) / 2) * this.width, y: ((1 - v.y) / 2) * this.height };
  }

  projectToScreen(p: readonly number[]): { x: number; y: number; visible: boolean } {
    const v = new THREE.Vector3(p[0], p[1], p[2]).project(this.camera);
    return { x: ((v.x + 1) / 2) * this.width, y: ((1 - v.y) / 2) * this.height, visible: v.z >= -1 && v.z <= 1 };
  }

  rayPlane(x: number, y: number, planePoint: readonly number[], planeNormal: readonly number[]): Vec3 | null {
    const ray = this.rayAt(x, y);
    const n = new THREE.Vector3(...(planeNormal as Vec3));
    const denom = n.dot(ray.direction);
    if (Math.abs(denom) < 1e-9) return null;
    const t = new THREE.Vector3(...(planePoint as Vec3)).sub(ray.origin).dot(n) / denom;
    return v3(ray.at(t, new THREE.Vector3()));
  }

  bodyAt(x: number, y: number): string | null {
    if (this.displayMode === 'wireframe' || this.bodies.size === 0) return this.pick(x, y)?.bodyId ?? null;
    return this.firstFaceHit(x, y)?.bodyId ?? null;
  }

  hiddenBodiesAt(x: number, y: number): string[] {
    const keys: string[] = [];
    for (const h of this.faceHits(this.rayAt(x, y), { all: true, hidden: true })) if (!keys.includes(h.bodyId)) keys.push(h.bodyId);
    return keys;
  }

  pickPoint(x: number, y: number): { bodyId: string; point: Vec3 } | null {
    const h = this.firstFaceHit(x, y);
    return h ? { bodyId: h.bodyId, point: h.point } : null;
  }

  sampleSurface(x: number, y: number) {
    const h = this.firstFaceHit(x, y);
    if (!h) return null;
    const m = this.bodies.get(h.bodyId)!.mesh;
    const vs = [m.indices[3 * h.triangle], m.indices[3 * h.triangle + 1], m.indices[3 * h.triangle + 2]] as [number, number, number];
    const tri = new THREE.Triangle(...vs.map((v) => new THREE.Vector3(m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2])) as [THREE.Vector3, THREE.Vector3, THREE.Vector3]);
    const w = tri.getBarycoord(new THREE.Vector3(...h.point), new THREE.Vector3()) ?? new THREE.Vector3(1, 0, 0);
    return { bodyId: h.bodyId, vertices: vs, weights: [w.x, w.y, w.z] as Vec3, point: h.point };
  }

  // ------------------------------------------------------------- picking

  private depthOf(ray: THREE.Ray, p: readonly number[]): number {
    return new THREE.Vector3(p[0], p[1], p[2]).sub(ray.origin).dot(ray.direction);
  }

  private vertexCandidates(x: number, y: number, t: number, ray: THREE.Ray): Candidate[] {
    const out: Candidate[] = [];
    for (const b of this.bodies.values()) {
      if (!b.group.visible) continue;
      const table = b.vertices;
      for (let i = 0; i < table.ids.length; ++i) {
        const p: Vec3 = [table.points[3 * i], table.points[3 * i + 1], table.points[3 * i + 2]];
        if (this.clipped(p)) continue;
        const s = this.projectToScreen(p);
        if (!s.visible) continue;
        const d = Math.hypot(s.x - x, s.y - y);
        if (d <= t) out.push({ ref: { bodyId: b.id, kind: 'vertex', id: table.ids[i] }, pixel: d, depth: this.depthOf(ray, p), point: p });
      }
    }
    return out.sort((a, b) => a.pixel - b.pixel);
  }

  edgeScreen(b: BodyMesh): Float32Array {
    if (this.edgeCacheStamp !== this.cameraStamp) {
      this.edgeCache.clear();
      this.edgeCacheStamp = this.cameraStamp;
    }
    let c = this.edgeCache.get(b.id);
    if (c) return c;
    const p = b.mesh.edgePoints;
    c = new Float32Array((2 * p.length) / 3);
    const v = new THREE.Vector3();
    for (let i = 0; i < p.length / 3; ++i) {
      v.set(p[3 * i], p[3 * i + 1], p[3 * i + 2]).project(this.camera);
      const ok = v.z >= -1 && v.z <= 1 && Number.isFinite(v.x);
      c[2 * i] = ok ? ((v.x + 1) / 2) * this.width : NaN;
      c[2 * i + 1] = ok ? ((1 - v.y) / 2) * this.height : NaN;
    }
    this.edgeCache.set(b.id, c);
    return c;
  }

  private edgeCandidates(x: number, y: number, t: number, ray: THREE.Ray): Candidate[] {
    const out: Candidate[] = [];
    for (const b of this.bodies.values()) {
      if (!b.group.visible || !b.hasEdges) continue;
      const s = this.edgeScreen(b);
      const m = b.mesh;
      for (let e = 0; e < m.edgeCount; ++e) {
        const start = m.edgeRanges[2 * e];
        const count = m.edgeRanges[2 * e + 1];
        let best: { d: number; i: number; t: number } | null = null;
        for (let i = start; i + 1 < start + count; ++i) {
          const ax = s[2 * i];
          const ay = s[2 * i + 1];
          const bx = s[2 * i + 2];
          const by = s[2 * i + 3];
          if (!Number.isFinite(ax) || !Number.isFinite(bx)) continue;
          if (x < Math.min(ax, bx) - t || x > Math.max(ax, bx) + t || y < Math.min(ay, by) - t || y > Math.max(ay, by) + t) continue;
          const r = segmentDistance(x, y, ax, ay, bx, by);
          if (!best || r.distance < best.d) best = { d: r.distance, i, t: r.t };
        }
        if (!best || best.d > t) continue;
        const p = m.edgePoints;
        const q: Vec3 = [0, 1, 2].map((k) => p[3 * best!.i + k] + best!.t * (p[3 * best!.i + 3 + k] - p[3 * best!.i + k])) as Vec3;
        out.push({ ref: { bodyId: b.id, kind: 'edge', id: m.edgeIds[e] }, pixel: best.d, depth: this.depthOf(ray, q), point: q });
      }
    }
    return out.sort((a, b) => a.pixel - b.pixel);
  }

  private faceRef(hit: RayHit): ViewerRef | null {
    const b = this.bodies.get(hit.bodyId);
    if (!b) return null;
    const f = b.faceIndexForTriangle(hit.triangle);
    if (f < 0) return null;
    return { bodyId: hit.bodyId, kind: 'face', id: b.mesh.faceIds[f] };
  }

  get sceneRadius(): number {
    return this.sceneSphere.radius;
  }

  pickDetailed(x: number, y: number, tolerance?: number): { ref: ViewerRef; point: Vec3 } | null {
    const t = tolerance ?? this.options.edgePickTolerance;
    if (this.bodies.size === 0) return null;
    const mode = this.displayMode;
    const ray = this.rayAt(x, y);
    let F = mode === 'wireframe' ? null : (this.faceHits(ray)[0] ?? null);
    const slack = Math.max(this.pixelSize(F ? F.distance : undefined) * t * 4, this.sceneRadius * 0.001);
    const inFront = (d: number) => !F || mode === 'wireframe' || d <= F.distance + slack;
    const filter = this.filter;
    if (filter === 'vertex' || (filter === 'any' && mode !== 'shaded')) {
      const v = this.vertexCandidates(x, y, t, ray).find((c) => inFront(c.depth));
      if (v) return { ref: v.ref, point: v.point };
      if (filter === 'vertex') return null;
    }
    if (mode !== 'shaded' && filter !== 'face') {
      const e = this.edgeCandidates(x, y, t, ray).find((c) => !this.clipped(c.point) && inFront(c.depth));
      if (e) return { ref: e.ref, point: e.point };
    }
    if (!F && t > this.options.edgePickTolerance && mode !== 'wireframe' && filter !== 'edge') {
      outer: for (const r of [t / 2, t]) {
        for (let k = 0; k < 8; ++k) {
          const a = (k * Math.PI) / 4;
          const h = this.faceHits(this.rayAt(x + r * Math.cos(a), y + r * Math.sin(a)))[0];
          if (h) {
            F = h;
            break outer;
          }
        }
      }
    }
    if (F && filter !== 'edge') {
      const ref = this.faceRef(F);
      if (ref) return { ref, point: F.point };
    }
    return null;
  }

  pick(x: number, y: number, tolerance?: number): ViewerRef | null {
    return this.pickDetailed(x, y, tolerance)?.ref ?? null;
  }

  lastPointerKind: PointerKind = 'mouse';
  private magnificationOr1(): number {
    return this.magnification ?? 1;
  }

  toleranceFor(kind: PointerKind): number {
    return pickTolerance(kind, this.options.edgePickTolerance, this.options.touchPickTolerance, this.options.touchMode, this.magnificationOr1());
  }

  pickAll(x: number, y: number, tolerance?: number): ViewerRef[] {
    const t = tolerance ?? this.toleranceFor(this.lastPointerKind);
    if (this.bodies.size === 0) return [];
    const mode = this.displayMode;
    const filter = this.filter;
    const ray = this.rayAt(x, y);
    const vertices = filter === 'vertex' || (filter === 'any' && mode !== 'shaded') ? this.vertexCandidates(x, y, t, ray) : [];
    const faces: Candidate[] = [];
    if (mode !== 'wireframe' && filter !== 'edge' && filter !== 'vertex') {
      for (const h of this.faceHits(ray, { all: true })) {
        const ref = this.faceRef(h);
        if (ref) faces.push({ ref, pixel: 0, depth: h.distance, point: h.point });
      }
    }
    const edges =
      mode !== 'shaded' && filter !== 'face' && filter !== 'vertex' ? this.edgeCandidates(x, y, t, ray).filter((c) => !this.clipped(c.point)) : [];
    const slack = Math.max(this.pixelSize() * t, this.sceneRadius * 0.001);
    return orderAll(vertices, faces, edges, slack, filter);
  }

  // A click or tap: pick, announce, then change the selection.
  selectAt(x: number, y: number, additive: boolean, pointerType: PointerKind): void {
    const r = this.pickDetailed(x, y, this.toleranceFor(pointerType));
    this.emit('pick', { ref: r?.ref ?? null, additive, x, y, point: r?.point ?? null, pointerType });
    if (r) {
      const ref: ViewerRef = this.filter === 'body' ? { bodyId: r.ref.bodyId, kind: 'body' } : r.ref;
      if (additive) this.toggleSelection(ref);
      else this.setSelection([ref]);
    } else if (!additive) {
      this.clearSelection();
    }
  }

  openContextMenu(x: number, y: number, clientX: number, clientY: number, pointerType: PointerKind): void {
    const r = this.pickDetailed(x, y, this.toleranceFor(pointerType));
    this.emit('contextmenu', { ref: r?.ref ?? null, x, y, clientX, clientY, point: r?.point ?? null, pointerType });
  }

  // Box selection over canvas pixels.
  selectInRect(rect: Rect, mode: 'window' | 'crossing', operation: 'replace' | 'add' | 'toggle' = 'replace'): ViewerRef[] {
    const r = normalRect(rect);
    const filter = this.filter;
    const dm = this.displayMode;
    const useFaces = (filter === 'any' || filter === 'face' || filter === 'body') && dm !== 'wireframe';
    const useEdges = (filter === 'any' || filter === 'edge' || filter === 'body') && dm !== 'shaded';
    const useVertices = filter === 'vertex';
    const found: ViewerRef[] = [];
    const v = new THREE.Vector3();
    for (const b of this.bodies.values()) {
      if (!b.group.visible) continue;
      const m = b.mesh;
      let all = true;
      let any = false;
      const taken: ViewerRef[] = [];
      if (useFaces) {
        const proj = new Float32Array(2 * m.vertexCount);
        for (let i = 0; i < m.vertexCount; ++i) {
          const p = [m.positions[3 * i], m.positions[3 * i + 1], m.positions[3 * i + 2]];
          v.set(p[0], p[1], p[2]).project(this.camera);
          const ok = !this.clipped(p) && v.z >= -1 && v.z <= 1;
          proj[2 * i] = ok ? ((v.x + 1) / 2) * this.width : NaN;
          proj[2 * i + 1] = ok ? ((1 - v.y) / 2) * this.height : NaN;
        }
        for (let f = 0; f < m.faceCount; ++f) {
          const s = m.faceRanges[2 * f];
          const c = m.faceRanges[2 * f + 1];
          if (c === 0) continue;
          let inside = true;
          let touches = false;
          for (let t = s; t + 2 < s + c; t += 3) {
            const tri: number[] = [];
            let valid = true;
            for (let k = 0; k < 3; ++k) {
              const vi = m.indices[t + k];
              const px = proj[2 * vi];
              const py = proj[2 * vi + 1];
              if (!Number.isFinite(px)) valid = false;
              tri.push(px, py);
              if (!Number.isFinite(px) || !insideRect(r, px, py)) inside = false;
            }
            if (valid && !touches && mode === 'crossing' && triangleTouchesRect(r, tri)) touches = true;
          }
          const ok = mode === 'window' ? inside : touches;
          if (ok) taken.push({ bodyId: b.id, kind: 'face', id: m.faceIds[f] });
          all &&= ok;
          any ||= ok;
        }
      }
      if (useEdges && b.hasEdges) {
        const s = this.edgeScreen(b);
        for (let e = 0; e < m.edgeCount; ++e) {
          const st = m.edgeRanges[2 * e];
          const c = m.edgeRanges[2 * e + 1];
          if (c === 0) continue;
          const valid = (i: number) => Number.isFinite(s[2 * i]) && !(this.section && this.clipped([m.edgePoints[3 * i], m.edgePoints[3 * i + 1], m.edgePoints[3 * i + 2]]));
          let inside = true;
          for (let i = st; i < st + c; ++i) if (!valid(i) || !insideRect(r, s[2 * i], s[2 * i + 1])) inside = false;
          let touches = false;
          if (mode === 'crossing') {
            if (c === 1) touches = valid(st) && insideRect(r, s[2 * st], s[2 * st + 1]);
            for (let i = st; !touches && i + 1 < st + c; ++i) {
              if (valid(i) && valid(i + 1) && segmentCrossesRect(r, s[2 * i], s[2 * i + 1], s[2 * i + 2], s[2 * i + 3])) touches = true;
            }
          }
          const ok = mode === 'window' ? inside : touches;
          if (ok) taken.push({ bodyId: b.id, kind: 'edge', id: m.edgeIds[e] });
          all &&= ok;
          any ||= ok;
        }
      }
      if (useVertices) {
        const t = b.vertices;
        for (let i = 0; i < t.ids.length; ++i) {
          const p = [t.points[3 * i], t.points[3 * i + 1], t.points[3 * i + 2]];
          if (this.clipped(p)) continue;
          const sc = this.projectToScreen(p);
          if (sc.visible && insideRect(r, sc.x, sc.y)) taken.push({ bodyId: b.id, kind: 'vertex', id: t.ids[i] });
        }
      }
      if (filter === 'body') {
        if (mode === 'window' ? all && (useFaces || useEdges) && taken.length > 0 : any) found.push({ bodyId: b.id, kind: 'body' });
      } else {
        found.push(...(dm === 'wireframe' ? taken : taken.filter((ref) => this.entityVisible(ref))));
      }
    }
    const current = [...this.selection.values()];
    let result: ViewerRef[];
    if (operation === 'replace') result = found;
    else if (operation === 'add') result = [...current, ...found];
    else {
      const foundKeys = new Set(found.map(refKey));
      const currentKeys = new Set(current.map(refKey));
      result = [...current.filter((c) => !foundKeys.has(refKey(c))), ...found.filter((f) => !currentKeys.has(refKey(f)))];
    }
    this.setSelection(result);
    return found;
  }

  private entityVisible(ref: ViewerRef): boolean {
    let p: Vec3 | null = null;
    if (ref.kind === 'face') p = this.getFaceSample(ref)?.point ?? null;
    else if (ref.kind === 'vertex') p = this.getVertexPoint(ref);
    else if (ref.kind === 'edge') {
      const b = this.bodies.get(ref.bodyId)!;
      const e = b.edgeIndexOf(ref.id!);
      p = edgeMiddle(b.mesh.edgePoints, b.mesh.edgeRanges[2 * e], b.mesh.edgeRanges[2 * e + 1]);
    }
    if (!p) return true;
    const s = this.projectToScreen(p);
    if (!s.visible) return false;
    if (s.x < 0 || s.y < 0 || s.x > this.width || s.y > this.height) return true;
    const ray = this.rayAt(s.x - 0.5, s.y - 0.5);
    const h = this.faceHits(ray)[0];
    if (!h) return true;
    if (ref.kind === 'face') {
      const fr = this.faceRef(h);
      if (fr && refKey(fr) === refKey(ref)) return true;
    }
    const depth = this.depthOf(ray, p);
    return h.distance >= depth - Math.max(2 * this.pixelSize(depth), this.sceneRadius * 0.002);
  }

  // ------------------------------------------------------------ selection

  getSelection(): ViewerRef[] {
    return [...this.selection.values()];
  }

  // What marks the selected edges and vertices (selected faces and bodies are
  // each body's selection overlay).
  selectionMarks(): THREE.Object3D[] {
    return [this.selectedEdges, this.selectedVertices].filter((o): o is NonNullable<typeof o> => o !== null);
  }

  setSelection(refs: readonly ViewerRef[]): void {
    this.selection.clear();
    for (const r of refs) if (this.refExists(r)) this.selection.set(refKey(r), { ...r });
    this.selectionChanged();
  }

  toggleSelection(ref: ViewerRef): void {
    const k = refKey(ref);
    if (this.selection.has(k)) this.selection.delete(k);
    else if (this.refExists(ref)) this.selection.set(k, { ...ref });
    this.selectionChanged();
  }

  clearSelection(): void {
    if (this.selection.size === 0) return;
    this.selection.clear();
    this.selectionChanged();
  }

  setSelectionFilter(filter: SelectionFilter): void {
    if (filter === this.filter) return;
    this.filter = filter;
    this.clearHover();
  }

  getSelectionFilter(): SelectionFilter {
    return this.filter;
  }

  getHover(): ViewerRef | null {
    return this.hover;
  }

  previewHover(ref: ViewerRef | null): void {
    if (ref && this.refExists(ref)) this.setHover(ref);
    else this.clearHover();
  }

  cycleIndex(current: number, count: number, step: number): number {
    return cycleIndex(current, count, step);
  }

  private selectionChanged(): void {
    this.rebuildSelectionHighlight();
    this.emit('selectionchange', this.getSelection());
    this.requestRender();
  }

  private prune(): void {
    if (this.batchDepth > 0) {
      this.pendingPrune = true;
      return;
    }
    let dropped = false;
    for (const [k, r] of this.selection) {
      if (!this.refExists(r)) {
        this.selection.delete(k);
        dropped = true;
      }
    }
    this.rebuildSelectionHighlight();
    if (dropped) this.emit('selectionchange', this.getSelection());
    this.requestRender();
  }

  private rebuildSelectionHighlight(): void {
    const faces = new Map<string, number[]>();
    const whole = new Set<string>();
    const edgePos: Float32Array[] = [];
    const vertexPos: number[] = [];
    for (const r of this.selection.values()) {
      const b = this.bodies.get(r.bodyId);
      if (!b) continue;
      if (r.kind === 'body') whole.add(r.bodyId);
      else if (r.kind === 'face') {
        const list = faces.get(r.bodyId) ?? [];
        list.push(b.faceIndexOf(r.id!));
        faces.set(r.bodyId, list);
      } else if (r.kind === 'edge') edgePos.push(edgeSegments(b.mesh, [b.edgeIndexOf(r.id!)]));
      else {
        const p = b.vertexPoint(b.vertexIndexOf(r.id!));
        if (p) vertexPos.push(...p);
      }
    }
    for (const b of this.bodies.values()) b.setSelectedFaces(faces.get(b.id) ?? [], whole.has(b.id));
    this.selectedEdges = this.replaceLines(this.selectedEdges, edgePos, this.selectedEdgeMaterial, kOrder.selectedEdges);
    this.setPoints(this.selectedVertices, vertexPos);
  }

  private replaceLines(old: LineSegments2 | null, parts: Float32Array[], material: LineMaterial, order: number): LineSegments2 | null {
    if (old) {
      old.removeFromParent();
      old.geometry.dispose();
    }
    const n = parts.reduce((s, p) => s + p.length, 0);
    if (n === 0) return null;
    const all = new Float32Array(n);
    let at = 0;
    for (const p of parts) {
      all.set(p, at);
      at += p.length;
    }
    const l = linesObject(all, material, order);
    l.material.clippingPlanes = this.clipPlanes;
    this.highlightScene.add(l);
    return l;
  }

  private setPoints(points: THREE.Points, positions: number[]): void {
    points.geometry.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
    points.visible = positions.length > 0;
  }

  setHover(ref: ViewerRef | null): void {
    if (sameRef(ref, this.hover)) return;
    for (const b of this.bodies.values()) b.setHoverFace(-1);
    this.hoverEdge = this.replaceLines(this.hoverEdge, [], this.hoverEdgeMaterial, kOrder.hoverEdge);
    this.setPoints(this.hoverVertex, []);
    this.hover = ref && this.refExists(ref) ? { ...ref } : null;
    const r = this.hover;
    if (r) {
      const b = this.bodies.get(r.bodyId)!;
      if (r.kind === 'face') b.setHoverFace(b.faceIndexOf(r.id!));
      else if (r.kind === 'edge') this.hoverEdge = this.replaceLines(null, [edgeSegments(b.mesh, [b.edgeIndexOf(r.id!)])], this.hoverEdgeMaterial, kOrder.hoverEdge);
      else if (r.kind === 'vertex') this.setPoints(this.hoverVertex, b.vertexPoint(b.vertexIndexOf(r.id!)) ?? []);
    }
    this.emit('hover', this.hover);
    this.requestRender();
  }

  clearHover(): void {
    this.setHover(null);
  }

  // -------------------------------------------------------------- drawing

  setTheme(theme: Theme): void {
    this.theme = theme === 'dark' ? 'dark' : 'light';
    this.palette = kPalettes[this.theme];
    this.background.dispose();
    this.background = gradientTexture(this.palette.backgroundTop, this.palette.backgroundBottom);
    if (!this.renderSettings || this.renderSettings.background === 'gradient') this.scene.background = this.background;
    this.silhouette.setColor(this.palette.edge);
    this.requestRender();
  }

  setDisplayMode(mode: DisplayMode): void {
    if (!kDisplayModes.includes(mode)) return;
    const wasCurvature = this.displayMode === 'curvature';
    this.displayMode = mode;
    if (mode === 'curvature' && !wasCurvature) this.heatmapNewer = false;
    this.applyDisplayModeToAll();
    this.applyColors();
    this.edgeCache.clear();
    this.clearHover();
    this.placeCaps();
    this.requestRender();
  }

  getDisplayMode(): DisplayMode {
    return this.displayMode;
  }

  private applyDisplayModeToAll(): void {
    for (const b of this.bodies.values()) this.applyDisplayMode(b);
  }

  private applyDisplayMode(b: BodyMesh): void {
    const mode = this.displayMode;
    const rs = this.renderSettings;
    b.facesShown = mode !== 'wireframe';
    b.faceMesh.visible = b.facesShown;
    b.setColorWrite(mode !== 'hidden-lines');
    let edges = mode !== 'shaded';
    if (rs && !rs.edges) edges = false;
    b.setEdgesVisible(edges);
    b.setAnalysisMaterial(mode === 'zebra' ? this.zebra : null);
    b.faceMesh.castShadow = !!rs?.groundShadow;
  }

  setShowAxes(flag: boolean): void {
    this.showAxes = flag;
    this.requestRender();
  }

  setSilhouettes(flag: boolean): void {
    this.silhouettes = flag;
    this.requestRender();
  }

  getSilhouettes(): boolean {
    return this.silhouettes;
  }

  silhouettesActive(): boolean {
    const modeOk = this.displayMode === 'shaded-edges' || this.displayMode === 'hidden-lines';
    return this.silhouettes && this.bodies.size > 0 && modeOk && !(this.renderSettings && !this.renderSettings.edges);
  }

  setHeatmap(map: Map<string, Float32Array> | Record<string, Float32Array> | null): void {
    this.heatmap = map ? new Map(map instanceof Map ? map : Object.entries(map)) : null;
    this.heatmapNewer = true;
    this.applyColors();
  }

  hasHeatmap(): boolean {
    return !!this.heatmap;
  }

  setCurvatureColors(map: Map<string, Float32Array> | Record<string, Float32Array> | null, tag = ''): void {
    this.curvature = map ? new Map(map instanceof Map ? map : Object.entries(map)) : null;
    this.curvatureTag = tag;
    this.heatmapNewer = false;
    this.applyColors();
  }

  hasCurvatureColorsFor(keys: readonly string[], tag?: string): boolean {
    if (!this.curvature) return false;
    if (tag !== undefined && tag !== this.curvatureTag) return false;
    return keys.every((k) => this.curvature!.has(k));
  }

  private colorsFor(b: BodyMesh): Float32Array | null {
    const ok = (a: Float32Array | undefined) => (a && a.length === 3 * b.mesh.vertexCount ? a : null);
    const heat = ok(this.heatmap?.get(b.id));
    const curv = this.displayMode === 'curvature' ? ok(this.curvature?.get(b.id)) : null;
    if (heat && curv) return this.heatmapNewer ? heat : curv;
    return heat ?? curv;
  }

  private applyColorsTo(b: BodyMesh): void {
    b.setVertexColors(this.colorsFor(b));
  }

  private applyColors(): void {
    for (const b of this.bodies.values()) this.applyColorsTo(b);
    this.requestRender();
  }

  setZebra(settings: Partial<ZebraSettings>): void {
    this.zebraSettings = normalizeZebra(settings);
    const u = this.zebra.uniforms;
    u.uCount.value = this.zebraSettings.count;
    u.uWidth.value = this.zebraSettings.width;
    u.uHorizontal.value = this.zebraSettings.direction === 'horizontal' ? 1 : 0;
    u.uInvert.value = this.zebraSettings.invert ? 1 : 0;
    this.requestRender();
  }

  getZebra(): ZebraSettings {
    return { ...this.zebraSettings };
  }

  // Overlay layers filled by panels and editors (never pickable).
  private setLayer(name: string, make: () => THREE.Object3D | null, target: THREE.Object3D = this.scene): void {
    const old = this.overlayLayers.get(name);
    if (old) {
      old.removeFromParent();
      old.traverse((o) => {
        (o as THREE.Mesh).geometry?.dispose();
        const mat = (o as THREE.Mesh).material as THREE.Material | undefined;
        if (mat && !this.lineMaterials.has(mat as LineMaterial)) mat.dispose();
        if (mat) this.lineMaterials.delete(mat as LineMaterial);
      });
      this.overlayLayers.delete(name);
    }
    const obj = make();
    if (obj) {
      obj.traverse((o) => {
        o.raycast = () => {};
        o.frustumCulled = false;
      });
      target.add(obj);
      this.overlayLayers.set(name, obj);
    }
    this.requestRender();
  }

  layer(name: string): THREE.Object3D | null {
    return this.overlayLayers.get(name) ?? null;
  }

  private segmentLayer(positions: ArrayLike<number> | null | undefined, color: string, opacity: number, order: number, depthTest: boolean, clipped = false): THREE.Object3D | null {
    if (!positions || positions.length < 6) return null;
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.Float32BufferAttribute(Array.from(positions).slice(0, positions.length - (positions.length % 6)), 3));
    const m = new THREE.LineBasicMaterial({ color, transparent: opacity < 1, opacity, depthTest, clippingPlanes: clipped ? this.clipPlanes : null });
    const l = new THREE.LineSegments(g, m);
    l.renderOrder = order;
    return l;
  }

  setMeasureAnnotation(a: { segments?: number[]; points?: number[] } | null): void {
    this.setLayer(
      'annotation',
      () => {
        if (!a) return null;
        const group = new THREE.Group();
        if (a.segments && a.segments.length >= 6) {
          const m = this.trackLine(lineMaterial('#e8590c', 2.2));
          m.depthTest = false;
          m.resolution.set(this.width, this.height);
          const pts = a.segments;
          const segs: number[] = [];
          for (let i = 0; i + 5 < pts.length; i += 3) segs.push(...pts.slice(i, i + 6));
          group.add(linesObject(new Float32Array(segs), m, 0));
        }
        if (a.points && a.points.length >= 3) {
          const p = new THREE.Points(new THREE.BufferGeometry(), new THREE.PointsMaterial({ color: '#e8590c', size: 7, sizeAttenuation: false, depthTest: false }));
          p.geometry.setAttribute('position', new THREE.Float32BufferAttribute(a.points, 3));
          group.add(p);
        }
        return group.children.length ? group : null;
      },
      this.annotation,
    );
  }

  setCombLines(teeth: ArrayLike<number> | null, envelope: ArrayLike<number> | null): void {
    this.setLayer('combTeeth', () => this.segmentLayer(teeth, '#2a9df4', 0.75, 6, false));
    this.setLayer('combEnvelope', () => this.segmentLayer(envelope, '#f08a24', 0.95, 7, false));
  }

  setAnalysisMarkers(positions: ArrayLike<number> | null, colors: ArrayLike<number> | null): void {
    this.setLayer('markers', () => {
      if (!positions || positions.length < 3 || !colors || colors.length < 3) return null;
      const g = new THREE.BufferGeometry();
      g.setAttribute('position', new THREE.Float32BufferAttribute(Array.from(positions), 3));
      g.setAttribute('color', new THREE.Float32BufferAttribute(Array.from(colors), 3));
      const p = new THREE.Points(g, new THREE.PointsMaterial({ size: 10, sizeAttenuation: false, vertexColors: true, depthTest: false }));
      p.renderOrder = 8;
      return p;
    });
  }

  setThreadLines(positions: ArrayLike<number> | null): void {
    this.setLayer('threads', () => this.segmentLayer(positions, '#7d8796', 0.85, 2, true, true));
  }

  setSketchLines(normal: ArrayLike<number> | null, selected: ArrayLike<number> | null, construction: ArrayLike<number> | null): void {
    this.setLayer('sketchNormal', () => this.segmentLayer(normal, '#3b8bff', 0.95, 3, false));
    this.setLayer('sketchSelected', () => this.segmentLayer(selected, '#ffa31a', 1, 4, false));
    this.setLayer('sketchConstruction', () => this.segmentLayer(construction, '#8a93a3', 0.7, 3, false));
  }

  setInteractiveResize(flag: boolean): void {
    this.interactiveResize = flag;
    if (!flag) {
      if (this.resizeTimer) clearTimeout(this.resizeTimer);
      this.resizeTimer = null;
      this.resize();
    }
  }

  private onContainerResize(): void {
    if (!this.interactiveResize) {
      this.resize();
      return;
    }
    if (this.resizeTimer) return;
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      this.resize();
    }, 120);
  }

  private watchPixelRatio(): void {
    if (typeof matchMedia === 'undefined') return;
    this.mediaQuery?.removeEventListener('change', this.onMedia);
    this.mediaQuery = matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    this.mediaQuery.addEventListener('change', this.onMedia);
    if (!this.disposed) this.resize();
  }

  basePixelRatio(): number {
    return Math.min(window.devicePixelRatio || 1, this.options.maxPixelRatio);
  }

  resize(force = false): void {
    if (this.disposed) return;
    const w = Math.max(1, Math.floor(this.container.clientWidth));
    const h = Math.max(1, Math.floor(this.container.clientHeight));
    const base = this.basePixelRatio();
    const ratio = this.renderSettings ? Math.min(3, base * 1.5) : base;
    if (!force && w === this.width && h === this.height && ratio === this.pixelRatio) return;
    this.width = w;
    this.height = h;
    this.pixelRatio = ratio;
    this.renderer.setPixelRatio(ratio);
    this.renderer.setSize(w, h, false);
    const aspect = w / h;
    this.perspCamera.aspect = aspect;
    this.perspCamera.updateProjectionMatrix();
    this.orthoCamera.left = (-kOrthoHeight / 2) * aspect;
    this.orthoCamera.right = (kOrthoHeight / 2) * aspect;
    this.orthoCamera.top = kOrthoHeight / 2;
    this.orthoCamera.bottom = -kOrthoHeight / 2;
    this.orthoCamera.updateProjectionMatrix();
    this.setLineResolution(w * ratio, h * ratio);
    this.edgeCache.clear();
    this.drawFrame();
  }

  setLineResolution(w: number, h: number): void {
    for (const m of this.lineMaterials) m.resolution.set(w, h);
    for (const b of this.bodies.values()) (b.edges?.material as LineMaterial | undefined)?.resolution.set(w, h);
  }

  // The room's reflections that lit surfaces show, made on first use: the
  // prefiltering renders dozens of blur passes, the costliest drawing an
  // engine does, and a view that never shows a body never needs it. The
  // room is blurred by 0.04 rad first, 3.3 texels of a 128-texel cube face:
  // a finer face holds no more detail (the surfaces' roughness reads
  // coarser levels still), and at 256 texels the map cost about 4.9
  // processor-seconds with software rendering against 0.8.
  get environment(): THREE.Texture {
    this.environmentMap ??= this.pmrem.fromScene(new RoomEnvironment(), 0.04, 0.1, 100, { size: kEnvironmentSize }).texture;
    return this.environmentMap;
  }

  // Gives the scene its reflections before the first drawing of a lit
  // surface (the surfaces' shaders are built with them from the start).
  private prepareEnvironment(): void {
    if (this.environmentMap || this.renderSettings) return;
    let lit = false;
    this.scene.traverseVisible((o) => {
      const m = (o as THREE.Mesh).material;
      if (!lit && m) lit = Array.isArray(m) ? m.some((x) => (x as THREE.MeshStandardMaterial).isMeshStandardMaterial) : !!(m as THREE.MeshStandardMaterial).isMeshStandardMaterial;
    });
    if (lit) this.scene.environment = this.environment;
  }

  requestRender(): void {
    if (this.frameHandle || this.disposed) return;
    this.frameHandle = requestAnimationFrame((t) => this.frame(t));
  }

  private frame(time: number): void {
    this.frameHandle = 0;
    if (this.disposed) return;
    const delta = this.lastFrameTime < 0 ? 1 / 60 : Math.min(kMostFrameStep, (time - this.lastFrameTime) / 1000);
    this.lastFrameTime = time;
    let moving = this.stepTurn(time);
    if (this.controls.update(delta)) moving = true;
    this.drawFrame();
    if (moving) this.requestRender();
    else this.lastFrameTime = -1;
  }

  frameCount = 0;

  // Near and far planes and the camera-following lights for a camera.
  prepareCamera(camera: THREE.PerspectiveCamera | THREE.OrthographicCamera, projection: Projection): { near: number; far: number } {
    camera.updateMatrixWorld();
    const dir = camera.getWorldDirection(new THREE.Vector3());
    const nf = nearFar(projection, v3(this.sceneSphere.center), this.sceneSphere.radius, v3(camera.position), v3(dir));
    camera.near = nf.near;
    camera.far = nf.far;
    camera.updateProjectionMatrix();
    if (this.renderSettings) this.captureSupport.placeSun();
    else {
      const t = this.controls.getTarget(new THREE.Vector3());
      const R = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0);
      const U = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1);
      const B = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 2);
      const a = 4 * Math.max(this.sceneSphere.radius, 50);
      this.keyLight.position.copy(t).addScaledVector(B, a).addScaledVector(U, 0.6 * a).addScaledVector(R, -0.35 * a);
      this.fillLight.position.copy(t).addScaledVector(B, 0.5 * a).addScaledVector(U, -0.5 * a).addScaledVector(R, 0.8 * a);
      this.keyLight.target.position.copy(t);
      this.fillLight.target.position.copy(t);
      this.keyLight.target.updateMatrixWorld();
      this.fillLight.target.updateMatrixWorld();
    }
    return nf;
  }

  // Draws the scene, silhouettes, handle, annotation and triad with the
  // given camera into the given target (the canvas when null).
  drawScene(camera: THREE.PerspectiveCamera | THREE.OrthographicCamera, projection: Projection, target: THREE.WebGLRenderTarget | null, size: { width: number; height: number; pixelScale: number; cssPixelWorld: number }, withHandle = true): void {
    const r = this.renderer;
    this.prepareEnvironment();
    const nf = this.prepareCamera(camera, projection);
    this.zebra.uniforms.uOrtho.value = projection === 'ortho' ? 1 : 0;
    r.setRenderTarget(target);
    r.clear(true, true, true);
    this.updateStaticBatch();
    if (r.shadowMap.enabled) r.shadowMap.needsUpdate = this.shadowsChanged();
    else this.shadowKey = [];
    r.render(this.scene, camera);
    if (this.silhouettesActive()) this.drawSilhouettes(camera, nf, target, size);
    if (withHandle) this.updateHandle(camera);
    const autoClear = r.autoClear;
    r.autoClear = false;
    r.render(this.highlightScene, camera);
    r.clearDepth();
    r.render(this.overlayScene, camera);
    r.autoClear = autoClear;
  }

  // Whether the shadow map must be drawn again. It depends on the key light
  // and on what casts shadows, never on the camera: turning the render view
  // draws it once. (A frame of that view with a software renderer took about
  // 3.5 processor-seconds, 2.5 of them the 2048-texel map and its blur; with
  // edges shown, the silhouettes' pass drew it a second time.)
  private shadowsChanged(): boolean {
    this.scene.updateMatrixWorld();
    const light = this.keyLight;
    const shadow = light.shadow;
    const c = shadow.camera as THREE.OrthographicCamera;
    const version = (a: THREE.BufferAttribute | THREE.InterleavedBufferAttribute | null | undefined) => (!a ? -1 : a instanceof THREE.InterleavedBufferAttribute ? a.data.version : a.version);
    const key: (number | string)[] = [light.castShadow ? 1 : 0, shadow.mapSize.x, shadow.mapSize.y, shadow.radius, shadow.bias, shadow.normalBias, c.left, c.right, c.top, c.bottom, c.near, c.far, ...light.matrixWorld.elements, ...light.target.matrixWorld.elements];
    this.scene.traverseVisible((o) => {
      const m = o as THREE.Mesh;
      if (!m.isMesh || !m.castShadow) return;
      const g = m.geometry;
      key.push(m.id, g.id, version(g.attributes.position), version(g.index), g.drawRange.start, g.drawRange.count, ...m.matrixWorld.elements);
      for (const x of Array.isArray(m.material) ? m.material : [m.material]) key.push(x.uuid, x.version, x.side);
    });
    const changed = key.length !== this.shadowKey.length || key.some((v, i) => v !== this.shadowKey[i]);
    this.shadowKey = key;
    return changed;
  }

  // The bodies drawn together by material, in body order: only in the
  // shaded modes without a section or the render view (those change the
  // faces' materials or draw order).
  private updateStaticBatch(): void {
    const on = !this.renderSettings && !this.section && (this.displayMode === 'shaded-edges' || this.displayMode === 'shaded');
    this.staticBatches.update(on ? [...this.bodies.values()] : [], this.displayMode === 'shaded-edges');
    for (const b of this.bodies.values()) if (!this.staticBatches.has(b)) b.ensureEdges();
  }

  private drawSilhouettes(camera: THREE.Camera, nf: { near: number; far: number }, target: THREE.WebGLRenderTarget | null, size: { width: number; height: number; pixelScale: number; cssPixelWorld: number }): void {
    const saved: [THREE.Object3D, boolean][] = [];
    const savedMaterials: [THREE.Mesh, THREE.Material | THREE.Material[]][] = [];
    const hide = (o: THREE.Object3D | null | undefined) => {
      if (!o) return;
      saved.push([o, o.visible]);
      o.visible = false;
    };
    for (const batch of this.staticBatches.all()) {
      hide(batch.edges);
      savedMaterials.push([batch.faces, batch.faces.material]);
      batch.faces.material = this.silhouette.normalMaterial;
    }
    for (const b of this.bodies.values()) {
      hide(b.edges);
      hide(b.hoverOverlay);
      hide(b.selectionOverlay);
      savedMaterials.push([b.faceMesh, b.faceMesh.material]);
      b.faceMesh.material = this.silhouette.normalMaterial;
      b.geometry.clearGroups();
    }
    for (const l of this.overlayLayers.values()) if (l.parent === this.scene) hide(l);
    hide(this.captureSupport.ground);
    hide(this.referenceImages.group);
    const capN = this.silhouette.capNormalMaterial;
    if (this.section) {
      const n = new THREE.Vector3(...this.section.normal).normalize();
      if (this.section.flip) n.negate();
      n.transformDirection(camera.matrixWorldInverse);
      (capN.uniforms.uFixed.value as THREE.Vector3).copy(n);
    }
    for (const cap of this.caps.values()) {
      savedMaterials.push([cap.cap, cap.cap.material]);
      const m = cap.capMaterial;
      capN.stencilWrite = true;
      capN.stencilFunc = m.stencilFunc;
      capN.stencilZPass = m.stencilZPass;
      capN.stencilFail = m.stencilFail;
      capN.stencilZFail = m.stencilZFail;
      cap.cap.material = capN;
    }
    this.silhouette.normalMaterial.clippingPlanes = this.clipPlanes;
    this.silhouette.render(this.renderer, this.scene, camera, size.width, size.height, nf.near, nf.far, size.pixelScale, size.cssPixelWorld, target);
    for (const [o, v] of saved) o.visible = v;
    for (const [m, mat] of savedMaterials) m.material = mat;
    for (const b of this.bodies.values()) b.setAnalysisMaterial((b.faceMesh.material === this.zebra ? this.zebra : null) as THREE.Material | null);
  }

  drawFrame(): void {
    if (this.disposed || this.hiddenForCapture) return;
    this.frameCount += 1;
    this.sync();
    const camera = this.camera;
    const w = Math.round(this.width * this.pixelRatio);
    const h = Math.round(this.height * this.pixelRatio);
    this.drawScene(camera, this.projection, null, { width: w, height: h, pixelScale: this.pixelRatio, cssPixelWorld: this.pixelSize() });
    this.freeRetired();
    this.captureSupport.drawMagnifier();
    if (this.showAxes) this.triad.render(this.renderer, camera, 6 * this.pixelRatio, 6 * this.pixelRatio, 84 * this.pixelRatio);
    camera.updateMatrixWorld();
    const view = camera.matrixWorldInverse.elements;
    const proj = camera.projectionMatrix.elements;
    let changed = false;
    for (let i = 0; i < 16; ++i) {
      if (this.lastView[i] !== view[i] || this.lastView[16 + i] !== proj[i]) changed = true;
      this.lastView[i] = view[i];
      this.lastView[16 + i] = proj[i];
    }
    if (changed) {
      this.cameraStamp += 1;
      this.emit('camerachange', this.getCameraState());
    }
  }

  // ------------------------------------------------------------- section

  setSection(section: Section | null): void {
    const wasOn = !!this.section;
    this.section = section && isFiniteVec(section.normal) && Number.isFinite(section.offset) ? copySection(section) : null;
    if (this.section) {
      const p = clipPlane(this.section);
      this.sectionPlane.set(new THREE.Vector3(...p.normal), p.constant);
    }
    if (wasOn !== !!this.section) {
      this.clipPlanes.length = 0;
      if (this.section) this.clipPlanes.push(this.sectionPlane);
      for (const m of this.clippedMaterials()) {
        m.clippingPlanes = this.clipPlanes.length ? this.clipPlanes : null;
        m.needsUpdate = true;
      }
      for (const b of this.bodies.values()) b.setClippingPlanes(this.clipPlanes);
    }
    this.placeCaps();
    this.clearHover();
    this.edgeCache.clear();
    this.requestRender();
  }

  private clippedMaterials(): THREE.Material[] {
    const out: THREE.Material[] = [this.edgeMaterial, this.hoverEdgeMaterial, this.selectedEdgeMaterial, this.hoverMaterial, this.selectionMaterial, this.zebra, this.silhouette.normalMaterial];
    for (const c of this.caps.values()) out.push(c.back.material as THREE.Material, c.front.material as THREE.Material);
    const threads = this.overlayLayers.get('threads') as THREE.Mesh | undefined;
    if (threads) out.push(threads.material as THREE.Material);
    return out;
  }

  getSection(): Section | null {
    return this.section ? copySection(this.section) : null;
  }

  sectionForAxis(axis: 'x' | 'y' | 'z', offset?: number, flip?: boolean): Section {
    return sectionForAxis(axis, this.sceneBox ? { min: v3(this.sceneBox.min), max: v3(this.sceneBox.max) } : null, offset, flip);
  }

  sectionOffsetRange(normal: readonly number[], box: BoxLike | null): [number, number] {
    return sectionOffsetRange(normal, box);
  }

  getFacePlane(ref: ViewerRef): Section | null {
    const b = this.bodies.get(ref.bodyId);
    if (!b || ref.kind !== 'face') return null;
    const f = b.faceIndexOf(ref.id ?? -1);
    if (f < 0) return null;
    const m = b.mesh;
    return facePlaneOf(m.positions, m.normals, m.indices, m.faceRanges[2 * f], m.faceRanges[2 * f + 1], this.sceneRadius);
  }

  setSectionHandleVisible(flag: boolean): void {
    this.handleVisible = flag;
    this.requestRender();
  }

  private makeCap(key: string, body: BodyMesh, color: string): void {
    const stencil = (side: THREE.Side, op: THREE.StencilOp) =>
      new THREE.MeshBasicMaterial({
        side,
        colorWrite: false,
        depthWrite: false,
        depthTest: false,
        stencilWrite: true,
        stencilFunc: THREE.AlwaysStencilFunc,
        stencilFail: op,
        stencilZFail: op,
        stencilZPass: op,
        clippingPlanes: this.clipPlanes,
      });
    const back = new THREE.Mesh(body.geometry, stencil(THREE.BackSide, THREE.IncrementWrapStencilOp));
    const front = new THREE.Mesh(body.geometry, stencil(THREE.FrontSide, THREE.DecrementWrapStencilOp));
    const c = new THREE.Color(color).multiplyScalar(0.78);
    const capMaterial = new THREE.MeshStandardMaterial({
      color: c,
      emissive: c.clone().multiplyScalar(0.18),
      metalness: 0.05,
      roughness: 0.8,
      side: THREE.DoubleSide,
      map: hatchTexture(),
      stencilWrite: true,
      stencilRef: 0,
      stencilFunc: THREE.NotEqualStencilFunc,
      stencilFail: THREE.ReplaceStencilOp,
      stencilZFail: THREE.ReplaceStencilOp,
      stencilZPass: THREE.ReplaceStencilOp,
    });
    const cap = new THREE.Mesh(new THREE.PlaneGeometry(1, 1), capMaterial);
    for (const m of [back, front, cap]) {
      m.visible = false;
      m.frustumCulled = false;
      m.raycast = () => {};
      body.group.add(m);
    }
    this.caps.set(key, { back, front, cap, capMaterial });
  }

  private setCapColor(key: string, color: string): void {
    if (this.capColors.has(key)) this.capColors.set(key, color);
    const cap = this.caps.get(key);
    if (!cap) return;
    const c = new THREE.Color(color).multiplyScalar(0.78);
    cap.capMaterial.color.copy(c);
    cap.capMaterial.emissive.copy(c.clone().multiplyScalar(0.18));
  }

  private placeCaps(): void {
    const shown = !!this.section && (this.displayMode === 'shaded' || this.displayMode === 'shaded-edges');
    if (shown && this.caps.size < this.bodies.size) {
      // Made in body order, so that their draw order follows the bodies'.
      const made = this.caps;
      this.caps = new Map();
      for (const [key, body] of this.bodies) {
        const cap = made.get(key);
        if (cap) this.caps.set(key, cap);
        else this.makeCap(key, body, this.capColors.get(key) ?? this.options.faceColor);
      }
    }
    let i = 0;
    for (const [key, cap] of this.caps) {
      const b = this.bodies.get(key)!;
      for (const m of [cap.back, cap.front, cap.cap]) m.visible = shown;
      cap.back.renderOrder = 20 + 3 * i;
      cap.front.renderOrder = 20 + 3 * i;
      cap.cap.renderOrder = 21 + 3 * i;
      i += 1;
      if (!this.section) continue;
      const n = new THREE.Vector3(...this.section.normal).normalize();
      const w = this.worldBox(b);
      const sphere = w ? (w === b.bbox ? b.sphere : w.getBoundingSphere(new THREE.Sphere())) : this.sceneSphere.radius > 0 ? this.sceneSphere : new THREE.Sphere(new THREE.Vector3(), 50);
      const c = sphere.center.clone();
      c.addScaledVector(n, this.section.offset - n.dot(c));
      cap.cap.position.copy(c);
      cap.cap.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), n);
      cap.cap.scale.setScalar(Math.max(2.4 * sphere.radius, 0.001));
    }
  }

  handleScreen(): { base: { x: number; y: number }; tip: { x: number; y: number } } | null {
    if (!this.handle.visible || !this.section) return null;
    const n = new THREE.Vector3(...this.section.normal).normalize();
    const dir = this.section.flip ? n.clone().negate() : n;
    const len = 60 * this.pixelSize();
    const base = this.handle.position;
    const a = this.projectPoint(v3(base));
    const b = this.projectPoint(v3(base.clone().addScaledVector(dir, 0.85 * len)));
    return a && b ? { base: a, tip: b } : null;
  }

  handleBaseScreen(): { base: { x: number; y: number }; unit: { x: number; y: number } } | null {
    if (!this.section) return null;
    const n = new THREE.Vector3(...this.section.normal).normalize();
    const a = this.projectPoint(v3(this.handle.position));
    const b = this.projectPoint(v3(this.handle.position.clone().add(n)));
    return a && b ? { base: a, unit: b } : null;
  }

  private updateHandle(camera: THREE.Camera): void {
    const visible = !!this.section && this.handleVisible && this.bodies.size > 0;
    this.handle.visible = visible;
    if (!visible || !this.section) return;
    const n = new THREE.Vector3(...this.section.normal).normalize();
    const sphere = this.sceneSphere.radius > 0 ? this.sceneSphere : new THREE.Sphere(new THREE.Vector3(), 50);
    const c = sphere.center.clone().addScaledVector(n, this.section.offset - n.dot(sphere.center));
    this.handle.position.copy(c);
    const a = 1.05 * sphere.radius;
    const { u, v } = handleAxes(v3(n));
    const corner = (su: number, sv: number) => [0, 1, 2].map((k) => su * a * u[k] + sv * a * v[k]);
    const pts = [corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)];
    const segs = pts.flatMap((p, i) => [...p, ...pts[(i + 1) % 4]]);
    const key = segs.map((x) => x.toFixed(4)).join(',');
    if (key !== this.handleOutlineKey) {
      this.handleOutlineKey = key;
      if (this.handleOutline) {
        this.handleOutline.removeFromParent();
        this.handleOutline.geometry.dispose();
      }
      const m = this.trackLine(lineMaterial('#2f7bf5', 1.6));
      m.transparent = true;
      m.opacity = 0.85;
      m.depthTest = false;
      m.resolution.set(this.width * this.pixelRatio, this.height * this.pixelRatio);
      this.handleOutline = linesObject(new Float32Array(segs), m, 0);
      this.handle.add(this.handleOutline);
    }
    const dir = this.section.flip ? n.clone().negate() : n;
    this.handleArrow.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir);
    void camera;
    this.handleArrow.scale.setScalar(60 * this.pixelSize());
  }

  // -------------------------------------------------------------- camera

  getProjection(): Projection {
    return this.projection;
  }

  getCameraState(): CameraState {
    const c = this.camera;
    const q = c.quaternion;
    return {
      projection: this.projection,
      quaternion: [q.x, q.y, q.z, q.w],
      position: v3(c.position),
      target: v3(this.controls.getTarget(new THREE.Vector3())),
      visibleHeight: this.visibleHeight(),
    };
  }

  visibleHeight(): number {
    return visibleHeightOf(this.projection, this.camera.zoom, this.controls.distance, this.options.fov);
  }

  viewDirection(): Vec3 {
    return v3(this.camera.getWorldDirection(new THREE.Vector3()));
  }

  currentFrame(): Frame {
    const c = this.camera;
    c.updateMatrixWorld();
    const back = new THREE.Vector3().setFromMatrixColumn(c.matrixWorld, 2).normalize();
    const up = new THREE.Vector3().setFromMatrixColumn(c.matrixWorld, 1).normalize();
    return { back: v3(back), up: v3(up) };
  }

  savedView(): SavedView {
    const c = this.camera;
    return {
      position: v3(this.controls.getPosition(new THREE.Vector3(), true)),
      target: v3(this.controls.getTarget(new THREE.Vector3(), true)),
      up: v3(c.up),
      zoom: c.zoom,
      focalOffset: v3(this.controls.getFocalOffset(new THREE.Vector3(), true)),
    };
  }

  recordView(): void {
    this.history.record(performance.now(), this.savedView());
  }

  touchHistory(): void {
    this.history.touch(performance.now());
  }

  get previousViewCount(): number {
    return this.history.size;
  }

  private animated(animate: boolean | undefined): boolean {
    return animate !== false && this.transition > 0;
  }

  fitFor(box: BoxLike | null, direction: readonly number[]): FitResult {
    const b = box && isValidBox(box) ? box : this.sceneBox ? { min: v3(this.sceneBox.min), max: v3(this.sceneBox.max) } : kDefaultBox;
    return fitBox(b, direction, this.width / this.height, this.projection, this.options.fov);
  }

  // Sets a frame at once: both cameras' up, the control's notion of up,
  // position and target; with a fit also distance and zoom.
  private applyFrameNow(frame: Frame, fit?: FitResult): void {
    const f = poleRule(frame);
    const target = fit ? new THREE.Vector3(...fit.target) : this.controls.getTarget(new THREE.Vector3(), true);
    const distance = fit ? fit.distance : this.controls.distance;
    for (const c of [this.perspCamera, this.orthoCamera]) c.up.set(...f.up);
    this.controls.updateCameraUp();
    const pos = target.clone().addScaledVector(new THREE.Vector3(...f.back), distance);
    void this.controls.setLookAt(pos.x, pos.y, pos.z, target.x, target.y, target.z, false);
    if (fit) this.applyFitZoom(fit, false);
    this.sync();
    this.requestRender();
  }

  private applyFitZoom(fit: FitResult, animate: boolean): void {
    if (this.projection === 'ortho') void this.controls.zoomTo(kOrthoHeight / fit.visibleHeight, animate);
    else void this.controls.zoomTo(1, animate);
  }

  private cameraFinite(): boolean {
    const c = this.camera;
    const t = this.controls.getTarget(new THREE.Vector3());
    const vals = [c.position.x, c.position.y, c.position.z, t.x, t.y, t.z, this.controls.distance, this.perspCamera.zoom, this.orthoCamera.zoom, this.controls.azimuthAngle, this.controls.polarAngle, c.quaternion.x, c.quaternion.y, c.quaternion.z, c.quaternion.w];
    return vals.every(Number.isFinite);
  }

  private repairCamera(): void {
    const fit = this.fitFor(null, viewDirection('iso'));
    this.perspCamera.zoom = 1;
    this.perspCamera.updateProjectionMatrix();
    void this.controls.setFocalOffset(0, 0, 0, false);
    this.applyFrameNow({ back: viewDirection('iso'), up: [0, 0, 1] }, fit);
  }

  private foldFocalOffset(): void {
    const o = this.controls.getFocalOffset(new THREE.Vector3(), true);
    if (o.lengthSq() < 1e-18) return;
    this.controls.stop();
    const f = this.currentFrame();
    const right = cross(f.up, f.back);
    const t = this.controls.getTarget(new THREE.Vector3(), true);
    t.addScaledVector(new THREE.Vector3(...right), o.x).addScaledVector(new THREE.Vector3(...f.up), -o.y);
    const p = this.controls.getPosition(new THREE.Vector3(), true);
    void this.controls.setFocalOffset(0, 0, 0, false);
    void this.controls.setLookAt(p.x, p.y, p.z, t.x, t.y, t.z, false);
    this.sync();
  }

  // Turns to a direction; with a fit also moves and zooms.
  private applyView(direction: Vec3, fit: FitResult | null, animate: boolean, keepRoll: boolean): void {
    if (!this.cameraFinite()) this.repairCamera();
    this.finishTurn();
    this.recordView();
    const anim = this.animated(animate);
    if (keepRoll && fit && this.isRolled()) {
      void this.controls.setFocalOffset(0, 0, 0, false);
      void this.controls.moveTo(...fit.target, anim);
      void this.controls.dollyTo(fit.distance, anim);
      this.applyFitZoom(fit, anim);
      this.sync();
      this.requestRender();
      return;
    }
    const pos = this.controls.getPosition(new THREE.Vector3(), true);
    const tgt = this.controls.getTarget(new THREE.Vector3(), true);
    for (const c of [this.perspCamera, this.orthoCamera]) c.up.set(0, 0, 1);
    this.controls.updateCameraUp();
    void this.controls.setLookAt(pos.x, pos.y, pos.z, tgt.x, tgt.y, tgt.z, false);
    if (fit) void this.controls.setFocalOffset(0, 0, 0, false);
    else this.foldFocalOffset();
    const d = poleSafeDirection(direction)!;
    // Orbit angles of camera-controls in a Z-up world: azimuth about Z from
    // −Y toward +X, polar from +Z.
    const azimuth = Math.atan2(d[0], -d[1]);
    const polar = Math.acos(Math.max(-1, Math.min(1, d[2])));
    const current = this.controls.azimuthAngle;
    void this.controls.rotateTo(current + wrapAngle(azimuth - current), polar, anim);
    if (fit) {
      void this.controls.moveTo(...fit.target, anim);
      void this.controls.dollyTo(fit.distance, anim);
      this.applyFitZoom(fit, anim);
    }
    this.sync();
    this.requestRender();
  }

  setView(name: ViewName, opts: { fit?: boolean; fitBox?: BoxLike; animate?: boolean } = {}): void {
    const d = viewSpecDirection(name);
    if (d) this.setViewDirection(d, opts);
  }

  setViewDirection(direction: readonly number[], opts: { fit?: boolean; fitBox?: BoxLike; animate?: boolean } = {}): void {
    const d = poleSafeDirection(direction);
    if (!d) return;
    const fit = opts.fit ? this.fitFor(opts.fitBox && isValidBox(opts.fitBox) ? opts.fitBox : null, d) : null;
    this.applyView(d, fit, opts.animate !== false, false);
  }

  fitAll(animate = true): void {
    const f = this.currentFrame();
    this.applyView(f.back, this.fitFor(null, f.back), animate, true);
  }

  fitBody(key: string, animate = true): void {
    const b = this.bodies.get(key);
    const w = b ? this.worldBox(b) : null;
    if (!w) return;
    this.fitBox(v3(w.min), v3(w.max), animate);
  }

  fitBox(min: readonly number[], max: readonly number[], animate = true): void {
    const f = this.currentFrame();
    const box = { min, max };
    this.applyView(f.back, this.fitFor(isValidBox(box) ? box : null, f.back), animate, true);
  }

  frameBox(direction: readonly number[], min: readonly number[], max: readonly number[], animate = true): void {
    const d = poleSafeDirection(direction);
    if (!d) return;
    const box = { min, max };
    this.applyView(d, this.fitFor(isValidBox(box) ? box : null, d), animate, false);
  }

  orbit(dxDegrees: number, dyDegrees: number, animate = true): void {
    if (!Number.isFinite(dxDegrees) || !Number.isFinite(dyDegrees)) return;
    this.finishTurn();
    this.recordView();
    void this.controls.rotate((dxDegrees * Math.PI) / 180, (dyDegrees * Math.PI) / 180, this.animated(animate));
    this.sync();
    this.requestRender();
  }

  turnView(yaw: number, pitch: number, roll = 0, animate = true): void {
    this.finishTurn();
    this.recordView();
    const f = this.currentFrame();
    const up = new THREE.Vector3(...f.up);
    const back = new THREE.Vector3(...f.back);
    const q1 = new THREE.Quaternion().setFromAxisAngle(up, (yaw * Math.PI) / 180);
    back.applyQuaternion(q1);
    const right = new THREE.Vector3().crossVectors(up, back).normalize();
    const q2 = new THREE.Quaternion().setFromAxisAngle(right, (pitch * Math.PI) / 180);
    back.applyQuaternion(q2);
    up.applyQuaternion(q2);
    const q3 = new THREE.Quaternion().setFromAxisAngle(back, (-roll * Math.PI) / 180);
    up.applyQuaternion(q3);
    this.startTurn({ back: v3(back.normalize()), up: v3(up.normalize()) }, animate, 1);
  }

  rollView(degrees: number, animate = true): void {
    this.turnView(0, 0, degrees, animate);
  }

  isRolled(): boolean {
    const u = this.camera.up;
    return u.x * u.x + u.y * u.y + (u.z - 1) * (u.z - 1) > 1e-12;
  }

  normalTo(direction: readonly number[] | null, animate = true): void {
    this.finishTurn();
    this.recordView();
    this.startTurn(normalToFrame(direction, this.currentFrame()), animate, 1.6);
  }

  normalToAxis(axis: readonly number[], animate = true): void {
    const f = this.currentFrame();
    const a = normalize(axis);
    this.normalTo(dot(a, f.back) >= 0 ? a : [-a[0], -a[1], -a[2]], animate);
  }

  normalToTwoFaces(a: readonly number[], b: readonly number[], animate = true): void {
    this.finishTurn();
    this.recordView();
    this.startTurn(normalToTwoFacesFrame(a, b, this.currentFrame()), animate, 1.6);
  }

  getFaceAxis(ref: ViewerRef): Vec3 | null {
    const b = this.bodies.get(ref.bodyId);
    if (!b || ref.kind !== 'face') return null;
    const f = b.faceIndexOf(ref.id ?? -1);
    if (f < 0) return null;
    const m = b.mesh;
    return faceAxis(m.normals, m.indices, m.faceRanges[2 * f], m.faceRanges[2 * f + 1]);
  }

  private startTurn(frame: Frame, animate: boolean, factor: number): void {
    this.controls.stop();
    const target = this.controls.getTarget(new THREE.Vector3(), true);
    const distance = this.controls.distance;
    if (!this.animated(animate)) {
      this.applyFrameNow(frame);
      return;
    }
    const basis = lookAtBasis(frame.back, frame.up);
    const m = new THREE.Matrix4().makeBasis(new THREE.Vector3(...basis.right), new THREE.Vector3(...basis.up), new THREE.Vector3(...basis.back));
    const to = new THREE.Quaternion().setFromRotationMatrix(m);
    this.turn = {
      from: this.camera.quaternion.clone(),
      to: frame,
      target,
      distance,
      start: performance.now(),
      duration: ((kTurnMs * this.transition) / 0.2) * factor,
    };
    (this.turn as unknown as { toQ: THREE.Quaternion }).toQ = to;
    this.requestRender();
  }

  private stepTurn(now: number): boolean {
    const t = this.turn;
    if (!t) return false;
    const k = Math.min(1, (performance.now() - t.start) / Math.max(1, t.duration));
    void now;
    if (k >= 1) {
      this.finishTurn();
      return false;
    }
    const e = k * (2 - k);
    const q = t.from.clone().slerp((t as unknown as { toQ: THREE.Quaternion }).toQ, e);
    const back = new THREE.Vector3(0, 0, 1).applyQuaternion(q);
    const up = new THREE.Vector3(0, 1, 0).applyQuaternion(q);
    for (const c of [this.perspCamera, this.orthoCamera]) c.up.copy(up);
    this.controls.updateCameraUp();
    const pos = t.target.clone().addScaledVector(back, t.distance);
    void this.controls.setLookAt(pos.x, pos.y, pos.z, t.target.x, t.target.y, t.target.z, false);
    this.sync();
    return true;
  }

  finishTurn(): void {
    const t = this.turn;
    if (!t) return;
    this.turn = null;
    this.applyFrameNow(t.to);
  }

  // Ends every running camera movement (turns and the control's own).
  finishAnimations(): void {
    this.finishTurn();
    this.controls.stop();
  }

  zoomAt(factor: number, x: number, y: number): void {
    if (!Number.isFinite(factor) || factor <= 0 || factor === 1) return;
    const w0 = this.pixelSize();
    if (this.projection === 'ortho') void this.controls.zoomTo(this.camera.zoom * factor, false);
    else void this.controls.dollyTo(this.controls.distance / factor, false);
    this.sync();
    const w1 = this.pixelSize();
    void this.controls.truck((x - this.width / 2) * (w0 - w1), (y - this.height / 2) * (w0 - w1), false);
    this.sync();
    this.requestRender();
  }

  panBy(dx: number, dy: number, depth?: number): void {
    const s = this.pixelSize(depth);
    void this.controls.truck(-dx * s, -dy * s, false);
    this.sync();
    this.requestRender();
  }

  zoomStep(factor: number): void {
    if (!Number.isFinite(factor) || factor <= 0 || factor === 1) return;
    this.recordView();
    const anim = this.animated(true);
    // From the end of a running step, so that quick steps multiply.
    const ends = this.controls as unknown as { _zoomEnd?: number; _sphericalEnd?: { radius: number } };
    if (this.projection === 'ortho') void this.controls.zoomTo((ends._zoomEnd ?? this.orthoCamera.zoom) * factor, anim);
    else void this.controls.dollyTo((ends._sphericalEnd?.radius ?? this.controls.distance) / factor, anim);
    this.requestRender();
  }

  panStep(fx: number, fy: number): void {
    this.recordView();
    const s = this.pixelSize();
    void this.controls.truck(-fx * this.width * s, -fy * this.height * s, this.animated(true));
    this.requestRender();
  }

  zoomToRect(x0: number, y0: number, x1: number, y1: number): void {
    const w = Math.abs(x1 - x0);
    const h = Math.abs(y1 - y0);
    if (w < 2 || h < 2) return;
    this.recordView();
    this.finishAnimations();
    const cx = (x0 + x1) / 2;
    const cy = (y0 + y1) / 2;
    let depth: number | undefined;
    if (this.projection === 'persp' && this.displayMode !== 'wireframe') {
      const ray = this.rayAt(this.width / 2, this.height / 2);
      const hit = this.faceHits(ray)[0];
      if (hit) depth = hit.distance * ray.direction.dot(new THREE.Vector3(...this.viewDirection()));
    }
    this.panBy(this.width / 2 - cx, this.height / 2 - cy, depth);
    this.zoomAt(Math.min(this.width / w, this.height / h), this.width / 2, this.height / 2);
  }

  previousView(): boolean {
    this.finishAnimations();
    const v = this.history.pop(this.savedView());
    if (!v) return false;
    const anim = this.animated(true);
    for (const c of [this.perspCamera, this.orthoCamera]) c.up.set(...v.up);
    this.controls.updateCameraUp();
    void this.controls.setLookAt(...v.position, ...v.target, anim);
    void this.controls.setFocalOffset(...v.focalOffset, anim);
    void this.controls.zoomTo(v.zoom, anim);
    this.sync();
    this.requestRender();
    return true;
  }

  goHome(): void {
    this.finishAnimations();
    if (!this.homeView) {
      this.setView('iso', { fit: true });
      return;
    }
    this.recordView();
    const v = this.homeView;
    const anim = this.animated(true);
    for (const c of [this.perspCamera, this.orthoCamera]) c.up.set(...v.up);
    this.controls.updateCameraUp();
    void this.controls.setLookAt(...v.position, ...v.target, anim);
    void this.controls.zoomTo(v.zoom, anim);
    this.requestRender();
  }

  setHomeView(save: boolean): void {
    this.homeView = save ? this.savedView() : null;
  }

  hasHomeView(): boolean {
    return this.homeView !== null;
  }

  setViewTransition(seconds: number): void {
    this.transition = clampTransition(seconds);
    this.controls.smoothTime = Math.max(0.001, this.transition);
  }

  getViewTransition(): number {
    return this.transition;
  }

  setProjection(p: Projection): void {
    if (p !== 'ortho' && p !== 'persp') return;
    if (p === this.projection) return;
    this.finishTurn();
    this.controls.stop();
    const vh = this.visibleHeight();
    const pos = this.controls.getPosition(new THREE.Vector3());
    const tgt = this.controls.getTarget(new THREE.Vector3());
    const up = this.camera.up.clone();
    const old = this.controls;
    this.projection = p;
    const cam = this.camera;
    cam.up.copy(up);
    old.dispose();
    this.makeControls(cam);
    const dir = pos.clone().sub(tgt).normalize();
    let distance = pos.distanceTo(tgt);
    if (p === 'persp') {
      cam.zoom = 1;
      distance = vh / (2 * Math.tan((this.options.fov * Math.PI) / 360));
    } else {
      cam.zoom = kOrthoHeight / vh;
    }
    cam.updateProjectionMatrix();
    const np = tgt.clone().addScaledVector(dir, distance);
    void this.controls.setLookAt(np.x, np.y, np.z, tgt.x, tgt.y, tgt.z, false);
    this.sync();
    this.input.applyBindings();
    this.edgeCache.clear();
    this.drawFrame();
  }

  setOrbitPivot(point: readonly number[]): void {
    this.finishAnimations();
    this.controls.setOrbitPoint(point[0], point[1], point[2]);
  }

  // At the start of a rotation: orbit about the face under the pointer.
  pivotAt(x: number, y: number): void {
    if (this.pivotMode !== 'cursor' || this.bodies.size === 0) return;
    const hit = this.displayMode === 'wireframe' ? null : this.firstFaceHit(x, y);
    if (hit) this.setOrbitPivot(hit.point);
    else this.foldFocalOffset();
  }

  setOrbitPivotMode(mode: 'cursor' | 'center'): void {
    this.pivotMode = mode === 'center' ? 'center' : 'cursor';
  }

  setMagnifier(on: boolean, m?: number): void {
    const next = on ? Math.min(12, Math.max(1.5, m ?? this.magnification ?? 3)) : null;
    if (next === this.magnification) return;
    this.magnification = next;
    if (next !== null) this.clearHover();
    this.canvas.style.cursor = next !== null ? 'none' : '';
    this.emit('magnifier', next);
    this.requestRender();
  }

  getMagnifier(): number | null {
    return this.magnification;
  }

  getPointer(): { inside: boolean; x: number; y: number } {
    return this.input.pointer();
  }

  // ------------------------------------------------------ input and modes

  setNavPreset(p: NavPreset): void {
    this.input.setNavPreset(p);
  }
  getNavPreset(): NavPreset {
    return this.input.preset;
  }
  setTouchMode(flag: boolean): void {
    this.options.touchMode = flag;
  }
  getTouchMode(): boolean {
    return this.options.touchMode;
  }

  setRenderMode(settings: Partial<RenderSettings> | null): void {
    this.assertLive();
    this.captureSupport.setRenderMode(settings);
  }

  getRenderMode(): RenderSettings | null {
    return this.renderSettings ? { ...this.renderSettings } : null;
  }

  capture(views: readonly unknown[], size?: number | { width: number; height: number }, options: Record<string, unknown> = {}): Promise<(string | Blob)[]> {
    if (this.disposed) return Promise.reject(new Error(kDisposedMessage));
    return this.captureSupport.capture(views, size, options);
  }

  captureCurrent(size: { width: number; height: number }, options: { transparent?: boolean; format?: string } = {}): Promise<string | Blob> {
    if (this.disposed) return Promise.reject(new Error(kDisposedMessage));
    return this.captureSupport.captureCurrent(size, options);
  }

  reapplyDisplayMode(): void {
    this.applyDisplayModeToAll();
  }

  // ------------------------------------------------------------ lifecycle

  private onContextLost = (e: Event) => e.preventDefault();
  private onContextRestored = () => {
    this.shadowKey = [];
    this.requestRender();
  };

  isDisposed(): boolean {
    return this.disposed;
  }

  // Reference images (pictures on a plane to trace over).
  setReferenceImages(views: readonly ReferenceView[]): void {
    if (!this.disposed) this.referenceImages.set(views);
  }

  referenceAspect(key: string): number | null {
    return this.referenceImages.aspectOf(key);
  }

  imageAspect(url: string): number | null {
    return this.referenceImages.imageAspect(url);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.referenceImages.dispose();
    if (this.frameHandle) cancelAnimationFrame(this.frameHandle);
    this.frameHandle = 0;
    if (this.resizeTimer) clearTimeout(this.resizeTimer);
    this.turn = null;
    this.input.dispose();
    this.resizeObserver?.disconnect();
    this.mediaQuery?.removeEventListener('change', this.onMedia);
    this.canvas.removeEventListener('webglcontextlost', this.onContextLost);
    this.canvas.removeEventListener('webglcontextrestored', this.onContextRestored);
    this.controls.dispose();
    for (const key of [...this.bodies.keys()]) this.disposeBody(key);
    this.staticBatches.dispose();
    this.warmMaterial?.dispose();
    this.freeRetired();
    this.captureSupport.dispose();
    this.silhouette.dispose();
    for (const m of this.lineMaterials) m.dispose();
    this.hoverMaterial.dispose();
    this.selectionMaterial.dispose();
    this.zebra.dispose();
    for (const l of this.overlayLayers.keys()) this.setLayer(l, () => null);
    this.environmentMap?.dispose();
    this.pmrem.dispose();
    this.background.dispose();
    this.triad.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
    this.canvas.remove();
    this.removeAll();
  }
}
