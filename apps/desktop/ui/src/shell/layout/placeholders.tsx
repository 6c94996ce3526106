// Plain stand-ins the shell shows where no piece is mounted: a title line,
// a strip with Open and Close, a three-way unsaved-changes question and the
// close guard.
import { useEffect } from 'react';
import { Button } from '../../ui/primitives';
import { ModalDialog } from '../../ui/ModalDialog';
import { useUi } from '../../store/hooks';
import { dirtyModels } from '../../store/uiStore';
import type { ShellContext, UnsavedAnswer, UnsavedQuestion } from './shellTypes';

export function PlainTitleBar({ ctx, title }: { ctx: ShellContext; title: string }) {
  return (
    <header
      className="flex h-[38px] shrink-0 items-center border-b border-line bg-chrome pr-3 text-sm font-semibold"
      style={{ paddingLeft: Math.max(10, ctx.titleBarInset) }}
      data-testid="title-bar"
    >
      {title}
    </header>
  );
}

export function PlainRibbon({ ctx }: { ctx: ShellContext }) {
  const activeId = useUi((s) => s.activeModelId);
  return (
    <nav className="flex h-10 shrink-0 items-center gap-2 border-b border-line bg-chrome px-3" aria-label="Ribbon">
      <Button onClick={() => void ctx.openFile()} disabled={ctx.busy || ctx.engine === null}>
        Open
      </Button>
      <Button onClick={() => activeId && void ctx.closeModel(activeId)} disabled={activeId === null}>
        Close
      </Button>
    </nav>
  );
}

export function PlainQuestion({ question, onAnswer }: { question: UnsavedQuestion; onAnswer: (a: UnsavedAnswer) => void }) {
  return (
    <ModalDialog title={question.title ?? 'Unsaved changes'} onClose={() => onAnswer('cancel')}>
      <p className="mb-3 text-sm">{question.names.join(', ')}</p>
      <div className="flex justify-end gap-2">
        <Button onClick={() => onAnswer('cancel')}>Cancel</Button>
        <Button onClick={() => onAnswer('discard')}>Don't Save</Button>
        <Button onClick={() => onAnswer('save')}>Save</Button>
      </div>
    </ModalDialog>
  );
}

// The close guard the shell runs while no services are mounted: without
// unsaved models the window closes at once; otherwise the question decides
// (cancel keeps it open, save must save every model, discard closes).
export function PlainCloseGuard({ ctx }: { ctx: ShellContext }) {
  const { closeGuard, store, ask, saveModel } = ctx;
  useEffect(() => {
    if (!closeGuard) return;
    return closeGuard.subscribe(() => {
      void (async () => {
        const dirty = dirtyModels(store.getState());
        if (dirty.length > 0) {
          const a = await ask({ form: 'quitting', names: dirty.map((m) => m.name) });
          if (a === 'cancel') {
            await closeGuard.cancel().catch(() => undefined);
            return;
          }
          if (a === 'save') {
            for (const m of dirty) {
              if (!(await saveModel(m.modelId))) {
                await closeGuard.cancel().catch(() => undefined);
                return;
              }
            }
          }
        }
        await closeGuard.confirm().catch(() => undefined);
      })();
    });
  }, [closeGuard, store, ask, saveModel]);
  return null;
}
