// Plain stand-ins the shell shows where no piece is mounted: a title line,
// a strip with Open and Close, and a three-way unsaved-changes question.
import { Button } from '../../ui/primitives';
import { ModalDialog } from '../../ui/ModalDialog';
import { useUi } from '../../store/hooks';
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

