// The page's root: starts the conversation with the program in a fixed
// order, keeps what it learns (kernel, app information, AI clients, recent
// files, full screen, the drag flag), opens the files the system, the menu
// and drops hand over, and renders the workbench.
import { ReferenceImageSync } from '../part/ReferenceImageSync';
import { useCallback, useEffect, useRef, useState } from 'react';
import { appWindow, kMenuEvent, kOpenFilesEvent, listen } from '../bridge/bridge';
import { errorText } from '../lib/errors';
import { UiStoreProvider } from '../store/hooks';
import type { UiStore } from '../store/uiStore';
import type { RecentFile, RecentFilesStore } from '../ui/recentFiles';
import { baseName, isMacPlatform } from '../ui/format';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import { AppShell } from '../shell/layout/AppShell';
import type { AiStatus, AppInfo, ShellParts } from '../shell/layout/shellTypes';
import { invokeCommand, kernelDisplayName, type ModelSource } from './modelSource';
import { OpenQueue, type OpenFunction, type StartupArgs } from './openQueue';
import { aiIntegration, loadLicences, log } from './ports';
import { desktopPreferencesPort } from '../shell/bridge/preferences';
import { desktopCloseGuardPort, desktopRecoveryPort } from '../shell/bridge/recovery';
import { type BridgeViewer, desktopChannel, installUiBridge } from '../shell/bridge/uiBridge';
import { makeServiceStores, useShellServices } from '../shell/services/services';

const preferencesPort = desktopPreferencesPort();
const recoveryPort = desktopRecoveryPort();
const closeGuardPort = desktopCloseGuardPort();

export const kAppName = 'Lumovessa';
export const kMacTitleInset = 78;
export const kRecentSent = 10;
export const kCaptureWidth = 1280;
export const kCaptureHeight = 800;

declare global {
  interface Window {
    // The viewer engine, for debugging from the page's console.
    lumovessaViewer?: ViewerEngine;
  }
}

export interface ControlClientsEvent {
  clients: number;
  names?: string[];
}

// The AI status after a control-clients event: the names of the payload,
// or, without names, none when no client is connected and the previous
// ones otherwise.
export function nextAiStatus(status: AiStatus, e: ControlClientsEvent): AiStatus {
  const names = Array.isArray(e.names) ? e.names : e.clients === 0 ? [] : status.names;
  const next: AiStatus = { ...status, connectedClients: e.clients };
  if (names === undefined) delete next.names;
  else next.names = names;
  return next;
}

export interface DesktopAppProps {
  source: ModelSource;
  store: UiStore;
  recent: RecentFilesStore;
  parts?: ShellParts;
}

export function DesktopApp({ source, store, recent, parts }: DesktopAppProps) {
  const [recentFiles, setRecentFiles] = useState<readonly RecentFile[]>(() => recent.list());
  const [dragActive, setDragActive] = useState(false);
  const [kernelName, setKernelName] = useState<string | null>(null);
  const [aiStatus, setAiStatus] = useState<AiStatus>({ available: false, connectedClients: 0 });
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [fullScreen, setFullScreen] = useState(false);
  const engine = useRef<ViewerEngine | null>(null);
  const openFn = useRef<OpenFunction | null>(null);
  const runner = useRef<((menuId: string) => boolean) | null>(null);
  const queue = useRef<OpenQueue>(new OpenQueue((m) => log('warn', m)));
  const startupRan = useRef(false);
  const [bridgeReady, setBridgeReady] = useState(false);
  // Start-up files open only after `ui_ready`, so that a view request about
  // them can be answered.
  const bridgeDone = useRef(false);
  const [identityKnown, setIdentityKnown] = useState(false);
  const [viewerReady, setViewerReady] = useState(false);
  const warn = (prefix: string) => (e: unknown) => log('warn', `${prefix}: ${errorText(e)}`);
  // 1. The account, update and version stores start first.
  const [serviceStores] = useState(() => makeServiceStores(desktopChannel, log));
  const services = useShellServices(serviceStores, store);

  // The start-up open, once both the viewer and the open function exist.
  const tryStartupOpen = useCallback(() => {
    if (startupRan.current || !engine.current || !openFn.current || !bridgeDone.current) return;
    startupRan.current = true;
    queue.current.setOpenFunction(openFn.current);
    void (async () => {
      let args: StartupArgs = { open: [], capture: null };
      try {
        const a = await invokeCommand<Partial<StartupArgs>>('startup_args');
        args = { open: Array.isArray(a?.open) ? a.open : [], capture: typeof a?.capture === 'string' ? a.capture : null };
      } catch {
        // Start-up arguments are optional.
      }
      let pending: string[] = [];
      try {
        const p = await invokeCommand<unknown>('take_pending_open_files');
        if (Array.isArray(p)) pending = p.filter((x): x is string => typeof x === 'string');
      } catch (e) {
        warn('take_pending_open_files')(e);
      }
      await queue.current.runStartup(args, pending);
      if (args.capture && args.open.length > 0 && engine.current) {
        try {
          const [image] = await engine.current.capture(['iso'], { width: kCaptureWidth, height: kCaptureHeight });
          if (typeof image === 'string') await invokeCommand('debug_write_png', { path: args.capture, dataUrl: image });
        } catch (e) {
          log('warn', `capture: ${errorText(e)}`);
        }
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Steps of the first render (the viewport may or may not exist yet).
  useEffect(() => {
    const stops: (() => void)[] = [];
    const keep = (p: Promise<() => void>) => {
      p.then(
        (stop) => stops.push(stop),
        () => undefined,
      );
    };
    // 2. Recent files and full screen.
    stops.push(recent.subscribe((list) => setRecentFiles(list)));
    setFullScreen(appWindow.isFullScreen());
    stops.push(appWindow.onResized(() => setFullScreen(appWindow.isFullScreen())));
    // 4. Files from the system.
    keep(
      listen<{ paths?: unknown }>(kOpenFilesEvent, (e) => {
        const paths = Array.isArray(e.payload?.paths) ? e.payload.paths.filter((p): p is string => typeof p === 'string') : [];
        void queue.current.offer(paths);
      }),
    );
    // 5. The native menu.
    keep(listen<{ id?: unknown; path?: unknown }>(kMenuEvent, (e) => onMenu(e.payload ?? {})));
    // 6. The UI bridge, then ui_ready.
    // The engine's entity facts name a missing point null where the
    // handler's view of the viewer says undefined; it tests for either.
    installUiBridge({ store, source, engine: () => engine.current as unknown as BridgeViewer | null, open: () => openFn.current })
      .catch(warn('ui_ready'))
      .finally(() => {
        bridgeDone.current = true;
        setBridgeReady(true);
        tryStartupOpen();
      });
    // 7. The program's identity.
    invokeCommand<{ kernel?: string }>('backend_info')
      .then(
        (b) => typeof b?.kernel === 'string' && setKernelName(kernelDisplayName(b.kernel)),
        () => undefined,
      )
      .finally(() => setIdentityKnown(true));
    invokeCommand<AppInfo>('app_info').then(
      (info) => setAppInfo({ ...info, kernel: kernelDisplayName(String(info?.kernel ?? '')) }),
      warn('app_info'),
    );
    // 8. AI clients.
    invokeCommand<Record<string, unknown>>('control_info').then(
      (info) => setAiStatus((s) => ({ ...s, ...info, available: true }) as AiStatus),
      () => undefined,
    );
    keep(
      listen<ControlClientsEvent>('lumovessa://control-clients', (e) => {
        if (e.payload && typeof e.payload.clients === 'number') setAiStatus((s) => nextAiStatus(s, e.payload));
      }),
    );
    // 9. Files dragged over the window: enter and over set the flag, any
    // other event clears it. The window hands the dropped files' paths
    // over as the open-files event (step 4).
    const dragOn = (e: DragEvent) => {
      if (!e.dataTransfer?.types.includes('Files')) return;
      e.preventDefault();
      setDragActive(true);
    };
    const dragOff = (e: DragEvent) => {
      if (e.type === 'drop') e.preventDefault();
      setDragActive(false);
    };
    for (const t of ['dragenter', 'dragover'] as const) window.addEventListener(t, dragOn);
    for (const t of ['dragleave', 'drop', 'dragend'] as const) window.addEventListener(t, dragOff);
    stops.push(() => {
      for (const t of ['dragenter', 'dragover'] as const) window.removeEventListener(t, dragOn);
      for (const t of ['dragleave', 'drop', 'dragend'] as const) window.removeEventListener(t, dragOff);
    });
    return () => stops.forEach((s) => s());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The page reports itself ready (data-lv-ready on <body>) once the
  // viewport exists (or could not start), the program may send view
  // requests and its identity is known.
  const ready = bridgeReady && identityKnown && viewerReady;
  useEffect(() => {
    if (ready) document.body.dataset.lvReady = 'true';
  }, [ready]);

  // 3. The native menu's recent files follow the list.
  useEffect(() => {
    invokeCommand('set_recent_files', { items: recentFiles.slice(0, kRecentSent).map((f) => ({ path: f.path, name: f.name })) }).catch(
      warn('set_recent_files'),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recentFiles]);

  const onMenu = (p: { id?: unknown; path?: unknown }) => {
    const id = typeof p.id === 'string' ? p.id : '';
    if (id.startsWith('open_recent:') && typeof p.path === 'string') {
      void queue.current.offer([p.path]);
      return;
    }
    if (runner.current?.(id)) return;
    hostAction(id);
  };

  const hostAction = (id: string) => {
    switch (id) {
      case 'check_updates':
        void services.checkUpdates();
        return;
      case 'contact_support':
        invokeCommand('contact_support').catch((e) => store.pushToast({ kind: 'error', title: 'Could not open the mail app', message: errorText(e) }));
        return;
      case 'report_bug':
        invokeCommand<{ mailAppOpened?: boolean; mailError?: string }>('report_bug').then(
          (r) => {
            if (r?.mailAppOpened) {
              store.pushToast({ kind: 'info', title: 'Bug report ready', message: 'Attach the report file from the folder that opened, then press Send in your mail app.' });
            } else {
              store.pushToast({
                kind: 'error',
                title: 'Could not open the mail app',
                message: r?.mailError ?? 'The report was saved; open it from the folder and email it to support.',
              });
            }
          },
          (e) => store.pushToast({ kind: 'error', title: 'Could not prepare the bug report', message: errorText(e) }),
        );
        return;
      default:
        log('info', `menu item '${id}' did nothing`);
    }
  };

  const toggleFullScreen = () => {
    appWindow.setFullScreen(!appWindow.isFullScreen()).then(
      () => setFullScreen(appWindow.isFullScreen()),
      warn('full screen'),
    );
  };

  return (
    <UiStoreProvider store={store}>
      {viewerReady && <ReferenceImageSync engine={engine.current} source={source} />}
      <AppShell
        source={source}
        title={kAppName}
        titleBarInset={typeof navigator !== 'undefined' && /Mac/.test(navigator.userAgent) && isMacPlatform() ? kMacTitleInset : 0}
        kernelName={kernelName}
        aiStatus={aiStatus}
        aiIntegration={aiIntegration}
        appInfo={appInfo}
        loadLicences={loadLicences}
        preferences={preferencesPort}
        recovery={recoveryPort}
        closeGuard={closeGuardPort}
        recentFiles={recentFiles}
        onOpenRecent={(p) => void queue.current.offer([p])}
        onRemoveRecent={(p) => recent.remove(p)}
        onClearRecent={() => recent.clear()}
        fullScreen={fullScreen}
        onToggleFullScreen={toggleFullScreen}
        dragActive={dragActive}
        services={services}
        parts={parts}
        onEngine={(e) => {
          engine.current = e;
          window.lumovessaViewer = e;
          setViewerReady(true);
          tryStartupOpen();
        }}
        onViewerFailure={(m) => {
          log('error', `3D viewport: ${m}`);
          setViewerReady(true);
        }}
        onOpenFunction={(open) => {
          openFn.current = open;
          queue.current.setOpenFunction(open);
          tryStartupOpen();
        }}
        onCommandRunner={(r) => {
          runner.current = r;
        }}
        onAccelerators={(accelerators) => invokeCommand('set_menu_accelerators', { accelerators }).catch(warn('set_menu_accelerators'))}
        // Listed by the file's name, as a saved file is: several files may
        // hold parts of one name.
        onModelOpened={(m) => m.sourcePath && recent.add(m.sourcePath)}
        onSaved={(path) => recent.add(path, baseName(path))}
        onHostAction={hostAction}
      />
    </UiStoreProvider>
  );
}
