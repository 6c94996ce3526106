// The page's one way to the back end: the model source. Editors hold a
// `ModelSource` and test its capability groups before they offer a command,
// so that a source without a native back end can offer a subset. The
// desktop source turns each method into one command of the program, opens
// the native file panels where a method needs a path, reads display meshes
// through the `kmesh` scheme and listens to the program's events.
import { fetchMesh as bridgeFetchMesh, invoke, listen, MeshFetchError, type Unlisten } from '../bridge/bridge';
import { isCommandError, type CommandError } from '../lib/errors';
import { fetchMeshesInSets, type MeshBytes } from './meshSets';
import type { ModelSummary } from '../store/types';
import type { PartAnswer } from '../part/partState';
import { surfaceAnalysisClient, type SurfaceAnalysisClient } from '../analysis/surfaceClient';

export const kOpenEvent = 'lumovessa://open-event';
export const kModelChanged = 'lumovessa://model-changed';
export const kDrawingChanged = 'lumovessa://drawing-changed';

export const SUPPORTED_OPEN_EXTENSIONS: readonly string[] = ['step', 'stp', 'lvcad', 'lvasm', 'lvdrw'];

// The text after the last "." decides, compared in lower case.
export function isSupportedOpenPath(path: string): boolean {
  const dot = path.lastIndexOf('.');
  if (dot < 0) return false;
  return SUPPORTED_OPEN_EXTENSIONS.includes(path.slice(dot + 1).toLowerCase());
}

// A picture the shell adds to the active part as a reference image.
export function isReferenceImagePath(path: string): boolean {
  return /\.(png|jpe?g)$/i.test(path);
}

const kKernelDisplayNames: Readonly<Record<string, string>> = { 'lumovessa-kernel': 'Lumovessa kernel' };

export function kernelDisplayName(id: string): string {
  return Object.prototype.hasOwnProperty.call(kKernelDisplayNames, id) ? kKernelDisplayNames[id] : id;
}

// Every rejection becomes a command error: one passes unchanged, anything
// else is {code "internal", message: its text}.
export function normaliseRejection(e: unknown): CommandError {
  if (isCommandError(e)) return e;
  if (e instanceof Error) return { code: 'internal', message: e.message };
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') {
    return { code: 'internal', message: (e as { message: string }).message };
  }
  return { code: 'internal', message: String(e) };
}

// The commands the program runs as operations that running_operations lists
// and cancel_operation stops (besides open_file, which has its own card),
// with the title of the card shown while one runs long.
export const kOperationTitles: Readonly<Record<string, string>> = {
  apply_operations: 'Applying the change…',
  apply_assembly_operations: 'Applying the change…',
  rebuild_part: 'Rebuilding…',
  undo: 'Undoing…',
  redo: 'Redoing…',
  new_part: 'Creating the part…',
};

// How many of those commands are waiting for their answer; the shell polls
// the running operations while any is.
let operationsInFlight = 0;
const operationWatchers = new Set<(count: number) => void>();
function countOperation(step: number) {
  operationsInFlight += step;
  for (const watcher of operationWatchers) watcher(operationsInFlight);
}
export function watchOperationsInFlight(watcher: (count: number) => void): Unlisten {
  operationWatchers.add(watcher);
  watcher(operationsInFlight);
  return () => {
    operationWatchers.delete(watcher);
  };
}

export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const counted = name in kOperationTitles;
  if (counted) countOperation(1);
  try {
    return await invoke<T>(name, args);
  } catch (e) {
    throw normaliseRejection(e);
  } finally {
    if (counted) countOperation(-1);
  }
}

export function isCancelled(e: unknown): boolean {
  return isCommandError(e) && e.code === 'cancelled';
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const kNoFileSelected: CommandError = { code: 'cancelled', message: 'no file selected' };
export const kNoFileChosen: CommandError = { code: 'cancelled', message: 'no file chosen' };

export async function pickOpenFile(title: string, filters: DialogFilter[]): Promise<string> {
  const path = await invokeCommand<unknown>('pick_open_file', { title, filters });
  if (typeof path !== 'string') throw kNoFileSelected;
  return path;
}

export async function pickSaveFile(
  title: string,
  filters: DialogFilter[],
  options: { defaultPath?: string | null; extension?: string | null; remember?: boolean } = {},
): Promise<string> {
  const path = await invokeCommand<unknown>('pick_save_file', {
    title,
    filters,
    defaultPath: options.defaultPath ?? null,
    extension: options.extension ?? null,
    remember: options.remember ?? false,
  });
  if (typeof path !== 'string' || path === '') throw kNoFileChosen;
  return path;
}

export const kOpenFilters: DialogFilter[] = [
  { name: 'CAD files', extensions: ['step', 'stp', 'lvcad', 'lvasm', 'lvdrw'] },
  { name: 'Lumovessa part', extensions: ['lvcad'] },
  { name: 'Lumovessa assembly', extensions: ['lvasm'] },
  { name: 'Lumovessa drawing', extensions: ['lvdrw'] },
  { name: 'STEP', extensions: ['step', 'stp'] },
];

export const kComponentFilters: DialogFilter[] = [
  { name: 'Parts, assemblies and STEP files', extensions: ['lvcad', 'lvasm', 'step', 'stp'] },
  { name: 'Lumovessa part', extensions: ['lvcad'] },
  { name: 'Lumovessa assembly (sub-assembly)', extensions: ['lvasm'] },
  { name: 'STEP', extensions: ['step', 'stp'] },
];

// The save panel's filter of an export format: "STEP" offers step and stp.
export function exportFilter(format: string): DialogFilter {
  const upper = format.toUpperCase();
  return { name: upper, extensions: format.toLowerCase() === 'step' ? ['step', 'stp'] : [format] };
}

// The extension of a text file to save: after the suggestion's last "."
// (of its last path component), "csv" when it has none.
export function textFileExtension(suggestion: string): string {
  const name = suggestion.slice(Math.max(suggestion.lastIndexOf('/'), suggestion.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  return dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1) : 'csv';
}

// An operation of the program as `running_operations` lists it.
export interface RunningOperation {
  operationId: string;
  tool: string;
  modelId?: string;
  status?: string;
  title?: string;
  stage?: string;
  startedAt?: number;
  elapsedS?: number | null;
  elapsedMs?: number;
  cancellable?: boolean;
  cancelRequested?: boolean;
  [more: string]: unknown;
}

// `lumovessa://open-event`: opens started by the control server.
export interface OpenEvent {
  phase: 'started' | 'done' | string;
  operationId?: string;
  path?: string;
  name?: string;
  ok?: boolean;
  modelId?: string;
  code?: string;
  error?: string;
  [more: string]: unknown;
}

export type Handler<T> = (payload: T) => void;

export type NewPartAnswer = PartAnswer & { modelId: string };

// The core group is always present; every other group is optional.
export interface ModelSource {
  openFile(path?: string): Promise<ModelSummary>;
  // The file panel of Open alone (a dismissed panel rejects as cancelled),
  // so that the window names the chosen file while it opens and when the
  // open fails; without it openFile shows the panel itself.
  pickModelFile?(): Promise<string>;
  fetchMesh(meshPath: string): Promise<ArrayBuffer>;
  // The meshes of many paths at once, in order (see meshSets.ts); a source
  // without it is read one path at a time.
  fetchMeshes?(meshPaths: readonly string[]): Promise<MeshBytes[]>;
  listModels(): Promise<ModelSummary[]>;
  closeModel(modelId: string): Promise<unknown>;
  runningOperations?(): Promise<RunningOperation[]>;
  cancelOperation?(operationId: string): Promise<void>;
  onOpenEvent?(handler: Handler<OpenEvent>): Unlisten;

  // The new part's state: {modelId, document, report}.
  newPart?(name: string): Promise<NewPartAnswer>;
  getDocument?(modelId: string): Promise<unknown>;
  // The names of the faces and edges of the part body shown at a mesh
  // path: {faces, edges}, by id.
  elementNames?(meshPath: string): Promise<unknown>;
  applyOperations?(modelId: string, ops: unknown[], options?: { dryRun?: boolean; strict?: boolean }): Promise<unknown>;
  rebuildPart?(modelId: string, force?: boolean): Promise<unknown>;
  undo?(modelId: string): Promise<unknown>;
  redo?(modelId: string): Promise<unknown>;
  savePart?(modelId: string, path?: string | null, defaultPath?: string | null): Promise<unknown>;
  exportModel?(modelId: string, format: string, path?: string | null, defaultPath?: string | null): Promise<unknown>;
  onModelChanged?(handler: Handler<unknown>): Unlisten;
  massProperties?(modelId: string, bodyId: string): Promise<unknown>;
  measure?(modelId: string, a: unknown, b?: unknown): Promise<unknown>;
  convertToPart?(modelId: string): Promise<unknown>;
  recognizeFeatures?(modelId: string, bodyId: string): Promise<unknown>;
  surfaceAnalysis?: SurfaceAnalysisClient;
  checkDesign?(modelId: string, options?: Record<string, unknown>): Promise<unknown>;
  readImageFile?(path: string): Promise<unknown>;
  editSketch?(modelId: string, sketch: unknown, edits: unknown): Promise<unknown>;
  pickDxfFile?(): Promise<string>;
  inspectDxf?(path: string, units?: string | null): Promise<unknown>;
  importDxf?(path: string, options: unknown): Promise<unknown>;
  exportSketchDxf?(modelId: string, sketchId: string, path?: string | null): Promise<unknown>;
  solveSketch?(modelId: string, sketch: unknown, dragged?: unknown): Promise<unknown>;
  newDrawing?(options: Record<string, unknown>): Promise<unknown>;
  getDrawing?(modelId: string): Promise<unknown>;
  applyDrawingOperations?(modelId: string, ops: unknown[], options?: { dryRun?: boolean }): Promise<unknown>;
  drawingUndo?(modelId: string): Promise<unknown>;
  drawingRedo?(modelId: string): Promise<unknown>;
  exportDrawing?(modelId: string, format: string, path?: string | null, sheet?: string | null): Promise<unknown>;
  saveDrawing?(modelId: string, path?: string | null): Promise<unknown>;
  onDrawingChanged?(handler: Handler<unknown>): Unlisten;
  newAssembly?(name: string): Promise<unknown>;
  getAssembly?(modelId: string): Promise<unknown>;
  applyAssemblyOperations?(modelId: string, ops: unknown[], options?: { dryRun?: boolean; strict?: boolean }): Promise<unknown>;
  solveAssembly?(modelId: string, drag?: unknown): Promise<unknown>;
  assemblyBom?(modelId: string, density?: number | null, structure?: string | null): Promise<unknown>;
  checkInterference?(modelId: string, components?: string[] | null): Promise<unknown>;
  mateOptions?(modelId: string, a: unknown, b: unknown): Promise<unknown>;
  saveAssembly?(modelId: string, path?: string | null): Promise<unknown>;
  pickComponentFile?(): Promise<string>;
  saveImageFile?(defaultPath: string, dataUrl: string): Promise<unknown>;
  saveTextFile?(defaultPath: string, contents: string): Promise<unknown>;
}

type Group = readonly (keyof ModelSource)[];
const kGroups = {
  part: ['newPart', 'getDocument', 'applyOperations', 'undo', 'redo', 'savePart', 'exportModel', 'onModelChanged'],
  assembly: ['newAssembly', 'getAssembly', 'applyAssemblyOperations', 'solveAssembly', 'assemblyBom', 'checkInterference', 'mateOptions'],
  drawing: ['newDrawing', 'getDrawing', 'applyDrawingOperations', 'exportDrawing', 'saveDrawing', 'onDrawingChanged'],
  measure: ['measure'],
  designCheck: ['checkDesign'],
  referenceImages: ['readImageFile'],
} satisfies Record<string, Group>;

export type CapabilityGroup = keyof typeof kGroups | 'surfaceAnalysis';

// A group is present when every one of its methods exists.
export function hasCapability(source: ModelSource, group: CapabilityGroup): boolean {
  if (group === 'surfaceAnalysis') {
    const s = source.surfaceAnalysis;
    return (
      s !== undefined &&
      typeof s.curvatureField === 'function' &&
      typeof s.curvatureCombs === 'function' &&
      typeof s.analyzeSurfaces === 'function'
    );
  }
  return (kGroups[group] as Group).every((m) => typeof source[m] === 'function');
}

// The event subscription of the source: the handler gets the payload; the
// returned function may be called at once, it removes the listener once the
// registration has finished.
function subscribe<T>(event: string, handler: Handler<T>): Unlisten {
  const registered = listen<T>(event, (e) => handler(e.payload));
  return () => {
    registered.then(
      (stop) => stop(),
      () => undefined,
    );
  };
}

export class DesktopModelSource implements ModelSource {
  async openFile(path?: string): Promise<ModelSummary> {
    const chosen = path ?? (await this.pickModelFile());
    return invokeCommand<ModelSummary>('open_file', { path: chosen });
  }

  pickModelFile = () => pickOpenFile('Open', kOpenFilters);

  async fetchMesh(meshPath: string): Promise<ArrayBuffer> {
    try {
      return await bridgeFetchMesh(meshPath);
    } catch (e) {
      if (e instanceof MeshFetchError) {
        throw { code: e.status === 404 ? 'not_found' : 'io', message: `mesh ${meshPath}: HTTP ${e.status}` } satisfies CommandError;
      }
      throw normaliseRejection(e);
    }
  }

  fetchMeshes(meshPaths: readonly string[]): Promise<MeshBytes[]> {
    return fetchMeshesInSets(meshPaths, (p) => this.fetchMesh(p));
  }

  listModels = () => invokeCommand<ModelSummary[]>('list_models');
  closeModel = (modelId: string) => invokeCommand('close_model', { modelId });
  runningOperations = () => invokeCommand<RunningOperation[]>('running_operations');
  cancelOperation = async (operationId: string): Promise<void> => {
    await invokeCommand('cancel_operation', { operationId });
  };
  onOpenEvent = (handler: Handler<OpenEvent>) => subscribe(kOpenEvent, handler);

  newPart = (name: string) => invokeCommand<NewPartAnswer>('new_part', { name });
  getDocument = (modelId: string) => invokeCommand('get_document', { modelId });
  elementNames = (meshPath: string) => invokeCommand('element_names', { meshPath });
  applyOperations = (modelId: string, ops: unknown[], options: { dryRun?: boolean; strict?: boolean } = {}) =>
    invokeCommand('apply_operations', { modelId, ops, dryRun: options.dryRun ?? false, strict: options.strict ?? true });
  rebuildPart = (modelId: string, force = false) => invokeCommand('rebuild_part', { modelId, force });
  undo = (modelId: string) => invokeCommand('undo', { modelId });
  redo = (modelId: string) => invokeCommand('redo', { modelId });

  savePart = async (modelId: string, path?: string | null, defaultPath?: string | null) => {
    const target =
      path ??
      (await pickSaveFile('Save part', [{ name: 'Lumovessa part', extensions: ['lvcad'] }], {
        defaultPath,
        extension: 'lvcad',
        remember: true,
      }));
    return invokeCommand('save_part', { modelId, path: target });
  };

  // The format's extension goes to the panel ("step" for STEP), so that the
  // chosen, granted and written paths agree.
  exportModel = async (modelId: string, format: string, path?: string | null, defaultPath?: string | null) => {
    const target =
      path ??
      (await pickSaveFile(`Export ${format.toUpperCase()}`, [exportFilter(format)], {
        defaultPath,
        extension: format.toLowerCase() === 'stp' ? 'step' : format.toLowerCase(),
      }));
    return invokeCommand('export_model', { modelId, path: target, format });
  };

  onModelChanged = (handler: Handler<unknown>) => subscribe(kModelChanged, handler);
  massProperties = (modelId: string, bodyId: string) => invokeCommand('mass_properties', { modelId, bodyId });
  measure = (modelId: string, a: unknown, b?: unknown) => invokeCommand('measure', { modelId, a, b: b ?? null });
  convertToPart = (modelId: string) => invokeCommand('convert_to_part', { modelId });
  recognizeFeatures = (modelId: string, bodyId: string) => invokeCommand('recognize_features', { modelId, bodyId });
  surfaceAnalysis = surfaceAnalysisClient(invokeCommand);
  checkDesign = (modelId: string, options: Record<string, unknown> = {}) =>
    invokeCommand('check_design', {
      modelId,
      process: options.process ?? null,
      params: options.params ?? null,
      buildDirection: options.buildDirection ?? null,
      heatmap: options.heatmap ?? null,
      bodyId: options.bodyId ?? null,
    });
  readImageFile = (path: string) => invokeCommand('read_image_file', { path });
  editSketch = (modelId: string, sketch: unknown, edits: unknown) => invokeCommand('edit_sketch', { modelId, sketch, edits });
  pickDxfFile = () => pickOpenFile('Import DXF', [{ name: 'DXF drawing', extensions: ['dxf'] }]);
  inspectDxf = (path: string, units?: string | null) => invokeCommand('inspect_dxf', { path, units: units ?? null, scale: null });
  importDxf = (path: string, options: unknown) => invokeCommand('import_dxf', { path, options });
  exportSketchDxf = async (modelId: string, sketchId: string, path?: string | null) => {
    const target = path ?? (await pickSaveFile('Export sketch as DXF', [{ name: 'DXF', extensions: ['dxf'] }], { extension: 'dxf' }));
    return invokeCommand('export_sketch_dxf', { modelId, sketchId, path: target });
  };
  solveSketch = (modelId: string, sketch: unknown, dragged?: unknown) =>
    invokeCommand('solve_sketch', { modelId, sketch, dragged: dragged ?? null });

  newDrawing = (o: Record<string, unknown>) =>
    invokeCommand('new_drawing', {
      source: o.source ?? null,
      name: o.name ?? null,
      sheet: o.sheet ?? null,
      views: o.views ?? null,
      titleBlock: o.titleBlock ?? null,
      autoDimension: o.autoDimension ?? false,
      bomTable: o.bomTable ?? null,
      balloons: o.balloons ?? null,
    });
  getDrawing = (modelId: string) => invokeCommand('get_drawing', { modelId });
  applyDrawingOperations = (modelId: string, ops: unknown[], options: { dryRun?: boolean } = {}) =>
    invokeCommand('apply_drawing_operations', { modelId, ops, dryRun: options.dryRun ?? false });
  drawingUndo = (modelId: string) => invokeCommand('drawing_undo', { modelId });
  drawingRedo = (modelId: string) => invokeCommand('drawing_redo', { modelId });
  exportDrawing = async (modelId: string, format: string, path?: string | null, sheet?: string | null) => {
    const target =
      path ??
      (await pickSaveFile(`Export ${format.toUpperCase()}`, [{ name: format.toUpperCase(), extensions: [format] }], {
        extension: format.toLowerCase(),
      }));
    return invokeCommand('export_drawing', { modelId, path: target, format, sheet: sheet ?? null });
  };
  saveDrawing = async (modelId: string, path?: string | null) => {
    const target =
      path ??
      (await pickSaveFile('Save drawing', [{ name: 'Lumovessa drawing', extensions: ['lvdrw'] }], { extension: 'lvdrw', remember: true }));
    return invokeCommand('save_part', { modelId, path: target });
  };
  onDrawingChanged = (handler: Handler<unknown>) => subscribe(kDrawingChanged, handler);

  newAssembly = (name: string) => invokeCommand('new_assembly', { name });
  getAssembly = (modelId: string) => invokeCommand('get_assembly', { modelId });
  applyAssemblyOperations = (modelId: string, ops: unknown[], options: { dryRun?: boolean; strict?: boolean } = {}) =>
    invokeCommand('apply_assembly_operations', { modelId, ops, dryRun: options.dryRun ?? false, strict: options.strict ?? true });
  solveAssembly = (modelId: string, drag?: unknown) => invokeCommand('solve_assembly', { modelId, drag: drag ?? null });
  assemblyBom = (modelId: string, density?: number | null, structure?: string | null) =>
    invokeCommand('assembly_bom', { modelId, density: density ?? null, structure: structure ?? null });
  checkInterference = (modelId: string, components?: string[] | null) =>
    invokeCommand('check_interference', { modelId, components: components ?? null });
  mateOptions = (modelId: string, a: unknown, b: unknown) => invokeCommand('mate_options', { modelId, a, b });
  saveAssembly = async (modelId: string, path?: string | null) => {
    const target =
      path ??
      (await pickSaveFile('Save assembly', [{ name: 'Lumovessa assembly', extensions: ['lvasm'] }], { extension: 'lvasm', remember: true }));
    return invokeCommand('save_part', { modelId, path: target });
  };
  pickComponentFile = () => pickOpenFile('Insert component', kComponentFilters);

  // Both always show the save panel; the argument is only its suggestion.
  saveImageFile = async (defaultPath: string, dataUrl: string) => {
    const path = await pickSaveFile('Save image', [{ name: 'PNG image', extensions: ['png'] }], { defaultPath, extension: 'png' });
    return invokeCommand('save_image_file', { path, dataUrl });
  };
  saveTextFile = async (defaultPath: string, contents: string) => {
    const ext = textFileExtension(defaultPath);
    const path = await pickSaveFile('Save', [{ name: ext.toUpperCase(), extensions: [ext] }], { defaultPath, extension: ext });
    return invokeCommand('save_text_file', { path, contents });
  };
}
