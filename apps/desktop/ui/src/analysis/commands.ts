// The Inspect commands: each toggles its tool panel and is checked while
// that panel is open; all of them need an open model.
import { type CommandRecord, kOpenModelFirst } from '../workbench/commands';

export type AnalysisPanel = 'measure' | 'check' | 'surface' | 'mass';

export interface AnalysisCommandContext {
  hasModel: boolean;
  toolPanel: string | null;
  setToolPanel(panel: AnalysisPanel | null): void;
}

const kRows: readonly { panel: AnalysisPanel; title: string; keywords: string[]; hint: string }[] = [
  { panel: 'measure', title: 'Measure', keywords: ['distance', 'length', 'area', 'dimension'], hint: 'Edge length and face area of the selection' },
  {
    panel: 'check',
    title: 'Design check',
    keywords: ['dfm', 'manufacturability', 'wall thickness', 'thin wall', 'overhang', 'undercut', 'draft', 'cnc', '3d print',
      'injection molding', 'sheet metal', 'heat map', 'holes', 'analysis'],
    hint: 'Can it be made? Walls, holes, corners, overhangs for CNC, 3D printing, molding and sheet metal',
  },
  {
    panel: 'surface',
    title: 'Surface analysis',
    keywords: ['class a', 'zebra', 'curvature', 'comb', 'continuity', 'g1', 'g2', 'tangent', 'ripple', 'surface quality', 'analysis'],
    hint: 'Zebra stripes, curvature map and combs, and an edge-continuity (G0 / G1 / G2) report',
  },
  { panel: 'mass', title: 'Mass properties', keywords: ['volume', 'weight', 'density', 'bounding box', 'physical properties'], hint: 'Volume, mass and bounding box' },
];

export function analysisCommands(ctx: AnalysisCommandContext): CommandRecord[] {
  return kRows.map((r) => ({
    id: `inspect.${r.panel}`,
    title: r.title,
    group: 'Inspect',
    keywords: r.keywords,
    hint: r.hint,
    checked: ctx.toolPanel === r.panel,
    ...(ctx.hasModel ? {} : { disabled: true, disabledReason: kOpenModelFirst }),
    run: () => ctx.setToolPanel(ctx.toolPanel === r.panel ? null : r.panel),
  }));
}
