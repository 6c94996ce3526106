// The "History" panel of the active part: its name, material, parameters,
// reference images and features in document order with their rebuild
// status. Features are selected, edited, renamed, suppressed, reordered by
// dragging, rolled back with the rollback bar, hidden or shown (sketches)
// and deleted here; edits of other parties are announced at the top. All
// changes go through the part controller; the tree keeps only interface
// state.
import { ChevronDown, ChevronRight, Eye, EyeOff, Pencil, Plus, Redo2, SlidersHorizontal, Trash2, Undo2, Ban, CircleAlert, Box as PartIcon } from 'lucide-react';
import { type DragEvent, type KeyboardEvent as ReactKeyboardEvent, useEffect, useMemo, useRef, useState } from 'react';
import { evaluateParameters } from '../expr/expr';
import { featureDisplayName, featureDisplayNames, featureLabel, featureMessageText } from '../lib/features';
import { formatNumber } from '../lib/numbers';
import { useKeymap, useUi, useUiStore } from '../store/hooks';
import { unitFactors } from '../store/prefs';
import { formatDuration } from '../ui/format';
import { MenuButton, PopupMenu, type MenuItem } from '../ui/PopupMenu';
import { IconButton, tooltipAttributes } from '../ui/primitives';
import { longPress } from '../ui/Tooltip';
import { creatableCatalogue } from './catalogue';
import { FeatureIcon } from './FeatureIcon';
import { materialLabel } from './materials';
import { defaultMaterials } from '../store/prefs';
import {
  dropOperation,
  featureBodyMap,
  isSketchShown,
  massText,
  moveDownOperation,
  moveUpOperation,
  rollbackIndex,
  rollbackOperation,
  sketchVisibilityKey,
} from './FeatureTreeModel';
import { usePartController } from './PartContext';
import type { PartDocument, PartFeature, PartState } from './partState';

export const kFeatureDragType = 'application/x-lumovessa-feature';
export const kExternalBannerMs = 15_000;
export const kExternalFlashMs = 4000;

export interface FeatureTreeProps {
  modelId: string;
  state: PartState | null;
  onHighlightBodies: (bodyKeys: string[]) => void;
  onOpenParameters?: () => void;
  onOpenAppearance?: () => void;
  parametersOpen?: boolean;
  // The material row's label of a document material (catalogue names).
  materialLabel?: (material: unknown) => string;
  // The display text of the undo key ("Undo" when unbound).
  undoKey?: string;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function FeatureTree(props: FeatureTreeProps) {
  const { modelId, state } = props;
  const controller = usePartController();
  const store = useUiStore();
  const selectedFeatureId = useUi((s) => s.selectedFeatureId);
  const externalEdit = useUi((s) => (s.externalEdit?.modelId === modelId ? s.externalEdit : null));
  const editing = useUi((s) => (s.featureEditor?.modelId === modelId ? (s.featureEditor.featureId ?? null) : null));
  const overrides = useUi((s) => s.sketchVisibility);
  const renameRequest = useUi((s) => s.renameFeatureId);
  const touch = useUi((s) => s.touchMode);
  const units = useUi((s) => s.prefs.units);
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [paramsOpen, setParamsOpen] = useState(true);
  const [refsOpen, setRefsOpen] = useState(true);
  const [drop, setDrop] = useState<{ id: string; before: boolean } | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const rowsRef = useRef<HTMLDivElement>(null);

  // The clock of the banner and the flash while an external edit is recorded.
  useEffect(() => {
    if (!externalEdit) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [externalEdit]);

  useEffect(() => {
    if (!renameRequest || !state) return;
    if (state.document.features.some((f) => f.id === renameRequest)) setRenaming(renameRequest);
    store.requestRename(null);
  }, [renameRequest, state, store]);

  if (!state) {
    return (
      <section aria-label="History" className="flex flex-col border-b border-line">
        <Header modelId={modelId} />
        <div className="px-3 py-2 text-xs text-fg-muted">Loading part…</div>
      </section>
    );
  }

  const { document: doc, report } = state;
  const names = featureDisplayNames(doc);
  const rb = rollbackIndex(doc);
  const n = doc.features.length;
  const apply = (ops: unknown[]) => void controller?.apply(modelId, ops);
  const reportOf = new Map(report.features.map((f) => [f.id, f]));
  const bodyMap = featureBodyMap(doc, report);
  const at = typeof externalEdit?.at === 'number' ? externalEdit.at : 0;
  const bannerOn = externalEdit !== null && now - at < kExternalBannerMs;
  const flashing = new Set(externalEdit && now - at < kExternalFlashMs && Array.isArray(externalEdit.featureIds) ? (externalEdit.featureIds as string[]) : []);
  const errors = report.features.filter((f) => f.status === 'error').length;
  const totalMs = report.features.reduce((a, f) => a + (typeof f.ms === 'number' ? f.ms : 0), 0);

  const select = (f: PartFeature) => {
    store.setSelectedFeature(f.id);
    props.onHighlightBodies((bodyMap.get(f.id) ?? []).map((b) => `${modelId}/${b}`));
  };
  const edit = (f: PartFeature) => store.openFeatureEditor({ modelId, type: f.type, featureId: f.id });
  const toggleSketch = (f: PartFeature) => store.setSketchVisible(sketchVisibilityKey(modelId, f.id), !isSketchShown(doc, f, overrides, modelId));
  const suppress = (f: PartFeature) => apply([{ op: 'suppress_feature', id: f.id, suppressed: f.suppressed !== true }]);
  const rollTo = (k: number) => {
    const op = rollbackOperation(doc, k);
    if (op) apply([op]);
  };
  const move = (op: Record<string, unknown> | null) => {
    if (op) apply([op]);
  };
  const askDelete = (f: PartFeature) => store.requestDelete(f.id);
  const submitRename = (f: PartFeature, text: string | null) => {
    setRenaming(null);
    if (text === null) return;
    const trimmed = text.trim();
    const next = trimmed === '' ? null : trimmed;
    const stored = typeof f.name === 'string' && f.name !== '' ? f.name : null;
    if (next !== stored) apply([{ op: 'update_feature', id: f.id, patch: { name: next } }]);
  };

  const menuItems = (f: PartFeature): MenuItem[] => {
    const i = doc.features.indexOf(f);
    const label = featureLabel(f.type);
    const items: MenuItem[] = [
      { id: 'edit', label: `Edit ${label}…`, shortcut: 'Enter', onSelect: () => edit(f) },
      { id: 'rename', label: 'Rename', shortcut: 'F2', onSelect: () => setRenaming(f.id) },
      { id: 'suppress', label: f.suppressed ? 'Unsuppress' : 'Suppress', onSelect: () => suppress(f) },
    ];
    if (f.type === 'sketch' && !f.suppressed) {
      items.push({ id: 'sketch', label: isSketchShown(doc, f, overrides, modelId) ? 'Hide sketch' : 'Show sketch', onSelect: () => toggleSketch(f) });
    }
    items.push(
      { kind: 'separator' },
      { id: 'up', label: 'Move up', disabled: i === 0, onSelect: () => move(moveUpOperation(doc, f.id)) },
      { id: 'down', label: 'Move down', disabled: i === n - 1, onSelect: () => move(moveDownOperation(doc, f.id)) },
      { kind: 'separator' },
      { id: 'rollHere', label: 'Roll back to here', disabled: rb === i + 1, onSelect: () => rollTo(i + 1) },
      { id: 'rollAbove', label: 'Roll back above this', disabled: rb === i, onSelect: () => rollTo(i) },
    );
    if (rb < n) items.push({ id: 'rollEnd', label: 'Roll to end', onSelect: () => rollTo(n) });
    if (f.type === 'sketch' && controller?.source?.exportSketchDxf) {
      items.push({ kind: 'separator' }, { id: 'dxf', label: 'Export sketch as DXF…', onSelect: () => void controller.exportSketchDxf(modelId, f.id) });
    }
    items.push({ kind: 'separator' }, { id: 'delete', label: 'Delete…', shortcut: 'Delete', danger: true, onSelect: () => askDelete(f) });
    return items;
  };

  const rowProps = {
    doc,
    modelId,
    names,
    touch,
    rb,
    reportOf,
    overrides,
    selectedFeatureId,
    editing,
    flashing,
    renaming,
    drop,
    onSelect: select,
    onEdit: edit,
    onMenu: (f: PartFeature, x: number, y: number) => {
      select(f);
      setMenu({ id: f.id, x, y });
    },
    onSuppress: suppress,
    onToggleSketch: toggleSketch,
    onRename: setRenaming,
    onSubmitRename: submitRename,
    onDelete: askDelete,
    onMoveUp: (f: PartFeature) => move(moveUpOperation(doc, f.id)),
    onMoveDown: (f: PartFeature) => move(moveDownOperation(doc, f.id)),
    onDragStart: (f: PartFeature, e: DragEvent) => {
      e.dataTransfer.setData(kFeatureDragType, f.id);
      e.dataTransfer.effectAllowed = 'move';
      setDragging(f.id);
    },
    onDragOver: (f: PartFeature, e: DragEvent) => {
      if (!dragging) return;
      e.preventDefault();
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      const before = e.clientY < r.top + r.height / 2;
      if (drop?.id !== f.id || drop.before !== before) setDrop({ id: f.id, before });
    },
    onDrop: (f: PartFeature, e: DragEvent) => {
      if (!dragging) return;
      e.preventDefault();
      const id = e.dataTransfer.getData(kFeatureDragType) || dragging;
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      const before = e.clientY < r.top + r.height / 2;
      setDrop(null);
      setDragging(null);
      move(dropOperation(doc, id, f.id, before));
    },
    onDragEnd: () => {
      setDrop(null);
      setDragging(null);
    },
  };

  const rows: React.ReactNode[] = [];
  doc.features.forEach((f, i) => {
    if (i === rb) rows.push(<RollbackBar key="__bar" index={rb} count={n} rowsRef={rowsRef} onRoll={rollTo} />);
    rows.push(<FeatureRow key={f.id} feature={f} {...rowProps} />);
  });
  if (rb >= n && n > 0) rows.push(<RollbackBar key="__bar" index={rb} count={n} rowsRef={rowsRef} onRoll={rollTo} />);

  const menuFeature = menu ? doc.features.find((f) => f.id === menu.id) : undefined;
  return (
    <section aria-label="History" className="flex min-h-0 flex-col border-b border-line" style={{ maxHeight: '60%' }}>
      <Header modelId={modelId} />
      {bannerOn && (
        <div role="status" className="border-b border-line bg-accent-soft px-3 py-1 text-xs text-accent-text" data-testid="external-edit">
          <b>{String(externalEdit!.author ?? '')}</b> {externalEdit!.summary ? `· ${String(externalEdit!.summary)}` : 'updated the part'}
        </div>
      )}
      <div role="tree" aria-label="Feature history" ref={rowsRef} className="min-h-0 flex-1 overflow-y-auto py-1">
        <PartRow modelId={modelId} doc={doc} revision={report.revision} onRename={(name) => apply([{ op: 'rename_part', name }])} />
        <MaterialRow state={state} onOpen={props.onOpenAppearance} label={props.materialLabel ?? materialLabel} />
        <ParametersGroup
          doc={doc}
          open={paramsOpen}
          onToggle={() => setParamsOpen(!paramsOpen)}
          panelOpen={props.parametersOpen === true}
          onOpenPanel={props.onOpenParameters}
          units={units}
        />
        <ReferencesGroup modelId={modelId} state={state} open={refsOpen} onToggle={() => setRefsOpen(!refsOpen)} apply={apply} />
        {n === 0 ? (
          <div className="px-3 py-2 text-xs text-fg-muted">
            <div>No features yet.</div>
            <div>Start with a Sketch, a Box or a Cylinder from the Model tab.</div>
          </div>
        ) : (
          rows
        )}
      </div>
      <div className="flex h-6 shrink-0 items-center justify-between border-t border-line px-3 text-[11px] text-fg-muted">
        <span>
          {n} {plural(n, 'feature', 'features')}
        </span>
        {errors > 0 ? (
          <span className="text-danger">
            {errors} {plural(errors, 'error', 'errors')}
          </span>
        ) : (
          <span>rebuilt in {formatDuration(totalMs)}</span>
        )}
      </div>
      {menu && menuFeature && <PopupMenu items={menuItems(menuFeature)} anchor={{ x: menu.x, y: menu.y }} onClose={() => setMenu(null)} />}
    </section>
  );
}

function Header({ modelId }: { modelId: string }) {
  const controller = usePartController();
  const store = useUiStore();
  const keymap = useKeymap();
  const items: MenuItem[] = [
    { kind: 'label', label: 'Add feature' },
    ...creatableCatalogue.map<MenuItem>((e) => ({
      id: e.type,
      label: e.label,
      icon: <FeatureIcon type={e.type} size={14} />,
      onSelect: () => store.openFeatureEditor({ modelId, type: e.type }),
    })),
  ];
  return (
    <div className="flex h-8 shrink-0 items-center gap-1 border-b border-line px-2">
      <h2 className="flex-1 text-[13px] font-semibold">History</h2>
      <IconButton label="Undo" kbd={keymap.primary('edit.undo')} size={24} onClick={() => void controller?.undo(modelId)}>
        <Undo2 size={14} />
      </IconButton>
      <IconButton label="Redo" kbd={keymap.primary('edit.redo')} size={24} onClick={() => void controller?.redo(modelId)}>
        <Redo2 size={14} />
      </IconButton>
      <MenuButton
        items={items}
        placement="bottom-end"
        render={({ toggle, ref }) => (
          <button ref={ref} type="button" aria-label="Add feature" {...tooltipAttributes('Add feature')} className="rounded p-1 hover:bg-hover" onClick={toggle}>
            <Plus size={14} />
          </button>
        )}
      />
    </div>
  );
}

function PartRow({ modelId, doc, revision, onRename }: { modelId: string; doc: PartDocument; revision: number; onRename: (name: string) => void }) {
  const [editingName, setEditingName] = useState(false);
  const name = doc.name ?? '';
  return (
    <div role="treeitem" aria-label={`Part ${name}`} className="flex h-6 items-center gap-1.5 px-2" data-model={modelId}>
      <PartIcon size={14} aria-hidden />
      {editingName ? (
        <input
          autoFocus
          aria-label="Part name"
          defaultValue={name}
          onFocus={(e) => e.currentTarget.select()}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
            if (e.key === 'Escape') setEditingName(false);
          }}
          onBlur={(e) => {
            const next = e.currentTarget.value.trim();
            setEditingName(false);
            if (next !== '' && next !== name) onRename(next);
          }}
          className="h-5 min-w-0 flex-1 rounded border border-line bg-surface px-1"
        />
      ) : (
        <span className="min-w-0 flex-1 truncate font-semibold" {...tooltipAttributes(name, undefined, 'Double-click to rename the part')} onDoubleClick={() => setEditingName(true)}>
          {name}
        </span>
      )}
      <span className="text-[11px] text-fg-subtle" {...tooltipAttributes('Regeneration revision')}>
        r{revision}
      </span>
    </div>
  );
}

function MaterialRow({ state, onOpen, label }: { state: PartState; onOpen?: () => void; label: (m: unknown) => string }) {
  const bodies = state.report.bodies as { material?: { name?: string }; mass?: number; volume?: number | null; appearance?: { color?: string } }[];
  const names = [...new Set(bodies.map((b) => b.material?.name).filter((x): x is string => typeof x === 'string'))];
  // A part without a material weighs as the settings' default material (the
  // inspector's and the mass panel's masses): the row says so instead of
  // "No material" beside a mass of steel.
  const fallback = useUi((s) => s.prefs.material);
  const unset = names.length === 0 && (state.document.material === undefined || state.document.material === null);
  const fallbackName = fallback === 'custom' ? 'Custom density' : (defaultMaterials.find((m) => m.id === fallback)?.name ?? fallback);
  const text = names.length === 1 ? names[0] : names.length > 1 ? 'Mixed materials' : unset ? `${fallbackName} (default)` : label(state.document.material);
  const colour = bodies.find((b) => typeof b.appearance?.color === 'string')?.appearance?.color;
  const styles = Array.isArray(state.document.bodyStyles) ? (state.document.bodyStyles as { material?: unknown }[]) : [];
  const overrides = styles.filter((s) => s.material !== undefined && s.material !== null).length;
  const tip =
    overrides > 0
      ? `${overrides} body ${plural(overrides, 'override', 'overrides')}`
      : unset
        ? 'No material set: mass properties use the default material of the settings. Click to choose one.'
        : 'Material and appearance';
  const everyMass = bodies.length > 0 && bodies.every((b) => b.material && typeof b.mass === 'number' && typeof b.volume === 'number');
  const mass = everyMass ? bodies.reduce((a, b) => a + (b.mass as number), 0) : null;
  return (
    <button type="button" className="flex h-6 w-full items-center gap-1.5 px-2 text-left hover:bg-hover" {...tooltipAttributes(tip)} onClick={onOpen}>
      <span className="inline-block h-2.5 w-2.5 rounded-full border border-line" style={colour ? { background: colour } : undefined} />
      <span className="min-w-0 flex-1 truncate">{text}</span>
      {mass !== null && <span className="text-[11px] text-fg-muted">{massText(mass)}</span>}
    </button>
  );
}

function ParametersGroup(props: { doc: PartDocument; open: boolean; onToggle: () => void; panelOpen: boolean; onOpenPanel?: () => void; units: keyof typeof unitFactors }) {
  const params = (props.doc.parameters ?? []).filter((p) => p.value !== undefined) as { name: string; value: number | string; unit?: string; description?: string }[];
  const { values, errors } = useMemo(() => evaluateParameters(params), [params]);
  const nErrors = errors.size;
  return (
    <>
      <div className="flex h-6 items-center gap-1 px-2">
        <button type="button" aria-label={props.open ? 'Fold Parameters' : 'Unfold Parameters'} onClick={props.onToggle} className="flex items-center gap-1">
          {props.open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
          <span>Parameters</span>
        </button>
        <span className="text-[11px] text-fg-subtle">{params.length}</span>
        {nErrors > 0 && (
          <span className="text-danger" {...tooltipAttributes(`${nErrors} parameter ${plural(nErrors, 'error', 'errors')}`)}>
            <CircleAlert size={12} />
          </span>
        )}
        <span className="flex-1" />
        {props.onOpenPanel && (
          <IconButton label={props.panelOpen ? 'Hide parameters panel' : 'Open parameters panel (sliders)'} active={props.panelOpen} size={22} onClick={props.onOpenPanel}>
            <SlidersHorizontal size={12} />
          </IconButton>
        )}
      </div>
      {props.open &&
        params.map((p) => {
          const err = errors.get(p.name);
          const v = values.get(p.name);
          const expr = typeof p.value === 'string' ? ` = ${p.value}` : '';
          let text = '';
          if (v !== undefined) {
            if (p.unit === 'mm') text = `${formatNumber(v / unitFactors[props.units], 3)} ${props.units}`;
            else if (p.unit === 'deg') text = `${formatNumber(v, 3)}°`;
            else text = formatNumber(v, 3);
          }
          return (
            <button key={p.name} type="button" className="flex h-6 w-full items-center gap-2 pl-7 pr-2 text-left hover:bg-hover" onClick={props.onOpenPanel}>
              <span className="min-w-0 flex-1 truncate font-mono text-xs" {...tooltipAttributes(`${p.description || p.name}${expr}`)}>
                {p.name}
              </span>
              {err ? (
                <span className="text-danger" {...tooltipAttributes(err)}>
                  <CircleAlert size={12} />
                </span>
              ) : (
                <span className="text-[11px] text-fg-muted">{text}</span>
              )}
            </button>
          );
        })}
    </>
  );
}

function ReferencesGroup(props: { modelId: string; state: PartState; open: boolean; onToggle: () => void; apply: (ops: unknown[]) => void }) {
  const store = useUiStore();
  const editing = useUi((s) => (s.referenceEdit?.modelId === props.modelId ? s.referenceEdit.referenceId : null));
  const refs = props.state.document.references ?? [];
  if (refs.length === 0) return null;
  const reportRefs = (props.state.report.references ?? []) as { id?: string; error?: string }[];
  return (
    <>
      <div className="flex h-6 items-center gap-1 px-2">
        <button type="button" aria-label={props.open ? 'Fold References' : 'Unfold References'} onClick={props.onToggle} className="flex items-center gap-1">
          {props.open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
          <span>References</span>
        </button>
        <span className="text-[11px] text-fg-subtle">{refs.length}</span>
      </div>
      {props.open &&
        refs.map((r) => {
          const hidden = r.visible === false;
          const image = r.image as { path?: string } | undefined;
          const error = reportRefs.find((x) => x.id === r.id)?.error;
          return (
            <div
              key={r.id}
              role="treeitem"
              aria-selected={editing === r.id}
              className={`group flex h-6 items-center gap-1 pl-7 pr-2 hover:bg-hover ${editing === r.id ? 'bg-accent-soft' : ''} ${hidden ? 'opacity-50' : ''}`}
              {...tooltipAttributes(typeof image?.path === 'string' ? image.path : 'Embedded image')}
              onClick={() => store.setReferenceEdit({ modelId: props.modelId, referenceId: r.id, mode: 'move', points: [] })}
            >
              <span className="min-w-0 flex-1 truncate">{String(r.name ?? r.id)}</span>
              {error && (
                <span className="text-danger" {...tooltipAttributes(error)}>
                  <CircleAlert size={12} />
                </span>
              )}
              <IconButton label={hidden ? 'Show reference' : 'Hide reference'} size={20} onClick={() => props.apply([{ op: 'update_reference', id: r.id, patch: { visible: hidden ? null : false } }])}>
                {hidden ? <EyeOff size={12} /> : <Eye size={12} />}
              </IconButton>
              <IconButton label="Delete reference" size={20} onClick={() => props.apply([{ op: 'remove_reference', id: r.id }])}>
                <Trash2 size={12} />
              </IconButton>
            </div>
          );
        })}
    </>
  );
}

interface RowProps {
  feature: PartFeature;
  doc: PartDocument;
  modelId: string;
  names: Map<string, string>;
  touch: boolean;
  rb: number;
  reportOf: Map<string, { status: string; message?: string; ms?: number }>;
  overrides: Readonly<Record<string, boolean>>;
  selectedFeatureId: string | null;
  editing: string | null;
  flashing: Set<string>;
  renaming: string | null;
  drop: { id: string; before: boolean } | null;
  onSelect(f: PartFeature): void;
  onEdit(f: PartFeature): void;
  onMenu(f: PartFeature, x: number, y: number): void;
  onSuppress(f: PartFeature): void;
  onToggleSketch(f: PartFeature): void;
  onRename(id: string): void;
  onSubmitRename(f: PartFeature, text: string | null): void;
  onDelete(f: PartFeature): void;
  onMoveUp(f: PartFeature): void;
  onMoveDown(f: PartFeature): void;
  onDragStart(f: PartFeature, e: DragEvent): void;
  onDragOver(f: PartFeature, e: DragEvent): void;
  onDrop(f: PartFeature, e: DragEvent): void;
  onDragEnd(): void;
}

// The row's tooltip.
export function featureTooltip(name: string, label: string, status: { status?: string; message?: string; ms?: number } | undefined, suppressed: boolean): string {
  let t = `${name} · ${label}`;
  const s = status?.status;
  const message = status?.message ? featureMessageText(status.message) : status?.message;
  if (s === 'error') t += ` — Error: ${message || 'failed'}`;
  else if (s === 'skipped' && status?.message === 'rolled back') t += ' — Rolled back (below the rollback bar; drag the bar down to rebuild it)';
  else if (s === 'skipped') t += message ? ` — Skipped: ${message}` : ' — Skipped (an earlier feature failed)';
  else if (s === 'suppressed' || suppressed) t += ' — Suppressed';
  else {
    if (message) t += ` — ${message}`;
    if (typeof status?.ms === 'number') t += ` (${formatDuration(status.ms)})`;
  }
  return t;
}

function FeatureRow(p: RowProps) {
  const f = p.feature;
  const i = p.doc.features.indexOf(f);
  const status = p.reportOf.get(f.id);
  const name = p.names.get(f.id) ?? featureDisplayName(p.doc, f);
  const label = featureLabel(f.type);
  const rolledBack = i >= p.rb || (status?.status === 'skipped' && status.message === 'rolled back');
  const suppressed = f.suppressed === true || status?.status === 'suppressed';
  const error = status?.status === 'error';
  const selected = p.selectedFeatureId === f.id || p.editing === f.id;
  const isRenaming = p.renaming === f.id;
  const sketchShown = f.type === 'sketch' && isSketchShown(p.doc, f, p.overrides, p.modelId);
  const badge = error ? 'error' : status?.status === 'skipped' && status.message === 'rolled back' ? 'rolled back' : status?.status === 'skipped' ? 'skipped' : suppressed ? 'suppressed' : null;
  const indicator = p.drop?.id === f.id ? (p.drop.before ? 'top' : 'bottom') : null;
  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (isRenaming || e.target !== e.currentTarget) return;
    if (e.key === 'Enter') p.onEdit(f);
    else if (e.key === 'F2') p.onRename(f.id);
    else if (e.key === 'Delete' || e.key === 'Backspace') p.onDelete(f);
    else if (e.altKey && e.key === 'ArrowUp') p.onMoveUp(f);
    else if (e.altKey && e.key === 'ArrowDown') p.onMoveDown(f);
    else if (e.key === ' ') p.onSelect(f);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const tone = error ? 'text-danger' : status?.status === 'skipped' || rolledBack ? 'text-fg-muted' : '';
  const buttons = p.touch ? 'flex' : 'hidden group-hover:flex group-focus-within:flex';
  return (
    <div
      role="treeitem"
      aria-selected={selected}
      aria-label={name}
      tabIndex={0}
      draggable={!isRenaming}
      data-feature={f.id}
      {...tooltipAttributes(featureTooltip(name, label, status, suppressed))}
      className={`group relative flex items-center gap-1.5 pr-2 outline-none focus-visible:ring-1 focus-visible:ring-focus ${selected ? 'bg-accent-soft' : 'hover:bg-hover'} ${suppressed || rolledBack ? 'opacity-55' : ''} ${tone} ${p.flashing.has(f.id) ? 'animate-pulse bg-accent-soft' : ''}`}
      style={{ paddingLeft: 20, height: p.touch ? 40 : 24 }}
      onClick={() => p.onSelect(f)}
      onDoubleClick={() => p.onEdit(f)}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onMenu(f, e.clientX, e.clientY);
      }}
      {...(p.touch ? longPress((x, y) => p.onMenu(f, x, y)) : {})}
      onKeyDown={onKeyDown}
      onDragStart={(e) => p.onDragStart(f, e)}
      onDragOver={(e) => p.onDragOver(f, e)}
      onDrop={(e) => p.onDrop(f, e)}
      onDragEnd={p.onDragEnd}
    >
      {indicator && <div className={`pointer-events-none absolute left-0 right-0 h-0.5 bg-accent ${indicator === 'top' ? 'top-0' : 'bottom-0'}`} />}
      <FeatureIcon type={f.type} size={14} className={error ? 'text-danger' : undefined} />
      {isRenaming ? (
        <RenameField feature={f} doc={p.doc} onSubmit={(t) => p.onSubmitRename(f, t)} />
      ) : (
        <span className={`min-w-0 flex-1 truncate ${suppressed ? 'line-through' : ''}`}>{name}</span>
      )}
      {badge && <span className={`rounded px-1 text-[10px] ${error ? 'bg-danger-soft text-danger' : 'bg-surface-2 text-fg-muted'}`}>{badge}</span>}
      <span className={`${buttons} items-center gap-0.5`} onClick={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
        {f.type === 'sketch' && !f.suppressed ? (
          <IconButton label={sketchShown ? 'Hide sketch' : 'Show sketch'} size={20} onClick={() => p.onToggleSketch(f)}>
            {sketchShown ? <Eye size={12} /> : <EyeOff size={12} />}
          </IconButton>
        ) : (
          <IconButton label={f.suppressed ? 'Unsuppress' : 'Suppress'} size={20} onClick={() => p.onSuppress(f)}>
            <Ban size={12} />
          </IconButton>
        )}
        <IconButton label="Edit feature" size={20} onClick={() => p.onEdit(f)}>
          <Pencil size={12} />
        </IconButton>
      </span>
      {/* A hidden sketch and a suppressed feature keep their button visible. */}
      {!p.touch && f.type === 'sketch' && !f.suppressed && !sketchShown && (
        <span className="flex group-hover:hidden group-focus-within:hidden" onClick={(e) => e.stopPropagation()}>
          <IconButton label="Show sketch" size={20} onClick={() => p.onToggleSketch(f)}>
            <EyeOff size={12} />
          </IconButton>
        </span>
      )}
      {!p.touch && f.type !== 'sketch' && f.suppressed === true && (
        <span className="flex group-hover:hidden group-focus-within:hidden" onClick={(e) => e.stopPropagation()}>
          <IconButton label="Unsuppress" size={20} onClick={() => p.onSuppress(f)}>
            <Ban size={12} />
          </IconButton>
        </span>
      )}
    </div>
  );
}

function RenameField({ feature, doc, onSubmit }: { feature: PartFeature; doc: PartDocument; onSubmit: (text: string | null) => void }) {
  const done = useRef(false);
  const finish = (text: string | null) => {
    if (done.current) return;
    done.current = true;
    onSubmit(text);
  };
  return (
    <input
      autoFocus
      aria-label="Feature name"
      defaultValue={typeof feature.name === 'string' ? feature.name : ''}
      placeholder={featureDisplayName(doc, { ...feature, name: null })}
      onFocus={(e) => e.currentTarget.select()}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(e.currentTarget.value);
        else if (e.key === 'Escape') finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
      className="h-5 min-w-0 flex-1 rounded border border-line bg-surface px-1 text-fg"
    />
  );
}

// The rollback bar: a slider from 0 to the number of features.
function RollbackBar({ index, count, rowsRef, onRoll }: { index: number; count: number; rowsRef: React.RefObject<HTMLDivElement | null>; onRoll: (k: number) => void }) {
  const [target, setTarget] = useState<number | null>(null);
  const targetAt = (clientY: number) => {
    const rows = [...(rowsRef.current?.querySelectorAll<HTMLElement>('[data-feature]') ?? [])];
    let k = 0;
    rows.forEach((r, i) => {
      const b = r.getBoundingClientRect();
      if (b.top + b.height / 2 < clientY) k = i + 1;
    });
    return Math.max(0, Math.min(count, k));
  };
  const moving = target !== null && target !== index;
  const valueText = index >= count ? 'All features' : `${index} of ${count} features`;
  return (
    <div
      role="slider"
      tabIndex={0}
      aria-label="Rollback bar"
      aria-valuemin={0}
      aria-valuemax={count}
      aria-valuenow={index}
      aria-valuetext={valueText}
      {...tooltipAttributes(index >= count ? 'Rollback bar — drag up to roll back' : 'Rollback bar — features below are rolled back', undefined, 'Drag, or focus and use ↑ ↓')}
      className={`mx-2 my-0.5 flex h-2 cursor-ns-resize items-center rounded-full bg-accent outline-none focus-visible:ring-1 focus-visible:ring-focus ${moving ? 'opacity-50' : ''}`}
      data-testid="rollback-bar"
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        setTarget(index);
      }}
      onPointerMove={(e) => {
        if (target !== null) setTarget(targetAt(e.clientY));
      }}
      onPointerUp={(e) => {
        if (target === null) return;
        const k = targetAt(e.clientY);
        setTarget(null);
        onRoll(k);
      }}
      onPointerCancel={() => setTarget(null)}
      onKeyDown={(e) => {
        let k: number | null = null;
        if (e.key === 'ArrowUp') k = Math.max(0, index - 1);
        else if (e.key === 'ArrowDown') k = Math.min(count, index + 1);
        else if (e.key === 'Home') k = 0;
        else if (e.key === 'End') k = count;
        if (k === null) return;
        e.preventDefault();
        onRoll(k);
      }}
    >
      {moving && <span className="ml-2 text-[10px] text-accent-fg">{target! < index ? 'release to roll back' : 'release to roll forward'}</span>}
    </div>
  );
}
