// The modal dialog: over a dimmed backdrop, focus inside while open and
// back where it was after; Escape or a press on the backdrop closes it.
import { X } from 'lucide-react';
import { type ReactNode, useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';

export function ModalDialog({
  title,
  icon,
  onClose,
  children,
  footer,
  width = 460,
}: {
  title: string;
  icon?: ReactNode;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  width?: number;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const first = ref.current?.querySelector<HTMLElement>('[data-autofocus]');
    (first ?? ref.current)?.focus();
    return () => before?.focus?.();
  }, []);
  return createPortal(
    <div
      className="sk-fade-in fixed inset-0 z-40 flex justify-center bg-[#0000004d]"
      style={{ paddingTop: '12vh' }}
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
        className="sk-pop-in flex flex-col self-start rounded-ctl border border-line bg-surface text-fg shadow-pop outline-none"
        style={{ width: `min(${width}px, calc(100vw - 32px))`, maxHeight: '76vh' }}
      >
        <div className="flex h-10 items-center gap-2 border-b border-line px-4 font-semibold">
          {icon}
          <span className="flex-1">{title}</span>
          <button type="button" aria-label="Close" className="rounded p-1 text-fg-muted hover:bg-hover" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-auto p-4">{children}</div>
        {footer && <div className="flex justify-end gap-2 border-t border-line bg-surface-2 px-4 py-2">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
