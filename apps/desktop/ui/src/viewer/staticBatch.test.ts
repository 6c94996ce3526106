import * as THREE from 'three';
import { LineMaterial } from 'three/examples/jsm/lines/LineMaterial.js';
import { describe, expect, it } from 'vitest';
import { BodyMesh } from './bodyMesh';
import { KdmReader } from './kdm';
import { encodeKdm, square } from './kdmTestData';
import { batchKey, isPlain, kBatchedLayer, kLeastBatched, kMostBatchedTriangles, mergeBodies, StaticBatch, StaticBatches } from './staticBatch';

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

// A quarter turn about z, then 5 along x: (x, y, z) -> (5 - y, x, z).
const kPlaced = new THREE.Matrix4().makeTranslation(5, 0, 0).multiply(new THREE.Matrix4().makeRotationZ(Math.PI / 2));

describe('mergeBodies with placed members', () => {
  it('draws a placed member where its placement puts it, its normals turned with it', () => {
    const [a, b] = bodies(2);
    b.group.matrixAutoUpdate = false;
    b.group.matrix.copy(kPlaced);
    const m = mergeBodies([a, b]);
    // The in-place member is copied as it is.
    expect(Array.from(m.positions.subarray(0, 12))).toEqual(Array.from(a.mesh.positions.subarray(0, 12)));
    for (let v = 0; v < 4; ++v) {
      const [x, y, z] = b.mesh.positions.subarray(3 * v, 3 * v + 3);
      const got = Array.from(m.positions.subarray(3 * (4 + v), 3 * (4 + v) + 3));
      [5 - y, x, z].forEach((e, k) => expect(got[k]).toBeCloseTo(e, 6));
      const [nx, ny, nz] = b.mesh.normals.subarray(3 * v, 3 * v + 3);
      const n = Array.from(m.normals.subarray(3 * (4 + v), 3 * (4 + v) + 3));
      [-ny, nx, nz].forEach((e, k) => expect(n[k]).toBeCloseTo(e, 6));
    }
  });
});

describe('batchKey', () => {
  const metal = { color: '#ff0000', metalness: 0.9, roughness: 0.3 };
  // Each change that draws a body with something else than one batchable
  // material keeps it out of every batch.
  const refused: [string, (b: BodyMesh) => void][] = [
    ['hidden', (b) => (b.group.visible = false)],
    ['faces not drawn (wireframe)', (b) => (b.facesShown = false)],
    ['analysis colours', (b) => b.setVertexColors(new Float32Array(12))],
    ['an analysis material', (b) => b.setAnalysisMaterial(new THREE.MeshBasicMaterial())],
    ['hidden lines (no colour written)', (b) => b.setColorWrite(false)],
    ['a see-through look', (b) => b.setAppearance({ color: '#ff0000', opacity: 0.5 } as never, null)],
    ['a textured look', (b) => b.setAppearance({ color: '#ff0000', finish: 'textured' } as never, null)],
    ['a look of its own on one face', (b) => b.setAppearance(metal as never, [{ faceIds: [0], appearance: { color: '#00ff00', metalness: 0.1 } }] as never)],
  ];
  it('refuses each look that is not one plain material', () => {
    for (const [what, change] of refused) {
      const b = bodies(1)[0];
      change(b);
      expect(batchKey(b), what).toBe(null);
      expect(isPlain(b), what).toBe(false);
    }
  });
  it('keys plain and placed bodies alike, and bodies of one finish alike whatever their colour', () => {
    const [plain, placed, red, blue, rough] = bodies(5);
    placed.group.matrixAutoUpdate = false;
    placed.group.matrix.copy(kPlaced);
    red.setAppearance(metal as never, null);
    blue.setAppearance({ ...metal, color: '#0000ff' } as never, null);
    rough.setAppearance({ ...metal, roughness: 0.8 } as never, null);
    expect(batchKey(plain)).toBe('base');
    expect(batchKey(placed)).toBe('base');
    expect(batchKey(red)).toMatch(/^look:/);
    expect(batchKey(blue)).toBe(batchKey(red));
    expect(batchKey(rough)).not.toBe(batchKey(red));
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

describe('StaticBatches', () => {
  const layersOf = (b: BodyMesh) => b.faceMesh.layers.mask;
  const metal = { color: '#ff0000', metalness: 0.9, roughness: 0.3 };

  it('draws the bodies of each shared material together, each in its colour, and a look too few bodies share on its own', () => {
    const batches = new StaticBatches(new THREE.Scene(), new LineMaterial());
    const plain = bodies(kLeastBatched);
    const looks = bodies(kLeastBatched);
    looks.forEach((b, i) => b.setAppearance({ ...metal, color: i % 2 ? '#0000ff' : '#ff0000' } as never, null));
    const few = bodies(3);
    few.forEach((b) => b.setAppearance({ ...metal, roughness: 0.7 } as never, null));
    batches.update([...plain, ...looks, ...few], true);
    expect(batches.all().map((b) => b.size)).toEqual([kLeastBatched, kLeastBatched]);
    expect(batches.size).toBe(2 * kLeastBatched);
    for (const b of [...plain, ...looks]) expect(layersOf(b)).toBe(1 << kBatchedLayer);
    for (const b of few) expect([batches.has(b), layersOf(b)]).toEqual([false, 1]);
    // The look's batch is a surface of that finish taking the vertices'
    // colours; its members keep their own colours.
    const lookBatch = batches.all()[1];
    const material = lookBatch.material as THREE.MeshPhysicalMaterial;
    expect([material.vertexColors, material.metalness, material.roughness]).toEqual([true, 0.9, 0.3]);
    const colors = lookBatch.faces.geometry.getAttribute('color');
    const blue = new THREE.Color('#0000ff');
    const first = lookBatch.ranges[1].vertexStart;
    expect([colors.getX(first), colors.getY(first), colors.getZ(first)]).toEqual([blue.r, blue.g, blue.b].map(Math.fround));
  });

  it('moves a body whose look changes to its new batch and gives the bodies of an emptied look their own drawing back', () => {
    const batches = new StaticBatches(new THREE.Scene(), new LineMaterial());
    const plain = bodies(kLeastBatched + 1);
    const looks = bodies(kLeastBatched);
    looks.forEach((b) => b.setAppearance(metal as never, null));
    batches.update([...plain, ...looks], true);
    // Each way round: out of the plain batch into the look's, and back.
    plain[0].setAppearance(metal as never, null);
    batches.update([...plain, ...looks], true);
    expect(batches.all().map((b) => b.size)).toEqual([kLeastBatched, kLeastBatched + 1]);
    expect(layersOf(plain[0])).toBe(1 << kBatchedLayer);
    looks[0].setAppearance(null, null);
    batches.update([...plain, ...looks], true);
    expect(batches.all().map((b) => b.size)).toEqual([kLeastBatched + 1, kLeastBatched]);
    for (const b of [...plain, ...looks]) expect(layersOf(b)).toBe(1 << kBatchedLayer);
    // Too few left of the look: its batch goes.
    looks.slice(1, 4).forEach((b) => b.setAppearance(null, null));
    batches.update([...plain, ...looks], true);
    expect(batches.all().map((b) => b.size)).toEqual([kLeastBatched + 4]);
    for (const b of looks.slice(4)) expect([batches.has(b), layersOf(b)]).toEqual([false, 1]);
  });

  it('merges again when a member is placed elsewhere, and draws it there', () => {
    const batches = new StaticBatches(new THREE.Scene(), new LineMaterial());
    const many = bodies(kLeastBatched);
    batches.update(many, true);
    const geometry = batches.base.faces.geometry;
    batches.update(many, true);
    expect(batches.base.faces.geometry).toBe(geometry);
    many[2].group.matrixAutoUpdate = false;
    many[2].group.matrix.copy(kPlaced);
    batches.update(many, true);
    expect(batches.base.faces.geometry).not.toBe(geometry);
    const p = batches.base.faces.geometry.getAttribute('position');
    const v = batches.base.ranges[2].vertexStart;
    const [x, y] = many[2].mesh.positions.subarray(0, 2);
    expect(p.getX(v)).toBeCloseTo(5 - y, 6);
    expect(p.getY(v)).toBeCloseTo(x, 6);
    // The edge lines are placed with it.
    const edges = batches.base.edges!.geometry.getAttribute('instanceStart');
    const e = 4 * 2;
    const [ex, ey] = many[2].mesh.edgePoints.subarray(0, 2);
    expect(edges.getX(e)).toBeCloseTo(5 - ey, 6);
    expect(edges.getY(e)).toBeCloseTo(ex, 6);
  });
});
