import { describe, expect, it } from 'vitest';
import { buildGroups, captureSize, checkViews, currentCaptureSize, dialogSize, lookKey, lookOf, lookTransparency, noisePixels, normalizeZebra, renderFileName } from './renderSettings';
import { dragOffset, facePlaneOf, sectionForAxis, sectionOffsetRange, signedDistance } from './section';

describe('capture checks and sizes', () => {
  it('names the allowed views and refuses a zero or non-finite custom direction', () => {
    expect(() => checkViews(['front', 'side'])).toThrow('capture: unknown view "side" (expected front, back, left, right, top, bottom, iso)');
    for (const from of [[0, 0, 0], [1, NaN, 0], [1, 2]]) {
      expect(() => checkViews([{ from }])).toThrow('capture: a custom view needs a non-zero finite direction `from: [x, y, z]`');
    }
    expect(checkViews(['iso', { from: [1, 0, 0], name: 'x' }])).toHaveLength(2);
  });
  it('sizes are rounded and at least 16; the current view is clamped to the texture limit', () => {
    expect(captureSize(undefined)).toEqual({ width: 768, height: 768 });
    expect(captureSize({ width: 10.6, height: 99.4 })).toEqual({ width: 16, height: 99 });
    expect(currentCaptureSize(20000, 10, 16384)).toEqual({ width: 8192, height: 16, supersample: 1 });
    expect(currentCaptureSize(20000, 10, 4096)).toEqual({ width: 4096, height: 16, supersample: 1 });
    expect(currentCaptureSize(800, 600, undefined)).toEqual({ width: 800, height: 600, supersample: 2 });
    expect([dialogSize(0), dialogSize(NaN), dialogSize(20000), dialogSize(99.6)]).toEqual([16, 16, 8192, 100]);
  });
  it('file names of saved renders', () => {
    expect(renderFileName('a/b:c')).toBe('a-b-c render.png');
    expect(renderFileName('  x??y  ')).toBe('x-y render.png');
    expect(renderFileName('')).toBe('Lumovessa render.png');
    expect(renderFileName(undefined)).toBe('Lumovessa render.png');
  });
});

describe('looks', () => {
  const base = { color: '#c3ccd6', metalness: 0.15, roughness: 0.55, clearcoat: 0, clearcoatRoughness: 0.1, opacity: 1, anisotropy: 0, finish: '' };
  it('equal values give equal keys; opacity decides transparency and depth writes', () => {
    expect(lookKey(lookOf({ color: '#ff0000' }, base))).toBe(lookKey(lookOf({ color: '#ff0000', metalness: 0.15 }, base)));
    expect(lookTransparency(0.5)).toEqual({ transparent: true, depthWrite: false });
    expect(lookTransparency(0.9)).toEqual({ transparent: true, depthWrite: true });
    expect(lookTransparency(1)).toEqual({ transparent: false, depthWrite: true });
  });
  it('draw groups are sorted and adjacent groups of one look merged', () => {
    const ranges = [6, 3, 0, 6, 9, 3, 12, 0, 12, 3];
    const looks = [0, 0, 1, 1, 1];
    expect(buildGroups(ranges, (f) => looks[f])).toEqual([
      { start: 0, count: 9, look: 0 },
      { start: 9, count: 6, look: 1 },
    ]);
  });
  it('zebra settings are clamped', () => {
    expect(normalizeZebra({ count: 200, width: 0 })).toEqual({ count: 96, width: 0.1, direction: 'vertical', invert: false });
    expect(normalizeZebra({ count: 2.4, direction: 'horizontal', invert: 1 as unknown as boolean }).count).toBe(4);
  });
  it('the noise is the fixed sequence', () => {
    const n = noisePixels();
    expect(n.length).toBe(128 * 128);
    expect(Math.min(...n)).toBeGreaterThanOrEqual(110);
    expect(Math.max(...n)).toBeLessThanOrEqual(200);
    expect(noisePixels()).toEqual(n);
  });
});

describe('section plane', () => {
  it('an axis section through the middle of the scene keeps the lower half', () => {
    const s = sectionForAxis('z', { min: [0, 0, 0], max: [10, 10, 40] });
    expect(s).toEqual({ normal: [0, 0, 1], offset: 20, flip: false });
    expect(signedDistance(s, [0, 0, 10])).toBeGreaterThan(0);
    expect(signedDistance(s, [0, 0, 30])).toBeLessThan(0);
    expect(signedDistance({ ...s, flip: true }, [0, 0, 30])).toBeGreaterThan(0);
    expect(sectionForAxis('x', null).offset).toBe(0);
    expect(sectionOffsetRange([0, 0, 1], null)).toEqual([-50, 50]);
    expect(sectionOffsetRange([1, 0, 0], { min: [-2, 0, 0], max: [5, 1, 1] })).toEqual([-2, 5]);
  });
  it('a flat face gives a plane just below it; a curved one none', () => {
    const flat = facePlaneOf([0, 0, 5, 1, 0, 5, 0, 1, 5], [0, 0, 1, 0, 0, 1, 0, 0, 1], [0, 1, 2], 0, 3, 100);
    expect(flat!.normal).toEqual([0, 0, 1]);
    expect(flat!.offset).toBeCloseTo(5 - 0.1, 12);
    const curved = facePlaneOf([1, 0, 0, 0, 1, 0, -1, 0, 0], [1, 0, 0, 0, 1, 0, -1, 0, 0], [0, 1, 2], 0, 3, 1);
    expect(curved).toBeNull();
  });
  it('dragging along the arrow by one unit\'s screen length adds one; across it adds nothing', () => {
    const base = { x: 100, y: 100 };
    const tip = { x: 130, y: 60 };
    expect(dragOffset(3, { x: 0, y: 0 }, { x: 30, y: -40 }, base, tip)).toBeCloseTo(4, 12);
    expect(dragOffset(3, { x: 0, y: 0 }, { x: 40, y: 30 }, base, tip)).toBeCloseTo(3, 12);
    expect(dragOffset(3, { x: 0, y: 0 }, { x: 1, y: 1 }, base, base)).toBeNull();
  });
});
