// The command palette: runs any visible command by name. Without a query
// the rows keep the registry's order under group headings; with one, the
// matching commands come best first with their group beside them.
import { Check, CornerDownLeft, Search } from 'lucide-react';
import { Fragment, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { KeyChip } from '../../ui/primitives';
import { type CommandRecord, searchCommands } from '../../workbench/commands';

export function paletteRows(commands: readonly CommandRecord[], query: string): CommandRecord[] {
  return searchCommands(
    query,
    commands.filter((c) => !c.hidden),
  );
}

export function CommandPalette({
  commands,
  onClose,
  schedule = (f) => requestAnimationFrame(() => f()),
}: {
  commands: readonly CommandRecord[];
  onClose: () => void;
  // Runs the chosen command after the palette has closed.
  schedule?: (f: () => void) => void;
}) {
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const rows = useMemo(() => paletteRows(commands, query), [commands, query]);
  const listRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const searching = query.trim() !== '';

  useEffect(() => inputRef.current?.focus(), []);
  useLayoutEffect(() => {
    const el = listRef.current?.querySelector<HTMLElement>(`[data-row="${highlight}"]`);
    el?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight, rows]);

  const run = (c: CommandRecord | undefined) => {
    if (!c || c.disabled) return;
    onClose();
    schedule(() => c.run());
  };

  return createPortal(
    <div
      className="fixed inset-0 z-50 flex justify-center"
      style={{ paddingTop: '14vh' }}
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        className="sk-pop-in flex flex-col self-start overflow-hidden rounded-ctl border border-line bg-surface text-fg shadow-pop"
        style={{ width: 'min(580px, calc(100vw - 32px))', maxHeight: '60vh' }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') {
            e.preventDefault();
            setHighlight((h) => Math.min(rows.length - 1, h + 1));
          } else if (e.key === 'ArrowUp') {
            e.preventDefault();
            setHighlight((h) => Math.max(0, h - 1));
          } else if (e.key === 'Enter') {
            e.preventDefault();
            run(rows[highlight]);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <div className="flex h-11 items-center gap-2 border-b border-line px-3">
          <Search size={16} className="text-fg-subtle" />
          <input
            ref={inputRef}
            aria-label="Command"
            placeholder="Type a command or search…"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setHighlight(0);
            }}
            className="h-full flex-1 bg-transparent text-[14px] outline-none"
          />
        </div>
        <div ref={listRef} role="listbox" aria-label="Commands" className="min-h-0 flex-1 overflow-auto py-1">
          {rows.length === 0 && <div className="px-4 py-6 text-center text-fg-muted">No commands match “{query}”.</div>}
          {rows.map((c, i) => {
            const heading = !searching && (i === 0 || rows[i - 1].group !== c.group);
            const active = i === highlight;
            return (
              <Fragment key={c.id}>
                {heading && <div className="px-3 pb-0.5 pt-2 text-[11px] font-semibold uppercase tracking-wide text-fg-subtle">{c.group}</div>}
                <div
                  role="option"
                  aria-selected={active}
                  aria-disabled={c.disabled || undefined}
                  data-row={i}
                  className={`mx-1 flex h-8 cursor-default items-center gap-2 rounded px-2 ${active ? 'bg-accent-soft' : ''} ${c.disabled ? 'opacity-50' : ''}`}
                  onPointerMove={() => setHighlight(i)}
                  onClick={() => run(c)}
                >
                  <span className="min-w-0 flex-1 truncate">{c.title}</span>
                  {c.disabled && c.disabledReason && (
                    <span className="rounded bg-surface-2 px-1.5 text-[11px] text-fg-muted">{c.disabledReason}</span>
                  )}
                  {c.checked && <Check size={14} aria-label="On" className="text-accent-text" />}
                  {searching && <span className="text-[11px] text-fg-subtle">{c.group}</span>}
                  {c.shortcut && <KeyChip spec={c.shortcut} />}
                  {active && !c.disabled && <CornerDownLeft size={14} className="text-fg-subtle" />}
                </div>
              </Fragment>
            );
          })}
        </div>
        <div className="flex h-7 items-center gap-3 border-t border-line bg-surface-2 px-3 text-[11px] text-fg-muted">
          <span>↑↓ Navigate</span>
          <span>↵ Run</span>
          <span>Esc Close</span>
          <span className="flex-1 text-right">{rows.length} commands</span>
        </div>
      </div>
    </div>,
    document.body,
  );
}
