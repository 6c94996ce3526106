// Crash-recovery snapshots and the close guard. While a part, assembly or
// drawing has unsaved changes the page asks the program to snapshot it,
// once per revision, and to drop the snapshot when the model is clean again
// or closed. When the window is asked to close, the page asks the user about
// unsaved models and answers `confirm_close` or `cancel_close`.
import type { BridgeEvent, Unlisten } from '../../bridge/bridge';
import type { ModelSummary } from '../../store/types';
import { isModelDirty, type UiStore } from '../../store/uiStore';
import { type BridgeChannel, desktopChannel } from './uiBridge';

export interface RecoveryEntry {
  id: string;
  name: string;
  kind: 'part' | 'assembly' | 'drawing';
  bytes: number;
  modelId: string;
  savedAt: number;
  revision: number;
  sourcePath: string;
  sourceModelId?: string;
}

export interface RecoveryPort {
  list(): Promise<RecoveryEntry[]>;
  open(id: string): Promise<ModelSummary>;
  discard(id?: string | null): Promise<unknown>;
  snapshot(modelId: string): Promise<unknown>;
  remove(modelId: string): Promise<unknown>;
}

export interface CloseGuardPort {
  subscribe(handler: () => void): () => void;
  confirm(): Promise<unknown>;
  cancel(): Promise<unknown>;
}

export const kCloseRequestedEvent = 'lumovessa://close-requested';

// Entries as the program lists them; a missing kind is a part.
export function readRecoveryEntries(value: unknown): RecoveryEntry[] {
  if (!Array.isArray(value)) return [];
  const out: RecoveryEntry[] = [];
  for (const v of value) {
    if (typeof v !== 'object' || v === null) continue;
    const e = v as Record<string, unknown>;
    if (typeof e.id !== 'string') continue;
    const num = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);
    const entry: RecoveryEntry = {
      id: e.id,
      name: typeof e.name === 'string' ? e.name : e.id,
      kind: e.kind === 'assembly' || e.kind === 'drawing' ? e.kind : 'part',
      bytes: num(e.bytes),
      modelId: typeof e.modelId === 'string' ? e.modelId : '',
      savedAt: num(e.savedAt),
      revision: num(e.revision),
      sourcePath: typeof e.sourcePath === 'string' ? e.sourcePath : '',
    };
    if (typeof e.sourceModelId === 'string') entry.sourceModelId = e.sourceModelId;
    out.push(entry);
  }
  return out;
}

export function desktopRecoveryPort(channel: BridgeChannel = desktopChannel): RecoveryPort {
  return {
    list: async () => readRecoveryEntries(await channel.invoke('recovery_list', {})),
    open: async (id) => (await channel.invoke('recovery_open', { id })) as ModelSummary,
    discard: (id) => channel.invoke('recovery_discard', { id: id ?? null }),
    snapshot: (modelId) => channel.invoke('recovery_snapshot', { modelId }),
    remove: (modelId) => channel.invoke('recovery_remove', { modelId }),
  };
}

export function desktopCloseGuardPort(channel: BridgeChannel = desktopChannel): CloseGuardPort {
  return {
    subscribe(handler) {
      let stop: Unlisten | null = null;
      let stopped = false;
      channel
        .listen(kCloseRequestedEvent, (_e: BridgeEvent) => handler())
        .then((u) => {
          if (stopped) u();
          else stop = u;
        })
        .catch(() => undefined);
      return () => {
        stopped = true;
        stop?.();
      };
    },
    confirm: () => channel.invoke('confirm_close', {}),
    cancel: () => channel.invoke('cancel_close', {}),
  };
}

const snapshotKinds = new Set(['part', 'assembly', 'drawing']);

// The autosave table (model id → revision last snapshotted) and its timer,
// rebuilt whenever the preference `autosaveSeconds` changes; 0 is off and
// leaves existing snapshots alone.
export class RecoveryAutosave {
  readonly table = new Map<string, number>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private seconds = -1;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly store: UiStore,
    private readonly port: RecoveryPort,
  ) {
    this.unsubscribe = store.subscribe((s) => this.rebuild(s.prefs.autosaveSeconds));
    this.rebuild(store.getState().prefs.autosaveSeconds);
  }

  private rebuild(seconds: number): void {
    if (seconds === this.seconds) return;
    this.seconds = seconds;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = seconds > 0 ? setInterval(() => this.tick(), seconds * 1000) : null;
  }

  tick(): void {
    const state = this.store.getState();
    for (const m of state.models) {
      if (!snapshotKinds.has(m.kind)) continue;
      if (!isModelDirty(state, m)) {
        if (this.table.has(m.modelId)) this.forget(m.modelId);
        continue;
      }
      const revision = m.revision ?? 0;
      if (this.table.get(m.modelId) === revision) continue;
      this.table.set(m.modelId, revision);
      this.port.snapshot(m.modelId).catch(() => {
        if (this.table.get(m.modelId) === revision) this.table.delete(m.modelId);
      });
    }
  }

  // After a save through the part controller and after a close.
  forget(modelId: string): void {
    this.table.delete(modelId);
    this.port.remove(modelId).catch(() => undefined);
  }

  dispose(): void {
    this.unsubscribe();
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}

// --- The unsaved-changes question and the close flows ---

export type UnsavedAnswer = 'save' | 'discard' | 'cancel';

export interface UnsavedQuestion {
  names: string[];
  form: 'closing' | 'quitting';
  title?: string;
}

export interface CloseFlowDeps {
  store: UiStore;
  ask: (q: UnsavedQuestion) => Promise<UnsavedAnswer>;
  // Saves through the model's editor; resolves whether it was saved.
  save: (model: ModelSummary) => Promise<boolean>;
}

export function dirtyModels(store: UiStore): ModelSummary[] {
  const s = store.getState();
  return s.models.filter((m) => isModelDirty(s, m));
}

// Whether the window may go: no unsaved models, or the user chose to save
// them all (and every save succeeded) or to discard them.
export async function mayQuit(deps: CloseFlowDeps, title?: string): Promise<boolean> {
  const dirty = dirtyModels(deps.store);
  if (dirty.length === 0) return true;
  const answer = await deps.ask({ names: dirty.map((m) => m.name), form: 'quitting', ...(title ? { title } : {}) });
  if (answer === 'cancel') return false;
  if (answer === 'save') {
    for (const m of dirty) {
      let saved = false;
      try {
        saved = await deps.save(m);
      } catch {
        saved = false;
      }
      if (!saved) return false;
    }
  }
  return true;
}

// The close guard's answer to `lumovessa://close-requested` (also the quit
// command and the blocked-version notice's quit).
export async function runCloseGuard(deps: CloseFlowDeps, port: CloseGuardPort): Promise<void> {
  let go = false;
  try {
    go = await mayQuit(deps);
  } catch {
    go = false;
  }
  await (go ? port.confirm() : port.cancel()).catch(() => undefined);
}

// Closing one model from the window: asks when it is dirty, then closes.
// Resolves whether the model was closed.
export async function closeModelAsking(
  deps: CloseFlowDeps,
  model: ModelSummary,
  close: (model: ModelSummary) => Promise<boolean>,
): Promise<boolean> {
  const s = deps.store.getState();
  if (isModelDirty(s, model)) {
    const answer = await deps.ask({ names: [model.name], form: 'closing' });
    if (answer === 'cancel') return false;
    if (answer === 'save' && !(await deps.save(model).catch(() => false))) return false;
  }
  return close(model);
}

// Closes the models one after another, stopping at the first that stays.
export async function closeAllAsking(deps: CloseFlowDeps, close: (model: ModelSummary) => Promise<boolean>): Promise<boolean> {
  for (const m of [...deps.store.getState().models]) {
    const current = deps.store.getState().models.find((x) => x.modelId === m.modelId);
    if (!current) continue;
    if (!(await closeModelAsking(deps, current, close))) return false;
  }
  return true;
}
