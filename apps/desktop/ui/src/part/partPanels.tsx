// The part's floating panels over the viewport (parameters, appearance,
// reference image) and its sections in the inspector (the selected
// feature, the parameters).
import { type ReactNode, useEffect, useRef } from 'react';
import { featureDisplayName, featureMessageText } from '../lib/features';
import type { ShellContext } from '../shell/layout/shellTypes';
import { shallowEqual, useUi } from '../store/hooks';
import { activeModel } from '../store/uiStore';
import { formatDuration } from '../ui/format';
import { PanelSection } from '../ui/primitives';
import { FeatureIcon } from './FeatureIcon';
import { AppearancePanel } from './look/AppearancePanel';
import { ParameterList, ParametersPanel } from './params/ParametersPanel';
import { parameterRecords } from './params/parameterLogic';
import { isPartState } from './partState';
import { ReferencePanel } from './ReferencePanel';

export function partToolPanel(ctx: ShellContext): ReactNode | null {
  const close = () => ctx.setToolPanel(null);
  if (ctx.toolPanel === 'parameters') return <ParametersPanel onClose={close} />;
  if (ctx.toolPanel === 'appearance') return <AppearancePanel engine={ctx.engine} onClose={close} />;
  if (ctx.toolPanel === 'reference') return <ReferencePanel onClose={close} />;
  return null;
}

// A reference edit that begins opens the reference panel; leaving the
// panel (closing it or opening another tool panel) ends the edit; opening a
// sketch closes the panel.
export function ReferenceEditSync({ ctx }: { ctx: ShellContext }) {
  const editKey = useUi((s) => (s.referenceEdit ? `${s.referenceEdit.modelId}/${s.referenceEdit.referenceId}` : null));
  const sketchOpen = useUi((s) => s.sketchSession !== null);
  const { toolPanel, setToolPanel, store } = ctx;
  const previous = useRef<{ editKey: string | null; toolPanel: typeof toolPanel; sketchOpen: boolean }>({ editKey: null, toolPanel, sketchOpen });
  useEffect(() => {
    const was = previous.current;
    previous.current = { editKey, toolPanel, sketchOpen };
    if (sketchOpen && !was.sketchOpen && toolPanel === 'reference') setToolPanel(null);
    else if (editKey !== null && editKey !== was.editKey && toolPanel !== 'reference') setToolPanel('reference');
    else if (was.toolPanel === 'reference' && toolPanel !== 'reference' && editKey !== null) store.setReferenceEdit(null);
  }, [editKey, toolPanel, sketchOpen, setToolPanel, store]);
  return null;
}

export function PartInspectorSections() {
  const { state, featureId } = useUi((s) => {
    const m = activeModel(s);
    const st = m?.kind === 'part' ? s.parts[m.modelId] : undefined;
    return { state: isPartState(st) ? st : null, featureId: s.selectedFeatureId };
  }, shallowEqual);
  if (!state) return null;
  const feature = featureId ? state.document.features.find((f) => f.id === featureId) : undefined;
  const report = feature ? state.report.features.find((f) => f.id === feature.id) : undefined;
  const count = parameterRecords(state.document).length;
  let status = '';
  if (report) {
    status = report.status.charAt(0).toUpperCase() + report.status.slice(1);
    if (report.message) status += ` · ${featureMessageText(report.message)}`;
    if (report.status === 'ok' && typeof report.ms === 'number') status += ` · ${formatDuration(report.ms)}`;
  }
  return (
    <>
      {feature && (
        <PanelSection title="Feature" meta={featureDisplayName(state.document, feature)}>
          <div className="flex items-center gap-2 px-3 py-1 text-xs">
            <FeatureIcon type={feature.type} size={14} />
            <span className="flex-1 truncate">{featureDisplayName(state.document, feature)}</span>
            <span className="font-mono text-fg-muted">{feature.id}</span>
          </div>
          {report && (
            <div className={`mx-3 mb-1 rounded border px-2 py-1 text-xs ${report.status === 'error' ? 'border-danger bg-danger-soft text-danger' : 'border-line'}`} data-testid="inspector-feature-status">
              {status}
            </div>
          )}
        </PanelSection>
      )}
      <PanelSection title="Parameters" meta={count > 0 ? count : undefined}>
        <div className="px-2">
          <ParameterList compact />
        </div>
      </PanelSection>
    </>
  );
}
