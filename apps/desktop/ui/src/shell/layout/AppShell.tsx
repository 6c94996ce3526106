// The workbench window: title bar, ribbon, model browser, 3D viewport,
// inspector, status bar, toasts and dialogs; the open, load and close
// flows; the polling of long opens; the command list that the ribbon,
// palette, keys and native menu run.
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { isCancelled, isReferenceImagePath, type ModelSource, type OpenEvent } from '../../app/modelSource';
import type { OpenFunction } from '../../app/openQueue';
import type { AiIntegration } from '../../app/ports';
import { effectiveTheme, installThemeSync, PreferencesSync, type PreferencesPort } from '../bridge/preferences';
import {
  closeAllAsking,
  closeModelAsking,
  type CloseFlowDeps,
  type CloseGuardPort,
  RecoveryAutosave,
  type RecoveryEntry,
  type RecoveryPort,
  runCloseGuard,
} from '../bridge/recovery';
import { errorText } from '../../lib/errors';
import { useKeymap, useUi, useUiStore } from '../../store/hooks';
import { activeModel, bodyKey, isModelDirty, isVersionBlocked, type ToastInput, type UiStore } from '../../store/uiStore';
import type { ModelSummary } from '../../store/types';
import { baseName } from '../../ui/format';
import type { RecentFile } from '../../ui/recentFiles';
import { ConfirmCorner, confirmTargets } from '../../ui/ConfirmCorner';
import { TooltipLayer } from '../../ui/Tooltip';
import { CaptureDialog, RenderBar } from '../../viewer/RenderBar';
import { kRenderDefaults, mergeRenderSettings, type RenderSettings } from '../../viewer/renderSettings';
import { markSoftwareRendering } from '../../viewer/softwareRendering';
import { DropOverlay, StartPage } from '../../viewer/StartPage';
import { Viewport } from '../../viewer/Viewport';
import type { ViewerEngine } from '../../viewer/ViewerEngine';
import {
  buildRegistry,
  type CommandRecord,
  type CommandRegistry,
  CommandRunner,
  installKeyboardDispatcher,
  menuAccelerators,
  isTextField,
  runMenuItem,
} from '../../workbench/commands';
import { navigationCommands } from '../../workbench/navigationCommands';
import { MeasureProvider } from '../../analysis/shellWiring';
import { ModelBrowser } from '../browser/ModelBrowser';
import { InspectorPanel } from '../inspector/InspectorPanel';
import { StatusBar } from '../status/StatusBar';
import { ToastStack } from '../status/ToastStack';
import { importWarningsToast, loadBodies, loadedMessage, nextBodyColor, removeBodies } from './modelLoading';
import { PartController } from '../../part/PartController';
import { PartControllerProvider } from '../../part/PartContext';
import { clampPaneWidth, kDialogPaneWidth, kHandleWidth, kHandleWidthTouch, kLeftPaneDefault, kRightPaneDefault } from './panes';
import { PlainQuestion, PlainRibbon, PlainTitleBar } from './placeholders';
import { OperationCards } from './OperationCards';
import { axisSection, installSectionSync, modelsBox } from '../dialogs/SectionPanel';
import { installThreadLines } from './threadLines';
import { installTouchAutomation } from './touchMode';
import { NavigationChips, pointerActions, pointerAnchor, useNavigationState, useWorkbenchPopups } from './workbenchPopups';
import type { ShellServices } from '../services/services';
import type { AiStatus, AppInfo, KindEditor, ShellContext, ShellDialog, ShellParts, ToolPanel, UnsavedAnswer, UnsavedQuestion } from './shellTypes';

export interface AppShellProps {
  source: ModelSource;
  title: string;
  titleBarInset?: number;
  kernelName?: string | null;
  aiStatus?: AiStatus;
  aiIntegration?: AiIntegration;
  appInfo?: AppInfo | null;
  loadLicences?: () => Promise<string>;
  preferences?: PreferencesPort;
  recovery?: RecoveryPort;
  closeGuard?: CloseGuardPort;
  recentFiles?: readonly RecentFile[];
  onOpenRecent?: (path: string) => void;
  onRemoveRecent?: (path: string) => void;
  onClearRecent?: () => void;
  fullScreen?: boolean;
  onToggleFullScreen?: () => void;
  dragActive?: boolean;
  services?: ShellServices;
  autoOpen?: string;
  parts?: ShellParts;
  onEngine?: (engine: ViewerEngine) => void;
  // The viewport could not start: the window works on without 3D.
  onViewerFailure?: (message: string) => void;
  onOpenFunction?: (open: OpenFunction) => void;
  onCommandRunner?: (run: (menuId: string) => boolean) => void;
  onAccelerators?: (accelerators: Record<string, string | null>) => void;
  onModelOpened?: (summary: ModelSummary) => void;
  onSaved?: (path: string) => void;
  // Menu ids the runner leaves to the host (check_updates, website, …).
  onHostAction?: (action: string) => void;
}

const kNoAi: AiStatus = { available: false, connectedClients: 0 };

interface OpenProgress {
  name: string | null;
}

export function AppShell(props: AppShellProps) {
  const store = useUiStore();
  const { source } = props;
  const parts = props.parts ?? {};
  const partsRef = useRef(parts);
  partsRef.current = parts;
  const shellRef = useRef<ShellContext | null>(null);
  const models = useUi((s) => s.models);
  const active = useUi(activeModel);
  const dirty = useUi((s) => (active ? isModelDirty(s, active) : false));
  const touch = useUi((s) => s.touchMode);
  const blocked = useUi(isVersionBlocked);
  const prefs = useUi((s) => s.prefs);
  const selectionCount = useUi((s) => s.selection.length);
  const selectionFilter = useUi((s) => s.selectionFilter);
  const coverOpen = useUi((s) => props.parts?.leftCoverOpen?.(s) ?? false);
  useUi((s) => props.parts?.watch?.(s) ?? '');

  const [engine, setEngine] = useState<ViewerEngine | null>(null);
  const engineRef = useRef<ViewerEngine | null>(null);
  const [opening, setOpening] = useState<OpenProgress | null>(null);
  const openingRef = useRef(false);
  const [leftOpen, setLeftOpen] = useState(true);
  const [rightOpen, setRightOpen] = useState(true);
  const [leftWidth, setLeftWidth] = useState(kLeftPaneDefault);
  const [rightWidth, setRightWidth] = useState(kRightPaneDefault);
  const [toolPanel, setToolPanel] = useState<ToolPanel | null>(null);
  const [toolColumn, setToolColumn] = useState<HTMLDivElement | null>(null);
  const [dialog, setDialog] = useState<ShellDialog | null>(null);
  const [settingsTab, setSettingsTab] = useState('general');
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [question, setQuestion] = useState<UnsavedQuestion | null>(null);
  const answerRef = useRef<((a: UnsavedAnswer) => void) | null>(null);
  const [recoveryOffer, setRecoveryOffer] = useState<readonly RecoveryEntry[]>([]);
  const [openOps, setOpenOps] = useState<ReadonlyMap<string, string>>(new Map());
  const openStarted = useRef(0);
  const mainRow = useRef<HTMLDivElement>(null);
  const leftPane = useRef<HTMLElement>(null);
  const rightPane = useRef<HTMLElement>(null);
  const [scope, setScope] = useState<HTMLElement | null>(null);
  const callbacks = useRef(props);
  callbacks.current = props;
  const editorOpen = useUi((s) => s.featureEditor !== null);
  const sketching = useUi((s) => s.sketchSession !== null);

  // The one part controller of the window: every part surface edits
  // through it; it follows the parts other parties change.
  const partController = useMemo(
    () =>
      new PartController({
        source,
        store,
        nextColor: nextBodyColor,
        onSavedInternal: (id) => autosaveForget.current(id),
        onPartSaved: (_summary, path) => callbacks.current.onSaved?.(path),
      }),
    // autosaveForget is a ref declared below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [source, store],
  );
  useEffect(() => {
    partController.start();
    return () => partController.dispose();
  }, [partController]);
  useEffect(() => partController.setViewer(engine), [partController, engine]);
  const [editorTool, setEditorTool] = useState<string | null>(null);
  const [editors, setEditors] = useState<readonly KindEditor[]>([]);
  const editorsRef = useRef<readonly KindEditor[]>([]);
  const editorFor = (kind: string) => editorsRef.current.find((e) => e.kind === kind);
  useEffect(() => {
    const list = parts.editors?.({ store, source, engine: () => engineRef.current, onSaved: (p) => callbacks.current.onSaved?.(p) }) ?? [];
    editorsRef.current = list;
    setEditors(list);
    return () => {
      editorsRef.current = [];
      for (const e of list) e.dispose();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, source]);

  const windowTitle = active ? `${dirty ? '• ' : ''}${active.name} — ${props.title}` : props.title;
  useEffect(() => {
    document.title = windowTitle;
  }, [windowTitle]);
  // The theme attribute follows the preference; the viewer follows the
  // attribute (or the system scheme).
  useEffect(() => (engine ? installThemeSync(store, (t) => engine.setTheme(t)) : undefined), [engine, store]);

  // --- loading and the flows ---

  const showModel = useCallback(
    async (summary: ModelSummary) => {
      const e = engineRef.current;
      if (!e) return;
      const editor = editorFor(summary.kind);
      if (editor) {
        store.addModel(summary);
        await editor.load(summary);
        return;
      }
      const t0 = performance.now();
      // A model opened into an empty view is shown at its fit from its
      // first frame: a camera move from the empty view's framing shows
      // nothing the user was looking at, and without a GPU each frame of it
      // redraws every body (0.2-0.3 s a frame on one core for 500 bodies,
      // several frames before the view came to rest). Beside other bodies
      // the view still moves to the new fit.
      const intoEmptyView = e.bodyIds().length === 0;
      const result = await loadBodies(summary, source, e, store, () => engineRef.current !== e);
      if (result === 'disposed') return;
      if (summary.kind === 'part') await partController.attachPart(summary);
      store.addModel(summary);
      store.setStatus({
        state: 'ready',
        message: loadedMessage(summary.name, summary.bodies.length),
        kernelMs: summary.loadMs ?? null,
        clientMs: performance.now() - t0,
      });
      if (summary.kind === 'drawing') {
        const previous = summary.modelId;
        await syncModels();
        store.setActiveModel(previous);
      } else {
        e.fitAll(!intoEmptyView);
      }
    },
    // syncModels is defined below through a ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [source, store, partController],
  );

  // One load for each model. The start-up list, an open from the page, an
  // open by another client and the model list's sync each find models to
  // show; a model that one of them is still loading, or has shown, is not
  // loaded again by another (a start-up list answered after a second
  // launch's open had fetched and loaded all the file's bodies a second
  // time over the first).
  const loadsInFlight = useRef(new Map<string, Promise<void>>());
  const loadSummary = useCallback(
    (summary: ModelSummary): Promise<void> => {
      const running = loadsInFlight.current.get(summary.modelId);
      if (running) return running;
      if (store.getState().models.some((m) => m.modelId === summary.modelId)) return Promise.resolve();
      const load = showModel(summary).finally(() => loadsInFlight.current.delete(summary.modelId));
      loadsInFlight.current.set(summary.modelId, load);
      return load;
    },
    [store, showModel],
  );

  const syncModelsRef = useRef<() => Promise<void>>(async () => undefined);
  const syncModels = () => syncModelsRef.current();
  syncModelsRef.current = async () => {
    const previous = store.getState().activeModelId;
    let loaded = false;
    try {
      const list = await source.listModels();
      for (const m of list) {
        if (store.getState().models.some((x) => x.modelId === m.modelId)) continue;
        await loadSummary(m);
        loaded = true;
      }
    } catch {
      // Failures are ignored: the models stay as they are.
    }
    if (loaded) store.setActiveModel(previous);
  };

  const openFile: OpenFunction = useCallback(
    async (path?: string) => {
      const openImage = partsRef.current.openImage;
      if (path && openImage && isReferenceImagePath(path) && shellRef.current) return openImage(shellRef.current, path);
      if (!engineRef.current || openingRef.current) return;
      openingRef.current = true;
      openStarted.current = performance.now();
      let name = path ? baseName(path) : null;
      setOpening({ name });
      try {
        // The file is chosen first, so that its name is shown while it
        // opens and named when it cannot be opened.
        if (!path && source.pickModelFile) {
          path = await source.pickModelFile();
          name = baseName(path);
          setOpening({ name });
        }
        store.setStatus({ state: 'loading', message: name ? `Opening ${name}…` : 'Opening…', kernelMs: null, clientMs: null });
        const summary = await source.openFile(path);
        // A file that is open already comes back as that model: it is
        // brought forward, not loaded a second time.
        if (store.getState().models.some((m) => m.modelId === summary.modelId)) {
          store.setActiveModel(summary.modelId);
          const message = `${summary.name} is already open`;
          store.setStatus({ state: 'idle', message, kernelMs: null, clientMs: null });
          store.pushToast({ kind: 'info', title: message, message: 'It is the active model now; close it first to read the file again.', timeoutMs: 4000 });
          callbacks.current.onModelOpened?.(summary);
          return;
        }
        await loadSummary(summary);
        if (summary.kind !== 'part' && summary.kind !== 'assembly') {
          const t = importWarningsToast(summary);
          if (t) store.pushToast(t);
        }
        callbacks.current.onModelOpened?.(summary);
      } catch (e) {
        if (isCancelled(e)) {
          store.setStatus({ state: 'idle', message: 'Ready', kernelMs: null, clientMs: null });
        } else {
          const text = errorText(e);
          store.setStatus({ state: 'error', message: name ? `Open failed: ${name}: ${text}` : `Open failed: ${text}`, kernelMs: null, clientMs: null });
          store.pushToast({ kind: 'error', title: name ? `Could not open ${name}` : 'Could not open the file', message: text });
        }
      } finally {
        openingRef.current = false;
        setOpening(null);
      }
    },
    [source, store, loadSummary],
  );

  useEffect(() => {
    props.onOpenFunction?.(openFile);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [openFile]);

  const closeModelNow = useCallback(
    async (modelId: string): Promise<boolean> => {
      const m = store.getState().models.find((x) => x.modelId === modelId);
      if (!m) return true;
      try {
        await source.closeModel(modelId);
      } catch (e) {
        const text = errorText(e);
        store.setStatus({ state: 'error', message: `Close failed: ${text}`, kernelMs: null, clientMs: null });
        store.pushToast({ kind: 'error', title: `Could not close ${m.name}`, message: text });
        return false;
      }
      removeBodies(m, engineRef.current);
      store.removeModel(modelId);
      editorFor(m.kind)?.forget?.(modelId);
      autosaveForget.current(modelId);
      store.setStatus({ state: 'idle', message: `Closed ${m.name}`, kernelMs: null, clientMs: null });
      return true;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [source, store, props.recovery],
  );

  // Forgets a model's autosave entry and removes its recovery snapshot.
  const autosaveForget = useRef<(modelId: string) => void>((id) => void props.recovery?.remove(id).catch(() => undefined));

  const ask = useCallback(
    (q: UnsavedQuestion) =>
      new Promise<UnsavedAnswer>((resolve) => {
        answerRef.current?.('cancel');
        answerRef.current = resolve;
        setQuestion(q);
      }),
    [],
  );
  const answerQuestion = useCallback((a: UnsavedAnswer) => {
    const r = answerRef.current;
    answerRef.current = null;
    setQuestion(null);
    r?.(a);
  }, []);

  const saveModel = useCallback(
    async (modelId: string): Promise<boolean> => {
      const m = store.getState().models.find((x) => x.modelId === modelId);
      if (!m) return false;
      if (m.kind === 'part' && partController.enabled) return partController.save(modelId);
      const editor = editorFor(m.kind);
      if (editor?.save) {
        const saved = await editor.save(modelId);
        if (saved) autosaveForget.current(modelId);
        return saved;
      }
      const own = shellRef.current ? partsRef.current.saveModel?.(shellRef.current, modelId) : undefined;
      if (own) return own;
      try {
        const suggestion = m.sourcePath || `${m.name}`;
        let reply: unknown;
        if (m.kind === 'assembly' && source.saveAssembly) reply = await source.saveAssembly(modelId, null);
        else if (m.kind === 'drawing' && source.saveDrawing) reply = await source.saveDrawing(modelId, null);
        else if (m.kind === 'part' && source.savePart) reply = await source.savePart(modelId, null, suggestion);
        else return false;
        const saved = (reply ?? {}) as { path?: string; revision?: number };
        store.markSaved(modelId, typeof saved.revision === 'number' ? saved.revision : (m.revision ?? 0));
        autosaveForget.current(modelId);
        if (typeof saved.path === 'string') callbacks.current.onSaved?.(saved.path);
        return true;
      } catch (e) {
        if (!isCancelled(e)) store.pushToast({ kind: 'error', title: `Could not save ${m.name}`, message: errorText(e) });
        return false;
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [source, store, props.recovery, partController],
  );

  const closeDeps = (): CloseFlowDeps => ({ store, ask, save: (m) => saveModel(m.modelId) });
  const closeModel = useCallback(
    async (modelId: string): Promise<boolean> => {
      const m = store.getState().models.find((x) => x.modelId === modelId);
      if (!m) return true;
      return closeModelAsking(closeDeps(), m, (x) => closeModelNow(x.modelId));
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [ask, closeModelNow, saveModel, store],
  );

  const closeAll = useCallback(
    () => closeAllAsking(closeDeps(), (x) => closeModelNow(x.modelId)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [ask, closeModelNow, saveModel, store],
  );

  // --- preferences, autosave and the close guard, for the shell's life ---
  useEffect(() => {
    if (!props.preferences) return;
    const sync = new PreferencesSync(store, props.preferences);
    void sync.start();
    return () => sync.dispose();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store]);
  useEffect(() => {
    const port = props.recovery;
    if (!port) return;
    const autosave = new RecoveryAutosave(store, port);
    autosaveForget.current = (id) => autosave.forget(id);
    return () => {
      autosave.dispose();
      autosaveForget.current = (id) => void port.remove(id).catch(() => undefined);
    };
  }, [store, props.recovery]);
  const closeDepsRef = useRef(closeDeps);
  closeDepsRef.current = closeDeps;
  useEffect(() => {
    const guard = props.closeGuard;
    if (!guard) return;
    return guard.subscribe(() => void runCloseGuard(closeDepsRef.current(), guard));
  }, [props.closeGuard]);

  // --- models opened by others (the control server) ---
  const othersChain = useRef<Promise<unknown>>(Promise.resolve());
  useEffect(() => {
    if (!source.onOpenEvent) return;
    return source.onOpenEvent((ev: OpenEvent) => {
      const id = typeof ev.operationId === 'string' ? ev.operationId : '';
      const name = typeof ev.path === 'string' ? baseName(ev.path) : (ev.name ?? '');
      if (ev.phase === 'started') {
        setOpenOps((m) => new Map(m).set(id, name));
        store.setStatus({ state: 'loading', message: `Opening ${name}…`, kernelMs: null, clientMs: null });
        return;
      }
      setOpenOps((m) => {
        const next = new Map(m);
        next.delete(id);
        return next;
      });
      if (ev.ok && typeof ev.modelId === 'string') {
        const modelId = ev.modelId;
        othersChain.current = othersChain.current.then(async () => {
          if (store.getState().models.some((x) => x.modelId === modelId)) return;
          try {
            const list = await source.listModels();
            const summary = list.find((x) => x.modelId === modelId);
            if (!summary) return;
            await loadSummary(summary);
            const t = importWarningsToast(summary);
            if (t && summary.kind !== 'part' && summary.kind !== 'assembly') store.pushToast(t);
            callbacks.current.onModelOpened?.(summary);
          } catch (e) {
            store.pushToast({ kind: 'error', title: `Could not open ${name}`, message: errorText(e) });
          }
        });
      } else if (ev.code === 'cancelled') {
        store.setStatus({ state: 'idle', message: 'Ready', kernelMs: null, clientMs: null });
      } else {
        const text = typeof ev.error === 'string' ? ev.error : 'unknown error';
        store.setStatus({ state: 'error', message: `Open failed: ${text}`, kernelMs: null, clientMs: null });
        store.pushToast({ kind: 'error', title: `Could not open ${name}`, message: text });
      }
    });
  }, [source, store, loadSummary]);

  // --- start of the workbench, once the viewport exists ---
  const started = useRef(false);
  useEffect(() => {
    if (!engine || started.current) return;
    started.current = true;
    void (async () => {
      try {
        const list = await source.listModels();
        for (const m of list) await loadSummary(m);
        if (list.length === 0 && props.autoOpen) await openFile(props.autoOpen);
        if (props.recovery) {
          const entries = await props.recovery.list();
          if (Array.isArray(entries) && entries.length > 0) setRecoveryOffer(entries);
        }
      } catch (e) {
        const text = errorText(e);
        store.setStatus({ state: 'error', message: text, kernelMs: null, clientMs: null });
        store.pushToast({ kind: 'error', title: 'Could not restore open models', message: text });
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [engine]);

  // --- the viewer's wiring ---
  useEffect(() => {
    if (!engine) return;
    const offs = [
      engine.on('selectionchange', (refs) => store.setSelection(refs.map((r) => ({ ...r })) as never)),
      engine.on('hover', (ref) => store.setHover(ref ? ({ ...ref } as never) : null)),
      engine.on('bodieschange', () => store.setStats(engine.getStats())),
    ];
    return () => offs.forEach((off) => off());
  }, [engine, store]);
  const displayMode = useUi((s) => s.view.displayMode);
  const projection = useUi((s) => s.view.projection);
  const navPreset = useUi((s) => s.view.navPreset);
  useEffect(() => engine?.setDisplayMode(displayMode), [engine, displayMode]);
  useEffect(() => engine?.setProjection(projection === 'ortho' ? 'ortho' : 'persp'), [engine, projection]);
  useEffect(() => engine?.setNavPreset(navPreset as never), [engine, navPreset]);
  useEffect(() => engine?.setSelectionFilter(selectionFilter), [engine, selectionFilter]);
  useEffect(() => engine?.setTouchMode(touch), [engine, touch]);
  useEffect(() => installTouchAutomation(store, window), [store]);
  useEffect(() => engine?.setSilhouettes(prefs.silhouettes), [engine, prefs.silhouettes]);
  useEffect(() => engine?.setViewTransition(prefs.viewTransition), [engine, prefs.viewTransition]);

  // The store's section plane is the viewer's; it ends with the last model.
  useEffect(() => (engine ? installSectionSync(store, engine) : undefined), [engine, store]);
  // Its handle shows only while the section panel is open; closing the
  // panel keeps the section.
  useEffect(() => engine?.setSectionHandleVisible(toolPanel === 'section'), [engine, toolPanel]);
  useEffect(() => {
    if (models.length > 0) return;
    if (store.getState().section.enabled) store.setSection({ enabled: false });
    setToolPanel(null);
  }, [models.length, store]);

  // The render view: the store holds its settings while it is on; turning
  // it off keeps them for the next time. It ends with the last model, and
  // Escape leaves it.
  const renderMode = useUi((s) => s.renderMode);
  const storedRender = useRef<Record<string, unknown>>({ ...kRenderDefaults });
  useEffect(() => {
    engine?.setRenderMode(renderMode ? mergeRenderSettings(renderMode as Partial<RenderSettings>) : null);
    engine?.setShowAxes(renderMode === null);
  }, [engine, renderMode]);
  const toggleRender = () => {
    const current = store.getState().renderMode;
    if (current) {
      storedRender.current = current;
      store.setRenderMode(null);
    } else if (store.getState().models.length > 0) {
      store.setRenderMode({ ...storedRender.current });
    }
  };
  useEffect(() => {
    if (models.length === 0 && store.getState().renderMode) store.setRenderMode(null);
  }, [models.length, store]);
  // The capture dialog: over the viewport, from the render bar or the
  // command; while it is open Escape closes it, not the render view.
  const [captureOpen, setCaptureOpen] = useState(false);
  const captureOpenRef = useRef(false);
  captureOpenRef.current = captureOpen;
  const saveCapture = source.saveImageFile
    ? async (fileName: string, image: Blob) => {
        const reply = (await source.saveImageFile!(fileName, await blobToDataUrl(image))) as { path?: unknown } | null;
        return { path: typeof reply?.path === 'string' ? reply.path : fileName };
      }
    : undefined;
  const captureSaved = (path: string | null) => {
    const toast: ToastInput = { kind: 'success', title: 'Image saved' };
    if (path) toast.message = path;
    store.pushToast(toast);
  };
  useEffect(() => {
    if (!renderMode) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !captureOpenRef.current) store.setRenderMode(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [renderMode, store]);

  // Cosmetic threads of the active part.
  useEffect(() => (engine ? installThreadLines(store, (p) => engine.setThreadLines(p)) : undefined), [engine, store]);

  // --- commands ---
  const keymap = useKeymap();
  const registryRef = useRef<CommandRegistry>({ list: [], byId: new Map() });
  const nav = useNavigationState(engine);
  const popups = useWorkbenchPopups({ engine, store, registry: () => registryRef.current, preset: navPreset as never, mouseGestures: prefs.mouseGestures });
  const underPointer = pointerActions(engine, store);
  // The open feature dialog's or sketch's OK / Cancel pair.
  const confirm = useSyncExternalStore(
    (cb) => confirmTargets.subscribe(() => cb()),
    () => confirmTargets.get(),
  ).target;
  const runner = useMemo(() => new CommandRunner(() => registryRef.current), []);
  const filterMemory = useRef({ filter: 'face' as const as never });

  const ctxBase = {
    store,
    source,
    engine,
    part: partController.enabled ? partController : null,
    appName: props.title,
    titleBarInset: props.titleBarInset ?? 0,
    kernelName: props.kernelName ?? null,
    appInfo: props.appInfo ?? null,
    aiStatus: props.aiStatus ?? kNoAi,
    aiIntegration: props.aiIntegration,
    loadLicences: props.loadLicences,
    preferences: props.preferences,
    recovery: props.recovery,
    closeGuard: props.closeGuard,
    recentFiles: props.recentFiles ?? [],
    openRecent: (p: string) => props.onOpenRecent?.(p),
    removeRecent: (p: string) => props.onRemoveRecent?.(p),
    clearRecent: () => props.onClearRecent?.(),
    fullScreen: props.fullScreen ?? false,
    toggleFullScreen: props.onToggleFullScreen,
    dragActive: props.dragActive ?? false,
    services: props.services,
    busy: opening !== null,
    openFile,
    closeModel,
    closeModelNow,
    closeAll,
    saveModel,
    ask,
    question,
    answerQuestion,
    syncModels,
    onSaved: (path: string) => callbacks.current.onSaved?.(path),
    loadSummary,
    recoveryOffer,
    setRecoveryOffer,
    dialog,
    settingsTab,
    openDialog: (d: ShellDialog | null, tab?: string) => {
      setDialog(d);
      if (tab) setSettingsTab(tab);
    },
    paletteOpen,
    setPaletteOpen,
    leftOpen,
    rightOpen,
    setLeftOpen,
    setRightOpen,
    toolPanel,
    setToolPanel,
    toolColumn,
    toggleSection: () => toggleSection(engine, store, setToolPanel),
    toggleRender,
    openCapture: () => setCaptureOpen(true),
    editors,
    editorTool,
    setEditorTool,
    navigationTool: nav.tool,
    keymap,
    runner,
    registry: registryRef.current,
  } satisfies ShellContext;

  const appList: CommandRecord[] = parts.appCommands ? parts.appCommands(ctxBase) : [];
  const partList: CommandRecord[] = parts.partCommands ? parts.partCommands(ctxBase) : [];
  const featureEdits = parts.featureEdits?.(ctxBase);
  const navList = navigationCommands(
    {
      hasModels: models.length > 0,
      arrowStepDeg: prefs.arrowStepDeg,
      activeTool: nav.tool,
      selectionCount,
      commandDialog: confirm ? { commitsOnEnter: confirm.enterCommits ?? confirm.kind !== 'sketch', confirm: () => confirm.ok() } : null,
      repeat: runner.repeat
        ? { title: runner.repeat.title, run: () => runner.run(runner.repeat!.id), enabled: registryRef.current.byId.get(runner.repeat.id)?.disabled !== true }
        : null,
      canRenameFeature: featureEdits?.canRename ?? false,
      canDelete: featureEdits?.canDelete ?? false,
      magnifierOn: nav.magnifier !== null,
      homeSaved: nav.homeSaved,
      fullScreen: { available: props.onToggleFullScreen !== undefined, on: props.fullScreen ?? false },
      modelCount: models.length,
      partOrAssemblyActive: active?.kind === 'part' || active?.kind === 'assembly',
      selectionFilter,
      actions: {
        rotate: (axis, deg) => (axis === 'vertical' ? engine?.orbit(deg, 0) : engine?.orbit(0, deg)),
        roll: (deg) => engine?.rollView(deg),
        pan: (dx, dy) => engine?.panStep(dx, dy),
        zoom: (f) => engine?.zoomStep(f),
        normalTo: () => normalTo(engine, store),
        previousView: () => {
          if (!engine?.previousView()) store.pushToast({ kind: 'info', title: 'No previous view', timeoutMs: 2500 });
        },
        zoomToSelection: () => {
          const b = engine?.boundsOf(store.getState().selection as never);
          if (b) engine?.fitBox(b.min, b.max);
          else engine?.fitAll();
        },
        toggleTool: nav.toggleTool,
        ...popups.actions,
        ...underPointer,
        renameFeature: () => {
          setLeftOpen(true);
          featureEdits?.rename();
        },
        deleteSelection: () => featureEdits?.delete(),
        confirmToPointer: () => confirmTargets.moveTo(pointerAnchor(engine)),
        escape: () => {
          if (paletteOpen) setPaletteOpen(false);
          else if (popups.close()) return;
          else if (nav.magnifier !== null) engine?.setMagnifier(false);
          else if (nav.tool !== null) nav.endTool();
          else if (confirm) confirm.cancel();
          else if (editorTool !== null) setEditorTool(null);
          else engine?.clearSelection();
        },
        toggleMagnifier: nav.toggleMagnifier,
        homeView: () => engine?.goHome(),
        setHome: nav.setHome,
        toggleFullScreen: () => props.onToggleFullScreen?.(),
        cycleModel: (step) => {
          const s = store.getState();
          const ids = s.models.map((m) => m.modelId);
          if (ids.length === 0) return;
          const i = ids.indexOf(s.activeModelId ?? '');
          const next = ids[(i + step + ids.length) % ids.length];
          store.setActiveModel(next);
          const m = s.models.find((x) => x.modelId === next);
          if (m) store.setStatus({ state: 'idle', message: `Active: ${m.name}`, kernelMs: null, clientMs: null });
        },
        rebuild: (force) => {
          const m = activeModel(store.getState());
          if (m?.kind === 'part') void partController.rebuild(m.modelId, force);
          else if (m) editorFor(m.kind)?.rebuild?.(m.modelId);
        },
        showFilterBar: () => undefined,
        setSelectionFilter: (f) => store.setSelectionFilter(f),
      },
    },
    filterMemory.current,
  );
  const assemblyList: CommandRecord[] = parts.assemblyCommands ? parts.assemblyCommands(ctxBase) : [];
  const editorLists = parts.editorCommands ? parts.editorCommands(ctxBase) : {};
  const registry = buildRegistry(
    { part: partList, assembly: assemblyList, ...editorLists, app: appList, navigation: navList },
    {
      sketching,
      onDrawingSheet: active?.kind === 'drawing',
      appliesOnDrawingSheet: parts.appliesOnDrawingSheet,
      versionBlocked: blocked,
      keymap,
    },
  );
  registryRef.current = registry;
  const ctx: ShellContext = { ...ctxBase, registry };
  shellRef.current = ctx;

  useEffect(() => installKeyboardDispatcher(window, { keymap: () => keymap, sketching: () => store.getState().sketchSession !== null, runner, registry: () => registryRef.current }), [keymap, runner]);
  useEffect(() => {
    props.onAccelerators?.(menuAccelerators(keymap));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keymap]);
  useEffect(() => {
    props.onCommandRunner?.((menuId: string) =>
      runMenuItem(menuId, {
        runner,
        recentCount: () => (callbacks.current.recentFiles ?? []).length,
        openRecent: (i) => {
          const f = (callbacks.current.recentFiles ?? [])[i];
          if (f) void openFile(f.path);
        },
        clearRecent: () => callbacks.current.onClearRecent?.(),
        hostAction: (a) => callbacks.current.onHostAction?.(a),
        drawingCounterpart: (id) =>
          activeModel(store.getState())?.kind === 'drawing' ? partsRef.current.drawingCounterpart?.(id) : undefined,
        sketching: () => store.getState().sketchSession !== null,
        textFieldUndo: (redo) => {
          if (!isTextField(document.activeElement)) return false;
          document.execCommand(redo ? 'redo' : 'undo');
          return true;
        },
      }),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [runner, openFile]);

  // --- pane resizing ---
  const startResize = (side: 'left' | 'right') => (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const pane = side === 'left' ? leftPane.current : rightPane.current;
    const row = mainRow.current;
    if (!pane || !row) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    const startX = e.clientX;
    const startWidth = side === 'left' ? shownLeftWidth : rightWidth;
    let width = startWidth;
    engine?.setInteractiveResize(true);
    const move = (ev: PointerEvent) => {
      const dx = ev.clientX - startX;
      const other = side === 'left' ? (rightOpen ? rightWidth : 0) : leftOpen ? shownLeftWidth : 0;
      width = clampPaneWidth(startWidth + (side === 'left' ? dx : -dx), row.clientWidth, other);
      pane.style.width = `${width}px`;
    };
    const target = e.currentTarget;
    const up = () => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', up);
      engine?.setInteractiveResize(false);
      if (width !== startWidth) (side === 'left' ? setLeftWidth : setRightWidth)(width);
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
  };
  const handleWidth = touch ? kHandleWidthTouch : kHandleWidth;
  const renderHidden = renderMode !== null;

  const onEngineReady = (e: ViewerEngine) => {
    engineRef.current = e;
    markSoftwareRendering(e.renderer.getContext(), document.documentElement);
    setEngine(e);
    callbacks.current.onEngine?.(e);
  };
  const onEngineDispose = () => {
    engineRef.current = null;
    setEngine(null);
  };


  const slot = (f: ((c: ShellContext) => ReactNode) | undefined, fallback: ReactNode = null) => (f ? f(ctx) : fallback);
  const leftCover = coverOpen && parts.leftCover ? parts.leftCover(ctx) : null;
  const leftShown = leftOpen || leftCover !== null;
  // A feature dialog takes at least the dialog width while it is open,
  // room permitting; the browser's own width comes back when it closes.
  const shownLeftWidth =
    editorOpen && leftCover === null
      ? clampPaneWidth(Math.max(leftWidth, kDialogPaneWidth), mainRow.current?.clientWidth ?? Infinity, rightOpen ? rightWidth : 0)
      : leftWidth;

  const shellView = (
    <PartControllerProvider controller={partController}>
    <div ref={setScope} className="sk-root flex h-full flex-col bg-app text-fg" data-testid="app-shell">
      {!renderHidden && slot(parts.titleBar, <PlainTitleBar ctx={ctx} title={windowTitle} />)}
      {!renderHidden && slot(parts.ribbon, <PlainRibbon ctx={ctx} />)}
      <div ref={mainRow} className="relative flex min-h-0 flex-1" data-testid="main-row">
        <aside
          ref={leftPane}
          aria-label="Model browser"
          aria-hidden={!leftShown}
          className="relative flex min-h-0 shrink-0 flex-col border-r border-line bg-chrome"
          style={{ width: shownLeftWidth, display: leftShown ? undefined : 'none' }}
          data-testid="left-pane"
        >
          {leftCover}
          {!leftCover && slot(parts.leftPanel)}
          <div className="flex min-h-0 flex-1 flex-col" style={editorOpen || leftCover ? { display: 'none' } : undefined}>
          <ModelBrowser
            engine={engine}
            onSelect={(refs, additive) => {
              if (!engine) return;
              if (additive && refs.length === 1) engine.toggleSelection(refs[0] as never);
              else engine.setSelection(refs as never);
            }}
            onFitBody={(key) => engine?.fitBody(key)}
            onToggleBody={(key, visible) => {
              engine?.setBodyVisible(key, visible);
              store.setBodyHidden(key, !visible);
            }}
            onIsolateBody={(key) => {
              for (const m of store.getState().models) {
                for (const b of m.bodies) {
                  const k = bodyKey(m.modelId, b.bodyId);
                  engine?.setBodyVisible(k, k === key);
                  store.setBodyHidden(k, k !== key);
                }
              }
              engine?.fitBody(key);
            }}
            onShowAll={(modelId) => {
              for (const m of store.getState().models) {
                if (modelId !== undefined && m.modelId !== modelId) continue;
                for (const b of m.bodies) {
                  const k = bodyKey(m.modelId, b.bodyId);
                  engine?.setBodyVisible(k, true);
                  store.setBodyHidden(k, false);
                }
              }
            }}
            onFitModel={(modelId) => {
              const m = store.getState().models.find((x) => x.modelId === modelId);
              if (m?.bbox) engine?.fitBox(m.bbox.min, m.bbox.max);
              else engine?.fitAll();
            }}
            onCloseModel={(modelId) => void closeModel(modelId)}
            onActivateModel={(modelId) => store.setActiveModel(modelId)}
            onCollapse={() => setLeftOpen(false)}
          />
          </div>
          <div
            role="separator"
            aria-label="Resize model browser"
            aria-orientation="vertical"
            className="absolute right-0 top-0 z-10 h-full cursor-col-resize"
            style={{ width: handleWidth, transform: 'translateX(50%)' }}
            onPointerDown={startResize('left')}
            onDoubleClick={() => setLeftWidth(kLeftPaneDefault)}
            data-testid="left-handle"
          />
        </aside>
        <main className="relative min-w-0 flex-1" aria-label="3D viewport">
          <Viewport
            options={{ theme: effectiveTheme() }}
            onEngineReady={onEngineReady}
            onEngineDispose={onEngineDispose}
            onEngineFailure={(m) => callbacks.current.onViewerFailure?.(m)}
            showViewCube={models.length > 0 && !renderHidden}
          >
            {models.length === 0 && opening === null && openOps.size === 0 && (
              <StartPage
                appName={props.title}
                recentFiles={props.recentFiles ?? []}
                disabled={blocked}
                onOpen={() => void openFile()}
                onOpenRecent={(p) => void openFile(p)}
                onRemoveRecent={(p) => props.onRemoveRecent?.(p)}
                touch={touch}
              />
            )}
            {slot(parts.viewportOverlay)}
            {toolPanel && parts.toolPanel && (
              <div ref={setToolColumn} className="absolute left-3 top-3 z-20 flex max-h-[calc(100%-24px)] flex-col gap-2" data-testid="tool-panels">
                {parts.toolPanel(ctx)}
              </div>
            )}
            {engine && renderMode && <RenderBar engine={engine} onExit={() => store.setRenderMode(null)} onCapture={() => setCaptureOpen(true)} />}
            {engine && captureOpen && (
              <CaptureDialog engine={engine} modelName={active?.name ?? null} save={saveCapture} onClose={() => setCaptureOpen(false)} onSaved={captureSaved} />
            )}
            <ConfirmCorner okKey={confirm?.kind === 'sketch' ? keymap.primary('sketch.commit') : 'Enter'} cancelKey="Escape" inViewport />
            <NavigationChips tool={nav.tool} magnifier={nav.magnifier} onEndTool={nav.endTool} onEndMagnifier={() => engine?.setMagnifier(false)} />
            <OperationCards source={source} opening={opening} openOps={openOps} openStarted={openStarted} />
          </Viewport>
        </main>
        <aside
          ref={rightPane}
          aria-label="Inspector"
          aria-hidden={!rightOpen}
          className="relative flex min-h-0 shrink-0 flex-col border-l border-line bg-chrome"
          style={{ width: rightWidth, display: rightOpen ? undefined : 'none' }}
          data-testid="right-pane"
        >
          <div
            role="separator"
            aria-label="Resize inspector"
            aria-orientation="vertical"
            className="absolute left-0 top-0 z-10 h-full cursor-col-resize"
            style={{ width: handleWidth, transform: 'translateX(-50%)' }}
            onPointerDown={startResize('right')}
            onDoubleClick={() => setRightWidth(kRightPaneDefault)}
            data-testid="right-handle"
          />
          {slot(parts.rightPane) ?? (
            <MeasureProvider ctx={ctx}>
              <InspectorPanel engine={engine} kernelName={props.kernelName ?? undefined} onCollapse={() => setRightOpen(false)} extraSections={slot(parts.inspectorSections)} />
            </MeasureProvider>
          )}
        </aside>
      </div>
      {!renderHidden && <StatusBar kernelName={props.kernelName ?? undefined} />}
      <ToastStack top={slot(parts.toastTop)} />
      <DropOverlay active={(props.dragActive ?? false) && !blocked} />
      {popups.layer}
      {slot(parts.palette)}
      {slot(parts.dialogs)}
      {question && slot(parts.unsavedQuestion, <PlainQuestion question={question} onAnswer={answerQuestion} />)}
      <TooltipLayer scope={scope} />
    </div>
    </PartControllerProvider>
  );
  return parts.providers ? parts.providers(ctx, shellView) : shellView;
}

// The section toggle: off when on; otherwise across the union box of all
// models, along the current axis (z after a face plane).
// The data URL of an image, as the program's image-saving command takes it.
function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('cannot read the image'));
    reader.readAsDataURL(blob);
  });
}

function toggleSection(engine: ViewerEngine | null, store: UiStore, setToolPanel: (p: ToolPanel | null) => void): void {
  const s = store.getState();
  if (s.section.enabled) {
    store.setSection({ enabled: false });
    setToolPanel(null);
    return;
  }
  if (!engine) return;
  const axis = s.section.source === 'face' ? 'z' : s.section.source;
  store.setSection(axisSection(axis, modelsBox(s.models), engine.viewDirection()));
  setToolPanel('section');
}

// Normal To: the first selected face's plane or axis, else the nearest
// standard view.
function normalTo(engine: ViewerEngine | null, store: UiStore): void {
  if (!engine) return;
  const faces = store.getState().selection.filter((s) => s.kind === 'face');
  if (faces.length === 0) {
    engine.normalTo(null);
    return;
  }
  const plane = engine.getFacePlane(faces[0] as never);
  if (plane) {
    engine.normalTo(plane.normal);
    return;
  }
  const axis = engine.getFaceAxis(faces[0] as never);
  if (axis) {
    engine.normalToAxis(axis);
    return;
  }
  store.pushToast({
    kind: 'info',
    title: 'Normal To needs a flat, cylindrical or conical face',
    message: 'Select such a face (or nothing, to snap to the nearest standard view).',
    timeoutMs: 4000,
  });
}
