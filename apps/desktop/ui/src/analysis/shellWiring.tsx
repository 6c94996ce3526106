// How the analysis pieces plug into the shell: the tool panels "measure",
// "mass", "surface" and "check", the viewport overlay, the Inspect
// commands and the ribbon's Inspect badge.
import type { ReactNode } from 'react';
import type { ShellContext } from '../shell/layout/shellTypes';
import { AnalysisOverlay } from './AnalysisOverlay';
import { CheckPanel, type CheckFunction } from './CheckPanel';
import { analysisCommands } from './commands';
import { type CheckResult, designIssueCount } from './designCheck';
import { useUi } from '../store/hooks';
import { activeModel } from '../store/uiStore';
import { MassPanel } from './MassPanel';
import { MeasureContext, type MeasureFunction, measureFunction } from './measure';
import { MeasurePanel } from './MeasurePanel';
import { SurfacePanel } from './SurfacePanel';

// One measuring function per model source and viewer.
const measureFunctions = new WeakMap<object, WeakMap<object, MeasureFunction | null>>();
const kNoViewer = {};

export function shellMeasureFunction(ctx: Pick<ShellContext, 'source' | 'engine'>): MeasureFunction | null {
  let byViewer = measureFunctions.get(ctx.source);
  if (!byViewer) measureFunctions.set(ctx.source, (byViewer = new WeakMap()));
  const key = ctx.engine ?? kNoViewer;
  if (!byViewer.has(key)) byViewer.set(key, measureFunction(ctx.source, ctx.engine));
  return byViewer.get(key) ?? null;
}

export function MeasureProvider({ ctx, children }: { ctx: Pick<ShellContext, 'source' | 'engine'>; children: ReactNode }) {
  return <MeasureContext.Provider value={shellMeasureFunction(ctx)}>{children}</MeasureContext.Provider>;
}

// The check function of the design check panel, one per model source.
const checkFunctions = new WeakMap<object, CheckFunction | null>();

export function shellCheckFunction(ctx: Pick<ShellContext, 'source'>): CheckFunction | null {
  const source = ctx.source;
  if (!checkFunctions.has(source)) {
    checkFunctions.set(
      source,
      source.checkDesign ? async (modelId, options) => (await source.checkDesign!(modelId, options)) as CheckResult : null,
    );
  }
  return checkFunctions.get(source) ?? null;
}

function InspectBadge({ render }: { render: (count: number) => ReactNode }) {
  const count = useUi((s) => {
    const model = activeModel(s);
    return model ? designIssueCount(s.designChecks[model.modelId] as CheckResult | undefined, model.revision) : 0;
  });
  return render(count);
}

function toolPanel(ctx: ShellContext): ReactNode {
  const close = () => ctx.setToolPanel(null);
  switch (ctx.toolPanel) {
    case 'measure':
      return (
        <MeasureProvider ctx={ctx}>
          <MeasurePanel viewer={ctx.engine} onClose={close} />
        </MeasureProvider>
      );
    case 'mass':
      return <MassPanel onClose={close} />;
    case 'check':
      return <CheckPanel viewer={ctx.engine} check={shellCheckFunction(ctx)} onClose={close} />;
    case 'surface':
      return <SurfacePanel viewer={ctx.engine} source={ctx.source} onClose={close} />;
    default:
      return null;
  }
}

export const analysisParts = {
  toolPanel,
  // Kept over the viewport while models are open.
  overlay: (ctx: ShellContext): ReactNode => (ctx.engine && ctx.store.getState().models.length > 0 ? <AnalysisOverlay viewer={ctx.engine} client={ctx.source.surfaceAnalysis} /> : null),
  commands: (ctx: ShellContext) =>
    analysisCommands({ hasModel: ctx.store.getState().models.length > 0, toolPanel: ctx.toolPanel, setToolPanel: ctx.setToolPanel }),
  // The ribbon with the Inspect tab's count: errors and warnings of the
  // active model's current check, followed as the store changes.
  withInspectBadge: (render: (count: number) => ReactNode): ReactNode => <InspectBadge render={render} />,
};
