import { describe, expect, it } from 'vitest';
import { clampPaneWidth } from './panes';
import { threadSegments } from './threadLines';

describe('pane widths', () => {
  it('stay within 200..520 and leave the viewport 320 px', () => {
    const cases: [number, number, number, number][] = [
      // wanted, container, other pane, width
      [5000, 1000, 288, 392],
      [5000, 1000, 0, 520],
      [100, 1000, 288, 200],
      [300.4, 1600, 288, 300],
      [400, 700, 288, 200], // never below the minimum, even when the viewport gets less
    ];
    for (const [wanted, container, other, width] of cases) expect(clampPaneWidth(wanted, container, other), `${wanted}/${container}/${other}`).toBe(width);
  });
});

describe('cosmetic thread lines', () => {
  const thread = { length: 300, pitch: 1, axis: [0, 0, 1], origin: [0, 0, 0], major: 10, minor: 8.5 };

  it('a long thread is drawn as 160 turns of a wider pitch, 24 segments a turn', () => {
    const s = threadSegments([thread])!;
    expect(s.length / 6).toBe(3840);
    // External: on 1.006 × major / 2, starting along x, ending at the top.
    expect(Math.hypot(s[0], s[1])).toBeCloseTo(5.03, 6);
    expect(s[s.length - 1]).toBeCloseTo(300, 4);
    // One drawn turn rises 300 / 160.
    expect(s[24 * 6 - 1]).toBeCloseTo(1.875, 4);
  });

  it('modeled threads, zero lengths and pitches draw nothing; internal ones sit on the minor diameter; left hand turns the other way', () => {
    expect(threadSegments([{ ...thread, modeled: true }])).toBeNull();
    expect(threadSegments([{ ...thread, length: 0 }, { ...thread, pitch: 0 }])).toBeNull();
    const inner = threadSegments([{ ...thread, length: 2, internal: true }])!;
    expect(Math.hypot(inner[0], inner[1])).toBeCloseTo(0.99 * 4.25, 6);
    expect(inner.length / 6).toBe(48);
    const right = threadSegments([{ ...thread, length: 1 }])!;
    const left = threadSegments([{ ...thread, length: 1, leftHand: true }])!;
    expect(Math.sign(right[4])).toBe(1);
    expect(Math.sign(left[4])).toBe(-1);
    // An axis close to x takes y as its reference direction.
    const sideways = threadSegments([{ ...thread, length: 1, axis: [1, 0, 0] }])!;
    expect([sideways[0], sideways[1], sideways[2]].map((v) => Math.round(v * 1000) / 1000)).toEqual([0, 5.03, 0]);
  });
});
