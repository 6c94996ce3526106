// The reader of KDM1 display-mesh buffers, as the program's kmesh scheme
// serves them, and the mesh utilities the viewer uses on the result. The
// arrays the reader returns are typed views over the fetched bytes: an
// aligned buffer is never copied.

export type KdmErrorCode = 'unsupported-host' | 'too-short' | 'bad-magic' | 'bad-version' | 'bad-count' | 'bad-size' | 'bad-range' | 'bad-index';

export class KdmError extends Error {
  constructor(
    readonly code: KdmErrorCode,
    detail: string,
  ) {
    super(`KDM: ${detail}`);
    this.name = 'KdmError';
  }
}

export interface KdmMesh {
  version: number;
  flags: number;
  vertexCount: number;
  indexCount: number;
  triangleCount: number;
  faceCount: number;
  edgeCount: number;
  edgePointCount: number;
  positions: Float32Array;
  normals: Float32Array;
  indices: Uint32Array;
  faceRanges: Uint32Array;
  faceIds: Uint32Array;
  edgePoints: Float32Array;
  edgeRanges: Uint32Array;
  edgeIds: Uint32Array;
}

const kMagic = 0x314d444b;
const kHeaderBytes = 32;

const littleEndianHost = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

export interface DecodeOptions {
  checkIndices?: boolean;
}

export const KdmReader = {
  decode(bytes: ArrayBuffer | ArrayBufferView, options: DecodeOptions = {}): KdmMesh {
    if (!littleEndianHost) throw new KdmError('unsupported-host', 'big-endian hosts are not supported');
    let buffer: ArrayBufferLike;
    let offset: number;
    let length: number;
    if (bytes instanceof ArrayBuffer) {
      buffer = bytes;
      offset = 0;
      length = bytes.byteLength;
    } else if (ArrayBuffer.isView(bytes)) {
      length = bytes.byteLength;
      if (bytes.byteOffset % 4 === 0) {
        buffer = bytes.buffer;
        offset = bytes.byteOffset;
      } else {
        // A view at an unaligned offset: one copy, so that 4-byte views fit.
        const copy = new Uint8Array(length);
        copy.set(new Uint8Array(bytes.buffer, bytes.byteOffset, length));
        buffer = copy.buffer;
        offset = 0;
      }
    } else {
      throw new KdmError('too-short', 'input is not an ArrayBuffer or ArrayBufferView');
    }
    if (length < kHeaderBytes) throw new KdmError('too-short', `buffer is ${length} bytes, header needs ${kHeaderBytes}`);
    const header = new DataView(buffer, offset, kHeaderBytes);
    const word = (i: number) => header.getUint32(i * 4, true);
    const magic = word(0);
    const version = word(1);
    const V = word(2);
    const I = word(3);
    const F = word(4);
    const E = word(5);
    const P = word(6);
    const flags = word(7);
    if (magic !== kMagic) {
      throw new KdmError('bad-magic', `bad magic 0x${magic.toString(16).padStart(8, '0')} (expected 0x314d444b "KDM1")`);
    }
    if (version === 0 || version > 1) throw new KdmError('bad-version', `unsupported version ${version} (this reader supports 1)`);
    if (I % 3 !== 0) throw new KdmError('bad-count', `indexCount ${I} is not a multiple of 3`);
    const expected = 32 + 4 * (6 * V + I + 3 * F + 3 * E + 3 * P);
    if (!Number.isSafeInteger(expected) || expected !== length) {
      throw new KdmError('bad-size', `buffer is ${length} bytes but header (V=${V}, I=${I}, F=${F}, E=${E}, P=${P}) implies ${expected}`);
    }
    let at = offset + kHeaderBytes;
    const f32 = (n: number) => {
      const v = new Float32Array(buffer, at, n);
      at += 4 * n;
      return v;
    };
    const u32 = (n: number) => {
      const v = new Uint32Array(buffer, at, n);
      at += 4 * n;
      return v;
    };
    const positions = f32(3 * V);
    const normals = f32(3 * V);
    const indices = u32(I);
    const faceRanges = u32(2 * F);
    const faceIds = u32(F);
    const edgePoints = f32(3 * P);
    const edgeRanges = u32(2 * E);
    const edgeIds = u32(E);
    for (let f = 0; f < F; ++f) {
      const start = faceRanges[2 * f];
      const count = faceRanges[2 * f + 1];
      if (start % 3 !== 0 || count % 3 !== 0) {
        throw new KdmError('bad-range', `face ${f} range (${start}, ${count}) is not triangle-aligned`);
      }
      if (start + count > I) throw new KdmError('bad-range', `face ${f} range (${start}, ${count}) exceeds indexCount ${I}`);
    }
    for (let e = 0; e < E; ++e) {
      const start = edgeRanges[2 * e];
      const count = edgeRanges[2 * e + 1];
      if (start + count > P) throw new KdmError('bad-range', `edge ${e} range (${start}, ${count}) exceeds edgePointCount ${P}`);
    }
    if (options.checkIndices) {
      for (let i = 0; i < I; ++i) {
        if (indices[i] >= V) throw new KdmError('bad-index', `index[${i}] = ${indices[i]} >= vertexCount ${V}`);
      }
    }
    return {
      version,
      flags,
      vertexCount: V,
      indexCount: I,
      triangleCount: I / 3,
      faceCount: F,
      edgeCount: E,
      edgePointCount: P,
      positions,
      normals,
      indices,
      faceRanges,
      faceIds,
      edgePoints,
      edgeRanges,
      edgeIds,
    };
  },
};

export interface SanitizeResult {
  mesh: KdmMesh;
  badVertices: number;
  droppedTriangles: number;
  badEdgePoints: number;
}

function countNonFinite(a: Float32Array): number {
  let n = 0;
  for (let i = 0; i < a.length; ++i) if (!Number.isFinite(a[i])) ++n;
  return n;
}

const finite3 = (a: Float32Array, i: number) =>
  Number.isFinite(a[3 * i]) && Number.isFinite(a[3 * i + 1]) && Number.isFinite(a[3 * i + 2]);

// Repairs non-finite coordinates; a clean mesh comes back as the same object.
export function sanitizeMesh(mesh: KdmMesh): SanitizeResult {
  const badPositions = countNonFinite(mesh.positions);
  const badEdgeCoords = countNonFinite(mesh.edgePoints);
  if (badPositions === 0 && badEdgeCoords === 0) return { mesh, badVertices: 0, droppedTriangles: 0, badEdgePoints: 0 };
  const out: KdmMesh = { ...mesh };
  let badVertices = 0;
  let droppedTriangles = 0;
  let badEdgePoints = 0;
  if (badPositions > 0) {
    const positions = new Float32Array(mesh.positions);
    const normals = new Float32Array(mesh.normals);
    const indices = new Uint32Array(mesh.indices);
    const bad = new Uint8Array(mesh.vertexCount);
    for (let v = 0; v < mesh.vertexCount; ++v) {
      if (!finite3(positions, v)) {
        bad[v] = 1;
        ++badVertices;
        positions.set([0, 0, 0], 3 * v);
        normals.set([0, 0, 1], 3 * v);
      } else if (!finite3(normals, v)) {
        normals.set([0, 0, 1], 3 * v);
      }
    }
    for (let t = 0; t < mesh.triangleCount; ++t) {
      const a = indices[3 * t];
      const b = indices[3 * t + 1];
      const c = indices[3 * t + 2];
      // An index past the vertices counts as no bad vertex here: the reader's
      // index check is where such buffers are refused.
      const isBad = (i: number) => i < bad.length && bad[i] === 1;
      if (!isBad(a) && !isBad(b) && !isBad(c)) continue;
      const keep = !isBad(a) ? a : !isBad(b) ? b : !isBad(c) ? c : a;
      indices[3 * t] = keep;
      indices[3 * t + 1] = keep;
      indices[3 * t + 2] = keep;
      ++droppedTriangles;
    }
    out.positions = positions;
    out.normals = normals;
    out.indices = indices;
  }
  if (badEdgeCoords > 0) {
    for (let p = 0; p < mesh.edgePointCount; ++p) if (!finite3(mesh.edgePoints, p)) ++badEdgePoints;
    const points = new Float32Array(mesh.edgePoints);
    for (let e = 0; e < mesh.edgeCount; ++e) {
      const start = mesh.edgeRanges[2 * e];
      const count = mesh.edgeRanges[2 * e + 1];
      let anyBad = false;
      let firstGood = -1;
      for (let p = start; p < start + count; ++p) {
        if (!finite3(points, p)) anyBad = true;
        else if (firstGood < 0) firstGood = p;
      }
      if (!anyBad) continue;
      const fill = firstGood >= 0 ? [points[3 * firstGood], points[3 * firstGood + 1], points[3 * firstGood + 2]] : [0, 0, 0];
      for (let p = start; p < start + count; ++p) points.set(fill, 3 * p);
    }
    out.edgePoints = points;
  }
  return { mesh: out, badVertices, droppedTriangles, badEdgePoints };
}

// The console warning the viewer writes when it repaired a body's mesh.
export function sanitizeWarning(bodyKey: string, r: SanitizeResult): string {
  return `viewer: body ${bodyKey}: ${r.badVertices} vertices / ${r.badEdgePoints} edge points with non-finite coordinates dropped (${r.droppedTriangles} triangles)`;
}

export function faceRangesSorted(faceRanges: Uint32Array): boolean {
  for (let f = 2; f < faceRanges.length; f += 2) if (faceRanges[f] < faceRanges[f - 2]) return false;
  return true;
}

// The face that owns triangle t, or -1.
export function faceIndexForTriangle(faceRanges: Uint32Array, triangle: number, sorted = faceRangesSorted(faceRanges)): number {
  const at = 3 * triangle;
  const faces = faceRanges.length / 2;
  const contains = (f: number) => faceRanges[2 * f] <= at && at < faceRanges[2 * f] + faceRanges[2 * f + 1];
  if (!sorted) {
    for (let f = 0; f < faces; ++f) if (contains(f)) return f;
    return -1;
  }
  let lo = 0;
  let hi = faces - 1;
  let last = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (faceRanges[2 * mid] <= at) {
      last = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  for (let f = last; f >= 0; --f) {
    if (contains(f)) return f;
    const start = faceRanges[2 * f];
    if (start < at) return -1;
    // start === at with an empty range: skip it.
  }
  return -1;
}

function vertex(p: Float32Array, i: number): [number, number, number] {
  return [p[3 * i], p[3 * i + 1], p[3 * i + 2]];
}

export function faceArea(mesh: KdmMesh, faceIndex: number): number {
  const start = mesh.faceRanges[2 * faceIndex];
  const count = mesh.faceRanges[2 * faceIndex + 1];
  let area = 0;
  for (let i = start; i < start + count; i += 3) {
    const a = vertex(mesh.positions, mesh.indices[i]);
    const b = vertex(mesh.positions, mesh.indices[i + 1]);
    const c = vertex(mesh.positions, mesh.indices[i + 2]);
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const x = u[1] * v[2] - u[2] * v[1];
    const y = u[2] * v[0] - u[0] * v[2];
    const z = u[0] * v[1] - u[1] * v[0];
    area += 0.5 * Math.hypot(x, y, z);
  }
  return area;
}

export function edgeLength(mesh: KdmMesh, edgeIndex: number): number {
  const start = mesh.edgeRanges[2 * edgeIndex];
  const count = mesh.edgeRanges[2 * edgeIndex + 1];
  let length = 0;
  for (let p = start + 1; p < start + count; ++p) {
    const a = vertex(mesh.edgePoints, p - 1);
    const b = vertex(mesh.edgePoints, p);
    length += Math.hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  }
  return length;
}

export function isEdgeClosed(mesh: KdmMesh, edgeIndex: number): boolean {
  const start = mesh.edgeRanges[2 * edgeIndex];
  const count = mesh.edgeRanges[2 * edgeIndex + 1];
  if (count < 3) return false;
  const p = mesh.edgePoints;
  const a = 3 * start;
  const b = 3 * (start + count - 1);
  return p[a] === p[b] && p[a + 1] === p[b + 1] && p[a + 2] === p[b + 2];
}

// Signed volume; positive for a closed mesh wound outward.
export function meshVolume(mesh: KdmMesh): number {
  let six = 0;
  const p = mesh.positions;
  const idx = mesh.indices;
  for (let i = 0; i + 2 < mesh.indexCount; i += 3) {
    const a = 3 * idx[i];
    const b = 3 * idx[i + 1];
    const c = 3 * idx[i + 2];
    six +=
      p[a] * (p[b + 1] * p[c + 2] - p[b + 2] * p[c + 1]) -
      p[a + 1] * (p[b] * p[c + 2] - p[b + 2] * p[c]) +
      p[a + 2] * (p[b] * p[c + 1] - p[b + 1] * p[c]);
  }
  return six / 6;
}

export interface VertexTable {
  ids: Uint32Array;
  points: Float32Array;
  // The ids of the edges that end (or have their seam) at each vertex, in
  // the order the edges come.
  edges: number[][];
}

// The body's vertices, derived from the edges' end points: ids 2 × edge id
// for a start and 2 × edge id + 1 for an end; coincident points keep the
// smaller id. A closed edge's seam becomes a vertex only where another end
// or seam lands on it.
export function buildVertexTable(mesh: KdmMesh, tolerance?: number): VertexTable {
  const pts = mesh.edgePoints;
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = 0; i < pts.length; ++i) {
    if (pts[i] < lo) lo = pts[i];
    if (pts[i] > hi) hi = pts[i];
  }
  const span = Number.isFinite(hi - lo) ? hi - lo : 0;
  const tol = tolerance ?? Math.max(1e-7, 1e-6 * span);
  interface Stored {
    x: number;
    y: number;
    z: number;
    id: number;
    vertex: boolean;
    edges: number[];
  }
  const grid = new Map<string, Stored[]>();
  const stored: Stored[] = [];
  const cell = (v: number) => Math.round(v / tol);
  const add = (x: number, y: number, z: number, id: number, isVertex: boolean, edge: number) => {
    const cx = cell(x);
    const cy = cell(y);
    const cz = cell(z);
    for (let dx = -1; dx <= 1; ++dx) {
      for (let dy = -1; dy <= 1; ++dy) {
        for (let dz = -1; dz <= 1; ++dz) {
          for (const s of grid.get(`${cx + dx},${cy + dy},${cz + dz}`) ?? []) {
            if (Math.abs(s.x - x) <= tol && Math.abs(s.y - y) <= tol && Math.abs(s.z - z) <= tol) {
              s.id = Math.min(s.id, id);
              s.vertex = true;
              if (s.edges[s.edges.length - 1] !== edge) s.edges.push(edge);
              return;
            }
          }
        }
      }
    }
    const s: Stored = { x, y, z, id, vertex: isVertex, edges: [edge] };
    stored.push(s);
    const key = `${cx},${cy},${cz}`;
    const list = grid.get(key);
    if (list) list.push(s);
    else grid.set(key, [s]);
  };
  for (let e = 0; e < mesh.edgeCount; ++e) {
    const start = mesh.edgeRanges[2 * e];
    const count = mesh.edgeRanges[2 * e + 1];
    if (count === 0) continue;
    const id = mesh.edgeIds[e];
    const [x0, y0, z0] = vertex(pts, start);
    if (isEdgeClosed(mesh, e)) {
      add(x0, y0, z0, 2 * id, false, id);
    } else {
      add(x0, y0, z0, 2 * id, true, id);
      if (count > 1) {
        const [x1, y1, z1] = vertex(pts, start + count - 1);
        add(x1, y1, z1, 2 * id + 1, true, id);
      }
    }
  }
  const vertices = stored.filter((s) => s.vertex).sort((a, b) => a.id - b.id);
  const ids = new Uint32Array(vertices.length);
  const points = new Float32Array(3 * vertices.length);
  vertices.forEach((v, i) => {
    ids[i] = v.id;
    points.set([v.x, v.y, v.z], 3 * i);
  });
  return { ids, points, edges: vertices.map((v) => v.edges) };
}

export interface Box3 {
  min: [number, number, number];
  max: [number, number, number];
}

export function unionBoxes(boxes: readonly Box3[]): Box3 {
  const out: Box3 = { min: [Infinity, Infinity, Infinity], max: [-Infinity, -Infinity, -Infinity] };
  for (const b of boxes) {
    for (let i = 0; i < 3; ++i) {
      out.min[i] = Math.min(out.min[i], b.min[i]);
      out.max[i] = Math.max(out.max[i], b.max[i]);
    }
  }
  return out;
}
