import { describe, expect, it } from 'vitest';
import {
  buildVertexTable,
  edgeLength,
  faceArea,
  faceIndexForTriangle,
  faceRangesSorted,
  isEdgeClosed,
  KdmError,
  KdmReader,
  meshVolume,
  sanitizeMesh,
  sanitizeWarning,
  unionBoxes,
} from './kdm';
import { encodeKdm, square } from './kdmTestData';

function failure(bytes: unknown, options?: { checkIndices?: boolean }): [string, string] {
  try {
    KdmReader.decode(bytes as ArrayBuffer, options);
  } catch (e) {
    expect(e).toBeInstanceOf(KdmError);
    expect((e as KdmError).name).toBe('KdmError');
    return [(e as KdmError).code, (e as KdmError).message];
  }
  throw new Error('decoded');
}

describe('KdmReader', () => {
  it('decodes views over the bytes without copying them', () => {
    const buffer = encodeKdm(square);
    const mesh = KdmReader.decode(buffer);
    expect(mesh).toMatchObject({ version: 1, flags: 0, vertexCount: 4, indexCount: 6, triangleCount: 2, faceCount: 1, edgeCount: 4, edgePointCount: 8 });
    expect(mesh.positions.buffer).toBe(buffer);
    expect(mesh.edgeIds.buffer).toBe(buffer);
    expect([...mesh.faceIds]).toEqual([7]);
    expect([...mesh.indices]).toEqual([0, 1, 2, 0, 2, 3]);
  });

  it('a header alone with all counts 0 is an empty mesh', () => {
    const mesh = KdmReader.decode(encodeKdm({}));
    expect(mesh.triangleCount).toBe(0);
    expect(mesh.positions.length).toBe(0);
  });

  it('reads a view at any offset the same as the bytes alone', () => {
    const bytes = new Uint8Array(encodeKdm(square));
    for (const offset of [2, 4]) {
      const host = new Uint8Array(bytes.length + 8);
      host.set(bytes, offset);
      const mesh = KdmReader.decode(host.subarray(offset, offset + bytes.length));
      expect([...mesh.positions]).toEqual([...KdmReader.decode(bytes.buffer).positions]);
      expect(mesh.positions.buffer === host.buffer).toBe(offset === 4);
    }
  });

  it.each([
    ['too short', new ArrayBuffer(31), 'too-short', 'KDM: buffer is 31 bytes, header needs 32'],
    ['not bytes', 'KDM1', 'too-short', 'KDM: input is not an ArrayBuffer or ArrayBufferView'],
    ['bad magic', encodeKdm({}, { magic: 0x12 }), 'bad-magic', 'KDM: bad magic 0x00000012 (expected 0x314d444b "KDM1")'],
    ['version 2', encodeKdm({}, { version: 2 }), 'bad-version', 'KDM: unsupported version 2 (this reader supports 1)'],
    ['version 0', encodeKdm({}, { version: 0 }), 'bad-version', 'KDM: unsupported version 0 (this reader supports 1)'],
    ['index count', encodeKdm({ indices: [0, 0, 0, 0] }), 'bad-count', 'KDM: indexCount 4 is not a multiple of 3'],
    ['one byte long', encodeKdm(square, {}, 1), 'bad-size', 'KDM: buffer is 309 bytes but header (V=4, I=6, F=1, E=4, P=8) implies 308'],
    ['one byte short', encodeKdm(square).slice(0, 307), 'bad-size', 'KDM: buffer is 307 bytes but header (V=4, I=6, F=1, E=4, P=8) implies 308'],
    ['huge counts', encodeKdm({}, { V: 0xffffffff, I: 0xfffffffc, P: 0xffffffff }), 'bad-size', 'KDM: buffer is 32 bytes but header (V=4294967295, I=4294967292, F=0, E=0, P=4294967295) implies 171798691820'],
    ['face not aligned', encodeKdm({ ...square, faceRanges: [3, 4] }), 'bad-range', 'KDM: face 0 range (3, 4) is not triangle-aligned'],
    ['face past indices', encodeKdm({ ...square, indices: [0, 1, 2], faceRanges: [0, 6] }), 'bad-range', 'KDM: face 0 range (0, 6) exceeds indexCount 3'],
    ['edge past points', encodeKdm({ ...square, edgeRanges: [0, 2, 2, 2, 4, 2, 6, 3] }), 'bad-range', 'KDM: edge 3 range (6, 3) exceeds edgePointCount 8'],
  ])('%s: %s', (_, bytes, code, message) => {
    expect(failure(bytes)).toEqual([code, message]);
  });

  it('an index past the vertices passes unless indices are checked', () => {
    const bytes = encodeKdm({ ...square, indices: [0, 1, 2, 0, 2, 9] });
    expect(KdmReader.decode(bytes).indices[5]).toBe(9);
    expect(failure(bytes, { checkIndices: true })).toEqual(['bad-index', 'KDM: index[5] = 9 >= vertexCount 4']);
  });

  it('never throws anything but a KdmError on damaged buffers (seed 75)', () => {
    let seed = 75;
    const random = () => {
      seed = (seed * 1103515245 + 12345) >>> 0;
      return seed / 2 ** 32;
    };
    const good = new Uint8Array(encodeKdm(square));
    for (let round = 0; round < 3000; ++round) {
      const bytes = good.slice(0, Math.floor(random() * (good.length + 8)));
      for (let k = 0; k < 4; ++k) if (bytes.length > 0) bytes[Math.floor(random() * Math.min(bytes.length, 64))] = Math.floor(random() * 256);
      try {
        const mesh = KdmReader.decode(bytes, { checkIndices: random() < 0.5 });
        sanitizeMesh(mesh);
        buildVertexTable(mesh);
      } catch (e) {
        if (!(e instanceof KdmError)) throw new Error(`seed 75 round ${round}: ${String(e)}`);
      }
    }
  });
});

describe('sanitizeMesh', () => {
  it('returns a clean mesh as the same object', () => {
    const mesh = KdmReader.decode(encodeKdm(square));
    expect(sanitizeMesh(mesh)).toEqual({ mesh, badVertices: 0, droppedTriangles: 0, badEdgePoints: 0 });
    expect(sanitizeMesh(mesh).mesh).toBe(mesh);
  });

  it('moves a NaN vertex to the origin, collapses its triangles and repairs edges', () => {
    const positions = [...square.positions!];
    positions[3] = Number.NaN;
    const edgePoints = [...square.edgePoints!];
    edgePoints[4] = Number.POSITIVE_INFINITY;
    const mesh = KdmReader.decode(encodeKdm({ ...square, positions, edgePoints }));
    const r = sanitizeMesh(mesh);
    expect([r.badVertices, r.droppedTriangles, r.badEdgePoints]).toEqual([1, 1, 1]);
    expect([...r.mesh.positions.slice(3, 6)]).toEqual([0, 0, 0]);
    expect([...r.mesh.normals.slice(3, 6)]).toEqual([0, 0, 1]);
    expect([...r.mesh.indices]).toEqual([0, 0, 0, 0, 2, 3]);
    expect([...r.mesh.edgePoints.slice(0, 6)]).toEqual([0, 0, 0, 0, 0, 0]);
    expect(Number.isNaN(mesh.positions[3])).toBe(true);
    expect(r.mesh.triangleCount).toBe(2);
    expect(sanitizeWarning('m1/b1', r)).toBe(
      'viewer: body m1/b1: 1 vertices / 1 edge points with non-finite coordinates dropped (1 triangles)',
    );
  });
});

describe('mesh utilities', () => {
  const mesh = KdmReader.decode(encodeKdm(square));

  it('measures faces and edges and the closed-edge rule', () => {
    expect(faceArea(mesh, 0)).toBeCloseTo(1, 12);
    expect(edgeLength(mesh, 2)).toBe(1);
    expect(isEdgeClosed(mesh, 0)).toBe(false);
    const loop = KdmReader.decode(encodeKdm({ edgePoints: [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0], edgeRanges: [0, 4], edgeIds: [5] }));
    expect(isEdgeClosed(loop, 0)).toBe(true);
    expect(edgeLength(loop, 0)).toBeCloseTo(2 + Math.SQRT2, 12);
  });

  it('finds the face of a triangle, skipping empty ranges, sorted or not', () => {
    const ranges = new Uint32Array([0, 0, 0, 6, 6, 0, 6, 3]);
    expect(faceRangesSorted(ranges)).toBe(true);
    expect([0, 1, 2, 3].map((t) => faceIndexForTriangle(ranges, t))).toEqual([1, 1, 3, -1]);
    const unsorted = new Uint32Array([6, 3, 0, 6]);
    expect(faceRangesSorted(unsorted)).toBe(false);
    expect([0, 1, 2, 3].map((t) => faceIndexForTriangle(unsorted, t))).toEqual([1, 1, 0, -1]);
    const gap = new Uint32Array([0, 3, 6, 3]);
    expect(faceIndexForTriangle(gap, 1)).toBe(-1);
  });

  it('a closed cube has its volume; reversed winding a negative one', () => {
    const p = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1];
    const quads = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [2, 3, 7, 6], [1, 2, 6, 5], [0, 4, 7, 3]];
    const indices = quads.flatMap(([a, b, c, d]) => [a, b, c, a, c, d]);
    const cube = KdmReader.decode(encodeKdm({ positions: p, indices }));
    expect(meshVolume(cube)).toBeCloseTo(1, 12);
    const inside = KdmReader.decode(encodeKdm({ positions: p, indices: [...indices].reverse() }));
    expect(meshVolume(inside)).toBeCloseTo(-1, 12);
  });

  it('derives vertices from edge ends: shared ends once with the smaller id, lone circles none', () => {
    const open = buildVertexTable(mesh);
    // Square edges 1 to 4 end to start: each corner keeps the smaller of
    // the two ids landing on it.
    expect([...open.ids]).toEqual([2, 3, 5, 7]);
    expect(open.edges).toEqual([[1, 4], [1, 2], [2, 3], [3, 4]]);
    expect([...open.points.slice(0, 3)]).toEqual([0, 0, 0]);
    const circle = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0];
    const oneCircle = KdmReader.decode(encodeKdm({ edgePoints: circle, edgeRanges: [0, 4], edgeIds: [3] }));
    expect(buildVertexTable(oneCircle).ids.length).toBe(0);
    const twoCircles = KdmReader.decode(
      encodeKdm({ edgePoints: [...circle, 0, 0, 0, 0, 5, 0, 0, 0, 5e-8, 0, 0, 0], edgeRanges: [0, 4, 4, 4], edgeIds: [9, 3] }),
    );
    expect([...buildVertexTable(twoCircles).ids]).toEqual([6]);
    expect(buildVertexTable(twoCircles).edges).toEqual([[9, 3]]);
    const near = KdmReader.decode(encodeKdm({ edgePoints: [0, 0, 0, 1, 0, 0, 1.0000001, 0, 0, 2, 0, 0], edgeRanges: [0, 2, 2, 2], edgeIds: [10, 4] }));
    expect([...buildVertexTable(near).ids]).toEqual([8, 9, 20]);
  });

  it('unites boxes; none gives the empty box', () => {
    expect(unionBoxes([{ min: [0, 1, 2], max: [3, 4, 5] }, { min: [-1, 2, 0], max: [1, 9, 1] }])).toEqual({ min: [-1, 1, 0], max: [3, 9, 5] });
    expect(unionBoxes([])).toEqual({ min: [Infinity, Infinity, Infinity], max: [-Infinity, -Infinity, -Infinity] });
  });
});
