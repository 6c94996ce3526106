// What the viewport shows while nothing is open: a welcome card with new
// part, open, samples and recent files; and the layer shown while files
// are dragged over the window.
import { Boxes, FileUp, X } from 'lucide-react';
import { Button, KeyChip } from '../ui/primitives';
import { baseName, dirName, relativeTime } from '../ui/format';

export interface RecentEntry {
  path: string;
  name: string;
  openedAt: number;
}
export interface SampleEntry {
  path: string;
  name: string;
  description: string;
}

export const kRecentShown = 6;
export const kStartHints: readonly [string, string][] = [
  ['Mod+O', 'Open'],
  ['Mod+K', 'Commands'],
  ['F', 'Fit'],
  ['Mod+7', 'Isometric'],
];

// The newest six, newest first.
export function recentShown(list: readonly RecentEntry[]): RecentEntry[] {
  return [...list].sort((a, b) => b.openedAt - a.openedAt).slice(0, kRecentShown);
}

export interface StartPageProps {
  appName: string;
  recentFiles: readonly RecentEntry[];
  disabled?: boolean;
  onOpen: () => void;
  onOpenRecent: (path: string) => void;
  onRemoveRecent: (path: string) => void;
  onNewPart?: () => void;
  samples?: readonly SampleEntry[];
  onOpenSample?: (path: string) => void;
  touch?: boolean;
}

export function StartPage({ appName, recentFiles, disabled, onOpen, onOpenRecent, onRemoveRecent, onNewPart, samples, onOpenSample, touch }: StartPageProps) {
  const recent = recentShown(recentFiles);
  return (
    <div className="absolute inset-0 z-20 flex items-center justify-center bg-app/70 backdrop-blur-sm" data-testid="start-page">
      <div className="flex w-full max-w-[480px] flex-col gap-4 rounded-xl border border-line bg-surface p-6 shadow-pop">
        <div className="flex flex-col items-center gap-2 text-center">
          <Boxes size={40} className="text-accent" aria-hidden />
          <h1 className="text-lg font-semibold text-fg">Welcome to {appName}</h1>
          <p className="text-sm text-fg-muted">
            {onNewPart ? 'Design a parametric part, or open a STEP model to inspect and measure it.' : 'Open a STEP model to inspect, measure and review it.'}
          </p>
        </div>
        <div className="flex justify-center gap-2">
          {onNewPart && (
            <Button variant="primary" size="lg" disabled={disabled} autoFocus onClick={onNewPart}>
              New Part
            </Button>
          )}
          <Button variant={onNewPart ? 'secondary' : 'primary'} size="lg" disabled={disabled} autoFocus={!onNewPart} onClick={onOpen}>
            <FileUp size={15} /> Open STEP file…
          </Button>
        </div>
        <div className="rounded-lg border border-dashed border-line-strong p-2 text-center text-xs text-fg-muted">or drop a .step / .stp file anywhere</div>
        {samples && samples.length > 0 && (
          <section>
            <h2 className="mb-1 text-xs font-semibold uppercase text-fg-muted">Open sample</h2>
            <ul>
              {samples.map((s) => (
                <li key={s.path}>
                  <button type="button" title={s.description} className="flex w-full flex-col rounded-ctl px-2 py-1 text-left hover:bg-hover" onClick={() => onOpenSample?.(s.path)}>
                    <span className="text-sm text-fg">{s.name}</span>
                    <span className="text-xs text-fg-muted">{s.description}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <section>
          <h2 className="mb-1 text-xs font-semibold uppercase text-fg-muted">Recent files</h2>
          {recent.length === 0 ? (
            <p className="text-xs text-fg-subtle">Files you open will appear here.</p>
          ) : (
            <ul data-testid="recent-files">
              {recent.map((r) => (
                <li key={r.path} className="group flex items-center rounded-ctl hover:bg-hover">
                  <button type="button" title={r.path} className="flex min-w-0 flex-1 flex-col px-2 py-1 text-left" onClick={() => onOpenRecent(r.path)}>
                    <span className="truncate text-sm text-fg">{r.name || baseName(r.path)}</span>
                    <span className="truncate text-xs text-fg-muted">
                      {dirName(r.path) || r.path} · {relativeTime(r.openedAt)}
                    </span>
                  </button>
                  <button
                    type="button"
                    aria-label={`Remove ${r.name} from recent files`}
                    title="Remove from list"
                    className={`mr-1 rounded-ctl p-1 text-fg-muted hover:bg-pressed ${touch ? '' : 'opacity-0 group-hover:opacity-100'}`}
                    onClick={() => onRemoveRecent(r.path)}
                  >
                    <X size={13} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
        <footer className="flex flex-wrap justify-center gap-3 text-xs text-fg-muted">
          {kStartHints.map(([k, label]) => (
            <span key={k} className="inline-flex items-center gap-1">
              <KeyChip spec={k} /> {label}
            </span>
          ))}
        </footer>
      </div>
    </div>
  );
}

export function DropOverlay({ active }: { active: boolean }) {
  if (!active) return null;
  return (
    <div className="pointer-events-none fixed inset-0 z-[100] flex items-center justify-center bg-accent-soft p-4" data-testid="drop-overlay">
      <div className="absolute inset-3 rounded-xl border-2 border-dashed border-accent" />
      <div className="rounded-xl bg-surface px-6 py-4 text-center shadow-pop">
        <div className="text-base font-semibold text-fg">Drop to open</div>
        <div className="text-xs text-fg-muted">STEP files (.step, .stp)</div>
      </div>
    </div>
  );
}
