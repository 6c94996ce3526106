// The feature catalogue: every feature type's label, one-line hint and the
// extra words the palette and the toolbox search. Labels and the creatable
// order live with the other feature-name rules in lib/features.
import { creatableFeatureKinds, featureLabel } from '../lib/features';

export interface CatalogueEntry {
  type: string;
  label: string;
  hint: string;
  keywords: readonly string[];
}

const entries: Readonly<Record<string, { hint: string; keywords: readonly string[] }>> = {
  sketch: { hint: 'Draw and constrain 2D geometry on a plane or a planar face', keywords: ['profile', '2d', 'drawing', 'plane', 'constraint', 'dimension'] },
  extrude: { hint: 'Pull a sketch into a solid, or cut with it', keywords: ['boss', 'pad', 'pocket', 'extrusion', 'cut'] },
  revolve: { hint: 'Spin a sketch around an axis', keywords: ['lathe', 'turn', 'revolution'] },
  box: { hint: 'Rectangular block primitive', keywords: ['cube', 'block', 'primitive'] },
  cylinder: { hint: 'Cylinder primitive along X, Y or Z', keywords: ['rod', 'shaft', 'primitive'] },
  sphere: { hint: 'Sphere primitive', keywords: ['ball', 'primitive'] },
  hole: {
    hint: 'Standard holes: tapped, clearance, counterbore, countersink or plain drilled holes at one or more points',
    keywords: ['drill', 'counterbore', 'countersink', 'counterdrill', 'bore', 'hole wizard', 'tapped', 'tap', 'clearance', 'screw', 'bolt', 'metric', 'unc', 'unf', 'iso'],
  },
  thread: {
    hint: 'Cosmetic or modeled thread on a cylindrical face (hole wall or shaft)',
    keywords: ['thread', 'tap', 'screw thread', 'cosmetic thread', 'helix', 'metric', 'unc', 'unf', 'bolt', 'external thread', 'internal thread'],
  },
  fillet: { hint: 'Round edges', keywords: ['round', 'radius', 'blend'] },
  chamfer: { hint: 'Bevel edges', keywords: ['bevel', 'edge break'] },
  loft: { hint: 'Blend between two or more section sketches, in order', keywords: ['blend', 'skin', 'transition', 'lofted boss', 'sections'] },
  boundary: {
    hint: 'Solid through ordered section sketches, optionally shaped by guide curves and end conditions',
    keywords: ['boundary surface', 'guide curves', 'sections', 'blend', 'skin', 'g2', 'curvature', 'tangent'],
  },
  sweep: { hint: 'Carry a profile sketch along a path or a helix', keywords: ['pipe', 'spring', 'thread', 'helix', 'path', 'coil', 'tube'] },
  shell: { hint: 'Hollow the body to a wall thickness, optionally removing faces', keywords: ['hollow', 'thin wall', 'enclosure', 'case', 'wall thickness'] },
  draft: { hint: 'Tilt faces by an angle for mold release', keywords: ['taper', 'mold', 'draft angle', 'release', 'casting'] },
  linear_pattern: { hint: 'Repeat features along a direction', keywords: ['array', 'repeat', 'rectangular pattern'] },
  circular_pattern: { hint: 'Repeat features around an axis', keywords: ['polar array', 'radial', 'repeat', 'bolt circle'] },
  mirror: { hint: 'Mirror features across a plane', keywords: ['symmetry', 'reflect'] },
  plane: { hint: 'Reference plane (offset from a standard plane or a face)', keywords: ['datum', 'work plane', 'reference geometry', 'construction plane'] },
  import: { hint: 'Solids read from a STEP file (stored in the part)', keywords: ['step', 'stp', 'import', 'dumb solid', 'base body'] },
  delete_face: {
    hint: 'Remove faces and heal the body: fillets, chamfers, holes or bosses disappear',
    keywords: ['remove', 'defeature', 'heal', 'patch', 'remove fillet', 'remove hole', 'simplify', 'direct edit'],
  },
  offset_face: {
    hint: 'Push or pull faces along their normals (positive adds material, holes shrink)',
    keywords: ['press pull', 'push pull', 'thicken', 'grow', 'direct edit', 'move face offset'],
  },
  move_face: { hint: 'Translate faces, or every face of a feature (a boss, a hole)', keywords: ['translate', 'shift', 'reposition', 'move feature', 'direct edit'] },
  resize_hole: {
    hint: 'Set the diameter of hole walls or bosses (cylindrical faces)',
    keywords: ['diameter', 'enlarge hole', 'clearance', 'tap drill', 'radius', 'direct edit'],
  },
};

export function catalogueEntry(type: string): CatalogueEntry {
  const e = Object.prototype.hasOwnProperty.call(entries, type) ? entries[type] : undefined;
  return { type, label: featureLabel(type), hint: e?.hint ?? '', keywords: e?.keywords ?? [] };
}

// The types a user can add, in menu order.
export const creatableCatalogue: readonly CatalogueEntry[] = creatableFeatureKinds.map(catalogueEntry);
