// The small shared pieces of panels and dialogs: buttons, badges, spinner,
// pane headers and collapsible sections, form rows and plain fields, key
// chips and the tooltip attributes.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { type ButtonHTMLAttributes, type ReactNode, useState } from 'react';
import { useOptionalUi } from '../store/hooks';
import { shortcutLabel } from './format';

export function tooltipAttributes(text: string, kbd?: string, note?: string): Record<string, string> {
  const out: Record<string, string> = { 'data-tip': text };
  if (kbd !== undefined) out['data-tip-kbd'] = kbd;
  if (note !== undefined) out['data-tip-note'] = note;
  return out;
}

export function KeyChip({ spec }: { spec: string }) {
  return (
    <kbd className="inline-flex min-w-[18px] items-center justify-center rounded border border-line bg-surface-2 px-1 font-mono text-[11px] text-fg-muted">
      {shortcutLabel(spec)}
    </kbd>
  );
}

type Variant = 'primary' | 'secondary' | 'ghost';
type Size = 'sm' | 'md' | 'lg';

const variantClass: Record<Variant, string> = {
  primary: 'bg-accent text-accent-fg hover:bg-accent-hover border border-transparent',
  secondary: 'bg-surface text-fg border border-line-strong hover:bg-hover',
  ghost: 'bg-transparent text-fg border border-transparent hover:bg-hover',
};
const sizeClass: Record<Size, string> = { sm: 'h-6 px-2 text-xs', md: 'h-7 px-3 text-[13px]', lg: 'h-9 px-4 text-sm' };

export function Button({
  variant = 'secondary',
  size = 'md',
  className = '',
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: Variant; size?: Size }) {
  return (
    <button
      type="button"
      className={`inline-flex items-center justify-center gap-1 rounded-ctl disabled:opacity-50 ${variantClass[variant]} ${sizeClass[size]} ${className}`}
      {...rest}
    />
  );
}

export function IconButton({
  label,
  kbd,
  note,
  active,
  size = 28,
  disabled,
  onClick,
  children,
}: {
  label: string;
  kbd?: string;
  note?: string;
  active?: boolean;
  size?: number;
  disabled?: boolean;
  onClick?: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={active}
      aria-disabled={disabled || undefined}
      {...tooltipAttributes(label, kbd, note)}
      style={{ width: size, height: size }}
      className={`inline-flex items-center justify-center rounded-ctl ${active ? 'bg-accent-soft text-accent-text' : 'text-fg hover:bg-hover'} ${disabled ? 'opacity-40' : ''}`}
      onClick={() => {
        if (!disabled) onClick?.();
      }}
    >
      {children}
    </button>
  );
}

const toneClass = {
  neutral: 'bg-surface-2 text-fg-muted',
  accent: 'bg-accent-soft text-accent-text',
  warn: 'bg-warn-soft text-warn',
  danger: 'bg-danger-soft text-danger',
} as const;

export function Badge({ tone = 'neutral', children }: { tone?: keyof typeof toneClass; children: ReactNode }) {
  return <span className={`inline-flex items-center rounded px-1.5 text-[11px] font-medium ${toneClass[tone]}`}>{children}</span>;
}

export function Spinner({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" className="sk-spin text-accent" role="progressbar" aria-label="Working">
      <path d="M8 2a6 6 0 0 1 6 6" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

export function PaneHeader({ title, meta, children }: { title: string; meta?: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex h-8 items-center gap-2 border-b border-line px-3 text-xs font-semibold uppercase tracking-wide text-fg-muted">
      <span className="flex-1">{title}</span>
      {meta !== undefined && <span className="font-normal">{meta}</span>}
      {children}
    </div>
  );
}

function Collapsible({ title, meta, defaultOpen = true, children, heading }: { title: string; meta?: ReactNode; defaultOpen?: boolean; children: ReactNode; heading: string }) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <section>
      <button type="button" aria-expanded={open} className={`flex w-full items-center gap-1 ${heading}`} onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        <span className="flex-1 text-left">{title}</span>
        {meta !== undefined && <span className="text-fg-subtle">{meta}</span>}
      </button>
      {open && <div>{children}</div>}
    </section>
  );
}

export function Section(props: { title: string; meta?: ReactNode; defaultOpen?: boolean; children: ReactNode }) {
  return <Collapsible {...props} heading="h-7 px-2 text-xs font-semibold text-fg-muted hover:bg-hover" />;
}

export function PanelSection(props: { title: string; meta?: ReactNode; defaultOpen?: boolean; children: ReactNode }) {
  return <Collapsible {...props} heading="h-8 border-b border-line px-3 text-[13px] font-semibold text-fg hover:bg-hover" />;
}

export function FormRow({ label, hint, error, children }: { label: string; hint?: ReactNode; error?: string | null; children: ReactNode }) {
  const touch = useOptionalUi((s) => s.touchMode) ?? false;
  return (
    <div className="flex items-start gap-2 py-1">
      <div className="shrink-0 pt-1 text-fg-muted" style={{ width: touch ? 88 : 80 }}>
        {label}
      </div>
      <div className="min-w-0 flex-1">
        {children}
        {error ? (
          <div className="mt-0.5 text-xs text-danger" role="alert">
            {error}
          </div>
        ) : hint ? (
          <div className="mt-0.5 text-xs text-fg-subtle">{hint}</div>
        ) : null}
      </div>
    </div>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: string;
  tip?: string;
}

export function SegmentedChoice<T extends string>({
  value,
  options,
  onChange,
  label,
  size = 'md',
}: {
  value: T | undefined;
  options: readonly Choice<T>[];
  onChange: (value: T) => void;
  label?: string;
  size?: 'sm' | 'md';
}) {
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex max-w-full flex-wrap rounded-ctl bg-surface-2 p-0.5">
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          {...(o.tip ? tooltipAttributes(o.tip) : {})}
          className={`whitespace-nowrap rounded px-2 ${size === 'sm' ? 'h-5 text-xs' : 'h-6 text-[13px]'} ${o.value === value ? 'bg-raised text-fg shadow-float' : 'text-fg-muted hover:text-fg'}`}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function SelectField<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: readonly Choice<T>[];
  onChange: (value: T) => void;
}) {
  return (
    <select
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value as T)}
      className="h-7 w-full rounded-ctl border border-line bg-surface px-1 text-fg"
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function CheckField({ label, hint, checked, onChange }: { label: string; hint?: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-start gap-2 py-1">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} className="mt-0.5 accent-[var(--sk-accent)]" />
      <span>
        <span className="text-fg">{label}</span>
        {hint && <span className="block text-xs text-fg-subtle">{hint}</span>}
      </span>
    </label>
  );
}

// A text input that calls back on Enter.
export function TextField({ label, value, onCommit, placeholder }: { label: string; value: string; onCommit: (v: string) => void; placeholder?: string }) {
  const [text, setText] = useState(value);
  return (
    <input
      aria-label={label}
      value={text}
      placeholder={placeholder}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onCommit(text);
      }}
      className="h-7 w-full rounded-ctl border border-line bg-surface px-2 text-fg"
    />
  );
}
