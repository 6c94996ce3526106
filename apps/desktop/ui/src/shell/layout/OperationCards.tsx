// The cards over the viewport for the program's long work: a file opening
// (its stage and Cancel) and the page's own long command (an edit, a
// rebuild, an undo) once it has run a while. The running operations are
// polled here, in a component of their own, so that a command starting or
// ending (every live-preview dry run does both) re-renders these cards and
// not the whole shell: on a machine with one core that re-render took the
// time the program needed for the dry run itself.
import { useEffect, useState } from 'react';
import { kOperationTitles, type ModelSource, type RunningOperation, watchOperationsInFlight } from '../../app/modelSource';
import { useUi } from '../../store/hooks';
import { ProgressCard } from './ProgressCard';

export const kOpenPollMs = 1000;
// An edit, rebuild or undo shows its card (stage and Cancel) once it has run
// this long.
export const kOperationCardAfterS = 1;

export interface OperationCardsProps {
  source: ModelSource;
  // The open the shell runs itself, with its name, or null.
  opening: { name: string | null } | null;
  // Opens started elsewhere (a second launch, a client): operation id → name.
  openOps: ReadonlyMap<string, string>;
  // When the shell's own open started (performance.now()).
  openStarted: { readonly current: number };
}

export function OperationCards({ source, opening, openOps, openStarted }: OperationCardsProps) {
  const models = useUi((s) => s.models);
  const [runningOp, setRunningOp] = useState<RunningOperation | null>(null);
  const [cancelling, setCancelling] = useState(false);
  // The page's own long command while one runs.
  const [operationsInFlight, setOperationsInFlight] = useState(0);
  const [editOp, setEditOp] = useState<RunningOperation | null>(null);
  const [editCancelling, setEditCancelling] = useState<string | null>(null);
  useEffect(() => watchOperationsInFlight(setOperationsInFlight), []);

  // --- running operations while an open or a long command is in progress ---
  const polling = opening !== null || openOps.size > 0 || operationsInFlight > 0;
  useEffect(() => {
    if (!polling || !source.runningOperations) {
      setRunningOp(null);
      setCancelling(false);
      setEditOp(null);
      return;
    }
    let live = true;
    const poll = () => {
      source.runningOperations?.().then(
        (ops) => {
          if (!live) return;
          const running = (Array.isArray(ops) ? ops : []).filter((o) => o.status === undefined || o.status === 'running');
          setRunningOp(running.find((o) => o.tool === 'open_file') ?? null);
          const long = (o: RunningOperation) => typeof o.elapsedS === 'number' && o.elapsedS >= kOperationCardAfterS;
          setEditOp(running.find((o) => o.tool in kOperationTitles && long(o)) ?? null);
        },
        () => undefined,
      );
    };
    poll();
    const timer = setInterval(poll, kOpenPollMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [polling, source]);

  const cancelOpen = () => {
    if (!runningOp || !source.cancelOperation) return;
    setCancelling(true);
    source.cancelOperation(runningOp.operationId).catch(() => undefined);
  };
  const cancelEdit = () => {
    if (!editOp || !source.cancelOperation) return;
    setEditCancelling(editOp.operationId);
    source.cancelOperation(editOp.operationId).catch(() => undefined);
  };
  const editModelName = editOp ? (models.find((m) => m.modelId === editOp.modelId)?.name ?? '') : '';
  const otherOpenName = openOps.size > 0 ? [...openOps.values()][0] : null;
  const progressName = opening ? opening.name : otherOpenName;

  return (
    <>
      {(opening !== null || openOps.size > 0) && (
        <ProgressCard
          fileName={progressName}
          stage={runningOp?.stage ?? null}
          startedAt={opening ? openStarted.current : null}
          elapsedS={typeof runningOp?.elapsedS === 'number' ? (runningOp.elapsedS as number) : null}
          cancelling={cancelling}
          onCancel={runningOp && source.cancelOperation ? cancelOpen : undefined}
        />
      )}
      {opening === null && openOps.size === 0 && editOp && (
        <ProgressCard
          title={kOperationTitles[editOp.tool]}
          fileName={editModelName}
          stage={editOp.stage ?? null}
          startedAt={null}
          elapsedS={typeof editOp.elapsedS === 'number' ? editOp.elapsedS : null}
          cancelling={editCancelling === editOp.operationId || editOp.cancelRequested === true}
          onCancel={source.cancelOperation ? cancelEdit : undefined}
        />
      )}
    </>
  );
}
