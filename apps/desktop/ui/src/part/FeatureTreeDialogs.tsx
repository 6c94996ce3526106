// The part editor's dialogs and cards around the feature tree: the delete
// confirmation (with the features that depend on the deleted one), the
// export-format choice and the card of an empty part.
import { Box, Circle, Cylinder, PencilRuler } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { featureDisplayName, featureDisplayNames } from '../lib/features';
import { useClearOfColumn } from '../shell/layout/toolColumn';
import { useUi, useUiStore } from '../store/hooks';
import { activeModel, splitBodyKey, type UiStore } from '../store/uiStore';
import { ModalDialog } from '../ui/ModalDialog';
import { Button, CheckField } from '../ui/primitives';
import { deleteOperations, dependents, featureForBodies } from './FeatureTreeModel';
import type { ExportFormat, PartController } from './PartController';
import { isPartState } from './partState';

// What Delete acts on: the given feature, else the selected one, else the
// first feature that makes one of the selected bodies of the active part.
export function deleteTarget(store: UiStore, featureId?: string | null): { modelId: string; featureId: string } | null {
  const s = store.getState();
  const m = activeModel(s);
  if (!m || m.kind !== 'part') return null;
  const state = s.parts[m.modelId];
  if (!isPartState(state)) return null;
  const has = (id: string | null | undefined) => !!id && state.document.features.some((f) => f.id === id);
  if (has(featureId)) return { modelId: m.modelId, featureId: featureId! };
  if (has(s.selectedFeatureId)) return { modelId: m.modelId, featureId: s.selectedFeatureId! };
  const bodies = s.selection.filter((i) => i.kind === 'body').map((i) => splitBodyKey(i.bodyId));
  if (bodies.length > 0 && bodies.every((b) => b.modelId === m.modelId)) {
    const id = featureForBodies(state.document, state.report, bodies.map((b) => b.bodyId));
    if (id) return { modelId: m.modelId, featureId: id };
  }
  return null;
}

// The Delete command: asks about the target, or says what to select.
export function requestFeatureDelete(store: UiStore, featureId?: string | null): void {
  const target = deleteTarget(store, featureId);
  if (!target) {
    store.pushToast({ kind: 'info', title: 'Select a feature to delete', message: 'Pick it in the History tree (or select its body).', timeoutMs: 3500 });
    return;
  }
  store.requestDelete(target.featureId);
}

export function DeleteFeatureDialog({ controller, undoKey }: { controller: PartController; undoKey: string | null }) {
  const store = useUiStore();
  const featureId = useUi((s) => s.deleteFeatureId);
  const modelId = useUi((s) => s.activeModelId);
  const state = useUi((s) => (modelId ? s.parts[modelId] : undefined));
  const [withDependents, setWithDependents] = useState(true);
  useEffect(() => setWithDependents(true), [featureId]);
  if (!featureId || !modelId || !isPartState(state)) return null;
  const doc = state.document;
  const feature = doc.features.find((f) => f.id === featureId);
  if (!feature) return null;
  const names = featureDisplayNames(doc);
  const name = featureDisplayName(doc, feature);
  const deps = dependents(doc, featureId);
  const close = () => store.requestDelete(null);
  const run = () => {
    close();
    if (store.getState().selectedFeatureId === featureId) store.setSelectedFeature(null);
    void controller.apply(modelId, deleteOperations(doc, featureId, withDependents && deps.length > 0));
  };
  return (
    <ModalDialog
      title={`Delete ${name}?`}
      width={420}
      onClose={close}
      footer={
        <>
          <Button onClick={close}>Cancel</Button>
          <Button variant="primary" data-autofocus onClick={run}>
            Delete
          </Button>
        </>
      }
    >
      <p>
        The feature {name} will be removed. Undo ({undoKey ?? 'Undo'}) brings it back.
      </p>
      {deps.length > 0 && (
        <>
          <p className="mt-2">Used by: {deps.map((f) => names.get(f.id) ?? f.id).join(', ')}.</p>
          <CheckField label="Also delete the features that use it" checked={withDependents} onChange={setWithDependents} />
        </>
      )}
    </ModalDialog>
  );
}

const kFormats: readonly { format: ExportFormat; label: string; text: string }[] = [
  { format: 'step', label: 'STEP', text: 'Exact B-rep for other CAD tools (.step)' },
  { format: 'stl', label: 'STL', text: 'Triangle mesh for 3D printing (.stl)' },
  { format: '3mf', label: '3MF', text: '3D printing package with units, for slicers (.3mf)' },
  { format: 'obj', label: 'OBJ', text: 'Mesh for rendering and other tools (.obj)' },
];

export function ExportDialog({ modelName, onChoose, onClose }: { modelName: string; onChoose: (format: ExportFormat) => void; onClose: () => void }) {
  return (
    <ModalDialog title={`Export ${modelName}`} width={420} onClose={onClose} footer={<Button onClick={onClose}>Cancel</Button>}>
      <div className="grid grid-cols-2 gap-2">
        {kFormats.map((f, i) => (
          <button
            key={f.format}
            type="button"
            {...(i === 0 ? { 'data-autofocus': true } : {})}
            className="flex flex-col items-start rounded-ctl border border-line p-3 text-left hover:bg-hover"
            onClick={() => {
              onClose();
              onChoose(f.format);
            }}
          >
            <span className="font-semibold">{f.label}</span>
            <span className="text-xs text-fg-muted">{f.text}</span>
          </button>
        ))}
      </div>
    </ModalDialog>
  );
}

// The card over the viewport while the active part has no features; it
// keeps clear of the open tool panel (`toolColumn`, the shell's column of
// tool panels at the viewport's top left).
export function EmptyPartPanel({ busy, toolColumn = null }: { busy: boolean; toolColumn?: HTMLElement | null }) {
  const store = useUiStore();
  const m = useUi(activeModel);
  const state = useUi((s) => (m ? s.parts[m.modelId] : undefined));
  const editorOpen = useUi((s) => s.featureEditor !== null || s.sketchSession !== null);
  const shown = m?.kind === 'part' && isPartState(state) && state.document.features.length === 0 && !editorOpen && !busy;
  const area = useRef<HTMLDivElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const place = useClearOfColumn(area, card, toolColumn, shown);
  if (!shown || !m) return null;
  const open = (type: string) => store.openFeatureEditor({ modelId: m.modelId, type });
  const buttons = [
    { type: 'sketch', label: 'Sketch', icon: <PencilRuler size={20} /> },
    { type: 'box', label: 'Box', icon: <Box size={20} /> },
    { type: 'cylinder', label: 'Cylinder', icon: <Cylinder size={20} /> },
    { type: 'sphere', label: 'Sphere', icon: <Circle size={20} /> },
  ];
  return (
    <div ref={area} className="pointer-events-none absolute inset-0 z-10">
      <div
        ref={card}
        className={`absolute w-[360px] rounded-ctl border border-line bg-surface p-4 text-center shadow-pop ${place ? 'pointer-events-auto' : 'invisible'}`}
        style={place ?? undefined}
        data-testid="empty-part"
      >
        <div className="font-semibold">{m.name} is empty</div>
        <div className="mt-1 text-xs text-fg-muted">Start with a sketch to extrude, or drop in a primitive. Every value can be a parameter.</div>
        <div className="mt-3 grid grid-cols-4 gap-2">
          {buttons.map((b) => (
            <button key={b.type} type="button" className="flex flex-col items-center gap-1 rounded-ctl border border-line p-2 hover:bg-hover" onClick={() => open(b.type)}>
              {b.icon}
              <span className="text-xs">{b.label}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
