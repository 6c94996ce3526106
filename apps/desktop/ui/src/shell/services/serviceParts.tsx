// The service pieces as they are plugged into the shell: the account menu
// of the title bar, the update notice on top of the toasts, the
// version-blocked notice, the sign-in and AI-assistants dialogs, and what
// the application commands read and run of them.
import { invokeCommand } from '../../app/modelSource';
import { log } from '../../app/ports';
import { dirtyModels, mayQuit } from '../bridge/recovery';
import type { AppCommandActions, AppCommandContext } from '../commands/appCommands';
import type { ShellContext } from '../layout/shellTypes';
import { AccountMenu } from './AccountMenu';
import { AiAssistantsDialog } from './AiAssistantsDialog';
import { SignInDialog } from './SignInDialog';
import { UpdateNotice } from './UpdateNotice';
import { VersionBlockedNotice } from './VersionBlockedNotice';

export const kUpdateQuestionTitle = 'Update with unsaved changes?';

// Asks about unsaved work (save all, discard or cancel), then installs.
export async function installAsking(ctx: ShellContext): Promise<void> {
  const services = ctx.services;
  if (!services) return;
  if (!(await mayQuit({ store: ctx.store, ask: ctx.ask, save: (m) => ctx.saveModel(m.modelId) }, kUpdateQuestionTitle))) return;
  await services.install();
}

export function accountMenu(ctx: ShellContext) {
  const s = ctx.services;
  if (!s) return null;
  return <AccountMenu account={s.account} onSignIn={() => ctx.openDialog('signIn')} onSignOut={s.signOut} />;
}

// The update notice while an update is held, can be installed (or
// downloaded) and the version is not blocked.
export function updateNotice(ctx: ShellContext) {
  const s = ctx.services;
  const update = s?.update.update;
  if (!s || !update || s.version.status?.state === 'blocked') return null;
  return (
    <UpdateNotice
      update={update}
      appName={ctx.appName}
      onLater={s.dismissUpdate}
      onInstall={() => void installAsking(ctx)}
      onDownload={s.openDownload}
    />
  );
}

export function versionBlockedNotice(ctx: ShellContext) {
  const s = ctx.services;
  const status = s?.version.status;
  if (!s || !status || status.state !== 'blocked') return null;
  const names = dirtyModels(ctx.store).map((m) => m.name);
  const exporter = ['part.export', 'drawing.export'].map((id) => ctx.registry.byId.get(id)).find((c) => c && !c.disabled);
  return (
    <VersionBlockedNotice
      status={status}
      appName={ctx.appName}
      checking={s.version.checking}
      update={s.update.update}
      unsavedNames={names}
      onSaveAll={async () => {
        for (const m of dirtyModels(ctx.store)) if (!(await ctx.saveModel(m.modelId))) return;
      }}
      onExport={exporter ? exporter.run : undefined}
      onQuit={() => void invokeCommand('request_close').catch((e) => log('warn', `request_close: ${String(e)}`))}
      onDownload={s.openDownload}
      onUpdate={() => void installAsking(ctx)}
      onCheckAgain={() => void s.checkVersionAgain()}
    />
  );
}

export function serviceDialog(ctx: ShellContext) {
  const close = () => ctx.openDialog(null);
  if (ctx.dialog === 'ai' && ctx.aiIntegration) return <AiAssistantsDialog ai={ctx.aiStatus} integration={ctx.aiIntegration} onClose={close} />;
  if (ctx.dialog === 'signIn' && ctx.services) {
    const s = ctx.services;
    return <SignInDialog account={s.account} onSignIn={s.signIn} onCancelSignIn={s.cancelSignIn} onClose={close} />;
  }
  return null;
}

// What the application commands read of the services, and their actions.
export function serviceCommands(ctx: ShellContext): {
  account?: AppCommandContext['account'];
  actions: Pick<AppCommandActions, 'openAi' | 'signIn' | 'signOut'>;
} {
  const s = ctx.services;
  const actions: Pick<AppCommandActions, 'openAi' | 'signIn' | 'signOut'> = {};
  if (ctx.aiIntegration) actions.openAi = () => ctx.openDialog('ai');
  if (!s) return { actions };
  actions.signIn = () => ctx.openDialog('signIn');
  actions.signOut = s.signOut;
  return { account: { configured: s.account.configured, signedIn: s.account.signedIn }, actions };
}
