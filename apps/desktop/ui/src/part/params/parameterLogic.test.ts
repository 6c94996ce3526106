import { describe, expect, it, vi } from 'vitest';
import type { PartDocument } from '../partState';
import { mentionsName, newParameterName, parameterNameError, readoutText, renameOperations, sliderRange, userCounts, usersOf } from './parameterLogic';
import { SliderDriver, type SliderClock } from './sliderDriver';

describe('slider range', () => {
  it.each([
    ['4 mm, no limits', { value: 4 }, undefined, { low: 0, high: 14, step: 0.1 }],
    ['unitless 0.5', { value: 0.5, unit: '' }, undefined, { low: 0.5, high: 3.5, step: 1 }],
    ['unitless 7 keeps its half-width', { value: 7, unit: '' }, undefined, { low: 3.5, high: 10.5, step: 1 }],
    ['100 mm: half of the value', { value: 100 }, undefined, { low: 50, high: 150, step: 0.5 }],
    ['negative value may go below zero', { value: -4 }, undefined, { low: -14, high: 6, step: 0.1 }],
    ['stored limits win', { value: 4, min: -1, max: 1 }, undefined, { low: -1, high: 1, step: 0.01 }],
    ['max below the low end', { value: 50, max: 10 }, undefined, { low: 25, high: 26, step: 0.01 }],
    ['expression uses the evaluated value', { value: 'w*2' }, 400, { low: 200, high: 600, step: 1 }],
    ['number text is a stored number', { value: '4' }, 999, { low: 0, high: 14, step: 0.1 }],
    ['angle', { value: 30, unit: 'deg' }, undefined, { low: 15, high: 45, step: 0.5 }],
  ])('%s', (_, p, evaluated, expected) => {
    expect(sliderRange(p as never, evaluated)).toEqual(expected);
  });
});

describe('names', () => {
  const params = [{ name: 'width' }, { name: 'p2' }];
  it.each([
    ['', 'Name required'],
    ['2x', 'Letters, digits and _ only'],
    ['a-b', 'Letters, digits and _ only'],
    ['sin', 'Reserved name'],
    ['pi', 'Reserved name'],
    ['width', 'Already exists'],
    ['_w2', null],
  ])('%j → %s', (name, expected) => expect(parameterNameError(name, params)).toBe(expected));
  it('a rename may keep its own name', () => expect(parameterNameError('width', params, 'width')).toBeNull());
  it('new names count up past taken ones', () => {
    expect(newParameterName(params)).toBe('p3');
    expect(newParameterName([{ name: 'p2' }, { name: 'p3' }])).toBe('p4');
    expect(newParameterName([])).toBe('p1');
  });
});

describe('readout', () => {
  it.each([
    [12.345, 'mm', 'mm', '12.35 mm'],
    [25.4, 'mm', 'in', '1.000 in'],
    [30, 'deg', 'mm', '30.00°'],
    [3, '', 'mm', '3.00'],
  ] as const)('%d %s in %s', (v, unit, display, text) => expect(readoutText(v, unit, display)).toBe(text));
});

describe('users and rename', () => {
  const doc: PartDocument = {
    features: [
      { id: 's1', type: 'sketch', name: 'w', plane: { base: 'XY' }, profiles: [{ kind: 'rect', width: 'w', height: 'w_2' }] },
      { id: 'e1', type: 'extrude', sketch: 's1', distance: 'w*2 + 1e3', description: 'w wide' },
      { id: 'h1', type: 'hole', standard: 'w', size: 'w', endCondition: 'w', thread: { pitch: 'w' }, positions: [[0, 0]] },
      { id: 'h2', type: 'hole', size: { diameter: 'w + 1' }, endCondition: { depth: 'x.w' } },
      { id: 'e2', type: 'extrude', sketch: 's1', distance: 10 },
    ],
    parameters: [
      { name: 'w', value: 10, unit: 'mm', min: 1, description: 'width' },
      { name: 'h', value: 'w/2' },
      { name: 'k', value: '1e3 + ww' },
    ],
  };

  it('finds whole identifiers only', () => {
    const table: [string, boolean][] = [
      ['w', true],
      ['w*2', true],
      ['2*w', true],
      ['ww', false],
      ['w_2', false],
      ['x.w', false],
      ['_w', false],
      ['(w)', true],
      ['1w', false],
    ];
    for (const [text, found] of table) expect(mentionsName(text, 'w'), text).toBe(found);
  });

  it('counts users outside structural fields, at any depth', () => {
    const users = usersOf(doc, 'w');
    expect(users.features.map((f) => f.id)).toEqual(['s1', 'e1', 'h2']);
    expect(users.parameters.map((p) => p.name)).toEqual(['h']);
    expect(userCounts(doc).get('w')).toBe(4);
    expect(userCounts(doc).get('h')).toBe(0);
  });

  it('renames everywhere in one batch, in order', () => {
    expect(renameOperations(doc, 'w', 'width')).toEqual([
      { op: 'set_parameter', name: 'width', value: 10, min: 1, unit: 'mm', description: 'width' },
      { op: 'set_parameter', name: 'h', value: 'width/2' },
      { op: 'update_feature', id: 's1', patch: { profiles: [{ kind: 'rect', width: 'width', height: 'w_2' }] } },
      { op: 'update_feature', id: 'e1', patch: { distance: 'width*2 + 1e3' } },
      { op: 'update_feature', id: 'h2', patch: { size: { diameter: 'width + 1' } } },
      { op: 'delete_parameter', name: 'w' },
    ]);
  });

  it('the same name or an unknown one sends nothing', () => {
    expect(renameOperations(doc, 'w', 'w')).toEqual([]);
    expect(renameOperations(doc, 'nope', 'x')).toEqual([]);
  });
});

// Frames and timers run by hand.
function manualClock() {
  let next = 1;
  const frames = new Map<number, () => void>();
  const timers = new Map<number, { fn: () => void; at: number }>();
  let now = 0;
  const clock: SliderClock = {
    requestFrame: (fn) => (frames.set(next, fn), next++),
    cancelFrame: (id) => void frames.delete(id),
    setTimer: (fn, ms) => (timers.set(next, { fn, at: now + ms }), next++),
    clearTimer: (id) => void timers.delete(id),
  };
  const frame = () => {
    const fs = [...frames.values()];
    frames.clear();
    fs.forEach((f) => f());
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...timers]) if (t.at <= now) (timers.delete(id), t.fn());
  };
  return { clock, frame, advance, pendingFrames: () => frames.size };
}

describe('slider driver', () => {
  const setup = (stored = 10) => {
    const m = manualClock();
    const actions = { stored: () => stored, preview: vi.fn(), endPreview: vi.fn(), commit: vi.fn(), changed: vi.fn() };
    return { ...m, actions, driver: new SliderDriver(actions, m.clock) };
  };

  it('previews at most once per frame, the newest value, and commits once on release', () => {
    const { driver, actions, frame, advance } = setup();
    driver.pointerDown();
    // One second at 60 frames per second, two input events per frame.
    for (let f = 0; f < 60; ++f) {
      driver.move(10 + f * 0.1);
      driver.move(10 + f * 0.1 + 0.05);
      advance(16);
      frame();
    }
    expect(actions.preview).toHaveBeenCalledTimes(60);
    expect(actions.preview.mock.calls.at(-1)![0]).toBeCloseTo(15.95);
    // The pointer stays pressed: no release by the timer.
    advance(1000);
    expect(actions.commit).not.toHaveBeenCalled();
    driver.release();
    expect(actions.commit).toHaveBeenCalledTimes(1);
    expect(actions.commit.mock.calls[0][0]).toBeCloseTo(15.95);
    driver.release();
    expect(actions.commit).toHaveBeenCalledTimes(1);
  });

  it('keys commit 450 ms after the last one', () => {
    const { driver, actions, frame, advance } = setup();
    for (const v of [11, 12, 13]) {
      driver.move(v);
      frame();
      advance(300);
    }
    expect(actions.commit).not.toHaveBeenCalled();
    advance(149);
    expect(actions.commit).not.toHaveBeenCalled();
    advance(1);
    expect(actions.commit).toHaveBeenCalledWith(13);
  });

  it('a pointer let go anywhere restarts the wait', () => {
    const { driver, actions, advance } = setup();
    driver.pointerDown();
    driver.move(12);
    advance(500);
    expect(actions.commit).not.toHaveBeenCalled();
    driver.pointerUp();
    advance(449);
    expect(actions.commit).not.toHaveBeenCalled();
    advance(1);
    expect(actions.commit).toHaveBeenCalledWith(12);
  });

  it('releasing on the stored value ends the preview and sends nothing', () => {
    const { driver, actions, frame, pendingFrames } = setup(10);
    driver.move(12);
    frame();
    driver.move(10);
    expect(pendingFrames()).toBe(1);
    driver.release();
    expect(pendingFrames()).toBe(0);
    expect(actions.commit).not.toHaveBeenCalled();
    expect(actions.endPreview).toHaveBeenCalledTimes(1);
    expect(actions.changed).toHaveBeenLastCalledWith(null, false);
  });
});
