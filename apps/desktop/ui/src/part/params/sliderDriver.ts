// A parameter slider's timing: at most one preview per animation frame
// while it moves, and one commit when it is let go (pointer up, the
// slider's change event, leaving it, or 450 ms after the last movement
// with no pointer pressed on it).

export const kSliderReleaseMs = 450;

export interface SliderClock {
  requestFrame(fn: () => void): number;
  cancelFrame(id: number): void;
  setTimer(fn: () => void, ms: number): number;
  clearTimer(id: number): void;
}

export const browserClock: SliderClock = {
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
  setTimer: (fn, ms) => window.setTimeout(fn, ms),
  clearTimer: (id) => window.clearTimeout(id),
};

export interface SliderActions {
  // The stored value, or null when it is not a number.
  stored(): number | null;
  preview(value: number): void;
  endPreview(): void;
  commit(value: number): void;
  // The slider value changed (for the readout).
  changed(value: number | null, active: boolean): void;
}

export class SliderDriver {
  private value: number | null = null;
  private active = false;
  private frame: number | null = null;
  private timer: number | null = null;
  private pressed = false;

  constructor(
    private readonly actions: SliderActions,
    private readonly clock: SliderClock = browserClock,
  ) {}

  get current(): number | null {
    return this.value;
  }

  get moving(): boolean {
    return this.active;
  }

  move(value: number): void {
    this.value = value;
    this.active = true;
    this.actions.changed(value, true);
    if (this.frame === null) {
      this.frame = this.clock.requestFrame(() => {
        this.frame = null;
        if (this.active && this.value !== null) this.actions.preview(this.value);
      });
    }
    this.restartTimer();
  }

  pointerDown(): void {
    this.pressed = true;
  }

  // A pointer released anywhere.
  pointerUp(): void {
    if (!this.pressed) return;
    this.pressed = false;
    if (this.active) this.restartTimer();
  }

  release(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.timer = null;
    this.pressed = false;
    if (!this.active || this.value === null) return;
    const value = this.value;
    this.active = false;
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    this.frame = null;
    if (value === this.actions.stored()) this.actions.endPreview();
    else this.actions.commit(value);
    this.value = null;
    this.actions.changed(null, false);
  }

  dispose(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    this.timer = this.frame = null;
  }

  private restartTimer(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.timer = this.clock.setTimer(() => {
      this.timer = null;
      if (!this.pressed) this.release();
    }, kSliderReleaseMs);
  }
}
