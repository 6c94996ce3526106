import { describe, expect, it } from 'vitest';
import type { KdmMesh } from '../../viewer/kdm';
import { faceSelectorIsSet, isIdentityMatrix, matrixKey, polylineMidpoint, roundCoord, transformMesh } from './misc';

const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
// A quarter turn about Z, then 10 along X.
const turn = [0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

describe('small helpers', () => {
  it('finds the point halfway along a polyline', () => {
    const cases: [number[], number[] | null][] = [
      [[], null],
      [[1, 2, 3], [1, 2, 3]],
      [[0, 0, 0, 0, 0, 0], [0, 0, 0]],
      [[0, 0, 0, 4, 0, 0, 4, 2, 0], [3, 0, 0]],
      // A zero-length piece before the half-way point is passed over.
      [[0, 0, 0, 0, 0, 0, 0, 0, 6], [0, 0, 3]],
    ];
    for (const [flat, expected] of cases) expect(polylineMidpoint(flat), JSON.stringify(flat)).toEqual(expected);
    expect(polylineMidpoint(new Float32Array([0, 0, 0, 2, 0, 0]))).toEqual([1, 0, 0]);
  });

  it('rounds coordinates to 0.001 without negative zero', () => {
    expect([1.23456, -0.0001, -0, 2.0005, -7.5].map(roundCoord)).toEqual([1.235, 0, 0, 2.001, -7.5]);
    expect(Object.is(roundCoord(-0.0004), 0)).toBe(true);
  });

  it('keys and applies placement matrices', () => {
    expect(isIdentityMatrix(undefined)).toBe(true);
    expect(isIdentityMatrix(identity.map((x) => x + 1e-13))).toBe(true);
    expect(isIdentityMatrix(identity.map((x, i) => (i === 3 ? 1e-9 : x)))).toBe(false);
    expect(matrixKey(null)).toBe('I');
    expect(matrixKey([...turn.slice(0, 3), 10.0000000001, ...turn.slice(4)])).toBe('0,-1,0,10,1,0,0,0,0,0,1,0,0,0,0,1');
    expect(matrixKey(identity.map((x, i) => (i === 1 ? -1e-13 : x)))).toBe(matrixKey(identity));

    const mesh = {
      positions: new Float32Array([1, 0, 0, 0, 2, 5]),
      normals: new Float32Array([1, 0, 0, 0, 0, 2]),
      edgePoints: new Float32Array([1, 1, 1]),
      indices: new Uint32Array([0, 1, 0]),
    } as unknown as KdmMesh;
    expect(transformMesh(mesh, undefined)).toBe(mesh);
    expect(transformMesh(mesh, identity)).toBe(mesh);
    const moved = transformMesh(mesh, turn);
    expect([...moved.positions]).toEqual([10, 1, 0, 8, 0, 5]);
    // Normals turn but do not move, and are not renormalised.
    expect([...moved.normals]).toEqual([0, 1, 0, 0, 0, 2]);
    expect([...moved.edgePoints]).toEqual([9, 1, 1]);
    expect(moved.indices).toBe(mesh.indices);
    expect([...mesh.positions]).toEqual([1, 0, 0, 0, 2, 5]);
  });

  it('tells whether a face selector names anything', () => {
    const cases: [Record<string, unknown> | null, boolean][] = [
      [null, false],
      [{}, false],
      [{ near: [] }, false],
      [{ ids: [] }, false],
      [{ near: [[0, 0, 0]] }, true],
      [{ ids: [3] }, true],
      [{ plane: 'max_z' }, true],
      [{ normal: '+Z' }, true],
      [{ surface: 'cylinder' }, true],
      [{ radius: 3 }, true],
      [{ diameter: 'd' }, true],
      [{ concave: true }, true],
      [{ axis: [0, 0, 1] }, true],
      [{ body: 'b1' }, false],
    ];
    for (const [selector, set] of cases) expect(faceSelectorIsSet(selector), JSON.stringify(selector)).toBe(set);
  });
});
