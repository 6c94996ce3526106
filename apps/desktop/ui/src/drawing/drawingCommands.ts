// The drawing commands the ribbon, palette, keyboard and native menu run,
// the commands that stay on while a sheet covers the viewport, and the
// drawing twins of the part's file and history commands.
import type { UiStore } from '../store/uiStore';
import { activeModel } from '../store/uiStore';
import type { CommandRecord } from '../workbench/commands';
import { detailViewOp, sectionViewOp, sheetMember, type DrawingController, type DrawingFormat } from './drawingController';
import { asDrawingState, kOrientations, orientationName, type DrawingPick, type DrawingTool, type SymbolKind } from './drawingModel';

export const kOpenDrawingFirst = 'Open or create a drawing first';
export const kSelectViewFirst = 'Select a view on the sheet first';
export const kOnlyAssemblyDrawings = 'Only for drawings of assemblies';
export const kOpenSourceFirst = 'Open a part, an assembly or a STEP model first';

export interface DrawingCommandContext {
  controller: DrawingController;
  store: UiStore;
  // Whether the window can start work (the viewport is there, nothing busy).
  ready: boolean;
  openDialog(dialog: 'newDrawing' | 'drawingExport'): void;
  openRightPanel(): void;
}

const kExportKeywords: Readonly<Record<DrawingFormat, string[]>> = {
  pdf: ['pdf', 'export', 'print'],
  dxf: ['dxf', 'export', 'cad cam laser'],
  svg: ['svg', 'export', 'vector'],
};

export function drawingCommands(ctx: DrawingCommandContext): CommandRecord[] {
  const { controller, store } = ctx;
  const s = store.getState();
  const active = activeModel(s);
  const drawingId = active?.kind === 'drawing' ? active.modelId : null;
  const state = drawingId ? asDrawingState(s.drawings[drawingId]) : null;
  const tool = s.drawingTool as DrawingTool;
  const selection = s.drawingSelection as DrawingPick | null;
  const selectedView = drawingId && selection?.kind === 'view' ? selection.id : null;
  const isAssembly = state?.sourceKind === 'assembly';
  const current = drawingId ? s.drawingSheet[drawingId] : undefined;
  const onSheet = () => (state ? sheetMember(state, current) : {});

  const list: CommandRecord[] = [];
  const add = (c: Omit<CommandRecord, 'group'> & { group?: string }, needs: { view?: boolean; assembly?: boolean } = {}) => {
    let record: CommandRecord = { group: 'Drawing', ...c };
    if (!drawingId) record = { ...record, disabled: true, disabledReason: kOpenDrawingFirst };
    else if (needs.assembly && !isAssembly) record = { ...record, disabled: true, disabledReason: kOnlyAssemblyDrawings };
    else if (needs.view && !selectedView) record = { ...record, disabled: true, disabledReason: kSelectViewFirst };
    list.push(record);
  };
  const apply = (ops: unknown[], label: string) => {
    if (drawingId) void controller.apply(drawingId, ops, { label });
  };
  const toggleTool = (next: DrawingTool) => {
    const same = JSON.stringify(tool) === JSON.stringify(next);
    store.setDrawingTool(same ? { kind: 'select' } : next);
  };
  const symbol = (kind: SymbolKind) => toggleTool({ kind: 'symbol', symbol: kind });
  const symbolOn = (kind: SymbolKind) => tool.kind === 'symbol' && tool.symbol === kind;

  const source = controller.newDrawingSource();
  list.push({
    id: 'drawing.new',
    title: 'New Drawing…',
    group: 'Drawing',
    keywords: ['drawing', '2d', 'sheet', 'blueprint', 'detailing', 'engineering drawing', 'make drawing from part'],
    hint: source ? `2D drawing of ${source.name}` : 'Make a 2D drawing of the active part, assembly or STEP model',
    ...(!ctx.ready || !source ? { disabled: true, disabledReason: kOpenSourceFirst } : {}),
    run: () => ctx.openDialog('newDrawing'),
  });
  for (const o of kOrientations) {
    const name = orientationName(o);
    add({
      id: `drawing.view.${o}`,
      title: `Add ${name} View`,
      keywords: ['view', 'projected view', 'standard view', o],
      run: () => apply([{ op: 'add_view', view: { type: 'standard', orientation: o, ...onSheet() } }], 'Could not add the view'),
    });
  }
  add(
    {
      id: 'drawing.detail',
      title: 'Detail View',
      keywords: ['detail', 'enlarged', 'zoom', 'magnify'],
      hint: 'Enlarge the middle of the selected view (2×)',
      run: () => {
        const op = state && selectedView ? detailViewOp(state, selectedView) : null;
        if (op) apply([op], 'Could not add the detail view');
      },
    },
    { view: true },
  );
  add(
    {
      id: 'drawing.section',
      title: 'Section View',
      keywords: ['section', 'cut', 'cross section', 'hatch'],
      hint: 'Cut the selected view through its middle',
      run: () => {
        const op = state && selectedView ? sectionViewOp(state, selectedView) : null;
        if (op) apply([op], 'Could not add the section view');
      },
    },
    { view: true },
  );
  add({
    id: 'drawing.autoDimension',
    title: 'Auto Dimension',
    keywords: ['dimension', 'auto', 'overall size', 'holes'],
    hint: 'Overall sizes, hole diameters and positions, radii',
    run: () => apply([{ op: 'auto_dimension' }], 'Auto dimension failed'),
  });
  add({
    id: 'drawing.dimension',
    title: 'Smart Dimension',
    keywords: ['dimension', 'measure', 'smart dimension', 'distance', 'diameter', 'radius', 'angle'],
    hint: 'Pick edges, circles or arcs to dimension',
    checked: tool.kind === 'dimension',
    run: () => store.setDrawingTool(tool.kind === 'dimension' ? { kind: 'select' } : { kind: 'dimension', refs: [] }),
  });
  add({
    id: 'drawing.note',
    title: 'Note',
    keywords: ['note', 'text', 'annotation', 'label'],
    hint: 'Place a text note on the sheet',
    checked: tool.kind === 'note',
    run: () => toggleTool({ kind: 'note' }),
  });
  add({
    id: 'drawing.ordinate',
    title: 'Ordinate Dimensions',
    keywords: ['ordinate', 'baseline', 'datum dimensions', 'coordinate dimensions'],
    hint: 'Pick an origin, then points; Enter adds ordinates from the origin',
    checked: tool.kind === 'ordinate',
    run: () => toggleTool({ kind: 'ordinate', refs: [] }),
  });
  add({
    id: 'drawing.datum',
    title: 'Datum Feature',
    keywords: ['datum', 'gd&t', 'gdt', 'reference'],
    hint: 'Pick the datum feature edge',
    checked: symbolOn('datum'),
    run: () => symbol('datum'),
  });
  add({
    id: 'drawing.gdt',
    title: 'Geometric Tolerance',
    keywords: ['gd&t', 'gdt', 'feature control frame', 'flatness', 'perpendicularity', 'position', 'tolerance'],
    hint: 'Feature control frame on an edge (select a dimension to attach one to it)',
    checked: symbolOn('gdt'),
    run: () => symbol('gdt'),
  });
  add({
    id: 'drawing.finish',
    title: 'Surface Finish',
    keywords: ['surface finish', 'roughness', 'ra', 'texture'],
    hint: 'Surface texture symbol on an edge',
    checked: symbolOn('finish'),
    run: () => symbol('finish'),
  });
  add({
    id: 'drawing.sheet.add',
    title: 'Add Sheet',
    keywords: ['sheet', 'page', 'multi sheet', 'second sheet'],
    hint: 'Add a sheet to the drawing',
    run: () => void addSheet(controller, store, drawingId),
  });
  add(
    {
      id: 'drawing.balloon',
      title: 'Balloon',
      keywords: ['balloon', 'item number', 'callout'],
      hint: 'Pick an edge of a component',
      checked: symbolOn('balloon'),
      run: () => symbol('balloon'),
    },
    { assembly: true },
  );
  add(
    {
      id: 'drawing.autoBalloon',
      title: 'Auto Balloon',
      keywords: ['balloon', 'auto balloon', 'item numbers'],
      hint: 'One balloon per BOM item on the selected (or isometric) view',
      run: () => apply([{ op: 'auto_balloon', ...(selectedView ? { view: selectedView } : {}) }], 'Auto balloon failed'),
    },
    { assembly: true },
  );
  add(
    {
      id: 'drawing.bomTable',
      title: 'BOM Table',
      keywords: ['bom', 'bill of materials', 'parts list', 'table'],
      hint: 'Bill of materials above the title block',
      run: () => apply([{ op: 'add_annotation', annotation: { type: 'bom_table', ...onSheet() } }], 'Could not add the BOM table'),
    },
    { assembly: true },
  );
  add(
    {
      id: 'drawing.exploded',
      title: 'Exploded View',
      keywords: ['exploded', 'explode', 'assembly view'],
      hint: 'An exploded isometric view of the assembly',
      run: () =>
        apply([{ op: 'add_view', view: { type: 'standard', orientation: 'iso', explode: 1, ...onSheet() } }], 'Could not add the exploded view'),
    },
    { assembly: true },
  );
  add({
    id: 'drawing.titleBlock',
    title: 'Title Block',
    keywords: ['title block', 'part number', 'material', 'author', 'revision'],
    hint: 'Edit the title block fields',
    run: () => {
      store.setDrawingSelection(null);
      ctx.openRightPanel();
    },
  });
  add({
    id: 'drawing.save',
    title: 'Save drawing',
    group: 'File',
    keywords: ['save', 'lvdrw'],
    hint: 'Save the drawing (.lvdrw)',
    run: () => drawingId && void controller.save(drawingId),
  });
  add({
    id: 'drawing.saveAs',
    title: 'Save drawing as…',
    group: 'File',
    keywords: ['save as', 'lvdrw'],
    run: () => drawingId && void controller.save(drawingId, true),
  });
  add({
    id: 'drawing.export',
    title: 'Export drawing…',
    group: 'File',
    keywords: ['export', 'pdf', 'dxf', 'svg', 'print'],
    hint: 'PDF, DXF or SVG',
    run: () => ctx.openDialog('drawingExport'),
  });
  for (const f of ['pdf', 'dxf', 'svg'] as const) {
    add({
      id: `drawing.export.${f}`,
      title: `Export ${f.toUpperCase()}`,
      group: 'File',
      keywords: kExportKeywords[f],
      run: () => drawingId && void controller.exportDrawing(drawingId, f),
    });
  }
  add({ id: 'drawing.undo', title: 'Undo', group: 'Edit', run: () => drawingId && void controller.undo(drawingId) });
  add({ id: 'drawing.redo', title: 'Redo', group: 'Edit', run: () => drawingId && void controller.redo(drawingId) });
  return list;
}

// Adds a sheet and makes the new last sheet current.
export async function addSheet(controller: DrawingController, store: UiStore, drawingId: string | null): Promise<void> {
  if (!drawingId) return;
  if (!(await controller.apply(drawingId, [{ op: 'add_sheet' }], { label: 'Could not add a sheet' }))) return;
  const state = controller.state(drawingId);
  const sheets = state?.sheets ?? [];
  if (sheets.length > 0) store.setDrawingSheet(drawingId, sheets[sheets.length - 1].id);
}

const kSheetExceptions = new Set(['view.touchMode', 'view.toggleProjection', 'view.fullScreen']);
const kSheetExcluded = new Set(['edit.delete', 'edit.repeat', 'app.escape', 'confirm.toPointer', 'feature.rename']);

// Whether a command stays on while a drawing sheet covers the viewport.
export function appliesOnDrawingSheet(id: string): boolean {
  if (kSheetExceptions.has(id)) return true;
  if (kSheetExcluded.has(id)) return false;
  return !['view.', 'display.', 'select.', 'inspect.'].some((p) => id.startsWith(p));
}

const kDrawingTwins: Readonly<Record<string, string>> = {
  'part.save': 'drawing.save',
  'part.saveAs': 'drawing.saveAs',
  'part.export': 'drawing.export',
  'edit.undo': 'drawing.undo',
  'edit.redo': 'drawing.redo',
};

// The drawing command a menu item of the part runs while a drawing is active.
export function drawingTwin(id: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(kDrawingTwins, id) ? kDrawingTwins[id] : undefined;
}
