// Putting a model's bodies into the viewer: meshes fetched in parallel,
// decoded, coloured in turn from one page-wide counter, loaded under their
// body keys; and the texts that report it.
import type { ModelSource } from '../../app/modelSource';
import { bodyKey, type ToastInput, type UiStore } from '../../store/uiStore';
import type { ModelSummary } from '../../store/types';
import { KdmReader } from '../../viewer/kdm';
import type { ViewerEngine } from '../../viewer/ViewerEngine';

export const kBodyColors: readonly string[] = ['#c3ccd6', '#d6cbb4', '#bccdbd', '#cbbfd3', '#b9cbd9', '#d4bdb8'];

let colorCounter = 0;

// The next body colour; one counter for the page's life, shared with the
// editors.
export function nextBodyColor(): string {
  const c = kBodyColors[colorCounter % kBodyColors.length];
  colorCounter += 1;
  return c;
}

export function loadedMessage(name: string, n: number, assembly = false): string {
  const noun = assembly ? 'component ' : '';
  return `Loaded ${name} (${n} ${noun}${n === 1 ? 'body' : 'bodies'})`;
}

// The warning toast of an import, or null when it has no warnings.
export function importWarningsToast(summary: Pick<ModelSummary, 'name' | 'warnings'>): ToastInput | null {
  const w = summary.warnings ?? [];
  if (w.length === 0) return null;
  const toast: ToastInput = {
    kind: 'warning',
    title: `Imported with ${w.length} warning${w.length === 1 ? '' : 's'}`,
    message: `${summary.name}: ${w[0]}${w.length > 1 ? ', …' : ''}`,
  };
  if (w.length > 1) toast.details = [...w];
  return toast;
}

export type LoadResult = 'loaded' | 'disposed';

// Loads every body of the summary into the viewer; 'disposed' when the
// viewer went away while the meshes were read.
export async function loadBodies(
  summary: ModelSummary,
  source: ModelSource,
  engine: ViewerEngine,
  store: UiStore,
  isDisposed: () => boolean,
): Promise<LoadResult> {
  const buffers = await Promise.all(summary.bodies.map((b) => source.fetchMesh(b.meshPath)));
  if (isDisposed()) return 'disposed';
  const shown: [string, string][] = [];
  summary.bodies.forEach((body, i) => {
    const key = bodyKey(summary.modelId, body.bodyId);
    const mesh = KdmReader.decode(buffers[i]);
    const color = nextBodyColor();
    engine.loadBody(key, mesh, { color });
    store.setBodyColor(key, color);
    shown.push([key, body.meshPath]);
  });
  store.setShownMeshes(shown);
  return 'loaded';
}

export function removeBodies(summary: ModelSummary, engine: ViewerEngine | null): void {
  if (!engine) return;
  for (const b of summary.bodies) engine.removeBody(bodyKey(summary.modelId, b.bodyId));
}
