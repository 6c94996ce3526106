// The widths of the two side panes: defaults, limits, and the rule that the
// viewport keeps at least its reserve.
export const kLeftPaneDefault = 264;
export const kRightPaneDefault = 288;
// What a feature dialog in the left pane needs for its rows (a label, two
// or three fields, a segmented choice) to fit side by side.
export const kDialogPaneWidth = 336;
export const kPaneMin = 200;
export const kPaneMax = 520;
export const kViewportReserve = 320;
export const kHandleWidth = 7;
export const kHandleWidthTouch = 20;

// The width of a pane dragged to `wanted`: within the limits, and at most
// the container less the other pane (0 when closed) less the reserve, but
// never below the minimum; whole pixels.
export function clampPaneWidth(wanted: number, containerWidth: number, otherPaneWidth: number): number {
  const room = containerWidth - otherPaneWidth - kViewportReserve;
  const w = Math.min(kPaneMax, Math.max(kPaneMin, wanted), room);
  return Math.round(Math.max(kPaneMin, w));
}
