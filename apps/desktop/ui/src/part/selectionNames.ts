// How the viewport's selection follows a part through a rebuild. Face and
// edge ids are the kernel's listing numbers, which move whenever a change
// adds, removes or reorders elements before them, so a selection kept by id
// ends up on other elements. The program names every face and edge by
// where it came from (element_names); a selected element is carried over
// by its name: it stays selected on the one element of the rebuilt body
// that has the name, and leaves the selection when none or several do, or
// when its name is not known. A vertex is named by the names of the edges
// that end there.
import type { SelectionItem } from '../store/types';
import { buildVertexTable, type KdmMesh } from '../viewer/kdm';

export interface BodyNames {
  faces: readonly string[];
  edges: readonly string[];
}

// The element_names answer, or null when it is not one.
export function readBodyNames(answer: unknown): BodyNames | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { faces, edges } = answer as { faces?: unknown; edges?: unknown };
  const texts = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string');
  return texts(faces) && texts(edges) ? { faces, edges } : null;
}

type NamedKind = 'face' | 'edge' | 'vertex';

// Joins the edge names of a vertex: a space, which the names' ids and
// sides do not hold. Were two vertices to get one name by it, the name
// would resolve to both and drop the selection, never move it.
const kVertexJoin = ' ';

// The names of one body's faces, edges and vertices by id, and the ids of
// each name.
export class ElementNamer {
  private readonly vertexNames: Map<number, string> | null;
  private byName: Map<string, Map<NamedKind, number[]>> | null = null;

  // `mesh` gives the vertices (their ids and the edges ending there); none
  // names no vertex.
  constructor(
    private readonly names: BodyNames,
    mesh: KdmMesh | null = null,
  ) {
    this.vertexNames = mesh ? vertexNames(names, mesh) : null;
  }

  name(kind: NamedKind, id: number): string | null {
    const n = kind === 'face' ? this.names.faces[id] : kind === 'edge' ? this.names.edges[id] : this.vertexNames?.get(id);
    return typeof n === 'string' && n !== '' ? n : null;
  }

  ids(kind: NamedKind, name: string): readonly number[] {
    if (!this.byName) {
      const index = new Map<string, Map<NamedKind, number[]>>();
      const add = (kind: NamedKind, id: number, n: string | undefined) => {
        if (!n) return;
        let kinds = index.get(n);
        if (!kinds) index.set(n, (kinds = new Map()));
        const list = kinds.get(kind);
        if (list) list.push(id);
        else kinds.set(kind, [id]);
      };
      this.names.faces.forEach((n, id) => add('face', id, n));
      this.names.edges.forEach((n, id) => add('edge', id, n));
      for (const [id, n] of this.vertexNames ?? []) add('vertex', id, n);
      this.byName = index;
    }
    return this.byName.get(name)?.get(kind) ?? [];
  }
}

// Each vertex's name: the sorted names of the edges ending there; none
// where one of them has no name.
function vertexNames(names: BodyNames, mesh: KdmMesh): Map<number, string> {
  const table = buildVertexTable(mesh);
  const out = new Map<number, string>();
  table.ids.forEach((id, i) => {
    const edgeNames = table.edges[i].map((e) => names.edges[e] ?? '');
    if (edgeNames.length === 0 || edgeNames.some((n) => n === '')) return;
    out.set(id, [...new Set(edgeNames)].sort().join(kVertexJoin));
  });
  return out;
}

// A body the rebuild replaced: the names of the body that was shown and of
// the one shown now (null where they are not known).
export interface RebuiltBody {
  before: ElementNamer | null;
  after: ElementNamer | null;
}

// The selection after a rebuild: items on bodies the rebuild did not
// replace, and whole bodies, stay as they are; a face, edge or vertex of a
// replaced body moves to the one element of its name, or is dropped. The
// order is kept; an element reached twice is listed once.
export function carrySelection(selection: readonly SelectionItem[], rebuilt: ReadonlyMap<string, RebuiltBody>): SelectionItem[] {
  const out: SelectionItem[] = [];
  const seen = new Set<string>();
  for (const item of selection) {
    let next: SelectionItem | null = item;
    const body = rebuilt.get(item.bodyId);
    if (body && item.kind !== 'body') {
      next = null;
      const name = item.id === undefined ? null : (body.before?.name(item.kind, item.id) ?? null);
      const ids = name === null ? [] : (body.after?.ids(item.kind, name) ?? []);
      if (ids.length === 1) next = { bodyId: item.bodyId, kind: item.kind, id: ids[0] };
    }
    if (!next) continue;
    const key = `${next.bodyId}\u0000${next.kind}\u0000${next.id ?? ''}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(next);
  }
  return out;
}

export function sameSelection(a: readonly SelectionItem[], b: readonly SelectionItem[]): boolean {
  return a.length === b.length && a.every((x, i) => x.bodyId === b[i].bodyId && x.kind === b[i].kind && x.id === b[i].id);
}
