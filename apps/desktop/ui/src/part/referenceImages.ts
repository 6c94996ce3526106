// Reference images of the open parts: what the viewer shows for each
// reference, importing a chosen or dropped image file (files are outside
// input: anything that is not a readable image gives an error text, never a
// crash), and inserting a new reference facing the camera.
import { basePlaneFrame, isBasePlaneName } from '../sketch/geometry/frames';
import { roundCoord } from '../sketch/geometry/misc';
import type { PlaneFrame, Vec2, Vec3 } from '../sketch/geometry/types';
import type { ReferenceView } from '../viewer/referenceImages';
import type { UiState } from '../store/uiStore';
import type { PartState } from './partState';
import { newReference, planeForNormal, type ImagePlacement } from './referenceImagePlacement';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const isVec3 = (v: unknown): v is Vec3 => Array.isArray(v) && v.length === 3 && v.every((c) => typeof c === 'number' && Number.isFinite(c));

export type ReferenceEdit = NonNullable<UiState['referenceEdit']>;

// The frame the part report gives the reference, else its base plane moved
// by the offset; null when neither is known.
export function referenceFrame(reference: Rec, report: unknown): PlaneFrame | null {
  const reports = isRecord(report) && Array.isArray(report.references) ? report.references : [];
  const entry = reports.find((r): r is Rec => isRecord(r) && r.id === reference.id);
  const f = entry && isRecord(entry.frame) ? entry.frame : null;
  if (f && isVec3(f.origin) && isVec3(f.uAxis) && isVec3(f.vAxis) && isVec3(f.normal)) {
    return { origin: f.origin, u: f.uAxis, v: f.vAxis, normal: f.normal };
  }
  const plane = isRecord(reference.plane) ? reference.plane : {};
  if (!isBasePlaneName(plane.base)) return null;
  const offset = typeof plane.offset === 'number' && Number.isFinite(plane.offset) ? plane.offset : 0;
  return basePlaneFrame(plane.base, offset);
}

function placementOf(v: unknown): ImagePlacement | null {
  if (!isRecord(v) || typeof v.width !== 'number' || !(v.width > 0)) return null;
  const origin = Array.isArray(v.origin) && v.origin.length === 2 && v.origin.every((c) => typeof c === 'number') ? (v.origin as unknown as Vec2) : undefined;
  return { width: v.width, ...(origin ? { origin } : {}), ...(typeof v.rotation === 'number' ? { rotation: v.rotation } : {}) };
}

// What the viewer shows: one view per reference of every open part that
// has a frame, in part order and then document order.
export function referenceViews(parts: Readonly<Record<string, PartState>>, edit: ReferenceEdit | null, images: ReadonlyMap<string, string | null>): ReferenceView[] {
  const out: ReferenceView[] = [];
  for (const [modelId, state] of Object.entries(parts)) {
    const refs = Array.isArray(state.document.references) ? state.document.references : [];
    for (const ref of refs) {
      if (!isRecord(ref) || typeof ref.id !== 'string') continue;
      const frame = referenceFrame(ref, state.report);
      const stored = placementOf(ref.placement);
      if (!frame || !stored) continue;
      const image = isRecord(ref.image) ? ref.image : {};
      const url = typeof image.dataUrl === 'string' ? image.dataUrl : typeof image.path === 'string' ? (images.get(image.path) ?? null) : null;
      const active = edit !== null && edit.modelId === modelId && edit.referenceId === ref.id;
      out.push({
        key: `${modelId}/${ref.id}`,
        url,
        frame,
        placement: active && edit?.draft ? edit.draft : stored,
        opacity: typeof ref.opacity === 'number' ? ref.opacity : 1,
        visible: ref.visible !== false,
        mode: ref.mode === 'depth' ? 'depth' : 'behind',
        active,
        label: typeof ref.name === 'string' ? ref.name : '',
      });
    }
  }
  return out;
}

// The image paths of all references that still have to be read.
export function pathsToRead(parts: Readonly<Record<string, PartState>>, known: { has(path: string): boolean }): string[] {
  const out: string[] = [];
  for (const state of Object.values(parts)) {
    for (const ref of state.document.references ?? []) {
      const image = isRecord(ref) && isRecord(ref.image) ? ref.image : {};
      if (typeof image.dataUrl !== 'string' && typeof image.path === 'string' && !known.has(image.path) && !out.includes(image.path)) out.push(image.path);
    }
  }
  return out;
}

// --- importing an image file ---

export const kImageLimitBytes = 1.96 * 1024 * 1024;
export const kNotAnImage = 'the file is not an image this app can read';
export const kCannotRead = 'cannot read the file';
export const kTooLarge = 'the image is too large even after scaling down';
const kSteps: readonly [number, number][] = [
  [2560, 0.85],
  [2048, 0.8],
  [1600, 0.75],
  [1200, 0.7],
];

export interface DecodedImage {
  width: number;
  height: number;
}

// How the page reads, decodes and re-encodes images (the browser's in the
// window; a table in tests).
export interface ImageCodec<I extends DecodedImage = DecodedImage> {
  readBytes(file: Blob): Promise<Uint8Array>;
  decode(file: Blob): Promise<I>;
  encodeJpeg(image: I, width: number, height: number, quality: number): string;
}

const startsWith = (bytes: Uint8Array, magic: readonly number[]) => magic.every((b, i) => bytes[i] === b);
const isPngOrJpeg = (bytes: Uint8Array) => startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) || startsWith(bytes, [0xff, 0xd8, 0xff]);

function base64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

export const decodedBytes = (dataUrl: string) => (dataUrl.length * 3) / 4;

export type ImportResult = { ok: true; dataUrl: string } | { ok: false; error: string };

// A PNG or JPEG within the limit is kept byte for byte; anything else is
// decoded and re-encoded as JPEG, smaller and smaller until it fits.
export async function importReferenceImage<I extends DecodedImage>(file: Blob, codec: ImageCodec<I>): Promise<ImportResult> {
  let bytes: Uint8Array;
  try {
    bytes = await codec.readBytes(file);
  } catch {
    return { ok: false, error: kCannotRead };
  }
  if (bytes.length <= kImageLimitBytes && isPngOrJpeg(bytes)) {
    const type = bytes[0] === 0x89 ? 'image/png' : 'image/jpeg';
    return { ok: true, dataUrl: `data:${type};base64,${base64(bytes)}` };
  }
  let image: I;
  try {
    image = await codec.decode(file);
  } catch {
    return { ok: false, error: kNotAnImage };
  }
  if (!(image.width > 0 && image.height > 0)) return { ok: false, error: kNotAnImage };
  for (const [longest, quality] of kSteps) {
    const scale = Math.min(1, longest / Math.max(image.width, image.height));
    const w = Math.max(1, Math.round(image.width * scale));
    const h = Math.max(1, Math.round(image.height * scale));
    const url = codec.encodeJpeg(image, w, h, quality);
    if (decodedBytes(url) <= kImageLimitBytes) return { ok: true, dataUrl: url };
  }
  return { ok: false, error: kTooLarge };
}

// The browser's codec: the file's bytes, an image bitmap, a canvas.
export const browserImageCodec: ImageCodec<ImageBitmap> = {
  readBytes: async (file) => new Uint8Array(await file.arrayBuffer()),
  decode: (file) => createImageBitmap(file),
  encodeJpeg: (image, width, height, quality) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no 2D canvas');
    ctx.drawImage(image, 0, 0, width, height);
    return canvas.toDataURL('image/jpeg', quality);
  },
};

// --- inserting ---

export interface InsertInput {
  viewDirection: Vec3 | null;
  apply: (ops: unknown[]) => Promise<{ ok: boolean; references?: { id: string }[] }>;
  image: string;
  name: string;
  // The largest side of the model's box and its centre; null without bodies.
  modelSize: number | null;
  modelCenter: Vec3 | null;
}

// One add_reference facing the camera, sized to the model; the new id or null.
export async function insertReference(input: InsertInput): Promise<string | null> {
  const base = input.viewDirection ? planeForNormal(input.viewDirection) : 'XZ';
  const frame = basePlaneFrame(base, 0);
  const hasBodies = input.modelSize !== null && input.modelCenter !== null;
  const width = hasBodies ? Math.max(20, roundCoord(1.2 * input.modelSize!)) : 100;
  let center: Vec2 = [0, 0];
  if (hasBodies) {
    const d: Vec3 = [input.modelCenter![0] - frame.origin[0], input.modelCenter![1] - frame.origin[1], input.modelCenter![2] - frame.origin[2]];
    center = [d[0] * frame.u[0] + d[1] * frame.u[1] + d[2] * frame.u[2], d[0] * frame.v[0] + d[1] * frame.v[1] + d[2] * frame.v[2]];
  }
  const reference = newReference({ name: input.name, image: input.image, plane: { base }, center, width, opacity: 0.6 });
  const result = await input.apply([{ op: 'add_reference', reference: { ...reference, image: { dataUrl: input.image } } }]);
  if (!result.ok) return null;
  return result.references?.at(-1)?.id ?? null;
}

// --- the shell's flow: a chosen image file becomes a reference ---

export const kImageFilters = [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg'] }];

function bytesOfDataUrl(url: string): Uint8Array | null {
  const comma = url.indexOf(',');
  if (!url.startsWith('data:') || comma < 0 || !url.slice(0, comma).endsWith(';base64')) return null;
  try {
    const bin = atob(url.slice(comma + 1));
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; ++i) out[i] = bin.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

// The program reads PNG and JPEG files only: a file it refuses as no such
// image is "not an image"; any other failure is a failed read.
export async function importImageAtPath(path: string, read: (path: string) => Promise<unknown>, codec: ImageCodec<DecodedImage> = browserImageCodec as unknown as ImageCodec<DecodedImage>): Promise<ImportResult> {
  let url: unknown;
  try {
    url = await read(path);
  } catch (e) {
    const message = String((e as { message?: unknown })?.message ?? e);
    return { ok: false, error: /is not a PNG or JPEG image/.test(message) ? kNotAnImage : kCannotRead };
  }
  const bytes = typeof url === 'string' ? bytesOfDataUrl(url) : null;
  if (!bytes) return { ok: false, error: kNotAnImage };
  const blob = new Blob([bytes as unknown as ArrayBuffer]);
  return importReferenceImage(blob, { ...codec, readBytes: async () => bytes });
}

export const fileStem = (path: string) => {
  const name = path.split(/[\\/]/).pop() ?? path;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
};
