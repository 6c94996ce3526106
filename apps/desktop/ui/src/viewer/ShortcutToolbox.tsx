// The shortcut toolbox (key S): the commands that fit the current context
// as a grid of tiles, and a search over all commands.
import { Search } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { type CommandRecord, searchCommands } from '../workbench/commands';
import { keepInside, useDismiss } from './popups';

export type ToolboxContext = 'Sketch' | 'Editing' | 'Part' | 'Model';

export const kToolboxPinned: Readonly<Record<ToolboxContext, readonly string[]>> = {
  Sketch: ['sketch.tool.line', 'sketch.tool.rect', 'sketch.tool.circle', 'sketch.tool.arc3', 'sketch.tool.point', 'sketch.tool.dimension', 'sketch.tool.select', 'sketch.construction', 'sketch.commit', 'sketch.cancel', 'view.normalTo', 'view.fit', 'view.previous'],
  Editing: ['view.normalTo', 'view.fit', 'view.previous', 'view.tool.zoomArea', 'select.other', 'inspect.measure', 'view.section'],
  Part: ['part.feature.sketch', 'part.feature.extrude', 'part.feature.revolve', 'part.feature.hole', 'part.feature.fillet', 'part.feature.chamfer', 'part.feature.shell', 'part.feature.linear_pattern', 'part.feature.mirror', 'part.parameters', 'inspect.measure', 'view.normalTo', 'view.fit', 'view.section', 'view.previous'],
  Model: ['view.fit', 'view.normalTo', 'view.previous', 'view.tool.zoomArea', 'view.orientation', 'inspect.measure', 'inspect.mass', 'view.section', 'select.other', 'view.toggleVisibility'],
};

export function toolboxContext(s: { sketching: boolean; editingActive: boolean; partActive: boolean }): ToolboxContext {
  return s.sketching ? 'Sketch' : s.editingActive ? 'Editing' : s.partActive ? 'Part' : 'Model';
}

export const kToolboxColumns = 5;
export const kToolboxMatches = 40;
export const tileTitle = (c: CommandRecord) => c.title.replace(/^Sketch: /, '').replace(/…$/, '');

export interface ShortcutToolboxProps {
  x: number;
  y: number;
  context: ToolboxContext;
  commands: readonly CommandRecord[];
  onClose: () => void;
  touch?: boolean;
}

export function ShortcutToolbox({ x, y, context, commands, onClose, touch }: ShortcutToolboxProps) {
  const ref = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const [query, setQuery] = useState('');
  const [current, setCurrent] = useState(0);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useDismiss(ref, onClose);
  const byId = useMemo(() => new Map(commands.map((c) => [c.id, c])), [commands]);
  const pinned = useMemo(() => kToolboxPinned[context].map((id) => byId.get(id)).filter((c): c is CommandRecord => !!c && !c.hidden), [byId, context]);
  const matches = useMemo(() => (query.trim() ? searchCommands(query.trim(), commands.filter((c) => !c.hidden)).slice(0, kToolboxMatches) : []), [commands, query]);
  const grid = query.trim() === '';
  const entries = grid ? pinned : matches;

  useEffect(() => {
    const el = ref.current;
    if (el) setPlace(keepInside(x - 24, y - 24, el.offsetWidth, el.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
    const f = requestAnimationFrame(() => input.current?.focus());
    return () => cancelAnimationFrame(f);
  }, [x, y]);

  const run = (c: CommandRecord | undefined) => {
    if (!c || c.disabled) return;
    onClose();
    requestAnimationFrame(() => c.run());
  };
  const move = (d: number) => setCurrent((i) => Math.min(entries.length - 1, Math.max(0, i + d)));

  return createPortal(
    <div
      ref={ref}
      role="dialog"
      aria-label="Shortcut toolbox"
      data-testid="toolbox"
      className="fixed z-[60] flex flex-col gap-2 rounded-xl border border-line bg-surface p-2 shadow-pop"
      style={{ left: place?.left ?? 0, top: place?.top ?? 0, width: touch ? 360 : 300, visibility: place ? 'visible' : 'hidden' }}
    >
      <div className="flex items-center gap-2">
        <label className="flex flex-1 items-center gap-1 rounded-ctl border border-line bg-raised px-2">
          <Search size={13} className="text-fg-muted" />
          <input
            ref={input}
            aria-label="Search all commands"
            placeholder="Search all commands…"
            className="h-7 flex-1 bg-transparent text-[13px] text-fg outline-none"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setCurrent(0);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Escape') onClose();
              else if (e.key === 'Enter') run(entries[current]);
              else if (e.key === 'ArrowDown') move(grid ? kToolboxColumns : 1);
              else if (e.key === 'ArrowUp') move(grid ? -kToolboxColumns : -1);
              else if (grid && e.key === 'ArrowRight') move(1);
              else if (grid && e.key === 'ArrowLeft') move(-1);
              else return;
              e.preventDefault();
              e.stopPropagation();
            }}
          />
        </label>
        <span className="rounded bg-accent-soft px-1.5 text-[11px] font-medium text-accent-text">{context}</span>
      </div>
      {grid ? (
        pinned.length === 0 ? (
          <p className="p-2 text-center text-xs text-fg-muted">Type to search all commands</p>
        ) : (
          <div className="grid gap-1" style={{ gridTemplateColumns: `repeat(${kToolboxColumns}, ${touch ? 64 : 52}px)` }} data-testid="toolbox-grid">
            {pinned.map((c, i) => (
              <button
                key={c.id}
                type="button"
                data-current={i === current || undefined}
                title={c.shortcut ? `${c.title} (${c.shortcut})` : c.title}
                className={`flex flex-col items-center justify-center gap-0.5 rounded-ctl p-1 text-[10px] leading-tight ${i === current ? 'bg-accent-soft' : c.checked ? 'bg-hover' : ''} ${c.disabled ? 'opacity-40' : 'text-fg'}`}
                style={{ height: touch ? 64 : 52 }}
                onPointerEnter={() => setCurrent(i)}
                onClick={() => run(c)}
              >
                <span className="text-fg-muted">{c.icon ? c.icon.slice(0, 1).toUpperCase() : '•'}</span>
                <span className="line-clamp-2 text-center">{tileTitle(c)}</span>
              </button>
            ))}
          </div>
        )
      ) : matches.length === 0 ? (
        <p className="p-2 text-center text-xs text-fg-muted">No commands match “{query}”.</p>
      ) : (
        <ul className="max-h-[280px] overflow-auto" data-testid="toolbox-list">
          {matches.map((c, i) => (
            <li key={c.id}>
              <button
                type="button"
                data-current={i === current || undefined}
                className={`flex w-full items-center gap-2 rounded-ctl px-2 py-1 text-left text-[13px] ${i === current ? 'bg-accent-soft' : ''} ${c.disabled ? 'opacity-40' : 'text-fg'}`}
                onPointerEnter={() => setCurrent(i)}
                onClick={() => run(c)}
              >
                <span className="flex-1 truncate">{c.title}</span>
                <span className="text-[11px] text-fg-muted">{c.group}</span>
                {c.shortcut && <span className="text-[11px] text-fg-subtle">{c.shortcut}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>,
    document.body,
  );
}
