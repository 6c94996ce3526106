// The bodies the viewport draws together. A model of hundreds of bodies
// drawn one by one costs a draw call per body for its faces, another for
// its edges and another for the silhouettes' normal image, which with
// software rendering is most of a frame. Bodies drawn plainly (their own
// colour, no looks or analysis colours, not moved, shown) are merged into
// one mesh, each body's colour on its vertices, and one set of edge lines.
// Each member keeps its own mesh for picking, hover and selection; only its
// drawing moves here (the members' own face meshes and edge lines go to a
// layer the cameras do not draw).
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

// The merged arrays of the members, in their order; each member's indices
// shifted by its first vertex, its colour (linear, as materials hold it)
// on each of its vertices.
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
  let v = 0;
  let i = 0;
  for (const b of bodies) {
    const m = b.mesh;
    positions.set(m.positions.subarray(0, 3 * m.vertexCount), 3 * v);
    normals.set(m.normals.subarray(0, 3 * m.vertexCount), 3 * v);
    const c = b.color;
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

// Whether a body may be drawn in the batch: shown with its plain base
// material (no looks, analysis or vertex colours), in place, of a size
// worth merging.
export function isPlain(b: BodyMesh): boolean {
  return (
    b.group.visible &&
    b.facesShown &&
    b.group.matrixAutoUpdate &&
    b.faceMesh.material === b.baseMaterial &&
    !b.vertexColorsShown &&
    b.baseMaterial.colorWrite &&
    b.mesh.triangleCount > 0 &&
    b.mesh.triangleCount <= kMostBatchedTriangles
  );
}

export class StaticBatch {
  readonly faces: THREE.Mesh;
  readonly material: THREE.MeshStandardMaterial;
  edges: LineSegments2 | null = null;
  private members: BodyMesh[] = [];
  private memberSet = new Set<BodyMesh>();
  // The members' colours when merged, three numbers each.
  private colors: number[] = [];
  ranges: BatchRange[] = [];

  constructor(
    private readonly parent: THREE.Object3D,
    private readonly edgeMaterial: LineMaterial,
  ) {
    this.material = baseFaceMaterial(new THREE.Color(0xffffff), true);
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
  // again only when the members or their colours changed; `edgesShown`
  // says whether the members' edges are drawn. Fewer than kLeastBatched
  // bodies empties the batch.
  update(bodies: readonly BodyMesh[], edgesShown: boolean): void {
    const next = bodies.length >= kLeastBatched ? bodies : [];
    const colors = next.flatMap((b) => [b.color.r, b.color.g, b.color.b]);
    const same = next.length === this.members.length && next.every((b, i) => b === this.members[i]) && colors.every((c, i) => c === this.colors[i]);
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
    const segments = this.members.map((b) => (b.mesh.edgePointCount > 1 ? edgeSegments(b.mesh) : new Float32Array(0)));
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

function setLayer(b: BodyMesh, layer: number): void {
  b.faceMesh.layers.set(layer);
  b.edges?.layers.set(layer);
}
