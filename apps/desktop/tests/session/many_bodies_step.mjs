// A STEP file of many separate solids, written here so that the suite and
// the window benchmarks need no outside files: a grid of bodies, boxes and
// cylinders in turn (a cylinder's round faces give the display meshes of
// a real assembly's pins and bolts, a box's flat ones its plates), each a
// closed B-rep of planes, lines, circles and one cylinder with a seam.
//
//   const text = manyBodiesStep(500);          // the file's text
//   writeFileSync(path, text);
//
// Body i stands at grid cell (i % side, i / side) of a 14 mm pitch; box
// sides and cylinder radii vary a little with i so that no two bodies are
// the same mesh. `bodyOf(i, count)` tells where body i of a file of
// `count` bodies stands and what it measures.

const pitch = 14;

function kindOf(i) {
  return i % 2 === 0 ? 'box' : 'cylinder';
}

function sizeOf(i) {
  const k = (i * 7) % 5;
  return { a: 8 + k * 0.5, b: 6 + ((i * 3) % 4) * 0.5, c: 5 + (i % 3), r: 3 + k * 0.25, h: 6 + (i % 4) };
}

function cornerOf(i, count) {
  const side = Math.ceil(Math.sqrt(count));
  return [(i % side) * pitch, Math.floor(i / side) * pitch, 0];
}

// Body i's kind, exact volume, the centre of its top face and that face's
// area.
export function bodyOf(i, count) {
  const s = sizeOf(i);
  const [x, y] = cornerOf(i, count);
  if (kindOf(i) === 'box') return { kind: 'box', volume: s.a * s.b * s.c, topCentre: [x + s.a / 2, y + s.b / 2, s.c], topArea: s.a * s.b };
  return { kind: 'cylinder', volume: Math.PI * s.r * s.r * s.h, topCentre: [x + s.r, y + s.r, s.h], topArea: Math.PI * s.r * s.r };
}

// Numbers as STEP reals: always with a decimal point.
function real(x) {
  const t = Number(x.toPrecision(15)).toString();
  if (/[eE]/.test(t)) return t.replace(/^(-?\d+)(e)/i, '$1.$2').toUpperCase();
  return t.includes('.') ? t : `${t}.`;
}

class Entities {
  constructor() {
    this.lines = [];
    this.next = 1;
  }
  add(text) {
    const id = this.next++;
    this.lines.push(`#${id} = ${text};`);
    return id;
  }
  point(p) {
    return this.add(`CARTESIAN_POINT('', (${p.map(real).join(', ')}))`);
  }
  direction(d) {
    return this.add(`DIRECTION('', (${d.map(real).join(', ')}))`);
  }
  placement(origin, axis, ref) {
    return this.add(`AXIS2_PLACEMENT_3D('', #${this.point(origin)}, #${this.direction(axis)}, #${this.direction(ref)})`);
  }
  vertex(p) {
    return this.add(`VERTEX_POINT('', #${this.point(p)})`);
  }
  // A straight edge from vertex a (at pa) to vertex b (at pb).
  lineEdge(a, pa, b, pb) {
    const d = [pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]];
    const length = Math.hypot(...d);
    const unit = d.map((x) => x / length);
    const vector = this.add(`VECTOR('', #${this.direction(unit)}, ${real(length)})`);
    const line = this.add(`LINE('', #${this.point(pa)}, #${vector})`);
    return this.add(`EDGE_CURVE('', #${a}, #${b}, #${line}, .T.)`);
  }
  face(surface, loops, sense = '.T.') {
    const bounds = loops.map((edges, k) => {
      const oriented = edges.map(([edge, forward]) => `#${this.add(`ORIENTED_EDGE('', *, *, #${edge}, ${forward ? '.T.' : '.F.'})`)}`);
      const loop = this.add(`EDGE_LOOP('', (${oriented.join(', ')}))`);
      return `#${this.add(`${k === 0 ? 'FACE_OUTER_BOUND' : 'FACE_BOUND'}('', #${loop}, .T.)`)}`;
    });
    return this.add(`ADVANCED_FACE('', (${bounds.join(', ')}), #${surface}, ${sense})`);
  }
  plane(origin, normal, ref) {
    return this.add(`PLANE('', #${this.placement(origin, normal, ref)})`);
  }
  solid(faces) {
    const shell = this.add(`CLOSED_SHELL('', (${faces.map((f) => `#${f}`).join(', ')}))`);
    return this.add(`MANIFOLD_SOLID_BREP('', #${shell})`);
  }
}

function box(e, [x, y, z], { a, b, c }) {
  const p = [];
  for (let k = 0; k < 8; ++k) p.push([x + (k & 1 ? a : 0), y + (k & 2 ? b : 0), z + (k & 4 ? c : 0)]);
  const v = p.map((q) => e.vertex(q));
  const edges = new Map();
  const edge = (i, j) => {
    const key = `${Math.min(i, j)}-${Math.max(i, j)}`;
    if (!edges.has(key)) {
      const [s, t] = i < j ? [i, j] : [j, i];
      edges.set(key, { id: e.lineEdge(v[s], p[s], v[t], p[t]), from: s });
    }
    const found = edges.get(key);
    return [found.id, found.from === i];
  };
  // Each face's corners counter-clockwise seen from outside, with its
  // outward normal and a direction along its first side.
  const faces = [
    [[0, 2, 3, 1], [0, 0, -1], [0, 1, 0]],
    [[4, 5, 7, 6], [0, 0, 1], [1, 0, 0]],
    [[0, 1, 5, 4], [0, -1, 0], [1, 0, 0]],
    [[2, 6, 7, 3], [0, 1, 0], [0, 0, 1]],
    [[0, 4, 6, 2], [-1, 0, 0], [0, 0, 1]],
    [[1, 3, 7, 5], [1, 0, 0], [0, 1, 0]],
  ];
  const ids = faces.map(([corners, normal, ref]) => {
    const loop = corners.map((k, n) => edge(k, corners[(n + 1) % 4]));
    return e.face(e.plane(p[corners[0]], normal, ref), [loop]);
  });
  return e.solid(ids);
}

function cylinder(e, [x, y, z], { r, h }) {
  const cx = x + r;
  const cy = y + r;
  const bottom = [cx + r, cy, z];
  const top = [cx + r, cy, z + h];
  const vb = e.vertex(bottom);
  const vt = e.vertex(top);
  const circle = (at) => {
    const c = e.add(`CIRCLE('', #${e.placement([cx, cy, at], [0, 0, 1], [1, 0, 0])}, ${real(r)})`);
    return c;
  };
  const cb = e.add(`EDGE_CURVE('', #${vb}, #${vb}, #${circle(z)}, .T.)`);
  const ct = e.add(`EDGE_CURVE('', #${vt}, #${vt}, #${circle(z + h)}, .T.)`);
  const seam = e.lineEdge(vb, bottom, vt, top);
  const side = e.add(`CYLINDRICAL_SURFACE('', #${e.placement([cx, cy, z], [0, 0, 1], [1, 0, 0])}, ${real(r)})`);
  return e.solid([
    e.face(e.plane([cx, cy, z], [0, 0, -1], [1, 0, 0]), [[[cb, false]]]),
    e.face(e.plane([cx, cy, z + h], [0, 0, 1], [1, 0, 0]), [[[ct, true]]]),
    e.face(side, [
      [
        [cb, true],
        [seam, true],
        [ct, false],
        [seam, false],
      ],
    ]),
  ]);
}

// The text of a STEP file (AP214, millimetres) holding `count` solids.
export function manyBodiesStep(count, name = 'many-bodies') {
  const e = new Entities();
  const context = e.add('APPLICATION_CONTEXT(\'core data for automotive mechanical design processes\')');
  e.add(`APPLICATION_PROTOCOL_DEFINITION('international standard', 'automotive_design', 2000, #${context})`);
  const productContext = e.add(`PRODUCT_CONTEXT('', #${context}, 'mechanical')`);
  const product = e.add(`PRODUCT('${name}', '${name}', '', (#${productContext}))`);
  const formation = e.add(`PRODUCT_DEFINITION_FORMATION('', '', #${product})`);
  const definitionContext = e.add(`PRODUCT_DEFINITION_CONTEXT('part definition', #${context}, 'design')`);
  const definition = e.add(`PRODUCT_DEFINITION('design', '', #${formation}, #${definitionContext})`);
  const shape = e.add(`PRODUCT_DEFINITION_SHAPE('', '', #${definition})`);
  const length = e.add('( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )');
  const angle = e.add('( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) )');
  const solidAngle = e.add('( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() )');
  const uncertainty = e.add(`UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07), #${length}, 'distance_accuracy_value', 'confusion accuracy')`);
  const representationContext = e.add(
    `( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#${uncertainty})) GLOBAL_UNIT_ASSIGNED_CONTEXT((#${length}, #${angle}, #${solidAngle})) REPRESENTATION_CONTEXT('Context #1', '3D Context with UNIT and UNCERTAINTY') )`,
  );
  const solids = [];
  for (let i = 0; i < count; ++i) {
    const at = cornerOf(i, count);
    solids.push(kindOf(i) === 'box' ? box(e, at, sizeOf(i)) : cylinder(e, at, sizeOf(i)));
  }
  const origin = e.placement([0, 0, 0], [0, 0, 1], [1, 0, 0]);
  const representation = e.add(`ADVANCED_BREP_SHAPE_REPRESENTATION('', (${[origin, ...solids].map((s) => `#${s}`).join(', ')}), #${representationContext})`);
  e.add(`SHAPE_DEFINITION_REPRESENTATION(#${shape}, #${representation})`);
  return [
    'ISO-10303-21;',
    'HEADER;',
    "FILE_DESCRIPTION(('many separate solids'), '2;1');",
    `FILE_NAME('${name}.step', '2026-01-01T00:00:00', (''), (''), '', '', '');`,
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));",
    'ENDSEC;',
    'DATA;',
    ...e.lines,
    'ENDSEC;',
    'END-ISO-10303-21;',
    '',
  ].join('\n');
}
