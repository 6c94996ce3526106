// The screen paths of one overlay drawing, recorded as commands in one
// growable typed buffer: a large sketch's redraw has tens of thousands of
// points, and neither a path string nor an object per point is built for
// them. A stroke names its span of the buffer; the overlay replays spans
// onto its canvas, and `text` writes a span as SVG path data (for the few
// small paths drawn as vector graphics, and for tests).

const kMove = 0;
const kLine = 1;
const kClose = 2;
const kCircle = 3;

export interface PathSpan {
  from: number;
  to: number;
}

// The part of a canvas context a path is traced onto.
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  closePath(): void;
  arc(x: number, y: number, r: number, start: number, end: number): void;
}

// A coordinate to one decimal place, written from integers.
function c1(v: number): string {
  const t = Math.round(v * 10);
  const a = t < 0 ? -t : t;
  const whole = Math.floor(a / 10);
  const tenth = a - whole * 10;
  const body = tenth === 0 ? String(whole) : whole + '.' + tenth;
  return t < 0 ? '-' + body : body;
}

export class PathBuffer {
  private data: Float64Array;
  private size = 0;

  // The default is sized for a few thousand points; a large sketch grows it
  // a few times.
  constructor(capacity = 1 << 15) {
    this.data = new Float64Array(Math.max(16, capacity));
  }

  get length(): number {
    return this.size;
  }

  private room(n: number): void {
    if (this.size + n <= this.data.length) return;
    let cap = this.data.length * 2;
    while (cap < this.size + n) cap *= 2;
    const next = new Float64Array(cap);
    next.set(this.data.subarray(0, this.size));
    this.data = next;
  }

  moveTo(x: number, y: number): void {
    this.room(3);
    const d = this.data;
    d[this.size] = kMove;
    d[this.size + 1] = x;
    d[this.size + 2] = y;
    this.size += 3;
  }

  lineTo(x: number, y: number): void {
    this.room(3);
    const d = this.data;
    d[this.size] = kLine;
    d[this.size + 1] = x;
    d[this.size + 2] = y;
    this.size += 3;
  }

  close(): void {
    this.room(1);
    this.data[this.size++] = kClose;
  }

  // A full circle as its own closed piece.
  circle(x: number, y: number, r: number): void {
    this.room(4);
    const d = this.data;
    d[this.size] = kCircle;
    d[this.size + 1] = x;
    d[this.size + 2] = y;
    d[this.size + 3] = r;
    this.size += 4;
  }

  // Appends the commands of `other` and returns where they start here (add
  // it to the spans of `other` to use them in this buffer).
  append(other: PathBuffer): number {
    const at = this.size;
    this.room(other.size);
    this.data.set(other.data.subarray(0, other.size), at);
    this.size += other.size;
    return at;
  }

  // The span from `from` to the end.
  span(from: number): PathSpan {
    return { from, to: this.size };
  }

  isEmpty(span: PathSpan): boolean {
    return span.to <= span.from;
  }

  // Traces a span onto `sink`. A span only filled needs no closing (a fill
  // closes every piece itself), and `closePieces` false leaves the closing
  // out: the canvas's own closing of a piece costs as much as all the rest
  // of a large path.
  trace(sink: PathSink, span: PathSpan, closePieces = true): void {
    const d = this.data;
    for (let i = span.from; i < span.to; ) {
      switch (d[i]) {
        case kMove:
          sink.moveTo(d[i + 1], d[i + 2]);
          i += 3;
          break;
        case kLine:
          sink.lineTo(d[i + 1], d[i + 2]);
          i += 3;
          break;
        case kClose:
          if (closePieces) sink.closePath();
          i += 1;
          break;
        default:
          sink.moveTo(d[i + 1] + d[i + 3], d[i + 2]);
          sink.arc(d[i + 1], d[i + 2], d[i + 3], 0, 2 * Math.PI);
          i += 4;
      }
    }
  }

  text(span: PathSpan): string {
    const d = this.data;
    let out = '';
    for (let i = span.from; i < span.to; ) {
      switch (d[i]) {
        case kMove:
        case kLine:
          out += (d[i] === kMove ? 'M' : 'L') + c1(d[i + 1]) + ' ' + c1(d[i + 2]);
          i += 3;
          break;
        case kClose:
          out += 'Z';
          i += 1;
          break;
        default: {
          const r = d[i + 3];
          out += `M${c1(d[i + 1] - r)} ${c1(d[i + 2])}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;
          i += 4;
        }
      }
    }
    return out;
  }
}
