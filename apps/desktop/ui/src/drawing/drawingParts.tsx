// The drawing editor's pieces of the window: its controller (one per
// shell), commands, the sheet over the viewport, the tree and inspector in
// the side panes, its dialogs and saving.
import { useEffect, type ReactNode } from 'react';
import type { ShellContext, ShellParts } from '../shell/layout/shellTypes';
import { useUi } from '../store/hooks';
import { activeModel, type UiState, type UiStore } from '../store/uiStore';
import { appliesOnDrawingSheet, drawingCommands, drawingTwin } from './drawingCommands';
import { DrawingApiContext, DrawingController } from './drawingController';
import { ExportDrawingDialog, NewDrawingDialog } from './DrawingDialogs';
import { asDrawingState } from './drawingModel';
import { DrawingInspector } from './DrawingInspector';
import { DrawingTree } from './DrawingTree';
import { DrawingWorkspace } from './DrawingWorkspace';

const controllers = new WeakMap<UiStore, DrawingController>();

export function drawingControllerOf(ctx: ShellContext): DrawingController {
  let c = controllers.get(ctx.store);
  const port = { syncModels: () => ctx.syncModels(), onSaved: (p: string) => ctx.onSaved(p) };
  if (!c) {
    c = new DrawingController(ctx.source, ctx.store, port);
    controllers.set(ctx.store, c);
  } else {
    c.setShell(port);
  }
  return c;
}

function DrawingProvider({ controller, store, children }: { controller: DrawingController; store: UiStore; children: ReactNode }) {
  useEffect(() => controller.install(), [controller]);
  // A change of the active model returns the tool to select and clears the
  // drawing selection.
  useEffect(() => {
    let last = store.getState().activeModelId;
    return store.subscribe(() => {
      const now = store.getState().activeModelId;
      if (now === last) return;
      last = now;
      const s = store.getState();
      if ((s.drawingTool as { kind: string }).kind !== 'select') store.setDrawingTool({ kind: 'select' });
      if (s.drawingSelection !== null) store.setDrawingSelection(null);
    });
  }, [store]);
  return <DrawingApiContext.Provider value={controller}>{children}</DrawingApiContext.Provider>;
}

function ActiveDrawing({ children }: { children: (modelId: string) => ReactNode }) {
  const id = useUi((s) => {
    const m = activeModel(s);
    return m?.kind === 'drawing' ? m.modelId : null;
  });
  return id ? <>{children(id)}</> : null;
}

function activeDrawingId(ctx: ShellContext): string | null {
  const m = activeModel(ctx.store.getState());
  return m?.kind === 'drawing' ? m.modelId : null;
}

export function drawingDialog(ctx: ShellContext): ReactNode {
  const controller = drawingControllerOf(ctx);
  const close = () => ctx.openDialog(null);
  if (ctx.dialog === 'newDrawing') {
    const source = controller.newDrawingSource();
    if (!source) return null;
    return (
      <NewDrawingDialog
        sourceName={source.name}
        sourceId={source.modelId}
        assembly={source.kind === 'assembly'}
        onClose={close}
        onCreate={(request) => void controller.newDrawing(request)}
      />
    );
  }
  if (ctx.dialog === 'drawingExport') {
    const id = activeDrawingId(ctx);
    if (!id) return null;
    const state = asDrawingState(ctx.store.getState().drawings[id]);
    const name = state?.document.name ?? ctx.store.getState().models.find((m) => m.modelId === id)?.name ?? 'drawing';
    return <ExportDrawingDialog name={name} onClose={close} onExport={(f) => void controller.exportDrawing(id, f)} />;
  }
  return null;
}

export const drawingParts: Pick<ShellParts, 'providers' | 'rightPane' | 'saveModel' | 'appliesOnDrawingSheet' | 'drawingCounterpart'> & {
  // The sheet over the viewport and the tree at the top of the left pane,
  // while a drawing is active.
  workspace: (ctx: ShellContext) => ReactNode;
  leftPanel: (ctx: ShellContext) => ReactNode;
  commands: (ctx: ShellContext) => ReturnType<typeof drawingCommands>;
  dialog: typeof drawingDialog;
  // What the drawing commands read of the store: the shell builds them
  // again when it changes.
  watch: (state: UiState) => string;
} = {
  providers: (ctx, children) => (
    <DrawingProvider controller={drawingControllerOf(ctx)} store={ctx.store}>
      {children}
    </DrawingProvider>
  ),
  workspace: () => <ActiveDrawing>{(id) => <DrawingWorkspace key={id} modelId={id} />}</ActiveDrawing>,
  leftPanel: () => <ActiveDrawing>{(id) => <DrawingTree modelId={id} />}</ActiveDrawing>,
  rightPane: (ctx) =>
    activeDrawingId(ctx) ? <ActiveDrawing>{(id) => <DrawingInspector modelId={id} onCollapse={() => ctx.setRightOpen(false)} />}</ActiveDrawing> : null,
  saveModel: (ctx, modelId) => {
    const m = ctx.store.getState().models.find((x) => x.modelId === modelId);
    const controller = drawingControllerOf(ctx);
    return m?.kind === 'drawing' && controller.enabled ? controller.save(modelId) : undefined;
  },
  appliesOnDrawingSheet,
  drawingCounterpart: drawingTwin,
  commands: (ctx) =>
    drawingCommands({
      controller: drawingControllerOf(ctx),
      store: ctx.store,
      ready: ctx.engine !== null && !ctx.busy,
      openDialog: (d) => ctx.openDialog(d),
      openRightPanel: () => ctx.setRightOpen(true),
    }),
  dialog: drawingDialog,
  watch: (s) => {
    const m = activeModel(s);
    if (m?.kind !== 'drawing') return '';
    const st = asDrawingState(s.drawings[m.modelId]);
    return JSON.stringify([s.drawingTool, s.drawingSelection, s.drawingSheet[m.modelId] ?? '', st?.sourceKind ?? '', st ? 1 : 0]);
  },
};
