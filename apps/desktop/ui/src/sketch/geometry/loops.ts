// The closed regions a sketch's curves bound, as the sketcher fills them:
// closed curves are loops of their own; lines, arcs and open curves are
// joined at shared end points into a planar graph whose outer boundaries
// are the loops. Loops run counter-clockwise and are filled even-odd, so a
// loop inside another shows as a hole.
import { arcRadius, dist2, sampleArc, signedArea } from './arcs';
import { sampleEntity } from './sampling';
import type { SketchEntity, TextOutlines, Vec2 } from './types';

export interface LoopSegment {
  pts: Vec2[];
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
// "first" is the lowest vertex number.
class VertexSet {
  readonly points: Vec2[] = [];
  private readonly cells = new Map<number, number | number[]>();
  constructor(
    private readonly tol: number,
    private readonly x0: number,
    private readonly y0: number,
  ) {}

  // The box spans at most 1e6 tolerances, so a cell's two numbers fit one key.
  private static key(i: number, j: number) {
    return i * 4194304 + j;
  }

  add(p: Vec2): number {
    const ci = Math.floor((p[0] - this.x0) / this.tol);
    const cj = Math.floor((p[1] - this.y0) / this.tol);
    let best = -1;
    for (let di = -1; di <= 1; ++di) {
      for (let dj = -1; dj <= 1; ++dj) {
        const cell = this.cells.get(VertexSet.key(ci + di, cj + dj));
        if (cell === undefined) continue;
        if (typeof cell === 'number') {
          if ((best < 0 || cell < best) && dist2(this.points[cell], p) <= this.tol) best = cell;
        } else {
          for (const v of cell) if ((best < 0 || v < best) && dist2(this.points[v], p) <= this.tol) best = v;
        }
      }
    }
    if (best >= 0) return best;
    const id = this.points.length;
    this.points.push([p[0], p[1]]);
    const key = VertexSet.key(ci, cj);
    const cell = this.cells.get(key);
    if (cell === undefined) this.cells.set(key, id);
    else if (typeof cell === 'number') this.cells.set(key, [cell, id]);
    else cell.push(id);
    return id;
  }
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

function ccwLoop(points: Vec2[]): Vec2[] {
  return signedArea(points) < 0 ? [...points].reverse() : points;
}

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
          const pts: Vec2[] = [];
          for (let i = 0; i <= 72; ++i) {
            const a = (2 * Math.PI * i) / 72;
            pts.push([e.center[0] + e.radius * Math.cos(a), e.center[1] + e.radius * Math.sin(a)]);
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
  const degree = new Array<number>(vertices.points.length).fill(0);
  const byVertex: number[][] = vertices.points.map(() => []);
  edges.forEach((edge, i) => {
    degree[edge.a] += 1;
    degree[edge.b] += 1;
    byVertex[edge.a].push(i);
    if (edge.b !== edge.a) byVertex[edge.b].push(i);
  });
  const dropped = new Array<boolean>(edges.length).fill(false);
  const queue: number[] = [];
  for (let v = 0; v < degree.length; ++v) if (degree[v] < 2) queue.push(v);
  while (queue.length > 0) {
    const v = queue.pop()!;
    for (const i of byVertex[v]) {
      if (dropped[i]) continue;
      dropped[i] = true;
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
    const from = vertices.points[forward ? edge.a : edge.b];
    const to = vertices.points[forward ? edge.b : edge.a];
    if (edge.kind === 'line') return Math.atan2(to[1] - from[1], to[0] - from[0]);
    if (edge.kind === 'arc') {
      const c = edge.center!;
      // The counter-clockwise tangent at the tail, reversed for the reverse half-edge.
      const rx = from[0] - c[0];
      const ry = from[1] - c[1];
      return forward ? Math.atan2(rx, -ry) : Math.atan2(-rx, ry);
    }
    const pts = edge.pts!;
    const step = Math.max(1, Math.floor(pts.length / 50));
    const q = forward ? pts[Math.min(step, pts.length - 1)] : pts[Math.max(pts.length - 1 - step, 0)];
    return Math.atan2(q[1] - from[1], q[0] - from[0]);
  };
  const halfCount = kept.length * 2;
  const outgoing: number[][] = vertices.points.map(() => []);
  const angle = new Float64Array(halfCount);
  for (let h = 0; h < halfCount; ++h) {
    angle[h] = outAngle(h);
    outgoing[tail(h)].push(h);
  }
  // Position of each half-edge in its tail's list, sorted by angle (ties by
  // half-edge number, so that the result never depends on the sort).
  const position = new Int32Array(halfCount);
  for (const list of outgoing) {
    list.sort((p, q) => angle[p] - angle[q] || p - q);
    list.forEach((h, i) => (position[h] = i));
  }
  const next = (h: number) => {
    const twin = h ^ 1;
    const list = outgoing[tail(twin)];
    return list[(position[twin] - 1 + list.length) % list.length];
  };

  const visited = new Uint8Array(halfCount);
  const cycles: number[][] = [];
  for (let h0 = 0; h0 < halfCount; ++h0) {
    if (visited[h0]) continue;
    // A cycle that passes a vertex twice is split there into two.
    const pending: number[] = [];
    const at = new Map<number, number>();
    for (let h = h0; !visited[h]; h = next(h)) {
      visited[h] = 1;
      const v = tail(h);
      const earlier = at.get(v);
      if (earlier !== undefined) {
        const cut = pending.splice(earlier);
        for (const c of cut) at.delete(tail(c));
        cycles.push(cut);
      }
      at.set(v, pending.length);
      pending.push(h);
    }
    if (pending.length > 0) cycles.push(pending);
  }

  // Each edge's polyline from its tail to its head, ends on the merged
  // vertices, and its share of the shoelace sum; sampled once, when a cycle
  // first needs it.
  const edgePts: (Vec2[] | undefined)[] = new Array(kept.length);
  const edgeSum = new Float64Array(kept.length);
  const polylineOf = (i: number): Vec2[] => {
    let pts = edgePts[i];
    if (pts) return pts;
    const edge = kept[i];
    const a = vertices.points[edge.a];
    const b = vertices.points[edge.b];
    if (edge.kind === 'line') pts = [a, b];
    else if (edge.kind === 'arc') pts = sampleArc({ center: edge.center!, start: a, end: b }, 72);
    else pts = [...edge.pts!];
    pts[0] = a;
    pts[pts.length - 1] = b;
    let sum = 0;
    for (let k = 0; k + 1 < pts.length; ++k) sum += pts[k][0] * pts[k + 1][1] - pts[k + 1][0] * pts[k][1];
    edgePts[i] = pts;
    edgeSum[i] = sum;
    return pts;
  };

  // Only clockwise cycles are outer boundaries; they are turned round into
  // counter-clockwise loops.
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
      segs.push({ pts: h & 1 ? pts.slice() : pts.slice().reverse(), arc: edge.kind !== 'line' });
      ids.push(edge.id);
    }
    loops.push({ segs, ids });
  }
  return { loops, open };
}
