// The update the program offers (update-available and update-progress
// events, the update commands), its download and install, and the version
// the user dismissed.
import { Observable, type ServiceChannel, type ServiceLog, serviceFailure, serviceText } from './serviceChannel';

export const kUpdateAvailableEvent = 'lumovessa://update-available';
export const kUpdateProgressEvent = 'lumovessa://update-progress';
export const kCannotInstall = 'The update cannot be installed automatically.';
export const kDownloadPageOpened = ' The download page was opened in your browser.';

export type UpdatePhase = 'available' | 'downloading' | 'installing' | 'error';

export interface HeldUpdate {
  version: string;
  currentVersion?: string;
  notes?: string;
  date?: string;
  message?: string;
  downloadUrl?: string;
  installable: boolean;
  phase: UpdatePhase;
  // 0..1; absent while unknown.
  progress?: number;
  error?: string;
}

export interface UpdateState {
  update: HeldUpdate | null;
  dismissed: string | null;
}

export interface CheckOutcome {
  found: boolean;
  enabled: boolean;
}

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

// An update record from an event or a reply; null without a version.
export function readUpdate(value: unknown): HeldUpdate | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const version = text(v.version);
  if (!version) return null;
  const out: HeldUpdate = { version, installable: v.installable !== false, phase: 'available' };
  for (const k of ['currentVersion', 'notes', 'date', 'message', 'downloadUrl'] as const) {
    const t = text(v[k]);
    if (t !== undefined) out[k] = t;
  }
  return out;
}

// "Installing…", "Downloading…" while the size is unknown, else with the
// rounded percentage kept within 0..100.
export function progressText(u: Pick<HeldUpdate, 'phase' | 'progress'>): string {
  if (u.phase === 'installing') return 'Installing…';
  if (u.progress === undefined || !Number.isFinite(u.progress)) return 'Downloading…';
  return `Downloading… ${Math.min(100, Math.max(0, Math.round(u.progress * 100)))}%`;
}

export const isBusy = (u: HeldUpdate | null): boolean => u?.phase === 'downloading' || u?.phase === 'installing';

export class UpdateStore extends Observable<UpdateState> {
  constructor(
    private readonly channel: ServiceChannel,
    private readonly log: ServiceLog,
  ) {
    super({ update: null, dismissed: null });
  }

  async start(): Promise<() => void> {
    const stops: (() => void)[] = [];
    const listen = async (event: string, handler: (payload: unknown) => void) => {
      try {
        stops.push(await this.channel.listen(event, (e) => handler(e.payload)));
      } catch (e) {
        this.log('warn', `${event}: ${serviceText(e)}`);
      }
    };
    await listen(kUpdateAvailableEvent, (p) => {
      const u = readUpdate(p);
      if (u && u.version !== this.state.dismissed) this.set({ ...this.state, update: u });
    });
    await listen(kUpdateProgressEvent, (p) => this.onProgress(p));
    return () => stops.forEach((s) => s());
  }

  private onProgress(p: unknown): void {
    const u = this.state.update;
    if (!u || typeof p !== 'object' || p === null) return;
    const { downloaded, total } = p as { downloaded?: unknown; total?: unknown };
    const next: HeldUpdate = { ...u };
    delete next.progress;
    if (typeof downloaded === 'number' && typeof total === 'number' && total > 0) next.progress = downloaded / total;
    next.phase = next.progress !== undefined && next.progress >= 1 ? 'installing' : 'downloading';
    this.set({ ...this.state, update: next });
  }

  // The menu's check: asks whether updates are enabled, then checks; a
  // found update is shown even when it was dismissed before.
  async checkNow(): Promise<CheckOutcome> {
    const status = (await this.channel.invoke('update_status')) as { enabled?: unknown } | null;
    if (status?.enabled === false) return { found: false, enabled: false };
    const found = readUpdate(await this.channel.invoke('update_check'));
    if (found) this.set({ update: found, dismissed: null });
    // The program has nothing to offer: an update still held from before
    // (say, one whose install was refused) is gone, unless it is installing.
    else if (this.state.update && !isBusy(this.state.update)) this.set({ ...this.state, update: null });
    return { found: found !== null, enabled: true };
  }

  // Downloads and installs the held update (or one of the given version);
  // the program relaunches on success. `fallback` opens the download page.
  async install(version?: string, fallback?: () => Promise<unknown>): Promise<void> {
    const held = this.state.update ?? (version ? ({ version, installable: true, phase: 'available' } as HeldUpdate) : null);
    if (held) {
      const next: HeldUpdate = { ...held, phase: 'downloading' };
      delete next.progress;
      delete next.error;
      this.set({ ...this.state, update: next });
    }
    try {
      await this.channel.invoke('update_install');
    } catch (e) {
      const failure = serviceFailure(e);
      this.log('error', `update_install: ${failure.message}`);
      let error = fallback && failure.code === 'not_found' ? kCannotInstall : failure.message;
      if (fallback) {
        try {
          await fallback();
        } catch (f) {
          this.log('warn', `download page: ${serviceText(f)}`);
        }
        error += kDownloadPageOpened;
      }
      const u = this.state.update;
      if (u) {
        const failed: HeldUpdate = { ...u, phase: 'error', error };
        delete failed.progress;
        this.set({ ...this.state, update: failed });
      }
    }
  }

  dismiss(): void {
    const u = this.state.update;
    if (u) this.set({ update: null, dismissed: u.version });
  }
}
