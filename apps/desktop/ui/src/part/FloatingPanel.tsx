// The frame of the part's floating panels over the viewport: a glass card
// with a title, an optional icon and a close button, scrolling inside.
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { tooltipAttributes } from '../ui/primitives';

export function FloatingPanel(props: { name: string; testId: string; title: string; icon?: ReactNode; width: number; reserve: number; onClose: () => void; children: ReactNode }) {
  return (
    <section
      aria-label={props.name}
      data-testid={props.testId}
      className="glass flex flex-col gap-2 overflow-y-auto rounded-card border border-line p-2 text-[13px] shadow-lg"
      style={{ width: props.width, maxHeight: `calc(100vh - ${props.reserve}px)` }}
    >
      <header className="flex items-center gap-2">
        {props.icon}
        <h2 className="flex-1 truncate font-semibold">{props.title}</h2>
        <button type="button" aria-label="Close" {...tooltipAttributes('Close')} className="rounded p-0.5 hover:bg-hover" onClick={props.onClose}>
          <X size={14} />
        </button>
      </header>
      {props.children}
    </section>
  );
}
