// The "is ready" pill: after a sketch with closed regions is finished and
// nothing uses it yet, it offers to extrude it.
import { X } from 'lucide-react';
import { featureDisplayName } from '../lib/features';
import { useUi, useUiStore } from '../store/hooks';
import { KeyChip } from '../ui/primitives';
import { featureTemplate } from './FeatureEditorPanels';
import { isSketchConsumed } from './FeatureEditorModel';
import { FeatureIcon } from './FeatureIcon';
import { isPartState } from './partState';

export function SketchReadyPrompt({ extrudeKey }: { extrudeKey: string | null }) {
  const store = useUiStore();
  const hint = useUi((s) => s.sketchHint);
  const busy = useUi((s) => s.featureEditor !== null || s.sketchSession !== null);
  const state = useUi((s) => (hint ? s.parts[hint.modelId] : undefined));
  if (!hint || busy || !isPartState(state) || typeof hint.featureId !== 'string') return null;
  const sketch = state.document.features.find((f) => f.id === hint.featureId);
  if (!sketch || sketch.type !== 'sketch' || isSketchConsumed(state.document, sketch.id)) return null;
  const extrude = () => {
    store.setActiveModel(hint.modelId);
    store.setSelectedFeature(sketch.id);
    const initial = featureTemplate('extrude', {
      document: state.document,
      report: state.report,
      selectedFeatureId: sketch.id,
      edgePoints: [],
      facePoints: [],
      before: null,
    });
    initial.sketch = sketch.id;
    store.openFeatureEditor({ modelId: hint.modelId, type: 'extrude', initial });
  };
  return (
    <div className="pointer-events-none absolute inset-x-0 bottom-10 z-10 flex justify-center">
      <div role="status" className="pointer-events-auto flex items-center gap-2 rounded-full border border-line bg-surface px-3 py-1 shadow-pop" data-testid="sketch-ready">
        <FeatureIcon type="sketch" size={14} />
        <span className="font-semibold">{featureDisplayName(state.document, sketch)}</span>
        <span className="text-fg-muted">is ready</span>
        <button type="button" className="inline-flex items-center gap-1 rounded-full bg-accent px-2 py-0.5 text-accent-fg" onClick={extrude}>
          Extrude {extrudeKey && <KeyChip spec={extrudeKey} />}
        </button>
        <button type="button" aria-label="Dismiss" className="rounded-full p-0.5 text-fg-muted hover:bg-hover" onClick={() => store.setSketchHint(null)}>
          <X size={12} />
        </button>
      </div>
    </div>
  );
}
