// How long a toast stays: its own time when given; otherwise errors stay,
// warnings 9 s, the others 5 s.
import type { Toast } from '../../store/uiStore';

export const kWarningToastMs = 9000;
export const kInfoToastMs = 5000;

export function toastTimeout(t: Pick<Toast, 'kind' | 'timeoutMs'>): number {
  if (t.timeoutMs !== undefined) return t.timeoutMs;
  if (t.kind === 'error') return 0;
  return t.kind === 'warning' ? kWarningToastMs : kInfoToastMs;
}
