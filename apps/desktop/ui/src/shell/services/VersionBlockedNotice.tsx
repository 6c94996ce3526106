// The notice that covers the window while the running version is blocked:
// editing is off, saving and exporting go on, and the way out is updating.
import { ShieldAlert } from 'lucide-react';
import { useState } from 'react';
import type { VersionStatus } from '../../store/uiStore';
import { Button, Spinner } from '../../ui/primitives';
import { type HeldUpdate, isBusy } from './updateStore';
import { UpdateProgress } from './UpdateNotice';
import { blockedBody, cacheNote, unsavedText } from './versionStore';

export interface BlockedNoticeProps {
  status: VersionStatus;
  appName: string;
  checking: boolean;
  update: HeldUpdate | null;
  unsavedNames: readonly string[];
  // Saves every unsaved model in turn; stops at the first that is not saved.
  onSaveAll: () => Promise<void>;
  onExport?: () => void;
  onQuit: () => void;
  onDownload: () => void;
  onUpdate: () => void;
  onCheckAgain?: () => void;
  now?: Date;
}

export function VersionBlockedNotice(p: BlockedNoticeProps) {
  const { status, appName, update } = p;
  const [saving, setSaving] = useState(false);
  const updating = isBusy(update);
  const unsaved = unsavedText(p.unsavedNames);
  const note = cacheNote(status, p.now);
  const save = () => {
    setSaving(true);
    void p.onSaveAll().finally(() => setSaving(false));
  };
  return (
    <div className="fixed inset-0 z-30 flex items-start justify-center bg-[#00000073] pt-[12vh]" data-testid="version-blocked">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-label="This version is no longer supported"
        className="flex w-[min(520px,calc(100vw-32px))] flex-col rounded-ctl border border-line bg-surface text-[13px] text-fg shadow-pop"
      >
        <div className="flex items-center gap-2 border-b border-line px-4 py-3 font-semibold">
          <ShieldAlert size={18} className="text-danger" aria-hidden />
          This version is no longer supported
        </div>
        <div className="flex flex-col gap-2 p-4">
          <p className="whitespace-pre-line">{blockedBody(status, appName)}</p>
          <p className="flex flex-wrap items-center gap-1 text-fg-muted">
            <span>
              {`You have ${status.currentVersion ?? ''}`}
              {status.latestVersion ? ` · Latest is ${status.latestVersion}` : ''}
            </span>
            {p.onCheckAgain && (
              <>
                <span>·</span>
                <Button size="sm" variant="ghost" disabled={p.checking || updating} onClick={p.onCheckAgain}>
                  {p.checking && <Spinner size={12} />}
                  Check again
                </Button>
              </>
            )}
          </p>
          {note && <p className="text-xs text-fg-muted">{note}</p>}
          <div className="rounded-ctl border border-line bg-surface-2 p-2">
            {unsaved ? (
              <>
                <div className="font-semibold">{unsaved.title}</div>
                {unsaved.names && <div className="text-xs text-fg-muted">{unsaved.names}</div>}
                <div className="text-xs">Editing is turned off, but you can still save and export your work.</div>
              </>
            ) : (
              <div className="text-xs">Editing is turned off. Your files are not affected; updating keeps them as they are.</div>
            )}
            <div className="mt-2 flex gap-2">
              <Button size="sm" disabled={!unsaved || saving} onClick={save}>
                {saving && <Spinner size={12} />}
                {p.unsavedNames.length > 1 ? 'Save all' : 'Save'}
              </Button>
              {p.onExport && (
                <Button size="sm" onClick={p.onExport}>
                  Export…
                </Button>
              )}
            </div>
          </div>
          {update && updating && <UpdateProgress update={update} />}
          {update?.phase === 'error' && update.error && (
            <p role="alert" className="select-text text-xs text-danger">
              {update.error}
            </p>
          )}
        </div>
        <div className="flex justify-end gap-2 border-t border-line bg-surface-2 px-4 py-2">
          <Button disabled={updating} onClick={p.onQuit}>{`Quit ${appName}`}</Button>
          {status.downloadUrl && <Button onClick={p.onDownload}>Download</Button>}
          <Button variant="primary" disabled={updating} onClick={p.onUpdate}>
            {update?.phase === 'error' ? 'Try again' : 'Update now'}
          </Button>
        </div>
      </div>
    </div>
  );
}
