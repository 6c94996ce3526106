// The notifications at the bottom right of the viewport, oldest first,
// under optional content on top (the update notice). A toast's timer
// pauses while the pointer is over it or its details are open and starts
// in full again afterwards.
import { AlertTriangle, CheckCircle2, Info, X, XCircle } from 'lucide-react';
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { useUi, useUiStore } from '../../store/hooks';
import type { Toast } from '../../store/uiStore';
import { toastTimeout } from './toasts';

const tone: Record<Toast['kind'], { bar: string; icon: ReactNode }> = {
  info: { bar: 'bg-accent', icon: <Info size={16} className="text-accent" /> },
  success: { bar: 'bg-success', icon: <CheckCircle2 size={16} className="text-success" /> },
  warning: { bar: 'bg-warn', icon: <AlertTriangle size={16} className="text-warn" /> },
  error: { bar: 'bg-danger', icon: <XCircle size={16} className="text-danger" /> },
};

function ToastCard({ toast, onDismiss }: { toast: Toast; onDismiss: () => void }) {
  const [hovered, setHovered] = useState(false);
  const [open, setOpen] = useState(false);
  const timeout = toastTimeout(toast);
  // The dismiss callback is new with every render of the stack; the timer
  // restarts only when hovering or the details end, not when other toasts
  // come or go.
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  useEffect(() => {
    if (timeout <= 0 || hovered || open) return;
    const t = setTimeout(() => dismiss.current(), timeout);
    return () => clearTimeout(t);
  }, [timeout, hovered, open]);
  const details = toast.details ?? [];
  return (
    <div
      role={toast.kind === 'error' ? 'alert' : 'status'}
      className="sk-toast-in pointer-events-auto relative flex overflow-hidden rounded-ctl border border-line bg-float shadow-float"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      data-testid="toast"
      data-kind={toast.kind}
    >
      <div className={`w-1 shrink-0 ${tone[toast.kind].bar}`} />
      <div className="flex min-w-0 flex-1 gap-2 p-2.5">
        <div className="pt-0.5">{tone[toast.kind].icon}</div>
        <div className="min-w-0 flex-1">
          <div className="text-[13px] font-semibold">{toast.title}</div>
          {toast.message && <div className="select-text break-words text-xs text-fg-muted">{toast.message}</div>}
          <div className="mt-1 flex gap-3 empty:hidden">
            {toast.action && (
              <button
                type="button"
                className="text-xs font-semibold text-accent"
                onClick={() => {
                  onDismiss();
                  toast.action?.run();
                }}
              >
                {toast.action.label}
              </button>
            )}
            {details.length > 0 && (
              <button type="button" className="text-xs text-fg-muted underline" onClick={() => setOpen((o) => !o)}>
                {open ? 'Hide details' : `Show details (${details.length})`}
              </button>
            )}
          </div>
          {open && (
            <ul className="mt-1 max-h-[160px] overflow-auto text-xs">
              {details.map((d, i) => (
                <li key={i}>{d}</li>
              ))}
            </ul>
          )}
        </div>
        <button type="button" aria-label="Dismiss notification" className="self-start text-fg-muted" onClick={onDismiss}>
          <X size={14} />
        </button>
      </div>
    </div>
  );
}

export function ToastStack({ top }: { top?: ReactNode }) {
  const store = useUiStore();
  const toasts = useUi((s) => s.toasts);
  if (toasts.length === 0 && !top) return null;
  return (
    <div
      aria-live="polite"
      className="pointer-events-none fixed bottom-8 right-3 z-50 flex flex-col gap-2"
      style={{ width: 340, maxWidth: 'calc(100vw - 24px)' }}
      data-testid="toast-stack"
    >
      {top}
      {toasts.map((t) => (
        <ToastCard key={t.id} toast={t} onDismiss={() => store.dismissToast(t.id)} />
      ))}
    </div>
  );
}
