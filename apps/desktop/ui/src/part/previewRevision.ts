// The committed revision a live preview follows. Any newer committed
// revision of the part (another panel's commit, an AI client's change) puts
// its committed meshes back over the preview on screen, so whatever still
// previews (an open feature editor, a handle being dragged, a slider held
// still) asks again on the new revision: one dry run for each such change,
// none otherwise.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useUi } from '../store/hooks';
import type { PartController } from './PartController';
import { isPartState, reportRevision } from './partState';

// The part's committed revision, kept at the one it was while `frozen`:
// the previewer's own commit runs, and its change applied again on top of
// itself is no preview (the commit's answer ends or closes it; a refusal
// leaves the revision as it was).
export function useFollowedRevision(modelId: string, frozen = false): number {
  const revision = useUi((s) => {
    const part = s.parts[modelId];
    return isPartState(part) ? reportRevision(part.report) : 0;
  });
  const [followed, setFollowed] = useState(revision);
  if (!frozen && followed !== revision) setFollowed(revision);
  return followed;
}

// A gesture's live preview: a drag or a slider previews each value it
// reaches and holds the last one until it is let go (committed or ended).
// While held, the last request is sent again on a newer committed revision.
export interface HeldPreview {
  preview(ops: unknown[]): void;
  release(): void;
}

export function useHeldPreview(controller: PartController | null, modelId: string): HeldPreview {
  const revision = useFollowedRevision(modelId);
  const latest = useRef({ controller, modelId, revision });
  latest.current = { controller, modelId, revision };
  // The last request while held, with the part it previews.
  const held = useRef<{ modelId: string; ops: unknown[] } | null>(null);
  const send = useMemo(
    () => (ops: unknown[]) => {
      const { controller: c, modelId: m, revision: r } = latest.current;
      if (c) void c.preview(m, ops, { revision: r });
    },
    [],
  );
  const gesture = useMemo<HeldPreview>(
    () => ({
      preview: (ops) => {
        held.current = { modelId: latest.current.modelId, ops };
        send(ops);
      },
      release: () => {
        held.current = null;
      },
    }),
    [send],
  );
  useEffect(() => {
    if (held.current !== null && held.current.modelId === latest.current.modelId) send(held.current.ops);
  }, [revision, send]);
  return gesture;
}
