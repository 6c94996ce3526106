// The sketcher in the window: the session host around the shell (so the
// overlay in the viewport and the panel in the left pane read the same
// session), its confirm pair, and the sketch commands of the registry,
// which act on the open session and are hidden while none is open.
import type { ReactNode } from 'react';
import { useUi, useUiStore } from '../store/hooks';
import { splitBodyKey } from '../store/uiStore';
import { Button } from '../ui/primitives';
import type { ShellContext } from '../shell/layout/shellTypes';
import type { UiState } from '../store/uiStore';
import { useConfirmTarget } from '../ui/ConfirmCorner';
import type { CommandRecord } from '../workbench/commands';
import { type SketchTool, sketchCommands } from '../workbench/navigationCommands';
import { setSketchSessionOf, SketchSessionProvider, sketchSessionOf } from './session';
import { useSketchEditing } from './useSketchEditing';

function SketchSessionHost({ ctx, children }: { ctx: ShellContext; children: ReactNode }) {
  const value = useSketchEditing(ctx.engine, ctx.part, ctx.store);
  setSketchSessionOf(ctx.store, value);
  useConfirmTarget(
    value
      ? { label: value.title, kind: 'sketch', enterCommits: false, busy: value.committing, ok: () => void value.commit(), cancel: value.cancel }
      : null,
  );
  return <SketchSessionProvider value={value}>{children}</SketchSessionProvider>;
}

// "Sketch on face": while exactly one planar face of a part is selected and
// no sketch or feature editor is open; the new sketch lies on that face.
function SketchOnFaceButton({ ctx }: { ctx: ShellContext }) {
  const store = useUiStore();
  const selection = useUi((s) => s.selection);
  const busy = useUi((s) => s.sketchSession !== null || s.featureEditor !== null);
  const models = useUi((s) => s.models);
  if (busy || selection.length !== 1 || selection[0].kind !== 'face' || !ctx.engine) return null;
  const face = selection[0];
  const { modelId } = splitBodyKey(face.bodyId);
  if (models.find((m) => m.modelId === modelId)?.kind !== 'part') return null;
  const sample = ctx.engine.getFaceSample({ bodyId: face.bodyId, kind: 'face', id: face.id ?? 0 });
  if (!sample?.planar) return null;
  const start = () => {
    store.setActiveModel(modelId);
    store.openFeatureEditor({ modelId, type: 'sketch' });
  };
  return (
    <div className="pointer-events-none absolute inset-x-0 top-3 z-10 flex justify-center">
      <Button className="pointer-events-auto" onClick={start}>
        Sketch on face
      </Button>
    </div>
  );
}

export function sketchViewportOverlay(ctx: ShellContext): ReactNode {
  return ctx.part ? <SketchOnFaceButton ctx={ctx} /> : null;
}

export function sketchProviders(ctx: ShellContext, children: ReactNode): ReactNode {
  return <SketchSessionHost ctx={ctx}>{children}</SketchSessionHost>;
}

export const sketchWatch = (s: UiState): string => (s.sketchSession ? `sketch:${s.sketchSession.modelId}:${s.sketchSession.featureId ?? ''}` : '');

export function sketchCommandList(ctx: ShellContext): CommandRecord[] {
  const session = () => sketchSessionOf(ctx.store);
  const editor = () => session()?.controller ?? null;
  const s = ctx.store.getState();
  const open = s.sketchSession !== null;
  const tool = editor()?.getState().tool.tool ?? null;
  return sketchCommands({
    sketching: open,
    tool: tool as SketchTool | null,
    actions: {
      setTool: (t) => editor()?.setTool(t),
      finishShape: () => editor()?.finishTool(),
      toggleConstruction: () => editor()?.toggleConstruction(),
      undo: () => editor()?.undo(),
      redo: () => editor()?.redo(),
      deleteSelection: () => void editor()?.deleteSelection(),
      commit: () => void session()?.commit(),
      cancel: () => session()?.cancel(),
      escape: () => editor()?.escape(),
    },
  });
}
