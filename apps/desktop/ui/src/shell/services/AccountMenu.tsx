// The account menu at the right end of the title bar: a "Sign in" button
// while signed out, else the user's avatar opening a small menu.
import { User } from 'lucide-react';
import { useRef, useState } from 'react';
import { PopupMenu, type MenuItem } from '../../ui/PopupMenu';
import { Spinner, tooltipAttributes } from '../../ui/primitives';
import { type AccountState, type AccountUser, accountSituation, displayName, initials } from './accountStore';

export const kAvatarSize = 22;
export const kMenuAvatarSize = 30;
export const kAccountMenuWidth = 240;

// The user's picture, or the initials on a coloured disc when there is none
// or it does not load; a plain user icon for an unconfigured build.
export function Avatar({ user, size, unconfigured = false }: { user?: AccountUser | null; size: number; unconfigured?: boolean }) {
  const [failed, setFailed] = useState<string | null>(null);
  const url = user?.avatarUrl ?? '';
  const box = { width: size, height: size };
  if (unconfigured) {
    return (
      <span className="flex items-center justify-center rounded-full bg-surface text-fg-muted" style={box} aria-hidden>
        <User size={Math.round(size * 0.7)} />
      </span>
    );
  }
  if (url && failed !== url) {
    return <img src={url} alt="" referrerPolicy="no-referrer" className="rounded-full object-cover" style={box} onError={() => setFailed(url)} />;
  }
  return (
    <span
      className="flex items-center justify-center rounded-full bg-accent font-semibold text-accent-fg"
      style={{ ...box, fontSize: Math.round(size * 0.42) }}
      aria-hidden
      data-testid="avatar-initials"
    >
      {initials(user)}
    </span>
  );
}

export function AccountMenu({
  account,
  onSignIn,
  onSignOut,
  onSettings,
}: {
  account: AccountState;
  onSignIn: () => void;
  onSignOut: () => void;
  onSettings?: () => void;
}) {
  const [anchor, setAnchor] = useState<DOMRect | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const situation = accountSituation(account);
  if (situation === 'signedOut' || situation === 'signingIn') {
    const signing = situation === 'signingIn';
    return (
      <button
        type="button"
        className="flex h-6 items-center gap-1 rounded-ctl border border-line px-2 text-xs hover:bg-hover"
        {...tooltipAttributes(signing ? 'Finish signing in in your web browser' : 'Sign in to your Lumovessa account (optional)')}
        onClick={onSignIn}
      >
        {signing && <Spinner size={12} />}
        Sign in
      </button>
    );
  }
  const unconfigured = situation === 'unconfigured';
  const name = displayName(account.user);
  const email = (account.user?.email ?? '').trim();
  const header = unconfigured ? (
    <div className="border-b border-line px-3 py-2">
      <div className="font-semibold">Sign-in not configured</div>
      <div className="text-xs text-fg-muted">This build has no account service.</div>
    </div>
  ) : (
    <div className="flex items-center gap-2 border-b border-line px-3 py-2">
      <Avatar user={account.user} size={kMenuAvatarSize} />
      <div className="min-w-0">
        <div className="truncate font-semibold">{name}</div>
        {email && email !== name && <div className="truncate text-xs text-fg-muted">{email}</div>}
      </div>
    </div>
  );
  const items: MenuItem[] = unconfigured
    ? [{ id: 'account.none', label: 'Lumovessa works fully without an account.', disabled: true }]
    : [
        onSettings
          ? { id: 'account.settings', label: 'Account settings…', onSelect: onSettings }
          : { id: 'account.settings', label: 'Account settings…', disabled: true, detail: 'Coming soon' },
        { kind: 'separator' },
        { id: 'account.signOut', label: 'Sign out', onSelect: onSignOut },
      ];
  return (
    <>
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        aria-label={unconfigured ? 'Account (sign-in not configured)' : `Account: ${name}`}
        {...tooltipAttributes(unconfigured ? 'Sign-in not configured' : name)}
        className="flex items-center rounded-full p-0.5 hover:bg-hover"
        onClick={(e) => setAnchor(anchor ? null : e.currentTarget.getBoundingClientRect())}
      >
        <Avatar user={account.user} size={kAvatarSize} unconfigured={unconfigured} />
      </button>
      {anchor && (
        <PopupMenu
          items={items}
          header={header}
          minWidth={kAccountMenuWidth}
          placement="bottom-end"
          anchor={{ left: anchor.left, top: anchor.top, right: anchor.right, bottom: anchor.bottom }}
          ignore={button.current}
          onClose={() => setAnchor(null)}
        />
      )}
    </>
  );
}
