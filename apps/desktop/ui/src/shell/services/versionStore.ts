// The minimum-version policy as the program reports it (version-status
// event and the version commands), and the texts of the blocked notice.
import type { VersionStatus } from '../../store/uiStore';
import { Observable, type ServiceChannel, type ServiceLog, serviceText } from './serviceChannel';

export const kVersionStatusEvent = 'lumovessa://version-status';
export const kStaysInEffect = 'This stays in effect until a check confirms otherwise.';

export interface VersionState {
  status: VersionStatus | null;
  checking: boolean;
}

const kStates = new Set(['ok', 'update_available', 'blocked', 'unknown']);

export function readVersionStatus(value: unknown): VersionStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.state !== 'string' || !kStates.has(v.state)) return null;
  const out: VersionStatus = { state: v.state as VersionStatus['state'] };
  for (const k of ['reason', 'currentVersion', 'latestVersion', 'minSupportedVersion', 'message', 'downloadUrl'] as const) {
    if (typeof v[k] === 'string') out[k] = v[k] as string;
  }
  if (typeof v.fromCache === 'boolean') out.fromCache = v.fromCache;
  if (typeof v.checkedAt === 'number' && Number.isFinite(v.checkedAt)) out.checkedAt = v.checkedAt;
  return out;
}

export class VersionStore extends Observable<VersionState> {
  private eventSeen = false;

  constructor(
    private readonly channel: ServiceChannel,
    private readonly log: ServiceLog,
  ) {
    super({ status: null, checking: false });
  }

  async start(): Promise<() => void> {
    let stop: () => void = () => undefined;
    try {
      stop = await this.channel.listen(kVersionStatusEvent, (e) => {
        const status = readVersionStatus(e.payload);
        if (!status) return;
        this.eventSeen = true;
        this.set({ ...this.state, status });
      });
    } catch (e) {
      this.log('warn', `${kVersionStatusEvent}: ${serviceText(e)}`);
    }
    try {
      const status = readVersionStatus(await this.channel.invoke('version_status'));
      if (status && !this.eventSeen) this.set({ ...this.state, status });
    } catch (e) {
      this.log('warn', `version_status: ${serviceText(e)}`);
    }
    return stop;
  }

  async checkAgain(): Promise<void> {
    this.set({ ...this.state, checking: true });
    let status: VersionStatus | null = null;
    try {
      status = readVersionStatus(await this.channel.invoke('version_check_now'));
    } catch (e) {
      this.log('warn', `version_check_now: ${serviceText(e)}`);
    }
    this.set({ status: status ?? this.state.status, checking: false });
  }

  openDownload(): Promise<unknown> {
    return this.channel.invoke('version_open_download');
  }
}

// --- Texts of the blocked notice ---

// The body: the policy's message, else a sentence for the reason.
export function blockedBody(s: VersionStatus, appName: string): string {
  if (s.message && s.message.trim() !== '') return s.message;
  const n = `${appName} ${s.currentVersion ?? ''}`.trimEnd();
  switch (s.reason) {
    case 'blocked_version':
      return `${n} has a known problem and has been withdrawn.`;
    case 'force_update':
      if (s.latestVersion) return `${appName} ${s.latestVersion} is a required update.`;
      break;
    case 'below_min_supported':
      if (s.minSupportedVersion) return `${n} is no longer supported. The oldest supported version is ${s.minSupportedVersion}.`;
      break;
  }
  return `${n} is no longer supported.`;
}

const kMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number) => String(n).padStart(2, '0');
const dayKey = (d: Date) => d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate();

// "today at hh:mm", "yesterday", else "on d Mon yyyy" (local time).
export function checkedWhen(checkedAt: number, now: Date = new Date()): string {
  const at = new Date(checkedAt * 1000);
  if (dayKey(at) === dayKey(now)) return `today at ${two(at.getHours())}:${two(at.getMinutes())}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (dayKey(at) === dayKey(yesterday)) return 'yesterday';
  return `on ${at.getDate()} ${kMonths[at.getMonth()]} ${at.getFullYear()}`;
}

// The cache line, only for a status read from the cache.
export function cacheNote(s: VersionStatus, now: Date = new Date()): string | null {
  if (!s.fromCache) return null;
  const when = s.checkedAt !== undefined ? `Last checked ${checkedWhen(s.checkedAt, now)}. ` : '';
  return when + kStaysInEffect;
}

// "Unsaved changes in {name}" or "… in {n} models" with the names below.
export function unsavedText(names: readonly string[]): { title: string; names: string | null } | null {
  if (names.length === 0) return null;
  if (names.length === 1) return { title: `Unsaved changes in ${names[0]}`, names: null };
  return { title: `Unsaved changes in ${names.length} models`, names: names.join(', ') };
}
