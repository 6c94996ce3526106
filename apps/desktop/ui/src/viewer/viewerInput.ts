// Pointer, wheel and gesture routing of the viewport: navigation tools, a
// pointer interceptor, touch gestures, the section handle, box selection,
// right drags for the radial menu, clicks, and the camera control under
// the mouse bindings of the navigation preset.
import CameraControls from 'camera-controls';
import { dragOffset } from './section';
import { ctrlWheelFactor, GestureRecognizer, type GestureEvent, isNavPreset, middleAltRolls, type MouseAction, mouseBindings, type NavPreset } from './input';
import { segmentDistance, type PointerKind } from './picking';
import { wrapAngle } from './cameraMath';
import type { ViewerEngine } from './ViewerEngine';

export type NavTool = 'pan' | 'rotate' | 'zoom' | 'zoomArea' | 'roll';
export interface PointerInfo {
  x: number;
  y: number;
  pointerType: PointerKind;
  button: number;
  pressed: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}
export interface PointerInterceptor {
  down(info: PointerInfo): boolean;
  move(info: PointerInfo): void;
  up(info: PointerInfo): void;
  cancel(): void;
}

const kClickSlop = 4;
const kRightDragSlop = 8;
const kMiddleDoubleMs = 400;
const kMiddleDoubleSlop = 6;
const kToolCursors: Record<NavTool, string> = { pan: 'grab', rotate: 'move', zoom: 'zoom-in', zoomArea: 'crosshair', roll: 'alias' };

const kindOf = (e: PointerEvent): PointerKind => (e.pointerType === 'touch' ? 'touch' : e.pointerType === 'pen' ? 'pen' : 'mouse');

export class ViewerInput {
  preset: NavPreset;
  reverseWheel = false;
  boxSelection = true;
  rightDragGestures = false;
  tool: NavTool | null = null;
  readonly gestures: GestureRecognizer;
  private inside = false;
  private px = 0;
  private py = 0;
  // Where the mouse or pen last stood over the page, from any of the
  // window's pointer events; null once it has left the page.
  private lastOnPage: { x: number; y: number } | null = null;
  private press: { id: number; x: number; y: number; button: number } | null = null;
  private box: { id: number; x0: number; y0: number; x1: number; y1: number; active: boolean } | null = null;
  private right: { id: number; sx: number; sy: number; cx: number; cy: number; active: boolean } | null = null;
  private toolDrag: { id: number; tool: NavTool; x: number; y: number; lx: number; ly: number; depth?: number; angle: number; kind: PointerKind } | null = null;
  // Installed interceptors, the newest last; only the newest is offered
  // the pointer. Each entry is its installer's own, so that one user
  // removing its interceptor never removes another's.
  private readonly interceptors: { interceptor: PointerInterceptor }[] = [];
  private interceptorPointer: number | null = null;
  private handleDrag: { id: number; x: number; y: number; offset: number } | null = null;
  private hoverFrame = 0;
  private lastMiddle: { t: number; x: number; y: number } | null = null;
  private gestureModifiers = false;
  private gestureDepth: number | undefined;
  private pinchScale: number | null = null;
  private readonly band: HTMLDivElement;
  private readonly removers: (() => void)[] = [];

  constructor(private readonly engine: ViewerEngine) {
    this.preset = isNavPreset(engine.options.navPreset) ? engine.options.navPreset : 'solidworks';
    this.gestures = new GestureRecognizer((e) => this.onGesture(e), engine.options.gestures ?? {});
    this.band = document.createElement('div');
    this.band.style.cssText = 'position:absolute;pointer-events:none;display:none;box-sizing:border-box;z-index:5;';
    const container = engine.container;
    if (getComputedStyle(container).position === 'static') container.style.position = 'relative';
    container.appendChild(this.band);
    const canvas = engine.canvas;
    const on = <K extends keyof HTMLElementEventMap>(t: HTMLElement | Window, type: K, fn: (e: HTMLElementEventMap[K]) => void, opts?: AddEventListenerOptions) => {
      t.addEventListener(type, fn as EventListener, opts);
      this.removers.push(() => t.removeEventListener(type, fn as EventListener, opts));
    };
    on(container, 'pointerdown', (e) => this.containerDown(e), { capture: true });
    on(container, 'wheel', (e) => this.wheel(e), { capture: true, passive: false });
    on(canvas, 'pointerdown', (e) => this.canvasDown(e));
    on(canvas, 'pointermove', (e) => this.move(e));
    on(canvas, 'pointerup', (e) => this.up(e));
    on(canvas, 'pointercancel', (e) => this.cancel(e));
    on(canvas, 'pointerleave', () => {
      this.inside = false;
      this.engine.clearHover();
    });
    on(canvas, 'pointerenter', () => {
      this.inside = true;
    });
    on(canvas, 'contextmenu', (e) => e.preventDefault());
    on(window, 'blur', () => this.blur());
    // Before the camera control's own listener on the document.
    on(
      window,
      'pointermove',
      (e) => {
        this.letDragMoveThrough();
        this.trackOnPage(e);
      },
      { capture: true },
    );
    on(window, 'pointerdown', (e) => this.trackOnPage(e), { capture: true });
    on(document.documentElement, 'pointerleave', () => {
      this.lastOnPage = null;
    });
    for (const type of ['gesturestart', 'gesturechange', 'gestureend']) {
      const fn = (e: Event) => this.platformGesture(type, e as Event & { scale?: number; clientX?: number; clientY?: number });
      container.addEventListener(type, fn);
      this.removers.push(() => container.removeEventListener(type, fn));
    }
    this.applyBindings();
  }

  // The camera control applies a drag's pointer move only once per update of
  // its own (one a frame) and skips the moves between; a skipped move is
  // caught up by the next applied one, but a drag whose moves all arrive
  // before a frame (a busy page, queued input) ends with the release before
  // any is applied and turns the view by nothing. Every move is let through:
  // each is measured from the one before, so the moves add up to the drag.
  private letDragMoveThrough(): void {
    (this.engine.controls as unknown as { _dragNeedsUpdate: boolean })._dragNeedsUpdate = true;
  }

  // The pointer over the canvas, in canvas pixels. A pop-up that opens over
  // a pointer standing still (the command palette's backdrop) takes it off
  // the canvas, and the browser tells the canvas that it is back only when it
  // next works out what lies under the pointer, at a frame of its own after
  // the pop-up has gone. A command the pop-up runs as it closes must not
  // depend on that having come first, so where the canvas last heard the
  // pointer leave, what lies at the place it last stood is looked up anew.
  pointer(): { inside: boolean; x: number; y: number } {
    if (!this.inside && this.lastOnPage) {
      const { x, y } = this.lastOnPage;
      if (document.elementFromPoint?.(x, y) === this.engine.canvas) {
        const p = this.local({ clientX: x, clientY: y });
        return { inside: true, x: p.x, y: p.y };
      }
    }
    return { inside: this.inside, x: this.px, y: this.py };
  }

  private trackOnPage(e: PointerEvent): void {
    if (kindOf(e) !== 'touch') this.lastOnPage = { x: e.clientX, y: e.clientY };
  }

  private local(e: { clientX: number; clientY: number }): { x: number; y: number } {
    const r = this.engine.canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  private info(e: PointerEvent, pressed: boolean): PointerInfo {
    const p = this.local(e);
    return { x: p.x, y: p.y, pointerType: kindOf(e), button: Math.max(0, e.button), pressed, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey };
  }

  setNavPreset(p: NavPreset): void {
    if (!isNavPreset(p)) return;
    this.preset = p;
    this.applyBindings();
  }

  private action(a: MouseAction): number {
    const A = CameraControls.ACTION;
    if (a === 'rotate') return A.ROTATE;
    if (a === 'pan') return A.TRUCK;
    if (a === 'zoom') return this.engine.projection === 'ortho' ? A.ZOOM : A.DOLLY;
    return A.NONE;
  }

  applyBindings(mods = { shift: false, ctrl: false, alt: false }): MouseAction[] {
    const b = mouseBindings(this.preset, mods);
    const c = this.engine.controls;
    c.mouseButtons.left = this.action(b.left) as typeof c.mouseButtons.left;
    c.mouseButtons.middle = this.action(b.middle) as typeof c.mouseButtons.middle;
    c.mouseButtons.right = this.action(b.right) as typeof c.mouseButtons.right;
    c.mouseButtons.wheel = CameraControls.ACTION.NONE;
    c.truckSpeed = this.engine.projection === 'ortho' ? 1 : 2;
    return [b.left, b.middle, b.right];
  }

  setNavTool(tool: NavTool | null): void {
    if (tool === this.tool) return;
    if (this.toolDrag) this.endToolDrag(false);
    this.tool = tool;
    this.engine.canvas.style.cursor = tool ? kToolCursors[tool] : '';
    this.engine.clearHover();
    this.engine.emit('navtool', tool);
  }

  // The interceptor offered the pointer now: the newest one installed.
  get interceptor(): PointerInterceptor | null {
    return this.interceptors.at(-1)?.interceptor ?? null;
  }

  // Installs `i` over the interceptors installed before and returns the
  // function that removes exactly this installation (an interceptor below
  // it takes over again). Null removes every interceptor.
  setPointerInterceptor(i: PointerInterceptor): () => void;
  setPointerInterceptor(i: null): void;
  setPointerInterceptor(i: PointerInterceptor | null): (() => void) | void {
    this.dropInterceptorPointer();
    this.engine.clearHover();
    if (!i) {
      this.interceptors.length = 0;
      return;
    }
    const entry = { interceptor: i };
    this.interceptors.push(entry);
    return () => this.removeInterceptor(entry);
  }

  private removeInterceptor(entry: { interceptor: PointerInterceptor }): void {
    const at = this.interceptors.indexOf(entry);
    if (at < 0) return;
    if (at === this.interceptors.length - 1) {
      this.dropInterceptorPointer();
      this.engine.clearHover();
    }
    this.interceptors.splice(at, 1);
  }

  // The active interceptor gives up the pointer it holds (its `cancel`).
  private dropInterceptorPointer(): void {
    const i = this.interceptor;
    const held = this.interceptorPointer;
    this.interceptorPointer = null;
    if (!i || held === null) return;
    i.cancel();
    try {
      this.engine.canvas.releasePointerCapture(held);
    } catch {
      /* the pointer is gone already */
    }
  }

  setRightDragGestures(flag: boolean): void {
    this.rightDragGestures = flag;
    if (!flag && this.right) {
      if (this.right.active) this.engine.emit('radialdrag', { phase: 'cancel', startX: this.right.sx, startY: this.right.sy, x: this.right.cx, y: this.right.cy });
      this.right = null;
    }
  }

  // ----------------------------------------------------------- the wheel

  private wheel(e: WheelEvent): void {
    const engine = this.engine;
    const p = this.local(e);
    e.preventDefault();
    e.stopPropagation();
    const m = engine.getMagnifier();
    if (m !== null) {
      const next = Math.round((e.deltaY < 0 ? m * 1.25 : m / 1.25) * 100) / 100;
      engine.setMagnifier(true, Math.min(12, Math.max(1.5, next)));
      return;
    }
    if (e.ctrlKey) {
      if (this.pinchScale !== null) return;
      engine.zoomAt(ctrlWheelFactor(e.deltaY, e.deltaMode), p.x, p.y);
      return;
    }
    engine.finishAnimations();
    engine.recordView();
    const px = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaMode === 2 ? e.deltaY * 400 : e.deltaY;
    const sign = this.reverseWheel ? -1 : 1;
    engine.zoomAt(Math.exp(-sign * Math.min(200, Math.max(-200, px)) * 0.002), p.x, p.y);
  }

  private platformGesture(type: string, e: Event & { scale?: number; clientX?: number; clientY?: number }): void {
    e.preventDefault();
    if (type === 'gestureend') {
      this.pinchScale = null;
      return;
    }
    const scale = e.scale ?? 1;
    if (this.pinchScale === null) {
      this.pinchScale = scale;
      return;
    }
    if (this.gestures.active) return;
    const p = e.clientX !== undefined ? this.local({ clientX: e.clientX, clientY: e.clientY ?? 0 }) : { x: this.engine.width / 2, y: this.engine.height / 2 };
    this.engine.zoomAt(scale / this.pinchScale, p.x, p.y);
    this.pinchScale = scale;
  }

  // ------------------------------------------------------------- presses

  private noteKind(k: PointerKind): void {
    if (k !== this.engine.lastPointerKind) {
      this.engine.lastPointerKind = k;
      this.engine.emit('pointertype', k);
    }
  }

  private containerDown(e: PointerEvent): void {
    const engine = this.engine;
    if (e.target !== engine.canvas && !engine.canvas.contains(e.target as Node)) return;
    const kind = kindOf(e);
    if (this.startToolDrag(e)) return;
    if (this.offerInterceptor(e)) return;
    this.noteKind(kind);
    if (kind === 'touch' || (kind === 'pen' && e.button < 0)) {
      e.stopPropagation();
      e.preventDefault();
      if (this.gestures.pointerIds.length === 0) this.gestureModifiers = e.ctrlKey || e.metaKey || e.shiftKey;
      const p = this.local(e);
      engine.canvas.setPointerCapture?.(e.pointerId);
      this.gestures.down(e.pointerId, p.x, p.y);
      return;
    }
    if (this.gestures.active) {
      e.stopPropagation();
      return;
    }
    const p = this.local(e);
    if (e.button === 0 && this.hitsHandle(p.x, p.y)) {
      e.stopPropagation();
      this.handleDrag = { id: e.pointerId, x: p.x, y: p.y, offset: engine.getSection()!.offset };
      engine.canvas.style.cursor = 'grabbing';
      engine.canvas.setPointerCapture?.(e.pointerId);
      return;
    }
    const actions = this.applyBindings({ shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey, alt: e.altKey });
    const button = e.button === 1 ? 1 : e.button === 2 ? 2 : 0;
    if (actions[button] === 'rotate') {
      engine.finishAnimations();
      engine.pivotAt(p.x, p.y);
    }
  }

  private canvasDown(e: PointerEvent): void {
    if (this.toolDrag || this.interceptorPointer === e.pointerId || this.handleDrag || this.gestures.has(e.pointerId)) return;
    const p = this.local(e);
    this.press = { id: e.pointerId, x: p.x, y: p.y, button: e.button };
    if (e.button === 0) this.engine.canvas.focus({ preventScroll: true });
    const kind = kindOf(e);
    if (e.button === 0 && kind === 'mouse' && !e.altKey && this.boxSelection && !this.interceptor && this.engine.bodies.size > 0) {
      this.box = { id: e.pointerId, x0: p.x, y0: p.y, x1: p.x, y1: p.y, active: false };
    }
    if (e.button === 2 && kind === 'mouse' && this.rightDragGestures) {
      this.right = { id: e.pointerId, sx: e.clientX, sy: e.clientY, cx: e.clientX, cy: e.clientY, active: false };
    }
  }

  private offerInterceptor(e: PointerEvent): boolean {
    const i = this.interceptor;
    if (!i) return false;
    const kind = kindOf(e);
    if (kind !== 'mouse' && this.interceptorPointer !== null && this.interceptorPointer !== e.pointerId) {
      const held = this.interceptorPointer;
      i.cancel();
      this.interceptorPointer = null;
      const p = this.local(e);
      this.gestures.down(held, p.x, p.y);
      this.gestures.down(e.pointerId, p.x, p.y);
      e.stopPropagation();
      return true;
    }
    if (this.gestures.active || (kind === 'mouse' && e.button !== 0) || e.altKey) return false;
    if (!i.down(this.info(e, true))) return false;
    e.stopPropagation();
    if (kind === 'touch') e.preventDefault();
    this.interceptorPointer = e.pointerId;
    this.engine.canvas.setPointerCapture?.(e.pointerId);
    this.engine.canvas.focus({ preventScroll: true });
    return true;
  }

  private startToolDrag(e: PointerEvent): boolean {
    const kind = kindOf(e);
    const tool: NavTool | null = kind === 'mouse' && e.button === 1 && middleAltRolls(this.preset, e.altKey) ? 'roll' : this.tool;
    if (!tool) return false;
    if (this.toolDrag) {
      if (kind !== 'mouse' && this.toolDrag.kind !== 'mouse') {
        const d = this.toolDrag;
        this.endToolDrag(false);
        const p = this.local(e);
        this.gestures.down(d.id, d.lx, d.ly);
        this.gestures.down(e.pointerId, p.x, p.y);
        e.stopPropagation();
        return true;
      }
      return false;
    }
    if (this.gestures.active) return false;
    if (kind === 'mouse' && e.button !== 0 && tool !== 'roll') return false;
    e.stopPropagation();
    e.preventDefault();
    const engine = this.engine;
    engine.finishAnimations();
    engine.recordView();
    const p = this.local(e);
    if (tool === 'rotate') engine.pivotAt(p.x, p.y);
    const hit = tool === 'pan' ? engine.pickPoint(p.x, p.y) : null;
    const depth = hit ? hit.point.map((v, i) => v - engine.camera.position.getComponent(i)).reduce((s, v, i) => s + v * engine.viewDirection()[i], 0) : undefined;
    this.toolDrag = { id: e.pointerId, tool, x: p.x, y: p.y, lx: p.x, ly: p.y, depth, angle: Math.atan2(p.y - engine.height / 2, p.x - engine.width / 2), kind };
    engine.canvas.setPointerCapture?.(e.pointerId);
    engine.canvas.focus({ preventScroll: true });
    engine.canvas.style.cursor = tool === 'pan' ? 'grabbing' : kToolCursors[tool];
    engine.clearHover();
    return true;
  }

  private moveToolDrag(p: { x: number; y: number }): void {
    const d = this.toolDrag!;
    const engine = this.engine;
    const dx = p.x - d.lx;
    const dy = p.y - d.ly;
    engine.touchHistory();
    switch (d.tool) {
      case 'pan':
        engine.panBy(dx, dy, d.depth);
        break;
      case 'rotate':
        void engine.controls.rotate((-dx * 2 * Math.PI) / engine.height, (-dy * 2 * Math.PI) / engine.height, false);
        engine.requestRender();
        break;
      case 'zoom':
        engine.zoomAt(Math.exp(-dy * 0.006), d.x, d.y);
        break;
      case 'zoomArea':
        this.showBand(d.x, d.y, p.x, p.y, true);
        break;
      case 'roll': {
        const a = Math.atan2(p.y - engine.height / 2, p.x - engine.width / 2);
        const delta = wrapAngle(a - d.angle);
        d.angle = a;
        if (delta !== 0) engine.turnView(0, 0, (-delta * 180) / Math.PI, false);
        break;
      }
    }
    d.lx = p.x;
    d.ly = p.y;
  }

  private endToolDrag(applied: boolean): void {
    const d = this.toolDrag;
    if (!d) return;
    this.toolDrag = null;
    try {
      this.engine.canvas.releasePointerCapture(d.id);
    } catch {
      /* the pointer is gone already */
    }
    this.hideBand();
    if (applied && d.tool === 'zoomArea') this.engine.zoomToRect(d.x, d.y, d.lx, d.ly);
    if (applied && d.tool === 'roll') this.engine.turnView(0, 0, 0, false);
    this.engine.canvas.style.cursor = this.tool ? kToolCursors[this.tool] : '';
  }

  // ------------------------------------------------------------- moves

  private move(e: PointerEvent): void {
    const engine = this.engine;
    const p = this.local(e);
    if (this.toolDrag && this.toolDrag.id === e.pointerId) {
      this.moveToolDrag(p);
      return;
    }
    if (this.handleDrag && this.handleDrag.id === e.pointerId) {
      const h = engine.handleBaseScreen();
      const s = engine.getSection();
      if (h && s) {
        const offset = dragOffset(this.handleDrag.offset, this.handleDrag, p, h.base, h.unit);
        if (offset !== null) {
          engine.setSection({ ...s, offset });
          engine.emit('sectiondrag', offset);
        }
      }
      return;
    }
    if (this.box && this.box.id === e.pointerId) {
      if ((e.buttons & 1) === 0) {
        this.box = null;
        this.hideBand();
      } else if (!this.box.active) {
        if (Math.hypot(p.x - this.box.x0, p.y - this.box.y0) > kClickSlop) {
          if (engine.pick(this.box.x0, this.box.y0, engine.options.edgePickTolerance)) this.box = null;
          else {
            this.box.active = true;
            engine.clearHover();
            engine.canvas.setPointerCapture?.(e.pointerId);
          }
        }
      }
      if (this.box?.active) {
        this.box.x1 = p.x;
        this.box.y1 = p.y;
        this.showBand(this.box.x0, this.box.y0, p.x, p.y, p.x >= this.box.x0);
        e.stopPropagation();
        return;
      }
    }
    if (this.right && this.right.id === e.pointerId) {
      this.right.cx = e.clientX;
      this.right.cy = e.clientY;
      if (!this.right.active && Math.hypot(e.clientX - this.right.sx, e.clientY - this.right.sy) > kRightDragSlop) {
        this.right.active = true;
        engine.clearHover();
        engine.canvas.setPointerCapture?.(e.pointerId);
        engine.emit('radialdrag', { phase: 'start', startX: this.right.sx, startY: this.right.sy, x: e.clientX, y: e.clientY });
      } else if (this.right.active) {
        engine.emit('radialdrag', { phase: 'move', startX: this.right.sx, startY: this.right.sy, x: e.clientX, y: e.clientY });
      }
      if (this.right.active) return;
    }
    if (this.interceptor && this.interceptorPointer === e.pointerId) {
      this.interceptor.move(this.info(e, true));
      return;
    }
    if (this.gestures.has(e.pointerId)) {
      this.gestures.move(e.pointerId, p.x, p.y);
      return;
    }
    const kind = kindOf(e);
    if (this.interceptor && kind !== 'touch' && e.buttons === 0) {
      this.interceptor.move(this.info(e, false));
    }
    if (kind === 'touch') return;
    this.inside = true;
    this.px = p.x;
    this.py = p.y;
    if (engine.getMagnifier() !== null) engine.requestRender();
    if (e.buttons === 0 && !this.tool) {
      engine.canvas.style.cursor = engine.getMagnifier() !== null ? 'none' : this.hitsHandle(p.x, p.y) ? 'grab' : '';
      if (!this.interceptor) this.scheduleHover();
    }
  }

  private scheduleHover(): void {
    if (this.hoverFrame) return;
    this.hoverFrame = requestAnimationFrame(() => {
      this.hoverFrame = 0;
      const engine = this.engine;
      if (engine.disposed || !this.inside || this.box?.active || this.toolDrag || this.interceptor || engine.controls.active) return;
      engine.setHover(engine.pick(this.px, this.py, engine.toleranceFor(engine.lastPointerKind)));
    });
  }

  // ------------------------------------------------------------ releases

  private up(e: PointerEvent): void {
    const engine = this.engine;
    const p = this.local(e);
    if (this.toolDrag && this.toolDrag.id === e.pointerId) {
      this.endToolDrag(true);
      return;
    }
    if (this.handleDrag && this.handleDrag.id === e.pointerId) {
      this.handleDrag = null;
      engine.canvas.style.cursor = '';
      return;
    }
    const box = this.box && this.box.id === e.pointerId ? this.box : null;
    this.box = null;
    if (box?.active && e.button === 0) {
      this.hideBand();
      const op = e.ctrlKey || e.metaKey ? 'toggle' : e.shiftKey ? 'add' : 'replace';
      engine.selectInRect({ x0: box.x0, y0: box.y0, x1: p.x, y1: p.y }, p.x >= box.x0 ? 'window' : 'crossing', op);
      this.press = null;
      return;
    }
    const right = this.right && this.right.id === e.pointerId ? this.right : null;
    this.right = null;
    if (right?.active && e.button === 2) {
      engine.emit('radialdrag', { phase: 'end', startX: right.sx, startY: right.sy, x: e.clientX, y: e.clientY });
      this.press = null;
      return;
    }
    if (this.interceptor && this.interceptorPointer === e.pointerId) {
      this.interceptorPointer = null;
      this.interceptor.up(this.info(e, false));
      return;
    }
    if (this.gestures.has(e.pointerId)) {
      this.gestures.up(e.pointerId, p.x, p.y);
      return;
    }
    const press = this.press && this.press.id === e.pointerId ? this.press : null;
    this.press = null;
    if (!press || press.button !== e.button || Math.hypot(p.x - press.x, p.y - press.y) > kClickSlop) return;
    const kind = kindOf(e);
    if (e.button === 0 && !e.altKey) engine.selectAt(p.x, p.y, e.ctrlKey || e.metaKey || e.shiftKey, kind);
    else if (e.button === 2) engine.openContextMenu(p.x, p.y, e.clientX, e.clientY, kind);
    else if (e.button === 1) this.middleClick(p.x, p.y);
  }

  private middleClick(x: number, y: number): void {
    const now = performance.now();
    const last = this.lastMiddle;
    if (last && now - last.t <= kMiddleDoubleMs && Math.hypot(x - last.x, y - last.y) <= kMiddleDoubleSlop) {
      this.lastMiddle = null;
      this.engine.fitAll(true);
      return;
    }
    this.lastMiddle = { t: now, x, y };
    const hit = this.engine.pickDetailed(x, y, this.engine.options.edgePickTolerance);
    if (hit) this.engine.setOrbitPivot(hit.point);
  }

  private cancel(e: PointerEvent): void {
    if (this.toolDrag && this.toolDrag.id === e.pointerId) this.endToolDrag(false);
    if (this.handleDrag?.id === e.pointerId) {
      this.handleDrag = null;
      this.engine.canvas.style.cursor = '';
    }
    if (this.box?.id === e.pointerId) {
      this.box = null;
      this.hideBand();
    }
    if (this.right?.id === e.pointerId) {
      if (this.right.active) this.engine.emit('radialdrag', { phase: 'cancel', startX: this.right.sx, startY: this.right.sy, x: this.right.cx, y: this.right.cy });
      this.right = null;
    }
    if (this.interceptor && this.interceptorPointer === e.pointerId) {
      this.interceptorPointer = null;
      this.interceptor.cancel();
    }
    if (this.gestures.has(e.pointerId)) this.gestures.cancel(e.pointerId);
    this.press = null;
  }

  private blur(): void {
    this.pinchScale = null;
    this.gestures.reset();
    this.endToolDrag(false);
    if (this.right?.active) this.engine.emit('radialdrag', { phase: 'cancel', startX: this.right.sx, startY: this.right.sy, x: this.right.cx, y: this.right.cy });
    this.right = null;
    this.box = null;
    this.hideBand();
  }

  // ------------------------------------------------------------ gestures

  private depthUnder(x: number, y: number): number | undefined {
    if (this.engine.projection !== 'persp') return undefined;
    const h = this.engine.pickPoint(x, y);
    if (!h) return undefined;
    const c = this.engine.camera.position;
    const d = this.engine.viewDirection();
    return (h.point[0] - c.x) * d[0] + (h.point[1] - c.y) * d[1] + (h.point[2] - c.z) * d[2];
  }

  private onGesture(g: GestureEvent): void {
    const engine = this.engine;
    switch (g.type) {
      case 'tap':
        engine.selectAt(g.x, g.y, this.gestureModifiers, 'touch');
        break;
      case 'doubletap': {
        const body = engine.bodyAt(g.x, g.y);
        if (body) engine.fitBody(body);
        else engine.fitAll();
        break;
      }
      case 'longpress': {
        (navigator as Navigator & { vibrate?: (ms: number) => boolean }).vibrate?.(8);
        const r = engine.canvas.getBoundingClientRect();
        engine.openContextMenu(g.x, g.y, g.x + r.left, g.y + r.top, 'touch');
        break;
      }
      case 'orbitstart':
      case 'pinchstart':
      case 'panstart':
        engine.finishAnimations();
        engine.recordView();
        engine.clearHover();
        if (g.type === 'orbitstart') engine.pivotAt(g.x, g.y);
        else this.gestureDepth = this.depthUnder(g.x, g.y);
        break;
      case 'orbit':
        engine.touchHistory();
        void engine.controls.rotate((-g.dx * 2 * Math.PI) / engine.height, (-g.dy * 2 * Math.PI) / engine.height, false);
        engine.requestRender();
        break;
      case 'pinch': {
        engine.touchHistory();
        engine.panBy(g.dx, g.dy, this.gestureDepth);
        engine.zoomAt(g.scale, g.x, g.y);
        if (this.gestureDepth !== undefined && g.scale > 0) this.gestureDepth = Math.max(1e-6, this.gestureDepth / g.scale);
        break;
      }
      case 'pan':
        engine.touchHistory();
        engine.panBy(g.dx, g.dy, this.gestureDepth);
        break;
      case 'end':
        this.gestureDepth = undefined;
        break;
    }
  }

  // ------------------------------------------------------- the handle

  hitsHandle(x: number, y: number): boolean {
    const h = this.engine.handleScreen();
    if (!h) return false;
    const limit = this.engine.options.touchMode ? 25.6 : 16;
    return segmentDistance(x, y, h.base.x, h.base.y, h.tip.x, h.tip.y).distance <= limit;
  }

  // ------------------------------------------------------ rubber band

  private showBand(x0: number, y0: number, x1: number, y1: number, windowMode: boolean): void {
    const s = this.band.style;
    s.display = 'block';
    s.left = `${Math.min(x0, x1)}px`;
    s.top = `${Math.min(y0, y1)}px`;
    s.width = `${Math.abs(x1 - x0)}px`;
    s.height = `${Math.abs(y1 - y0)}px`;
    s.border = `1.5px ${windowMode ? 'solid' : 'dashed'} #2f7bf5`;
    s.background = `rgb(47 123 245 / ${windowMode ? 0.1 : 0.06})`;
  }

  private hideBand(): void {
    this.band.style.display = 'none';
  }

  dispose(): void {
    if (this.hoverFrame) cancelAnimationFrame(this.hoverFrame);
    this.gestures.reset();
    for (const r of this.removers) r();
    this.band.remove();
  }
}
