// The small objects `DesktopApp` builds over the program's commands and hands
// to the shell: preferences, crash recovery, the close guard, the AI
// clients, licence notices and the program's log.
import { listen } from '../bridge/bridge';
import { errorText } from '../lib/errors';
import type { ModelSummary } from '../store/types';
import { invokeCommand } from './modelSource';

export const kCloseRequested = 'lumovessa://close-requested';

export type LogLevel = 'info' | 'warn' | 'error' | 'idle' | 'loading' | 'ready';

// Writes a line to the program's log; its own failure is swallowed.
export function log(level: LogLevel, message: string): void {
  invokeCommand('log_message', { level, message }).catch(() => undefined);
}

export interface PreferencesPort {
  load(): Promise<Record<string, unknown>>;
  save(prefs: unknown): Promise<unknown>;
}

export interface RecoveryEntry {
  id: string;
  name?: string;
  kind?: string;
  [more: string]: unknown;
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

export interface AiIntegration {
  status(): Promise<unknown>;
  connect(id: string): Promise<unknown>;
  disconnect(id: string): Promise<unknown>;
}

export const preferencesPort: PreferencesPort = {
  load: () => invokeCommand<Record<string, unknown>>('get_preferences'),
  save: (prefs) => invokeCommand('set_preferences', { prefs }),
};

export const recoveryPort: RecoveryPort = {
  list: () => invokeCommand<RecoveryEntry[]>('recovery_list'),
  open: (id) => invokeCommand<ModelSummary>('recovery_open', { id }),
  discard: (id) => invokeCommand('recovery_discard', { id: id ?? null }),
  snapshot: (modelId) => invokeCommand('recovery_snapshot', { modelId }),
  remove: (modelId) => invokeCommand('recovery_remove', { modelId }),
};

export const closeGuardPort: CloseGuardPort = {
  subscribe(handler) {
    const registered = listen(kCloseRequested, () => handler());
    return () => {
      registered.then(
        (stop) => stop(),
        () => undefined,
      );
    };
  },
  confirm: () => invokeCommand('confirm_close'),
  cancel: () => invokeCommand('cancel_close'),
};

export const aiIntegration: AiIntegration = {
  status: () => invokeCommand('ai_clients_status'),
  connect: (id) => invokeCommand('connect_ai_client', { id }),
  disconnect: (id) => invokeCommand('disconnect_ai_client', { id }),
};

export const loadLicences = (): Promise<string> => invokeCommand<string>('third_party_notices');

// The text of a failure for a log line.
export const failureText = errorText;
