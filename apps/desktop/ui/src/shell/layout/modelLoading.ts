// Putting a model's bodies into the viewer: meshes fetched in sets,
// decoded, coloured in turn within their model, loaded under their body
// keys; and the texts that report it.
import { fetchMeshes } from '../../app/meshSets';
import type { ModelSource } from '../../app/modelSource';
import { bodyKey, type ToastInput, type UiStore } from '../../store/uiStore';
import type { ModelSummary } from '../../store/types';
import { KdmReader } from '../../viewer/kdm';
import type { ViewerEngine } from '../../viewer/ViewerEngine';

export const kBodyColors: readonly string[] = ['#c3ccd6', '#d6cbb4', '#bccdbd', '#cbbfd3', '#b9cbd9', '#d4bdb8'];

const colorCounters = new Map<string, number>();

// The next body colour of a model: its bodies (an assembly's component
// definitions) take the colours in turn, counted within the model, so a
// file opened again shows the colours it showed before instead of the
// next ones of a count over everything the page ever loaded.
export function nextBodyColor(modelId: string): string {
  const n = colorCounters.get(modelId) ?? 0;
  colorCounters.set(modelId, n + 1);
  return kBodyColors[n % kBodyColors.length];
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
// viewer went away while the meshes were read. The meshes come in sets
// where the source reads them; the viewer takes the whole model in one
// batch (one scene update) and the store its colours and shown meshes in
// one update each.
export async function loadBodies(
  summary: ModelSummary,
  source: ModelSource,
  engine: ViewerEngine,
  store: UiStore,
  isDisposed: () => boolean,
): Promise<LoadResult> {
  const bytes = await fetchMeshes(source, summary.bodies.map((b) => b.meshPath));
  if (isDisposed()) return 'disposed';
  const meshes = bytes.map((b) => KdmReader.decode(b));
  const shown: [string, string][] = [];
  const colours: [string, string][] = [];
  engine.batchBodies(() => {
    summary.bodies.forEach((body, i) => {
      const key = bodyKey(summary.modelId, body.bodyId);
      const color = nextBodyColor(summary.modelId);
      engine.loadBody(key, meshes[i], { color });
      colours.push([key, color]);
      shown.push([key, body.meshPath]);
    });
  });
  store.setBodyColors(colours);
  store.setShownMeshes(shown);
  return 'loaded';
}

export function removeBodies(summary: ModelSummary, engine: ViewerEngine | null): void {
  if (!engine) return;
  for (const b of summary.bodies) engine.removeBody(bodyKey(summary.modelId, b.bodyId));
}
