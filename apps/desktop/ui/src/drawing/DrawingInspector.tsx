// The drawing inspector in the right pane: the selected view, dimension,
// annotation or edge, the sheet defaults, the current sheet and the title
// block. Text fields keep a local copy and commit on leaving the field or
// Enter (Escape reverts); choices and check boxes commit at once.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ChevronDown, ChevronRight, PanelRightClose, X } from 'lucide-react';
import { useUi, useUiStore } from '../store/hooks';
import { Button, FormRow, SelectField } from '../ui/primitives';
import { useDrawingApi } from './drawingController';
import {
  annotationLabel,
  asDrawingState,
  characteristic,
  findEdge,
  formatScale,
  kCharacteristics,
  kOrientations,
  kPaperSizes,
  laidOutDimension,
  orientationName,
  parseScale,
  readNumber,
  sheetIds,
  sheetOf,
  splitDatums,
  viewLabel,
  type AnnotationRecord,
  type DimensionRecord,
  type DrawingPick,
  type DrawingState,
  type Tolerance,
  type ViewRecord,
} from './drawingModel';
import { sheetLabels } from './DrawingTree';
import { GdtDialog, type GdtResult } from './ToolDialogs';

export const kTitleBlockFields: readonly { key: string; label: string }[] = [
  { key: 'title', label: 'Title' },
  { key: 'partNumber', label: 'Part number' },
  { key: 'material', label: 'Material' },
  { key: 'author', label: 'Drawn by' },
  { key: 'checked', label: 'Checked by' },
  { key: 'date', label: 'Date' },
  { key: 'revision', label: 'Revision' },
  { key: 'company', label: 'Company' },
  { key: 'tolerance', label: 'Tolerances' },
];
const kNullWhenEmpty = new Set(['company', 'checked', 'tolerance']);

// The title block's patch for a typed value: an empty Company, Checked by
// or Tolerances is null, the other fields keep an empty text.
export function titleBlockPatch(key: string, text: string): Record<string, string | null> {
  return { [key]: text === '' && kNullWhenEmpty.has(key) ? null : text };
}

// A view's scale as typed: empty is the sheet's (null), unreadable is
// ignored (undefined).
export function scalePatch(text: string): number | null | undefined {
  if (text.trim() === '') return null;
  const s = parseScale(text);
  return s === null ? undefined : s;
}

const kToleranceDefaults: Readonly<Record<string, Tolerance | null>> = {
  none: null,
  symmetric: { type: 'symmetric', value: 0.1 },
  deviation: { type: 'deviation', upper: 0.1, lower: -0.1 },
  limits: { type: 'limits', upper: 0.1, lower: -0.1 },
  fit: { type: 'fit', fit: 'H7' },
  basic: { type: 'basic' },
  reference: { type: 'reference' },
};

export function toleranceForType(type: string): Tolerance | null {
  return Object.prototype.hasOwnProperty.call(kToleranceDefaults, type) ? kToleranceDefaults[type] : null;
}

// The columns of a BOM table with one optional column switched.
export function bomColumnsPatch(a: AnnotationRecord, column: 'file' | 'volume' | 'mass', on: boolean): Record<string, unknown> {
  const base = Array.isArray(a.columns) && a.columns.length > 0 ? a.columns : ['item', 'name', 'quantity'];
  const columns = on ? (base.includes(column) ? base : [...base, column]) : base.filter((c) => c !== column);
  const patch: Record<string, unknown> = { columns };
  if (column === 'mass' && on && (typeof a.density !== 'number' || !(a.density > 0))) patch.density = 7.85;
  return patch;
}

function Field({
  label,
  value,
  placeholder,
  multiline,
  onCommit,
}: {
  label: string;
  value: string;
  placeholder?: string;
  multiline?: boolean;
  onCommit: (text: string) => void;
}) {
  const [text, setText] = useState(value);
  const shown = useRef(value);
  useEffect(() => {
    if (shown.current !== value) {
      shown.current = value;
      setText(value);
    }
  }, [value]);
  const commit = () => {
    if (text !== shown.current) onCommit(text);
  };
  const common = {
    'aria-label': label,
    value: text,
    placeholder,
    onBlur: commit,
    className: 'w-full rounded-ctl border border-line bg-surface px-2 text-fg',
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !(multiline && e.shiftKey)) {
      e.preventDefault();
      (e.currentTarget as HTMLElement).blur();
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      setText(shown.current);
    }
  };
  return (
    <FormRow label={label}>
      {multiline ? (
        <textarea {...common} rows={3} onChange={(e) => setText(e.target.value)} onKeyDown={onKeyDown} />
      ) : (
        <input {...common} onChange={(e) => setText(e.target.value)} onKeyDown={onKeyDown} style={{ height: 28 }} />
      )}
    </FormRow>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-center gap-2 py-1 text-[13px]">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

function Fold({ title, open, onToggle, children }: { title: string; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <section className="border-b border-line">
      <button type="button" aria-expanded={open} className="flex h-8 w-full items-center gap-1 px-3 text-[13px] font-semibold hover:bg-hover" onClick={onToggle}>
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        <span className="flex-1 text-left">{title}</span>
      </button>
      {open && <div className="px-3 pb-2">{children}</div>}
    </section>
  );
}

function Block({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="border-b border-line px-3 pb-2">
      <div className="flex h-8 items-center text-[13px] font-semibold">{title}</div>
      {children}
    </section>
  );
}

type Apply = (ops: unknown[]) => void;

function ViewSection({ state, view, apply, setSheet }: { state: DrawingState; view: ViewRecord; apply: Apply; setSheet: (id: string) => void }) {
  const patch = (p: Record<string, unknown>) => apply([{ op: 'update_view', id: view.id, patch: p }]);
  const iso = view.orientation === 'iso';
  const sheets = sheetLabels(state);
  const isStandard = (view.type ?? 'standard') === 'standard';
  return (
    <Block title={`View · ${viewLabel(view)}`}>
      {isStandard && (
        <FormRow label="Orientation">
          <SelectField
            label="Orientation"
            value={view.orientation ?? 'front'}
            options={kOrientations.map((o) => ({ value: o, label: orientationName(o) }))}
            onChange={(o) => patch({ orientation: o })}
          />
        </FormRow>
      )}
      <Field
        label="Scale"
        value={typeof view.scale === 'number' ? formatScale(view.scale) : ''}
        placeholder={`Sheet (${formatScale(state.document.sheet?.scale)})`}
        onCommit={(t) => {
          const s = scalePatch(t);
          if (s !== undefined) patch({ scale: s });
        }}
      />
      <Field label="Label" value={view.label ?? ''} placeholder="Automatic" onCommit={(t) => patch({ label: t === '' ? null : t })} />
      {sheets.length > 1 && (
        <FormRow label="Sheet">
          <SelectField
            label="Sheet"
            value={sheetOf(state, view.sheet)}
            options={sheets.map((s) => ({ value: s.id, label: s.label }))}
            onChange={(id) => {
              apply([{ op: 'move_view', id: view.id, sheet: id }]);
              setSheet(id);
            }}
          />
        </FormRow>
      )}
      {state.sourceKind === 'assembly' && isStandard && (
        <Field
          label="Explode"
          value={typeof view.explode === 'number' ? String(view.explode) : ''}
          placeholder="0 (assembled)"
          onCommit={(t) => {
            const v = readNumber(t);
            patch({ explode: v !== null && v > 0 && v <= 10 ? v : null });
          }}
        />
      )}
      <Check label="Hidden lines" checked={typeof view.showHidden === 'boolean' ? view.showHidden : !iso} onChange={(v) => patch({ showHidden: v })} />
      <Check label="Tangent edges" checked={view.showTangent === true} onChange={(v) => patch({ showTangent: v })} />
      <Check
        label="Centerlines & center marks"
        checked={typeof view.showCenterlines === 'boolean' ? view.showCenterlines : !iso}
        onChange={(v) => patch({ showCenterlines: v })}
      />
      <div className="mt-2 flex gap-2">
        <Button onClick={() => apply([{ op: 'auto_dimension', views: [view.id] }])}>Auto dimension</Button>
        <Button onClick={() => apply([{ op: 'remove_view', id: view.id }])}>Delete</Button>
      </div>
    </Block>
  );
}

function ToleranceEditor({ tolerance, onChange }: { tolerance: Tolerance | null | undefined; onChange: (t: Tolerance | null) => void }) {
  const type = tolerance?.type ?? 'none';
  const num = (text: string, apply: (v: number) => void) => {
    const v = readNumber(text);
    if (v !== null) apply(v);
  };
  return (
    <>
      <FormRow label="Tolerance">
        <SelectField
          label="Tolerance"
          value={type}
          options={[
            { value: 'none', label: 'None' },
            { value: 'symmetric', label: 'Symmetric ±' },
            { value: 'deviation', label: 'Deviation +/−' },
            { value: 'limits', label: 'Limits (max / min)' },
            { value: 'fit', label: 'Fit (ISO 286)' },
            { value: 'basic', label: 'Basic (framed)' },
            { value: 'reference', label: 'Reference ( )' },
          ]}
          onChange={(t) => onChange(toleranceForType(t))}
        />
      </FormRow>
      {tolerance?.type === 'symmetric' && (
        <Field label="± value" value={String(tolerance.value)} onCommit={(t) => num(t, (v) => onChange({ ...tolerance, value: v }))} />
      )}
      {(tolerance?.type === 'deviation' || tolerance?.type === 'limits') && (
        <>
          <Field label="Upper" value={String(tolerance.upper)} placeholder="+0.1" onCommit={(t) => num(t, (v) => onChange({ ...tolerance, upper: v }))} />
          <Field label="Lower" value={String(tolerance.lower)} placeholder="-0.05" onCommit={(t) => num(t, (v) => onChange({ ...tolerance, lower: v }))} />
        </>
      )}
      {tolerance?.type === 'fit' && (
        <>
          <Field
            label="Fit"
            value={tolerance.fit}
            placeholder="H7, g6 or H7/g6"
            onCommit={(t) => {
              if (t.trim() !== '') onChange({ ...tolerance, fit: t.trim() });
            }}
          />
          <FormRow label="Show">
            <SelectField
              label="Show"
              value={tolerance.show ?? 'class'}
              options={[
                { value: 'class', label: 'Class only' },
                { value: 'deviations', label: 'With deviations' },
                { value: 'limits', label: 'With limit sizes' },
              ]}
              onChange={(show) => onChange({ ...tolerance, show })}
            />
          </FormRow>
        </>
      )}
    </>
  );
}

function DimensionSection({ state, dim, apply, onGdt }: { state: DrawingState; dim: DimensionRecord; apply: Apply; onGdt: () => void }) {
  const laid = laidOutDimension(state, dim.id);
  const patch = (p: Record<string, unknown>) => apply([{ op: 'update_dimension', id: dim.id, patch: p }]);
  const value =
    typeof dim.value === 'number' && Number.isFinite(dim.value)
      ? `${dim.kind} · ${Math.round(dim.value * 1000) / 1000}${dim.kind === 'angle' ? '°' : ' mm'}`
      : `${dim.kind} · not measured`;
  return (
    <Block title={`Dimension · ${laid?.text ? laid.text : dim.id}`}>
      <div className="pb-1 text-[13px] text-fg-muted">{value}</div>
      {laid?.error && (
        <div className="mb-1 rounded-ctl bg-warn-soft px-2 py-1 text-xs text-warn" role="alert">
          {laid.error}
        </div>
      )}
      <Field label="Text" value={dim.text ?? ''} placeholder="<> = value, e.g. 2X <> THRU" onCommit={(t) => patch({ text: t === '' ? null : t })} />
      <Field
        label="Decimals"
        value={typeof dim.decimals === 'number' ? String(dim.decimals) : ''}
        placeholder="2"
        onCommit={(t) => {
          const v = /^\s*\d+\s*$/.test(t) ? Number(t) : NaN;
          patch({ decimals: Number.isInteger(v) && v >= 0 && v <= 6 ? v : null });
        }}
      />
      <ToleranceEditor tolerance={dim.tolerance} onChange={(t) => patch({ tolerance: t })} />
      <div className="py-1 text-xs text-fg-muted">Refs: {(dim.refs ?? []).join(', ')}</div>
      <div className="mt-1 flex flex-wrap gap-2">
        <Button onClick={onGdt}>Geometric tolerance…</Button>
        {dim.position != null && <Button onClick={() => patch({ position: null })}>Auto place</Button>}
        <Button onClick={() => apply([{ op: 'remove_dimension', id: dim.id }])}>Delete</Button>
      </div>
    </Block>
  );
}

function AnnotationSection({ state, ann, apply }: { state: DrawingState; ann: AnnotationRecord; apply: Apply }) {
  const patch = (p: Record<string, unknown>) => apply([{ op: 'update_annotation', id: ann.id, patch: p }]);
  const textPatch = (t: string) => patch({ text: t === '' ? null : t });
  const text = ann.text ?? '';
  const sheets = sheetLabels(state);
  const columns = Array.isArray(ann.columns) && ann.columns.length > 0 ? ann.columns : ['item', 'name', 'quantity'];
  return (
    <Block title={annotationLabel(ann)}>
      {ann.type === 'note' && <Field label="Text" value={text} multiline onCommit={textPatch} />}
      {ann.type === 'hole_callout' && <Field label="Text" value={text} placeholder="Automatic (<> = Ø…)" onCommit={textPatch} />}
      {ann.type === 'datum' && <Field label="Letter" value={text} onCommit={textPatch} />}
      {ann.type === 'surface_finish' && <Field label="Requirement" value={text} onCommit={textPatch} />}
      {ann.type === 'balloon' && <Field label="Item" value={text} placeholder="From the BOM" onCommit={textPatch} />}
      {ann.type === 'feature_control_frame' && (
        <>
          <FormRow label="Characteristic">
            <SelectField
              label="Characteristic"
              value={characteristic(ann.characteristic) ? (ann.characteristic as string) : 'flatness'}
              options={kCharacteristics.map((c) => ({ value: c.value, label: c.label }))}
              onChange={(c) => patch({ characteristic: c })}
            />
          </FormRow>
          <Field
            label="Tolerance"
            value={typeof ann.tolerance === 'number' ? String(ann.tolerance) : ''}
            onCommit={(t) => {
              const v = readNumber(t);
              if (v !== null && v >= 0) patch({ tolerance: v });
            }}
          />
          <Check label="Ø (cylindrical zone)" checked={ann.diameter === true} onChange={(v) => patch({ diameter: v ? true : null })} />
          <FormRow label="Modifier">
            <SelectField
              label="Modifier"
              value={ann.modifier === 'M' || ann.modifier === 'L' ? ann.modifier : ''}
              options={[
                { value: '', label: 'None' },
                { value: 'M', label: 'Ⓜ MMC' },
                { value: 'L', label: 'Ⓛ LMC' },
              ]}
              onChange={(m) => patch({ modifier: m === '' ? null : m })}
            />
          </FormRow>
          <Field
            label="Datums"
            value={(ann.datums ?? []).join(', ')}
            placeholder="A, B"
            onCommit={(t) => {
              const d = splitDatums(t);
              patch({ datums: d.length > 0 ? d : null });
            }}
          />
        </>
      )}
      {ann.type === 'surface_finish' && (
        <FormRow label="Process">
          <SelectField
            label="Process"
            value={ann.process ?? 'any'}
            options={[
              { value: 'any', label: 'Any process' },
              { value: 'removal', label: 'Material removal' },
              { value: 'no_removal', label: 'No removal' },
            ]}
            onChange={(p) => patch({ process: p })}
          />
        </FormRow>
      )}
      {ann.type === 'bom_table' && (
        <>
          <FormRow label="Rows">
            <SelectField
              label="Rows"
              value={ann.structure ?? 'top'}
              options={[
                { value: 'top', label: 'Top level' },
                { value: 'indented', label: 'Indented' },
                { value: 'flat', label: 'Parts only' },
              ]}
              onChange={(v) => patch({ structure: v })}
            />
          </FormRow>
          <Check label="File column" checked={columns.includes('file')} onChange={(v) => patch(bomColumnsPatch(ann, 'file', v))} />
          <Check label="Volume column" checked={columns.includes('volume')} onChange={(v) => patch(bomColumnsPatch(ann, 'volume', v))} />
          <Check
            label="Mass column (steel 7.85 g/cm³ unless set)"
            checked={columns.includes('mass')}
            onChange={(v) => patch(bomColumnsPatch(ann, 'mass', v))}
          />
          {sheets.length > 1 && (
            <FormRow label="Sheet">
              <SelectField
                label="Sheet"
                value={sheetOf(state, ann.sheet)}
                options={sheets.map((s) => ({ value: s.id, label: s.label }))}
                onChange={(id) => patch({ sheet: id })}
              />
            </FormRow>
          )}
        </>
      )}
      {ann.type === 'note' && (
        <Field
          label="Height (mm)"
          value={typeof ann.height === 'number' ? String(ann.height) : ''}
          placeholder="3.5"
          onCommit={(t) => {
            const v = readNumber(t);
            patch({ height: v !== null && v > 0 && v < 50 ? v : null });
          }}
        />
      )}
      <div className="mt-2">
        <Button onClick={() => apply([{ op: 'remove_annotation', id: ann.id }])}>Delete</Button>
      </div>
    </Block>
  );
}

export function edgeFacts(state: DrawingState, view: string, ref: string): string[] {
  const e = findEdge(state, view, ref);
  if (!e) return ['not referenceable'];
  let line = String(e.shape);
  if (typeof e.radius === 'number') line += ` · R${Math.round(e.radius * 1000) / 1000}`;
  if (e.hole) line += ` · hole Ø${e.hole.diameter}${e.hole.thru ? ' THRU' : ''}`;
  return [line, e.visible === false ? 'hidden' : 'visible'];
}

export function DrawingInspector({ modelId, onCollapse }: { modelId: string; onCollapse?: () => void }) {
  const api = useDrawingApi();
  const store = useUiStore();
  const state = asDrawingState(useUi((s) => s.drawings[modelId]));
  const selection = useUi((s) => s.drawingSelection) as DrawingPick | null;
  const current = useUi((s) => s.drawingSheet[modelId]);
  const [folds, setFolds] = useState(() => {
    const open = selection === null;
    return { defaults: open, sheet: open, title: open };
  });
  const [gdtFor, setGdtFor] = useState<DimensionRecord | null>(null);

  const header = (
    <div className="flex h-8 shrink-0 items-center gap-1 border-b border-line px-3 text-xs font-semibold uppercase tracking-wide text-fg-muted">
      <span className="flex-1">Inspector</span>
      {selection && (
        <button type="button" aria-label="Clear selection" className="rounded p-1 hover:bg-hover" onClick={() => store.setDrawingSelection(null)}>
          <X size={14} />
        </button>
      )}
      {onCollapse && (
        <button type="button" aria-label="Hide inspector" className="rounded p-1 hover:bg-hover" onClick={onCollapse}>
          <PanelRightClose size={14} />
        </button>
      )}
    </div>
  );
  if (!state) {
    return (
      <div className="flex min-h-0 flex-1 flex-col" aria-label="Drawing inspector">
        {header}
        <div className="p-3 text-[13px] text-fg-muted">Loading…</div>
      </div>
    );
  }
  const apply: Apply = (ops) => void api.apply(modelId, ops);
  const doc = state.document;
  const defaults = doc.sheet ?? {};
  const ids = sheetIds(state);
  const several = ids.length > 1;
  const labels = sheetLabels(state);
  const currentId = ids.includes(current ?? '') ? current! : ids[0];
  const currentIndex = ids.indexOf(currentId);
  const sheetRecord = (doc.sheets ?? []).find((s) => s.id === currentId);
  const sheetDefaults = (p: Record<string, unknown>) => apply([{ op: 'update_sheet', patch: p }]);
  const thisSheet = (p: Record<string, unknown>) => apply([{ op: 'update_sheet', sheet: currentId, patch: p }]);

  let selected: ReactNode = null;
  if (selection?.kind === 'view') {
    const v = (doc.views ?? []).find((x) => x.id === selection.id);
    if (v) selected = <ViewSection key={v.id} state={state} view={v} apply={apply} setSheet={(id) => store.setDrawingSheet(modelId, id)} />;
  } else if (selection?.kind === 'dimension') {
    const d = (doc.dimensions ?? []).find((x) => x.id === selection.id);
    if (d) selected = <DimensionSection key={d.id} state={state} dim={d} apply={apply} onGdt={() => setGdtFor(d)} />;
  } else if (selection?.kind === 'annotation') {
    const a = (doc.annotations ?? []).find((x) => x.id === selection.id);
    if (a) selected = <AnnotationSection key={a.id} state={state} ann={a} apply={apply} />;
  } else if (selection?.kind === 'edge') {
    selected = (
      <Block title={`Edge ${selection.ref}`}>
        {edgeFacts(state, selection.view, selection.ref).map((l, i) => (
          <div key={i} className="text-[13px] text-fg-muted">
            {l}
          </div>
        ))}
      </Block>
    );
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col" aria-label="Drawing inspector">
      {header}
      <div className="min-h-0 flex-1 overflow-auto">
        {selected}
        <Fold title={several ? 'Sheet defaults' : 'Sheet'} open={folds.defaults} onToggle={() => setFolds({ ...folds, defaults: !folds.defaults })}>
          <FormRow label="Size">
            <SelectField label="Size" value={defaults.size ?? 'A3'} options={kPaperSizes.map((p) => ({ value: p, label: p }))} onChange={(v) => sheetDefaults({ size: v })} />
          </FormRow>
          <FormRow label="Orientation">
            <SelectField
              label="Orientation"
              value={defaults.orientation ?? 'landscape'}
              options={[
                { value: 'landscape', label: 'Landscape' },
                { value: 'portrait', label: 'Portrait' },
              ]}
              onChange={(v) => sheetDefaults({ orientation: v })}
            />
          </FormRow>
          <FormRow label="Projection">
            <SelectField
              label="Projection"
              value={defaults.projection ?? 'first-angle'}
              options={[
                { value: 'first-angle', label: 'First angle (ISO)' },
                { value: 'third-angle', label: 'Third angle (ASME)' },
              ]}
              onChange={(v) => sheetDefaults({ projection: v })}
            />
          </FormRow>
          <Field
            label="Scale"
            value={formatScale(defaults.scale)}
            onCommit={(t) => {
              const s = parseScale(t);
              if (s !== null) sheetDefaults({ scale: s });
            }}
          />
        </Fold>
        {several && (
          <Fold title={`This sheet · ${labels[currentIndex]?.label ?? ''}`} open={folds.sheet} onToggle={() => setFolds({ ...folds, sheet: !folds.sheet })}>
            <Field key={`n-${currentId}`} label="Name" value={sheetRecord?.name ?? ''} placeholder={`Sheet ${currentIndex + 1}`} onCommit={(t) => thisSheet({ name: t.trim() === '' ? null : t.trim() })} />
            <FormRow label="Size">
              <SelectField
                label="Sheet size"
                value={sheetRecord?.size ?? ''}
                options={[{ value: '', label: `Drawing default (${defaults.size ?? 'A3'})` }, ...kPaperSizes.map((p) => ({ value: p, label: p }))]}
                onChange={(v) => thisSheet({ size: v === '' ? null : v })}
              />
            </FormRow>
            <FormRow label="Orientation">
              <SelectField
                label="Sheet orientation"
                value={sheetRecord?.orientation ?? ''}
                options={[
                  { value: '', label: 'Drawing default' },
                  { value: 'landscape', label: 'Landscape' },
                  { value: 'portrait', label: 'Portrait' },
                ]}
                onChange={(v) => thisSheet({ orientation: v === '' ? null : v })}
              />
            </FormRow>
            <Field
              key={`s-${currentId}`}
              label="Sheet scale"
              value={typeof sheetRecord?.scale === 'number' ? formatScale(sheetRecord.scale) : ''}
              placeholder={`Default (${formatScale(defaults.scale)})`}
              onCommit={(t) => {
                const s = scalePatch(t);
                if (s !== undefined) thisSheet({ scale: s });
              }}
            />
          </Fold>
        )}
        <Fold title="Title block" open={folds.title} onToggle={() => setFolds({ ...folds, title: !folds.title })}>
          {kTitleBlockFields.map((f) => (
            <Field
              key={f.key}
              label={f.label}
              value={String(doc.titleBlock?.[f.key] ?? '')}
              onCommit={(t) => apply([{ op: 'update_title_block', patch: titleBlockPatch(f.key, t) }])}
            />
          ))}
        </Fold>
      </div>
      {gdtFor && (
        <GdtDialog
          initial={{
            characteristic: gdtFor.kind === 'diameter' ? 'position' : 'perpendicularity',
            tolerance: '0.05',
            diameter: gdtFor.kind === 'diameter',
            datums: 'A',
          }}
          onClose={() => setGdtFor(null)}
          onAdd={(r: GdtResult) =>
            void api.apply(modelId, [{ op: 'add_annotation', annotation: { type: 'feature_control_frame', dimension: gdtFor.id, ...r } }], {
              label: 'Could not add the symbol',
            })
          }
        />
      )}
    </div>
  );
}
