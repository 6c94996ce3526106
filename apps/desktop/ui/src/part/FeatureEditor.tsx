// The feature editor: the one dialog frame in which every part feature is
// created and edited. It holds a draft of the feature as plain JSON, sends a
// dry-run preview 250 ms after the last edit, shows whether the change
// would rebuild, and commits it as one add_feature or update_feature. The
// fields in its middle come from the type's panel (FeatureEditorPanels).
import { Check, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { extrudeCanvasSlot } from './handles/extrudeCanvasSlot';
import { evaluateParameters } from '../expr/expr';
import { useUi, useUiStore } from '../store/hooks';
import type { FeatureEditor as EditorRequest } from '../store/uiStore';
import type { SelectionFilter } from '../store/types';
import { ExpressionField, ParameterEnvironmentProvider, type ParameterEnvironment } from '../ui/ExpressionField';
import { useConfirmTarget } from '../ui/ConfirmCorner';
import { Button, CheckField, IconButton, Spinner } from '../ui/primitives';
import { featureMessageText } from '../lib/features';
import { catalogueEntry } from './catalogue';
import { featurePanel, featureTemplate, type Draft, type FeaturePanelProps } from './FeatureEditorPanels';
import {
  consumedSketchIds,
  featureAfter,
  kIdleStatus,
  pendingPick,
  pickStatus,
  namePlaceholder,
  operationsFromDraft,
  previewStatus,
  sketchHasRegions,
  isSketchConsumed,
  type PreviewStatus,
} from './FeatureEditorModel';
import { ResultSection, SketchPicker } from './FeatureEditorSections';
import { FeatureIcon } from './FeatureIcon';
import { rejectedChangeTitle, type PartController } from './PartController';
import { usePartController } from './PartContext';
import { useFollowedRevision } from './previewRevision';
import { isPartState, type PartDocument, type PartReport, type PartState } from './partState';

export const kPreviewDebounceMs = 250;

const kEdgeTypes = ['fillet', 'chamfer'];
const kFaceTypes = ['shell', 'draft', 'delete_face', 'offset_face', 'move_face', 'resize_hole', 'thread'];
const kSketchConsumers = ['extrude', 'revolve', 'sweep'];

const deepCopy = <T,>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

// The starting draft of a request.
export function startingDraft(request: EditorRequest, state: PartState, controller: PartController | null, selectedFeatureId: string | null): Draft {
  if (request.featureId) {
    const stored = state.document.features.find((f) => f.id === request.featureId);
    return stored ? deepCopy(stored as Draft) : { type: request.type };
  }
  if (request.initial) return { ...deepCopy(request.initial), type: request.type };
  return featureTemplate(request.type, {
    document: state.document,
    report: state.report,
    selectedFeatureId,
    edgePoints: kEdgeTypes.includes(request.type) ? (controller?.selectedEdgePoints(request.modelId).points ?? []) : [],
    facePoints: kFaceTypes.includes(request.type) ? (controller?.selectedFacePoints(request.modelId).points ?? []) : [],
    before: featureAfter(state.document, request.after ?? null),
  });
}

export function parameterEnvironment(doc: PartDocument): ParameterEnvironment {
  const params = (doc.parameters ?? []).filter((p) => p.value !== undefined) as { name: string; value: number | string; unit?: string }[];
  const { values, errors } = evaluateParameters(params);
  return { params, values, errors };
}

// Which editor a request opens: the frame starts afresh (a new draft)
// when the model, the edited feature or, for a new feature, the type
// changes; a request with the same key is the editor already open.
export function editorKey(request: EditorRequest): string {
  return `${request.modelId}|${request.featureId ?? ''}|${request.featureId ? '' : request.type}`;
}

// The feature editor of the store's request, when it edits a part feature
// in this frame; nothing otherwise.
export function FeatureEditor() {
  const request = useUi((s) => s.featureEditor);
  const state = useUi((s) => (request ? s.parts[request.modelId] : undefined));
  const controller = usePartController();
  if (!request || !isPartState(state) || !controller) return null;
  return <EditorFrame key={editorKey(request)} request={request} state={state} controller={controller} />;
}

function EditorFrame({ request, state, controller }: { request: EditorRequest; state: PartState; controller: PartController }) {
  const store = useUiStore();
  const [draft, setDraftState] = useState<Draft>(() => startingDraft(request, state, controller, store.getState().selectedFeatureId));
  const [status, setStatus] = useState<PreviewStatus>(kIdleStatus);
  const [previewReport, setPreviewReport] = useState<PartReport | null>(null);
  const [commitError, setCommitError] = useState<string | null>(null);
  const [committing, setCommitting] = useState(false);
  const [live, setLive] = useState(true);
  const previewSent = useRef(false);
  const closed = useRef(false);
  const removed = useRef(false);
  const cycle = useRef(0);
  const frame = useRef<HTMLDivElement>(null);
  const { document } = state;
  const label = catalogueEntry(request.type).label;
  const title = `${request.featureId ? 'Edit' : 'New'} ${label}`;
  const placeholder = namePlaceholder(document, request.type, request.featureId ?? null);

  const ops = useMemo(() => operationsFromDraft(document, request, draft), [document, request, draft]);
  const opsText = JSON.stringify(ops);
  // The committed revision the preview follows: the draft is previewed
  // again on a newer one, except while this editor's own commit runs.
  const followed = useFollowedRevision(request.modelId, committing);

  const set = useCallback((field: string, value: unknown) => {
    setDraftState((d) => {
      const next = { ...d };
      if (value === undefined) delete next[field];
      else next[field] = value;
      return next;
    });
  }, []);
  const setDraft = useCallback((next: Draft) => setDraftState({ ...next }), []);

  // --- live preview ---
  useEffect(() => {
    const mine = ++cycle.current;
    if (!live) return;
    const pick = pendingPick(request.type, draft);
    if (ops.length === 0 || pick) {
      setStatus(pick ? pickStatus(pick) : kIdleStatus);
      if (previewSent.current) void controller.endPreview(request.modelId);
      return;
    }
    setStatus((s) => ({ ...s, busy: true }));
    const timer = setTimeout(() => {
      previewSent.current = true;
      void controller.preview(request.modelId, ops, { revision: followed }).then((answer) => {
        if (mine !== cycle.current || closed.current || answer === null) return;
        if ('ok' in answer) {
          setStatus({ busy: false, status: 'error', message: answer.error.message, errors: 0, blocks: true });
          return;
        }
        setPreviewReport(answer.report);
        setStatus(previewStatus(request, { document: state.document, report: state.report }, answer));
      });
    }, kPreviewDebounceMs);
    return () => clearTimeout(timer);
    // The operations are compared as text; a newer committed revision
    // previews them again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opsText, live, controller, request.modelId, followed]);

  useEffect(() => {
    removed.current = false;
    return () => {
      removed.current = true;
    };
  }, []);

  // An editor removed without OK or Cancel ends its preview.
  useEffect(
    () => () => {
      if (!closed.current && previewSent.current) void controller.endPreview(request.modelId);
    },
    [controller, request.modelId],
  );

  // --- selection filter while picking edges or faces ---
  useEffect(() => {
    const filter: SelectionFilter | null = kEdgeTypes.includes(request.type) ? 'edge' : kFaceTypes.includes(request.type) ? 'face' : null;
    if (!filter) return;
    const previous = store.getState().selectionFilter;
    store.setSelectionFilter(filter);
    return () => {
      if (store.getState().selectionFilter === filter) store.setSelectionFilter(previous);
    };
  }, [request.type, store]);

  const blocked = live && !status.busy && status.blocks;

  const close = () => store.closeFeatureEditor();
  // Whether the store's open editor is still this one. A commit's answer
  // may come after the user cancelled this editor or opened another: what
  // the answer does to the editor (close it, select its feature, open the
  // next one) then belongs to an editor that is gone.
  const key = editorKey(request);
  const stillOpen = () => {
    const open = store.getState().featureEditor;
    return !removed.current && open !== null && editorKey(open) === key;
  };

  const cancel = () => {
    closed.current = true;
    if (previewSent.current) void controller.endPreview(request.modelId);
    close();
  };

  const commit = async () => {
    if (committing || pendingPick(request.type, draft)) return;
    if (ops.length === 0) {
      closed.current = true;
      if (previewSent.current) void controller.endPreview(request.modelId);
      close();
      return;
    }
    setCommitting(true);
    setCommitError(null);
    const result = await controller.apply(request.modelId, ops, { strict: true, quiet: true });
    const open = stillOpen();
    if (!result.ok) {
      const message = result.error.message || 'The change was rejected';
      if (open) {
        setCommitting(false);
        setCommitError(message);
        // The refusal is the last answer: the controller has put the
        // committed meshes back, so the earlier preview's status and report
        // no longer describe anything shown. A dry run asked meanwhile
        // keeps its "Previewing…".
        setStatus((s) => (s.busy ? s : kIdleStatus));
        setPreviewReport(null);
      } else {
        // No editor shows the refusal any more: a toast does.
        store.pushToast({ kind: 'error', title: rejectedChangeTitle(result.error), message });
      }
      return;
    }
    closed.current = true;
    const next = result.state;
    const known = new Set(document.features.map((f) => f.id));
    const created = request.featureId ? null : (next.document.features.find((f) => !known.has(f.id)) ?? null);
    // The sketches a new feature consumes hide again whichever editor is open.
    if (created) for (const sketchId of consumedSketchIds(created)) store.setSketchVisible(`${request.modelId}:${sketchId}`, null);
    if (!open) return;
    store.setSelectedFeature(request.featureId ?? created?.id ?? null);
    const newSketch = created?.type === 'sketch' ? created : null;
    if (request.then && typeof request.then === 'string' && newSketch) {
      const type = request.then;
      const initial = featureTemplate(type, {
        document: next.document,
        report: next.report,
        selectedFeatureId: newSketch.id,
        edgePoints: [],
        facePoints: [],
        before: null,
      });
      if (kSketchConsumers.includes(type)) initial.sketch = newSketch.id;
      store.openFeatureEditor({ modelId: request.modelId, type, initial });
      return;
    }
    if (newSketch && sketchHasRegions(next.report, newSketch.id) && !isSketchConsumed(next.document, newSketch.id)) {
      store.setSketchHint({ modelId: request.modelId, featureId: newSketch.id });
    }
    close();
  };

  const okRef = useRef(commit);
  okRef.current = commit;
  const cancelRef = useRef(cancel);
  cancelRef.current = cancel;

  useConfirmTarget({
    label: title,
    kind: 'feature',
    enterCommits: true,
    busy: committing,
    ok: () => void okRef.current(),
    cancel: () => cancelRef.current(),
  });

  // The extrude canvas reads and writes the draft through the shared slot.
  useEffect(() => {
    if (request.type !== 'extrude') return;
    extrudeCanvasSlot.publish({
      modelId: request.modelId,
      sketchId: typeof draft.sketch === 'string' ? draft.sketch : null,
      distance: draft.distance as never,
      direction: typeof draft.direction === 'string' ? draft.direction : undefined,
      through: draft.through === true,
      set,
      ok: () => void okRef.current(),
      cancel: () => cancelRef.current(),
      busy: committing || status.busy,
      blocked,
    });
  }, [request.type, request.modelId, draft, set, committing, status.busy, blocked]);
  useEffect(() => () => extrudeCanvasSlot.publish(null), []);

  // --- keys ---
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      const target = e.target instanceof Element ? e.target : null;
      const inPopup = target?.closest('[role="menu"], [role="listbox"], [aria-modal="true"]') !== null && target !== null;
      if (e.key === 'Escape') {
        if (inPopup || target?.tagName === 'SELECT') return;
        e.preventDefault();
        cancelRef.current();
        return;
      }
      if (e.key !== 'Enter') return;
      if (e.ctrlKey || e.metaKey) {
        e.preventDefault();
        void okRef.current();
        return;
      }
      if (e.shiftKey || e.altKey || !target || !frame.current?.contains(target)) return;
      if (target.closest('[role="menu"], [role="listbox"], [role="combobox"], [aria-modal="true"]')) return;
      if (target.tagName !== 'INPUT') return;
      const type = (target.getAttribute('type') ?? '').toLowerCase();
      if (!['', 'text', 'number', 'search', 'url', 'email', 'tel'].includes(type)) return;
      e.preventDefault();
      void okRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const env = useMemo(() => parameterEnvironment(document), [document]);
  const Panel = featurePanel(request.type) ?? FallbackPanel;
  const panelProps: FeaturePanelProps = {
    draft,
    set,
    setDraft,
    document,
    report: state.report,
    modelId: request.modelId,
    featureId: request.featureId ?? null,
    after: request.after ?? null,
    previewReport,
    openEditor: (r) => store.openFeatureEditor({ modelId: request.modelId, type: r.type, ...(r.then ? { then: r.then } : {}), ...(r.initial ? { initial: r.initial } : {}) }),
  };
  const okTip = !blocked ? 'OK' : status.status === 'pick' ? `OK — ${status.message}` : 'OK — Fix the error shown below first (the change would be rejected)';
  const hint = catalogueEntry(request.type).hint;

  return (
    <div ref={frame} role="dialog" aria-label={title} className="flex min-h-0 flex-1 flex-col bg-chrome" data-testid="feature-editor">
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-line px-2">
        <FeatureIcon type={request.type} size={16} />
        <div className="min-w-0 flex-1 truncate font-semibold">{title}</div>
        <IconButton label={okTip} kbd="Enter" disabled={committing || blocked} onClick={() => void commit()}>
          {committing ? <Spinner size={14} /> : <Check size={16} />}
        </IconButton>
        <IconButton label="Cancel" kbd="Escape" onClick={cancel}>
          <X size={16} />
        </IconButton>
      </div>
      <ParameterEnvironmentProvider value={env}>
        <div className="min-h-0 flex-1 overflow-y-auto px-3 py-2">
          <label className="flex items-center gap-2 py-1">
            <span className="w-20 shrink-0 text-fg-muted">Name</span>
            <input
              aria-label="Feature name"
              placeholder={placeholder}
              value={typeof draft.name === 'string' ? draft.name : ''}
              onChange={(e) => set('name', e.target.value === '' ? undefined : e.target.value)}
              className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-2 text-fg"
            />
          </label>
          <div className="pb-2 text-xs text-fg-subtle">
            {hint}. Fields accept numbers or expressions like <code className="font-mono">width/2 + 5</code>.
          </div>
          <Panel {...panelProps} />
        </div>
      </ParameterEnvironmentProvider>
      <div className="shrink-0 border-t border-line px-3 py-2">
        {commitError && (
          <div className="mb-2 rounded-ctl border border-danger bg-danger-soft px-2 py-1 text-xs text-danger" role="alert">
            {commitError}
          </div>
        )}
        <StatusLine status={status} live={live} hasOps={ops.length > 0} />
        <div className="mt-1 flex items-center gap-2">
          <div className="flex-1" data-tip="Preview the change in the viewport while editing (dry run)">
            <CheckField label="Live preview" checked={live} onChange={setLive} />
          </div>
          <Button onClick={cancel}>Cancel</Button>
          <Button variant="primary" disabled={committing || blocked} {...(blocked ? { 'data-tip': okTip } : {})} onClick={() => void commit()}>
            OK
          </Button>
        </div>
      </div>
    </div>
  );
}

function StatusLine({ status, live, hasOps }: { status: PreviewStatus; live: boolean; hasOps: boolean }) {
  let body;
  if (!live) body = <span className="text-fg-muted">Live preview is off</span>;
  else if (status.busy)
    body = (
      <span className="inline-flex items-center gap-1 text-fg-muted">
        <Spinner size={12} /> Previewing…
      </span>
    );
  else if (status.status === 'error') body = <span className="text-danger">{status.message ? featureMessageText(status.message) : 'Error'}</span>;
  else if (status.status === 'pick') body = <span className="text-fg-muted">{status.message}</span>;
  else if (status.status !== null)
    body = (
      <span className="inline-flex items-center gap-1 text-success">
        <Check size={12} /> {status.message ? `OK · ${featureMessageText(status.message)}` : 'OK'}
      </span>
    );
  else body = <span className="text-fg-muted">{hasOps ? 'Waiting for changes…' : 'No changes'}</span>;
  return (
    <div className="text-xs" role="status" data-testid="feature-status">
      {body}
    </div>
  );
}

const kSolidMakers = ['extrude', 'revolve', 'loft', 'boundary', 'sweep', 'box', 'cylinder', 'sphere'];
const kSkipped = new Set(['id', 'type', 'name', 'sketch', 'operation', 'target', 'suppressed']);

// The fields of a type without a panel of its own: its numbers and texts
// as expression fields.
function FallbackPanel(props: FeaturePanelProps) {
  const type = String(props.draft.type ?? '');
  const fields = Object.entries(props.draft).filter(([k, v]) => !kSkipped.has(k) && (typeof v === 'number' || typeof v === 'string'));
  return (
    <>
      {kSketchConsumers.includes(type) && <SketchPicker {...props} />}
      {fields.map(([k, v]) => (
        <label key={k} className="flex items-center gap-2 py-1">
          <span className="w-20 shrink-0 text-fg-muted">{k}</span>
          <div className="min-w-0 flex-1">
            <ExpressionField label={k} unit={k === 'angle' || k === 'draftAngle' ? 'deg' : k === 'count' ? '' : 'mm'} value={v as number} onChange={(x) => props.set(k, x)} />
          </div>
        </label>
      ))}
      {kSolidMakers.includes(type) && <ResultSection {...props} />}
    </>
  );
}
