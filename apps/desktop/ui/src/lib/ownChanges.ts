// Which change events of the program are the window's own. Every editor that
// commits to the back end (parts, drawings, assemblies) tells this memory
// when it starts and ends a command for a model and which revisions its
// commands produced; a change event for that model is then the window's own
// while a command is in flight (until a short grace after its reply, so that
// the event that follows the reply is still recognised) or when it names a
// revision the window produced. An event that names its source is another
// party's (an AI client's) whatever the window has in flight: the program
// names none for the window's own commands. Every change event that is not
// the window's own is announced by name.

// How long a model counts as busy after a command's reply.
export const kOwnGraceMs = 50;
// The revision memory keeps the newest entries only: when an insertion makes
// it larger than the limit, it is cut down to the newest `kOwnRevisionsKept`.
export const kOwnRevisionLimit = 500;
export const kOwnRevisionsKept = 250;
// The pending key held while a model is being created or converted (its id
// is not known before the reply).
export const kNewModelKey = '__new__';

export interface OwnChangesOptions {
  graceMs?: number;
  // The timer used to end a command after the grace (tests pass their own).
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

// The party a change event names as its author: a text that is not blank,
// else null (the window's own commands and the program's background
// rebuilds name none).
export function changeSource(source: unknown): string | null {
  return typeof source === 'string' && source.trim() !== '' ? source.trim() : null;
}

export function ownRevisionKey(modelId: string, revision: number): string {
  return `${modelId}@${revision}`;
}

export class OwnChanges {
  private readonly pendingCounts = new Map<string, number>();
  private readonly revisions = new Set<string>();
  private readonly timers = new Set<unknown>();
  private readonly graceMs: number;
  private readonly setTimer: (run: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;
  private disposed = false;

  constructor(options: OwnChangesOptions = {}) {
    this.graceMs = options.graceMs ?? kOwnGraceMs;
    this.setTimer = options.setTimer ?? ((run, ms) => setTimeout(run, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  // A command for the model starts.
  begin(modelId: string): void {
    this.pendingCounts.set(modelId, (this.pendingCounts.get(modelId) ?? 0) + 1);
  }

  // A command for the model answered (with success or failure): the model
  // stays busy for the grace period, then the count goes down (never below 0).
  end(modelId: string): void {
    if (this.disposed) return;
    const handle = this.setTimer(() => {
      this.timers.delete(handle);
      const n = (this.pendingCounts.get(modelId) ?? 0) - 1;
      if (n > 0) this.pendingCounts.set(modelId, n);
      else this.pendingCounts.delete(modelId);
    }, this.graceMs);
    this.timers.add(handle);
  }

  pending(modelId: string): number {
    return this.pendingCounts.get(modelId) ?? 0;
  }

  // Whether a model is being created or converted right now.
  creating(): boolean {
    return this.pending(kNewModelKey) > 0;
  }

  addRevision(modelId: string, revision: number): void {
    this.revisions.add(ownRevisionKey(modelId, revision));
    if (this.revisions.size > kOwnRevisionLimit) {
      const keep = [...this.revisions].slice(-kOwnRevisionsKept);
      this.revisions.clear();
      for (const k of keep) this.revisions.add(k);
    }
  }

  hasRevision(modelId: string, revision: number): boolean {
    return this.revisions.has(ownRevisionKey(modelId, revision));
  }

  revisionCount(): number {
    return this.revisions.size;
  }

  // The rule for a change event: own while a command for the model is in
  // flight (or in its grace), or when the window produced that revision.
  isOwn(modelId: string, revision?: number | null): boolean {
    if (this.pending(modelId) > 0) return true;
    return typeof revision === 'number' && this.hasRevision(modelId, revision);
  }

  // Whether a change event naming `source` (as the event carries it) is the
  // window's own: never when it names a source, since a command of the
  // window can be in flight (or its reply late) when an AI client's change
  // arrives; else by the rule above, or, for a model the window does not
  // show yet (`unseen`), while the window creates a model.
  isOwnEvent(modelId: string, revision: number | null | undefined, source: unknown, unseen: boolean): boolean {
    if (changeSource(source) !== null) return false;
    return this.isOwn(modelId, revision) || (unseen && this.creating());
  }

  // Runs one command for a model as the window's own: busy from the start to
  // the grace after the reply; on success the revision the answer names (if
  // any) is remembered before the caller sees the answer.
  async track<T>(modelId: string, run: () => Promise<T>, revisionOf?: (answer: T) => number | null | undefined): Promise<T> {
    this.begin(modelId);
    try {
      const answer = await run();
      const revision = revisionOf?.(answer);
      const id = modelIdOf(answer) ?? modelId;
      if (typeof revision === 'number' && id !== kNewModelKey) this.addRevision(id, revision);
      return answer;
    } finally {
      this.end(modelId);
    }
  }

  // Stops the grace timers; counts stay as they are.
  dispose(): void {
    this.disposed = true;
    for (const h of this.timers) this.clearTimer(h);
    this.timers.clear();
  }
}

function modelIdOf(answer: unknown): string | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const id = (answer as { modelId?: unknown }).modelId;
  return typeof id === 'string' && id !== '' ? id : null;
}
