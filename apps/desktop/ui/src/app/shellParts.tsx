// The one place where the pieces of the window that live in their own
// folders (title bar, ribbon and application commands, palette, About,
// licences, shortcut sheet, settings, recovery and unsaved-changes dialogs,
// the section panel, the assembly and drawing editors, the analysis panels) are plugged
// into the shell.
import { analysisParts } from '../analysis/shellWiring';
import { assemblyCommandList, assemblyControllerOf, assemblyDialog, assemblyEditors, assemblyLeftCover, assemblyLeftPane, assemblyToolPanel, assemblyWatch, AssemblyOverlay, mateEditorShown } from '../assembly/editor';
import { drawingParts } from '../drawing/drawingParts';
import { AboutDialog } from '../shell/commands/AboutDialog';
import { appCommands, type AppCommandContext } from '../shell/commands/appCommands';
import { CommandPalette } from '../shell/commands/CommandPalette';
import { LicensesDialog } from '../shell/commands/LicensesDialog';
import { Ribbon } from '../shell/commands/Ribbon';
import { ShortcutSheet } from '../shell/commands/ShortcutSheet';
import { TitleBar } from '../shell/commands/TitleBar';
import { RecoveryDialog } from '../shell/dialogs/RecoveryDialog';
import { SectionPanel } from '../shell/dialogs/SectionPanel';
import { SettingsDialog } from '../shell/dialogs/SettingsDialog';
import { UnsavedChangesDialog } from '../shell/dialogs/UnsavedChangesDialog';
import type { ShellContext, ShellParts } from '../shell/layout/shellTypes';
import { activeModel } from '../store/uiStore';
import { useEffect } from 'react';
import { useUi, useUiStore } from '../store/hooks';
import { installSketchLines } from '../part/FeatureTreeSketchLines';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import { shortcutLabel } from '../ui/format';
import { FeatureEditor } from '../part/FeatureEditor';
import '../part/dialogs/register';
import { SketchReadyPrompt } from '../part/FeatureEditorPrompt';
import { FeatureTree } from '../part/FeatureTree';
import { DeleteFeatureDialog, EmptyPartPanel, ExportDialog, requestFeatureDelete } from '../part/FeatureTreeDialogs';
import { isPartState } from '../part/partState';
import { partCommands } from '../part/partCommands';
import { PartInspectorSections, partToolPanel, ReferenceEditSync } from '../part/partPanels';
import { ReferenceHandles } from '../part/ReferenceHandles';
import { DirectEditHandle } from '../part/handles/DirectEditHandle';
import { ExtrudeCanvas } from '../part/handles/ExtrudeCanvas';
import type { NavPreset } from '../store/prefs';
import { hasCapability } from './modelSource';
import { addReferenceFromFile, canInsertReferenceImages } from './referenceInsert';
import { invokeCommand } from './modelSource';
import { log } from './ports';
import { canImportDxf, dxfImportDialog } from '../sketch/dxf/dxfShell';
import { sketchCommandList, sketchProviders, sketchViewportOverlay, sketchWatch } from '../sketch/sketchWiring';
import { SketchOverlaySlot, SketchPanelCover, sketchPanelShown } from '../sketch/sketchShellParts';
import { accountMenu, serviceCommands, serviceDialog, updateNotice, versionBlockedNotice } from '../shell/services/serviceParts';

// What the application commands read of the window, and their actions.
export function appCommandContext(ctx: ShellContext): AppCommandContext {
  const s = ctx.store.getState();
  const engine = ctx.engine;
  const services = serviceCommands(ctx);
  return {
    ready: engine !== null,
    busy: ctx.busy,
    models: s.models,
    activeModel: activeModel(s),
    recentFiles: ctx.recentFiles,
    displayMode: s.view.displayMode,
    projection: s.view.projection === 'persp' ? 'persp' : 'ortho',
    navPreset: s.view.navPreset as NavPreset,
    selectionFilter: s.selectionFilter,
    selectionCount: s.selection.length,
    touchMode: s.touchMode,
    leftOpen: ctx.leftOpen,
    rightOpen: ctx.rightOpen,
    sectionOn: s.section.enabled,
    silhouettes: s.prefs.silhouettes,
    renderOn: s.renderMode !== null,
    appearanceOn: ctx.toolPanel === 'appearance',
    ...(services.account ? { account: services.account } : {}),
    actions: {
      ...services.actions,
      open: (path) => void ctx.openFile(path),
      closeActive: () => {
        const id = ctx.store.getState().activeModelId;
        if (id) void ctx.closeModel(id);
      },
      closeAll: () => void ctx.closeAll(),
      setView: (view) => engine?.setView(view, { fit: true }),
      fit: () => engine?.fitAll(),
      setDisplayMode: (mode) => ctx.store.setView({ displayMode: mode }),
      setProjection: (projection) => ctx.store.setView({ projection }),
      toggleSection: ctx.toggleSection,
      toggleRender: ctx.toggleRender,
      openCapture: ctx.openCapture,
      setSilhouettes: (on) => ctx.store.setPrefs({ silhouettes: on }),
      togglePanel: (side) => (side === 'left' ? ctx.setLeftOpen(!ctx.leftOpen) : ctx.setRightOpen(!ctx.rightOpen)),
      toggleTouchMode: () => ctx.store.setTouchMode(!ctx.store.getState().touchMode),
      setNavPreset: (preset) => ctx.store.setView({ navPreset: preset }),
      setSelectionFilter: (filter) => ctx.store.setSelectionFilter(filter),
      clearSelection: () => engine?.clearSelection(),
      toggleShortcuts: () => ctx.openDialog(ctx.dialog === 'shortcuts' ? null : 'shortcuts'),
      togglePalette: () => ctx.setPaletteOpen(!ctx.paletteOpen),
      openSettings: (tab) => ctx.openDialog('preferences', tab),
      // The window's close request runs the close guard.
      quit: () => void invokeCommand('request_close').catch((e) => log('warn', `request_close: ${String(e)}`)),
      openLicenses: () => ctx.openDialog('licenses'),
      openAbout: () => ctx.openDialog('about'),
      openSurfacePanel: () => ctx.setToolPanel('surface'),
      toggleAppearance: () => ctx.setToolPanel(ctx.toolPanel === 'appearance' ? null : 'appearance'),
    },
  };
}

export const shellParts: ShellParts = {
  titleBar: (ctx) => (
    <TitleBar
      appName={ctx.appName}
      inset={ctx.titleBarInset}
      leftOpen={ctx.leftOpen}
      rightOpen={ctx.rightOpen}
      onTogglePanel={(side) => (side === 'left' ? ctx.setLeftOpen(!ctx.leftOpen) : ctx.setRightOpen(!ctx.rightOpen))}
      onOpenPalette={() => ctx.setPaletteOpen(true)}
      account={accountMenu(ctx)}
    />
  ),
  ribbon: (ctx) => {
    const s = ctx.store.getState();
    const active = activeModel(s);
    return analysisParts.withInspectBadge((inspectBadge) => (
      <Ribbon
        commands={ctx.registry.byId}
        recentFiles={ctx.recentFiles}
        openRecent={ctx.openRecent}
        clearRecent={ctx.clearRecent}
        navPreset={s.view.navPreset as NavPreset}
        setNavPreset={(p) => ctx.store.setView({ navPreset: p })}
        flags={{
          modelTab: hasCapability(ctx.source, 'part'),
          partActive: active?.kind === 'part',
          drawingTab: hasCapability(ctx.source, 'drawing') && active?.kind === 'drawing',
          drawingActive: active?.kind === 'drawing',
          assemblyTab: hasCapability(ctx.source, 'assembly'),
          assemblyActive: active?.kind === 'assembly',
          aiTab: ctx.aiIntegration !== undefined,
        }}
        inspectBadge={inspectBadge}
      />
    ));
  },
  palette: (ctx) =>
    ctx.paletteOpen ? <CommandPalette commands={ctx.registry.list} onClose={() => ctx.setPaletteOpen(false)} /> : null,
  unsavedQuestion: (ctx) => (ctx.question ? <UnsavedChangesDialog question={ctx.question} answer={ctx.answerQuestion} /> : null),
  toolPanel: (ctx) => (ctx.toolPanel === 'section' ? <SectionPanel viewer={ctx.engine} onClose={() => ctx.setToolPanel(null)} /> : (partToolPanel(ctx) ?? assemblyToolPanel(ctx) ?? analysisParts.toolPanel(ctx))),
  dialogs: (ctx) => {
    const close = () => ctx.openDialog(null);
    const s = ctx.store.getState();
    const recovery =
      ctx.recovery && ctx.recoveryOffer.length > 0 ? (
        <RecoveryDialog entries={ctx.recoveryOffer} port={ctx.recovery} load={ctx.loadSummary} onClose={() => ctx.setRecoveryOffer([])} />
      ) : null;
    return (
      <>
        {versionBlockedNotice(ctx)}
        {recovery}
        {dialogFor(ctx, close, s)}
        {ctx.part && <DeleteFeatureDialog controller={ctx.part} undoKey={undoKeyText(ctx)} />}
        {assemblyDialog(ctx)}
        {serviceDialog(ctx)}
      </>
    );
  },
  toastTop: updateNotice,
  appCommands: (ctx) => [...appCommands(appCommandContext(ctx)), ...analysisParts.commands(ctx)],
  partCommands: (ctx) => (ctx.part ? partCommands(partCommandContext(ctx)) : []),
  featureEdits: (ctx) => {
    const s = ctx.store.getState();
    const active = activeModel(s);
    const part = active?.kind === 'part' && ctx.part !== null;
    return {
      canRename: part && s.selectedFeatureId !== null,
      canDelete: part && (s.selectedFeatureId !== null || s.selection.some((i) => i.kind === 'body')),
      rename: () => ctx.store.requestRename(ctx.store.getState().selectedFeatureId),
      delete: () => requestFeatureDelete(ctx.store),
    };
  },
  leftPanel: (ctx) => (
    <>
      {assemblyLeftPane(ctx)}
      {drawingParts.leftPanel(ctx)}
      {ctx.part ? <PartLeftPanel ctx={ctx} /> : null}
    </>
  ),
  viewportOverlay: (ctx) => (
    <>
      {drawingParts.workspace(ctx)}
      {analysisParts.overlay(ctx)}
      {ctx.part ? (
        <>
          <EmptyPartPanel busy={ctx.busy} toolColumn={ctx.toolColumn} />
          <DirectEditHandle engine={ctx.engine} navigationTool={ctx.navigationTool} />
          <ReferenceEditSync ctx={ctx} />
          <ReferenceHandles engine={ctx.engine} />
          <ExtrudeCanvas engine={ctx.engine} />
          <SketchReadyPrompt extrudeKey={ctx.keymap.primary('part.feature.extrude') ?? null} />
        </>
      ) : null}
      <AssemblyOverlay ctx={ctx} />
      <SketchOverlaySlot ctx={ctx} />
      {sketchViewportOverlay(ctx)}
    </>
  ),
  assemblyCommands: assemblyCommandList,
  editors: (host) => assemblyEditors(host),
  leftCover: (ctx) => (sketchPanelShown(ctx.store.getState()) ? <SketchPanelCover ctx={ctx} /> : assemblyLeftCover(ctx)),
  leftCoverOpen: (s) => sketchPanelShown(s) || mateEditorShown(s),
  watch: (s) => `${assemblyWatch(s)}|${drawingParts.watch(s)}|${sketchWatch(s)}`,
  editorCommands: (ctx) => ({ drawing: drawingParts.commands(ctx), sketch: sketchCommandList(ctx) }),
  providers: (ctx, children) => sketchProviders(ctx, drawingParts.providers ? drawingParts.providers(ctx, children) : children),
  rightPane: drawingParts.rightPane,
  inspectorSections: (ctx) => (ctx.part ? <PartInspectorSections /> : null),
  openImage: (ctx, path) => addReferenceFromFile(ctx, path),
  saveModel: drawingParts.saveModel,
  appliesOnDrawingSheet: drawingParts.appliesOnDrawingSheet,
  drawingCounterpart: drawingParts.drawingCounterpart,
};

// The part commands' view of the window.
function partCommandContext(ctx: ShellContext) {
  const s = ctx.store.getState();
  const active = activeModel(s);
  const part = ctx.part!;
  const state = active ? s.parts[active.modelId] : undefined;
  const selected = isPartState(state) ? state.document.features.find((f) => f.id === s.selectedFeatureId) : undefined;
  const sketchId = s.sketchSession?.featureId ?? (selected?.type === 'sketch' ? selected.id : null);
  const activeId = () => ctx.store.getState().activeModelId;
  // While an assembly is active, saving, exporting and undo act on it.
  const asm = active?.kind === 'assembly' ? assemblyControllerOf(ctx) : null;
  return {
    ready: ctx.engine !== null,
    activePart: active?.kind === 'part',
    activeAssembly: active?.kind === 'assembly',
    activeImported: active?.kind === 'imported',
    canConvert: typeof ctx.source.convertToPart === 'function',
    canImportDxf: canImportDxf(ctx),
    canExportSketchDxf: typeof ctx.source.exportSketchDxf === 'function',
    canInsertImages: canInsertReferenceImages(ctx),
    parametersOpen: ctx.toolPanel === 'parameters',
    activeSketchId: sketchId ?? null,
    actions: {
      newPart: () => void part.newPart(),
      save: () => {
        const id = activeId();
        if (id) void ctx.saveModel(id);
      },
      saveAs: () => void (asm ? asm.saveAs(activeId()) : part.saveAs()),
      openExport: () => ctx.openDialog('export'),
      importDxf: () => ctx.openDialog('importDxf'),
      exportAs: (format: 'step' | 'stl' | '3mf' | 'obj') => void (asm ? asm.exportModel(format, activeId()) : part.exportModel(format)),
      exportSketchDxf: () => {
        const id = activeId();
        if (id && sketchId) void part.exportSketchDxf(id, sketchId);
      },
      undo: () => void (asm ? asm.undo(activeId()) : part.undo()),
      redo: () => void (asm ? asm.redo(activeId()) : part.redo()),
      toggleParameters: () => ctx.setToolPanel(ctx.toolPanel === 'parameters' ? null : 'parameters'),
      pickReference: () => void addReferenceFromFile(ctx),
      convert: () => {
        const id = activeId();
        if (id) void part.convertToPart(id);
      },
      openFeature: (type: string) => {
        const id = activeId();
        if (id) ctx.store.openFeatureEditor({ modelId: id, type });
      },
    },
  };
}

// The viewer draws the shown sketches of the open parts.
function SketchLinesSync({ engine }: { engine: ViewerEngine | null }) {
  const store = useUiStore();
  useEffect(() => (engine ? installSketchLines(store, engine) : undefined), [engine, store]);
  return null;
}

// The left pane's part surfaces: the open feature editor, else the active
// part's history.
function PartLeftPanel({ ctx }: { ctx: ShellContext }) {
  const editorOpen = useUi((s) => s.featureEditor !== null);
  const active = useUi(activeModel);
  const state = useUi((s) => (active ? s.parts[active.modelId] : undefined));
  if (editorOpen) return <FeatureEditor />;
  if (active?.kind !== 'part') return null;
  return (
    <FeatureTree
      modelId={active.modelId}
      state={isPartState(state) ? state : null}
      onHighlightBodies={(keys) => ctx.engine?.setSelection(keys.map((k) => ({ bodyId: k, kind: 'body' as const })))}
      parametersOpen={ctx.toolPanel === 'parameters'}
      onOpenParameters={() => ctx.setToolPanel(ctx.toolPanel === 'parameters' ? null : 'parameters')}
    />
  );
}

function dialogFor(ctx: ShellContext, close: () => void, s: ReturnType<ShellContext['store']['getState']>) {
  switch (ctx.dialog) {
    case 'preferences':
      return <SettingsDialog tab={ctx.settingsTab as never} commands={ctx.registry.list} onClose={close} />;
    case 'about':
      return (
        <AboutDialog
          appName={ctx.appName}
          info={ctx.appInfo}
          kernelName={ctx.kernelName}
          onOpenLicenses={ctx.loadLicences ? () => ctx.openDialog('licenses') : undefined}
          onClose={close}
        />
      );
    case 'licenses':
      return <LicensesDialog loader={ctx.loadLicences} onClose={close} />;
    case 'shortcuts':
      return (
        <ShortcutSheet
          commands={ctx.registry.list}
          keymap={ctx.keymap}
          navPreset={s.view.navPreset as NavPreset}
          gestures={s.prefs.mouseGestures}
          reverseWheel={s.prefs.reverseWheelZoom}
          onCustomize={() => ctx.openDialog('preferences', 'keyboard')}
          onClose={close}
        />
      );
    case 'export': {
      const m = activeModel(s);
      if (!m || !ctx.part) return null;
      const asm = m.kind === 'assembly' ? assemblyControllerOf(ctx) : null;
      return (
        <ExportDialog
          modelName={m.name}
          onClose={close}
          onChoose={(format) => void (asm ? asm.exportModel(format, m.modelId) : ctx.part?.exportModel(format, m.modelId))}
        />
      );
    }
    case 'importDxf':
      return dxfImportDialog(ctx, close);
    case 'newDrawing':
    case 'drawingExport':
      return drawingParts.dialog(ctx);
    default:
      return null;
  }
}

function undoKeyText(ctx: ShellContext): string | null {
  const spec = ctx.keymap.primary('edit.undo');
  return spec ? shortcutLabel(spec) : null;
}
