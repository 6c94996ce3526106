// Small drawing states for the editor's tests.
import type { DrawingState, ViewEdge } from './drawingModel';

export const line = (id: string, a: [number, number], b: [number, number], extra: Partial<ViewEdge> = {}): ViewEdge => ({
  id,
  shape: 'line',
  a,
  b,
  visible: true,
  ...extra,
});

export const round = (id: string, shape: 'circle' | 'arc', center: [number, number], radius: number): ViewEdge => ({
  id,
  shape,
  a: [center[0] + radius, center[1]],
  b: [center[0] + radius, center[1]],
  center,
  radius,
});

// One front view of a 100 × 20 rectangle with a Ø10 hole, placed at 1:1
// with its lower left corner at (100, 100) on an A3 sheet.
export function drawingState(extra: Partial<DrawingState> = {}): DrawingState {
  return {
    modelId: 'd1',
    revision: 3,
    dirty: true,
    sourceModelId: 'm1',
    document: {
      name: 'Part 1 drawing',
      sheet: { size: 'A3', orientation: 'landscape', scale: 1, projection: 'first-angle' },
      titleBlock: { title: 'Part 1', author: '' },
      views: [{ id: 'v1', type: 'standard', orientation: 'front', position: [150, 110] }],
      dimensions: [],
      annotations: [],
    },
    sheets: [
      {
        id: 's1',
        index: 0,
        width: 420,
        height: 297,
        items: [
          { k: 'line', a: [100, 100], b: [200, 100], layer: 'visible', view: 'v1', ref: 'e1' },
          { k: 'line', a: [200, 100], b: [200, 120], layer: 'visible', view: 'v1', ref: 'e2' },
          { k: 'line', a: [200, 120], b: [100, 120], layer: 'visible', view: 'v1', ref: 'e3' },
          { k: 'circle', c: [130, 110], r: 5, layer: 'visible', view: 'v1', ref: 'c1' },
        ],
        views: [{ id: 'v1', min: [100, 100], max: [200, 120], anchor: [50, 10], position: [150, 110], scale: 1 }],
        dimensions: [],
      },
    ],
    views: [
      {
        id: 'v1',
        bbox: { min: [0, 0], max: [100, 20] },
        edges: [
          line('e1', [0, 0], [100, 0]),
          line('e2', [100, 0], [100, 20]),
          line('e3', [100, 20], [0, 20]),
          line('e4', [0, 0], [50, 20]),
          round('a1', 'arc', [80, 10], 4),
        ],
        circles: [round('c1', 'circle', [30, 10], 5)],
      },
    ],
    warnings: [],
    ...extra,
  };
}
