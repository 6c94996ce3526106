// The application's frame while the workbench is being built: a title bar,
// the program's identity (the first command round trip) and a status line.
// It reports ready (data-lv-ready on <body>) once the program has answered.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/bridge';
import { errorText } from '../lib/errors';

interface BackendInfo {
  kernel: string;
  appVersion: string;
}

export function App() {
  const [info, setInfo] = useState<BackendInfo | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    invoke<BackendInfo>('backend_info')
      .then((value) => live && setInfo(value))
      .catch((e: unknown) => live && setFailure(errorText(e)));
    return () => {
      live = false;
    };
  }, []);

  // Ready once the answer is on screen.
  useEffect(() => {
    if (info || failure) document.body.dataset.lvReady = 'true';
  }, [info, failure]);

  return (
    <div className="sk-root flex flex-col bg-app text-fg">
      <header className="flex h-10 items-center border-b border-line bg-chrome px-4 font-semibold">Lumovessa</header>
      <main className="flex-1 overflow-auto p-6">
        <section className="max-w-xl rounded-ctl border border-line bg-surface p-4 shadow-float">
          <h1 className="mb-2 text-base font-semibold">Lumovessa</h1>
          {info && (
            <p data-testid="backend-info">
              Version {info.appVersion} · kernel {info.kernel}
            </p>
          )}
          {failure && (
            <p className="text-danger" data-testid="backend-error">
              {failure}
            </p>
          )}
          {!info && !failure && <p className="text-fg-muted">Connecting to the program…</p>}
        </section>
      </main>
      <footer className="flex h-7 items-center border-t border-line bg-chrome px-3 text-fg-muted">
        {failure ? 'Error' : info ? 'Ready' : 'Starting…'}
      </footer>
    </div>
  );
}
