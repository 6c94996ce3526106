// The application's frame while the workbench is being built: a title bar,
// the 3D viewport with the program's identity (the first command round
// trip) over it, and the status line of the UI store. It reports ready (data-lv-ready on <body>) once the
// program's answer is on screen.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/bridge';
import { errorText } from '../lib/errors';
import { useUi, useUiStore } from '../store/hooks';
import { applyTheme } from '../theme/theme';
import { TooltipLayer } from '../ui/Tooltip';
import { Viewport } from '../viewer/Viewport';
import type { ViewerEngine } from '../viewer/ViewerEngine';

interface BackendInfo {
  kernel: string;
  appVersion: string;
}

// The viewport's palette for the theme preference ("system" follows the
// system's colour scheme).
function viewerTheme(theme: string): 'light' | 'dark' {
  if (theme === 'dark' || theme === 'light') return theme;
  return typeof matchMedia !== 'undefined' && matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function App() {
  const store = useUiStore();
  const status = useUi((s) => s.status);
  const theme = useUi((s) => s.prefs.theme);
  const [info, setInfo] = useState<BackendInfo | null>(null);
  const [scope, setScope] = useState<HTMLElement | null>(null);

  const [engine, setEngine] = useState<ViewerEngine | null>(null);
  useEffect(() => applyTheme(theme), [theme]);
  useEffect(() => engine?.setTheme(viewerTheme(theme)), [engine, theme]);

  useEffect(() => {
    let live = true;
    store.setStatus({ state: 'loading', message: 'Connecting to the program…' });
    invoke<BackendInfo>('backend_info')
      .then((value) => {
        if (!live) return;
        setInfo(value);
        store.setStatus({ state: 'ready', message: 'Ready' });
      })
      .catch((e: unknown) => live && store.setStatus({ state: 'error', message: errorText(e) }));
    return () => {
      live = false;
    };
  }, [store]);

  const answered = info !== null || status.state === 'error';
  useEffect(() => {
    if (answered) document.body.dataset.lvReady = 'true';
  }, [answered]);

  return (
    <div ref={setScope} className="sk-root flex flex-col bg-app text-fg">
      <header className="flex h-10 items-center border-b border-line bg-chrome px-4 font-semibold">Lumovessa</header>
      <main className="relative min-h-0 flex-1">
        <Viewport options={{ theme: viewerTheme(theme) }} onEngineReady={setEngine} onEngineDispose={() => setEngine(null)}>
        <section className="absolute left-4 top-4 max-w-xl rounded-ctl border border-line bg-float p-4 shadow-float">
          <h1 className="mb-2 text-base font-semibold">Lumovessa</h1>
          {info && (
            <p data-testid="backend-info">
              Version {info.appVersion} · kernel {info.kernel}
            </p>
          )}
          {status.state === 'error' && (
            <p className="text-danger" data-testid="backend-error">
              {status.message}
            </p>
          )}
          {!answered && <p className="text-fg-muted">Connecting to the program…</p>}
        </section>
        </Viewport>
      </main>
      <footer className={`flex h-7 items-center border-t border-line bg-chrome px-3 ${status.state === 'error' ? 'text-danger' : 'text-fg-muted'}`}>
        {status.message}
      </footer>
      <TooltipLayer scope={scope} />
    </div>
  );
}
