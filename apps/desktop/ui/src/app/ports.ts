// The small objects `DesktopApp` builds over the program's commands and hands
// to the shell besides the preference, recovery and close-guard ports: the
// AI clients, licence notices and the program's log.
import { invokeCommand } from './modelSource';

export type LogLevel = 'info' | 'warn' | 'error' | 'idle' | 'loading' | 'ready';

// Writes a line to the program's log; its own failure is swallowed.
export function log(level: LogLevel, message: string): void {
  invokeCommand('log_message', { level, message }).catch(() => undefined);
}

export interface AiIntegration {
  status(): Promise<unknown>;
  connect(id: string): Promise<unknown>;
  disconnect(id: string): Promise<unknown>;
}

export const aiIntegration: AiIntegration = {
  status: () => invokeCommand('ai_clients_status'),
  connect: (id) => invokeCommand('connect_ai_client', { id }),
  disconnect: (id) => invokeCommand('disconnect_ai_client', { id }),
};

export const loadLicences = (): Promise<string> => invokeCommand<string>('third_party_notices');
