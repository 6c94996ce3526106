// The sign-in dialog: the browser sign-in with Google through the account
// service, or the note that this build has none.
import { AlertTriangle, WifiOff } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { CommandError } from '../../lib/errors';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button, Spinner } from '../../ui/primitives';
import { type AccountState, accountSituation } from './accountStore';
import { serviceFailure } from './serviceChannel';

export const kSignInWidth = 440;

// The Google mark drawn in the button's own colour (the page draws no
// literal colours).
function GoogleMark() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden fill="none" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round">
      <path d="M19.5 10.5A8 8 0 1 0 20 12h-8" />
    </svg>
  );
}

export function SignInDialog({
  account,
  webHost = false,
  onSignIn,
  onCancelSignIn,
  onClose,
}: {
  account: AccountState;
  webHost?: boolean;
  onSignIn: () => Promise<void>;
  onCancelSignIn: () => Promise<void>;
  onClose: () => void;
}) {
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<{ code?: string; message: string } | null>(null);
  const situation = accountSituation(account);
  const signingIn = situation === 'signingIn';

  // The dialog closes by itself once signed in.
  useEffect(() => {
    if (situation === 'signedIn') onClose();
  }, [situation, onClose]);

  const start = () => {
    setFailure(null);
    setRunning(true);
    onSignIn().then(
      () => setRunning(false),
      (e) => {
        setRunning(false);
        setFailure(serviceFailure(e));
      },
    );
  };
  const close = () => {
    if (signingIn) void onCancelSignIn();
    onClose();
  };

  if (situation === 'unconfigured') {
    return (
      <ModalDialog title="Sign in" width={kSignInWidth} onClose={onClose} footer={<Button variant="primary" data-autofocus onClick={onClose}>OK</Button>}>
        <div className="font-semibold">Sign-in not configured</div>
        <p className="mt-1 text-fg-muted">
          This build of Lumovessa has no account service set up. Everything else works as usual — an account is optional, and your files stay on this computer.
        </p>
      </ModalDialog>
    );
  }

  const stateError: CommandError | null = !signingIn && account.error ? account.error : null;
  const error = failure ?? stateError;
  const footer = signingIn ? (
    <>
      <Button onClick={start}>Open browser again</Button>
      <Button onClick={close}>Cancel</Button>
    </>
  ) : (
    <>
      <Button onClick={close}>Not now</Button>
      <Button variant="primary" data-autofocus disabled={running} onClick={start}>
        {running ? <Spinner size={14} /> : <GoogleMark />}
        {error ? 'Try again' : 'Continue with Google'}
      </Button>
    </>
  );
  return (
    <ModalDialog title="Sign in to Lumovessa" width={kSignInWidth} onClose={close} footer={footer}>
      {signingIn ? (
        <div role="status" className="flex gap-2">
          <Spinner size={16} />
          <div>
            <div className="font-semibold">Waiting for your browser…</div>
            <p className="mt-1 text-fg-muted">
              Finish signing in with Google in the browser window that opened. Lumovessa continues automatically when you are done.
            </p>
          </div>
        </div>
      ) : (
        <>
          <p>
            Lumovessa opens your web browser so you can sign in with your Google account. Your password is never entered in Lumovessa, and you come back here automatically.
          </p>
          <p className="mt-2 text-fg-muted">
            {webHost ? 'An account is optional: modeling and files work without one.' : 'An account is optional: modeling, files and AI assistants work without one.'}
          </p>
        </>
      )}
      {error && (
        <div role="alert" className="mt-3 flex items-start gap-2 rounded-ctl bg-danger-soft p-2 text-danger">
          {error.code === 'network' ? <WifiOff size={16} aria-label="Network problem" /> : <AlertTriangle size={16} aria-hidden />}
          <span className="select-text">{error.message}</span>
        </div>
      )}
    </ModalDialog>
  );
}
