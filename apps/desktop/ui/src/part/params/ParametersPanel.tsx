// The parameters of the active part: a value field and a slider per
// parameter (the slider previews every animation frame and commits one undo
// step when let go), adding, renaming everywhere, unit, slider range and
// delete. Shown as the floating panel over the viewport and, compact, in
// the inspector.
import { MoreHorizontal, Plus } from 'lucide-react';
import { FloatingPanel } from '../FloatingPanel';
import { type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import { evaluateParameters, type Expr, formatExpr, isNumberLiteral } from '../../expr/expr';
import { fixedNumber } from '../../lib/numbers';
import { shallowEqual, useUi, useUiStore } from '../../store/hooks';
import { activeModel } from '../../store/uiStore';
import { unitFactors, type Units } from '../../store/prefs';
import { ExpressionField, ParameterEnvironmentProvider, type ParameterEnvironment } from '../../ui/ExpressionField';
import { PopupMenu, type Anchor, type MenuItem } from '../../ui/PopupMenu';
import { Button, tooltipAttributes } from '../../ui/primitives';
import { usePartController } from '../PartContext';
import { useHeldPreview } from '../previewRevision';
import { rejectedChangeTitle, type PartController } from '../PartController';
import { isPartState, type PartDocument } from '../partState';
import {
  newParameterName,
  parameterNameError,
  parameterRecords,
  paramUnit,
  readoutText,
  renameOperations,
  sliderRange,
  sliderValueOf,
  userCounts,
  type ParameterRecord,
  type ParamUnit,
} from './parameterLogic';
import { SliderDriver } from './sliderDriver';

const kUnitChoices: readonly { unit: ParamUnit; label: string; short: string }[] = [
  { unit: 'mm', label: 'Length (mm)', short: 'Length (mm)' },
  { unit: 'deg', label: 'Angle (°)', short: 'Angle (°)' },
  { unit: '', label: 'Unitless (count, ratio)', short: 'Unitless' },
];

interface ListContext {
  modelId: string;
  doc: PartDocument;
  controller: PartController | null;
  env: ParameterEnvironment;
  counts: Map<string, number>;
  units: Units;
  touch: boolean;
}

function useActivePart() {
  return useUi((s) => {
    const m = activeModel(s);
    const state = m?.kind === 'part' ? s.parts[m.modelId] : undefined;
    return { model: m?.kind === 'part' ? m : null, state: isPartState(state) ? state : null, units: s.prefs.units, touch: s.touchMode };
  }, shallowEqual);
}

// The list with its add form, over the active part.
export function ParameterList({ compact = false }: { compact?: boolean }) {
  const { model, state, units, touch } = useActivePart();
  const controller = usePartController();
  const doc = state?.document ?? null;
  const params = useMemo(() => parameterRecords(doc), [doc]);
  const env = useMemo<ParameterEnvironment>(() => {
    const { values, errors } = evaluateParameters(params);
    return { params: params.map((p) => ({ name: p.name, value: p.value, unit: paramUnit(p) })), values, errors };
  }, [params]);
  const counts = useMemo(() => (doc ? userCounts(doc) : new Map<string, number>()), [doc]);
  const [adding, setAdding] = useState(false);
  if (!model || !doc) return null;
  const ctx: ListContext = { modelId: model.modelId, doc, controller, env, counts, units, touch };
  return (
    <ParameterEnvironmentProvider value={env}>
      <div className="flex flex-col gap-1" data-testid={compact ? 'parameter-list-compact' : 'parameter-list'}>
        {params.length === 0 ? (
          <p className="px-1 text-xs text-fg-muted">
            No parameters yet. Parameters are named values (like <code className="font-mono">width</code>) that features can use in expressions.
          </p>
        ) : (
          params.map((p) => <ParameterRow key={p.name} p={p} ctx={ctx} />)
        )}
        {adding ? (
          <AddForm ctx={ctx} onClose={() => setAdding(false)} />
        ) : (
          <Button size="sm" variant="ghost" className="self-start" disabled={!controller} onClick={() => setAdding(true)}>
            <Plus size={12} /> Add parameter
          </Button>
        )}
      </div>
    </ParameterEnvironmentProvider>
  );
}

// The floating panel the command and the feature tree's button open.
export function ParametersPanel({ onClose }: { onClose: () => void }) {
  const { model, touch } = useActivePart();
  if (!model) return null;
  return (
    <FloatingPanel name="Parameters" testId="parameters-panel" title={`Parameters · ${model.name}`} width={touch ? 360 : 300} reserve={260} onClose={onClose}>
      <ParameterList />
      <p className="text-[11px] text-fg-muted">Drag a slider to preview; release to apply (one undo step). Values accept expressions.</p>
    </FloatingPanel>
  );
}

async function applyOps(ctx: ListContext, ops: unknown[], quiet = false) {
  if (!ctx.controller) return { ok: false as const, error: { message: 'Rejected' } };
  return ctx.controller.apply(ctx.modelId, ops, quiet ? { quiet: true } : {});
}

function ParameterRow({ p, ctx }: { p: ParameterRecord; ctx: ListContext }) {
  const unit = paramUnit(p);
  const users = ctx.counts.get(p.name) ?? 0;
  const [renaming, setRenaming] = useState(false);
  const [rangeOpen, setRangeOpen] = useState(false);
  const [menu, setMenu] = useState<Anchor | null>(null);
  const optionsRef = useRef<HTMLButtonElement>(null);
  const tip = `${p.description || p.name}\n${users > 0 ? `Used by ${users} ${users === 1 ? 'item' : 'items'} · double-click to rename` : 'Double-click to rename'}`;
  const items: MenuItem[] = [
    { id: 'rename', label: 'Rename…', onSelect: () => setRenaming(true) },
    { id: 'range', label: 'Slider range…', onSelect: () => setRangeOpen(true) },
    { kind: 'label', label: 'Unit' },
    ...kUnitChoices.map<MenuItem>((c) => ({
      id: `unit-${c.unit || 'none'}`,
      label: c.label,
      checked: c.unit === unit,
      onSelect: () => void applyOps(ctx, [{ op: 'set_parameter', name: p.name, unit: c.unit }]),
    })),
    { kind: 'separator' },
    users > 0
      ? { id: 'delete', label: `Delete (used by ${users})`, disabled: true }
      : { id: 'delete', label: 'Delete', danger: true, onSelect: () => void applyOps(ctx, [{ op: 'delete_parameter', name: p.name }]) },
  ];
  return (
    <div
      className="group flex flex-col gap-0.5 rounded px-1 py-0.5 hover:bg-hover"
      data-parameter={p.name}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <div className="flex items-center gap-1">
        {renaming ? (
          <RenameField p={p} ctx={ctx} onClose={() => setRenaming(false)} />
        ) : (
          <span className="shrink-0 truncate font-mono text-xs" style={{ width: '38%' }} {...tooltipAttributes(tip)} onDoubleClick={() => setRenaming(true)}>
            {p.name}
          </span>
        )}
        <div className="min-w-0 flex-1">
          <ValueField p={p} ctx={ctx} />
        </div>
        <button
          ref={optionsRef}
          type="button"
          aria-label="Parameter options"
          {...tooltipAttributes('Parameter options')}
          className={`rounded p-0.5 text-fg-muted hover:bg-hover ${ctx.touch ? '' : 'invisible group-focus-within:visible group-hover:visible'}`}
          onClick={() => {
            const r = optionsRef.current!.getBoundingClientRect();
            setMenu({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
          }}
        >
          <MoreHorizontal size={14} />
        </button>
      </div>
      <SliderLine p={p} ctx={ctx} unit={unit} />
      {rangeOpen && <RangeEditor p={p} ctx={ctx} onClose={() => setRangeOpen(false)} />}
      {menu && <PopupMenu items={items} anchor={menu} placement="bottom-end" ignore={optionsRef.current} onClose={() => setMenu(null)} />}
    </div>
  );
}

// Enter commits and leaves, Escape restores, leaving the value area commits.
function ValueField({ p, ctx }: { p: ParameterRecord; ctx: ListContext }) {
  const unit = paramUnit(p);
  const latest = useRef<Expr | undefined>(p.value);
  const committing = useRef<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const restore = () => {
    latest.current = p.value;
    setGeneration((g) => g + 1);
  };
  useEffect(() => {
    latest.current = p.value;
  }, [p.value]);
  const commit = async () => {
    const value = latest.current;
    const key = JSON.stringify(value ?? null);
    if (committing.current === key) return;
    if (value === undefined || value === '' || !ctx.controller || formatExpr(value) === formatExpr(p.value)) {
      restore();
      return;
    }
    committing.current = key;
    const r = await applyOps(ctx, [{ op: 'set_parameter', name: p.name, value: typeof value === 'string' && isNumberLiteral(value) ? Number(value) : value }]);
    committing.current = null;
    if (!r.ok) restore();
  };
  return (
    <div
      onKeyDownCapture={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          void commit();
          (e.target as HTMLElement).blur?.();
        } else if (e.key === 'Escape') {
          restore();
        }
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) void commit();
      }}
    >
      <ExpressionField key={generation} value={p.value} unit={unit} compact label={`${p.name} value`} onChange={(v) => (latest.current = v)} />
    </div>
  );
}

function SliderLine({ p, ctx, unit }: { p: ParameterRecord; ctx: ListContext; unit: ParamUnit }) {
  const stored = sliderValueOf(p);
  const evaluated = ctx.env.values.get(p.name);
  const error = ctx.env.errors.get(p.name);
  const [moving, setMoving] = useState<number | null>(null);
  // The slider's value is previewed while it moves and held still, until
  // it is let go.
  const held = useHeldPreview(ctx.controller, ctx.modelId);
  const live = useRef({ p, ctx, stored, held });
  live.current = { p, ctx, stored, held };
  const driver = useMemo(
    () =>
      new SliderDriver({
        stored: () => live.current.stored,
        preview: (v) => live.current.held.preview([{ op: 'set_parameter', name: live.current.p.name, value: v }]),
        endPreview: () => {
          const c = live.current.ctx;
          live.current.held.release();
          if (c.controller) void c.controller.endPreview(c.modelId);
        },
        commit: (v) => {
          live.current.held.release();
          void applyOps(live.current.ctx, [{ op: 'set_parameter', name: live.current.p.name, value: v }]);
        },
        changed: (v) => setMoving(v),
      }),
    [],
  );
  useEffect(() => {
    const up = () => driver.pointerUp();
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointerup', up);
      driver.dispose();
    };
  }, [driver]);
  if (error) {
    return (
      <div className="text-xs text-danger" role="alert">
        {error}
      </div>
    );
  }
  if (stored === null) {
    const unitText = unit === 'mm' ? ctx.units : unit === 'deg' ? '°' : '';
    const v = evaluated === undefined ? NaN : unit === 'mm' ? evaluated / unitFactors[ctx.units] : evaluated;
    return <div className="text-[11px] text-fg-muted">{`= ${fixedNumber(v, 4)}${unitText === '' ? '' : ` ${unitText}`} · driven by an expression`}</div>;
  }
  const range = sliderRange(p, evaluated);
  const shown = moving ?? stored;
  return (
    <div className="flex items-center gap-2">
      <input
        type="range"
        aria-label={`${p.name} slider`}
        min={range.low}
        max={range.high}
        step={range.step}
        value={shown}
        className="min-w-0 flex-1 accent-[var(--accent)]"
        onPointerDown={() => driver.pointerDown()}
        onInput={(e) => driver.move(Number((e.target as HTMLInputElement).value))}
        onChange={(e) => driver.move(Number(e.target.value))}
        onPointerUp={() => driver.release()}
        onPointerLeave={(e) => {
          if (e.buttons === 0 && driver.moving) driver.release();
        }}
        onBlur={() => driver.release()}
      />
      <span className={`w-20 shrink-0 text-right text-[11px] tabular-nums ${moving !== null ? 'text-accent-text' : 'text-fg-muted'}`} data-testid="parameter-readout">
        {readoutText(moving ?? evaluated ?? stored, unit, ctx.units)}
      </span>
    </div>
  );
}

function NameInput({ initial, label, error, onText, onEnter, onEscape, autoFocus }: { initial: string; label: string; error: string | null; onText: (t: string) => void; onEnter: () => void; onEscape: () => void; autoFocus?: boolean }) {
  return (
    <input
      aria-label={label}
      aria-invalid={error ? true : undefined}
      autoFocus={autoFocus}
      defaultValue={initial}
      className={`h-7 min-w-0 rounded-ctl border bg-surface px-2 font-mono text-xs ${error ? 'border-danger' : 'border-line'}`}
      onChange={(e) => onText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          onEnter();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onEscape();
        }
      }}
    />
  );
}

function RenameField({ p, ctx, onClose }: { p: ParameterRecord; ctx: ListContext; onClose: () => void }) {
  const [text, setText] = useState(p.name);
  const name = text.trim();
  const error = parameterNameError(name, parameterRecords(ctx.doc), p.name);
  const submit = () => {
    if (error) return;
    onClose();
    if (name !== p.name) void applyOps(ctx, renameOperations(ctx.doc, p.name, name));
  };
  return (
    <div className="flex shrink-0 flex-col" style={{ width: '38%' }}>
      <NameInput initial={p.name} label="Parameter name" error={error} onText={setText} onEnter={submit} onEscape={onClose} autoFocus />
      {error && <span className="text-[11px] text-danger">{error}</span>}
    </div>
  );
}

function RangeEditor({ p, ctx, onClose }: { p: ParameterRecord; ctx: ListContext; onClose: () => void }) {
  const computed = sliderRange(p, ctx.env.values.get(p.name));
  const [lo, setLo] = useState(String(p.min ?? computed.low));
  const [hi, setHi] = useState(String(p.max ?? computed.high));
  const l = isNumberLiteral(lo.trim()) ? Number(lo) : NaN;
  const h = isNumberLiteral(hi.trim()) ? Number(hi) : NaN;
  const valid = Number.isFinite(l) && Number.isFinite(h) && l < h;
  return (
    <div
      className="flex flex-wrap items-center gap-1 text-xs"
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <span>Range</span>
      <input aria-label="Slider minimum" value={lo} onChange={(e) => setLo(e.target.value)} className="h-6 w-16 rounded-ctl border border-line bg-surface px-1" />
      <input aria-label="Slider maximum" value={hi} onChange={(e) => setHi(e.target.value)} className="h-6 w-16 rounded-ctl border border-line bg-surface px-1" />
      <Button
        size="sm"
        disabled={!valid}
        onClick={() => {
          void applyOps(ctx, [{ op: 'set_parameter', name: p.name, min: l, max: h }]);
          onClose();
        }}
      >
        Set
      </Button>
      <Button size="sm" variant="ghost" onClick={onClose}>
        Close
      </Button>
    </div>
  );
}

function AddForm({ ctx, onClose }: { ctx: ListContext; onClose: () => void }) {
  const params = parameterRecords(ctx.doc);
  const [name, setName] = useState(() => newParameterName(params));
  const [unit, setUnit] = useState<ParamUnit>('mm');
  const [value, setValue] = useState<Expr | undefined>(10);
  const [rejection, setRejection] = useState<string | null>(null);
  const store = useUiStore();
  const removed = useRef(false);
  useEffect(() => {
    removed.current = false;
    return () => {
      removed.current = true;
    };
  }, []);
  const error = parameterNameError(name.trim(), params);
  const add = async () => {
    if (error || !ctx.controller) return;
    const v = typeof value === 'string' && isNumberLiteral(value) ? Number(value) : (value ?? 10);
    const r = await applyOps(ctx, [{ op: 'set_parameter', name: name.trim(), value: v, unit }], true);
    // Answered after this form was closed: closing now would close the form
    // opened since, and a refusal is told in a toast instead.
    if (removed.current) {
      if (!r.ok) store.pushToast({ kind: 'error', title: rejectedChangeTitle(r.error), message: r.error.message || 'Rejected' });
      return;
    }
    if (r.ok) onClose();
    else setRejection(r.error.message || 'Rejected');
  };
  const keys = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void add();
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      onClose();
    }
  };
  const message: ReactNode = error ?? rejection;
  return (
    <div className="flex flex-col gap-1 rounded border border-line p-1" role="group" aria-label="Add parameter">
      <div className="flex items-center gap-1" onKeyDown={keys}>
        <NameInput initial={name} label="New parameter name" error={error} onText={(t) => (setName(t), setRejection(null))} onEnter={() => undefined} onEscape={onClose} autoFocus />
        <div className="min-w-0 flex-1">
          <ExpressionField key={unit} value={value ?? null} unit={unit} compact label="New parameter value" onChange={setValue} />
        </div>
        <select aria-label="Unit" value={unit} onChange={(e) => setUnit(e.target.value as ParamUnit)} className="h-7 rounded-ctl border border-line bg-surface text-xs">
          {kUnitChoices.map((c) => (
            <option key={c.unit} value={c.unit}>
              {c.short}
            </option>
          ))}
        </select>
      </div>
      {message && (
        <span className="text-[11px] text-danger" role="alert">
          {message}
        </span>
      )}
      <div className="flex justify-end gap-1">
        <Button size="sm" variant="ghost" onClick={onClose}>
          Cancel
        </Button>
        <Button size="sm" variant="primary" disabled={error !== null} onClick={() => void add()}>
          Add
        </Button>
      </div>
    </div>
  );
}
