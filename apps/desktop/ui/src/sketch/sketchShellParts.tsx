// The sketch panel and overlay in the window: the panel covers the left
// pane and the overlay lies over the viewport while a sketch is edited.
import type { ShellContext } from '../shell/layout/shellTypes';
import { useUi } from '../store/hooks';
import type { UiState } from '../store/uiStore';
import { SketchOverlay } from './overlay/SketchOverlay';
import { SketchPanel } from './panel/SketchPanel';
import { useSketchSession } from './session';

export const sketchPanelShown = (s: Pick<UiState, 'sketchSession'>): boolean => s.sketchSession !== null;

export function SketchPanelCover({ ctx }: { ctx: ShellContext }) {
  const session = useSketchSession();
  return session ? <SketchPanel key={`${session.session.modelId}:${session.session.featureId ?? "+"}`} session={session} keymap={ctx.keymap} /> : null;
}

export function SketchOverlaySlot({ ctx }: { ctx: ShellContext }) {
  const session = useSketchSession();
  const touch = useUi((s) => s.touchMode);
  // A new theme repaints the overlay in its colours.
  const theme = useUi((s) => s.prefs.theme);
  if (!session || !ctx.engine) return null;
  return <SketchOverlay editor={session.controller} viewer={ctx.engine} touch={touch} theme={theme} />;
}
