// @vitest-environment jsdom
import { act, useSyncExternalStore } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { AiIntegration } from '../../app/ports';
import { defaultKeymapPref, resolveKeymap } from '../../store/keymap';
import { click, mount } from '../../ui/testing';
import { buildRegistry, kVersionBlocked } from '../../workbench/commands';
import { appCommands } from '../commands/appCommands';
import { appContext, recordingActions } from '../commands/testSupport';
import { AccountMenu } from './AccountMenu';
import type { AccountState } from './accountStore';
import { type AiClient, AiAssistantsDialog, statusLine } from './AiAssistantsDialog';
import { SignInDialog } from './SignInDialog';
import { flush, TestChannel } from './testChannel';
import { UpdateNotice } from './UpdateNotice';
import { kUpdateAvailableEvent, kUpdateProgressEvent, UpdateStore } from './updateStore';
import { VersionBlockedNotice } from './VersionBlockedNotice';

let unmount: () => void = () => undefined;
afterEach(() => {
  unmount();
  unmount = () => undefined;
  document.body.innerHTML = '';
});
const show = (node: React.ReactNode) => {
  unmount = mount(node).unmount;
};
const buttons = (root: ParentNode = document) => [...root.querySelectorAll('button')];
const button = (text: string, root: ParentNode = document) => {
  const b = buttons(root).find((x) => x.textContent === text);
  if (!b) throw new Error(`no button ${text} among ${buttons(root).map((x) => x.textContent).join(' | ')}`);
  return b;
};
const text = () => document.body.textContent ?? '';

describe('update notice over the store', () => {
  function Notice({ store }: { store: UpdateStore }) {
    const s = useSyncExternalStore(store.subscribe, store.getState);
    return s.update ? <UpdateNotice update={s.update} appName="Lumovessa" onLater={() => store.dismiss()} onInstall={() => void store.install()} onDownload={() => undefined} /> : null;
  }

  it('shows the offer, its notes as markdown, and the progress the events bring', async () => {
    const ch = new TestChannel();
    const store = new UpdateStore(ch, () => undefined);
    await store.start();
    show(<Notice store={store} />);
    act(() => ch.emit(kUpdateAvailableEvent, { version: '0.6.0', currentVersion: '0.5.2', notes: '## Faster\n<img src=x onerror=alert(1)> **bold**', installable: true }));
    expect(text()).toContain('Update available — Lumovessa 0.6.0');
    expect(text()).toContain('You have 0.5.2. Lumovessa relaunches to finish; you can save your work first.');
    click(button('What’s new'));
    const notes = document.querySelector('[data-testid="release-notes"]')!;
    expect(notes.querySelector('img')).toBeNull();
    expect(notes.querySelector('[role="heading"]')?.textContent).toBe('Faster');
    expect(notes.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(button('Hide release notes')).toBeTruthy();

    act(() => button('Install & relaunch').click());
    const progress = () => document.querySelector('[data-testid="update-progress"]')?.textContent;
    expect(progress()).toBe('Downloading…');
    expect(button('Later').disabled).toBe(true);
    const cases: [object, string][] = [
      [{ downloaded: 42, total: 100 }, 'Downloading… 42%'],
      [{ downloaded: 42, total: 0 }, 'Downloading…'],
      [{ downloaded: 100, total: 100 }, 'Installing…'],
    ];
    for (const [p, t] of cases) {
      act(() => ch.emit(kUpdateProgressEvent, p));
      expect(progress()).toBe(t);
    }
    await act(async () => {
      ch.take('update_install').reject({ code: 'update', message: 'update failed: the signature does not match' });
      await flush();
    });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('update failed: the signature does not match');
    expect(button('Try again').disabled).toBe(false);
  });

  it('a non-installable update offers the download', () => {
    show(<UpdateNotice update={{ version: '0.6.0', installable: false, phase: 'available', message: '  ' }} appName="Lumovessa" onLater={() => undefined} onInstall={() => undefined} onDownload={() => undefined} />);
    expect(text()).toContain('Download the installer to update.');
    expect(text()).not.toContain('You have');
    expect(buttons().map((b) => b.textContent)).toEqual(['Later', 'Download']);
  });
});

describe('account menu and sign-in dialog', () => {
  const signedIn = (user: AccountState['user']): AccountState => ({ configured: true, signedIn: true, user });

  it('the title bar button per situation, initials and the menu', () => {
    const calls: string[] = [];
    const menu = (a: AccountState) => show(<AccountMenu account={a} onSignIn={() => calls.push('in')} onSignOut={() => calls.push('out')} />);
    menu({ configured: true, signedIn: false, signingIn: true });
    expect(button('Sign in').getAttribute('data-tip')).toBe('Finish signing in in your web browser');
    unmount();
    menu({ configured: false, signedIn: false });
    const plain = document.querySelector('[aria-label="Account (sign-in not configured)"]') as HTMLButtonElement;
    click(plain);
    expect(text()).toContain('Sign-in not configured');
    expect(text()).toContain('This build has no account service.');
    expect(text()).toContain('Lumovessa works fully without an account.');
    unmount();
    menu(signedIn({ name: 'jo ann lee bell', email: 'jo@example.org', avatarUrl: null }));
    expect(document.querySelector('[data-testid="avatar-initials"]')?.textContent).toBe('JB');
    click(document.querySelector('[aria-label="Account: jo ann lee bell"]')!);
    expect(text()).toContain('jo@example.org');
    expect(text()).toContain('Coming soon');
    click([...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent?.includes('Sign out'))!);
    expect(calls).toEqual(['out']);
    unmount();
    menu(signedIn({ name: '', email: 'émile@example.org' }));
    expect(document.querySelector('[data-testid="avatar-initials"]')?.textContent).toBe('É');
    expect(document.querySelector('[aria-label="Account: émile@example.org"]')).not.toBeNull();
    unmount();
    // A picture that cannot load gives way to the initials.
    menu(signedIn({ name: 'Ada Byron', avatarUrl: 'https://lh3.example.com/a.png' }));
    const img = document.querySelector('img')!;
    expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
    act(() => {
      img.dispatchEvent(new Event('error'));
    });
    expect(document.querySelector('[data-testid="avatar-initials"]')?.textContent).toBe('AB');
  });

  it('sign-in: unconfigured, waiting, errors, cancel on close, closing when signed in', async () => {
    const calls: string[] = [];
    let closed = 0;
    const dialog = (a: AccountState, signIn: () => Promise<void> = async () => void calls.push('sign in')) =>
      mount(
        <SignInDialog
          account={a}
          onSignIn={signIn}
          onCancelSignIn={async () => void calls.push('cancel')}
          onClose={() => closed++}
        />,
      );
    let m = dialog({ configured: false, signedIn: false });
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Sign in');
    expect(buttons().map((b) => b.textContent)).toEqual(['', 'OK']);
    m.unmount();

    m = dialog({ configured: true, signedIn: false, signingIn: true });
    expect(text()).toContain('Waiting for your browser…');
    click(button('Open browser again'));
    click(button('Cancel'));
    expect(calls).toEqual(['sign in', 'cancel']);
    expect(closed).toBe(1);
    m.unmount();

    m = dialog({ configured: true, signedIn: false, error: { code: 'network', message: 'cannot reach the server: refused' } });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('cannot reach the server: refused');
    expect(document.querySelector('[aria-label="Network problem"]')).not.toBeNull();
    expect(button('Try again')).toBeTruthy();
    m.unmount();

    m = dialog({ configured: true, signedIn: false }, () => Promise.reject({ code: 'browser', message: 'cannot open the web browser: none' }));
    await act(async () => {
      button('Continue with Google').click();
      await flush();
    });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('cannot open the web browser: none');
    expect(document.querySelector('[aria-label="Network problem"]')).toBeNull();
    act(() => m.root.render(<SignInDialog account={{ configured: true, signedIn: true }} onSignIn={async () => undefined} onCancelSignIn={async () => undefined} onClose={() => closed++} />));
    expect(closed).toBe(2);
    m.unmount();
  });
});

describe('version-blocked notice', () => {
  const noop = () => undefined;
  it('texts from the cache, unsaved work, buttons', () => {
    const saves: string[] = [];
    show(
      <VersionBlockedNotice
        status={{ state: 'blocked', reason: 'blocked_version', currentVersion: '0.5.2', latestVersion: '0.6.0', fromCache: true, downloadUrl: 'https://x.example/d' }}
        appName="Lumovessa"
        checking={false}
        update={null}
        unsavedNames={['Bracket', 'Plate']}
        onSaveAll={async () => void saves.push('all')}
        onQuit={noop}
        onDownload={noop}
        onUpdate={noop}
        onCheckAgain={noop}
      />,
    );
    expect(text()).toContain('Lumovessa 0.5.2 has a known problem and has been withdrawn.');
    expect(text()).toContain('You have 0.5.2 · Latest is 0.6.0');
    expect(text()).toContain('This stays in effect until a check confirms otherwise.');
    expect(text()).not.toContain('Last checked');
    expect(text()).toContain('Unsaved changes in 2 models');
    expect(text()).toContain('Bracket, Plate');
    expect(buttons().map((b) => b.textContent)).toEqual(['Check again', 'Save all', 'Quit Lumovessa', 'Download', 'Update now']);
    click(button('Save all'));
    expect(saves).toEqual(['all']);
  });

  it('while updating the buttons wait; after an error the text and "Try again"', () => {
    const status = { state: 'blocked' as const, currentVersion: '0.5.2' };
    const m = mount(
      <VersionBlockedNotice status={status} appName="Lumovessa" checking={false} update={{ version: '0.6.0', installable: true, phase: 'downloading', progress: 0.5 }} unsavedNames={[]} onSaveAll={async () => undefined} onQuit={noop} onDownload={noop} onUpdate={noop} />,
    );
    unmount = m.unmount;
    expect(text()).toContain('Editing is turned off. Your files are not affected; updating keeps them as they are.');
    expect(text()).toContain('Downloading… 50%');
    expect(button('Save').disabled).toBe(true);
    expect(button('Quit Lumovessa').disabled).toBe(true);
    expect(button('Update now').disabled).toBe(true);
    act(() =>
      m.root.render(
        <VersionBlockedNotice status={status} appName="Lumovessa" checking={false} update={{ version: '0.6.0', installable: true, phase: 'error', error: 'The update cannot be installed automatically. The download page was opened in your browser.' }} unsavedNames={['Bracket']} onSaveAll={async () => undefined} onQuit={noop} onDownload={noop} onUpdate={noop} />,
      ),
    );
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('The update cannot be installed automatically. The download page was opened in your browser.');
    expect(text()).toContain('Unsaved changes in Bracket');
    expect(buttons().map((b) => b.textContent)).toEqual(['Save', 'Quit Lumovessa', 'Try again']);
  });
});

describe('AI-assistants dialog', () => {
  const client = (id: string, name: string, more: Partial<AiClient> = {}): AiClient => ({
    id,
    name,
    method: 'config',
    installed: true,
    registered: false,
    upToDate: false,
    configPath: `/home/u/.${id}/mcp.json`,
    cliPath: null,
    preview: `{"command": "/opt/lv/lumovessa-mcp"}`,
    ...more,
  });
  const setup = (clients: AiClient[], mcpCommand: string | null = '/opt/lv/lumovessa-mcp') => ({ mcpCommand, clients });

  it('the status line', () => {
    const cases: [Parameters<typeof statusLine>[0], string][] = [
      [{ available: true, connectedClients: 2, names: ['Claude Code', ' Claude Code'] }, 'Connected: Claude Code. Ask your assistant to work with Lumovessa.'],
      [{ available: true, connectedClients: 3, names: ['', ''] }, 'Connected: 3 sessions. Ask your assistant to work with Lumovessa.'],
      [{ available: true, connectedClients: 1 }, 'Connected: 1 session. Ask your assistant to work with Lumovessa.'],
      [{ available: true, connectedClients: 3, names: ['Cursor', 'Codex', 'Claude Code'] }, 'Connected: Cursor, Codex and Claude Code. Ask your assistant to work with Lumovessa.'],
      [{ available: true, connectedClients: 0 }, 'Ready. Start a chat in a connected AI client — it connects when it first uses a Lumovessa tool.'],
      [{ available: false, connectedClients: 0 }, 'AI control is not available in this window.'],
    ];
    for (const [ai, line] of cases) expect(statusLine(ai), JSON.stringify(ai)).toBe(line);
  });

  function scripted() {
    const ch = new TestChannel();
    const integration: AiIntegration = {
      status: () => ch.invoke('ai_clients_status'),
      connect: (id) => ch.invoke('connect_ai_client', { id }),
      disconnect: (id) => ch.invoke('disconnect_ai_client', { id }),
    };
    return { ch, integration };
  }
  const row = (name: string) => document.querySelector(`li[aria-label="${name}"]`)!;

  it('a slow first load that ends after "Check again" is ignored', async () => {
    const { ch, integration } = scripted();
    show(<AiAssistantsDialog ai={{ available: true, connectedClients: 0 }} integration={integration} onClose={() => undefined} />);
    expect(text()).toContain('Looking for AI clients on this computer…');
    const first = ch.take('ai_clients_status');
    click(button('Check again'));
    const second = ch.take('ai_clients_status');
    await act(async () => {
      second.resolve(setup([client('cursor', 'Cursor', { registered: true, upToDate: true })]));
      await flush();
    });
    await act(async () => {
      first.resolve(setup([client('cursor', 'Cursor')]));
      await flush();
    });
    expect(row('Cursor').textContent).toContain('Connected');
    expect(row('Cursor').textContent).not.toContain('Not connected');
    expect(button('Check again').disabled).toBe(false);
  }, 30_000);

  it('rows, badges, the missing toggle, the confirmation and a failed connect', async () => {
    const { ch, integration } = scripted();
    show(<AiAssistantsDialog ai={{ available: true, connectedClients: 0 }} integration={integration} onClose={() => undefined} />);
    const clients = [
      client('claude-desktop', 'Claude Desktop', { installed: false }),
      client('claude-code', 'Claude Code', { method: 'cli', cliPath: null, configPath: null }),
      client('cursor', 'Cursor', { registered: true, upToDate: false }),
      client('vscode', 'VS Code', { installed: false }),
    ];
    await act(async () => {
      ch.take('ai_clients_status').resolve(setup(clients));
      await flush();
    });
    expect([...document.querySelectorAll('li[data-testid]')].map((l) => l.getAttribute('aria-label'))).toEqual(['Claude Code', 'Cursor']);
    expect(row('Claude Code').textContent).toContain('Not connected');
    expect(row('Claude Code').textContent).toContain('Command-line tool not found.');
    expect(button('Connect', row('Claude Code')).disabled).toBe(true);
    expect(row('Cursor').textContent).toContain('Needs update');
    expect(row('Cursor').textContent).toContain('Set up for a different copy of Lumovessa. Reconnect to use this one. (/home/u/.cursor/mcp.json)');
    expect(buttons(row('Cursor')).map((b) => b.textContent)).toEqual(['Disconnect', 'Reconnect']);
    click(button('Not installed (2): Claude Desktop, VS Code'));
    expect(row('VS Code').textContent).toContain('Not found on this computer.');
    expect(buttons(row('VS Code'))).toEqual([]);

    click(button('Reconnect', row('Cursor')));
    expect(row('Cursor').textContent).toContain(
      'Lumovessa will update this entry in /home/u/.cursor/mcp.json. Other servers in the file are kept, and a backup copy is saved next to it first.',
    );
    expect(row('Cursor').querySelector('[aria-label="Preview"]')?.textContent).toBe('{"command": "/opt/lv/lumovessa-mcp"}');
    click(button('Reconnect Cursor'));
    expect(ch.pending.at(-1)).toMatchObject({ name: 'connect_ai_client', args: { id: 'cursor' } });
    expect(button('Check again').disabled).toBe(true);
    await act(async () => {
      ch.take('connect_ai_client').resolve({ ok: false, message: '' });
      await flush();
    });
    expect(row('Cursor').querySelector('[role="alert"]')?.textContent).toBe('Could not connect Cursor.');
    // The confirmation stays, and the list is loaded again.
    expect(button('Reconnect Cursor').disabled).toBe(false);
    expect(ch.pending.map((p) => p.name)).toEqual(['ai_clients_status']);
    await act(async () => {
      ch.take('ai_clients_status').resolve(setup(clients));
      await flush();
    });
    await act(async () => {
      button('Reconnect Cursor').click();
      await flush();
    });
    await act(async () => {
      ch.take('connect_ai_client').resolve({ ok: true, message: 'Updated /home/u/.cursor/mcp.json', restartHint: null });
      await flush();
    });
    expect(row('Cursor').querySelector('[role="status"]')?.textContent).toBe(
      'Connected. Restart Cursor (or start a new session) to use Lumovessa.Updated /home/u/.cursor/mcp.json',
    );
  });

  it('without lumovessa-mcp: the warning, nothing to connect, no command in the generic setup', async () => {
    const { ch, integration } = scripted();
    show(<AiAssistantsDialog ai={{ available: true, connectedClients: 0 }} integration={integration} onClose={() => undefined} />);
    await act(async () => {
      ch.take('ai_clients_status').resolve(setup([client('cursor', 'Cursor')], null));
      await flush();
    });
    expect(text()).toContain('The Lumovessa MCP server (lumovessa-mcp) is missing from this installation, so clients cannot be connected. Reinstall Lumovessa.');
    expect(button('Connect', row('Cursor')).disabled).toBe(true);
    click(button('Other MCP clients'));
    expect(text()).toContain('The server command is shown here in the Lumovessa desktop app.');
  });

  it('a failed load offers Retry; the generic setup shows the command as JSON', async () => {
    const { ch, integration } = scripted();
    show(<AiAssistantsDialog ai={{ available: true, connectedClients: 0, mcpCommand: '/opt/lv/lumovessa-mcp' }} integration={integration} onClose={() => undefined} />);
    await act(async () => {
      ch.take('ai_clients_status').reject({ code: 'internal', message: 'worker failed: boom', hint: 'h' });
      await flush();
    });
    expect(text()).toContain('Could not check your AI clients: worker failed: boom');
    click(button('Other MCP clients'));
    const blocks = [...document.querySelectorAll('pre')].map((p) => p.textContent);
    expect(blocks).toEqual([
      '{\n  "mcpServers": {\n    "lumovessa": {\n      "command": "/opt/lv/lumovessa-mcp"\n    }\n  }\n}',
      '/opt/lv/lumovessa-mcp',
      '{\n  "mcpServers": {\n    "lumovessa": {\n      "command": "/opt/lv/lumovessa-mcp",\n      "args": [\n        "--profile",\n        "core"\n      ]\n    }\n  }\n}',
    ]);
    click(button('Retry'));
    expect(ch.pending.map((p) => p.name)).toEqual(['ai_clients_status']);
  });
});

describe('service commands', () => {
  it('ai.connect, and the account commands only with account support', () => {
    const log: string[] = [];
    const ids = (ctx: Parameters<typeof appCommands>[0]) => new Map(appCommands(ctx).map((c) => [c.id, c]));
    expect(ids(appContext()).has('account.signIn')).toBe(false);
    expect(ids(appContext({ account: { configured: false, signedIn: false } })).has('account.signOut')).toBe(false);
    const out = ids(appContext({ account: { configured: true, signedIn: false }, actions: recordingActions(log) }));
    expect(out.get('account.signIn')?.disabled).toBeFalsy();
    expect(out.get('account.signOut')).toMatchObject({ disabled: true, disabledReason: 'Not signed in' });
    const inside = ids(appContext({ account: { configured: true, signedIn: true }, actions: recordingActions(log) }));
    expect(inside.get('account.signIn')).toMatchObject({ disabled: true, disabledReason: 'Already signed in' });
    inside.get('account.signOut')!.run();
    inside.get('ai.connect')!.run();
    expect(log).toEqual(['signOut', 'openAi']);
    const order = [...inside.keys()];
    expect(order.indexOf('ai.connect')).toBe(order.indexOf('help.shortcuts') - 1);
    expect(order.slice(-3)).toEqual(['account.signIn', 'account.signOut', 'help.about']);
    // While blocked the account commands stay, connecting an AI client does not.
    const reg = buildRegistry({ app: appCommands(appContext({ account: { configured: true, signedIn: true } })) }, { sketching: false, onDrawingSheet: false, versionBlocked: true, keymap: resolveKeymap(defaultKeymapPref, false) });
    expect(reg.byId.get('account.signOut')?.disabled).toBeFalsy();
    expect(reg.byId.get('ai.connect')).toMatchObject({ disabled: true, disabledReason: kVersionBlocked });
  });
});
