// The update notice on top of the toast stack, and the progress bar it
// shares with the version-blocked notice.
import { Download } from 'lucide-react';
import { useMemo, useState } from 'react';
import { MarkdownBlocks } from '../commands/LicensesDialog';
import { parseMarkdown } from '../commands/markdown';
import { Button, Spinner } from '../../ui/primitives';
import { type HeldUpdate, isBusy, progressText } from './updateStore';

export function UpdateProgress({ update }: { update: HeldUpdate }) {
  const known = update.phase === 'downloading' && update.progress !== undefined;
  const percent = known ? Math.min(100, Math.max(0, (update.progress ?? 0) * 100)) : 100;
  return (
    <div className="mt-2">
      <div className="h-1.5 overflow-hidden rounded bg-surface-2" role="progressbar" aria-label="Update progress" {...(known ? { 'aria-valuenow': Math.round(percent) } : {})}>
        <div className={`h-full bg-accent ${known ? '' : 'animate-pulse'}`} style={{ width: `${percent}%` }} />
      </div>
      <div className="mt-1 text-xs text-fg-muted" data-testid="update-progress">
        {progressText(update)}
      </div>
    </div>
  );
}

export function UpdateNotice({
  update,
  appName,
  onLater,
  onInstall,
  onDownload,
}: {
  update: HeldUpdate;
  appName: string;
  onLater: () => void;
  onInstall: () => void;
  onDownload: () => void;
}) {
  const [notesOpen, setNotesOpen] = useState(false);
  const notes = update.notes && update.notes.trim() !== '' ? update.notes : null;
  // Release notes are outside text: parsed and drawn as markdown, never
  // put in as markup.
  const blocks = useMemo(() => (notes ? parseMarkdown(notes) : []), [notes]);
  const busy = isBusy(update);
  const lead = `${update.currentVersion ? `You have ${update.currentVersion}. ` : ''}${
    update.installable ? `${appName} relaunches to finish; you can save your work first.` : 'Download the installer to update.'
  }`;
  return (
    <section
      aria-label="Update available"
      className="pointer-events-auto rounded-ctl border border-line bg-float p-3 text-[13px] shadow-float"
      data-testid="update-notice"
    >
      <div className="flex items-center gap-2 font-semibold">
        <Download size={16} aria-hidden className="text-accent" />
        {`Update available — ${appName} ${update.version}`}
      </div>
      <p className="mt-1 text-xs text-fg-muted">{lead}</p>
      {update.message && update.message.trim() !== '' && <p className="mt-1 whitespace-pre-line text-xs">{update.message}</p>}
      {notes && (
        <>
          <button type="button" className="mt-1 text-xs text-accent-text underline" aria-expanded={notesOpen} onClick={() => setNotesOpen((o) => !o)}>
            {notesOpen ? 'Hide release notes' : 'What’s new'}
          </button>
          {notesOpen && (
            <div className="mt-1 max-h-48 overflow-auto rounded border border-line bg-surface p-2 text-xs" data-testid="release-notes">
              <MarkdownBlocks blocks={blocks} />
            </div>
          )}
        </>
      )}
      {busy && <UpdateProgress update={update} />}
      {update.phase === 'error' && update.error && (
        <p role="alert" className="mt-2 select-text text-xs text-danger">
          {update.error}
        </p>
      )}
      <div className="mt-2 flex justify-end gap-2">
        <Button size="sm" disabled={busy} onClick={onLater}>
          Later
        </Button>
        {update.installable ? (
          <Button size="sm" variant="primary" disabled={busy} onClick={onInstall}>
            {busy && <Spinner size={12} />}
            {update.phase === 'error' ? 'Try again' : 'Install & relaunch'}
          </Button>
        ) : (
          <Button size="sm" variant="primary" onClick={onDownload}>
            Download
          </Button>
        )}
      </div>
    </section>
  );
}
