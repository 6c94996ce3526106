// The account as the program reports it (auth commands and the
// auth-changed event), the user's display name and initials.
import type { CommandError } from '../../lib/errors';
import { Observable, type ServiceChannel, type ServiceLog, serviceText } from './serviceChannel';

export const kAuthChangedEvent = 'lumovessa://auth-changed';

export interface AccountUser {
  name?: string | null;
  email?: string | null;
  avatarUrl?: string | null;
}

export interface AccountState {
  configured: boolean;
  signedIn: boolean;
  signingIn?: boolean;
  user?: AccountUser | null;
  error?: CommandError | null;
}

export type AccountSituation = 'unconfigured' | 'signedIn' | 'signingIn' | 'signedOut';

export const kInitialAccount: AccountState = { configured: false, signedIn: false };

export function accountSituation(s: AccountState): AccountSituation {
  if (!s.configured) return 'unconfigured';
  if (s.signedIn) return 'signedIn';
  return s.signingIn ? 'signingIn' : 'signedOut';
}

export function displayName(user: AccountUser | null | undefined): string {
  const name = (user?.name ?? '').trim();
  if (name) return name;
  const email = (user?.email ?? '').trim();
  return email || 'Account';
}

// The first letter or digit of the first and (with two or more words) the
// last word of the name; else the e-mail address's first character.
export function initials(user: AccountUser | null | undefined): string {
  const words = (user?.name ?? '').trim().split(/\s+/).filter((w) => w !== '');
  const first = (w: string) => /[\p{L}\p{N}]/u.exec(w)?.[0] ?? '';
  if (words.length > 0) {
    const text = first(words[0]) + (words.length > 1 ? first(words[words.length - 1]) : '');
    if (text) return text.toUpperCase();
  }
  const email = (user?.email ?? '').trim();
  return email ? [...email][0].toUpperCase() : '?';
}

function readAccount(value: unknown): AccountState {
  const v = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const out: AccountState = { configured: v.configured === true, signedIn: v.signedIn === true };
  if (v.signingIn === true) out.signingIn = true;
  if (typeof v.user === 'object' && v.user !== null) out.user = v.user as AccountUser;
  if (typeof v.error === 'object' && v.error !== null) out.error = v.error as CommandError;
  return out;
}

export class AccountStore extends Observable<AccountState> {
  private eventSeen = false;

  constructor(
    private readonly channel: ServiceChannel,
    private readonly log: ServiceLog,
  ) {
    super(kInitialAccount);
  }

  // Listens to the event first, then asks; a reply that comes after an
  // event is stale and dropped. Resolves with the stop function.
  async start(): Promise<() => void> {
    let stop: () => void = () => undefined;
    try {
      stop = await this.channel.listen(kAuthChangedEvent, (e) => {
        this.eventSeen = true;
        const next = readAccount(e.payload);
        if (next.error) this.log('warn', `account: ${serviceText(next.error)}`);
        this.set(next);
      });
    } catch (e) {
      this.log('warn', `${kAuthChangedEvent}: ${serviceText(e)}`);
    }
    try {
      const reply = await this.channel.invoke('auth_status');
      if (!this.eventSeen) this.set(readAccount(reply));
    } catch (e) {
      this.log('warn', `auth_status: ${serviceText(e)}`);
    }
    return stop;
  }

  async signIn(): Promise<void> {
    if (this.state.error) {
      const { error: _dropped, ...rest } = this.state;
      this.set(rest);
    }
    this.set(readAccount(await this.channel.invoke('auth_sign_in')));
  }

  async cancelSignIn(): Promise<void> {
    try {
      this.set(readAccount(await this.channel.invoke('auth_cancel_sign_in')));
    } catch {
      // Nothing to tell: the sign-in simply stays as the program has it.
    }
  }

  async signOut(): Promise<void> {
    this.set(readAccount(await this.channel.invoke('auth_sign_out')));
  }
}
