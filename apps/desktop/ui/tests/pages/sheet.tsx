// Test page of the drawing sheet canvas alone: a synthetic A0 sheet of many
// dimensions (six items each: two extension lines, the dimension line, two
// arrowheads and the value), for the sheet's speed benchmark.
import '../../src/theme/page.css';
import { createRoot } from 'react-dom/client';
import type { LaidOutSheet, SheetItem } from '../../src/drawing/drawingModel';
import { SheetCanvas } from '../../src/drawing/SheetCanvas';
import { hitTest } from '../../src/drawing/sheetGeometry';

declare global {
  interface Window {
    lvShowSheet?: (dimensions: number) => Promise<number>;
    lvHitTest?: (x: number, y: number) => unknown;
    lvDragged?: number;
  }
}

function syntheticSheet(n: number): LaidOutSheet {
  const items: SheetItem[] = [];
  const cols = Math.ceil(Math.sqrt(n * 1.4));
  for (let i = 0; i < n; i++) {
    const x = 20 + (i % cols) * (1130 / cols);
    const y = 20 + Math.floor(i / cols) * (780 / Math.ceil(n / cols));
    const w = 1130 / cols - 4;
    const dim = `d${i}`;
    items.push(
      { k: 'line', a: [x, y], b: [x, y + 6], layer: 'dim', dim, view: 'v1' },
      { k: 'line', a: [x + w, y], b: [x + w, y + 6], layer: 'dim', dim, view: 'v1' },
      { k: 'line', a: [x, y + 5], b: [x + w, y + 5], layer: 'dim', dim, view: 'v1' },
      { k: 'fill', pts: [[x, y + 5], [x + 2, y + 5.4], [x + 2, y + 4.6]], dim, view: 'v1' },
      { k: 'fill', pts: [[x + w, y + 5], [x + w - 2, y + 5.4], [x + w - 2, y + 4.6]], dim, view: 'v1' },
      { k: 'text', p: [x + w / 2, y + 6], h: 2.5, text: String(Math.round(w * 100) / 100), anchor: 'middle', dim, view: 'v1' },
    );
  }
  return { id: 's1', index: 0, width: 1189, height: 841, items, views: [{ id: 'v1', min: [0, 0], max: [1189, 841], anchor: [0, 0], position: [0, 0], scale: 1 }], dimensions: [] };
}

const root = createRoot(document.getElementById('root')!);
let sheet: LaidOutSheet | null = null;

window.lvShowSheet = (n) =>
  new Promise((resolve) => {
    sheet = syntheticSheet(n);
    const t0 = performance.now();
    root.render(
      <SheetCanvas
        sheet={sheet}
        fitKey={`bench:${n}`}
        tool="select"
        selection={null}
        picked={null}
        onClick={() => undefined}
        onDragEnd={() => {
          window.lvDragged = (window.lvDragged ?? 0) + 1;
        }}
      />,
    );
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
  });

window.lvHitTest = (x, y) => (sheet ? hitTest(sheet, [x, y], 1) : null);
document.body.dataset.lvReady = '1';
