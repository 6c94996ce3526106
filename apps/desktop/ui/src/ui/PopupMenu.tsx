// The popup menu and the button that opens one below itself.
import { Check } from 'lucide-react';
import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { KeyChip } from './primitives';

export type MenuItem =
  | { kind: 'separator' }
  | { kind: 'label'; label: string }
  | {
      kind?: 'item';
      id: string;
      label: string;
      icon?: ReactNode;
      detail?: string;
      shortcut?: string;
      checked?: boolean;
      disabled?: boolean;
      danger?: boolean;
      onSelect?: () => void;
    };

type ActionItem = Extract<MenuItem, { id: string }>;
const isAction = (i: MenuItem): i is ActionItem => i.kind === undefined || i.kind === 'item';

export interface Point {
  x: number;
  y: number;
}
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}
export type Anchor = Point | Rect;

const kMargin = 4;

// Where a menu of this size goes for its anchor, kept inside the window.
export function placeMenu(anchor: Anchor, size: { width: number; height: number }, view: { width: number; height: number }, placement = 'bottom-start'): { left: number; top: number } {
  const { width: w, height: h } = size;
  if ('x' in anchor) {
    let left = anchor.x + w > view.width ? anchor.x - w : anchor.x;
    let top = anchor.y + h > view.height ? anchor.y - h : anchor.y;
    left = Math.max(kMargin, left);
    top = Math.max(kMargin, top);
    return { left, top };
  }
  const roomBelow = anchor.bottom + kMargin + h <= view.height;
  const roomAbove = anchor.top - kMargin - h >= 0;
  const above = placement.startsWith('top') || (!roomBelow && roomAbove);
  const top = above ? anchor.top - kMargin - h : anchor.bottom + kMargin;
  let left: number;
  if (placement.endsWith('end')) left = anchor.right - w;
  else if (placement === 'bottom' || placement === 'top') left = (anchor.left + anchor.right) / 2 - w / 2;
  else left = anchor.left;
  left = Math.min(Math.max(kMargin, left), view.width - w - kMargin);
  return { left: Math.max(kMargin, left), top };
}

export interface PopupMenuProps {
  items: readonly MenuItem[];
  anchor: Anchor;
  placement?: string;
  onClose: () => void;
  ignore?: Element | null;
  ignoreSelector?: string;
  minWidth?: number;
  header?: ReactNode;
  emptyText?: string;
}

export function PopupMenu({ items, anchor, placement, onClose, ignore, ignoreSelector, minWidth = 180, header, emptyText = 'Nothing here' }: PopupMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const [highlight, setHighlight] = useState(-1);
  const enabled = items.map((i, n) => (isAction(i) && !i.disabled ? n : -1)).filter((n) => n >= 0);
  const checkColumn = items.some((i) => isAction(i) && i.checked !== undefined);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPosition(placeMenu(anchor, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }, placement));
    // The anchor's values, not its identity, place the menu.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [JSON.stringify(anchor), placement, items.length]);

  // The menu takes the focus once it is placed (a hidden element cannot).
  const placed = position !== null;
  useEffect(() => {
    if (placed) ref.current?.focus();
  }, [placed]);

  useEffect(() => {
    const down = (e: PointerEvent) => {
      const t = e.target as Element | null;
      if (!t || ref.current?.contains(t)) return;
      if (ignore && ignore.contains(t)) return;
      if (ignoreSelector && t.closest(ignoreSelector)) return;
      onClose();
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose, ignore, ignoreSelector]);

  const choose = (item: ActionItem) => {
    if (item.disabled) return;
    onClose();
    item.onSelect?.();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (enabled.length === 0) return;
      const at = enabled.indexOf(highlight);
      const next = e.key === 'ArrowDown' ? (at < 0 ? 0 : (at + 1) % enabled.length) : at < 0 ? enabled.length - 1 : (at - 1 + enabled.length) % enabled.length;
      setHighlight(enabled[next]);
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      const item = items[highlight];
      if (item && isAction(item)) choose(item);
    } else if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      onClose();
    }
  };

  return createPortal(
    <div
      ref={ref}
      role="menu"
      tabIndex={-1}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
      className="sk-pop-in fixed z-50 overflow-y-auto rounded-ctl border border-line bg-raised py-1 text-fg shadow-pop outline-none"
      style={{ left: position?.left ?? 0, top: position?.top ?? 0, minWidth, maxHeight: '70vh', visibility: position ? 'visible' : 'hidden' }}
    >
      {header}
      {items.length === 0 && <div className="px-3 py-1 text-fg-subtle">{emptyText}</div>}
      {items.map((item, n) => {
        if (item.kind === 'separator') return <div key={n} role="separator" className="my-1 border-t border-line" />;
        if (item.kind === 'label') {
          return (
            <div key={n} className="px-3 pb-0.5 pt-1.5 text-[11px] font-semibold uppercase tracking-wide text-fg-subtle">
              {item.label}
            </div>
          );
        }
        const lit = n === highlight;
        const colour = item.disabled ? 'text-fg-subtle' : lit ? (item.danger ? 'bg-danger text-accent-fg' : 'bg-accent text-accent-fg') : item.danger ? 'text-danger' : '';
        return (
          <div
            key={item.id}
            role={item.checked !== undefined ? 'menuitemcheckbox' : 'menuitem'}
            aria-checked={item.checked}
            aria-disabled={item.disabled || undefined}
            className={`mx-1 flex h-7 cursor-default items-center gap-2 rounded px-2 ${colour}`}
            onPointerEnter={() => setHighlight(item.disabled ? -1 : n)}
            onClick={() => choose(item)}
          >
            {checkColumn && <span className="w-4">{item.checked ? <Check size={14} /> : null}</span>}
            {item.icon && <span className="w-4">{item.icon}</span>}
            <span className="flex-1 truncate">{item.label}</span>
            {item.detail && <span className={lit ? '' : 'text-fg-subtle'}>{item.detail}</span>}
            {item.shortcut && <KeyChip spec={item.shortcut} />}
          </div>
        );
      })}
    </div>,
    document.body,
  );
}

export function MenuButton({
  items,
  placement = 'bottom-start',
  minWidth,
  render,
}: {
  items: readonly MenuItem[] | (() => readonly MenuItem[]);
  placement?: string;
  minWidth?: number;
  render: (props: { open: boolean; toggle: () => void; ref: (el: HTMLElement | null) => void }) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const [el, setEl] = useState<HTMLElement | null>(null);
  const rect = el?.getBoundingClientRect();
  return (
    <>
      {render({ open, toggle: () => setOpen((o) => !o), ref: setEl })}
      {open && rect && (
        <PopupMenu
          items={typeof items === 'function' ? items() : items}
          anchor={{ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom }}
          placement={placement}
          minWidth={minWidth}
          ignore={el}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}
