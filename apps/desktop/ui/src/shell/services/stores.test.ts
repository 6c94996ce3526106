import { describe, expect, it } from 'vitest';
import { AccountStore, accountSituation, displayName, initials, kAuthChangedEvent } from './accountStore';
import { flush, TestChannel } from './testChannel';
import { kUpdateAvailableEvent, kUpdateProgressEvent, progressText, UpdateStore } from './updateStore';
import { blockedBody, cacheNote, checkedWhen, kVersionStatusEvent, VersionStore } from './versionStore';

function logged() {
  const lines: string[] = [];
  return { lines, log: (level: string, m: string) => lines.push(`${level} ${m}`) };
}

describe('AccountStore', () => {
  it('listens before it asks, and an event beats a later reply', async () => {
    const ch = new TestChannel();
    const l = logged();
    const store = new AccountStore(ch, l.log);
    const started = store.start();
    await flush();
    expect(ch.order).toEqual([`listen ${kAuthChangedEvent}`, 'invoke auth_status']);
    ch.emit(kAuthChangedEvent, { configured: true, signedIn: true, signingIn: false, user: { name: 'Jo Ann Lee Bell' } });
    ch.take('auth_status').resolve({ configured: true, signedIn: false, signingIn: false });
    await started;
    expect(store.getState()).toMatchObject({ configured: true, signedIn: true });
    expect(accountSituation(store.getState())).toBe('signedIn');
    expect(l.lines).toEqual([]);
  });

  it('takes the reply without an event, logs failures and event errors', async () => {
    const ch = new TestChannel();
    const l = logged();
    const store = new AccountStore(ch, l.log);
    expect(store.getState()).toEqual({ configured: false, signedIn: false });
    ch.answers.set('auth_status', { configured: true, signedIn: false, signingIn: true });
    await store.start();
    expect(accountSituation(store.getState())).toBe('signingIn');
    ch.emit(kAuthChangedEvent, { configured: true, signedIn: false, signingIn: false, error: { code: 'network', message: 'cannot reach the server: refused', hint: 'check the connection' } });
    expect(accountSituation(store.getState())).toBe('signedOut');
    expect(store.getState().error?.code).toBe('network');

    const failing = new AccountStore(
      Object.assign(new TestChannel(), { invoke: () => Promise.reject({ code: 'internal', message: 'no account state', hint: 'x' }) }),
      l.log,
    );
    await failing.start();
    expect(failing.getState()).toEqual({ configured: false, signedIn: false });
    expect(l.lines).toEqual(['warn account: cannot reach the server: refused', 'warn auth_status: no account state']);
  });

  it('sign-in clears the error first and passes a failure on; cancel ignores failures', async () => {
    const ch = new TestChannel();
    const store = new AccountStore(ch, () => undefined);
    ch.answers.set('auth_status', { configured: true, signedIn: false, error: { code: 'auth', message: 'old' } });
    await store.start();
    const signing = store.signIn();
    expect(store.getState().error).toBeUndefined();
    ch.take('auth_sign_in').reject({ code: 'browser', message: 'cannot open the web browser: none' });
    await expect(signing).rejects.toMatchObject({ message: 'cannot open the web browser: none' });
    ch.answers.set('auth_cancel_sign_in', () => {
      throw new Error('gone');
    });
    await expect(store.cancelSignIn()).resolves.toBeUndefined();
    ch.answers.set('auth_sign_out', { configured: true, signedIn: false });
    await store.signOut();
    expect(accountSituation(store.getState())).toBe('signedOut');
  });

  it('names and initials', () => {
    const cases: [Parameters<typeof initials>[0], string, string][] = [
      [{ name: '  jo ann lee bell ', email: 'jo@example.org' }, 'jo ann lee bell', 'JB'],
      [{ name: 'Ada', email: 'ada@example.org' }, 'Ada', 'A'],
      [{ name: '', email: ' émile@example.org ' }, 'émile@example.org', 'É'],
      [{ name: '"Bob" (work) 2nd', email: null }, '"Bob" (work) 2nd', 'B2'],
      [{ name: null, email: null }, 'Account', '?'],
      [null, 'Account', '?'],
    ];
    for (const [user, name, letters] of cases) {
      expect(displayName(user), JSON.stringify(user)).toBe(name);
      expect(initials(user), JSON.stringify(user)).toBe(letters);
    }
  });
});

describe('UpdateStore', () => {
  const offer = { version: '0.6.0', currentVersion: '0.5.2', notes: '## New\n- faster', installable: true };

  it('progress: unknown size, percentages, installing at the total', async () => {
    const ch = new TestChannel();
    const store = new UpdateStore(ch, () => undefined);
    await store.start();
    ch.emit(kUpdateProgressEvent, { downloaded: 1, total: 2 }); // nothing held: ignored
    expect(store.getState().update).toBeNull();
    ch.emit(kUpdateAvailableEvent, offer);
    const cases: [unknown, string][] = [
      [{ downloaded: 420, total: 1000 }, 'Downloading… 42%'],
      [{ downloaded: 5, total: 0 }, 'Downloading…'],
      [{ downloaded: 5, total: null }, 'Downloading…'],
      [{ downloaded: 999, total: 1000 }, 'Downloading… 100%'],
      [{ downloaded: 1000, total: 1000 }, 'Installing…'],
    ];
    for (const [p, text] of cases) {
      ch.emit(kUpdateProgressEvent, p);
      expect(progressText(store.getState().update!), JSON.stringify(p)).toBe(text);
    }
    expect(progressText({ phase: 'downloading', progress: 1.7 })).toBe('Downloading… 100%');
    expect(progressText({ phase: 'downloading', progress: -0.2 })).toBe('Downloading… 0%');
  });

  it('a dismissed version stays hidden until a check finds it again', async () => {
    const ch = new TestChannel();
    const store = new UpdateStore(ch, () => undefined);
    await store.start();
    ch.emit(kUpdateAvailableEvent, offer);
    store.dismiss();
    ch.emit(kUpdateAvailableEvent, offer);
    expect(store.getState().update).toBeNull();
    ch.answers.set('update_status', { enabled: true });
    ch.answers.set('update_check', null);
    expect(await store.checkNow()).toEqual({ found: false, enabled: true });
    ch.answers.set('update_check', offer);
    expect(await store.checkNow()).toEqual({ found: true, enabled: true });
    expect(store.getState()).toMatchObject({ update: { version: '0.6.0', phase: 'available' }, dismissed: null });
    ch.emit(kUpdateAvailableEvent, { version: '0.6.1' });
    expect(store.getState().update?.version).toBe('0.6.1');
    // Nothing offered any more: the held one goes, unless it is installing.
    ch.answers.set('update_check', null);
    expect(await store.checkNow()).toEqual({ found: false, enabled: true });
    expect(store.getState().update).toBeNull();
    ch.emit(kUpdateAvailableEvent, offer);
    void store.install();
    await store.checkNow();
    expect(store.getState().update?.phase).toBe('downloading');

    const off = new TestChannel();
    off.answers.set('update_status', { enabled: false });
    expect(await new UpdateStore(off, () => undefined).checkNow()).toEqual({ found: false, enabled: false });
    expect(off.order).toEqual(['invoke update_status']);
  });

  it('install failures: the fallback and its text, the plain text, a failing fallback', async () => {
    type Row = { code: string; fallback: 'none' | 'ok' | 'fails'; error: string; lines: string[] };
    const rows: Row[] = [
      {
        code: 'not_found',
        fallback: 'ok',
        error: 'The update cannot be installed automatically. The download page was opened in your browser.',
        lines: ['error update_install: Lumovessa is up to date.'],
      },
      {
        code: 'update',
        fallback: 'ok',
        error: 'Lumovessa is up to date. The download page was opened in your browser.',
        lines: ['error update_install: Lumovessa is up to date.'],
      },
      { code: 'not_found', fallback: 'none', error: 'Lumovessa is up to date.', lines: ['error update_install: Lumovessa is up to date.'] },
      {
        code: 'not_found',
        fallback: 'fails',
        error: 'The update cannot be installed automatically. The download page was opened in your browser.',
        lines: ['error update_install: Lumovessa is up to date.', 'warn download page: No download page is configured for this version.'],
      },
    ];
    for (const row of rows) {
      const ch = new TestChannel();
      const l = logged();
      const store = new UpdateStore(ch, l.log);
      let opened = 0;
      const fallback =
        row.fallback === 'none'
          ? undefined
          : () => {
              opened++;
              return row.fallback === 'ok' ? Promise.resolve() : Promise.reject({ code: 'not_found', message: 'No download page is configured for this version.' });
            };
      const installing = store.install('0.7.0', fallback);
      expect(store.getState().update).toMatchObject({ version: '0.7.0', phase: 'downloading' });
      ch.take('update_install').reject({ code: row.code, message: 'Lumovessa is up to date.', hint: 'h' });
      await installing;
      expect(store.getState().update, JSON.stringify(row)).toMatchObject({ phase: 'error', error: row.error });
      expect(opened).toBe(row.fallback === 'none' ? 0 : 1);
      expect(l.lines).toEqual(row.lines);
    }
  });

  it('installing the held update clears its old error and progress', async () => {
    const ch = new TestChannel();
    const store = new UpdateStore(ch, () => undefined);
    await store.start();
    ch.emit(kUpdateAvailableEvent, { ...offer, installable: undefined });
    expect(store.getState().update?.installable).toBe(true);
    const first = store.install();
    ch.emit(kUpdateProgressEvent, { downloaded: 10, total: 100 });
    ch.take('update_install').reject('update failed: HTTP 404');
    await first;
    expect(store.getState().update).toEqual({ ...offer, phase: 'error', error: 'update failed: HTTP 404' });
    void store.install('9.9.9');
    expect(store.getState().update).toEqual({ ...offer, phase: 'downloading' });
  });
});

describe('VersionStore', () => {
  it('listens first; an event beats a later reply; check again takes its reply', async () => {
    const ch = new TestChannel();
    const l = logged();
    const store = new VersionStore(ch, l.log);
    const started = store.start();
    await flush();
    expect(ch.order).toEqual([`listen ${kVersionStatusEvent}`, 'invoke version_status']);
    ch.emit(kVersionStatusEvent, { state: 'blocked', reason: 'blocked_version', currentVersion: '0.5.2' });
    ch.take('version_status').resolve({ state: 'unknown', currentVersion: '0.5.2' });
    await started;
    expect(store.getState().status?.state).toBe('blocked');
    const again = store.checkAgain();
    expect(store.getState().checking).toBe(true);
    ch.take('version_check_now').resolve({ state: 'ok', currentVersion: '0.5.2', fromCache: false });
    await again;
    expect(store.getState()).toEqual({ status: { state: 'ok', currentVersion: '0.5.2', fromCache: false }, checking: false });
    ch.answers.set('version_check_now', () => {
      throw { code: 'network', message: 'offline' };
    });
    await store.checkAgain();
    expect(store.getState()).toMatchObject({ status: { state: 'ok' }, checking: false });
    expect(l.lines).toEqual(['warn version_check_now: offline']);
  });

  it('the blocked body per reason', () => {
    const base = { state: 'blocked' as const, currentVersion: '0.5.2' };
    const cases: [object, string][] = [
      [{ message: 'Data loss in 0.5.2; please update.' }, 'Data loss in 0.5.2; please update.'],
      [{ message: '   ', reason: 'blocked_version' }, 'Lumovessa 0.5.2 has a known problem and has been withdrawn.'],
      [{ reason: 'force_update', latestVersion: '0.6.0' }, 'Lumovessa 0.6.0 is a required update.'],
      [{ reason: 'force_update' }, 'Lumovessa 0.5.2 is no longer supported.'],
      [{ reason: 'below_min_supported', minSupportedVersion: '0.5.5' }, 'Lumovessa 0.5.2 is no longer supported. The oldest supported version is 0.5.5.'],
      [{ reason: 'something_new' }, 'Lumovessa 0.5.2 is no longer supported.'],
    ];
    for (const [extra, text] of cases) expect(blockedBody({ ...base, ...extra }, 'Lumovessa'), JSON.stringify(extra)).toBe(text);
  });

  it('when it was last checked', () => {
    const now = new Date(2026, 11, 18, 9, 30);
    const at = (d: Date) => d.getTime() / 1000;
    expect(checkedWhen(at(new Date(2026, 11, 18, 7, 5)), now)).toBe('today at 07:05');
    expect(checkedWhen(at(new Date(2026, 11, 17, 23, 59)), now)).toBe('yesterday');
    expect(checkedWhen(at(new Date(2026, 0, 1, 0, 0)), new Date(2026, 0, 2, 1))).toBe('yesterday');
    expect(checkedWhen(at(new Date(2025, 11, 31, 12)), new Date(2026, 0, 2))).toBe('on 31 Dec 2025');
    const blocked = { state: 'blocked' as const };
    expect(cacheNote({ ...blocked, fromCache: true }, now)).toBe('This stays in effect until a check confirms otherwise.');
    expect(cacheNote({ ...blocked, fromCache: true, checkedAt: at(new Date(2026, 11, 18, 8, 0)) }, now)).toBe(
      'Last checked today at 08:00. This stays in effect until a check confirms otherwise.',
    );
    expect(cacheNote({ ...blocked, fromCache: false, checkedAt: 1 }, now)).toBeNull();
  });
});
