// Builds KDM1 buffers for the tests: the program's layout written from
// plain arrays (the header counts from the array lengths, like the
// program's encoder), with optional overrides of header words.
export interface MeshArrays {
  positions?: number[];
  normals?: number[];
  indices?: number[];
  faceRanges?: number[];
  faceIds?: number[];
  edgePoints?: number[];
  edgeRanges?: number[];
  edgeIds?: number[];
}

export function encodeKdm(m: MeshArrays, header: Partial<Record<'magic' | 'version' | 'V' | 'I' | 'F' | 'E' | 'P' | 'flags', number>> = {}, extraBytes = 0): ArrayBuffer {
  const positions = m.positions ?? [];
  const normals = m.normals ?? positions.map((_, i) => (i % 3 === 2 ? 1 : 0));
  const parts: [number[], 'f' | 'u'][] = [
    [positions, 'f'],
    [normals, 'f'],
    [m.indices ?? [], 'u'],
    [m.faceRanges ?? [], 'u'],
    [m.faceIds ?? [], 'u'],
    [m.edgePoints ?? [], 'f'],
    [m.edgeRanges ?? [], 'u'],
    [m.edgeIds ?? [], 'u'],
  ];
  const words = parts.reduce((n, [a]) => n + a.length, 0);
  const buffer = new ArrayBuffer(32 + 4 * words + extraBytes);
  const view = new DataView(buffer);
  const h = {
    magic: 0x314d444b,
    version: 1,
    V: positions.length / 3,
    I: (m.indices ?? []).length,
    F: (m.faceIds ?? []).length,
    E: (m.edgeIds ?? []).length,
    P: (m.edgePoints ?? []).length / 3,
    flags: 0,
    ...header,
  };
  [h.magic, h.version, h.V, h.I, h.F, h.E, h.P, h.flags].forEach((w, i) => view.setUint32(4 * i, w, true));
  let at = 32;
  for (const [a, kind] of parts) {
    for (const x of a) {
      if (kind === 'f') view.setFloat32(at, x, true);
      else view.setUint32(at, x, true);
      at += 4;
    }
  }
  return buffer;
}

// A unit square of two triangles (one face, id 7) with its four edges.
export const square: MeshArrays = {
  positions: [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0],
  indices: [0, 1, 2, 0, 2, 3],
  faceRanges: [0, 6],
  faceIds: [7],
  edgePoints: [0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0],
  edgeRanges: [0, 2, 2, 2, 4, 2, 6, 2],
  edgeIds: [1, 2, 3, 4],
};
