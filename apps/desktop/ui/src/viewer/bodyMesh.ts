// How one loaded body is drawn: its geometry over the decoded mesh arrays,
// the shaded faces with their looks, the edge lines, the hover and
// selection overlays, analysis colours, and the palettes and page-wide
// textures the viewport draws with.
import * as THREE from 'three';
import { acceleratedRaycast, computeBoundsTree, disposeBoundsTree } from 'three-mesh-bvh';
import { LineMaterial } from 'three/examples/jsm/lines/LineMaterial.js';
import { LineSegments2 } from 'three/examples/jsm/lines/LineSegments2.js';
import { LineSegmentsGeometry } from 'three/examples/jsm/lines/LineSegmentsGeometry.js';
import { buildVertexTable, faceIndexForTriangle, faceRangesSorted, type KdmMesh, type VertexTable } from './kdm';
import { type Appearance, buildGroups, type FaceAppearance, type Look, lookKey, lookOf, lookTransparency, noisePixels } from './renderSettings';

let bvhInstalled = false;
export function installBvh(): void {
  if (bvhInstalled) return;
  bvhInstalled = true;
  (THREE.BufferGeometry.prototype as unknown as { computeBoundsTree: unknown }).computeBoundsTree = computeBoundsTree;
  (THREE.BufferGeometry.prototype as unknown as { disposeBoundsTree: unknown }).disposeBoundsTree = disposeBoundsTree;
  THREE.Mesh.prototype.raycast = acceleratedRaycast;
}

export type Theme = 'light' | 'dark';
export interface Palette {
  face: string;
  edge: string;
  hover: string;
  selection: string;
  backgroundTop: string;
  backgroundBottom: string;
}
export const kPalettes: Readonly<Record<Theme, Palette>> = {
  light: { face: '#c3ccd6', edge: '#1b2129', hover: '#ff8c1a', selection: '#2f7bf5', backgroundTop: '#f4f7fa', backgroundBottom: '#c2ccd8' },
  dark: { face: '#c3ccd6', edge: '#10141a', hover: '#ff8c1a', selection: '#2f7bf5', backgroundTop: '#4a5462', backgroundBottom: '#1d232b' },
};

export const kOrder = { faces: 0, selection: 1, hover: 2, edges: 3, selectedEdges: 4, hoverEdge: 5, selectedVertices: 6, hoverVertex: 7 } as const;
export const kBaseMetalness = 0.15;
export const kBaseRoughness = 0.55;

export function gradientTexture(top: string, bottom: string): THREE.DataTexture {
  const h = 512;
  const data = new Uint8Array(2 * h * 4);
  // Interpolated in sRGB, the space the two colours are written in.
  const a = new THREE.Color(top).getRGB(new THREE.Color(), THREE.SRGBColorSpace);
  const b = new THREE.Color(bottom).getRGB(new THREE.Color(), THREE.SRGBColorSpace);
  for (let y = 0; y < h; ++y) {
    // Row 0 is the bottom of the texture.
    const t = y / (h - 1);
    const px = [b.r + (a.r - b.r) * t, b.g + (a.g - b.g) * t, b.b + (a.b - b.b) * t].map((v) => Math.round(v * 255));
    for (let x = 0; x < 2; ++x) data.set([px[0], px[1], px[2], 255], 4 * (y * 2 + x));
  }
  const t = new THREE.DataTexture(data, 2, h, THREE.RGBAFormat);
  t.colorSpace = THREE.SRGBColorSpace;
  t.magFilter = THREE.LinearFilter;
  t.minFilter = THREE.LinearFilter;
  t.needsUpdate = true;
  return t;
}

let noise: THREE.DataTexture | null = null;
export function noiseTexture(): THREE.DataTexture {
  if (noise) return noise;
  const grey = noisePixels();
  const data = new Uint8Array(grey.length * 4);
  grey.forEach((g, i) => data.set([g, g, g, 255], 4 * i));
  noise = new THREE.DataTexture(data, 128, 128, THREE.RGBAFormat);
  noise.wrapS = noise.wrapT = THREE.RepeatWrapping;
  noise.needsUpdate = true;
  return noise;
}

let hatch: THREE.Texture | null = null;
export function hatchTexture(): THREE.Texture {
  if (hatch) return hatch;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  const g = canvas.getContext('2d');
  if (g) {
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, 64, 64);
    g.strokeStyle = 'rgba(0,0,0,0.38)';
    g.lineWidth = 5;
    for (let x = -64; x <= 128; x += 32) {
      g.beginPath();
      g.moveTo(x, 64);
      g.lineTo(x + 64, 0);
      g.stroke();
    }
  }
  hatch = new THREE.CanvasTexture(canvas);
  hatch.wrapS = hatch.wrapT = THREE.RepeatWrapping;
  hatch.repeat.set(40, 40);
  hatch.anisotropy = 4;
  hatch.colorSpace = THREE.SRGBColorSpace;
  return hatch;
}

export function lineMaterial(color: string, width: number): LineMaterial {
  return new LineMaterial({ color: new THREE.Color(color).getHex(), linewidth: width, alphaToCoverage: true, worldUnits: false });
}

export function highlightMaterial(color: string): THREE.MeshStandardMaterial {
  const c = new THREE.Color(color);
  return new THREE.MeshStandardMaterial({
    color: c,
    emissive: c.clone().multiplyScalar(0.35),
    metalness: 0.05,
    roughness: 0.6,
    side: THREE.DoubleSide,
    polygonOffset: true,
    polygonOffsetFactor: 1,
    polygonOffsetUnits: 1,
  });
}

// Segment pairs of every edge polyline (consecutive points), for wide lines.
export function edgeSegments(mesh: KdmMesh, edgeIndices?: Iterable<number>): Float32Array {
  const list = edgeIndices ? [...edgeIndices] : Array.from({ length: mesh.edgeCount }, (_, i) => i);
  let n = 0;
  for (const e of list) n += Math.max(0, mesh.edgeRanges[2 * e + 1] - 1);
  const out = new Float32Array(6 * n);
  let at = 0;
  const p = mesh.edgePoints;
  for (const e of list) {
    const start = mesh.edgeRanges[2 * e];
    const count = mesh.edgeRanges[2 * e + 1];
    for (let i = start; i + 1 < start + count; ++i) {
      out.set(p.subarray(3 * i, 3 * i + 6), at);
      at += 6;
    }
  }
  return out;
}

export function linesObject(positions: Float32Array, material: LineMaterial, order: number): LineSegments2 {
  const g = new LineSegmentsGeometry();
  g.setPositions(positions);
  const l = new LineSegments2(g, material);
  l.renderOrder = order;
  l.frustumCulled = false;
  return l;
}

// The faces' material of a body drawn plainly in `color` (a colour, or
// white to take the vertices' colours).
export function baseFaceMaterial(color: THREE.Color, vertexColors = false): THREE.MeshStandardMaterial {
  return new THREE.MeshStandardMaterial({
    color,
    vertexColors,
    metalness: kBaseMetalness,
    roughness: kBaseRoughness,
    side: THREE.DoubleSide,
    polygonOffset: true,
    polygonOffsetFactor: 2,
    polygonOffsetUnits: 2,
  });
}

export interface SharedMaterials {
  edge: LineMaterial;
  hover: THREE.MeshStandardMaterial;
  selection: THREE.MeshStandardMaterial;
}

export class BodyMesh {
  readonly group = new THREE.Group();
  readonly geometry = new THREE.BufferGeometry();
  readonly faceMesh: THREE.Mesh;
  readonly baseMaterial: THREE.MeshStandardMaterial;
  // The edge lines, made when the body is first drawn on its own (a body
  // the batch draws never needs them).
  private lines: LineSegments2 | null = null;
  private linesShown = true;
  private readonly edgeMaterial: LineMaterial;
  readonly hoverOverlay: THREE.Mesh;
  readonly selectionOverlay: THREE.Mesh;
  readonly bbox: THREE.Box3 | null;
  readonly sphere: THREE.Sphere;
  readonly sortedFaces: boolean;
  private readonly faceIndex = new Map<number, number>();
  private readonly edgeIndex = new Map<number, number>();
  private vertexTable: VertexTable | null = null;
  private vertexIndex: Map<number, number> | null = null;
  private appearanceMaterials: THREE.MeshPhysicalMaterial[] = [];
  private analysisMaterial: THREE.Material | null = null;
  private baseColor: THREE.Color;
  private signature = '';
  private showingVertexColors = false;
  private clippingPlanes: THREE.Plane[] = [];
  private colorWrite = true;
  // Made at the first selection of the body's faces.
  private selectionIndex: THREE.BufferAttribute | null = null;
  private hoverGeometry = new THREE.BufferGeometry();
  private selectionGeometry = new THREE.BufferGeometry();
  private uvMade = false;
  appearanceColor: string | null = null;
  facesShown = true;

  constructor(
    readonly id: string,
    readonly mesh: KdmMesh,
    color: string,
    shared: SharedMaterials,
  ) {
    installBvh();
    const position = new THREE.BufferAttribute(mesh.positions, 3);
    const normal = new THREE.BufferAttribute(mesh.normals, 3);
    const index = new THREE.BufferAttribute(mesh.indices, 1);
    this.geometry.setAttribute('position', position);
    this.geometry.setAttribute('normal', normal);
    this.geometry.setIndex(index);
    this.baseColor = new THREE.Color(color);
    this.baseMaterial = baseFaceMaterial(this.baseColor);
    this.faceMesh = new THREE.Mesh(this.geometry, this.baseMaterial);
    this.faceMesh.userData.bodyId = id;
    // The picking hierarchy is built the first time a ray meets the body's
    // bounding sphere: a model of hundreds of bodies is drawn without
    // building one for each, and a pick builds only those it may hit.
    const worldSphere = new THREE.Sphere();
    this.faceMesh.raycast = (raycaster, hits) => {
      const g = this.geometry as unknown as { boundsTree?: unknown; computeBoundsTree: (o: object) => void };
      if (!g.boundsTree && mesh.triangleCount > 0) {
        worldSphere.copy(this.sphere).applyMatrix4(this.faceMesh.matrixWorld);
        if (!raycaster.ray.intersectsSphere(worldSphere)) return;
        // Indirect: the hierarchy keeps its own order and leaves the index
        // (and with it the face ranges) untouched.
        g.computeBoundsTree({ indirect: true });
      }
      acceleratedRaycast.call(this.faceMesh, raycaster, hits);
    };
    this.faceMesh.renderOrder = kOrder.faces;
    for (const g of [this.hoverGeometry, this.selectionGeometry]) {
      g.setAttribute('position', position);
      g.setAttribute('normal', normal);
    }
    this.hoverGeometry.setIndex(index);
    this.hoverOverlay = new THREE.Mesh(this.hoverGeometry, shared.hover);
    this.hoverOverlay.renderOrder = kOrder.hover;
    this.hoverOverlay.visible = false;
    this.hoverOverlay.raycast = () => {};
    this.selectionOverlay = new THREE.Mesh(this.selectionGeometry, shared.selection);
    this.selectionOverlay.renderOrder = kOrder.selection;
    this.selectionOverlay.visible = false;
    this.selectionOverlay.raycast = () => {};
    for (const m of [this.faceMesh, this.hoverOverlay, this.selectionOverlay]) m.frustumCulled = false;
    this.edgeMaterial = shared.edge;
    this.group.add(this.faceMesh, this.selectionOverlay, this.hoverOverlay);

    const box = new THREE.Box3();
    if (mesh.vertexCount > 0) {
      this.geometry.computeBoundingBox();
      box.copy(this.geometry.boundingBox!);
    }
    const p = mesh.edgePoints;
    const at = new THREE.Vector3();
    for (let i = 0; i + 2 < p.length; i += 3) {
      if (Number.isFinite(p[i]) && Number.isFinite(p[i + 1]) && Number.isFinite(p[i + 2])) box.expandByPoint(at.set(p[i], p[i + 1], p[i + 2]));
    }
    const finite = [box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z].every(Number.isFinite);
    this.bbox = finite && !box.isEmpty() ? box : null;
    this.sphere = this.bbox ? this.bbox.getBoundingSphere(new THREE.Sphere()) : new THREE.Sphere(new THREE.Vector3(), 0);
    this.geometry.boundingSphere = this.sphere.clone();
    for (let f = 0; f < mesh.faceCount; ++f) if (!this.faceIndex.has(mesh.faceIds[f])) this.faceIndex.set(mesh.faceIds[f], f);
    for (let e = 0; e < mesh.edgeCount; ++e) if (!this.edgeIndex.has(mesh.edgeIds[e])) this.edgeIndex.set(mesh.edgeIds[e], e);
    this.sortedFaces = faceRangesSorted(mesh.faceRanges);
  }

  get edges(): LineSegments2 | null {
    return this.lines;
  }

  // Whether the body has edge lines to draw or pick.
  get hasEdges(): boolean {
    return this.mesh.edgePointCount > 1;
  }

  // Makes the edge lines if the body has any (for drawing it on its own).
  ensureEdges(): void {
    if (this.lines || !this.hasEdges) return;
    const segs = edgeSegments(this.mesh);
    if (segs.length === 0) return;
    this.lines = linesObject(segs, this.edgeMaterial, kOrder.edges);
    this.lines.visible = this.linesShown;
    this.group.add(this.lines);
  }

  setEdgesVisible(visible: boolean): void {
    this.linesShown = visible;
    if (this.lines) this.lines.visible = visible;
  }

  faceIndexOf(id: number): number {
    return this.faceIndex.get(id) ?? -1;
  }
  edgeIndexOf(id: number): number {
    return this.edgeIndex.get(id) ?? -1;
  }
  get vertices(): VertexTable {
    if (!this.vertexTable) {
      this.vertexTable = buildVertexTable(this.mesh);
      this.vertexIndex = new Map();
      this.vertexTable.ids.forEach((id, i) => this.vertexIndex!.set(id, i));
    }
    return this.vertexTable;
  }
  vertexIndexOf(id: number): number {
    void this.vertices;
    return this.vertexIndex!.get(id) ?? -1;
  }
  vertexPoint(index: number): [number, number, number] | null {
    const t = this.vertices;
    if (index < 0 || index >= t.ids.length) return null;
    return [t.points[3 * index], t.points[3 * index + 1], t.points[3 * index + 2]];
  }
  faceIndexForTriangle(triangle: number): number {
    return faceIndexForTriangle(this.mesh.faceRanges, triangle, this.sortedFaces);
  }

  setHoverFace(index: number): void {
    const count = index >= 0 && index < this.mesh.faceCount ? this.mesh.faceRanges[2 * index + 1] : 0;
    if (count === 0) {
      this.hoverOverlay.visible = false;
      return;
    }
    this.hoverGeometry.setDrawRange(this.mesh.faceRanges[2 * index], count);
    this.hoverOverlay.visible = true;
  }

  setSelectedFaces(indices: readonly number[], wholeBody: boolean): void {
    if (!this.selectionIndex) {
      if (!wholeBody && indices.length === 0) {
        this.selectionOverlay.visible = false;
        return;
      }
      this.selectionIndex = new THREE.BufferAttribute(new Uint32Array(Math.max(3, this.mesh.indexCount)), 1);
      this.selectionIndex.setUsage(THREE.DynamicDrawUsage);
      this.selectionGeometry.setIndex(this.selectionIndex);
    }
    const buf = this.selectionIndex.array as Uint32Array;
    let used = 0;
    if (wholeBody) {
      buf.set(this.mesh.indices);
      used = this.mesh.indexCount;
    } else {
      for (const f of indices) {
        if (f < 0 || f >= this.mesh.faceCount) continue;
        const start = this.mesh.faceRanges[2 * f];
        const count = this.mesh.faceRanges[2 * f + 1];
        buf.set(this.mesh.indices.subarray(start, start + count), used);
        used += count;
      }
    }
    if (used === 0) {
      this.selectionOverlay.visible = false;
      return;
    }
    this.selectionIndex.clearUpdateRanges();
    this.selectionIndex.addUpdateRange(0, used);
    this.selectionIndex.needsUpdate = true;
    this.selectionGeometry.setDrawRange(0, used);
    this.selectionOverlay.visible = true;
  }

  setColor(color: string): void {
    this.baseColor = new THREE.Color(color);
    if (!this.showingVertexColors) this.baseMaterial.color.copy(this.baseColor);
  }

  get color(): THREE.Color {
    return this.baseColor;
  }

  hasAppearance(): boolean {
    return this.appearanceMaterials.length > 0;
  }

  faceMaterials(): THREE.Material[] {
    const m = this.faceMesh.material;
    return Array.isArray(m) ? m : [m];
  }

  private currentFaceMaterial(): THREE.Material | THREE.Material[] {
    if (this.analysisMaterial) return this.analysisMaterial;
    if (this.showingVertexColors) return this.baseMaterial;
    if (this.appearanceMaterials.length === 0) return this.baseMaterial;
    return this.appearanceMaterials.length === 1 ? this.appearanceMaterials[0] : this.appearanceMaterials;
  }

  private applyFaceMaterial(): void {
    const m = this.currentFaceMaterial();
    this.faceMesh.material = m;
    if (!Array.isArray(m) || this.appearanceMaterials.length < 2) this.geometry.clearGroups();
    else this.buildGroups();
  }

  private lookByFace: number[] = [];
  private buildGroups(): void {
    this.geometry.clearGroups();
    for (const g of buildGroups(this.mesh.faceRanges, (f) => this.lookByFace[f] ?? 0)) this.geometry.addGroup(g.start, g.count, g.look);
  }

  setAppearance(appearance: Appearance | null | undefined, faceAppearances: readonly FaceAppearance[] | null | undefined, fallbackColor?: string | null): void {
    const faces = faceAppearances ?? [];
    const signature = JSON.stringify([appearance ?? null, faces, appearance ? null : (fallbackColor ?? null)]);
    if (signature === this.signature) return;
    this.signature = signature;
    for (const m of this.appearanceMaterials) m.dispose();
    this.appearanceMaterials = [];
    this.lookByFace = [];
    this.appearanceColor = null;
    if (!appearance && faces.length === 0) {
      this.applyFaceMaterial();
      return;
    }
    const base: Look = {
      color: `#${(fallbackColor ? new THREE.Color(fallbackColor) : this.baseColor).getHexString()}`,
      metalness: kBaseMetalness,
      roughness: kBaseRoughness,
      clearcoat: 0,
      clearcoatRoughness: 0.1,
      opacity: 1,
      anisotropy: 0,
      finish: '',
    };
    const bodyLook = appearance ? lookOf(appearance, base) : base;
    const looks: Look[] = [bodyLook];
    const keys = [lookKey(bodyLook)];
    const byFaceId = new Map<number, number>();
    for (const fa of faces) {
      const look = lookOf(fa.appearance ?? {}, base);
      const key = lookKey(look);
      let i = keys.indexOf(key);
      if (i < 0) {
        i = looks.length;
        looks.push(look);
        keys.push(key);
      }
      for (const id of fa.faceIds ?? []) byFaceId.set(id, i);
    }
    for (let f = 0; f < this.mesh.faceCount; ++f) this.lookByFace[f] = byFaceId.get(this.mesh.faceIds[f]) ?? 0;
    this.appearanceColor = bodyLook.color;
    const textured = looks.some((l) => l.anisotropy > 0 || l.finish === 'textured');
    if (textured) this.makeUv();
    this.appearanceMaterials = looks.map((l) => {
      const t = lookTransparency(l.opacity);
      const m = new THREE.MeshPhysicalMaterial({
        color: new THREE.Color(l.color),
        metalness: l.metalness,
        roughness: l.roughness,
        clearcoat: l.clearcoat,
        clearcoatRoughness: l.clearcoatRoughness,
        side: THREE.DoubleSide,
        polygonOffset: true,
        polygonOffsetFactor: 2,
        polygonOffsetUnits: 2,
        envMapIntensity: 2.2,
        transparent: t.transparent,
        opacity: l.opacity,
        depthWrite: t.depthWrite,
      });
      if (this.uvMade && l.anisotropy > 0) {
        m.anisotropy = l.anisotropy;
        m.anisotropyRotation = 0;
      }
      if (this.uvMade && l.finish === 'textured') {
        m.bumpMap = noiseTexture();
        m.bumpScale = 0.6;
      }
      m.clippingPlanes = this.clippingPlanes;
      m.colorWrite = this.colorWrite;
      return m;
    });
    this.applyFaceMaterial();
  }

  appearanceMaterialCount(): number {
    return this.appearanceMaterials.length;
  }

  private makeUv(): void {
    if (this.uvMade) return;
    this.uvMade = true;
    const n = this.mesh.normals;
    const p = this.mesh.positions;
    const uv = new Float32Array(2 * this.mesh.vertexCount);
    for (let v = 0; v < this.mesh.vertexCount; ++v) {
      const ax = Math.abs(n[3 * v]);
      const ay = Math.abs(n[3 * v + 1]);
      const az = Math.abs(n[3 * v + 2]);
      const dominant = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
      const [a, b] = dominant === 0 ? [1, 2] : dominant === 1 ? [0, 2] : [0, 1];
      uv[2 * v] = p[3 * v + a] / 8;
      uv[2 * v + 1] = p[3 * v + b] / 8;
    }
    this.geometry.setAttribute('uv', new THREE.BufferAttribute(uv, 2));
  }

  private savedSurface: { color: THREE.Color; metalness: number; roughness: number } | null = null;
  setVertexColors(colors: Float32Array | null): void {
    if (colors) {
      if (!this.showingVertexColors) {
        this.savedSurface = { color: this.baseMaterial.color.clone(), metalness: this.baseMaterial.metalness, roughness: this.baseMaterial.roughness };
      }
      this.showingVertexColors = true;
      this.geometry.setAttribute('color', new THREE.BufferAttribute(colors, 3));
      this.baseMaterial.vertexColors = true;
      this.baseMaterial.color.set(0xffffff);
      this.baseMaterial.metalness = 0;
      this.baseMaterial.roughness = 0.85;
      this.baseMaterial.needsUpdate = true;
    } else if (this.showingVertexColors) {
      this.showingVertexColors = false;
      this.geometry.deleteAttribute('color');
      this.baseMaterial.vertexColors = false;
      this.baseMaterial.color.copy(this.baseColor);
      if (this.savedSurface) {
        this.baseMaterial.metalness = this.savedSurface.metalness;
        this.baseMaterial.roughness = this.savedSurface.roughness;
      }
      this.baseMaterial.needsUpdate = true;
    }
    this.applyFaceMaterial();
  }

  get vertexColorsShown(): boolean {
    return this.showingVertexColors;
  }

  setAnalysisMaterial(m: THREE.Material | null): void {
    this.analysisMaterial = m;
    this.applyFaceMaterial();
  }

  setClippingPlanes(planes: THREE.Plane[]): void {
    this.clippingPlanes = planes;
    for (const m of [this.baseMaterial, ...this.appearanceMaterials]) {
      m.clippingPlanes = planes;
      m.needsUpdate = true;
    }
  }

  setColorWrite(flag: boolean): void {
    this.colorWrite = flag;
    for (const m of [this.baseMaterial, ...this.appearanceMaterials]) m.colorWrite = flag;
    if (this.analysisMaterial) this.analysisMaterial.colorWrite = flag;
  }

  dispose(): void {
    (this.geometry as unknown as { disposeBoundsTree?: () => void }).disposeBoundsTree?.();
    this.geometry.dispose();
    this.hoverGeometry.dispose();
    this.selectionGeometry.dispose();
    this.baseMaterial.dispose();
    for (const m of this.appearanceMaterials) m.dispose();
    this.lines?.geometry.dispose();
    this.group.removeFromParent();
  }
}
