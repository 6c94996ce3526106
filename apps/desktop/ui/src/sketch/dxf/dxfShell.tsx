// The DXF import dialog in the shell: offered while the model source can
// both inspect and import drawings; the import becomes the active model and
// ends with a success toast.
import type { ShellContext } from '../../shell/layout/shellTypes';
import { activeModel } from '../../store/uiStore';
import { DxfImportDialog } from './DxfImportDialog';
import { type DxfImportReply, dxfImportToast } from './dxfImport';

const kImportToastMs = 5000;

export function canImportDxf(ctx: Pick<ShellContext, 'source'>): boolean {
  return typeof ctx.source.inspectDxf === 'function' && typeof ctx.source.importDxf === 'function';
}

export function dxfImportDialog(ctx: ShellContext, close: () => void) {
  if (ctx.dialog !== 'importDxf' || !canImportDxf(ctx)) return null;
  const s = ctx.store.getState();
  const m = activeModel(s);
  const part = ctx.part;
  const activePart = m && m.kind === 'part' ? { modelId: m.modelId, name: m.name } : null;
  const done = (reply: DxfImportReply) => {
    ctx.store.setActiveModel(reply.modelId);
    ctx.store.pushToast({ kind: 'success', ...dxfImportToast(reply), timeoutMs: kImportToastMs });
  };
  return (
    <DxfImportDialog
      source={ctx.source}
      importDxf={part ? (path, options) => (part.importDxf(path, options) as Promise<unknown>) as Promise<DxfImportReply> : null}
      activePart={activePart}
      onDone={done}
      onClose={close}
    />
  );
}
