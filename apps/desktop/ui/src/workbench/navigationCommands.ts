// The navigation, view-step, selection and editing commands, and the
// sketch commands, built from the shell's context and actions. The shell
// assembles them into the registry with the other lists.
import type { SelectionFilter } from '../store/types';
import { type CommandRecord, kOnlyWhileSketching, kOpenModelFirst } from './commands';

export type NavTool = 'pan' | 'rotate' | 'zoom' | 'zoomArea' | 'roll';

export const navigationTools: readonly { tool: NavTool; label: string; hint: string; keywords: string[] }[] = [
  { tool: 'pan', label: 'Pan', hint: 'Drag to pan the view (hand tool). Esc to exit.', keywords: ['navigate', 'view tool', 'hand', 'move', 'scroll'] },
  { tool: 'rotate', label: 'Rotate', hint: 'Drag to rotate the view about the point under the cursor. Esc to exit.', keywords: ['navigate', 'view tool', 'orbit'] },
  { tool: 'zoom', label: 'Zoom', hint: 'Drag up to zoom in, down to zoom out. Esc to exit.', keywords: ['navigate', 'view tool', 'zoom'] },
  { tool: 'zoomArea', label: 'Zoom to Area', hint: 'Drag a box to zoom into it (Zoom Window). Esc to exit.', keywords: ['navigate', 'view tool', 'zoom window', 'box'] },
  { tool: 'roll', label: 'Roll', hint: 'Drag around the view centre to roll the view. Esc to exit.', keywords: ['navigate', 'view tool', 'roll'] },
];

// What the navigation commands read of the shell, and what they do.
export interface NavigationContext {
  hasModels: boolean;
  arrowStepDeg: number;
  activeTool: NavTool | null;
  selectionCount: number;
  // An open command dialog: its title and whether Enter commits it.
  commandDialog: { commitsOnEnter: boolean; confirm: () => void } | null;
  repeat: { title: string; run: () => void; enabled: boolean } | null;
  canRenameFeature: boolean;
  canDelete: boolean;
  magnifierOn: boolean;
  homeSaved: boolean;
  fullScreen: { available: boolean; on: boolean };
  modelCount: number;
  partOrAssemblyActive: boolean;
  selectionFilter: SelectionFilter;
  actions: {
    rotate(axis: 'vertical' | 'horizontal', degrees: number): void;
    roll(degrees: number): void;
    pan(dx: number, dy: number): void;
    zoom(factor: number): void;
    normalTo(): void;
    previousView(): void;
    zoomToSelection(): void;
    toggleTool(tool: NavTool): void;
    openOrientationMenu(): void;
    openToolbox(): void;
    selectOther(): void;
    hideUnderPointer(): void;
    showUnderPointer(): void;
    toggleVisibility(): void;
    renameFeature(): void;
    deleteSelection(): void;
    confirmToPointer(): void;
    escape(): void;
    toggleMagnifier(): void;
    homeView(): void;
    setHome(): void;
    toggleFullScreen(): void;
    cycleModel(step: 1 | -1): void;
    rebuild(force: boolean): void;
    showFilterBar(): void;
    setSelectionFilter(filter: SelectionFilter): void;
  };
}

// Not gated by open models.
const ungated = new Set([
  'view.toolbox', 'edit.repeat', 'feature.rename', 'edit.delete', 'confirm.toPointer', 'app.escape', 'view.fullScreen',
  'window.nextModel', 'window.previousModel', 'part.rebuild', 'part.forceRebuild',
]);

export function navigationCommands(ctx: NavigationContext, remembered: { filter: SelectionFilter }): CommandRecord[] {
  const a = ctx.actions;
  const step = ctx.arrowStepDeg;
  const list: CommandRecord[] = [];
  const add = (c: Omit<CommandRecord, 'group'> & { group: string }) => list.push(c);
  const rotations: [string, string, 'vertical' | 'horizontal', number][] = [
    ['view.rotateLeft', 'left', 'vertical', 1],
    ['view.rotateRight', 'right', 'vertical', -1],
    ['view.rotateUp', 'up', 'horizontal', 1],
    ['view.rotateDown', 'down', 'horizontal', -1],
  ];
  for (const [id, word, axis, sign] of rotations) {
    add({ id, title: `Rotate ${word} ${step}°`, group: 'View', hidden: true, keywords: ['arrow', 'orbit'], run: () => a.rotate(axis, sign * step) });
    add({ id: `${id}90`, title: `Rotate ${word} 90°`, group: 'View', hidden: true, keywords: ['arrow', 'orbit'], run: () => a.rotate(axis, sign * 90) });
  }
  add({ id: 'view.rollLeft', title: `Roll counter-clockwise ${step}°`, group: 'View', hidden: true, keywords: ['arrow', 'orbit'], run: () => a.roll(step) });
  add({ id: 'view.rollRight', title: `Roll clockwise ${step}°`, group: 'View', hidden: true, keywords: ['arrow', 'orbit'], run: () => a.roll(-step) });
  const pans: [string, string, number, number][] = [
    ['view.panLeft', 'Pan left', -0.1, 0],
    ['view.panRight', 'Pan right', 0.1, 0],
    ['view.panUp', 'Pan up', 0, -0.1],
    ['view.panDown', 'Pan down', 0, 0.1],
  ];
  for (const [id, title, dx, dy] of pans) add({ id, title, group: 'View', hidden: true, run: () => a.pan(dx, dy) });
  add({ id: 'view.zoomIn', title: 'Zoom in', group: 'View', keywords: ['magnify', 'closer'], run: () => a.zoom(1.25) });
  add({ id: 'view.zoomOut', title: 'Zoom out', group: 'View', keywords: ['farther'], run: () => a.zoom(0.8) });
  add({
    id: 'view.normalTo',
    title: 'Normal to',
    group: 'View',
    hint: 'Look straight at the selected planar face (or the sketch plane); again to flip. Nothing selected: nearest standard view.',
    keywords: ['look at', 'perpendicular', 'face on', 'normal view', 'square to'],
    run: a.normalTo,
  });
  add({
    id: 'view.previous',
    title: 'Previous view',
    group: 'View',
    hint: 'Go back to the view before the last view change (up to 10)',
    keywords: ['undo view', 'back', 'last view', 'camera history'],
    run: a.previousView,
  });
  add({
    id: 'view.zoomToSelection',
    title: 'Zoom to selection',
    group: 'View',
    keywords: ['fit selection', 'frame selected', 'focus'],
    ...(ctx.selectionCount === 0 ? { disabled: true, disabledReason: 'Select something first' } : {}),
    run: a.zoomToSelection,
  });
  for (const t of navigationTools) {
    add({
      id: `view.tool.${t.tool}`,
      title: t.label,
      group: 'View',
      hint: t.hint,
      keywords: t.keywords,
      checked: ctx.activeTool === t.tool,
      run: () => a.toggleTool(t.tool),
    });
  }
  add({
    id: 'view.orientation',
    title: 'View orientation…',
    group: 'View',
    hint: 'Standard views, Normal To and Previous View at the pointer',
    keywords: ['standard views', 'view selector', 'spacebar'],
    run: a.openOrientationMenu,
  });
  add({
    id: 'view.toolbox',
    title: 'Shortcut toolbox…',
    group: 'Help',
    hint: 'Context commands and search at the pointer (S key)',
    keywords: ['shortcut bar', 's key', 'search commands', 'toolbox'],
    run: a.openToolbox,
  });
  add({
    id: 'select.other',
    title: 'Select other…',
    group: 'Selection',
    hint: 'Pick a face or edge hidden behind the one under the pointer',
    keywords: ['behind', 'hidden face', 'cycle selection', 'pick through'],
    run: a.selectOther,
  });
  add({ id: 'view.hideUnderPointer', title: 'Hide body under pointer', group: 'View', hidden: true, keywords: ['tab', 'hide'], run: a.hideUnderPointer });
  add({ id: 'view.showUnderPointer', title: 'Show hidden body under pointer', group: 'View', hidden: true, keywords: ['shift tab', 'show'], run: a.showUnderPointer });
  add({
    id: 'view.toggleVisibility',
    title: 'Toggle visibility',
    group: 'View',
    hint: 'Hide or show the selected bodies (or the body under the pointer)',
    keywords: ['hide', 'show', 'visibility', 'v'],
    run: a.toggleVisibility,
  });
  const dialog = ctx.commandDialog;
  add({
    id: 'edit.repeat',
    title: dialog ? 'OK (confirm the open command)' : ctx.repeat ? `Repeat ${ctx.repeat.title}` : 'Repeat last command',
    group: 'Edit',
    hidden: true,
    ...(!dialog && !ctx.repeat ? { disabled: true, disabledReason: 'Nothing to repeat yet' } : {}),
    run: () => {
      if (dialog) {
        if (dialog.commitsOnEnter) dialog.confirm();
      } else if (ctx.repeat?.enabled) {
        ctx.repeat.run();
      }
    },
  });
  add({
    id: 'feature.rename',
    title: 'Rename feature',
    group: 'Model',
    keywords: ['rename', 'label'],
    ...(ctx.canRenameFeature ? {} : { disabled: true, disabledReason: 'Select a feature in the History first' }),
    run: a.renameFeature,
  });
  add({
    id: 'edit.delete',
    title: 'Delete',
    group: 'Edit',
    hint: 'Delete the selected feature (asks first)',
    keywords: ['remove', 'erase'],
    ...(ctx.canDelete ? {} : { disabled: true, disabledReason: 'Select a feature or a body of a part first' }),
    run: a.deleteSelection,
  });
  add({
    id: 'confirm.toPointer',
    title: 'Move OK / Cancel to the pointer',
    group: 'Edit',
    hidden: true,
    ...(dialog ? {} : { disabled: true, disabledReason: 'No command is open' }),
    run: a.confirmToPointer,
  });
  add({ id: 'app.escape', title: 'Cancel / clear selection', group: 'Edit', hidden: true, run: a.escape });
  add({
    id: 'view.magnifier',
    title: 'Magnifying glass',
    group: 'View',
    hint: 'Magnified view at the pointer; the wheel changes the magnification, clicks select precisely. Esc or the key again to close.',
    keywords: ['loupe', 'magnify', 'zoom lens', 'magnifier', 'g'],
    checked: ctx.magnifierOn,
    run: a.toggleMagnifier,
  });
  add({
    id: 'view.home',
    title: 'Home view',
    group: 'View',
    hint: ctx.homeSaved ? 'The view saved as Home' : 'Isometric, zoomed to fit',
    keywords: ['home', 'reset view', 'view cube'],
    run: a.homeView,
  });
  add({ id: 'view.setHome', title: 'Set current view as Home', group: 'View', keywords: ['home', 'view cube', 'save view'], run: a.setHome });
  add({
    id: 'view.fullScreen',
    title: ctx.fullScreen.on ? 'Exit full screen' : 'Full screen',
    group: 'Window',
    keywords: ['fullscreen', 'maximize', 'f11', 'presentation'],
    checked: ctx.fullScreen.on,
    ...(ctx.fullScreen.available ? {} : { disabled: true, disabledReason: 'Not available here' }),
    run: a.toggleFullScreen,
  });
  const cycling = ctx.modelCount < 2 ? { disabled: true, disabledReason: 'Open another model first' } : {};
  add({ id: 'window.nextModel', title: 'Next model', group: 'Window', keywords: ['next document', 'switch model', 'cycle', 'tab'], ...cycling, run: () => a.cycleModel(1) });
  add({ id: 'window.previousModel', title: 'Previous model', group: 'Window', keywords: ['previous document', 'switch model', 'cycle', 'tab'], ...cycling, run: () => a.cycleModel(-1) });
  const noPart = ctx.partOrAssemblyActive ? {} : { disabled: true, disabledReason: 'Open a part first' };
  add({ id: 'part.rebuild', title: 'Rebuild', group: 'Model', hint: 'Regenerate the active part', keywords: ['regenerate', 'recompute', 'compute all', 'update'], ...noPart, run: () => a.rebuild(false) });
  add({
    id: 'part.forceRebuild',
    title: 'Force rebuild',
    group: 'Model',
    hint: 'Regenerate every feature of the active part from scratch (no cached steps; linked files are re-read)',
    keywords: ['regenerate all', 'recompute', 'force regenerate', 'ctrl q'],
    ...noPart,
    run: () => a.rebuild(true),
  });
  add({
    id: 'select.filterBar',
    title: 'Selection filter bar',
    group: 'Selection',
    hint: 'Show and focus the selection filter (arrow keys choose a filter)',
    keywords: ['selection filter', 'pick filter', 'f5'],
    run: a.showFilterBar,
  });
  add({
    id: 'select.toggleFilter',
    title: ctx.selectionFilter === 'any' ? 'Turn selection filter back on' : 'Clear selection filter',
    group: 'Selection',
    hint: 'Switch the selection filter off (select everything) and back to the last filter',
    keywords: ['selection filter', 'toggle filter', 'f6'],
    run: () => {
      if (ctx.selectionFilter === 'any') {
        a.setSelectionFilter(remembered.filter);
      } else {
        remembered.filter = ctx.selectionFilter;
        a.setSelectionFilter('any');
      }
    },
  });
  const filters: [string, string, SelectionFilter, string[]][] = [
    ['select.toggleFaces', 'Filter faces', 'face', ['selection filter', 'faces only']],
    ['select.toggleEdges', 'Filter edges', 'edge', ['selection filter', 'edges only']],
    ['select.toggleVertices', 'Filter vertices', 'vertex', ['selection filter', 'vertices only', 'points']],
  ];
  for (const [id, title, filter, keywords] of filters) {
    add({
      id,
      title,
      group: 'Selection',
      keywords,
      checked: ctx.selectionFilter === filter,
      run: () => {
        if (ctx.selectionFilter === filter) {
          a.setSelectionFilter('any');
        } else {
          remembered.filter = filter;
          a.setSelectionFilter(filter);
        }
      },
    });
  }
  if (!ctx.hasModels) {
    return list.map((c) => (ungated.has(c.id) ? c : { ...c, disabled: true, disabledReason: kOpenModelFirst }));
  }
  return list;
}

// The next or previous model, cyclically; from outside the list the first
// (forward) or the last (backward).
export function cycleModelId(ids: readonly string[], active: string | null, step: 1 | -1): string | null {
  if (ids.length === 0) return null;
  const i = active === null ? -1 : ids.indexOf(active);
  if (i < 0) return step === 1 ? ids[0] : ids[ids.length - 1];
  return ids[(i + step + ids.length) % ids.length];
}

export type SketchTool =
  | 'select' | 'line' | 'rect' | 'circle' | 'arc3' | 'point' | 'dimension' | 'centerline' | 'spline' | 'splineControl'
  | 'ellipse' | 'ellipticalArc' | 'slot' | 'arcSlot' | 'conic' | 'text' | 'trim' | 'extend' | 'split' | 'offset'
  | 'fillet' | 'chamfer' | 'project';

export const sketchTools: readonly { tool: SketchTool; label: string; keywords: string[] }[] = [
  { tool: 'select', label: 'Select', keywords: ['pointer', 'drag'] },
  { tool: 'line', label: 'Line', keywords: ['polyline', 'segment'] },
  { tool: 'rect', label: 'Rectangle', keywords: ['box', 'corner rectangle', '2-point'] },
  { tool: 'circle', label: 'Circle', keywords: ['center circle', 'round'] },
  { tool: 'arc3', label: '3-point arc', keywords: ['arc', 'curve'] },
  { tool: 'point', label: 'Point', keywords: ['vertex'] },
  { tool: 'dimension', label: 'Dimension', keywords: ['smart dimension', 'constraint', 'size'] },
  { tool: 'centerline', label: 'Centerline', keywords: ['construction line', 'axis'] },
  { tool: 'spline', label: 'Spline', keywords: ['curve', 'fit point', 'bezier'] },
  { tool: 'splineControl', label: 'Control-point spline', keywords: ['nurbs', 'curve'] },
  { tool: 'ellipse', label: 'Ellipse', keywords: ['oval'] },
  { tool: 'ellipticalArc', label: 'Elliptical arc', keywords: ['partial ellipse'] },
  { tool: 'slot', label: 'Slot', keywords: ['straight slot', 'obround'] },
  { tool: 'arcSlot', label: 'Arc slot', keywords: ['curved slot'] },
  { tool: 'conic', label: 'Conic', keywords: ['rho', 'parabola'] },
  { tool: 'text', label: 'Text', keywords: ['engrave', 'emboss', 'letters', 'font'] },
  { tool: 'trim', label: 'Trim', keywords: ['power trim', 'cut'] },
  { tool: 'extend', label: 'Extend', keywords: ['lengthen'] },
  { tool: 'split', label: 'Split', keywords: ['break'] },
  { tool: 'offset', label: 'Offset', keywords: ['offset entities', 'parallel'] },
  { tool: 'fillet', label: 'Sketch fillet', keywords: ['round corner'] },
  { tool: 'chamfer', label: 'Sketch chamfer', keywords: ['bevel'] },
  { tool: 'project', label: 'Project', keywords: ['convert entities', 'include edges'] },
];

export interface SketchCommandContext {
  sketching: boolean;
  tool: SketchTool | null;
  actions: {
    setTool(tool: SketchTool): void;
    finishShape(): void;
    toggleConstruction(): void;
    undo(): void;
    redo(): void;
    deleteSelection(): void;
    commit(): void;
    cancel(): void;
    escape(): void;
  };
}

export function sketchCommands(ctx: SketchCommandContext): CommandRecord[] {
  const a = ctx.actions;
  const list: CommandRecord[] = sketchTools.map((t) => ({
    id: `sketch.tool.${t.tool}`,
    title: `Sketch: ${t.label}`,
    group: 'Sketch',
    keywords: t.keywords,
    checked: ctx.tool === t.tool,
    run: () => a.setTool(t.tool),
  }));
  list.push(
    { id: 'sketch.finish', title: 'Sketch: Finish shape (spline)', group: 'Sketch', hidden: true, run: a.finishShape },
    { id: 'sketch.construction', title: 'Sketch: Toggle construction', group: 'Sketch', keywords: ['reference geometry', 'centerline'], run: a.toggleConstruction },
    { id: 'sketch.undo', title: 'Sketch: Undo', group: 'Sketch', hidden: true, run: a.undo },
    { id: 'sketch.redo', title: 'Sketch: Redo', group: 'Sketch', hidden: true, run: a.redo },
    { id: 'sketch.delete', title: 'Sketch: Delete selection', group: 'Sketch', hidden: true, run: a.deleteSelection },
    { id: 'sketch.commit', title: 'Finish sketch', group: 'Sketch', keywords: ['exit sketch', 'ok', 'done', 'confirm'], run: a.commit },
    { id: 'sketch.cancel', title: 'Exit sketch without saving', group: 'Sketch', keywords: ['discard', 'cancel'], run: a.cancel },
    { id: 'sketch.escape', title: 'Sketch: Cancel tool / clear selection', group: 'Sketch', hidden: true, run: a.escape },
  );
  if (!ctx.sketching) return list.map((c) => ({ ...c, hidden: true, disabled: true, disabledReason: kOnlyWhileSketching }));
  return list;
}
