// The glass bar at the top centre of the viewport: fit, zoom area, previous
// view, navigation tools, standard views, display style, projection,
// section and silhouettes. Every button runs a command of the registry.
import { Box, ChevronDown, Eye, Focus, Hand, Layers, Move3d, RotateCcw, Scan, Scissors, SquareDashedMousePointer, Undo2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { type MenuItem, MenuButton } from '../ui/PopupMenu';
import { tooltipAttributes } from '../ui/primitives';
import type { CommandRecord } from '../workbench/commands';
import { commandTitle, type Commands } from './popups';

export const kDisplayModeLabels: readonly [string, string][] = [
  ['shaded-edges', 'Shaded with edges'],
  ['shaded', 'Shaded'],
  ['hidden-lines', 'Hidden lines removed'],
  ['wireframe', 'Wireframe'],
  ['zebra', 'Zebra stripes'],
  ['curvature', 'Curvature map'],
];
export const kStandardViews: readonly [string, string, string][] = [
  ['front', 'Front', 'Mod+1'],
  ['back', 'Back', 'Mod+2'],
  ['left', 'Left', 'Mod+3'],
  ['right', 'Right', 'Mod+4'],
  ['top', 'Top', 'Mod+5'],
  ['bottom', 'Bottom', 'Mod+6'],
  ['iso', 'Isometric', 'Mod+7'],
];

export function commandTooltip(c: CommandRecord): string {
  return c.hint ? `${c.title} — ${c.hint}` : c.title;
}

// Menu items of commands that exist, with an optional label of their own.
export function commandItems(commands: Commands, list: readonly (string | [string, string] | 'separator')[]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const entry of list) {
    if (entry === 'separator') {
      if (out.length > 0 && out[out.length - 1].kind !== 'separator') out.push({ kind: 'separator' });
      continue;
    }
    const [id, label] = typeof entry === 'string' ? [entry, undefined] : entry;
    const c = commands.byId.get(id);
    if (!c) continue;
    out.push({ id, label: label ?? commandTitle(c), shortcut: c.shortcut, checked: c.checked, disabled: c.disabled, onSelect: c.run });
  }
  return out;
}

export function currentDisplayMode(commands: Commands): [string, string] {
  const found = kDisplayModeLabels.find(([mode]) => commands.byId.get(`display.${mode}`)?.checked);
  return (found ?? kDisplayModeLabels[0]) as [string, string];
}

function ToolButton({ command, label, icon, active, disabled }: { command?: CommandRecord; label?: string; icon: ReactNode; active?: boolean; disabled?: boolean }) {
  if (!command) return null;
  const text = label ?? commandTooltip(command);
  const off = disabled ?? command.disabled;
  return (
    <button
      type="button"
      aria-label={label ?? command.title}
      aria-pressed={active ?? command.checked ?? false}
      {...tooltipAttributes(text, command.shortcut)}
      className={`inline-flex h-full min-w-[28px] items-center justify-center rounded-ctl px-1 ${(active ?? command.checked) ? 'bg-accent-soft text-accent-text' : 'text-fg hover:bg-hover'} ${off ? 'opacity-40' : ''}`}
      onClick={() => {
        if (!off) command.run();
      }}
    >
      {icon}
    </button>
  );
}

const Divider = () => <span className="mx-1 h-4 w-px bg-line" aria-hidden />;

export function DisplayToolbar({ commands, touch = false }: { commands: Commands; touch?: boolean }) {
  const get = (id: string) => commands.byId.get(id);
  const [mode, modeLabel] = currentDisplayMode(commands);
  const persp = get('view.persp')?.checked === true;
  const projection = persp ? get('view.ortho') : get('view.persp');
  const moreActive = get('view.tool.zoom')?.checked === true || get('view.tool.roll')?.checked === true;
  const menuButton = (label: string, icon: ReactNode, items: () => MenuItem[], active = false) => (
    <MenuButton
      items={items}
      placement="bottom"
      render={({ open, toggle, ref }) => (
        <button
          ref={ref}
          type="button"
          aria-label={label}
          aria-expanded={open}
          {...tooltipAttributes(label)}
          className={`inline-flex h-full items-center gap-0.5 rounded-ctl px-1 ${active || open ? 'bg-accent-soft text-accent-text' : 'text-fg hover:bg-hover'}`}
          onClick={toggle}
        >
          {icon}
          <ChevronDown size={11} />
        </button>
      )}
    />
  );
  return (
    <div
      role="toolbar"
      aria-label="Display"
      data-testid="display-toolbar"
      className="absolute left-1/2 top-2 z-10 flex -translate-x-1/2 items-center gap-0.5 rounded-lg border border-line bg-float p-1 shadow-float backdrop-blur"
      style={{ height: touch ? 52 : 34 }}
    >
      <ToolButton command={get('view.fit')} label="Zoom to fit" icon={<Scan size={16} />} />
      <ToolButton command={get('view.tool.zoomArea')} icon={<SquareDashedMousePointer size={16} />} />
      <ToolButton command={get('view.previous')} icon={<Undo2 size={16} />} />
      <Divider />
      <ToolButton command={get('view.tool.pan')} icon={<Hand size={16} />} />
      <ToolButton command={get('view.tool.rotate')} icon={<RotateCcw size={16} />} />
      {menuButton(
        'More navigation: zoom, roll, zoom to selection',
        <Focus size={16} />,
        () => [
          { kind: 'label', label: 'Navigate' },
          ...commandItems(commands, [
            ['view.tool.zoom', 'Zoom (drag)'],
            ['view.tool.roll', 'Roll (drag)'],
            'separator',
            'view.zoomIn',
            'view.zoomOut',
            'view.zoomToSelection',
            'separator',
            ['view.rollLeft', 'Roll counter-clockwise'],
            ['view.rollRight', 'Roll clockwise'],
          ]),
        ],
        moreActive,
      )}
      <Divider />
      {menuButton('Standard views', <Box size={16} />, () => [
        ...commandItems(
          commands,
          kStandardViews.map(([v, label]) => [`view.${v}`, label] as [string, string]),
        ),
        { kind: 'separator' },
        ...commandItems(commands, [
          ['view.normalTo', 'Normal to'],
          ['view.orientation', 'View orientation…'],
        ]),
      ])}
      {menuButton(`Display style: ${modeLabel}`, <Layers size={16} data-mode={mode} />, () =>
        commandItems(
          commands,
          kDisplayModeLabels.map(([m, label]) => [`display.${m}`, label] as [string, string]),
        ),
      )}
      {projection && (
        <ToolButton
          command={projection}
          label={persp ? 'Perspective (click for orthographic)' : 'Orthographic (click for perspective)'}
          icon={<Move3d size={16} />}
          active={false}
        />
      )}
      <Divider />
      <ToolButton command={get('view.section')} label="Section view" icon={<Scissors size={16} />} />
      <ToolButton command={get('view.silhouettes')} label="Silhouette edges" icon={<Eye size={16} />} />
    </div>
  );
}
