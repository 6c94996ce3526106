// The confirmation corner: the floating OK and cancel pair of an open
// feature dialog or sketch, in one store that holds at most one target.
import { Check, X } from 'lucide-react';
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { useOptionalUi } from '../store/hooks';
import { tooltipAttributes } from './primitives';

export interface ConfirmTarget {
  label: string;
  kind?: 'feature' | 'sketch';
  enterCommits?: boolean;
  busy?: boolean;
  ok: () => void;
  cancel: () => void;
}

export interface ConfirmSnapshot {
  target: ConfirmTarget | null;
  anchor: { x: number; y: number } | null;
}

type Listener = (s: ConfirmSnapshot) => void;

export class ConfirmTargetStore {
  private snapshot: ConfirmSnapshot = { target: null, anchor: null };
  private readonly listeners = new Set<Listener>();

  get(): ConfirmSnapshot {
    return this.snapshot;
  }

  private emit(next: ConfirmSnapshot) {
    this.snapshot = next;
    for (const l of [...this.listeners]) l(next);
  }

  // Replaces the target; the returned function clears it only while it is
  // still this one.
  set(target: ConfirmTarget): () => void {
    const old = this.snapshot.target;
    const keepAnchor = old !== null && (old.kind ?? 'feature') === (target.kind ?? 'feature') && old.label === target.label;
    this.emit({ target, anchor: keepAnchor ? this.snapshot.anchor : null });
    return () => {
      if (this.snapshot.target === target) this.emit({ target: null, anchor: null });
    };
  }

  update(target: ConfirmTarget): void {
    this.emit({ ...this.snapshot, target });
  }

  moveTo(point: { x: number; y: number }): void {
    this.emit({ ...this.snapshot, anchor: point });
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}

export const confirmTargets = new ConfirmTargetStore();

// Registers the target while one is given, always with its newest values.
export function useConfirmTarget(target: ConfirmTarget | null | undefined, store: ConfirmTargetStore = confirmTargets): void {
  const latest = useRef(target);
  latest.current = target;
  const present = target !== null && target !== undefined;
  const kind = target?.kind ?? 'feature';
  const label = target?.label;
  const registered = useRef<ConfirmTarget | null>(null);
  useEffect(() => {
    if (!present) return;
    const proxy: ConfirmTarget = {
      get label() {
        return latest.current?.label ?? '';
      },
      get kind() {
        return latest.current?.kind;
      },
      get enterCommits() {
        return latest.current?.enterCommits;
      },
      get busy() {
        return latest.current?.busy;
      },
      ok: () => latest.current?.ok(),
      cancel: () => latest.current?.cancel(),
    };
    registered.current = proxy;
    const clear = store.set(proxy);
    return () => {
      registered.current = null;
      clear();
    };
  }, [present, kind, label, store]);
  const busy = target?.busy;
  useEffect(() => {
    if (registered.current) store.update(registered.current);
  }, [busy, store]);
}

const kDefaultRight = 12;
const kDefaultTop = 146;
const kTouchTop = 196;

// `inViewport`: the default place is measured from the 3D viewport's
// corner (the element it is rendered in), below its view cube; a pair
// moved to the pointer is placed in window pixels either way.
export function ConfirmCorner({ okKey, cancelKey, store = confirmTargets, inViewport = false }: { okKey?: string; cancelKey?: string; store?: ConfirmTargetStore; inViewport?: boolean }) {
  const snap = useSyncExternalStore(
    (cb) => store.subscribe(() => cb()),
    () => store.get(),
    () => store.get(),
  );
  const touch = useOptionalUi((s) => s.touchMode) ?? false;
  const t = snap.target;
  if (!t) return null;
  const sketch = (t.kind ?? 'feature') === 'sketch';
  const style: React.CSSProperties = snap.anchor
    ? {
        left: Math.max(4, Math.min(window.innerWidth - 80, snap.anchor.x - 30)),
        top: Math.max(4, Math.min(window.innerHeight - 40, snap.anchor.y - 50)),
      }
    : { right: kDefaultRight, top: touch ? kTouchTop : kDefaultTop };
  const okLabel = sketch ? `Exit sketch (save) — ${t.label}` : `OK — ${t.label}`;
  const cancelLabel = sketch ? 'Exit sketch without saving' : 'Cancel';
  return (
    <div className={`sk-float ${inViewport && !snap.anchor ? 'absolute' : 'fixed'} z-30 flex gap-1 rounded-ctl p-1`} style={style} data-testid="confirm-corner">
      <button
        type="button"
        aria-label={okLabel}
        {...tooltipAttributes(okLabel, okKey)}
        disabled={t.busy}
        className="rounded p-1 text-success hover:bg-hover disabled:opacity-40"
        onClick={() => t.ok()}
      >
        <Check size={18} />
      </button>
      <button
        type="button"
        aria-label={cancelLabel}
        {...tooltipAttributes(cancelLabel, cancelKey)}
        className="rounded p-1 text-danger hover:bg-hover"
        onClick={() => t.cancel()}
      >
        <X size={18} />
      </button>
    </div>
  );
}
