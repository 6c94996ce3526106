// The select-other list: the entities stacked under the pointer, front to
// back, to pick one hidden behind another. The viewer's hover highlight
// follows the current row.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { ModelSummary } from '../store/types';
import { cycleIndex, type ViewerRef } from './picking';
import { keepInside, useDismiss } from './popups';
import { describeEntity } from './ViewportContextMenu';
import type { ViewerEngine } from './ViewerEngine';

export const kNothingUnderPointer = { title: 'Nothing under the pointer', message: 'Point at the model and try again (or right-click ▸ Select Other).', timeoutMs: 3000 };

export interface SelectOtherListProps {
  refs: readonly ViewerRef[];
  x: number;
  y: number;
  engine: ViewerEngine;
  models: readonly ModelSummary[];
  onClose: () => void;
}

export function SelectOtherList({ refs, x, y, engine, models, onClose }: SelectOtherListProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [current, setCurrent] = useState(0);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useDismiss(ref, onClose);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPlace(keepInside(x + 8, y + 8, el.offsetWidth, el.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y]);
  // Focused once placed: a hidden element cannot take the focus.
  useEffect(() => {
    if (place) ref.current?.focus();
  }, [place]);
  useEffect(() => {
    const r = refs[current];
    engine.previewHover(r && r.kind !== 'body' ? r : null);
  }, [engine, refs, current]);
  useEffect(() => () => engine.previewHover(null), [engine]);

  const pick = (i: number, toggle: boolean) => {
    const r = refs[i];
    if (!r) return;
    if (toggle) engine.toggleSelection(r);
    else engine.setSelection([r]);
    onClose();
  };
  const step = (d: number) => setCurrent((i) => cycleIndex(i, refs.length, d));

  return createPortal(
    <div
      ref={ref}
      role="listbox"
      aria-label="Select other"
      tabIndex={-1}
      data-testid="select-other"
      className="fixed z-[60] min-w-[220px] max-w-[320px] rounded-lg border border-line bg-surface py-1 text-[13px] shadow-pop outline-none"
      style={{ left: place?.left ?? 0, top: place?.top ?? 0, visibility: place ? 'visible' : 'hidden' }}
      onKeyDown={(e) => {
        if (e.key === 'Tab') step(e.shiftKey ? -1 : 1);
        else if (e.key === 'ArrowDown') step(1);
        else if (e.key === 'ArrowUp') step(-1);
        else if (e.key === 'Enter' || e.key === ' ') pick(current, e.shiftKey || e.ctrlKey || e.metaKey);
        else return;
        e.preventDefault();
      }}
      onWheel={(e) => step(e.deltaY > 0 ? 1 : -1)}
    >
      <div className="px-2 pb-1 text-[11px] text-fg-muted">Select other · Tab / wheel to cycle</div>
      {refs.map((r, i) => (
        <div
          key={`${r.bodyId}|${r.kind}|${r.id ?? ''}`}
          role="option"
          aria-selected={i === current}
          className={`flex cursor-default items-center gap-2 px-2 py-0.5 ${i === current ? 'bg-accent text-accent-fg' : 'text-fg'}`}
          onPointerEnter={() => setCurrent(i)}
          onClick={(e) => pick(i, e.shiftKey || e.ctrlKey || e.metaKey)}
        >
          <span className="w-4 text-right text-[11px] opacity-70">{i + 1}</span>
          <span className="truncate">{describeEntity(r, models)}</span>
        </div>
      ))}
    </div>,
    document.body,
  );
}
