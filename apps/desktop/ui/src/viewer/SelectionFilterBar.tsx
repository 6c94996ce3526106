// The selection filter at the bottom centre of the viewport: a radio group
// of All, Faces, Edges, Vertices and Bodies, moved through with the arrow
// keys; a focus signal from the shell focuses the current choice and rings
// the group for a moment.
import { Box, Circle, Minus, MousePointer2, Square } from 'lucide-react';
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { tooltipAttributes } from '../ui/primitives';
import type { SelectionFilter } from './picking';

export const kSelectionFilters: readonly { value: SelectionFilter; label: string; tooltip: string; icon: ReactNode }[] = [
  { value: 'any', label: 'All', tooltip: 'Select faces, edges and vertices', icon: <MousePointer2 size={13} /> },
  { value: 'face', label: 'Faces', tooltip: 'Select faces only', icon: <Square size={13} /> },
  { value: 'edge', label: 'Edges', tooltip: 'Select edges only', icon: <Minus size={13} /> },
  { value: 'vertex', label: 'Vertices', tooltip: 'Select vertices only', icon: <Circle size={9} /> },
  { value: 'body', label: 'Bodies', tooltip: 'Clicks select whole bodies', icon: <Box size={13} /> },
];

export function SelectionFilterBar({ value, onChange, focusSignal = 0, touch = false }: { value: SelectionFilter; onChange: (f: SelectionFilter) => void; focusSignal?: number; touch?: boolean }) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const [ring, setRing] = useState(false);
  const at = Math.max(0, kSelectionFilters.findIndex((f) => f.value === value));

  useEffect(() => {
    if (!focusSignal) return;
    buttons.current[at]?.focus();
    setRing(true);
    const t = setTimeout(() => setRing(false), 900);
    return () => clearTimeout(t);
    // Only a new signal focuses; a changed value alone does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusSignal]);

  const step = (d: number) => {
    const next = (at + d + kSelectionFilters.length) % kSelectionFilters.length;
    onChange(kSelectionFilters[next].value);
    buttons.current[next]?.focus();
  };

  return (
    <div
      role="radiogroup"
      aria-label="Selection filter"
      data-testid="selection-filter"
      className={`absolute bottom-3 left-1/2 z-10 flex -translate-x-1/2 items-center gap-0.5 rounded-lg border border-line bg-float px-1.5 text-xs shadow-float backdrop-blur ${ring ? 'ring-2 ring-accent' : ''}`}
      style={{ height: touch ? 48 : 28 }}
      onKeyDown={(e) => {
        if (e.key === 'ArrowRight' || e.key === 'ArrowDown') step(1);
        else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') step(-1);
        else return;
        e.preventDefault();
      }}
    >
      <span className="px-1 text-fg-muted">Select</span>
      {kSelectionFilters.map((f, i) => {
        const on = i === at;
        return (
          <button
            key={f.value}
            ref={(el) => {
              buttons.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={on}
            tabIndex={on ? 0 : -1}
            {...tooltipAttributes(f.tooltip)}
            className={`inline-flex h-[calc(100%-6px)] items-center gap-1 rounded-ctl px-2 ${on ? 'bg-raised text-accent-text shadow-float' : 'text-fg hover:bg-hover'}`}
            onClick={() => onChange(f.value)}
          >
            {f.icon}
            {f.label}
          </button>
        );
      })}
    </div>
  );
}
