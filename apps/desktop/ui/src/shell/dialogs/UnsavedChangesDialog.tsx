// The question about unsaved changes before closing, quitting or updating.
// `UnsavedQuestions` holds the one pending question of the window: the
// close flows ask it and wait; the dialog answers it.
import { useSyncExternalStore } from 'react';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button } from '../../ui/primitives';
import type { UnsavedAnswer, UnsavedQuestion } from '../bridge/recovery';

interface Pending {
  question: UnsavedQuestion;
  answer: (a: UnsavedAnswer) => void;
}

export class UnsavedQuestions {
  private pending: Pending | null = null;
  private readonly listeners = new Set<() => void>();

  // A question asked while another waits cancels the waiting one.
  ask = (question: UnsavedQuestion): Promise<UnsavedAnswer> =>
    new Promise((resolve) => {
      this.pending?.answer('cancel');
      const p: Pending = {
        question,
        answer: (a) => {
          if (this.pending === p) this.set(null);
          resolve(a);
        },
      };
      this.set(p);
    });

  current = (): Pending | null => this.pending;

  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  private set(p: Pending | null): void {
    this.pending = p;
    for (const l of [...this.listeners]) l();
  }
}

export function unsavedTitle(q: UnsavedQuestion): string {
  return q.title ?? (q.form === 'quitting' ? 'Quit with unsaved changes?' : 'Close with unsaved changes?');
}

export function UnsavedChangesDialog({ questions }: { questions: UnsavedQuestions }) {
  const pending = useSyncExternalStore(questions.subscribe, questions.current, questions.current);
  if (!pending) return null;
  const { question, answer } = pending;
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
