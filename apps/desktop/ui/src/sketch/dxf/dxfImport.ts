// What the DXF import dialog shows and sends, as plain functions of the
// inspection and the user's choices.

// The units a user can read a drawing in, millimetres per unit, in the order
// of the dialog's list.
export const kDxfUnitChoices = [
  ['mm', 1],
  ['cm', 10],
  ['m', 1000],
  ['in', 25.4],
  ['ft', 304.8],
  ['um', 0.001],
] as const;

// Every unit word the back end reads a drawing in (its $INSUNITS names and
// the micro sign), so that a file stating km, mil, yd, nm or dm converts by
// its real factor once the user picks another unit. The table must stay the
// back end's: a test checks both against one shared case table.
const kAllUnitsMm: Readonly<Record<string, number>> = {
  ...Object.fromEntries(kDxfUnitChoices),
  km: 1_000_000,
  mil: 0.0254,
  yd: 914.4,
  nm: 0.000001,
  dm: 100,
  'µm': 0.001,
};

// Millimetres per unit; a word the back end does not know counts as 1.
export function unitMillimetres(unit: string | null | undefined): number {
  const mm = unit ? kAllUnitsMm[unit] : undefined;
  return mm ?? 1;
}

export interface DxfLayerInfo {
  name: string;
  entities: number;
  color?: number;
  frozen?: boolean;
  off?: boolean;
}

export interface DxfInspection {
  version?: string;
  binary: boolean;
  units?: string;
  layers: DxfLayerInfo[];
  counts: Record<string, number>;
  skipped?: Record<string, number>;
  extents?: [[number, number], [number, number]];
  warnings?: string[];
  preview: { layer: string; points: [number, number][] }[];
}

export interface DxfImportReport {
  entities: number;
  units: string;
  scaleToMm: number;
  counts: Record<string, number>;
  skipped?: Record<string, number>;
  warnings?: string[];
}

export interface DxfImportReply {
  modelId: string;
  sketchId: string;
  newPart: boolean;
  import: DxfImportReport;
}

export type DxfOrigin = 'file' | 'center' | 'min';
export type BasePlane = 'XY' | 'XZ' | 'YZ';

export interface DxfChoices {
  layers: string[];
  units: string;
  scale: number;
  origin: DxfOrigin;
  into: 'part' | 'new';
  plane: BasePlane;
  text: boolean;
}

// The layers selected at first: shown ones that hold something, in file order.
export function defaultLayers(inspection: DxfInspection): string[] {
  return inspection.layers.filter((l) => !l.frozen && !l.off && l.entities > 0).map((l) => l.name);
}

// Inspection coordinates are millimetres as the file's own unit reads them;
// the factor takes them to millimetres as the chosen unit and scale read them.
export function dxfFactor(fileUnits: string | undefined, units: string, scale: number): number {
  return (unitMillimetres(units) / unitMillimetres(fileUnits ?? 'mm')) * scale;
}

const two = (v: number) => v.toFixed(2);

// "{width} × {height} mm", or nothing without extents.
export function dxfSizeText(inspection: DxfInspection, factor: number): string | null {
  const e = inspection.extents;
  if (!e) return null;
  return `${two((e[1][0] - e[0][0]) * factor)} × ${two((e[1][1] - e[0][1]) * factor)} mm`;
}

// "3 line, 1 elliptical arc": the count and the kind with its first
// underscore as a space.
export function dxfCountsText(counts: Record<string, number>): string {
  return Object.entries(counts)
    .map(([kind, n]) => `${n} ${kind.replace('_', ' ')}`)
    .join(', ');
}

export function dxfSkippedText(skipped: Record<string, number> | undefined): string | null {
  const entries = Object.entries(skipped ?? {});
  if (entries.length === 0) return null;
  return `Not imported: ${entries.map(([kind, n]) => `${n} ${kind}`).join(', ')}`;
}

export const kPreviewWidth = 360;
export const kPreviewHeight = 220;
const kPreviewMargin = 16; // 8 on every side

// The preview's SVG paths: the selected layers' polylines scaled by the
// factor and fitted, centred, into the canvas with y pointing up.
export function dxfPreviewPaths(inspection: DxfInspection, layers: readonly string[], factor: number): string[] {
  const chosen = new Set(layers);
  const lines = inspection.preview.filter((p) => chosen.has(p.layer)).map((p) => p.points.map(([x, y]) => [x * factor, y * factor] as const));
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const line of lines) {
    for (const [x, y] of line) {
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  if (minX === Infinity) return [];
  const w = maxX - minX;
  const h = maxY - minY;
  const s = Math.min((kPreviewWidth - kPreviewMargin) / Math.max(w, 1e-9), (kPreviewHeight - kPreviewMargin) / Math.max(h, 1e-9));
  const ox = (kPreviewWidth - w * s) / 2;
  const oy = (kPreviewHeight - h * s) / 2;
  return lines
    .filter((line) => line.length > 0)
    .map((line) =>
      line.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${(ox + (x - minX) * s).toFixed(1)},${(kPreviewHeight - oy - (y - minY) * s).toFixed(1)}`).join(''),
    );
}

// The `options` of import_dxf, members in the order the back end documents.
export function dxfImportOptions(choices: DxfChoices, activePart: { modelId: string } | null): Record<string, unknown> {
  const options: Record<string, unknown> = {
    layers: [...choices.layers],
    units: choices.units,
    scale: choices.scale,
    origin: choices.origin,
    text: choices.text,
  };
  if (choices.into === 'part' && activePart) {
    options.modelId = activePart.modelId;
    options.plane = { base: choices.plane };
  }
  return options;
}

// The success toast after an import.
export function dxfImportToast(reply: DxfImportReply): { title: string; message: string } {
  const r = reply.import;
  const skipped = Object.values(r.skipped ?? {}).reduce((a, n) => a + n, 0);
  let message = `Sketch ${reply.sketchId} (${r.units})`;
  if (skipped !== 0) message += ` · ${skipped} skipped`;
  if (r.warnings && r.warnings.length > 0) message += ` · ${r.warnings[0]}`;
  return { title: `Imported ${r.entities} entities`, message };
}

// A typed scale is taken only when it is a number above 0.
export function readScale(text: string, previous: number): number {
  const v = Number(text);
  return text.trim() !== '' && Number.isFinite(v) && v > 0 ? v : previous;
}

export function dxfErrorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}
