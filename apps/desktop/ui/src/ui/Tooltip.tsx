// The tooltip layer of a window: the data-tip of the element under the
// pointer, after a delay, or at once when the pointer left a tooltip a
// moment ago.
import { useEffect, useRef, useState } from 'react';
import { KeyChip } from './primitives';

export const kTooltipDelayMs = 550;
export const kTooltipWarmMs = 400;
const kGap = 6;
const kMargin = 4;
const kMaxWidth = 288;

interface Shown {
  text: string;
  kbd?: string;
  note?: string;
  rect: DOMRect;
}

export function TooltipLayer({ scope }: { scope: HTMLElement | null }) {
  const [shown, setShown] = useState<Shown | null>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const tipRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!scope) return;
    let current: HTMLElement | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastHidden = -Infinity;
    const show = () => {
      if (!current || !current.isConnected) return;
      const text = current.getAttribute('data-tip') ?? '';
      if (text === '') return;
      setShown({
        text,
        kbd: current.getAttribute('data-tip-kbd') ?? undefined,
        note: current.getAttribute('data-tip-note') ?? undefined,
        rect: current.getBoundingClientRect(),
      });
    };
    const hide = () => {
      clearTimeout(timer);
      if (current) lastHidden = performance.now();
      current = null;
      setShown(null);
    };
    const over = (e: PointerEvent) => {
      if (e.pointerType === 'touch') return;
      const el = (e.target as Element | null)?.closest<HTMLElement>('[data-tip]') ?? null;
      if (!el || el === current) return;
      clearTimeout(timer);
      current = el;
      if (performance.now() - lastHidden < kTooltipWarmMs) {
        show();
      } else {
        setShown(null);
        timer = setTimeout(show, kTooltipDelayMs);
      }
    };
    const out = (e: PointerEvent) => {
      if (!current) return;
      const to = e.relatedTarget as Node | null;
      if (to && current.contains(to)) return;
      hide();
    };
    // An element taken out of the page under a resting pointer (a dialog
    // closed by its own OK) sends no pointerout: its tooltip goes with it.
    const gone = new MutationObserver(() => {
      if (current && !current.isConnected) hide();
    });
    gone.observe(scope, { childList: true, subtree: true });
    scope.addEventListener('pointerover', over);
    scope.addEventListener('pointerout', out);
    scope.addEventListener('pointerdown', hide);
    window.addEventListener('keydown', hide, true);
    window.addEventListener('blur', hide);
    return () => {
      clearTimeout(timer);
      gone.disconnect();
      scope.removeEventListener('pointerover', over);
      scope.removeEventListener('pointerout', out);
      scope.removeEventListener('pointerdown', hide);
      window.removeEventListener('keydown', hide, true);
      window.removeEventListener('blur', hide);
    };
  }, [scope]);

  useEffect(() => {
    const el = tipRef.current;
    if (!shown || !el) {
      setPosition(null);
      return;
    }
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const below = shown.rect.bottom + kGap + h <= window.innerHeight - kMargin;
    const top = below ? shown.rect.bottom + kGap : shown.rect.top - kGap - h;
    const centre = (shown.rect.left + shown.rect.right) / 2 - w / 2;
    setPosition({ left: Math.min(Math.max(kMargin, centre), window.innerWidth - w - kMargin), top });
  }, [shown]);

  if (!shown) return null;
  return (
    <div
      ref={tipRef}
      role="tooltip"
      className="sk-fade-in pointer-events-none fixed z-[60] rounded-ctl border border-line bg-raised px-2 py-1 text-xs text-fg shadow-pop"
      style={{ left: position?.left ?? 0, top: position?.top ?? 0, maxWidth: kMaxWidth, visibility: position ? 'visible' : 'hidden' }}
    >
      <div className="flex items-center gap-2">
        <span>{shown.text}</span>
        {shown.kbd && <KeyChip spec={shown.kbd} />}
      </div>
      {shown.note && <div className="text-fg-subtle">{shown.note}</div>}
    </div>
  );
}

// Handlers that call back after a touch or pen press held still.
export const kLongPressMs = 500;
const kLongPressSlop = 10;

export function longPress(callback: ((x: number, y: number) => void) | null | undefined) {
  if (!callback) return {};
  let timer: ReturnType<typeof setTimeout> | undefined;
  let start: { x: number; y: number } | null = null;
  let fired = false;
  const stop = () => {
    clearTimeout(timer);
    start = null;
  };
  return {
    onPointerDown: (e: React.PointerEvent) => {
      if (e.pointerType === 'mouse' || e.button !== 0) return;
      fired = false;
      start = { x: e.clientX, y: e.clientY };
      const at = start;
      timer = setTimeout(() => {
        fired = true;
        callback(at.x, at.y);
      }, kLongPressMs);
    },
    onPointerMove: (e: React.PointerEvent) => {
      if (start && Math.hypot(e.clientX - start.x, e.clientY - start.y) > kLongPressSlop) stop();
    },
    onPointerUp: stop,
    onPointerCancel: stop,
    onClickCapture: (e: React.MouseEvent) => {
      if (fired) {
        fired = false;
        e.preventDefault();
        e.stopPropagation();
      }
    },
  };
}
