// The closed regions a sketch's curves bound, as the sketcher fills them:
// closed curves are loops of their own; lines, arcs and open curves are
// joined at shared end points into a planar graph whose outer boundaries
// are the loops. Loops run counter-clockwise and are filled even-odd, so a
// loop inside another shows as a hole.
import { arcRadius, dist2, signedArea } from './arcs';
import { sampleEntity } from './sampling';
import type { SketchEntity, TextOutlines, Vec2 } from './types';

export interface LoopSegment {
  // The polyline as flat coordinates x0, y0, x1, y1, …: a large sketch's
  // regions hold about a hundred thousand points, and one typed array per
  // piece keeps them out of the garbage collector's way.
  pts: Float64Array;
  // True when the piece came from a curve rather than a straight line.
  arc: boolean;
}

export interface EntityLoop {
  segs: LoopSegment[];
  ids: string[];
}

export interface EntityLoopsResult {
  loops: EntityLoop[];
  // Entities that belong to no closed chain, in input order.
  open: string[];
}

interface Edge {
  id: string;
  index: number;
  kind: 'line' | 'arc' | 'curve';
  a: number; // tail vertex
  b: number; // head vertex
  center?: Vec2; // arcs
  pts?: Vec2[]; // sampled curves, from a to b
}

// Merges end points into shared vertices: a point joins the first vertex
// within the tolerance, else it is a new one. A grid of tolerance-sized
// cells, counted from the lower left of the sketch's box, keeps this linear;
// "first" is the lowest vertex number. The cells are an open-addressing hash
// table over typed arrays (cell numbers reach millions, past what a Map keys
// cheaply), and each cell chains its vertices newest first.
class VertexSet {
  xs = new Float64Array(64);
  ys = new Float64Array(64);
  count = 0;
  private chain = new Int32Array(64);
  private cellI = new Int32Array(256);
  private cellJ = new Int32Array(256);
  // The newest vertex of the cell, or −1 for a free slot.
  private cellHead = new Int32Array(256).fill(-1);
  private cells = 0;
  private readonly tol2: number;
  constructor(
    private readonly tol: number,
    private readonly x0: number,
    private readonly y0: number,
  ) {
    this.tol2 = tol * tol;
  }

  x(v: number): number {
    return this.xs[v];
  }

  y(v: number): number {
    return this.ys[v];
  }

  // The slot of cell (i, j): where it is, or the free slot where it would go.
  private slot(i: number, j: number): number {
    const mask = this.cellHead.length - 1;
    let h = (Math.imul(i, 73856093) ^ Math.imul(j, 19349663)) & mask;
    while (this.cellHead[h] >= 0 && (this.cellI[h] !== i || this.cellJ[h] !== j)) h = (h + 1) & mask;
    return h;
  }

  private growCells(): void {
    const oldI = this.cellI;
    const oldJ = this.cellJ;
    const oldHead = this.cellHead;
    const n = oldHead.length * 2;
    this.cellI = new Int32Array(n);
    this.cellJ = new Int32Array(n);
    this.cellHead = new Int32Array(n).fill(-1);
    for (let k = 0; k < oldHead.length; ++k) {
      if (oldHead[k] < 0) continue;
      const h = this.slot(oldI[k], oldJ[k]);
      this.cellI[h] = oldI[k];
      this.cellJ[h] = oldJ[k];
      this.cellHead[h] = oldHead[k];
    }
  }

  add(p: Vec2): number {
    const px = p[0];
    const py = p[1];
    const ci = Math.floor((px - this.x0) / this.tol);
    const cj = Math.floor((py - this.y0) / this.tol);
    let best = -1;
    for (let di = -1; di <= 1; ++di) {
      for (let dj = -1; dj <= 1; ++dj) {
        for (let v = this.cellHead[this.slot(ci + di, cj + dj)]; v >= 0; v = this.chain[v]) {
          if (best >= 0 && v > best) continue;
          const dx = this.xs[v] - px;
          const dy = this.ys[v] - py;
          if (dx * dx + dy * dy <= this.tol2) best = v;
        }
      }
    }
    if (best >= 0) return best;
    const id = this.count++;
    if (id === this.xs.length) {
      const grow = (a: Float64Array) => {
        const b = new Float64Array(a.length * 2);
        b.set(a);
        return b;
      };
      this.xs = grow(this.xs);
      this.ys = grow(this.ys);
      const c = new Int32Array(this.chain.length * 2);
      c.set(this.chain);
      this.chain = c;
    }
    this.xs[id] = px;
    this.ys[id] = py;
    let h = this.slot(ci, cj);
    if (this.cellHead[h] < 0) {
      // Kept at most half full, so that probes stay short.
      if (2 * (this.cells + 1) > this.cellHead.length) {
        this.growCells();
        h = this.slot(ci, cj);
      }
      this.cells += 1;
      this.cellI[h] = ci;
      this.cellJ[h] = cj;
      this.chain[id] = -1;
    } else this.chain[id] = this.cellHead[h];
    this.cellHead[h] = id;
    return id;
  }
}

// Points as flat coordinates.
export function flatPoints(points: readonly Vec2[]): Float64Array {
  const out = new Float64Array(points.length * 2);
  for (let i = 0; i < points.length; ++i) {
    out[2 * i] = points[i][0];
    out[2 * i + 1] = points[i][1];
  }
  return out;
}

// Flat points back as a list of points (tests, small callers).
export function pointsOf(flat: Float64Array): Vec2[] {
  const out: Vec2[] = [];
  for (let i = 0; i + 1 < flat.length; i += 2) out.push([flat[i], flat[i + 1]]);
  return out;
}

// The same points in the opposite order.
function reversedPoints(flat: Float64Array): Float64Array {
  const n = flat.length;
  const out = new Float64Array(n);
  for (let i = 0; i < n; i += 2) {
    out[n - 2 - i] = flat[i];
    out[n - 1 - i] = flat[i + 1];
  }
  return out;
}

// Twice the shoelace sum of an open polyline's pieces.
function shoelace(flat: Float64Array): number {
  let sum = 0;
  for (let k = 0; k + 3 < flat.length; k += 2) sum += flat[k] * flat[k + 3] - flat[k + 2] * flat[k + 1];
  return sum;
}

const kTwoPi = 2 * Math.PI;
// Start and end directions this close count as one full turn (as sampleArc).
const kFullTurnSlack = 1e-12;

// An arc from (ax, ay) counter-clockwise to (bx, by) about (cx, cy), sampled
// as sampleArc does with `perTurn` steps per turn, its ends exactly the given ones.
function flatArc(cx: number, cy: number, ax: number, ay: number, bx: number, by: number, perTurn: number): Float64Array {
  const a0 = Math.atan2(ay - cy, ax - cx);
  let sweep = (Math.atan2(by - cy, bx - cx) - a0) % kTwoPi;
  if (sweep < 0) sweep += kTwoPi;
  if (sweep <= kFullTurnSlack) sweep = kTwoPi;
  const n = Math.max(2, Math.ceil((sweep / kTwoPi) * perTurn));
  const r = Math.hypot(ax - cx, ay - cy);
  const out = new Float64Array(2 * (n + 1));
  out[0] = ax;
  out[1] = ay;
  // Each step turns the radius vector by one step angle: two products per
  // point instead of a cosine and a sine (the drift over one turn is a few
  // units in the last place, far below what a display polyline shows).
  const c = Math.cos(sweep / n);
  const s = Math.sin(sweep / n);
  let rx = r * Math.cos(a0);
  let ry = r * Math.sin(a0);
  for (let i = 1; i < n; ++i) {
    const t = rx * c - ry * s;
    ry = rx * s + ry * c;
    rx = t;
    out[2 * i] = cx + rx;
    out[2 * i + 1] = cy + ry;
  }
  out[2 * n] = bx;
  out[2 * n + 1] = by;
  return out;
}

function boundingBox(entities: readonly SketchEntity[], outlines: TextOutlines | undefined): { x0: number; y0: number; diagonal: number } {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  const grow = (p: Vec2) => {
    if (!Number.isFinite(p[0]) || !Number.isFinite(p[1])) return;
    x0 = Math.min(x0, p[0]);
    y0 = Math.min(y0, p[1]);
    x1 = Math.max(x1, p[0]);
    y1 = Math.max(y1, p[1]);
  };
  for (const e of entities) {
    switch (e.type) {
      case 'point':
        grow(e.at);
        break;
      case 'line':
        grow(e.start);
        grow(e.end);
        break;
      case 'arc':
        grow(e.start);
        grow(e.end);
        grow(e.center);
        break;
      case 'circle':
        grow(e.center);
        break;
      default:
        for (const line of sampleEntity(e, outlines)) for (const p of line) grow(p);
    }
  }
  return x1 >= x0 ? { x0, y0, diagonal: Math.hypot(x1 - x0, y1 - y0) } : { x0: 0, y0: 0, diagonal: 0 };
}

const kOpenCurves = new Set(['spline', 'elliptical_arc', 'conic']);

function ccwLoop(points: Vec2[]): Float64Array {
  const flat = flatPoints(points);
  return signedArea(points) < 0 ? reversedPoints(flat) : flat;
}

// Steps per turn of a circle's and an arc's loop pieces.
const kLoopStepsPerTurn = 72;

export function entityLoops(entities: readonly SketchEntity[], outlines?: TextOutlines): EntityLoopsResult {
  const box = boundingBox(entities, outlines);
  const tol = 1e-6 * Math.max(box.diagonal, 1);
  const vertices = new VertexSet(tol, box.x0, box.y0);
  const loops: EntityLoop[] = [];
  const edges: Edge[] = [];

  entities.forEach((e, index) => {
    if (e.construction || e.type === 'point') return;
    switch (e.type) {
      case 'line':
        if (dist2(e.start, e.end) > tol) edges.push({ id: e.id, index, kind: 'line', a: vertices.add(e.start), b: vertices.add(e.end) });
        return;
      case 'arc':
        if (arcRadius(e) > tol && dist2(e.start, e.end) > tol) {
          edges.push({ id: e.id, index, kind: 'arc', a: vertices.add(e.start), b: vertices.add(e.end), center: e.center });
        }
        return;
      case 'circle':
        if (e.radius > tol) {
          const pts = new Float64Array(2 * (kLoopStepsPerTurn + 1));
          for (let i = 0; i <= kLoopStepsPerTurn; ++i) {
            const a = (2 * Math.PI * i) / kLoopStepsPerTurn;
            pts[2 * i] = e.center[0] + e.radius * Math.cos(a);
            pts[2 * i + 1] = e.center[1] + e.radius * Math.sin(a);
          }
          loops.push({ segs: [{ pts, arc: true }], ids: [e.id] });
        }
        return;
      default: {
        const closedKind =
          e.type === 'ellipse' || e.type === 'slot' || e.type === 'arc_slot' || e.type === 'text' || (e.type === 'spline' && e.closed === true);
        for (const pts of sampleEntity(e, outlines)) {
          if (pts.length < 2) continue;
          if (closedKind || dist2(pts[0], pts[pts.length - 1]) <= tol) {
            loops.push({ segs: [{ pts: ccwLoop(pts), arc: true }], ids: [e.id] });
          } else if (kOpenCurves.has(e.type)) {
            edges.push({ id: e.id, index, kind: 'curve', a: vertices.add(pts[0]), b: vertices.add(pts[pts.length - 1]), pts });
          }
        }
      }
    }
  });

  // Drop edges hanging at a vertex used fewer than twice, until none hangs.
  // Each vertex's edges as one flat list (counted, then filled).
  const vertexCount = vertices.count;
  const degree = new Int32Array(vertexCount);
  for (const edge of edges) {
    degree[edge.a] += 1;
    if (edge.b !== edge.a) degree[edge.b] += 1;
  }
  const firstOf = new Int32Array(vertexCount + 1);
  for (let v = 0; v < vertexCount; ++v) firstOf[v + 1] = firstOf[v] + degree[v];
  const fill = firstOf.slice(0, vertexCount);
  const edgesAt = new Int32Array(firstOf[vertexCount]);
  edges.forEach((edge, i) => {
    edgesAt[fill[edge.a]++] = i;
    if (edge.b !== edge.a) edgesAt[fill[edge.b]++] = i;
  });
  // A loop edge counts twice at its one vertex.
  for (const edge of edges) if (edge.b === edge.a) degree[edge.a] += 1;
  const dropped = new Uint8Array(edges.length);
  const queue: number[] = [];
  for (let v = 0; v < vertexCount; ++v) if (degree[v] < 2) queue.push(v);
  while (queue.length > 0) {
    const v = queue.pop()!;
    for (let k = firstOf[v]; k < firstOf[v + 1]; ++k) {
      const i = edgesAt[k];
      if (dropped[i]) continue;
      dropped[i] = 1;
      const edge = edges[i];
      degree[edge.a] -= 1;
      if (degree[edge.a] === 1) queue.push(edge.a);
      degree[edge.b] -= 1;
      if (degree[edge.b] === 1) queue.push(edge.b);
    }
  }
  const open = edges
    .filter((_, i) => dropped[i])
    .sort((p, q) => p.index - q.index)
    .map((edge) => edge.id);
  const kept = edges.filter((_, i) => !dropped[i]);

  // Half-edges: 2i runs a → b, 2i + 1 runs b → a.
  const tail = (h: number) => (h & 1 ? kept[h >> 1].b : kept[h >> 1].a);
  const outAngle = (h: number): number => {
    const edge = kept[h >> 1];
    const forward = (h & 1) === 0;
    const from = forward ? edge.a : edge.b;
    const to = forward ? edge.b : edge.a;
    const fx = vertices.x(from);
    const fy = vertices.y(from);
    if (edge.kind === 'line') return Math.atan2(vertices.y(to) - fy, vertices.x(to) - fx);
    if (edge.kind === 'arc') {
      const c = edge.center!;
      // The counter-clockwise tangent at the tail, reversed for the reverse half-edge.
      const rx = fx - c[0];
      const ry = fy - c[1];
      return forward ? Math.atan2(rx, -ry) : Math.atan2(-rx, ry);
    }
    const pts = edge.pts!;
    const step = Math.max(1, Math.floor(pts.length / 50));
    const q = forward ? pts[Math.min(step, pts.length - 1)] : pts[Math.max(pts.length - 1 - step, 0)];
    return Math.atan2(q[1] - fy, q[0] - fx);
  };
  const halfCount = kept.length * 2;
  // Each vertex's outgoing half-edges as one flat list, sorted by angle (ties
  // by half-edge number, so that the result never depends on the sort).
  const angle = new Float64Array(halfCount);
  const outCount = new Int32Array(vertexCount + 1);
  for (let h = 0; h < halfCount; ++h) {
    angle[h] = outAngle(h);
    outCount[tail(h) + 1] += 1;
  }
  for (let v = 0; v < vertexCount; ++v) outCount[v + 1] += outCount[v];
  const outStart = outCount;
  const outFill = outStart.slice(0, vertexCount);
  const outgoing = new Int32Array(halfCount);
  for (let h = 0; h < halfCount; ++h) outgoing[outFill[tail(h)]++] = h;
  const position = new Int32Array(halfCount);
  for (let v = 0; v < vertexCount; ++v) {
    const list = outgoing.subarray(outStart[v], outStart[v + 1]);
    if (list.length > 1) list.sort((p, q) => angle[p] - angle[q] || p - q);
    for (let i = 0; i < list.length; ++i) position[list[i]] = i;
  }
  const next = (h: number) => {
    const twin = h ^ 1;
    const v = tail(twin);
    const n = outStart[v + 1] - outStart[v];
    return outgoing[outStart[v] + ((position[twin] - 1 + n) % n)];
  };

  const visited = new Uint8Array(halfCount);
  const cycles: number[][] = [];
  // Where the walk passed each vertex, −1 when it did not (reset per walk).
  const at = new Int32Array(vertexCount).fill(-1);
  for (let h0 = 0; h0 < halfCount; ++h0) {
    if (visited[h0]) continue;
    // A cycle that passes a vertex twice is split there into two.
    const pending: number[] = [];
    for (let h = h0; !visited[h]; h = next(h)) {
      visited[h] = 1;
      const v = tail(h);
      const earlier = at[v];
      if (earlier >= 0) {
        const cut = pending.splice(earlier);
        for (const c of cut) at[tail(c)] = -1;
        cycles.push(cut);
      }
      at[v] = pending.length;
      pending.push(h);
    }
    for (const h of pending) at[tail(h)] = -1;
    if (pending.length > 0) cycles.push(pending);
  }

  // Each edge's polyline from its tail to its head, ends on the merged
  // vertices, and its share of the shoelace sum; sampled once, when a cycle
  // first needs it.
  const edgePts: (Float64Array | undefined)[] = new Array(kept.length);
  const edgeSum = new Float64Array(kept.length);
  const polylineOf = (i: number): Float64Array => {
    let pts = edgePts[i];
    if (pts) return pts;
    const edge = kept[i];
    const ax = vertices.x(edge.a);
    const ay = vertices.y(edge.a);
    const bx = vertices.x(edge.b);
    const by = vertices.y(edge.b);
    if (edge.kind === 'line') pts = Float64Array.of(ax, ay, bx, by);
    else if (edge.kind === 'arc') pts = flatArc(edge.center![0], edge.center![1], ax, ay, bx, by, kLoopStepsPerTurn);
    else {
      pts = flatPoints(edge.pts!);
      pts[0] = ax;
      pts[1] = ay;
      pts[pts.length - 2] = bx;
      pts[pts.length - 1] = by;
    }
    edgePts[i] = pts;
    edgeSum[i] = shoelace(pts);
    return pts;
  };

  // Only clockwise cycles are outer boundaries; they are turned round into
  // counter-clockwise loops. A piece is shared with the edge's cache when it
  // runs the edge's way (callers only read it).
  const minArea = -tol * tol;
  for (const cycle of cycles) {
    let sum = 0;
    for (const h of cycle) {
      polylineOf(h >> 1);
      sum += h & 1 ? -edgeSum[h >> 1] : edgeSum[h >> 1];
    }
    if (!(sum / 2 < minArea)) continue;
    const segs: LoopSegment[] = [];
    const ids: string[] = [];
    for (let k = cycle.length - 1; k >= 0; --k) {
      const h = cycle[k];
      const edge = kept[h >> 1];
      const pts = polylineOf(h >> 1);
      segs.push({ pts: h & 1 ? pts : reversedPoints(pts), arc: edge.kind !== 'line' });
      ids.push(edge.id);
    }
    loops.push({ segs, ids });
  }
  return { loops, open };
}
