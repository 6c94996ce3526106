// The view-orientation menu (opened at the pointer): the seven standard
// views with a small cube that shades the viewed face, then normal-to,
// previous view and zoom to fit.
import { type MenuItem, PopupMenu } from '../ui/PopupMenu';
import { kStandardViews } from './DisplayToolbar';
import type { Commands } from './popups';

// An isometric cube outline with the face of the view shaded (the far
// faces, back, left and bottom, shade the whole silhouette lightly).
export function ViewCubeIcon({ view }: { view: string }) {
  const faces: Record<string, string> = {
    top: 'M8 1 L15 4.5 L8 8 L1 4.5 Z',
    front: 'M1 4.5 L8 8 L8 15 L1 11.5 Z',
    right: 'M8 8 L15 4.5 L15 11.5 L8 15 Z',
  };
  const shaded = faces[view];
  return (
    <svg width={16} height={16} viewBox="0 0 16 16" aria-hidden data-view={view}>
      {shaded ? <path d={shaded} fill="var(--sk-accent)" opacity={0.6} /> : view === 'iso' ? null : <path d="M8 1 L15 4.5 L15 11.5 L8 15 L1 11.5 L1 4.5 Z" fill="var(--sk-accent)" opacity={0.25} />}
      <path d="M8 1 L15 4.5 L15 11.5 L8 15 L1 11.5 L1 4.5 Z M1 4.5 L8 8 L15 4.5 M8 8 L8 15" fill="none" stroke="currentColor" strokeWidth={1} strokeLinejoin="round" />
    </svg>
  );
}

export function orientationItems(commands: Commands): MenuItem[] {
  const item = (id: string, label: string, view?: string): MenuItem[] => {
    const c = commands.byId.get(id);
    return c ? [{ id, label, icon: view ? <ViewCubeIcon view={view} /> : undefined, shortcut: c.shortcut, disabled: c.disabled, onSelect: c.run }] : [];
  };
  return [
    { kind: 'label', label: 'View orientation' },
    ...kStandardViews.flatMap(([v, label]) => item(`view.${v}`, label, v)),
    { kind: 'separator' },
    ...item('view.normalTo', 'Normal to'),
    ...item('view.previous', 'Previous view'),
    ...item('view.fit', 'Zoom to fit'),
  ];
}

export function OrientationMenu({ x, y, commands, onClose }: { x: number; y: number; commands: Commands; onClose: () => void }) {
  return <PopupMenu items={orientationItems(commands)} anchor={{ x, y }} onClose={onClose} />;
}
