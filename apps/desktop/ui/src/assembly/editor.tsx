// The assembly editor in the window: the controller made once per shell,
// its commands, the pieces it puts into the shell's slots (browser above
// the model browser, mate editor over the left pane, the tool panels, the
// Insert component dialog) and the Move Component tool's wiring.
import { useEffect } from 'react';
import { hasCapability } from '../app/modelSource';
import type { EditorHost, KindEditor, ShellContext } from '../shell/layout/shellTypes';
import { loadedMessage, nextBodyColor } from '../shell/layout/modelLoading';
import { useUi } from '../store/hooks';
import { activeModel, bodyKey, type UiState } from '../store/uiStore';
import type { ModelSummary } from '../store/types';
import type { CommandRecord } from '../workbench/commands';
import { AssemblyBrowser } from './AssemblyBrowser';
import { AssemblyController } from './AssemblyController';
import { assemblyCommands } from './assemblyCommands';
import { AssemblyContext } from './context';
import { BomPanel, ExplodePanel, InsertDialog, InterferencePanel } from './panels';
import { MateEditor } from './MateEditor';
import { kMovePill, kMovePillEnd, moveComponentInterceptor } from './moveTool';
import { assemblyStateOf } from './types';

export const kMoveTool = 'asm.move';

export interface AssemblyEditor extends KindEditor {
  controller: AssemblyController;
}

export function makeAssemblyEditor(host: EditorHost): AssemblyEditor {
  const controller = new AssemblyController({
    store: host.store,
    source: host.source,
    engine: host.engine,
    nextColor: nextBodyColor,
    onSaved: host.onSaved,
  });
  return {
    kind: 'assembly',
    controller,
    async load(summary: ModelSummary) {
      const t0 = performance.now();
      await controller.attach(summary, { fit: true });
      const n = controller.state(summary.modelId)?.report.bodies.length ?? summary.bodies.length;
      host.store.setStatus({ state: 'ready', message: loadedMessage(summary.name, n, true), kernelMs: summary.loadMs ?? null, clientMs: performance.now() - t0 });
    },
    save: (modelId) => controller.save(modelId),
    rebuild: (modelId) => void controller.apply(modelId, [{ op: 'rebuild' }]),
    forget: (modelId) => {
      const engine = host.engine();
      for (const key of engine?.bodyIds() ?? []) if (key.startsWith(`${modelId}/`)) engine?.removeBody(key);
      controller.forget(modelId);
    },
    dispose: () => controller.dispose(),
  };
}

// The editors the shell makes: the assembly editor when the source offers
// assemblies.
export function assemblyEditors(host: EditorHost): KindEditor[] {
  return hasCapability(host.source, 'assembly') ? [makeAssemblyEditor(host)] : [];
}

export function assemblyControllerOf(ctx: Pick<ShellContext, 'editors'>): AssemblyController | null {
  const e = ctx.editors.find((x) => x.kind === 'assembly') as AssemblyEditor | undefined;
  return e?.controller ?? null;
}

function activeAssemblyId(s: Pick<UiState, 'models' | 'activeModelId'>): string | null {
  const m = activeModel(s);
  return m?.kind === 'assembly' ? m.modelId : null;
}

// The component `asm.fix` acts on: the selected one, else the component of
// the first selected reference on a body of the active assembly.
export function fixTarget(s: UiState): { id: string; fixed: boolean } | null {
  const id = activeAssemblyId(s);
  const state = assemblyStateOf(s.assemblies, id);
  if (!id || !state) return null;
  let cid = s.selectedComponentId;
  if (!cid || !state.document.components.some((c) => c.id === cid)) {
    cid = null;
    for (const item of s.selection) {
      const body = state.report.bodies.find((b) => bodyKey(id, b.bodyId) === item.bodyId);
      if (body?.componentId) {
        cid = body.componentId;
        break;
      }
    }
  }
  const doc = cid ? state.document.components.find((c) => c.id === cid) : undefined;
  return doc ? { id: doc.id, fixed: doc.fixed === true } : null;
}

export function assemblyCommandList(ctx: ShellContext): CommandRecord[] {
  const controller = assemblyControllerOf(ctx);
  if (!controller) return [];
  const s = ctx.store.getState();
  const id = activeAssemblyId(s);
  const toggle = (panel: 'bom' | 'interference' | 'explode') => () => {
    if (ctx.toolPanel === panel) {
      if (panel === 'explode' && id) controller.setExplode(id, 0);
      ctx.setToolPanel(null);
    } else {
      ctx.setToolPanel(panel);
    }
  };
  return assemblyCommands({
    ready: ctx.engine !== null,
    activeAssemblyId: id,
    selectedComponent: fixTarget(s),
    moveOn: ctx.editorTool === kMoveTool,
    bomOpen: ctx.toolPanel === 'bom',
    interferenceOpen: ctx.toolPanel === 'interference',
    explodeOpen: ctx.toolPanel === 'explode',
    actions: {
      newAssembly: () => void controller.newAssembly(),
      openInsert: () => ctx.openDialog('insert'),
      openMate: () => {
        if (id) ctx.store.openMateEditor({ modelId: id });
      },
      toggleMove: () => ctx.setEditorTool(ctx.editorTool === kMoveTool ? null : kMoveTool),
      setFixed: (cid, fixed) => {
        if (id) void controller.apply(id, [{ op: 'update_component', id: cid, patch: { fixed } }]);
      },
      rebuild: () => {
        if (id) void controller.apply(id, [{ op: 'rebuild' }]);
      },
      toggleBom: toggle('bom'),
      toggleInterference: toggle('interference'),
      toggleExplode: toggle('explode'),
    },
  });
}

// The assembly browser above the model browser while an assembly is active.
export function assemblyLeftPane(ctx: ShellContext) {
  const controller = assemblyControllerOf(ctx);
  const s = ctx.store.getState();
  const id = activeAssemblyId(s);
  if (!controller || !id) return null;
  const engine = ctx.engine;
  return (
    <AssemblyContext.Provider value={controller}>
      <AssemblyBrowser
        modelId={id}
        onHighlight={(keys) => {
          if (!engine) return;
          if (keys.length > 0) engine.setSelection(keys.map((k) => ({ bodyId: k, kind: 'body' })) as never);
          else if (ctx.store.getState().selection.some((r) => r.kind === 'body')) engine.clearSelection();
        }}
        onToggleBodies={(keys, visible) => {
          for (const k of keys) {
            engine?.setBodyVisible(k, visible);
            ctx.store.setBodyHidden(k, !visible);
          }
        }}
        onFitBodies={(keys) => {
          if (keys[0]) engine?.fitBody(keys[0]);
        }}
        onInsert={() => ctx.openDialog('insert')}
        onAddMate={() => ctx.store.openMateEditor({ modelId: id })}
      />
    </AssemblyContext.Provider>
  );
}

// Whether the mate editor is open for the active assembly whose state is
// loaded.
export function mateEditorShown(s: UiState): boolean {
  const id = activeAssemblyId(s);
  return s.mateEditor !== null && s.mateEditor.modelId === id && assemblyStateOf(s.assemblies, id) !== null;
}

// What the assembly commands read of the store.
export function assemblyWatch(s: UiState): string {
  const t = fixTarget(s);
  return t ? `${t.id}:${t.fixed}` : '';
}

// The mate editor over the left pane while it is open for the active
// assembly.
export function assemblyLeftCover(ctx: ShellContext) {
  const controller = assemblyControllerOf(ctx);
  const s = ctx.store.getState();
  const editor = s.mateEditor as { modelId: string; mateId?: string; type?: string } | null;
  if (!controller || !editor || !mateEditorShown(s)) return null;
  return (
    <AssemblyContext.Provider value={controller}>
      <MateEditor key={`${editor.modelId}:${editor.mateId ?? '+'}`} engine={ctx.engine} modelId={editor.modelId} mateId={editor.mateId} initialType={editor.type} />
    </AssemblyContext.Provider>
  );
}

export function assemblyToolPanel(ctx: ShellContext) {
  const controller = assemblyControllerOf(ctx);
  const id = activeAssemblyId(ctx.store.getState());
  if (!controller || !id) return null;
  const close = () => ctx.setToolPanel(null);
  let panel = null;
  if (ctx.toolPanel === 'bom') panel = <BomPanel key={id} modelId={id} onClose={close} />;
  else if (ctx.toolPanel === 'interference') panel = <InterferencePanel key={id} modelId={id} engine={ctx.engine} onClose={close} />;
  else if (ctx.toolPanel === 'explode') panel = <ExplodePanel key={id} modelId={id} onClose={close} />;
  return panel ? <AssemblyContext.Provider value={controller}>{panel}</AssemblyContext.Provider> : null;
}

export function assemblyDialog(ctx: ShellContext) {
  const controller = assemblyControllerOf(ctx);
  const id = activeAssemblyId(ctx.store.getState());
  if (!controller || !id || ctx.dialog !== 'insert') return null;
  return (
    <AssemblyContext.Provider value={controller}>
      <InsertDialog modelId={id} onClose={() => ctx.openDialog(null)} />
    </AssemblyContext.Provider>
  );
}

// Always mounted over the viewport: the Move Component tool (interceptor and
// pill) and the rules that end the assembly's tools when no assembly is
// active.
export function AssemblyOverlay({ ctx }: { ctx: ShellContext }) {
  const controller = assemblyControllerOf(ctx);
  const id = useUi(activeAssemblyId);
  const mateEditor = useUi((s) => s.mateEditor);
  const { engine, editorTool, setEditorTool, toolPanel, setToolPanel, store } = ctx;
  const moveOn = editorTool === kMoveTool;
  const mateHere = mateEditor !== null && mateEditor.modelId === id;

  useEffect(() => {
    if (id) return;
    if (moveOn) setEditorTool(null);
    if (toolPanel === 'bom' || toolPanel === 'interference' || toolPanel === 'explode') setToolPanel(null);
  }, [id, moveOn, toolPanel, setEditorTool, setToolPanel]);
  useEffect(() => {
    if (mateEditor && mateEditor.modelId !== id) store.closeMateEditor();
  }, [id, mateEditor, store]);
  useEffect(() => {
    if (!controller || !engine || !moveOn || !id || mateHere) return;
    const release = engine.input.setPointerInterceptor(moveComponentInterceptor(engine, controller, store, id));
    return () => {
      if (!engine.isDisposed()) release();
      controller.dragCancel();
    };
  }, [controller, engine, moveOn, id, mateHere, store]);

  if (!controller || !moveOn || !id) return null;
  return (
    <div className="pointer-events-none absolute left-1/2 top-3 z-20 -translate-x-1/2 rounded-full border border-line bg-surface px-3 py-1 text-xs text-fg shadow-pop" role="status" data-testid="move-pill">
      {kMovePill}
      <span className="text-fg-muted">{kMovePillEnd}</span>
    </div>
  );
}
