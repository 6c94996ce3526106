// The bodies the viewport draws together. A model of hundreds of bodies
// drawn one by one costs a draw call per body for its faces, another for
// its edges and another for the silhouettes' normal image, which with
// software rendering is most of a frame. Shown bodies drawn with one
// material (their base material, or a single opaque look without a
// texture) are merged by that material into one mesh, each body's colour on
// its vertices and its placement (an assembly component's) applied to its
// points, with one set of edge lines. Each member keeps its own mesh for
// picking, hover and selection; only its drawing moves here (the members'
// own face meshes and edge lines go to a layer the cameras do not draw).
import * as THREE from 'three';
import type { LineMaterial } from 'three/examples/jsm/lines/LineMaterial.js';
import type { LineSegments2 } from 'three/examples/jsm/lines/LineSegments2.js';
import { baseFaceMaterial, type BodyMesh, edgeSegments, kOrder, linesObject } from './bodyMesh';

// The layer a member's own face mesh and edge lines are moved to while the
// batch draws them; the cameras draw layer 0 only, the picking ray sees
// every layer.
export const kBatchedLayer = 1;
// Fewer plain bodies than this are drawn one by one (a few draw calls cost
// less than merging their meshes again at each change).
export const kLeastBatched = 16;
// A body larger than this is drawn on its own: its draw call is small
// beside its triangles, and its mesh is not copied.
export const kMostBatchedTriangles = 50_000;

// One member's place in the merged mesh: its first vertex and its first
// index.
export interface BatchRange {
  body: BodyMesh;
  vertexStart: number;
  vertexCount: number;
  indexStart: number;
  indexCount: number;
}

// A member's placement in the scene (an assembly component's transform),
// null when it is in place.
export function memberPlacement(b: BodyMesh): THREE.Matrix4 | null {
  b.group.updateWorldMatrix(false, false);
  const m = b.group.matrixWorld;
  return m.equals(kIdentity) ? null : m;
}
const kIdentity = new THREE.Matrix4();

// The merged arrays of the members, in their order; each member's indices
// shifted by its first vertex, its points and normals placed as it is
// drawn, its colour (linear, as materials hold it) on each of its vertices.
export function mergeBodies(bodies: readonly BodyMesh[]): {
  positions: Float32Array;
  normals: Float32Array;
  colors: Float32Array;
  indices: Uint32Array;
  ranges: BatchRange[];
} {
  let vertices = 0;
  let indexCount = 0;
  for (const b of bodies) {
    vertices += b.mesh.vertexCount;
    indexCount += b.mesh.indexCount;
  }
  const positions = new Float32Array(3 * vertices);
  const normals = new Float32Array(3 * vertices);
  const colors = new Float32Array(3 * vertices);
  const indices = new Uint32Array(indexCount);
  const ranges: BatchRange[] = [];
  const normalMatrix = new THREE.Matrix3();
  let v = 0;
  let i = 0;
  for (const b of bodies) {
    const m = b.mesh;
    const n = 3 * m.vertexCount;
    positions.set(m.positions.subarray(0, n), 3 * v);
    normals.set(m.normals.subarray(0, n), 3 * v);
    const placement = memberPlacement(b);
    if (placement) {
      new THREE.BufferAttribute(positions.subarray(3 * v, 3 * v + n), 3).applyMatrix4(placement);
      normalMatrix.getNormalMatrix(placement);
      new THREE.BufferAttribute(normals.subarray(3 * v, 3 * v + n), 3).applyNormalMatrix(normalMatrix);
    }
    const c = memberColor(b);
    for (let k = 0; k < m.vertexCount; ++k) {
      colors[3 * (v + k)] = c.r;
      colors[3 * (v + k) + 1] = c.g;
      colors[3 * (v + k) + 2] = c.b;
    }
    for (let k = 0; k < m.indexCount; ++k) indices[i + k] = m.indices[k] + v;
    ranges.push({ body: b, vertexStart: v, vertexCount: m.vertexCount, indexStart: i, indexCount: m.indexCount });
    v += m.vertexCount;
    i += m.indexCount;
  }
  return { positions, normals, colors, indices, ranges };
}

// The colour a member is drawn in: its look's, or its own.
export function memberColor(b: BodyMesh): THREE.Color {
  const m = b.faceMesh.material;
  return m === b.baseMaterial || Array.isArray(m) ? b.color : (m as THREE.MeshStandardMaterial).color;
}

// The material a body may be drawn with in a batch, as a key: 'base' for
// its plain base material, 'look:...' for a single look (its surface
// without the colour, which goes on the vertices); null for a body drawn on
// its own: hidden, faces not drawn, analysis or vertex colours, no colour
// written (hidden lines), several looks, a see-through or textured look,
// no triangles or more than kMostBatchedTriangles.
export function batchKey(b: BodyMesh): string | null {
  if (!b.group.visible || !b.facesShown || b.vertexColorsShown || b.mesh.triangleCount === 0) return null;
  if (b.mesh.triangleCount > kMostBatchedTriangles) return null;
  const m = b.faceMesh.material;
  if (m === b.baseMaterial) return b.baseMaterial.colorWrite ? 'base' : null;
  if (Array.isArray(m) || !(m instanceof THREE.MeshPhysicalMaterial) || !b.hasAppearance()) return null;
  if (!m.colorWrite || m.transparent || m.opacity < 1 || m.bumpMap || m.map || m.anisotropy > 0) return null;
  return `look:${m.metalness},${m.roughness},${m.clearcoat},${m.clearcoatRoughness},${m.envMapIntensity}`;
}

// Whether a body may be drawn in some batch.
export function isPlain(b: BodyMesh): boolean {
  return batchKey(b) !== null;
}

// The batch material of a key: the base material, or the look's surface,
// both taking the vertices' colours.
function batchMaterial(key: string): THREE.MeshStandardMaterial {
  if (!key.startsWith('look:')) return baseFaceMaterial(new THREE.Color(0xffffff), true);
  const [metalness, roughness, clearcoat, clearcoatRoughness, envMapIntensity] = key.slice(5).split(',').map(Number);
  return new THREE.MeshPhysicalMaterial({
    color: 0xffffff,
    vertexColors: true,
    metalness,
    roughness,
    clearcoat,
    clearcoatRoughness,
    envMapIntensity,
    side: THREE.DoubleSide,
    polygonOffset: true,
    polygonOffsetFactor: 2,
    polygonOffsetUnits: 2,
  });
}

export class StaticBatch {
  readonly faces: THREE.Mesh;
  readonly material: THREE.MeshStandardMaterial;
  edges: LineSegments2 | null = null;
  private members: BodyMesh[] = [];
  private memberSet = new Set<BodyMesh>();
  // The members' colours and placements when merged: three numbers each,
  // then sixteen for a placed member or none in place.
  private colors: number[] = [];
  ranges: BatchRange[] = [];

  constructor(
    private readonly parent: THREE.Object3D,
    private readonly edgeMaterial: LineMaterial,
    key = 'base',
  ) {
    this.material = batchMaterial(key);
    this.faces = new THREE.Mesh(new THREE.BufferGeometry(), this.material);
    this.faces.renderOrder = kOrder.faces;
    this.faces.frustumCulled = false;
    this.faces.raycast = () => {};
    this.faces.visible = false;
    parent.add(this.faces);
  }

  get size(): number {
    return this.members.length;
  }

  has(b: BodyMesh): boolean {
    return this.memberSet.has(b);
  }

  // Takes `bodies` (in draw order) as the members, merging their meshes
  // again only when the members, their colours or their placements
  // changed; `edgesShown` says whether the members' edges are drawn. Fewer
  // than kLeastBatched bodies empties the batch.
  update(bodies: readonly BodyMesh[], edgesShown: boolean): void {
    const next = bodies.length >= kLeastBatched ? bodies : [];
    const colors = next.flatMap((b) => {
      const c = memberColor(b);
      const placement = memberPlacement(b);
      return placement ? [c.r, c.g, c.b, ...placement.elements] : [c.r, c.g, c.b];
    });
    const same =
      next.length === this.members.length &&
      colors.length === this.colors.length &&
      next.every((b, i) => b === this.members[i]) &&
      colors.every((c, i) => c === this.colors[i]);
    if (!same) this.rebuild(next, colors);
    if (this.edges) this.edges.visible = edgesShown;
  }

  private rebuild(bodies: readonly BodyMesh[], colors: number[]): void {
    for (const b of this.members) setLayer(b, 0);
    this.members = [...bodies];
    this.memberSet = new Set(bodies);
    this.colors = colors;
    this.faces.geometry.dispose();
    if (this.edges) {
      this.edges.geometry.dispose();
      this.edges.removeFromParent();
      this.edges = null;
    }
    if (this.members.length === 0) {
      this.ranges = [];
      this.faces.geometry = new THREE.BufferGeometry();
      this.faces.visible = false;
      return;
    }
    const merged = mergeBodies(this.members);
    this.ranges = merged.ranges;
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(merged.positions, 3));
    g.setAttribute('normal', new THREE.BufferAttribute(merged.normals, 3));
    g.setAttribute('color', new THREE.BufferAttribute(merged.colors, 3));
    g.setIndex(new THREE.BufferAttribute(merged.indices, 1));
    this.faces.geometry = g;
    this.faces.visible = true;
    const segments = this.members.map((b) => {
      if (b.mesh.edgePointCount <= 1) return new Float32Array(0);
      const s = edgeSegments(b.mesh);
      const placement = memberPlacement(b);
      if (placement) new THREE.BufferAttribute(s, 3).applyMatrix4(placement);
      return s;
    });
    const total = segments.reduce((n, s) => n + s.length, 0);
    if (total > 0) {
      const all = new Float32Array(total);
      let at = 0;
      for (const s of segments) {
        all.set(s, at);
        at += s.length;
      }
      this.edges = linesObject(all, this.edgeMaterial, kOrder.edges);
      this.edges.raycast = () => {};
      this.parent.add(this.edges);
    }
    for (const b of this.members) setLayer(b, kBatchedLayer);
  }

  // Puts the members' own meshes on the batched layer.
  claimMembers(): void {
    for (const b of this.members) setLayer(b, kBatchedLayer);
  }

  // Gives every member its own drawing back and frees the merged mesh.
  clear(): void {
    this.update([], false);
  }

  dispose(): void {
    this.clear();
    this.faces.geometry.dispose();
    this.material.dispose();
    this.faces.removeFromParent();
  }
}

// The batches of one viewport, one for each material its bodies share.
export class StaticBatches {
  private readonly batches = new Map<string, StaticBatch>();

  constructor(
    private readonly parent: THREE.Object3D,
    private readonly edgeMaterial: LineMaterial,
  ) {}

  // The base material's batch (made first, so that its program can be
  // made before the first frame).
  get base(): StaticBatch {
    return this.batch('base');
  }

  // Every batch, in the order made.
  all(): StaticBatch[] {
    return [...this.batches.values()];
  }

  has(b: BodyMesh): boolean {
    for (const batch of this.batches.values()) if (batch.has(b)) return true;
    return false;
  }

  get size(): number {
    let n = 0;
    for (const batch of this.batches.values()) n += batch.size;
    return n;
  }

  // Sorts `bodies` (in draw order) by batchKey into the batches; a body of
  // no key, or of a key fewer than kLeastBatched bodies share, is drawn on
  // its own. A look's batch that loses its members is freed.
  update(bodies: readonly BodyMesh[], edgesShown: boolean): void {
    const byKey = new Map<string, BodyMesh[]>();
    for (const b of bodies) {
      const key = batchKey(b);
      if (key === null) continue;
      const list = byKey.get(key);
      if (list) list.push(b);
      else byKey.set(key, [b]);
    }
    for (const [key, batch] of this.batches) {
      const members = byKey.get(key) ?? [];
      if (members.length >= kLeastBatched) continue;
      batch.update([], edgesShown);
      if (key !== 'base') {
        batch.dispose();
        this.batches.delete(key);
      }
    }
    for (const [key, members] of byKey) if (members.length >= kLeastBatched) this.batch(key).update(members, edgesShown);
    // A body whose look changed left one batch for another: whichever
    // merged last, its members are on the batched layer.
    for (const batch of this.batches.values()) batch.claimMembers();
  }

  clear(): void {
    for (const batch of this.batches.values()) batch.clear();
  }

  dispose(): void {
    for (const batch of this.batches.values()) batch.dispose();
    this.batches.clear();
  }

  private batch(key: string): StaticBatch {
    let batch = this.batches.get(key);
    if (!batch) {
      batch = new StaticBatch(this.parent, this.edgeMaterial, key);
      this.batches.set(key, batch);
    }
    return batch;
  }
}

function setLayer(b: BodyMesh, layer: number): void {
  b.faceMesh.layers.set(layer);
  b.edges?.layers.set(layer);
}
