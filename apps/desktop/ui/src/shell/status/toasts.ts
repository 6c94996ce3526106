// How long a toast stays: its own time when given; otherwise errors 15 s,
// warnings 9 s, the others 5 s. An error stays long enough to be read (the
// timer waits while the pointer rests on it or its details are open) and
// the status bar keeps its text; errors that never left piled up over the
// inspector until each was closed by hand.
import type { Toast } from '../../store/uiStore';

export const kErrorToastMs = 15000;
export const kWarningToastMs = 9000;
export const kInfoToastMs = 5000;

export function toastTimeout(t: Pick<Toast, 'kind' | 'timeoutMs'>): number {
  if (t.timeoutMs !== undefined) return t.timeoutMs;
  if (t.kind === 'error') return kErrorToastMs;
  return t.kind === 'warning' ? kWarningToastMs : kInfoToastMs;
}
