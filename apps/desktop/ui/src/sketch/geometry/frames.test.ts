import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { basePlaneFrame, frameFromNormal, frameFromReport, frameThroughPoint, frameToWorld, offsetFrame, worldToFrame } from './frames';
import type { BasePlaneName, PlaneFrame, Vec3 } from './types';

// The table the program's plane code is tested against as well.
const table = JSON.parse(readFileSync(resolve(__dirname, '../../../../../../core/part/values/tests/data/frame_cases.json'), 'utf8')) as {
  base: { base: BasePlaneName; offset: number; frame: PlaneFrame }[];
  fromNormal: { origin: Vec3; normal: Vec3; xDir?: Vec3; frame?: PlaneFrame; error?: string }[];
  throughPoint: { point: Vec3; normal: Vec3; frame: PlaneFrame }[];
};

function expectFrame(got: PlaneFrame, expected: PlaneFrame) {
  for (const key of ['origin', 'u', 'v', 'normal'] as const) {
    for (let i = 0; i < 3; ++i) expect(got[key][i], `${key}[${i}]`).toBeCloseTo(expected[key][i], 12);
  }
}

describe('plane frames', () => {
  it('agree with the program on every case of the shared table', () => {
    expect(table.fromNormal.length).toBeGreaterThanOrEqual(10);
    for (const c of table.base) expectFrame(basePlaneFrame(c.base, c.offset), c.frame);
    for (const c of table.fromNormal) {
      if (c.error) expect(() => frameFromNormal(c.origin, c.normal, c.xDir), JSON.stringify(c.normal)).toThrow(c.error);
      else expectFrame(frameFromNormal(c.origin, c.normal, c.xDir), c.frame!);
    }
    for (const c of table.throughPoint) expectFrame(frameThroughPoint(c.point, c.normal), c.frame);
  });

  it('maps sketch coordinates to model space and back', () => {
    const xz = basePlaneFrame('XZ', 5);
    expect(xz.origin).toEqual([0, -5, 0]);
    expect(worldToFrame(xz, [3, -5, 7])).toEqual([3, 7]);
    // The normal component is dropped.
    expect(worldToFrame(xz, [3, -9, 7])).toEqual([3, 7]);
    expect(frameToWorld(xz, 3, 7)).toEqual([3, -5, 7]);
    expect(frameToWorld(xz, 3, 7, 2)).toEqual([3, -7, 7]);
    const tilted = frameFromNormal([1, 2, 3], [1, 1, 1]);
    const p = frameToWorld(tilted, -4, 2.5);
    const back = worldToFrame(tilted, p);
    expect(back[0]).toBeCloseTo(-4, 12);
    expect(back[1]).toBeCloseTo(2.5, 12);
    expect(offsetFrame(xz, 2).origin).toEqual([0, -7, 0]);
  });

  it('reads the program’s frame report', () => {
    const f = frameFromReport({ origin: [0, 0, 10], uAxis: [0, 1, 0], vAxis: [-1, 0, 0], normal: [0, 0, 1] });
    expect(frameToWorld(f, 2, 3)).toEqual([-3, 2, 10]);
  });
});
