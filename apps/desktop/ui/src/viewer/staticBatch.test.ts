import * as THREE from 'three';
import { LineMaterial } from 'three/examples/jsm/lines/LineMaterial.js';
import { describe, expect, it } from 'vitest';
import { BodyMesh } from './bodyMesh';
import { KdmReader } from './kdm';
import { encodeKdm, square } from './kdmTestData';
import { isPlain, kBatchedLayer, kLeastBatched, kMostBatchedTriangles, mergeBodies, StaticBatch } from './staticBatch';

const shared = () => ({
  edge: new LineMaterial(),
  hover: new THREE.MeshStandardMaterial(),
  selection: new THREE.MeshStandardMaterial(),
});

// A unit square moved `dx` along x, in `color`.
function squareBody(id: string, dx: number, color: string, materials = shared()): BodyMesh {
  const positions = square.positions!.map((v, i) => (i % 3 === 0 ? v + dx : v));
  return new BodyMesh(id, KdmReader.decode(encodeKdm({ ...square, positions, edgePoints: square.edgePoints!.map((v, i) => (i % 3 === 0 ? v + dx : v)) })), color, materials);
}

function bodies(n: number): BodyMesh[] {
  const materials = shared();
  return Array.from({ length: n }, (_, i) => squareBody(`b${i}`, 2 * i, i % 2 === 0 ? '#c3ccd6' : '#d6cbb4', materials));
}

describe('mergeBodies', () => {
  it('shifts each body’s indices by its first vertex and paints its vertices in its colour', () => {
    const [a, b] = bodies(2);
    const m = mergeBodies([a, b]);
    expect(Array.from(m.indices)).toEqual([0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]);
    expect(m.ranges.map((r) => [r.body.id, r.vertexStart, r.vertexCount, r.indexStart, r.indexCount])).toEqual([
      ['b0', 0, 4, 0, 6],
      ['b1', 4, 4, 6, 6],
    ]);
    // The second body's first corner, moved 2 along x.
    expect(Array.from(m.positions.subarray(12, 15))).toEqual([2, 0, 0]);
    for (const [body, start] of [[a, 0], [b, 4]] as const) {
      for (let v = start; v < start + 4; ++v) expect(Array.from(m.colors.subarray(3 * v, 3 * v + 3))).toEqual([body.color.r, body.color.g, body.color.b].map(Math.fround));
    }
  });
});

describe('isPlain', () => {
  // Each change that draws a body with something else than its base
  // material, or elsewhere than in place, keeps it out of the batch.
  const cases: [string, (b: BodyMesh) => void][] = [
    ['hidden', (b) => (b.group.visible = false)],
    ['faces not drawn (wireframe)', (b) => (b.facesShown = false)],
    ['moved (an assembly component)', (b) => (b.group.matrixAutoUpdate = false)],
    ['an appearance', (b) => b.setAppearance({ color: '#ff0000' } as never, null)],
    ['analysis colours', (b) => b.setVertexColors(new Float32Array(12))],
    ['an analysis material', (b) => b.setAnalysisMaterial(new THREE.MeshBasicMaterial())],
    ['hidden lines (no colour written)', (b) => b.setColorWrite(false)],
  ];
  it('takes a body drawn plainly and refuses each other look', () => {
    expect(isPlain(bodies(1)[0])).toBe(true);
    for (const [what, change] of cases) {
      const b = bodies(1)[0];
      change(b);
      expect(isPlain(b), what).toBe(false);
    }
  });
  it('leaves out an empty body and one too large to copy', () => {
    const empty = new BodyMesh('e', KdmReader.decode(encodeKdm({})), '#ffffff', shared());
    expect(isPlain(empty)).toBe(false);
    const b = bodies(1)[0];
    Object.defineProperty(b.mesh, 'triangleCount', { value: kMostBatchedTriangles + 1 });
    expect(isPlain(b)).toBe(false);
  });
});

describe('StaticBatch', () => {
  const layersOf = (b: BodyMesh) => b.faceMesh.layers.mask;

  it('draws enough plain bodies together, moving their own meshes out of the cameras’ layer', () => {
    const scene = new THREE.Scene();
    const batch = new StaticBatch(scene, new LineMaterial());
    const few = bodies(kLeastBatched - 1);
    batch.update(few, true);
    expect(batch.size).toBe(0);
    expect(batch.faces.visible).toBe(false);
    for (const b of few) expect(layersOf(b)).toBe(1);

    const many = bodies(kLeastBatched);
    batch.update(many, true);
    expect(batch.size).toBe(kLeastBatched);
    expect(batch.faces.visible).toBe(true);
    expect(batch.faces.geometry.index!.count).toBe(6 * kLeastBatched);
    for (const b of many) expect(layersOf(b)).toBe(1 << kBatchedLayer);
    // Four edges of one segment each per square.
    expect(batch.edges?.geometry.getAttribute('instanceStart').count).toBe(4 * kLeastBatched);
    expect(batch.edges?.visible).toBe(true);
    batch.update(many, false);
    expect(batch.edges?.visible).toBe(false);

    // A member leaving gets its own drawing back; the rest stay merged.
    batch.update(many.slice(1), true);
    expect(layersOf(many[0])).toBe(1);
    expect(batch.has(many[0])).toBe(false);
    expect(batch.size).toBe(0);
    batch.update([...many, ...bodies(1)], true);
    expect(batch.size).toBe(kLeastBatched + 1);
    batch.clear();
    for (const b of many) expect(layersOf(b)).toBe(1);
  });

  it('merges again when a member’s colour changes, and only then', () => {
    const batch = new StaticBatch(new THREE.Scene(), new LineMaterial());
    const many = bodies(kLeastBatched);
    batch.update(many, true);
    const geometry = batch.faces.geometry;
    batch.update([...many], true);
    expect(batch.faces.geometry).toBe(geometry);
    many[3].setColor('#ff0000');
    batch.update(many, true);
    expect(batch.faces.geometry).not.toBe(geometry);
    const colors = batch.faces.geometry.getAttribute('color');
    const red = new THREE.Color('#ff0000');
    const first = batch.ranges[3].vertexStart;
    expect([colors.getX(first), colors.getY(first), colors.getZ(first)]).toEqual([red.r, red.g, red.b].map(Math.fround));
  });
});
