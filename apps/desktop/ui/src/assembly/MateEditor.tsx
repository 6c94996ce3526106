// The mate editor over the left pane: faces and edges picked in the viewport
// fill lettered slots, the program suggests mate types for the first two,
// and the mate is added or updated through the controller (strict, so that
// a mate the solve cannot satisfy is refused and the editor stays open).
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useUi, useUiStore } from '../store/hooks';
import { splitBodyKey } from '../store/uiStore';
import type { SelectionItem } from '../store/types';
import { Button, IconButton } from '../ui/primitives';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import { useAssemblyController } from './context';
import {
  buildMate,
  canApply,
  geometryText,
  kTwoComponents,
  matePatch,
  mateTypeInfo,
  needsTwoComponents,
  refKind,
  type MateForm,
  type Slot,
  slotPrompt,
  slotsOf,
  typeGrid,
  usesValue,
} from './mates';
import { assemblyStateOf, componentName, type MateRef } from './types';

interface Options {
  types: string[];
  a?: unknown;
  b?: unknown;
}

// The slot that becomes active after one was filled: the next empty one
// after it, else the first empty one, else the one after it in turn.
export function nextActiveSlot(slots: readonly Slot[], filled: Partial<Record<Slot, unknown>>, after: Slot): Slot {
  const i = slots.indexOf(after);
  const later = slots.slice(i + 1).find((s) => filled[s] === undefined);
  if (later) return later;
  const first = slots.find((s) => filled[s] === undefined);
  if (first) return first;
  return slots[(i + 1) % slots.length];
}

const pickKey = (r: SelectionItem) => `${r.bodyId}\u0000${r.kind}\u0000${r.id ?? ''}`;

// The point a pick stands for: a face's sample point, the middle (by
// length) of an edge's display polyline.
export function edgeMidpoint(points: ArrayLike<number>): [number, number, number] | null {
  const n = Math.floor(points.length / 3);
  if (n === 0) return null;
  let total = 0;
  for (let i = 1; i < n; i++) total += Math.hypot(points[3 * i] - points[3 * i - 3], points[3 * i + 1] - points[3 * i - 2], points[3 * i + 2] - points[3 * i - 1]);
  let half = total / 2;
  for (let i = 1; i < n; i++) {
    const d = Math.hypot(points[3 * i] - points[3 * i - 3], points[3 * i + 1] - points[3 * i - 2], points[3 * i + 2] - points[3 * i - 1]);
    if (d >= half && d > 0) {
      const t = half / d;
      return [0, 1, 2].map((k) => points[3 * i - 3 + k] + t * (points[3 * i + k] - points[3 * i - 3 + k])) as [number, number, number];
    }
    half -= d;
  }
  return [points[0], points[1], points[2]];
}

export function MateEditor({ engine, modelId, mateId, initialType }: { engine: ViewerEngine | null; modelId: string; mateId?: string; initialType?: string }) {
  const controller = useAssemblyController();
  const store = useUiStore();
  const state = useUi((s) => assemblyStateOf(s.assemblies, modelId));
  const selection = useUi((s) => s.selection);
  const existing = mateId ? state?.document.mates.find((m) => m.id === mateId) : undefined;
  const [form, setForm] = useState<MateForm>(() => ({
    type: existing?.type ?? initialType ?? null,
    slots: { a: existing?.a, b: existing?.b, c: existing?.c, d: existing?.d },
    limitMode: existing !== undefined && (existing.min !== undefined || existing.max !== undefined),
    value: existing?.value !== undefined ? String(existing.value) : '',
    min: existing?.min !== undefined ? String(existing.min) : '',
    max: existing?.max !== undefined ? String(existing.max) : '',
    ratio: existing?.ratio !== undefined ? String(existing.ratio) : '1',
    flip: existing?.flip === true,
  }));
  const [active, setActive] = useState<Slot>('a');
  const [options, setOptions] = useState<Options | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const used = useRef(new Set<string>());
  const askSeq = useRef(0);

  const slots = slotsOf(form.type ?? 'coincident');

  // Picks: each selection reference once, faces and edges of this assembly.
  useEffect(() => {
    if (!controller || !engine) return;
    let next = form;
    let slot = active;
    let changed = false;
    for (const r of selection) {
      const key = pickKey(r);
      if (used.current.has(key)) continue;
      used.current.add(key);
      if ((r.kind !== 'face' && r.kind !== 'edge') || splitBodyKey(r.bodyId).modelId !== modelId) continue;
      const ref = { bodyId: r.bodyId, kind: r.kind, id: r.id ?? -1 } as const;
      const point = r.kind === 'face' ? engine.getFaceSample(ref as never)?.point : edgeMidpoint(engine.getEdgePolyline(ref as never) ?? []);
      if (!point) continue;
      const mateRef = controller.refForPick(modelId, r.bodyId, r.kind, point);
      if (!mateRef) continue;
      const filled = { ...next.slots, [slot]: mateRef };
      next = { ...next, slots: filled };
      slot = nextActiveSlot(slotsOf(next.type ?? 'coincident'), filled, slot);
      changed = true;
    }
    if (changed) {
      setForm(next);
      setActive(slot);
      setError(null);
    }
    // The form and slot are read as they are when the selection changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selection, controller, engine, modelId]);

  // Options for the pair in A and B; a late answer for an older pair is
  // dropped.
  const pairKey = JSON.stringify([form.slots.a ?? null, form.slots.b ?? null]);
  useEffect(() => {
    const { a, b } = form.slots;
    const seq = ++askSeq.current;
    if (!controller || !a || !b) {
      setOptions(null);
      return;
    }
    void controller.mateOptions(modelId, a, b).then((reply) => {
      if (seq !== askSeq.current) return;
      const r = reply as { types?: unknown; a?: unknown; b?: unknown } | null;
      const types = Array.isArray(r?.types) ? r.types.filter((t): t is string => typeof t === 'string') : null;
      if (!r || !types) {
        setOptions(null);
        return;
      }
      setOptions({ types, a: r.a, b: r.b });
      setForm((f) => (f.type === null && types.length > 0 ? { ...f, type: types[0] } : f));
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pairKey, controller, modelId]);

  if (!controller || !state) return null;

  const close = () => store.closeMateEditor();
  const grid = typeGrid(options?.types ?? null);
  const firstSuggested = options?.types[0];
  const info = form.type ? mateTypeInfo(form.type) : null;
  const twoComponents = needsTwoComponents(form);
  const ok = canApply(form, busy);

  const apply = async () => {
    if (!canApply(form, busy)) return;
    setBusy(true);
    const mate = buildMate(form);
    const ops = existing ? [{ op: 'update_mate', id: existing.id, patch: matePatch(mate) }] : [{ op: 'add_mate', mate }];
    const r = await controller.apply(modelId, ops, { quiet: true });
    setBusy(false);
    if (r.ok) {
      engine?.clearSelection();
      close();
    } else {
      setError(r.error.message || 'The mate could not be added');
    }
  };
  const onEnter = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') void apply();
  };
  const describe = (slot: Slot): string | null => {
    const ref = form.slots[slot] as MateRef | undefined;
    if (!ref) return null;
    let text = `${componentName(state, ref.component)} · ${refKind(ref)}`;
    const g = slot === 'a' ? options?.a : slot === 'b' ? options?.b : undefined;
    const more = geometryText(g);
    if (more) text += ` · ${more}`;
    return text;
  };
  const field = (label: string, value: string, onChange: (v: string) => void, placeholder: string, aria: string, unit: string) => (
    <label className="flex items-center gap-2 text-[13px]">
      <span className="w-20 shrink-0 text-fg-muted">{label}</span>
      <input
        aria-label={aria}
        className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-2"
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onEnter}
      />
      <span className="w-8 text-fg-muted">{unit}</span>
    </label>
  );

  return (
    <section aria-label={existing ? 'Edit mate' : 'New mate'} className="flex min-h-0 flex-1 flex-col" data-testid="mate-editor">
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-line pl-3 pr-1 font-semibold">
        <span className="flex-1">{existing ? `Edit ${existing.id}` : 'Mate'}</span>
        <IconButton label="Cancel" onClick={close}>
          <X size={14} />
        </IconButton>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-3">
        <div className="flex flex-col gap-1">
          {slots.map((s) => {
            const text = describe(s);
            const letter = s.toUpperCase();
            return (
              <div key={s} className={`flex items-center gap-1 rounded-ctl border ${active === s ? 'border-accent' : 'border-line'}`}>
                <button type="button" className="flex min-w-0 flex-1 items-center gap-2 px-2 py-1 text-left text-[13px]" aria-pressed={active === s} onClick={() => setActive(s)} data-slot={s}>
                  <span className="font-semibold">{letter}</span>
                  <span className={`min-w-0 flex-1 truncate ${text ? '' : 'text-fg-muted'}`}>{text ?? slotPrompt(form.type, s)}</span>
                </button>
                {text && (
                  <IconButton
                    label={`Clear ${letter}`}
                    size={22}
                    onClick={() => {
                      setForm({ ...form, slots: { ...form.slots, [s]: undefined } });
                      setActive(s);
                    }}
                  >
                    <X size={12} />
                  </IconButton>
                )}
              </div>
            );
          })}
        </div>
        {twoComponents && (
          <div role="alert" className="rounded-ctl bg-warn-soft px-2 py-1 text-xs text-warn">
            {kTwoComponents}
          </div>
        )}
        <div className="grid grid-cols-2 gap-1" role="radiogroup" aria-label="Mate type">
          {grid.map((t, i) => (
            <button
              key={t}
              type="button"
              role="radio"
              aria-checked={form.type === t}
              className={`h-7 rounded-ctl border px-2 text-left text-[13px] ${form.type === t ? 'border-accent bg-accent-soft text-accent-text' : i === 0 && options ? 'border-accent' : 'border-line hover:bg-hover'}`}
              onClick={() => setForm({ ...form, type: t })}
            >
              {mateTypeInfo(t).label}
            </button>
          ))}
        </div>
        {firstSuggested && options && (
          <div className="text-xs text-fg-muted">
            Suggested for {String((options.a as { kind?: unknown } | undefined)?.kind ?? '?')} + {String((options.b as { kind?: unknown } | undefined)?.kind ?? '?')}:{' '}
            {mateTypeInfo(firstSuggested).label}
          </div>
        )}
        {info?.limits && (
          <div className="flex gap-3 text-[13px]" role="radiogroup">
            <label className="flex items-center gap-1">
              <input type="radio" checked={!form.limitMode} onChange={() => setForm({ ...form, limitMode: false })} />
              Exact value
            </label>
            <label className="flex items-center gap-1">
              <input type="radio" checked={form.limitMode} onChange={() => setForm({ ...form, limitMode: true })} />
              Limit (min / max)
            </label>
          </div>
        )}
        {usesValue(form) &&
          (form.type === 'angle'
            ? field('Angle', form.value, (v) => setForm({ ...form, value: v }), '90', 'Angle (degrees)', '°')
            : form.type === 'rack_pinion'
              ? field('Travel / turn', form.value, (v) => setForm({ ...form, value: v }), '62.832', 'Rack travel per pinion revolution (mm)', 'mm')
              : field('Distance', form.value, (v) => setForm({ ...form, value: v }), '10', 'Distance (mm)', 'mm'))}
        {info?.limits && form.limitMode && (
          <div className="flex items-center gap-2 text-[13px]">
            <span className="w-20 shrink-0 text-fg-muted">Range</span>
            <input aria-label="Minimum" placeholder="min" className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-2" value={form.min} onChange={(e) => setForm({ ...form, min: e.target.value })} onKeyDown={onEnter} />
            <input aria-label="Maximum" placeholder="max" className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-2" value={form.max} onChange={(e) => setForm({ ...form, max: e.target.value })} onKeyDown={onEnter} />
          </div>
        )}
        {form.type === 'gear' && field('Ratio', form.ratio, (v) => setForm({ ...form, ratio: v }), 'teeth A / teeth B', 'Gear ratio (B turns ratio × A)', 'B : A')}
        {info?.flip && (
          <label className="flex items-center gap-2 text-[13px]">
            <input type="checkbox" checked={form.flip} onChange={(e) => setForm({ ...form, flip: e.target.checked })} />
            {info.flip}
          </label>
        )}
      </div>
      {error && (
        <div role="alert" className="mx-3 mb-2 rounded-ctl bg-danger-soft px-2 py-1 text-xs text-danger" data-testid="mate-error">
          {error}
        </div>
      )}
      <div className="flex shrink-0 justify-end gap-2 border-t border-line px-3 py-2">
        <Button onClick={close}>Cancel</Button>
        <Button variant="primary" disabled={!ok} onClick={() => void apply()}>
          {existing ? 'Update' : 'Add mate'}
        </Button>
      </div>
    </section>
  );
}
