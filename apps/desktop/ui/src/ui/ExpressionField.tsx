// The input of every numeric value: units, parameters and the value it
// computes while the user types. Lengths are stored in millimetres; the
// field shows and reads them in the display unit.
import { Braces } from 'lucide-react';
import { createContext, type ReactNode, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { type Expr, ExprError, type ExprLookup, formatExpr, isNumberLiteral, type ParameterLike, parseExprInput, tryEvaluate } from '../expr/expr';
import { formatNumber } from '../lib/numbers';
import { useOptionalUi } from '../store/hooks';
import { lengthFieldText, parseLength, unitFactors, type Units } from '../store/prefs';
import { MenuButton, type MenuItem } from './PopupMenu';
import { FormRow } from './primitives';

export interface ParameterEnvironment {
  params: readonly (ParameterLike & { unit?: string })[];
  values: ReadonlyMap<string, number>;
  errors: ReadonlyMap<string, string>;
}

const emptyEnvironment: ParameterEnvironment = { params: [], values: new Map(), errors: new Map() };
const ParameterContext = createContext<ParameterEnvironment>(emptyEnvironment);

export function ParameterEnvironmentProvider({ value, children }: { value: ParameterEnvironment; children: ReactNode }) {
  return <ParameterContext.Provider value={value}>{children}</ParameterContext.Provider>;
}

export function useParameterEnvironment(): ParameterEnvironment {
  return useContext(ParameterContext);
}

// Names resolve to parameter values; a parameter with an error fails.
export function environmentLookup(env: ParameterEnvironment): ExprLookup {
  return (name) => {
    if (env.errors.has(name)) throw new ExprError(`Parameter "${name}" has an error`);
    return env.values.get(name);
  };
}

export type FieldUnit = 'mm' | 'deg' | '' | (string & {});

// What a typed text stores: nothing for an empty optional field, the
// empty text for an empty required one, else the number or expression;
// with the parse error when there is one.
export function readFieldText(text: string, unit: FieldUnit, displayUnit: Units, optional: boolean): { value: Expr | undefined; error: string | null } {
  if (text.trim() === '') return { value: optional ? undefined : '', error: optional ? null : 'Value required' };
  if (unit === 'mm') {
    const parsed = parseLength(text, displayUnit);
    return parsed.ok ? { value: parsed.value, error: null } : { value: text.trim(), error: parsed.error };
  }
  return { value: parseExprInput(text), error: null };
}

// The text a stored value shows in the field.
export function fieldText(value: Expr | null | undefined, unit: FieldUnit, displayUnit: Units): string {
  if (value === undefined || value === null) return '';
  if (unit === 'mm' && typeof value === 'number') return lengthFieldText(value, displayUnit);
  return formatExpr(value);
}

function unitLabel(unit: FieldUnit, displayUnit: Units): string {
  if (unit === 'mm') return displayUnit;
  if (unit === 'deg') return '°';
  return unit;
}

export function computedText(value: number, unit: FieldUnit, displayUnit: Units): string {
  if (unit === 'mm') return `${formatNumber(value / unitFactors[displayUnit], 4)} ${displayUnit}`;
  const label = unitLabel(unit, displayUnit);
  const n = formatNumber(value, 4);
  if (label === '') return n;
  return label === '°' ? `${n}°` : `${n} ${label}`;
}

export interface ExpressionFieldProps {
  value: Expr | null | undefined;
  onChange: (value: Expr | undefined) => void;
  unit?: FieldUnit;
  optional?: boolean;
  placeholder?: string;
  validate?: (value: number) => string | null | undefined;
  onError?: (error: string | null) => void;
  compact?: boolean;
  id?: string;
  autoFocus?: boolean;
  label?: string;
  noLink?: boolean;
  hideValue?: boolean;
}

export function ExpressionField({
  value,
  onChange,
  unit = 'mm',
  optional = false,
  placeholder,
  validate,
  onError,
  compact = false,
  id,
  autoFocus,
  label,
  noLink = false,
  hideValue = false,
}: ExpressionFieldProps) {
  const displayUnit = useOptionalUi((s) => s.prefs.units) ?? 'mm';
  const env = useParameterEnvironment();
  const [text, setText] = useState(() => fieldText(value, unit, displayUnit));
  const [focused, setFocused] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  // A value from outside replaces the text, while focused only when it
  // differs from what the text already means; a new display unit
  // reformats unless the field has the focus. The text follows in the same
  // render as the value: a frame showing the new value's neighbours beside
  // this field's old text would be read, or picked from, as a mixed state.
  // Compared as React compares a dependency: a NaN is the value it was.
  const [shown, setShown] = useState({ value, displayUnit });
  if (!Object.is(shown.value, value) || shown.displayUnit !== displayUnit) {
    const unitChanged = shown.displayUnit !== displayUnit;
    setShown({ value, displayUnit });
    if (!focused) setText(fieldText(value, unit, displayUnit));
    else if (!unitChanged) {
      const current = readFieldText(text, unit, displayUnit, optional).value;
      if (current !== value && !(current === undefined && value === null)) setText(fieldText(value, unit, displayUnit));
    }
  }

  const read = useMemo(() => readFieldText(text, unit, displayUnit, optional), [text, unit, displayUnit, optional]);
  const evaluated = useMemo(
    () => (read.error || read.value === undefined ? null : tryEvaluate(read.value, environmentLookup(env))),
    [read, env],
  );
  let error: string | null = read.error;
  if (!error && evaluated && !evaluated.ok) error = evaluated.error;
  if (!error && evaluated && evaluated.ok && validate) error = validate(evaluated.value) ?? null;

  const reported = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (reported.current !== error) {
      reported.current = error;
      onError?.(error);
    }
  }, [error, onError]);

  const computed =
    !hideValue && evaluated?.ok && !isNumberLiteral(text.trim()) ? `= ${computedText(evaluated.value, unit, displayUnit)}` : null;

  const items: MenuItem[] = [
    { kind: 'label', label: 'Use a parameter' },
    ...(env.params.length === 0
      ? [{ id: 'none', label: 'No parameters yet', disabled: true } as MenuItem]
      : env.params.map<MenuItem>((p) => {
          const v = env.values.get(p.name);
          const detail =
            v === undefined
              ? 'error'
              : p.unit === 'mm'
                ? `${formatNumber(v / unitFactors[displayUnit], 3)} ${displayUnit}`
                : `${formatNumber(v, 3)}${p.unit === 'deg' ? '°' : p.unit ? ` ${p.unit}` : ''}`;
          return {
            id: p.name,
            label: p.name,
            detail,
            onSelect: () => {
              setText(p.name);
              onChange(p.name);
            },
          };
        })),
  ];

  const label_ = unitLabel(unit, displayUnit);
  return (
    <div className="group relative">
      <div className="flex items-center gap-1">
        <input
          ref={inputRef}
          id={id}
          aria-label={label}
          aria-invalid={error ? true : undefined}
          title={error ?? computed ?? undefined}
          autoFocus={autoFocus}
          value={text}
          placeholder={placeholder ?? (optional ? 'auto' : undefined)}
          onFocus={() => setFocused(true)}
          onBlur={() => {
            setFocused(false);
            if (!error && isNumberLiteral(text.trim()) && typeof read.value === 'number') setText(fieldText(read.value, unit, displayUnit));
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') inputRef.current?.blur();
          }}
          onChange={(e) => {
            const t = e.target.value;
            setText(t);
            onChange(readFieldText(t, unit, displayUnit, optional).value);
          }}
          className={`h-7 w-full min-w-0 rounded-ctl border bg-surface px-2 text-fg ${error ? 'border-danger' : 'border-line'}`}
        />
        {!compact && label_ !== '' && <span className="shrink-0 text-xs text-fg-muted">{label_}</span>}
        {!compact && !noLink && (
          <MenuButton
            items={items}
            placement="bottom-end"
            minWidth={200}
            render={({ toggle, ref }) => (
              <button
                ref={ref}
                type="button"
                aria-label="Use a parameter"
                data-tip="Use a parameter"
                className="invisible rounded p-0.5 text-fg-muted hover:bg-hover group-focus-within:visible group-hover:visible"
                onClick={toggle}
              >
                <Braces size={14} />
              </button>
            )}
          />
        )}
      </div>
      {!compact && error && (
        <div className="mt-0.5 text-xs text-danger" role="alert">
          {error}
        </div>
      )}
      {!compact && !error && computed && <div className="mt-0.5 text-xs text-accent-text">{computed}</div>}
    </div>
  );
}

export function LabeledExpressionField({ label, hint, ...field }: ExpressionFieldProps & { label: string; hint?: ReactNode }) {
  return (
    <FormRow label={label} hint={hint}>
      <ExpressionField label={label} {...field} />
    </FormRow>
  );
}

const axisColours: Readonly<Record<string, string>> = { X: '#e0413a', Y: '#3fae49', Z: '#3a6fe0' };

export function VectorField({
  label,
  value,
  onChange,
  axes = ['X', 'Y', 'Z'],
  unit = 'mm',
  optional = false,
  hint,
}: {
  label: string;
  value: readonly (Expr | null | undefined)[] | undefined;
  onChange: (value: Expr[] | undefined) => void;
  axes?: readonly string[];
  unit?: FieldUnit;
  optional?: boolean;
  hint?: ReactNode;
}) {
  const [errors, setErrors] = useState<(string | null)[]>(() => axes.map(() => null));
  const first = errors.findIndex((e) => e);
  return (
    <FormRow label={label} hint={hint} error={first >= 0 ? `${axes[first]}: ${errors[first]}` : null}>
      <div className="flex gap-1">
        {axes.map((axis, i) => (
          <div key={axis} className="flex min-w-0 flex-1 items-center gap-1">
            <span className="text-xs font-semibold" style={axisColours[axis] ? { color: axisColours[axis] } : undefined}>
              <span className={axisColours[axis] ? '' : 'text-fg-subtle'}>{axis}</span>
            </span>
            <ExpressionField
              compact
              label={`${label} ${axis}`}
              unit={unit}
              optional={optional}
              value={value?.[i]}
              onError={(e) => setErrors((old) => old.map((x, k) => (k === i ? e : x)))}
              onChange={(v) => {
                const next = axes.map((_, k) => (k === i ? v : value?.[k]));
                if (optional && next.every((x) => x === undefined || x === null || x === '')) {
                  onChange(undefined);
                  return;
                }
                onChange(next.map((x) => (x === undefined || x === null ? 0 : x)));
              }}
            />
          </div>
        ))}
      </div>
    </FormRow>
  );
}
