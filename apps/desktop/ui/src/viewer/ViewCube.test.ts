import { describe, expect, it } from 'vitest';
import { cellDirection, cubeMatrix, dragSlop, kCubeFaces } from './ViewCube';

describe('view cube', () => {
  const face = (label: string) => kCubeFaces.find((f) => f.label === label)!;
  it('Front\'s top-right cell looks along (1, −1, 1); Top\'s right edge along (1, 0, 1); centres show the face', () => {
    expect(cellDirection(face('Front'), 0, 2)).toEqual([1, -1, 1]);
    expect(cellDirection(face('Top'), 1, 2)).toEqual([1, 0, 1]);
    expect(cellDirection(face('Right'), 1, 1)).toBeNull();
  });
  it('drag slop: 3 px for a mouse, 8 px otherwise', () => {
    expect([dragSlop('mouse'), dragSlop('touch'), dragSlop('pen')]).toEqual([3, 8, 8]);
  });
  it('the cube matrix writes tiny entries as 0 and mirrors the vertical axis', () => {
    expect(cubeMatrix([0, 0, 0, 1])).toBe('matrix3d(1.000000,0,0,0,0,-1.000000,0,0,0,0,1.000000,0,0,0,0,1.000000)');
  });
});
