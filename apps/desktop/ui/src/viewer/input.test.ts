import { describe, expect, it } from 'vitest';
import { ctrlWheelFactor, type GestureEvent, GestureRecognizer, mouseBindings, navigationHelpRows, radialSector, radialSectorDirection } from './input';

describe('mouse bindings', () => {
  const none = { shift: false, ctrl: false, alt: false };
  it('follow each preset and the modifiers held at the press', () => {
    const cases: [Parameters<typeof mouseBindings>[0], Partial<typeof none>, string[]][] = [
      ['solidworks', {}, ['none', 'rotate', 'none']],
      ['solidworks', { ctrl: true }, ['none', 'pan', 'none']],
      ['solidworks', { shift: true }, ['none', 'zoom', 'none']],
      ['solidworks', { alt: true }, ['rotate', 'rotate', 'none']],
      ['solidworks', { alt: true, shift: true }, ['pan', 'zoom', 'none']],
      ['fusion', {}, ['none', 'pan', 'none']],
      ['fusion', { shift: true }, ['none', 'rotate', 'none']],
      ['fusion', { shift: true, ctrl: true }, ['none', 'zoom', 'none']],
      ['onshape', {}, ['none', 'pan', 'rotate']],
      ['onshape', { ctrl: true }, ['none', 'pan', 'pan']],
      ['inventor', { shift: true }, ['none', 'rotate', 'none']],
      ['tinkercad', { shift: true }, ['none', 'pan', 'pan']],
      ['tinkercad', {}, ['none', 'pan', 'rotate']],
    ];
    for (const [preset, mods, expected] of cases) {
      const b = mouseBindings(preset, { ...none, ...mods });
      expect([b.left, b.middle, b.right], `${preset} ${JSON.stringify(mods)}`).toEqual(expected);
    }
  });

  it('Ctrl+wheel 100 px zooms by exp(−0.3); lines and pages are scaled, the step clamped', () => {
    expect(ctrlWheelFactor(100, 0)).toBeCloseTo(Math.exp(-0.3), 12);
    expect(ctrlWheelFactor(1, 1)).toBeCloseTo(Math.exp(-0.16), 12);
    expect(ctrlWheelFactor(-1, 2)).toBeCloseTo(Math.exp(0.3), 12);
  });
});

describe('radial sectors', () => {
  it('count clockwise from straight up with a dead zone', () => {
    expect([radialSector(0, -30, 8), radialSector(30, 0, 8), radialSector(5, 5, 8), radialSector(0, 30, 8), radialSector(-30, 0, 4)]).toEqual([0, 2, -1, 4, 3]);
    const d = radialSectorDirection(2, 8);
    expect(d.x).toBeCloseTo(1, 12);
    expect(d.y).toBeCloseTo(0, 12);
  });
});

describe('help rows', () => {
  it('list the preset rows, the common rows, the right-button rows and the trackpad rows', () => {
    const rows = navigationHelpRows('solidworks', { mac: true, reverseWheel: true, gestures: 8 });
    expect(rows[0]).toEqual({ input: 'Middle-drag', action: 'Rotate' });
    expect(rows[1].input).toBe('⌘ + middle-drag');
    expect(rows.find((r) => r.input === 'Wheel')!.action).toBe('Zoom at the pointer (roll forward = zoom out)');
    expect(rows.find((r) => r.input === 'Right-drag')!.action).toBe('Mouse gestures (8 directions)');
    expect(rows[rows.length - 1]).toEqual({ input: 'Pinch', action: 'Zoom (trackpad / touch)' });
    expect(navigationHelpRows('solidworks').some((r) => r.input === 'Right-drag')).toBe(false);
    expect(navigationHelpRows('onshape').length).toBe(2 + 6 + 1 + 3);
  });
});

describe('gesture recogniser', () => {
  function make() {
    let now = 0;
    const timers: { at: number; fn: () => void }[] = [];
    const events: GestureEvent[] = [];
    const g = new GestureRecognizer((e) => events.push(e), {}, {
      now: () => now,
      setTimeout: (fn, ms) => {
        const t = { at: now + ms, fn };
        timers.push(t);
        return t;
      },
      clearTimeout: (h) => timers.splice(timers.indexOf(h as (typeof timers)[0]), 1),
    });
    const advance = (ms: number) => {
      now += ms;
      for (const t of [...timers]) if (t.at <= now) {
        timers.splice(timers.indexOf(t), 1);
        t.fn();
      }
    };
    return { g, events, advance, types: () => events.map((e) => e.type) };
  }

  it('taps 300 ms and 20 px apart are a double tap; 450 ms apart two taps', () => {
    const a = make();
    a.g.down(1, 100, 100);
    a.g.up(1, 100, 100);
    a.advance(300);
    a.g.down(2, 120, 100);
    a.g.up(2, 120, 100);
    expect(a.types()).toEqual(['tap', 'doubletap']);
    const b = make();
    b.g.down(1, 100, 100);
    b.g.up(1, 100, 100);
    b.advance(450);
    b.g.down(2, 100, 100);
    b.g.up(2, 100, 100);
    expect(b.types()).toEqual(['tap', 'tap']);
  });

  it('a finger held still 500 ms is a long press before it is lifted, and the lift adds nothing', () => {
    const a = make();
    a.g.down(1, 50, 50);
    a.advance(499);
    expect(a.types()).toEqual([]);
    a.advance(10);
    expect(a.types()).toEqual(['longpress']);
    a.g.up(1, 50, 50);
    expect(a.types()).toEqual(['longpress']);
  });

  it('a second finger turns an orbit into a pinch; lifting one ends it and the other does nothing', () => {
    const a = make();
    a.g.down(1, 0, 0);
    a.g.move(1, 20, 0);
    a.g.down(2, 100, 0);
    a.g.move(2, 120, 0);
    a.g.up(2, 120, 0);
    a.g.move(1, 40, 0);
    a.g.up(1, 40, 0);
    expect(a.types()).toEqual(['orbitstart', 'orbit', 'end', 'pinchstart', 'pinch', 'end']);
    const pinch = a.events.find((e) => e.type === 'pinch') as { scale: number };
    expect(pinch.scale).toBeCloseTo(100 / 80, 12);
  });

  it('a move within the slop is still a tap', () => {
    const a = make();
    a.g.down(1, 0, 0);
    a.g.move(1, 6, 6);
    a.g.up(1, 6, 6);
    expect(a.types()).toEqual(['tap']);
  });
});
