// Feature kinds, their labels and the names features are shown under, the
// rollback position of a part document, the parameter-name rule and the
// capability check of a part source. The one home of these rules.

// A part document as far as these helpers read it.
export interface FeatureLike {
  id: string;
  type: string;
  name?: string | null;
}

export interface DocumentLike {
  features: readonly FeatureLike[];
  rollback?: string | null;
}

// Rollback position before the first feature.
export const kRollbackStart = '@start';

// Creatable feature kinds, in menu order.
export const creatableFeatureKinds = [
  'sketch', 'extrude', 'revolve', 'loft', 'boundary', 'sweep', 'box', 'cylinder', 'sphere', 'hole', 'thread', 'fillet',
  'chamfer', 'shell', 'draft', 'linear_pattern', 'circular_pattern', 'mirror', 'plane', 'delete_face', 'offset_face',
  'move_face', 'resize_hole',
] as const;

const featureLabels: Readonly<Record<string, string>> = {
  sketch: 'Sketch',
  extrude: 'Extrude',
  revolve: 'Revolve',
  box: 'Box',
  cylinder: 'Cylinder',
  sphere: 'Sphere',
  hole: 'Hole',
  fillet: 'Fillet',
  chamfer: 'Chamfer',
  loft: 'Loft',
  boundary: 'Boundary',
  sweep: 'Sweep',
  shell: 'Shell',
  draft: 'Draft',
  linear_pattern: 'Linear Pattern',
  circular_pattern: 'Circular Pattern',
  mirror: 'Mirror',
  plane: 'Plane',
  import: 'Imported',
  delete_face: 'Delete Face',
  offset_face: 'Offset Face',
  move_face: 'Move Face',
  resize_hole: 'Resize Hole',
  thread: 'Thread',
};

// Number of active features: all without a rollback, none at "@start", up
// to and including the named feature, all when the name is not found.
export function rollbackIndex(doc: DocumentLike): number {
  const n = doc.features.length;
  if (doc.rollback === undefined || doc.rollback === null) return n;
  if (doc.rollback === kRollbackStart) return 0;
  const i = doc.features.findIndex((f) => f.id === doc.rollback);
  return i < 0 ? n : i + 1;
}

export function featureLabel(kind: string): string {
  const known = Object.prototype.hasOwnProperty.call(featureLabels, kind) ? featureLabels[kind] : undefined;
  if (known !== undefined) return known;
  return kind
    .split('_')
    .map((w) => (w === '' ? w : w[0].toUpperCase() + w.slice(1)))
    .join(' ');
}

// The label of default feature names ("Linear pattern 2"): the kind label
// with every word after the first in lower case, which is how the program
// itself names the features it adds or loads without a name. Names made
// here and there must read alike, since a part mixes both.
export function featureNameLabel(kind: string): string {
  const [first, ...rest] = featureLabel(kind).split(' ');
  return [first, ...rest.map((w) => w.toLowerCase())].join(' ');
}

function ownName(f: FeatureLike): string | null {
  return typeof f.name === 'string' && f.name !== '' ? f.name : null;
}

export function featureDisplayName(doc: DocumentLike, feature: FeatureLike): string {
  const own = ownName(feature);
  if (own !== null) return own;
  let n = 0;
  for (const f of doc.features) {
    if (f.type === feature.type) ++n;
    if (f === feature || f.id === feature.id) break;
  }
  return `${featureNameLabel(feature.type)} ${Math.max(1, n)}`;
}

export function featureDisplayNames(doc: DocumentLike): Map<string, string> {
  const counts = new Map<string, number>();
  const out = new Map<string, string>();
  for (const f of doc.features) {
    const k = (counts.get(f.type) ?? 0) + 1;
    counts.set(f.type, k);
    out.set(f.id, ownName(f) ?? `${featureNameLabel(f.type)} ${k}`);
  }
  return out;
}

export function newFeatureName(doc: DocumentLike, kind: string): string {
  const taken = new Set(featureDisplayNames(doc).values());
  let k = doc.features.filter((f) => f.type === kind).length + 1;
  const label = featureNameLabel(kind);
  while (taken.has(`${label} ${k}`)) ++k;
  return `${label} ${k}`;
}

// A letter or underscore, then letters, digits and underscores (ASCII).
export function isIdentifier(text: string): boolean {
  return /^[A-Za-z_][A-Za-z0-9_]*$/.test(text);
}

const partSourceMethods = [
  'newPart', 'getDocument', 'applyOperations', 'undo', 'redo', 'savePart', 'exportModel', 'onModelChanged',
] as const;

// Whether a model source edits parts: it offers all the part methods.
export function isPartSource(source: unknown): boolean {
  if (typeof source !== 'object' || source === null) return false;
  const s = source as Record<string, unknown>;
  return partSourceMethods.every((m) => typeof s[m] === 'function');
}

// A feature's status message as the designer reads it: the back end's
// element-id lists ("filleted 2 edge(s): [16, 19]") name elements of one
// rebuild, which mean nothing on the screen, so they are left out, and a
// counted "(s)" plural is written out ("2 edges", "1 face").
export function featureMessageText(message: string): string {
  return message
    .replace(/\b(edges?|faces?|edge\(s\)|face\(s\)|vertex|vertices|vertex\(es\)|selection|chain):?\s*\[\d+(?:,\s*\d+)*\]/g, '$1')
    .replace(/\b(\d+) (\w+)\(s\)/g, (_, n: string, word: string) => `${n} ${word}${n === '1' ? '' : 's'}`)
    .replace(/\s{2,}/g, ' ')
    .trim();
}
