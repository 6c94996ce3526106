// The recovery dialog, offered at start when the last run left snapshots of
// unsaved work: recover the ticked entries, discard some or all, or decide
// later (the snapshots stay).
import { useState } from 'react';
import { errorText } from '../../lib/errors';
import { useUiStore } from '../../store/hooks';
import type { ModelSummary } from '../../store/types';
import { baseName, relativeTime } from '../../ui/format';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button, Spinner } from '../../ui/primitives';
import type { RecoveryEntry, RecoveryPort } from '../bridge/recovery';

export function recoverButtonText(entries: readonly RecoveryEntry[], ticked: ReadonlySet<string>): string {
  const n = entries.filter((e) => ticked.has(e.id)).length;
  if (n === entries.length) return entries.length === 1 ? `Recover ${entries[0].kind || 'part'}` : 'Recover all';
  return `Recover ${n} selected`;
}

export function recoveryLine(e: RecoveryEntry, now = Date.now()): string {
  const kind = e.kind === 'assembly' ? 'Assembly · ' : e.kind === 'drawing' ? 'Drawing · ' : '';
  const file = e.sourcePath ? baseName(e.sourcePath) : 'Never saved';
  return `${kind}${file} · snapshot ${relativeTime(e.savedAt, now)} · revision ${e.revision}`;
}

export function RecoveryDialog({
  entries: initial,
  port,
  load,
  onClose,
}: {
  entries: readonly RecoveryEntry[];
  port: RecoveryPort;
  // Loads a recovered model into the window (it stays unsaved).
  load: (summary: ModelSummary) => Promise<unknown>;
  onClose: () => void;
}) {
  const store = useUiStore();
  const [entries, setEntries] = useState<readonly RecoveryEntry[]>(initial);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(() => new Set(initial.map((e) => e.id)));
  const [busy, setBusy] = useState(false);

  const refresh = async () => {
    let left: RecoveryEntry[] = [];
    try {
      left = await port.list();
    } catch {
      left = [];
    }
    if (left.length === 0) {
      onClose();
      return;
    }
    setEntries(left);
    setTicked(new Set(left.map((e) => e.id)));
  };

  const act = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
      await refresh();
    } finally {
      setBusy(false);
    }
  };

  const recover = () =>
    act(async () => {
      for (const e of entries) {
        if (!ticked.has(e.id)) continue;
        try {
          const summary = await port.open(e.id);
          await load({ ...summary, dirty: true });
          store.pushToast({ kind: 'success', title: `Recovered ${summary.name || e.name}`, message: 'Save it to keep the changes.', timeoutMs: 5000 });
        } catch (err) {
          store.pushToast({ kind: 'error', title: `Could not recover ${e.name || e.id}`, message: errorText(err) });
        }
      }
    });

  const discard = (id: string | null) =>
    act(async () => {
      try {
        await port.discard(id);
      } catch (err) {
        store.pushToast({ kind: 'error', title: 'Could not discard the snapshot', message: errorText(err) });
      }
    });

  const now = Date.now();
  return (
    <ModalDialog
      title="Recover unsaved work"
      width={520}
      onClose={() => {
        if (!busy) onClose();
      }}
      footer={
        <>
          {busy && <Spinner />}
          <Button className="mr-auto" disabled={busy} onClick={() => void discard(null)}>
            Discard all
          </Button>
          <Button disabled={busy} onClick={onClose}>
            Decide later
          </Button>
          <Button variant="primary" data-autofocus disabled={busy || ticked.size === 0} onClick={() => void recover()}>
            {recoverButtonText(entries, ticked)}
          </Button>
        </>
      }
    >
      <p>Lumovessa did not shut down cleanly last time. These had unsaved changes:</p>
      <ul className="my-2 flex flex-col gap-1">
        {entries.map((e) => (
          <li key={e.id} className="flex items-center gap-2 rounded border border-line px-2 py-1">
            <input
              type="checkbox"
              aria-label={`Recover ${e.name}`}
              checked={ticked.has(e.id)}
              disabled={busy}
              onChange={(ev) => {
                const next = new Set(ticked);
                if (ev.target.checked) next.add(e.id);
                else next.delete(e.id);
                setTicked(next);
              }}
            />
            <div className="min-w-0 flex-1">
              <div className="truncate font-medium">{e.name}</div>
              <div className="truncate text-xs text-fg-muted">{recoveryLine(e, now)}</div>
            </div>
            <Button size="sm" disabled={busy} onClick={() => void discard(e.id)}>
              Discard
            </Button>
          </li>
        ))}
      </ul>
      <p className="text-fg-muted">
        Recovered models open with unsaved changes; save them to keep them. Parts and assemblies are recovered before the drawings made from
        them.
      </p>
    </ModalDialog>
  );
}
