// The drawing tree above the model browser: sheets, views, dimensions and
// annotations of the active drawing; a click selects, a button deletes.
import { AlertTriangle, ChevronDown, ChevronRight, Trash2 } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useUi, useUiStore } from '../store/hooks';
import { useDrawingApi } from './drawingController';
import { deleteSheet } from './DrawingWorkspace';
import {
  annotationLabel,
  asDrawingState,
  dimensionLabel,
  documentView,
  formatScale,
  laidOutDimension,
  sheetIds,
  sheetLabel,
  sheetOf,
  viewLabel,
  type DrawingPick,
  type DrawingState,
} from './drawingModel';

export function sheetLine(state: DrawingState): string {
  const d = state.document.sheet ?? {};
  const angle = d.projection === 'third-angle' ? 'third angle' : 'first angle';
  return `${d.size ?? ''} ${d.orientation ?? ''} · ${formatScale(d.scale)} · ${angle}`;
}

// Each sheet's label as the tree and inspector show it.
export function sheetLabels(state: DrawingState): { id: string; label: string }[] {
  const laid = state.sheets ?? [];
  return sheetIds(state).map((id, index) => {
    const s = laid.find((x) => x.id === id) ?? (state.document.sheets ?? []).find((x) => x.id === id);
    return { id, label: sheetLabel({ name: s?.name ?? null, index }) };
  });
}

function Group({ title, count, children }: { title: string; count: number; children: ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <section>
      <button type="button" aria-expanded={open} className="flex h-7 w-full items-center gap-1 px-2 text-xs font-semibold uppercase text-fg-muted hover:bg-hover" onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        <span className="flex-1 text-left">{title}</span>
        <span className="font-normal text-fg-subtle">{count}</span>
      </button>
      {open && <div>{children}</div>}
    </section>
  );
}

function Row({
  label,
  note,
  active,
  warning,
  onClick,
  onDelete,
  touch,
}: {
  label: string;
  note?: string;
  active: boolean;
  warning?: boolean;
  onClick: () => void;
  onDelete?: () => void;
  touch: boolean;
}) {
  return (
    <div
      role="treeitem"
      aria-selected={active}
      className={`group flex h-7 cursor-default items-center gap-1 pl-6 pr-1 text-[13px] ${active ? 'bg-accent-soft text-fg' : 'hover:bg-hover'}`}
      onClick={onClick}
    >
      {warning && <AlertTriangle size={13} className="text-warn" aria-label="Dimension error" />}
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {note && <span className="shrink-0 text-xs text-fg-subtle">{note}</span>}
      {onDelete && (
        <button
          type="button"
          aria-label={`Delete ${label}`}
          className={`rounded p-0.5 text-fg-muted hover:bg-hover ${touch ? '' : 'invisible group-hover:visible'}`}
          onClick={(e) => {
            e.stopPropagation();
            onDelete();
          }}
        >
          <Trash2 size={13} />
        </button>
      )}
    </div>
  );
}

export function DrawingTree({ modelId }: { modelId: string }) {
  const api = useDrawingApi();
  const store = useUiStore();
  const state = asDrawingState(useUi((s) => s.drawings[modelId]));
  const selection = useUi((s) => s.drawingSelection) as DrawingPick | null;
  const current = useUi((s) => s.drawingSheet[modelId]);
  const touch = useUi((s) => s.touchMode);

  if (!state) {
    return (
      <div className="border-b border-line p-3 text-[13px] text-fg-muted" aria-label="Drawing tree">
        Loading…
      </div>
    );
  }
  const doc = state.document;
  const sheets = sheetLabels(state);
  const several = sheets.length > 1;
  const currentId = sheets.some((s) => s.id === current) ? current : sheets[0]?.id;
  const labelOfSheet = (id: string) => sheets.find((s) => s.id === id)?.label ?? id;
  const views = doc.views ?? [];
  const dims = doc.dimensions ?? [];
  const anns = doc.annotations ?? [];
  const defaultScale = doc.sheet?.scale;
  const remove = (op: string, id: string, label?: string) => void api.apply(modelId, [{ op, id }], label ? { label } : {});

  return (
    <div className="max-h-[55%] shrink-0 overflow-auto border-b border-line" role="tree" aria-label="Drawing tree">
      <div className="flex h-8 items-center border-b border-line px-3 text-xs font-semibold uppercase tracking-wide text-fg-muted">Drawing</div>
      <div className="px-3 py-2">
        <div className="truncate text-[13px] font-semibold">{doc.name ?? ''}</div>
        <div className="text-xs text-fg-muted">{sheetLine(state)}</div>
      </div>
      {several && (
        <Group title="Sheets" count={sheets.length}>
          {sheets.map((s) => (
            <Row
              key={s.id}
              label={s.label}
              note={`${views.filter((v) => sheetOf(state, v.sheet) === s.id).length} views`}
              active={s.id === currentId}
              touch={touch}
              onClick={() => store.setDrawingSheet(modelId, s.id)}
              onDelete={() => void deleteSheet(api, store, modelId, s.id)}
            />
          ))}
        </Group>
      )}
      <Group title="Views" count={views.length}>
        {views.map((v) => {
          const scale = formatScale(typeof v.scale === 'number' && v.scale > 0 ? v.scale : defaultScale);
          return (
            <Row
              key={v.id}
              label={viewLabel(v)}
              note={several ? `${labelOfSheet(sheetOf(state, v.sheet))} · ${scale}` : scale}
              active={selection?.kind === 'view' && selection.id === v.id}
              touch={touch}
              onClick={() => {
                store.setDrawingSheet(modelId, sheetOf(state, v.sheet));
                store.setDrawingSelection({ kind: 'view', id: v.id });
              }}
              onDelete={() => remove('remove_view', v.id)}
            />
          );
        })}
      </Group>
      <Group title="Dimensions" count={dims.length}>
        {dims.length === 0 && <div className="py-1 pl-6 pr-2 text-xs text-fg-subtle">None — use Auto Dimension or Smart Dimension</div>}
        {dims.map((d) => (
          <Row
            key={d.id}
            label={dimensionLabel(state, d)}
            note={d.view ? viewLabel(documentView(state, d.view)) : undefined}
            warning={Boolean(laidOutDimension(state, d.id)?.error)}
            active={selection?.kind === 'dimension' && selection.id === d.id}
            touch={touch}
            onClick={() => store.setDrawingSelection({ kind: 'dimension', id: d.id, view: d.view })}
            onDelete={() => remove('remove_dimension', d.id)}
          />
        ))}
      </Group>
      <Group title="Annotations" count={anns.length}>
        {anns.map((a) => (
          <Row
            key={a.id}
            label={annotationLabel(a)}
            active={selection?.kind === 'annotation' && selection.id === a.id}
            touch={touch}
            onClick={() => store.setDrawingSelection({ kind: 'annotation', id: a.id, view: a.view ?? undefined })}
            onDelete={() => remove('remove_annotation', a.id)}
          />
        ))}
      </Group>
    </div>
  );
}
