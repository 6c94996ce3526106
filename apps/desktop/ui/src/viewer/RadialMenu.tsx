// The radial menu: a ring of eight or four commands that opens on a right
// drag (mouse gestures) or, in the single-key preset, on a right click
// (marking menu). The slot the pointer points at runs when the drag ends.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { CommandRecord } from '../workbench/commands';
import { type NavPreset, radialSector, radialSectorDirection } from './input';
import type { ViewerEngine } from './ViewerEngine';

export interface RadialItem {
  label: string;
  command: string;
}

const item = (label: string, command: string): RadialItem => ({ label, command });
export const kMarkingLayout: readonly RadialItem[] = [
  item('Repeat', 'edit.repeat'),
  item('Extrude', 'part.feature.extrude'),
  item('Redo', 'edit.redo'),
  item('Hole', 'part.feature.hole'),
  item('Sketch', 'part.feature.sketch'),
  item('Look At', 'view.normalTo'),
  item('Undo', 'edit.undo'),
  item('Delete', 'edit.delete'),
];
export const kGestureLayout8: readonly RadialItem[] = [
  item('Top', 'view.top'),
  item('Isometric', 'view.iso'),
  item('Right', 'view.right'),
  item('Zoom to Fit', 'view.fit'),
  item('Front', 'view.front'),
  item('Previous View', 'view.previous'),
  item('Left', 'view.left'),
  item('Normal To', 'view.normalTo'),
];
export const kGestureLayout4: readonly RadialItem[] = [item('Top', 'view.top'), item('Right', 'view.right'), item('Front', 'view.front'), item('Isometric', 'view.iso')];

// The layout of a preset and the mouse-gestures preference; null when
// right drags are not gestures.
export function radialLayout(preset: NavPreset, mouseGestures: number): readonly RadialItem[] | null {
  if (preset === 'fusion') return kMarkingLayout;
  if (preset === 'solidworks' && mouseGestures === 8) return kGestureLayout8;
  if (preset === 'solidworks' && mouseGestures === 4) return kGestureLayout4;
  return null;
}

export const kRadialRadius = 86;
export const kRadialArea = 312;

// The item a pointer vector points at, or null within 18 px of the centre.
export function radialChoice(layout: readonly RadialItem[], dx: number, dy: number): RadialItem | null {
  const s = radialSector(dx, dy, layout.length);
  return s < 0 ? null : layout[s];
}

export interface RadialMenuProps {
  x: number;
  y: number;
  mode: 'marking' | 'gesture';
  layout: readonly RadialItem[];
  commands: ReadonlyMap<string, CommandRecord>;
  pointer?: { x: number; y: number } | null;
  onClose: () => void;
}

export function RadialMenu({ x, y, mode, layout, commands, pointer, onClose }: RadialMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [hover, setHover] = useState<number | null>(null);
  const [own, setOwn] = useState<{ x: number; y: number } | null>(null);
  const p = mode === 'gesture' ? pointer : (own ?? pointer);
  const sector = p ? radialSector(p.x - x, p.y - y, layout.length) : -1;
  const lit = hover ?? (sector >= 0 ? sector : null);

  useEffect(() => {
    if (mode !== 'marking') return;
    const move = (e: PointerEvent) => setOwn({ x: e.clientX, y: e.clientY });
    const down = (e: PointerEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('keydown', key);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('keydown', key);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [mode, onClose]);

  const run = (i: number) => {
    const c = commands.get(layout[i].command);
    onClose();
    if (c && !c.disabled) c.run();
  };
  const half = kRadialArea / 2;
  return createPortal(
    <div
      ref={ref}
      role="menu"
      aria-label={mode === 'gesture' ? 'Mouse gestures' : 'Marking menu'}
      data-testid="radial-menu"
      className="fixed z-[70]"
      style={{ left: x - half, top: y - half, width: kRadialArea, height: kRadialArea, pointerEvents: mode === 'gesture' ? 'none' : 'auto' }}
    >
      <svg width={kRadialArea} height={kRadialArea} className="absolute inset-0" aria-hidden>
        <circle cx={half} cy={half} r={kRadialRadius} fill="none" stroke="var(--sk-line-strong)" strokeDasharray="4 4" />
        {p && sector >= 0 && <line x1={half} y1={half} x2={half + p.x - x} y2={half + p.y - y} stroke="var(--sk-accent)" strokeWidth={2} />}
      </svg>
      <button type="button" aria-label="Close" className="absolute flex h-7 w-7 items-center justify-center rounded-full border border-line bg-surface text-fg-muted shadow-float" style={{ left: half - 14, top: half - 14 }} onClick={onClose}>
        <X size={13} />
      </button>
      {mode === 'marking' && <div className="absolute w-full text-center text-[11px] text-fg-muted" style={{ top: half + 18 }}>Marking menu</div>}
      {layout.map((it, i) => {
        const d = radialSectorDirection(i, layout.length);
        const c = commands.get(it.command);
        const on = lit === i;
        return (
          <button
            key={it.command}
            type="button"
            role="menuitem"
            aria-disabled={c?.disabled || undefined}
            className={`absolute -translate-x-1/2 -translate-y-1/2 whitespace-nowrap rounded-full border px-2.5 py-1 text-xs shadow-float ${on ? 'border-accent bg-accent text-accent-fg' : 'border-line bg-surface text-fg'} ${c?.disabled ? 'opacity-40' : ''}`}
            style={{ left: half + d.x * kRadialRadius, top: half + d.y * kRadialRadius }}
            onPointerEnter={() => setHover(i)}
            onPointerLeave={() => setHover(null)}
            onClick={() => run(i)}
          >
            {it.label || c?.title}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}

export interface RadialState {
  x: number;
  y: number;
  mode: 'marking' | 'gesture';
  pointer: { x: number; y: number } | null;
}

// Turns the engine's right drags into the radial menu of a preset: opens
// it at the drag's start, follows the pointer and runs the pointed slot's
// command at the end (nothing within 18 px, nothing after a cancel).
export function useRadialGestures(engine: ViewerEngine | null, preset: NavPreset, mouseGestures: number, commands: ReadonlyMap<string, CommandRecord>, onStart?: () => void): [RadialState | null, (s: RadialState | null) => void, readonly RadialItem[] | null] {
  const layout = radialLayout(preset, mouseGestures);
  const [state, setState] = useState<RadialState | null>(null);
  const latest = useRef({ layout, commands, onStart });
  latest.current = { layout, commands, onStart };
  useEffect(() => {
    if (!engine) return;
    engine.input.setRightDragGestures(!!layout);
    if (!layout) return;
    return engine.on('radialdrag', (e) => {
      const { layout: l, commands: cs } = latest.current;
      if (!l) return;
      if (e.phase === 'start') {
        latest.current.onStart?.();
        setState({ x: e.startX, y: e.startY, mode: preset === 'fusion' ? 'marking' : 'gesture', pointer: { x: e.x, y: e.y } });
      } else if (e.phase === 'move') {
        setState((s) => (s ? { ...s, pointer: { x: e.x, y: e.y } } : s));
      } else {
        setState(null);
        if (e.phase === 'end') {
          const choice = radialChoice(l, e.x - e.startX, e.y - e.startY);
          const c = choice ? cs.get(choice.command) : undefined;
          if (c && !c.disabled) c.run();
        }
      }
    });
  }, [engine, layout, preset]);
  return [state, setState, layout];
}
