// The sketch panel over the left pane while a sketch is edited: the
// solver's verdict and every hint, the tools and their options, selection
// commands, relations and dimensions, the plane, confirm and cancel.
import { Check, PenLine, Redo2, Trash2, Undo2, X, Grid3x3 } from 'lucide-react';
import { memo, type ReactNode, useEffect, useMemo, useState } from 'react';
import { formatExpr, type Expr } from '../../expr/expr';
import type { Keymap } from '../../store/keymap';
import { environmentLookup, ExpressionField, ParameterEnvironmentProvider, type ParameterEnvironment } from '../../ui/ExpressionField';
import { Button, IconButton, PanelSection, SegmentedChoice, Spinner, tooltipAttributes } from '../../ui/primitives';
import { glyphOf } from '../overlay/overlayModel';
import { shortNumber } from '../overlay/dimensionGeometry';
import { useSketchState, type SketchSessionValue } from '../session';
import { measureDimension, relationsFor } from '../tools/dimensions';
import { refKind, relationLabel } from '../tools/refs';
import type { SketchEditor } from '../SketchEditor';
import type { SketchConstraint, SketchDimension, SketchEditorState, SketchEntity, ToolName } from '../types';
import {
  baseFrame,
  defaultSelectionValues,
  explodable,
  kDrawTools,
  kModifyTools,
  kRhoMin,
  kToolHelp,
  linearPatternEdit,
  mirrorEdit,
  planeKind,
  planeWithBase,
  planeWithOffset,
  readNumberField,
  regionsText,
  rhoFromField,
  selectedEntityIds,
  selectionCentre,
  sketchStatus,
  toolCommand,
} from './panelModel';

const kRelationsHelp =
  'Select geometry (Shift adds) to add relations: horizontal, vertical, coincident, parallel, perpendicular, tangent, equal, midpoint, concentric, symmetric, fix.';
const kDimensionsHelp = 'Smart dimension (D): click geometry, place the label, type a value or an expression such as width/2.';
const kBases = [
  { value: 'XY' as const, label: 'Top (XY)' },
  { value: 'XZ' as const, label: 'Front (XZ)' },
  { value: 'YZ' as const, label: 'Right (YZ)' },
];

// A number field of the panel: a typed value is passed on only when it is a
// finite number not below the minimum; leaving the field shows the value in
// force again.
export function NumberField({
  label,
  value,
  min,
  step = 1,
  unit = 'mm',
  onValue,
}: {
  label: string;
  value: number;
  min: number;
  step?: number;
  unit?: string;
  onValue: (v: number) => void;
}) {
  const [text, setText] = useState(String(value));
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    if (!focused) setText(String(value));
  }, [value, focused]);
  return (
    <label className="flex items-center gap-1 py-0.5 text-[13px]">
      <span className="shrink-0 text-fg-muted" style={{ width: 96 }}>
        {label}
      </span>
      <input
        type="number"
        aria-label={label}
        min={min}
        step={step}
        value={text}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          setText(String(value));
        }}
        onChange={(e) => {
          setText(e.target.value);
          const v = readNumberField(e.target.value, min);
          if (v !== null) onValue(v);
        }}
        className="h-6 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-1 text-fg"
      />
      {unit && <span className="w-6 text-xs text-fg-subtle">{unit}</span>}
    </label>
  );
}

function ToolButton({ label, kbd, active, onClick, children }: { label: string; kbd?: string; active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={active}
      {...tooltipAttributes(label, kbd)}
      onClick={onClick}
      className={`h-7 truncate rounded-ctl px-1 text-[11px] ${active ? 'bg-accent-soft text-accent-text' : 'text-fg hover:bg-hover'}`}
    >
      {children}
    </button>
  );
}

// Short names on the palette buttons; the full label is the button's name.
const kShort: Partial<Record<ToolName, string>> = {
  select: 'Select', centerline: 'Axis', rect: 'Rect', rectCenter: 'C-Rect', arc3: 'Arc', arcTangent: 'T-Arc', spline: 'Spline',
  splineControl: 'CV', ellipticalArc: 'E-Arc', slot: 'Slot', slotOverall: 'Slot L', arcSlot: 'A-Slot', dimension: 'Dim',
  trim: 'Trim', offset: 'Offset', fillet: 'Fillet', chamfer: 'Chamfer', project: 'Project',
};

export function SketchPanel({ session, keymap }: { session: SketchSessionValue; keymap: Keymap | null }) {
  const editor = session.controller;
  const state = useSketchState(editor, (s) => s);
  const env = session.env as unknown as ParameterEnvironment;
  const keyOf = (command: string) => keymap?.primary(command);
  const status = sketchStatus(state, editor.pendingContent());
  const tool = state.tool.tool;
  const c = state.content;
  const empty = c.entities.length === 0 && c.constraints.length === 0 && c.dimensions.length === 0 && (state.profiles?.length ?? 0) === 0;
  const hintTone = state.hint?.tone === 'error' ? 'text-danger' : state.hint?.tone === 'warn' ? 'text-warn' : 'text-fg-muted';
  // The relations offered for the selection depend only on what kind of
  // thing each selected ref is, so a drag (new positions on every answer)
  // leaves them, and the sections below, as they were.
  const offerRefs = tool === 'select' ? state.selection.filter((s) => !s.includes(':')) : [];
  const offerKey = offerRefs.map((r) => `${r}=${refKind(c.entities, r)}`).join('|');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const offers = useMemo(() => (offerRefs.length > 0 ? relationsFor(offerRefs, c.entities) : []), [offerKey]);

  return (
    <ParameterEnvironmentProvider value={env}>
      <div role="dialog" aria-label={session.isNew ? 'New sketch' : 'Edit sketch'} className="flex h-full min-h-0 flex-col bg-surface text-[13px] text-fg">
        <div className="flex h-10 items-center gap-2 border-b border-line px-3">
          <PenLine size={16} />
          <span className="flex-1 truncate font-semibold">{`${session.isNew ? 'New' : 'Edit'} ${session.title}`}</span>
          <IconButton label="Confirm sketch" kbd="Mod+Enter" disabled={session.committing} onClick={() => void session.commit()}>
            {session.committing ? <Spinner size={14} /> : <Check size={16} />}
          </IconButton>
          <IconButton label="Exit without saving" onClick={session.cancel}>
            <X size={16} />
          </IconButton>
        </div>
        <div className="min-h-0 flex-1 overflow-auto">
          <div aria-live="polite" className="space-y-1 border-b border-line px-3 py-2">
            <div className="flex items-center gap-2">
              <span className="inline-block h-2.5 w-2.5 rounded-full" style={{ background: status.colour }} />
              <span data-testid="sketch-status" className="flex-1" style={{ color: status.colour }}>
                {status.label}
              </span>
              <span className="text-xs text-fg-subtle">{regionsText(state.regions)}</span>
            </div>
            {state.report && !state.report.solved && state.report.message && <div className="text-danger">{state.report.message}</div>}
            {state.openSegments.length > 0 && <div className="text-warn">{`Open (not closed): ${state.openSegments.join(', ')}`}</div>}
            {state.profileError && <div className="text-warn">{state.profileError}</div>}
            {state.hint && (
              <div data-testid="sketch-hint" className={hintTone}>
                {state.hint.text}
              </div>
            )}
            {session.notice && empty && <div className="text-fg-muted">{session.notice}</div>}
            {session.error && (
              <div role="alert" className="rounded-ctl border border-danger bg-danger-soft px-2 py-1 text-danger">
                {session.error}
              </div>
            )}
          </div>
          <PanelSection title="Tools">
            <div className="px-2 py-1">
              <div className="grid grid-cols-5 gap-0.5">
                {kDrawTools.map((t) => (
                  <ToolButton key={t.tool} label={t.label} kbd={keyOf(toolCommand(t.tool))} active={tool === t.tool} onClick={() => editor.setTool(t.tool)}>
                    {kShort[t.tool] ?? t.label}
                  </ToolButton>
                ))}
                <button
                  type="button"
                  aria-label="C/L"
                  aria-pressed={state.construction}
                  {...tooltipAttributes('Construction geometry (new geometry, or the selected entities)', keyOf('sketch.construction'))}
                  onClick={() => editor.toggleConstruction()}
                  className={`h-7 rounded-ctl border border-dashed border-line-strong text-[11px] ${state.construction ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'}`}
                >
                  C/L
                </button>
              </div>
              <div className="mt-1 text-xs font-semibold text-fg-muted">Modify</div>
              <div className="grid grid-cols-5 gap-0.5">
                {kModifyTools.map((t) => (
                  <ToolButton key={t.tool} label={t.label} kbd={keyOf(toolCommand(t.tool))} active={tool === t.tool} onClick={() => editor.setTool(t.tool)}>
                    {kShort[t.tool] ?? t.label}
                  </ToolButton>
                ))}
              </div>
              <div data-testid="sketch-tool-help" className="mt-1 text-xs text-fg-muted">
                {kToolHelp[tool]}
              </div>
              <div className="mt-1 flex items-center gap-0.5">
                <IconButton label="Undo (sketch)" kbd={keyOf('sketch.undo')} disabled={state.past.length === 0} onClick={() => editor.undo()}>
                  <Undo2 size={15} />
                </IconButton>
                <IconButton label="Redo (sketch)" kbd={keyOf('sketch.redo')} disabled={state.future.length === 0} onClick={() => editor.redo()}>
                  <Redo2 size={15} />
                </IconButton>
                <IconButton label="Delete selection" kbd={keyOf('sketch.delete')} disabled={state.selection.length === 0} onClick={() => void editor.deleteSelection()}>
                  <Trash2 size={15} />
                </IconButton>
                <span className="flex-1" />
                <IconButton label="Snap to grid" active={state.gridSnap} onClick={() => editor.setGridSnap(!state.gridSnap)}>
                  <Grid3x3 size={15} />
                </IconButton>
              </div>
            </div>
          </PanelSection>
          <ToolOptions editor={editor} state={state} />
          <SelectionSection editor={editor} tool={tool} selection={state.selection} entities={c.entities} />
          <RelationsSection editor={editor} constraints={c.constraints} offers={offers} selection={state.selection} />
          <DimensionsSection editor={editor} dimensions={c.dimensions} entities={c.entities} />
          <PlaneSection editor={editor} state={state} env={env} open={session.isNew && c.entities.length === 0} />
        </div>
        <div className="flex items-center gap-2 border-t border-line bg-surface-2 px-3 py-2">
          <span className="flex-1 text-xs text-fg-subtle">Esc cancels the current tool</span>
          <Button onClick={session.cancel}>Cancel</Button>
          <Button variant="primary" disabled={session.committing} onClick={() => void session.commit()}>
            {session.committing && <Spinner size={12} />}
            OK
          </Button>
        </div>
      </div>
    </ParameterEnvironmentProvider>
  );
}

interface SectionProps {
  editor: SketchEditor;
  state: SketchEditorState;
}

function OptionSection({ title, field }: { title: string; field: ReactNode }) {
  return (
    <PanelSection title={title}>
      <div className="px-3 py-1">{field}</div>
    </PanelSection>
  );
}

function ToolOptions({ editor, state }: SectionProps) {
  const o = state.opts;
  switch (state.tool.tool) {
    case 'text':
      return (
        <PanelSection title="Text">
          <div className="px-3 py-1">
            <label className="flex items-center gap-1 py-0.5">
              <span className="shrink-0 text-fg-muted" style={{ width: 96 }}>
                Text
              </span>
              <input
                aria-label="Text"
                value={o.text.text}
                onChange={(e) => editor.setOptions({ text: { ...o.text, text: e.target.value } })}
                className="h-6 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-1 text-fg"
              />
            </label>
            <NumberField label="Height" value={o.text.height} min={0.01} step={0.5} onValue={(v) => editor.setOptions({ text: { ...o.text, height: v } })} />
            <div className="flex items-center gap-2 py-0.5">
              <SegmentedChoice
                label="Font"
                value={o.text.font === 'mono' ? 'mono' : 'sans'}
                options={[
                  { value: 'sans', label: 'Sans' },
                  { value: 'mono', label: 'Mono' },
                ]}
                onChange={(font) => editor.setOptions({ text: { ...o.text, font } })}
              />
              <Button size="sm" aria-pressed={o.text.bold} aria-label="B" onClick={() => editor.setOptions({ text: { ...o.text, bold: !o.text.bold } })}>
                <b>B</b>
              </Button>
              <Button size="sm" aria-pressed={o.text.italic} aria-label="I" onClick={() => editor.setOptions({ text: { ...o.text, italic: !o.text.italic } })}>
                <i>I</i>
              </Button>
            </div>
          </div>
        </PanelSection>
      );
    case 'fillet':
      return <OptionSection title="Fillet" field={<NumberField label="Radius" value={o.filletRadius} min={0} step={0.5} onValue={(v) => editor.setOptions({ filletRadius: v })} />} />;
    case 'chamfer':
      return <OptionSection title="Chamfer" field={<NumberField label="Distance" value={o.chamferDistance} min={0} step={0.5} onValue={(v) => editor.setOptions({ chamferDistance: v })} />} />;
    case 'conic':
      return (
        <OptionSection
          title="Conic"
          field={<NumberField label="Rho" value={o.conicRho} min={kRhoMin} step={0.05} unit="" onValue={(v) => editor.setOptions({ conicRho: rhoFromField(v) })} />}
        />
      );
    case 'offset': {
      const none = editor.selectedEntities().length === 0;
      return (
        <PanelSection title="Offset">
          <div className="px-3 py-1">
            <NumberField label="Distance" value={o.offsetDistance} min={0} step={0.5} onValue={(v) => editor.setOptions({ offsetDistance: v })} />
            <label className="flex items-center gap-1 py-0.5">
              <input type="checkbox" checked={o.offsetBoth} onChange={(e) => editor.setOptions({ offsetBoth: e.target.checked })} /> Both sides (arc caps)
            </label>
            {o.offsetBoth && (
              <Button size="sm" disabled={none} onClick={() => void editor.offsetSelection()}>
                Offset both sides
              </Button>
            )}
          </div>
        </PanelSection>
      );
    }
    default:
      return null;
  }
}

interface SelectionProps {
  editor: SketchEditor;
  tool: ToolName;
  selection: readonly string[];
  entities: readonly SketchEntity[];
}

// What the selection section shows of the selected entities: their ids,
// kinds and construction flags (their positions matter only when a button is
// pressed).
function selectionKey(p: SelectionProps): string {
  const chosen = new Set(p.selection);
  let key = p.tool;
  for (const e of p.entities) if (chosen.has(e.id)) key += `|${e.id}:${e.type}:${e.construction === true}`;
  return key;
}

const SelectionSection = memo(function SelectionSection({ editor, tool, selection, entities }: SelectionProps) {
  const [v, setV] = useState(defaultSelectionValues);
  const selected = selectedEntityIds(selection, entities);
  if ((tool !== 'select' && tool !== 'offset') || selected.length === 0) return null;
  const byId = new Map(entities.map((e) => [e.id, e] as const));
  const mirror = mirrorEdit(selected, entities);
  const toExplode = selected.filter((id) => explodable(byId.get(id)));
  // The centre of the entities as they are when the button is pressed.
  const centre = () => selectionCentre(selected, editor.getState().content.entities);
  const t = v.transform;
  return (
    <PanelSection title="Selection" meta={selected.length}>
      <div className="space-y-1 px-3 py-1">
        <Button size="sm" disabled={!mirror} onClick={() => mirror && void editor.applyEdits([mirror.edit])}>
          {`Mirror about ${mirror?.axisLabel ?? (selected.find((id) => byId.get(id)?.type === 'line' && byId.get(id)?.construction) ?? 'Y axis')}`}
        </Button>
        {toExplode.length > 0 && (
          <Button size="sm" onClick={() => void editor.applyEdits(toExplode.map((entity) => ({ edit: 'explode', entity })))}>
            Explode
          </Button>
        )}
        <NumberField label="Linear count" value={v.linear.count} min={2} unit="" onValue={(n) => setV({ ...v, linear: { ...v.linear, count: Math.round(n) } })} />
        <NumberField label="Spacing" value={v.linear.spacing} min={-1000000} step={1} onValue={(n) => setV({ ...v, linear: { ...v.linear, spacing: n } })} />
        <NumberField label="Direction" value={v.linear.angle} min={-360} step={15} unit="°" onValue={(n) => setV({ ...v, linear: { ...v.linear, angle: n } })} />
        <Button size="sm" onClick={() => void editor.applyEdits([linearPatternEdit(selected, v.linear)])}>
          Pattern
        </Button>
        <NumberField label="Circular count" value={v.circular.count} min={2} unit="" onValue={(n) => setV({ ...v, circular: { count: Math.round(n) } })} />
        <Button size="sm" onClick={() => void editor.applyEdits([{ edit: 'circular_pattern', entities: selected, center: [0, 0], count: v.circular.count }])}>
          About origin
        </Button>
        <NumberField label="Move dx" value={t.dx} min={-1000000} onValue={(n) => setV({ ...v, transform: { ...t, dx: n } })} />
        <NumberField label="Move dy" value={t.dy} min={-1000000} onValue={(n) => setV({ ...v, transform: { ...t, dy: n } })} />
        <NumberField label="Rotate" value={t.angle} min={-360} step={15} unit="°" onValue={(n) => setV({ ...v, transform: { ...t, angle: n } })} />
        <NumberField label="Scale" value={t.factor} min={0.01} step={0.1} unit="×" onValue={(n) => setV({ ...v, transform: { ...t, factor: n } })} />
        <label className="flex items-center gap-1 py-0.5">
          <input type="checkbox" checked={t.copy} onChange={(e) => setV({ ...v, transform: { ...t, copy: e.target.checked } })} /> Copy
        </label>
        <div className="flex gap-1">
          <Button size="sm" onClick={() => void editor.applyEdits([{ edit: 'move', entities: selected, by: [t.dx, t.dy], copy: t.copy }])}>
            Move
          </Button>
          <Button size="sm" onClick={() => void editor.applyEdits([{ edit: 'rotate', entities: selected, center: centre(), angle: t.angle, copy: t.copy }])}>
            Rotate
          </Button>
          <Button size="sm" onClick={() => void editor.applyEdits([{ edit: 'scale', entities: selected, center: centre(), factor: t.factor, copy: t.copy }])}>
            Scale
          </Button>
        </div>
      </div>
    </PanelSection>
  );
}, (a, b) => a.editor === b.editor && a.selection === b.selection && selectionKey(a) === selectionKey(b));

const RelationsSection = memo(function RelationsSection({
  editor,
  constraints,
  offers,
  selection,
}: {
  editor: SketchEditor;
  constraints: readonly SketchConstraint[];
  offers: ReturnType<typeof relationsFor>;
  selection: readonly string[];
}) {
  const selected = new Set(selection);
  return (
    <PanelSection title="Relations" meta={constraints.length}>
      <div className="px-3 py-1">
        {offers.length > 0 ? (
          <div className="flex flex-wrap gap-1">
            {offers.map((r) => (
              <Button key={`${r.type}:${r.refs.join(',')}`} size="sm" onClick={() => void editor.addConstraint({ type: r.type, refs: r.refs })}>
                <span className="font-bold">{glyphOf(r.type)}</span> {r.label}
              </Button>
            ))}
          </div>
        ) : (
          <div className="text-xs text-fg-subtle">{kRelationsHelp}</div>
        )}
        {constraints.length > 0 && (
          <div className="mt-1 max-h-[240px] overflow-auto rounded-ctl border border-line" data-testid="sketch-relations">
            {constraints.map((k) => (
              <div key={k.id} className={`flex items-center gap-1 px-1 ${selected.has(`k:${k.id}`) ? 'bg-accent-soft' : ''}`}>
                <button
                  type="button"
                  className="flex min-w-0 flex-1 items-center gap-1 text-left"
                  onClick={(e) => editor.select([`k:${k.id}`], e.shiftKey || e.metaKey)}
                >
                  <span className="w-4 text-center font-bold text-[var(--sk-sketch-under)]">{glyphOf(k.type)}</span>
                  <span>{relationLabel(k.type)}</span>
                  <span className="truncate text-xs text-fg-subtle">{k.refs.join(', ')}</span>
                </button>
                <IconButton label="Delete relation" size={22} onClick={() => void editor.deleteItems([`k:${k.id}`])}>
                  <Trash2 size={13} />
                </IconButton>
              </div>
            ))}
          </div>
        )}
      </div>
    </PanelSection>
  );
});

interface DimensionsProps {
  editor: SketchEditor;
  dimensions: readonly SketchDimension[];
  entities: readonly SketchEntity[];
}

// The measured values the dimension list shows (those of driven dimensions).
function drivenKey(p: DimensionsProps): string {
  let key = '';
  for (const d of p.dimensions) if (d.reference === true) key += `|${d.id}=${measureDimension(d, p.entities)}`;
  return key;
}

const DimensionsSection = memo(function DimensionsSection({ editor, dimensions, entities }: DimensionsProps) {
  return (
    <PanelSection title="Dimensions" meta={dimensions.length}>
      <div className="space-y-1 px-3 py-1" data-testid="sketch-dimensions">
        {dimensions.length === 0 && <div className="text-xs text-fg-subtle">{kDimensionsHelp}</div>}
        {dimensions.map((d) => {
          const driven = d.reference === true;
          const measured = driven ? measureDimension(d, entities) : null;
          return (
            <div key={d.id}>
              <div className="text-xs text-fg-muted">{`${d.id} · ${d.type.replaceAll('_', ' ')} · ${d.refs.join(', ')}`}</div>
              <div className="flex items-center gap-1">
                {driven ? (
                  <span className="flex-1 font-mono text-xs text-fg-subtle">{`driven: ${measured === null ? '?' : shortNumber(measured)}`}</span>
                ) : (
                  <div className="min-w-0 flex-1">
                    <ExpressionField
                      compact
                      label={`Dimension ${d.id}`}
                      unit={d.type === 'angle' ? 'deg' : 'mm'}
                      value={d.value as Expr}
                      onChange={(v) => {
                        if (v !== undefined && formatExpr(v) !== formatExpr(d.value as Expr)) void editor.setDimensionValue(d.id, v);
                      }}
                    />
                  </div>
                )}
                <button
                  type="button"
                  aria-label={driven ? 'Make driving' : 'Make driven (reference)'}
                  aria-pressed={driven}
                  {...tooltipAttributes(driven ? 'Make driving' : 'Make driven (reference)')}
                  onClick={() => void editor.setDimensionDriven(d.id, !driven)}
                  className={`h-6 rounded-ctl px-1 font-mono text-xs ${driven ? 'bg-accent-soft' : 'hover:bg-hover'}`}
                >
                  ( )
                </button>
                <IconButton label="Delete dimension" size={22} onClick={() => void editor.deleteItems([`d:${d.id}`])}>
                  <Trash2 size={13} />
                </IconButton>
              </div>
            </div>
          );
        })}
      </div>
    </PanelSection>
  );
}, (a, b) => a.editor === b.editor && a.dimensions === b.dimensions && drivenKey(a) === drivenKey(b));

function PlaneSection({ editor, state, env, open }: SectionProps & { env: ParameterEnvironment; open: boolean }) {
  const plane = state.plane;
  const kind = planeKind(plane);
  const apply = (next: Record<string, unknown>) => editor.setPlane(next, baseFrame(next, environmentLookup(env)));
  return (
    <PanelSection title="Plane" defaultOpen={open}>
      <div className="space-y-1 px-3 py-1">
        {kind === 'face' && (
          <div>{`On a face of body ${typeof plane.body === 'string' ? plane.body : '(last body)'}. To sketch on another face, exit, select a planar face and start a new sketch.`}</div>
        )}
        {kind === 'reference' && <div>{`On reference plane ${String(plane.ref ?? plane.reference)}.`}</div>}
        {kind === 'base' && (
          <>
            <SegmentedChoice label="Sketch plane" value={plane.base as 'XY' | 'XZ' | 'YZ'} options={kBases} onChange={(b) => apply(planeWithBase(plane, b))} />
            <label className="flex items-center gap-1">
              <span className="shrink-0 text-fg-muted" style={{ width: 96 }}>
                Offset
              </span>
              <div className="min-w-0 flex-1">
                <ExpressionField
                  label="Plane offset"
                  unit="mm"
                  optional
                  placeholder="0"
                  value={(plane.offset as Expr | undefined) ?? null}
                  onChange={(v) => apply(planeWithOffset(plane, v))}
                />
              </div>
            </label>
          </>
        )}
        {kind === 'explicit' && <div>Explicit plane.</div>}
        <div className="text-xs text-fg-subtle">Tip: select a planar face before starting a sketch to sketch on it.</div>
      </div>
    </PanelSection>
  );
}
