// The card over the viewport while a file opens: title, file, the
// operation's stage with the elapsed time from 5 s on, and Cancel.
import { useEffect, useState } from 'react';
import { Button, Spinner } from '../../ui/primitives';

export const kElapsedShownAfterS = 5;

// "12 s" below a minute, else "2 min 05 s".
export function elapsedText(seconds: number): string {
  const s = Math.floor(seconds);
  if (s < 60) return `${s} s`;
  return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`;
}

export interface ProgressCardProps {
  title?: string;
  fileName: string | null;
  stage: string | null;
  startedAt: number | null;
  elapsedS: number | null;
  cancelling: boolean;
  onCancel?: () => void;
}

export function ProgressCard({ title, fileName, stage, startedAt, elapsedS, cancelling, onCancel }: ProgressCardProps) {
  const [now, setNow] = useState(() => performance.now());
  useEffect(() => {
    const t = setInterval(() => setNow(performance.now()), 1000);
    return () => clearInterval(t);
  }, []);
  const elapsed = elapsedS ?? (startedAt !== null ? (now - startedAt) / 1000 : 0);
  const heading = title ?? (fileName ? 'Opening model…' : 'Waiting for a file…');
  const line = [stage ?? '', elapsed >= kElapsedShownAfterS ? elapsedText(elapsed) : ''].filter((x) => x !== '').join(' · ');
  return (
    <div className="absolute inset-0 z-30 flex items-center justify-center bg-black/10" data-testid="progress-card">
      <div role="dialog" aria-modal="true" aria-label={heading} className="flex w-80 gap-3 rounded-ctl border border-line bg-float p-4 shadow-float">
        <Spinner size={20} />
        <div className="min-w-0 flex-1">
          <div className="text-sm font-semibold">{heading}</div>
          <div className="truncate text-xs">{fileName ?? 'Choose a STEP file in the dialog'}</div>
          {line !== '' && <div className="text-xs text-fg-muted">{line}</div>}
          {onCancel && (
            <Button className="mt-2" size="sm" onClick={onCancel} disabled={cancelling}>
              {cancelling ? 'Cancelling…' : 'Cancel'}
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
