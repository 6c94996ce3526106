// The question about unsaved changes before closing, quitting or updating.
// The shell holds the one pending question; this dialog answers it.
import { ModalDialog } from '../../ui/ModalDialog';
import { Button } from '../../ui/primitives';
import type { UnsavedAnswer, UnsavedQuestion } from '../bridge/recovery';

export function unsavedTitle(q: UnsavedQuestion): string {
  return q.title ?? (q.form === 'quitting' ? 'Quit with unsaved changes?' : 'Close with unsaved changes?');
}

export function UnsavedChangesDialog({ question, answer }: { question: UnsavedQuestion; answer: (a: UnsavedAnswer) => void }) {
  const several = question.names.length > 1;
  return (
    <ModalDialog
      title={unsavedTitle(question)}
      width={440}
      onClose={() => answer('cancel')}
      footer={
        <>
          <Button className="mr-auto" onClick={() => answer('discard')}>
            Don&apos;t Save
          </Button>
          <Button onClick={() => answer('cancel')}>Cancel</Button>
          <Button variant="primary" data-autofocus onClick={() => answer('save')}>
            {several ? 'Save All' : 'Save'}
          </Button>
        </>
      }
    >
      {several ? (
        <>
          <p>These parts have unsaved changes:</p>
          <ul className="my-1 list-disc pl-6">
            {question.names.map((n, i) => (
              <li key={i}>{n}</li>
            ))}
          </ul>
        </>
      ) : (
        <p>Do you want to save the changes to {question.names[0]}?</p>
      )}
      <p className="mt-2 text-fg-muted">Your changes are lost if you don&apos;t save them.</p>
    </ModalDialog>
  );
}
