// The title bar: the application's name, the active model with its unsaved
// dot and the menu of open models, the command search, the panel toggles
// and the account menu. The bar's empty parts move the window.
import { Box, ChevronDown, PanelLeft, PanelRight, Search } from 'lucide-react';
import { type ReactNode, useEffect, useState } from 'react';
import { appWindow, hasBridge } from '../../bridge/bridge';
import { shallowEqual, useUi, useUiStore } from '../../store/hooks';
import { isModelDirty } from '../../store/uiStore';
import { importedNotice } from '../../ui/format';
import { MenuButton, type MenuItem } from '../../ui/PopupMenu';
import { IconButton, KeyChip, tooltipAttributes } from '../../ui/primitives';

export const kTitleBarHeight = 38;
export const kTitleBarTouchHeight = 48;
// Windows narrower than this show the search as an icon button.
export const kWideTitleBar = 760;

export function bodyCountText(n: number): string {
  return `${n} ${n === 1 ? 'body' : 'bodies'}`;
}

function useWindowWidth(): number {
  const [w, setW] = useState(() => (typeof window === 'undefined' ? 1280 : window.innerWidth));
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return w;
}

const interactive = 'button, input, select, textarea, a, [role="menu"], [role="menuitem"]';

export function TitleBar({
  appName,
  inset = 0,
  leftOpen,
  rightOpen,
  onTogglePanel,
  onOpenPalette,
  account,
}: {
  appName: string;
  inset?: number;
  leftOpen: boolean;
  rightOpen: boolean;
  onTogglePanel: (side: 'left' | 'right') => void;
  onOpenPalette: () => void;
  account?: ReactNode;
}) {
  const { models, activeModelId, touch } = useUi(
    (s) => ({ models: s.models, activeModelId: s.activeModelId, touch: s.touchMode }),
    shallowEqual,
  );
  const savedRevisions = useUi((s) => s.savedRevisions);
  const width = useWindowWidth();
  const active = models.find((m) => m.modelId === activeModelId) ?? null;
  const dirty = (id: string) => {
    const m = models.find((x) => x.modelId === id);
    return m ? isModelDirty({ savedRevisions }, m) : false;
  };
  const badge = active ? importedNotice(active.sourcePath) : null;
  const others = models.length - 1;
  return (
    <header
      data-drag-region=""
      aria-label="Title bar"
      className="flex shrink-0 select-none items-center gap-2 border-b border-line bg-surface-2 pr-2 text-[13px] text-fg"
      style={{ height: touch ? kTitleBarTouchHeight : kTitleBarHeight, paddingLeft: Math.max(10, inset) }}
      onPointerDown={(e) => {
        if (e.button !== 0 || (e.target as Element).closest(interactive)) return;
        if (hasBridge()) appWindow.startDragging().catch(() => undefined);
      }}
    >
      <Box size={20} aria-hidden className="text-accent" />
      <span className="font-semibold">{appName}</span>
      {active && (
        <>
          <span className="text-fg-subtle">/</span>
          {models.length > 1 ? (
            <ModelMenu models={models} activeId={active.modelId} dirty={dirty} others={others} />
          ) : (
            <span className="truncate" {...tooltipAttributes(active.sourcePath || active.name)}>
              {active.name}
            </span>
          )}
          {dirty(active.modelId) && (
            <span aria-label="Unsaved changes" className="text-accent-text" {...tooltipAttributes('Unsaved changes')}>
              •
            </span>
          )}
          {badge && (
            <span className="rounded bg-surface px-1.5 text-[11px] text-fg-muted" {...tooltipAttributes(badge.hint)}>
              {badge.label}
            </span>
          )}
        </>
      )}
      <div className="flex min-w-0 flex-1 justify-center" data-drag-region="">
        {width >= kWideTitleBar ? (
          <button
            type="button"
            aria-label="Search commands"
            {...tooltipAttributes('Search commands', 'Mod+K')}
            className="flex h-6 w-72 items-center gap-2 rounded-ctl border border-line bg-surface px-2 text-fg-subtle hover:border-line-strong"
            onClick={onOpenPalette}
          >
            <Search size={14} />
            <span className="flex-1 text-left">Search commands…</span>
            <KeyChip spec="Mod+K" />
          </button>
        ) : (
          <IconButton label="Search commands" kbd="Mod+K" onClick={onOpenPalette}>
            <Search size={16} />
          </IconButton>
        )}
      </div>
      <IconButton label={leftOpen ? 'Hide model browser' : 'Show model browser'} kbd="Mod+Alt+1" active={leftOpen} onClick={() => onTogglePanel('left')}>
        <PanelLeft size={16} />
      </IconButton>
      <IconButton label={rightOpen ? 'Hide inspector' : 'Show inspector'} kbd="Mod+Alt+2" active={rightOpen} onClick={() => onTogglePanel('right')}>
        <PanelRight size={16} />
      </IconButton>
      {account}
    </header>
  );
}

function ModelMenu(props: {
  models: readonly { modelId: string; name: string; sourcePath: string; bodies: readonly unknown[] }[];
  activeId: string;
  dirty: (id: string) => boolean;
  others: number;
}) {
  const { models, activeId, dirty, others } = props;
  const active = models.find((m) => m.modelId === activeId)!;
  const store = useUiStore();
  const activate = (id: string) => store.setActiveModel(id);
  const items = (): MenuItem[] => [
    { kind: 'label', label: 'Open models' },
    ...models.map((m) => ({
      id: m.modelId,
      label: m.name + (dirty(m.modelId) ? ' •' : ''),
      detail: bodyCountText(m.bodies.length),
      checked: m.modelId === activeId,
      onSelect: () => activate(m.modelId),
    })),
  ];
  return (
    <MenuButton
      items={items}
      render={({ open, toggle, ref }) => (
        <button
          ref={ref}
          type="button"
          aria-haspopup="menu"
          aria-expanded={open}
          aria-label="Open models"
          {...tooltipAttributes(active.sourcePath || active.name)}
          className="flex items-center gap-1 rounded px-1 hover:bg-hover"
          onClick={toggle}
        >
          <span className="truncate">{active.name}</span>
          <span className="rounded bg-surface px-1 text-[11px] text-fg-muted">+{others}</span>
          <ChevronDown size={12} />
        </button>
      )}
    />
  );
}
