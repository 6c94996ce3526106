import { describe, expect, it } from 'vitest';
import { PathBuffer, type PathSink } from './pathBuffer';

// A sink that writes what it is told as text.
function recorder(): PathSink & { out: string[] } {
  const out: string[] = [];
  return {
    out,
    moveTo: (x, y) => out.push(`M${x},${y}`),
    lineTo: (x, y) => out.push(`L${x},${y}`),
    closePath: () => out.push('Z'),
    arc: (x, y, r, a, b) => out.push(`A${x},${y},${r},${a},${b.toFixed(4)}`),
  };
}

describe('path buffer', () => {
  it('replays a span as it was recorded, and writes it as path data', () => {
    const buf = new PathBuffer();
    buf.moveTo(0, 0);
    const from = buf.length;
    buf.moveTo(1.25, 2);
    buf.lineTo(3, -4.06);
    buf.close();
    buf.circle(10, 20, 3);
    const span = buf.span(from);
    const sink = recorder();
    buf.trace(sink, span);
    expect(sink.out).toEqual(['M1.25,2', 'L3,-4.06', 'Z', 'M13,20', 'A10,20,3,0,6.2832']);
    expect(buf.text(span)).toBe('M1.3 2L3 -4.1ZM7 20a3 3 0 1 0 6 0a3 3 0 1 0 -6 0');
    expect(buf.isEmpty(buf.span(buf.length))).toBe(true);
  });

  it('grows past its first size and keeps every command', () => {
    const buf = new PathBuffer();
    const n = 50_000;
    for (let i = 0; i < n; ++i) (i % 2 === 0 ? buf.moveTo(i, -i) : buf.lineTo(i, -i));
    let count = 0;
    let last = '';
    buf.trace({ moveTo: (x, y) => ((last = `${x},${y}`), ++count), lineTo: (x, y) => ((last = `${x},${y}`), ++count), closePath: () => undefined, arc: () => undefined }, buf.span(0));
    expect(count).toBe(n);
    expect(last).toBe(`${n - 1},${-(n - 1)}`);
  });
});
