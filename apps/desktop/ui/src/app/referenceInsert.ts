// The shell's "Reference image…" and pictures dropped on the window: choose
// an image file (or take the dropped one), import it and place it in the
// active part facing the camera, then start moving it. Without an active
// part nothing is read; a failure is a toast "Could not add {file name}"
// with the reason.
import { fileStem, importImageAtPath, insertReference, kImageFilters } from '../part/referenceImages';
import { isPartState } from '../part/partState';
import type { ShellContext } from '../shell/layout/shellTypes';
import { activeModel } from '../store/uiStore';
import type { Vec3 } from '../sketch/geometry/types';
import { pickOpenFile } from './modelSource';

export function canInsertReferenceImages(ctx: ShellContext): boolean {
  return typeof ctx.source.readImageFile === 'function' && ctx.part !== null;
}

// The largest side and the centre of the part's bodies, or null without bodies.
function modelBox(ctx: ShellContext, modelId: string): { size: number; center: Vec3 } | null {
  const state = ctx.store.getState().parts[modelId];
  const boxes = isPartState(state) ? state.report.bodies.map((b) => b.bbox).filter((b) => b !== undefined) : [];
  if (boxes.length === 0) return null;
  const min = [0, 1, 2].map((i) => Math.min(...boxes.map((b) => b!.min[i])));
  const max = [0, 1, 2].map((i) => Math.max(...boxes.map((b) => b!.max[i])));
  return { size: Math.max(...[0, 1, 2].map((i) => max[i] - min[i])), center: [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2] };
}

export const kNeedsPart = { title: 'Open or create a part first', message: 'Reference images are placed in a part, as a tracing underlay.' };

export async function addReferenceFromFile(ctx: ShellContext, path?: string): Promise<void> {
  const active = activeModel(ctx.store.getState());
  const read = ctx.source.readImageFile?.bind(ctx.source);
  if (!active || active.kind !== 'part' || !ctx.part) return void ctx.store.pushToast({ kind: 'info', ...kNeedsPart });
  if (!read) return;
  const modelId = active.modelId;
  let chosen = path;
  if (!chosen) {
    try {
      chosen = await pickOpenFile('Reference image', kImageFilters);
    } catch {
      return;
    }
  }
  const name = chosen.split(/[\\/]/).pop() ?? chosen;
  const failed = (message: string) => ctx.store.pushToast({ kind: 'error', title: `Could not add ${name}`, message });
  const imported = await importImageAtPath(chosen, read);
  if (!imported.ok) return void failed(imported.error);
  const box = modelBox(ctx, modelId);
  const part = ctx.part;
  const engine = ctx.engine as { viewDirection?: () => Vec3 } | null;
  const id = await insertReference({
    viewDirection: engine?.viewDirection ? engine.viewDirection() : null,
    apply: async (ops) => {
      const r = await part.apply(modelId, ops);
      if (!r.ok) failed(r.error.message);
      return r.ok ? { ok: true, references: r.state.document.references } : { ok: false };
    },
    image: imported.dataUrl,
    name: fileStem(chosen),
    modelSize: box?.size ?? null,
    modelCenter: box?.center ?? null,
  });
  if (id) ctx.store.setReferenceEdit({ modelId, referenceId: id, mode: 'move', points: [] });
}
