// The part editor's command records: file commands of parts, undo and redo,
// the parameters panel, reference images, turning an imported model into a
// part and one command per creatable feature type, with the rules that
// enable them.
import type { CommandRecord } from '../workbench/commands';
import { creatableCatalogue } from './catalogue';
import { kExportFormats, type ExportFormat } from './PartController';

export interface PartCommandContext {
  ready: boolean;
  activePart: boolean;
  activeAssembly: boolean;
  activeImported: boolean;
  canConvert: boolean;
  canImportDxf: boolean;
  canExportSketchDxf: boolean;
  canInsertImages: boolean;
  parametersOpen: boolean;
  activeSketchId: string | null;
  actions: {
    newPart(): void;
    save(): void;
    saveAs(): void;
    openExport(): void;
    importDxf(): void;
    exportAs(format: ExportFormat): void;
    exportSketchDxf(): void;
    undo(): void;
    redo(): void;
    toggleParameters(): void;
    pickReference(): void;
    convert(): void;
    openFeature(type: string): void;
  };
}

export const kNeedsPartConvert = 'Needs an editable part: click Edit as Part';
export const kNeedsPartViewOnly = 'Needs an editable part (imported models are view-only)';
export const kCreatePartFirst = 'Create or open a part first';
export const kCreatePartOrAssemblyFirst = 'Create or open a part or assembly first';

type Rule = { disabled: boolean; reason?: string };
const ok: Rule = { disabled: false };
const no = (reason: string): Rule => ({ disabled: true, reason });
// Disabled until the window is ready, with no sentence.
const notReady: Rule = { disabled: true };

function importedReason(c: PartCommandContext): string {
  return c.canConvert ? kNeedsPartConvert : kNeedsPartViewOnly;
}

function partOnly(c: PartCommandContext): Rule {
  if (c.activePart) return ok;
  return no(c.activeImported ? importedReason(c) : kCreatePartFirst);
}

function partOrAssembly(c: PartCommandContext): Rule {
  if (c.activeImported) return no(importedReason(c));
  return c.activePart || c.activeAssembly ? ok : no(kCreatePartOrAssemblyFirst);
}

function anyModel(c: PartCommandContext): Rule {
  return c.activePart || c.activeAssembly || c.activeImported ? ok : no(kCreatePartOrAssemblyFirst);
}

function saving(c: PartCommandContext): Rule {
  if (c.activeImported) {
    return no(c.canConvert ? 'Imported STEP files are view-only. Use Edit as Part to save as a .lvcad part' : 'Imported models are view-only and cannot be saved');
  }
  return partOrAssembly(c);
}

function record(base: Omit<CommandRecord, 'disabled' | 'disabledReason'>, rule: Rule): CommandRecord {
  const r: CommandRecord = { ...base, disabled: rule.disabled };
  if (rule.reason !== undefined) r.disabledReason = rule.reason;
  return r;
}

const exportKeywords: Record<ExportFormat, string[]> = {
  step: ['stp', 'cad exchange'],
  stl: ['mesh', '3d print', 'slicer'],
  '3mf': ['3d print', 'slicer', 'bambu', 'prusa', 'cura'],
  obj: ['mesh', 'wavefront', 'render'],
};

export function partCommands(c: PartCommandContext): CommandRecord[] {
  const a = c.actions;
  const asm = c.activeAssembly && !c.activePart;
  const out: CommandRecord[] = [
    record(
      { id: 'part.new', title: 'New Part', group: 'File', hint: 'Start an empty parametric part', keywords: ['create', 'part', 'parametric', 'document', 'new model'], run: a.newPart },
      c.ready ? ok : notReady,
    ),
    record(
      {
        id: 'part.save',
        title: asm ? 'Save assembly' : 'Save part',
        group: 'File',
        hint: asm ? 'Save the active assembly (.lvasm)' : 'Save the active part (.lvcad)',
        keywords: ['save', 'lumovessa', 'write'],
        run: a.save,
      },
      saving(c),
    ),
    record(
      {
        id: 'part.saveAs',
        title: asm ? 'Save assembly as…' : 'Save part as…',
        group: 'File',
        hint: 'Save the active part under a new name',
        keywords: ['save as', 'save copy', 'rename', 'lumovessa'],
        run: a.saveAs,
      },
      saving(c),
    ),
    record(
      {
        id: 'part.export',
        title: 'Export…',
        group: 'File',
        hint: 'Export the active model as STEP, STL, 3MF or OBJ',
        keywords: ['export', 'step', 'stl', '3mf', 'obj', 'save as', '3d print'],
        run: a.openExport,
      },
      anyModel(c),
    ),
  ];
  if (c.canImportDxf) {
    out.push(
      record(
        {
          id: 'file.importDxf',
          title: 'Import DXF…',
          group: 'File',
          hint: 'Import a DXF drawing as a sketch (new part, or into the active part)',
          keywords: ['dxf', 'autocad', '2d', 'drawing', 'outline', 'laser', 'sketch from dxf'],
          run: a.importDxf,
        },
        c.ready ? ok : notReady,
      ),
    );
  }
  for (const f of kExportFormats) {
    out.push(record({ id: `part.export.${f}`, title: `Export ${f.toUpperCase()}`, group: 'File', keywords: exportKeywords[f], run: () => a.exportAs(f) }, anyModel(c)));
  }
  if (c.canExportSketchDxf) {
    out.push(
      record(
        {
          id: 'part.export.sketchDxf',
          title: 'Export Sketch as DXF…',
          group: 'File',
          hint: 'Write the selected sketch (or the sketch being edited) as a 2D DXF file',
          keywords: ['dxf', 'sketch', '2d', 'laser', 'waterjet', 'cnc', 'cutting', 'autocad', 'outline'],
          run: a.exportSketchDxf,
        },
        !c.activePart ? no(kCreatePartFirst) : c.activeSketchId ? ok : no('Select a sketch in the history first'),
      ),
    );
  }
  out.push(
    record({ id: 'edit.undo', title: 'Undo', group: 'Edit', keywords: ['back', 'revert'], run: a.undo }, partOrAssembly(c)),
    record({ id: 'edit.redo', title: 'Redo', group: 'Edit', keywords: ['again', 'forward'], run: a.redo }, partOrAssembly(c)),
    {
      ...record(
        {
          id: 'part.parameters',
          title: 'Parameters',
          group: 'Model',
          hint: 'Named values and sliders that drive the part',
          keywords: ['variables', 'dimensions', 'equations', 'global variables', 'user parameters', 'sliders'],
          run: a.toggleParameters,
        },
        partOnly(c),
      ),
      checked: c.parametersOpen,
    },
  );
  if (c.canInsertImages) {
    out.push(
      record(
        {
          id: 'part.reference',
          title: 'Reference image…',
          group: 'Model',
          hint: 'Place a photo or drawing on a plane to trace over (drag an image onto the viewport too)',
          keywords: ['image', 'photo', 'picture', 'underlay', 'trace', 'tracing', 'background', 'canvas', 'blueprint', 'drawing', 'image to cad', 'calibrate'],
          run: a.pickReference,
        },
        partOnly(c),
      ),
    );
  }
  if (c.canConvert) {
    out.push(
      record(
        {
          id: 'part.convert',
          title: 'Edit as Part',
          group: 'Model',
          hint: 'Make the imported STEP model editable: a new part whose first feature holds its solids',
          keywords: ['convert to part', 'edit step', 'make editable', 'imported', 'dumb solid', 'direct edit', 'defeature', 'modify step'],
          run: a.convert,
        },
        !c.ready ? notReady : c.activeImported ? ok : no('Open a STEP file first (an imported model)'),
      ),
    );
  }
  for (const e of creatableCatalogue) {
    out.push(record({ id: `part.feature.${e.type}`, title: e.label, group: 'Model', hint: e.hint, keywords: [...e.keywords], run: () => a.openFeature(e.type) }, partOnly(c)));
  }
  return out;
}
