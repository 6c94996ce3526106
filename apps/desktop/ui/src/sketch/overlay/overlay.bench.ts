// The sketch overlay's redraw of a large sketch: 2,000 entities (400
// rectangles, 200 circles, 200 arcs) with 1,000 relations and 200
// dimensions, goal < 16 ms per redraw. A camera move redraws with the region
// loops kept; a change of geometry recomputes them. Run with `npm run bench`.
import { bench, describe } from 'vitest';
import { basePlaneFrame } from '../geometry';
import { SketchEditor } from '../SketchEditor';
import type { SketchConstraint, SketchDimension, SketchEntity } from '../types';
import { buildOverlay, type OverlayView } from './overlayModel';
import { projectionFromCamera } from './projection';

const entities: SketchEntity[] = [];
const constraints: SketchConstraint[] = [];
const dimensions: SketchDimension[] = [];
for (let i = 0; i < 400; ++i) {
  const x = (i % 20) * 30;
  const y = Math.floor(i / 20) * 30;
  const p = (dx: number, dy: number): [number, number] => [x + dx, y + dy];
  entities.push(
    { id: `a${i}`, type: 'line', start: p(0, 0), end: p(20, 0) },
    { id: `b${i}`, type: 'line', start: p(20, 0), end: p(20, 12) },
    { id: `c${i}`, type: 'line', start: p(20, 12), end: p(0, 12) },
    { id: `d${i}`, type: 'line', start: p(0, 12), end: p(0, 0) },
  );
  constraints.push({ id: `kh${i}`, type: 'horizontal', refs: [`a${i}`] }, { id: `kv${i}`, type: 'vertical', refs: [`b${i}`] });
  if (i < 200) dimensions.push({ id: `dl${i}`, type: 'length', refs: [`a${i}`], value: 20 });
}
for (let i = 0; i < 200; ++i) {
  const x = 700 + (i % 10) * 30;
  const y = Math.floor(i / 10) * 30;
  entities.push({ id: `o${i}`, type: 'circle', center: [x, y], radius: 8 });
  entities.push({ id: `r${i}`, type: 'arc', center: [x, y], start: [x + 12, y], end: [x, y + 12] });
  constraints.push({ id: `ke${i}`, type: 'concentric', refs: [`o${i}`, `r${i}`] });
}
const state = new SketchEditor({ frame: basePlaneFrame('XY'), entities, constraints, dimensions }, () => Promise.reject(new Error('offline')), () => Promise.reject(new Error('offline'))).getState();
const view: OverlayView = {
  frame: basePlaneFrame('XY'),
  width: 1600,
  height: 1000,
  pixelSize: 1,
  // A camera looking down the z axis, 1 mm per pixel.
  projection: projectionFromCamera(basePlaneFrame('XY'), [2 / 1600, 0, 0, 0, 0, 2 / 1000, 0, 0, 0, 0, -1, 0, 100 / 1600 - 1, -0.9, 0, 1], [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1], false, 1600, 1000),
  corners: [[-50, -50], [1550, -50], [1550, 950], [-50, 950]],
};

describe('sketch overlay redraw of 2,000 entities and 1,000 relations (goal < 16 ms)', () => {
  bench('camera move (regions kept)', () => {
    const d = buildOverlay(state, view);
    if (d.entities.length !== 2000 || d.glyphs.length !== 1000) throw new Error(`wrong drawing ${d.entities.length} ${d.glyphs.length}`);
  });
  bench('geometry changed (regions recomputed)', () => {
    const d = buildOverlay({ ...state, content: { ...state.content, entities: [...entities] } }, view);
    if (d.entities.length !== 2000) throw new Error('wrong drawing');
  });
});
