// The drawing workspace over the 3D viewport while a drawing is active: the
// sheet canvas, the tool hint, the sheet tabs, the sheet's warnings and the
// tools' dialogs. Every change goes through the drawing controller.
import { ChevronLeft, ChevronRight, Plus, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useUi, useUiStore } from '../store/hooks';
import { addSheet } from './drawingCommands';
import { sheetMember, useDrawingApi, type SymbolPick } from './drawingController';
import {
  asDrawingState,
  currentSheet,
  nextDatumLetter,
  sheetLabel,
  type DrawingPick,
  type DrawingState,
  type DrawingTool,
  type Vec2,
} from './drawingModel';
import { SheetCanvas, type DragEnd } from './SheetCanvas';
import { pickedEdgeIds, round01, sheetToView, type Hit } from './sheetGeometry';
import { DatumDialog, FinishDialog, GdtDialog, NoteDialog, RenameSheetDialog, type GdtResult } from './ToolDialogs';

export function toolHint(tool: DrawingTool): string | null {
  switch (tool.kind) {
    case 'dimension':
      return tool.refs.length === 0
        ? 'Smart Dimension — click an edge, circle or arc'
        : 'Click a second edge, the same edge again (or Enter) to dimension it alone, Esc to cancel';
    case 'note':
      return 'Note — click where the note goes';
    case 'ordinate':
      return tool.refs.length === 0
        ? 'Ordinate — click the origin (a line end or a circle)'
        : `Ordinate — click the points to dimension (${tool.refs.length - 1} so far), Enter to finish`;
    case 'symbol':
      switch (tool.symbol) {
        case 'datum':
          return 'Datum — click the datum feature edge';
        case 'gdt':
          return 'Geometric tolerance — click the toleranced edge';
        case 'finish':
          return 'Surface finish — click the surface edge';
        case 'balloon':
          return 'Balloon — click an edge of a component';
      }
      return null;
    default:
      return null;
  }
}

// Where a dragged item goes, as its operation.
export function dragOperation(state: DrawingState, sheetId: string | undefined, end: DragEnd): Record<string, unknown> | null {
  const sheet = currentSheet(state, sheetId);
  const rounded = (p: Vec2): Vec2 => [round01(p[0]), round01(p[1])];
  const t = end.target;
  if (t.kind === 'view') {
    const placed = sheet?.views.find((v) => v.id === t.id);
    if (!placed) return null;
    return { op: 'move_view', id: t.id, position: rounded([placed.position[0] + end.offset[0], placed.position[1] + end.offset[1]]) };
  }
  const placedOf = (view: string | undefined) => (view ? sheet?.views.find((v) => v.id === view) : undefined);
  if (t.kind === 'dimension') {
    const dim = (state.document.dimensions ?? []).find((d) => d.id === t.id);
    const placed = placedOf(dim?.view ?? t.view);
    if (!placed) return null;
    return { op: 'update_dimension', id: t.id, patch: { position: rounded(sheetToView(placed, end.pointer)) } };
  }
  const ann = (state.document.annotations ?? []).find((a) => a.id === t.id);
  if (!ann) return null;
  if (ann.type === 'note') {
    const old = Array.isArray(ann.position) ? ann.position : [20, 20];
    return { op: 'update_annotation', id: t.id, patch: { position: rounded([old[0] + end.offset[0], old[1] + end.offset[1]]) } };
  }
  const placed = placedOf(ann.view ?? t.view);
  if (!placed) return null;
  return { op: 'update_annotation', id: t.id, patch: { position: rounded(sheetToView(placed, end.pointer)) } };
}

function isTyping(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable === true;
}

type OpenDialog =
  | { kind: 'note'; point: Vec2 }
  | { kind: 'symbol'; pick: SymbolPick }
  | { kind: 'rename'; sheet: string; name: string }
  | null;

export function DrawingWorkspace({ modelId }: { modelId: string }) {
  const api = useDrawingApi();
  const store = useUiStore();
  const state = asDrawingState(useUi((s) => s.drawings[modelId]));
  const selection = useUi((s) => s.drawingSelection) as DrawingPick | null;
  const tool = useUi((s) => s.drawingTool) as DrawingTool;
  const storedSheet = useUi((s) => s.drawingSheet[modelId]);
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const camera = useRef<{ fit: () => void } | null>(null);

  useEffect(() => {
    if (!api.state(modelId)) void api.load(modelId);
  }, [api, modelId]);

  const sheet = state ? currentSheet(state, storedSheet) : undefined;
  const sheetId = sheet?.id;

  // Keys of the sheet (not while typing, nor with Cmd, Ctrl or Alt).
  const keyState = useRef({ state, selection, tool, sheetId });
  keyState.current = { state, selection, tool, sheetId };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey || isTyping(document.activeElement)) return;
      if (document.querySelector('[role="dialog"][aria-modal="true"]')) return;
      const { selection: sel, tool: t } = keyState.current;
      if (e.key === 'f' || e.key === 'F') {
        camera.current?.fit();
        e.preventDefault();
      } else if (e.key === 'Delete' || e.key === 'Backspace') {
        if (!sel || sel.kind === 'edge') return;
        e.preventDefault();
        const op = sel.kind === 'dimension' ? 'remove_dimension' : sel.kind === 'annotation' ? 'remove_annotation' : 'remove_view';
        void api.apply(modelId, [{ op, id: sel.id }]).then((ok) => {
          if (ok) store.setDrawingSelection(null);
        });
      } else if (e.key === 'Escape') {
        if (t.kind === 'select') store.setDrawingSelection(null);
        else store.setDrawingTool({ kind: 'select' });
      } else if (e.key === 'Enter') {
        if (t.kind === 'dimension' && t.refs.length > 0) void api.commitDimension(modelId, t.view, t.refs);
        else if (t.kind === 'ordinate') void api.finishOrdinate(modelId);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [api, modelId, store]);

  if (!state || !sheet) {
    return (
      <div className="absolute inset-0 z-10 flex items-center justify-center text-fg-muted" style={{ background: 'var(--sk-sheet-desk)' }}>
        Projecting views…
      </div>
    );
  }

  const onClick = (hit: Hit | null, point: Vec2) => {
    const t = store.getState().drawingTool as DrawingTool;
    if (t.kind === 'select') {
      store.setDrawingSelection(hit as DrawingPick | null);
      return;
    }
    if (t.kind === 'note') {
      setDialog({ kind: 'note', point: [round01(point[0]), round01(point[1])] });
      return;
    }
    if (hit?.kind !== 'edge') return;
    void api.pickEdge(modelId, hit.view, hit.ref, point).then((pick) => {
      if (pick) setDialog({ kind: 'symbol', pick });
    });
  };

  const onDragEnd = (end: DragEnd) => {
    const op = dragOperation(state, sheetId, end);
    if (op) void api.apply(modelId, [op]);
  };

  const picked =
    (tool.kind === 'dimension' || tool.kind === 'ordinate') && tool.view && tool.refs.length > 0
      ? { view: tool.view, ids: pickedEdgeIds(tool.refs) }
      : null;
  const hint = toolHint(tool);
  const sheets = state.sheets ?? [];
  const warnings = state.warnings ?? [];
  const symbolAdd = (annotation: Record<string, unknown>) => void api.apply(modelId, [{ op: 'add_annotation', annotation }], { label: 'Could not add the symbol' });

  return (
    <div className="absolute inset-0 z-10" data-testid="drawing-workspace">
      <SheetCanvas
        sheet={sheet}
        fitKey={`${modelId}:${sheet.id}:${sheet.width}x${sheet.height}`}
        tool={tool.kind === 'select' ? 'select' : 'other'}
        selection={selection as Hit | null}
        picked={picked}
        onClick={onClick}
        onDragEnd={onDragEnd}
        cameraRef={camera}
      />
      {hint && (
        <div className="absolute left-1/2 top-3 z-20 flex -translate-x-1/2 items-center gap-2 rounded-full border border-line bg-raised px-3 py-1 text-[13px] shadow-float" role="status">
          <span>{hint}</span>
          {tool.kind === 'ordinate' && tool.refs.length >= 2 && (
            <button type="button" className="rounded px-2 text-accent-text hover:bg-hover" onClick={() => void api.finishOrdinate(modelId)}>
              Finish
            </button>
          )}
          <button type="button" aria-label="Cancel tool" className="rounded p-0.5 text-fg-muted hover:bg-hover" onClick={() => store.setDrawingTool({ kind: 'select' })}>
            <X size={14} />
          </button>
        </div>
      )}
      {warnings.length > 0 && (
        <div className="absolute bottom-12 left-3 z-20 max-w-[420px] rounded-ctl border border-line bg-warn-soft px-3 py-2 text-xs text-warn" role="note">
          {warnings.slice(0, 3).map((w, i) => (
            <div key={i}>{w}</div>
          ))}
          {warnings.length > 3 && <div>… {warnings.length - 3} more</div>}
        </div>
      )}
      <div className="absolute bottom-3 left-1/2 z-20 flex -translate-x-1/2 items-center gap-1 rounded-ctl border border-line bg-raised p-1 shadow-float" role="tablist" aria-label="Sheets">
        {sheets.map((s, i) => {
          const current = s.id === sheet.id;
          return (
            <div key={s.id} className="flex items-center">
              <button
                type="button"
                role="tab"
                aria-selected={current}
                title="Double-click to rename"
                className={`h-7 rounded px-3 text-[13px] ${current ? 'bg-accent-soft font-semibold text-fg' : 'text-fg-muted hover:bg-hover'}`}
                onClick={() => {
                  store.setDrawingSheet(modelId, s.id);
                  store.setDrawingSelection(null);
                }}
                onDoubleClick={() => setDialog({ kind: 'rename', sheet: s.id, name: s.name ?? '' })}
              >
                {sheetLabel(s)}
              </button>
              {current && sheets.length > 1 && (
                <>
                  <button type="button" aria-label="Move sheet left" disabled={i === 0} className="rounded p-1 text-fg-muted hover:bg-hover disabled:opacity-40" onClick={() => void api.apply(modelId, [{ op: 'move_sheet', id: s.id, index: i - 1 }])}>
                    <ChevronLeft size={14} />
                  </button>
                  <button type="button" aria-label="Move sheet right" disabled={i === sheets.length - 1} className="rounded p-1 text-fg-muted hover:bg-hover disabled:opacity-40" onClick={() => void api.apply(modelId, [{ op: 'move_sheet', id: s.id, index: i + 1 }])}>
                    <ChevronRight size={14} />
                  </button>
                  <button type="button" aria-label="Delete sheet" className="rounded p-1 text-fg-muted hover:bg-hover" onClick={() => void deleteSheet(api, store, modelId, s.id)}>
                    <Trash2 size={14} />
                  </button>
                </>
              )}
            </div>
          );
        })}
        <button type="button" aria-label="Add sheet" className="rounded p-1 text-fg-muted hover:bg-hover" onClick={() => void addSheet(api, store, modelId)}>
          <Plus size={14} />
        </button>
      </div>
      {dialog?.kind === 'note' && (
        <NoteDialog
          onClose={() => setDialog(null)}
          onAdd={(text) => {
            store.setDrawingTool({ kind: 'select' });
            void api.apply(modelId, [{ op: 'add_annotation', annotation: { type: 'note', text, position: dialog.point, ...sheetMember(state, sheetId) } }], {
              label: 'Could not add the symbol',
            });
          }}
        />
      )}
      {dialog?.kind === 'symbol' && dialog.pick.symbol === 'datum' && (
        <DatumDialog
          initial={nextDatumLetter(state.document.annotations ?? [])}
          onClose={() => setDialog(null)}
          onAdd={(text) => symbolAdd({ type: 'datum', view: dialog.pick.view, refs: [dialog.pick.ref], text })}
        />
      )}
      {dialog?.kind === 'symbol' && dialog.pick.symbol === 'gdt' && (
        <GdtDialog
          onClose={() => setDialog(null)}
          onAdd={(r: GdtResult) => symbolAdd({ type: 'feature_control_frame', view: dialog.pick.view, refs: [dialog.pick.ref], ...r })}
        />
      )}
      {dialog?.kind === 'symbol' && dialog.pick.symbol === 'finish' && (
        <FinishDialog
          onClose={() => setDialog(null)}
          onAdd={(text, process) => symbolAdd({ type: 'surface_finish', view: dialog.pick.view, refs: [dialog.pick.ref], text, process })}
        />
      )}
      {dialog?.kind === 'rename' && (
        <RenameSheetDialog
          name={dialog.name}
          onClose={() => setDialog(null)}
          onRename={(name) => void api.apply(modelId, [{ op: 'update_sheet', sheet: dialog.sheet, patch: { name } }])}
        />
      )}
    </div>
  );
}

// Deletes a sheet; the previous one becomes current (the next one when the
// first was deleted).
export async function deleteSheet(
  api: { apply: (id: string, ops: unknown[], o?: { label?: string }) => Promise<boolean>; state: (id: string) => DrawingState | null },
  store: { setDrawingSheet: (m: string, s: string) => void },
  modelId: string,
  sheetId: string,
): Promise<void> {
  const before = api.state(modelId)?.sheets ?? [];
  const index = before.findIndex((s) => s.id === sheetId);
  if (!(await api.apply(modelId, [{ op: 'remove_sheet', id: sheetId }], { label: 'Could not delete the sheet' }))) return;
  const after = api.state(modelId)?.sheets ?? [];
  if (after.length === 0) return;
  const next = after[Math.max(0, Math.min(index - 1, after.length - 1))] ?? after[0];
  store.setDrawingSheet(modelId, index <= 0 ? after[0].id : next.id);
}
