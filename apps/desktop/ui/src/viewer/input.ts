// Input rules of the viewport that need no canvas: the mouse bindings of
// the five navigation presets and their help texts, the wheel's zoom
// factor, the radial-menu sectors and the touch gesture recogniser.

export type NavPreset = 'solidworks' | 'fusion' | 'onshape' | 'inventor' | 'tinkercad';
export const kNavPresets: readonly NavPreset[] = ['solidworks', 'fusion', 'onshape', 'inventor', 'tinkercad'];
export const isNavPreset = (v: unknown): v is NavPreset => typeof v === 'string' && (kNavPresets as readonly string[]).includes(v);

export const kNavPresetLabels: Readonly<Record<NavPreset, { label: string; summary: string }>> = {
  solidworks: { label: 'Classic', summary: 'Rotate: middle · Pan: Ctrl+middle · Zoom: wheel / Shift+middle' },
  fusion: { label: 'Marking menu', summary: 'Rotate: Shift+middle · Pan: middle · Zoom: wheel' },
  onshape: { label: 'Right-drag orbit', summary: 'Rotate: right · Pan: Ctrl+right / middle · Zoom: wheel' },
  inventor: { label: 'Shift-orbit', summary: 'Rotate: Shift+middle · Pan: middle · Zoom: wheel' },
  tinkercad: { label: 'Right-drag, Shift pan', summary: 'Rotate: right · Pan: middle / Shift+right · Zoom: wheel' },
};

export type MouseAction = 'rotate' | 'pan' | 'zoom' | 'none';
export interface Modifiers {
  shift: boolean;
  ctrl: boolean; // Ctrl or Meta (Command)
  alt: boolean;
}
export interface MouseBindings {
  left: MouseAction;
  middle: MouseAction;
  right: MouseAction;
  wheel: MouseAction;
}

// The bindings in effect for the modifiers held at a button press.
export function mouseBindings(preset: NavPreset, m: Modifiers): MouseBindings {
  const left: MouseAction = m.alt ? (m.shift ? 'pan' : 'rotate') : 'none';
  let middle: MouseAction;
  let right: MouseAction = 'none';
  switch (preset) {
    case 'fusion':
      middle = m.ctrl && m.shift ? 'zoom' : m.shift ? 'rotate' : 'pan';
      break;
    case 'onshape':
      middle = 'pan';
      right = m.ctrl ? 'pan' : 'rotate';
      break;
    case 'inventor':
      middle = m.shift ? 'rotate' : 'pan';
      break;
    case 'tinkercad':
      middle = 'pan';
      right = m.shift ? 'pan' : 'rotate';
      break;
    default:
      middle = m.ctrl ? 'pan' : m.shift ? 'zoom' : 'rotate';
  }
  return { left, middle, right, wheel: 'zoom' };
}

// Alt + middle rolls only in the classic preset.
export const middleAltRolls = (preset: NavPreset, alt: boolean) => preset === 'solidworks' && alt;

// The zoom factor of a Ctrl+wheel (trackpad pinch) step.
export function ctrlWheelFactor(deltaY: number, deltaMode: number): number {
  const px = deltaMode === 1 ? deltaY * 16 : deltaMode === 2 ? deltaY * 400 : deltaY;
  return Math.exp(-Math.min(30, Math.max(-30, px)) * 0.01);
}

// The application's reverse flag: the classic preset zooms out on rolling
// forward unless the preference turns it round.
export const effectiveReverseWheel = (preset: NavPreset, reversePref: boolean) => (preset === 'solidworks') !== reversePref;

export interface HelpRow {
  input: string;
  action: string;
}

export function navigationHelpRows(preset: NavPreset, opts: { mac?: boolean; reverseWheel?: boolean; gestures?: number } = {}): HelpRow[] {
  const ctrl = opts.mac ? '⌘' : 'Ctrl';
  const alt = opts.mac ? '⌥' : 'Alt';
  const r = (input: string, action: string): HelpRow => ({ input, action });
  const own: Record<NavPreset, HelpRow[]> = {
    solidworks: [r('Middle-drag', 'Rotate'), r(`${ctrl} + middle-drag`, 'Pan'), r('Shift + middle-drag', 'Zoom'), r(`${alt} + middle-drag`, 'Roll')],
    fusion: [r('Middle-drag', 'Pan'), r('Shift + middle-drag', 'Orbit'), r(`${ctrl} + Shift + middle-drag`, 'Zoom')],
    onshape: [r('Right-drag', 'Rotate'), r(`${ctrl} + right-drag / middle-drag`, 'Pan')],
    inventor: [r('Shift + middle-drag', 'Rotate (free orbit)'), r('Middle-drag', 'Pan')],
    tinkercad: [r('Right-drag', 'Rotate'), r('Middle-drag / Shift + right-drag', 'Pan')],
  };
  const common = [
    r('Wheel', `Zoom at the pointer (roll forward = zoom ${opts.reverseWheel ? 'out' : 'in'})`),
    r('Double middle-click', 'Zoom to fit'),
    r('Middle-click on geometry', 'Rotate about that point from now on'),
    r('Left-drag on empty space →', 'Window select (entirely inside)'),
    r('Left-drag on empty space ←', 'Crossing select (touching)'),
    r(`Shift / ${ctrl} + box or click`, 'Add to / toggle in the selection'),
  ];
  const n = opts.gestures ?? 0;
  const rightRows: Record<NavPreset, HelpRow[]> = {
    solidworks: [r('Right-click', 'Context menu (Select Other, Normal To, …)'), ...(n > 0 ? [r('Right-drag', `Mouse gestures (${n} directions)`)] : [])],
    fusion: [r('Right-click', 'Marking menu + context menu'), r('Right-drag (flick)', 'Run the marking-menu command in that direction')],
    onshape: [r('Right-click', 'Context menu')],
    inventor: [r('Right-click', 'Context menu')],
    tinkercad: [r('Right-click', 'Context menu')],
  };
  const trackpad = [r(`${alt} + drag`, 'Rotate (trackpad)'), r(`${alt} + Shift + drag`, 'Pan (trackpad)'), r('Pinch', 'Zoom (trackpad / touch)')];
  return [...own[preset], ...common, ...rightRows[preset], ...trackpad];
}

export const kRadialDeadZone = 18;

// The sector a pointer vector points into, sector 0 centred on straight up
// and counted clockwise; −1 inside the dead zone.
export function radialSector(dx: number, dy: number, count: number, deadZone = kRadialDeadZone): number {
  if (!(count > 0) || Math.hypot(dx, dy) < deadZone) return -1;
  let angle = Math.atan2(dx, -dy);
  if (angle < 0) angle += 2 * Math.PI;
  const step = (2 * Math.PI) / count;
  return Math.floor((angle + Math.PI / count) / step) % count;
}

export function radialSectorDirection(index: number, count: number): { x: number; y: number } {
  const a = (2 * Math.PI * index) / count;
  return { x: Math.sin(a), y: -Math.cos(a) };
}

export interface GestureSettings {
  moveSlop: number;
  longPressMs: number;
  doubleTapMs: number;
  doubleTapSlop: number;
}
export const kGestureDefaults: GestureSettings = { moveSlop: 10, longPressMs: 500, doubleTapMs: 400, doubleTapSlop: 32 };

export type GestureEvent =
  | { type: 'tap' | 'doubletap' | 'longpress' | 'orbitstart' | 'pinchstart' | 'panstart'; x: number; y: number }
  | { type: 'orbit' | 'pan'; dx: number; dy: number }
  | { type: 'pinch'; scale: number; x: number; y: number; dx: number; dy: number }
  | { type: 'end' };

export type GestureState = 'idle' | 'pending' | 'orbit' | 'pinch' | 'pan' | 'longpressed' | 'settling';

export interface GestureClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: GestureClock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

// Turns touch and pen pointers into taps, double taps, long presses,
// one-finger orbits, two-finger pinches and three-finger pans.
export class GestureRecognizer {
  state: GestureState = 'idle';
  settings: GestureSettings;
  private pointers = new Map<number, { x: number; y: number }>();
  private start = { x: 0, y: 0, t: 0 };
  private last = { x: 0, y: 0 };
  private lastDistance = 0;
  private lastTap: { x: number; y: number; t: number } | null = null;
  private timer: unknown = null;

  constructor(
    private readonly emit: (e: GestureEvent) => void,
    settings: Partial<GestureSettings> = {},
    private readonly clock: GestureClock = realClock,
  ) {
    this.settings = { ...kGestureDefaults, ...settings };
  }

  get active(): boolean {
    return this.pointers.size > 0;
  }

  get pointerIds(): number[] {
    return [...this.pointers.keys()];
  }

  has(id: number): boolean {
    return this.pointers.has(id);
  }

  private centroid(): { x: number; y: number } {
    let x = 0;
    let y = 0;
    for (const p of this.pointers.values()) {
      x += p.x;
      y += p.y;
    }
    const n = Math.max(1, this.pointers.size);
    return { x: x / n, y: y / n };
  }

  private distance(): number {
    const [a, b] = [...this.pointers.values()];
    return a && b ? Math.hypot(a.x - b.x, a.y - b.y) : 0;
  }

  private stopTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private startMulti(): void {
    const c = this.centroid();
    this.last = c;
    if (this.pointers.size === 2) {
      this.state = 'pinch';
      this.lastDistance = this.distance();
      this.emit({ type: 'pinchstart', x: c.x, y: c.y });
    } else {
      this.state = 'pan';
      this.emit({ type: 'panstart', x: c.x, y: c.y });
    }
  }

  down(id: number, x: number, y: number): void {
    this.pointers.set(id, { x, y });
    if (this.pointers.size === 1) {
      this.state = 'pending';
      this.start = { x, y, t: this.clock.now() };
      this.last = { x, y };
      this.stopTimer();
      this.timer = this.clock.setTimeout(() => this.longPressDeadline(), this.settings.longPressMs + 5);
      return;
    }
    this.stopTimer();
    this.lastTap = null;
    if (this.state === 'orbit' || this.state === 'pinch' || this.state === 'pan') this.emit({ type: 'end' });
    this.startMulti();
  }

  private longPressDeadline(): void {
    this.timer = null;
    if (this.state === 'pending' && this.pointers.size === 1) {
      this.state = 'longpressed';
      this.emit({ type: 'longpress', x: this.start.x, y: this.start.y });
    }
  }

  move(id: number, x: number, y: number): void {
    const p = this.pointers.get(id);
    if (!p) return;
    p.x = x;
    p.y = y;
    switch (this.state) {
      case 'pending': {
        if (Math.hypot(x - this.start.x, y - this.start.y) <= this.settings.moveSlop) {
          if (this.clock.now() - this.start.t >= this.settings.longPressMs) this.longPressDeadline();
          return;
        }
        this.stopTimer();
        this.state = 'orbit';
        this.last = { x, y };
        this.emit({ type: 'orbitstart', x: this.start.x, y: this.start.y });
        const dx = x - this.start.x;
        const dy = y - this.start.y;
        if (dx !== 0 || dy !== 0) this.emit({ type: 'orbit', dx, dy });
        return;
      }
      case 'orbit': {
        const dx = x - this.last.x;
        const dy = y - this.last.y;
        this.last = { x, y };
        if (dx !== 0 || dy !== 0) this.emit({ type: 'orbit', dx, dy });
        return;
      }
      case 'pinch': {
        const d = this.distance();
        const c = this.centroid();
        const s = d === 0 || this.lastDistance === 0 ? 1 : d / this.lastDistance;
        this.emit({ type: 'pinch', scale: s, x: c.x, y: c.y, dx: c.x - this.last.x, dy: c.y - this.last.y });
        this.lastDistance = d;
        this.last = c;
        return;
      }
      case 'pan': {
        const c = this.centroid();
        const dx = c.x - this.last.x;
        const dy = c.y - this.last.y;
        this.last = c;
        if (dx !== 0 || dy !== 0) this.emit({ type: 'pan', dx, dy });
        return;
      }
      default:
    }
  }

  up(id: number, x: number, y: number, cancelled = false): void {
    if (!this.pointers.has(id)) return;
    this.pointers.delete(id);
    const left = this.pointers.size;
    if (this.state === 'pending' && left === 0) {
      this.stopTimer();
      this.state = 'idle';
      if (cancelled) {
        this.lastTap = null;
        return;
      }
      const now = this.clock.now();
      if (now - this.start.t >= this.settings.longPressMs) {
        this.emit({ type: 'longpress', x: this.start.x, y: this.start.y });
        return;
      }
      const t = this.lastTap;
      if (t && now - t.t <= this.settings.doubleTapMs && Math.hypot(x - t.x, y - t.y) <= this.settings.doubleTapSlop) {
        this.lastTap = null;
        this.emit({ type: 'doubletap', x, y });
      } else {
        this.lastTap = { x, y, t: now };
        this.emit({ type: 'tap', x, y });
      }
      return;
    }
    if (cancelled) this.lastTap = null;
    if (this.state === 'orbit' || this.state === 'pinch' || this.state === 'pan') {
      if (left === 0) {
        this.emit({ type: 'end' });
        this.state = 'idle';
      } else if (this.state === 'pan' && left >= 2) {
        this.emit({ type: 'end' });
        this.startMulti();
      } else if (this.state === 'pinch' || this.state === 'pan') {
        this.emit({ type: 'end' });
        this.state = 'settling';
      }
      return;
    }
    if (left === 0) {
      this.stopTimer();
      this.state = 'idle';
    }
  }

  cancel(id: number): void {
    const p = this.pointers.get(id);
    if (p) this.up(id, p.x, p.y, true);
  }

  reset(): void {
    this.stopTimer();
    const running = this.state === 'orbit' || this.state === 'pinch' || this.state === 'pan';
    this.pointers.clear();
    this.state = 'idle';
    if (running) this.emit({ type: 'end' });
  }
}
