// The account, update and version services as the window holds them: one
// store each, started in this order when the page starts (each listens
// before it asks), their state for the shell and the actions the menu, the
// notices and the commands run, with the toasts they show.
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import type { UiStore } from '../../store/uiStore';
import { AccountStore, type AccountState, displayName } from './accountStore';
import { type ServiceChannel, type ServiceLog, serviceText } from './serviceChannel';
import { type UpdateState, UpdateStore } from './updateStore';
import { type VersionState, VersionStore } from './versionStore';

export interface ShellServices {
  account: AccountState;
  update: UpdateState;
  version: VersionState;
  // Sign-in and cancel resolve or reject as the command does.
  signIn(): Promise<void>;
  cancelSignIn(): Promise<void>;
  // Signs out and toasts the outcome.
  signOut(): void;
  // Installs the held update (while blocked: the policy's latest version,
  // with the download page as the fallback). Ask about unsaved work first.
  install(): Promise<void>;
  dismissUpdate(): void;
  // Opens the download page; a failure is toasted.
  openDownload(): void;
  checkVersionAgain(): Promise<void>;
  // The menu's "Check for updates" with its toasts.
  checkUpdates(): Promise<void>;
}

export interface ServiceStores {
  account: AccountStore;
  updates: UpdateStore;
  version: VersionStore;
}

export function makeServiceStores(channel: ServiceChannel, log: ServiceLog): ServiceStores {
  return { account: new AccountStore(channel, log), updates: new UpdateStore(channel, log), version: new VersionStore(channel, log) };
}

// Starts the stores (account, updates, version), feeds the UI store's
// version record, toasts a finished sign-in, and gives the actions.
export function useShellServices(stores: ServiceStores, store: UiStore): ShellServices {
  const account = useSyncExternalStore(stores.account.subscribe, stores.account.getState);
  const update = useSyncExternalStore(stores.updates.subscribe, stores.updates.getState);
  const version = useSyncExternalStore(stores.version.subscribe, stores.version.getState);

  useEffect(() => {
    const stops: Promise<() => void>[] = [stores.account.start(), stores.updates.start(), stores.version.start()];
    return () => stops.forEach((s) => void s.then((stop) => stop()));
  }, [stores]);

  useEffect(() => store.setVersionStatus(version.status), [store, version.status]);

  const before = useRef(account);
  useEffect(() => {
    const was = before.current;
    before.current = account;
    if (was.signingIn && !was.signedIn && account.signedIn) {
      store.pushToast({ kind: 'success', title: `Signed in as ${displayName(account.user)}` });
    }
  }, [account, store]);

  const actions = useMemo(() => {
    const openDownload = () =>
      stores.version.openDownload().catch((e) => {
        store.pushToast({ kind: 'error', title: 'Could not open the download page', message: serviceText(e) });
        throw e;
      });
    return {
      signIn: () => stores.account.signIn(),
      cancelSignIn: () => stores.account.cancelSignIn(),
      signOut: () => {
        stores.account.signOut().then(
          () => store.pushToast({ kind: 'info', title: 'Signed out' }),
          (e) => store.pushToast({ kind: 'error', title: 'Could not sign out', message: serviceText(e) }),
        );
      },
      install: () => {
        const status = stores.version.getState().status;
        if (status?.state === 'blocked') {
          return stores.updates.install(status.latestVersion, status.downloadUrl ? openDownload : undefined);
        }
        return stores.updates.install();
      },
      dismissUpdate: () => stores.updates.dismiss(),
      openDownload: () => void openDownload().catch(() => undefined),
      checkVersionAgain: () => stores.version.checkAgain(),
      checkUpdates: async () => {
        try {
          const r = await stores.updates.checkNow();
          if (!r.enabled) store.pushToast({ kind: 'info', title: 'Updates are not configured in this build' });
          else if (!r.found) store.pushToast({ kind: 'success', title: 'Lumovessa is up to date' });
        } catch (e) {
          store.pushToast({ kind: 'error', title: 'Could not check for updates', message: serviceText(e) });
        }
      },
    };
  }, [stores, store]);

  return { account, update, version, ...actions };
}
