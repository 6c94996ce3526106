// The ribbon: the window's menu bar as tabs of large buttons, each running
// a command of the registry. A button shows only when its command exists;
// a disabled command greys its button and explains why in the tooltip.
import {
  Activity,
  Axis3d,
  Box,
  Boxes,
  Camera,
  ChevronDown,
  ChevronsDown,
  ChevronsUp,
  Clock,
  Combine,
  Download,
  Expand,
  Eye,
  FileInput,
  FilePen,
  FilePlus,
  FilePlus2,
  FileText,
  FolderOpen,
  Frame,
  Grid3x3,
  Hand,
  Image,
  Layers,
  Link2,
  ListOrdered,
  Locate,
  Maximize2,
  MessageCircle,
  Mouse,
  Move3d,
  Orbit,
  PackagePlus,
  Palette,
  PanelBottom,
  PanelLeft,
  PanelRight,
  PanelTop,
  PencilRuler,
  Pin,
  PinOff,
  Pointer,
  RefreshCw,
  RotateCcw,
  RotateCw,
  Rotate3d,
  Ruler,
  Save,
  Scan,
  ScanSearch,
  Scissors,
  Settings,
  ShieldCheck,
  SlidersHorizontal,
  Sparkles,
  StickyNote,
  Sun,
  Table2,
  Tag,
  Undo2,
  Redo2,
  WandSparkles,
  Waves,
  Weight,
  X,
  ZoomIn,
} from 'lucide-react';
import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useOptionalUi } from '../../store/hooks';
import type { NavPreset } from '../../store/prefs';
import { dirName, relativeTime } from '../../ui/format';
import { MenuButton, type MenuItem } from '../../ui/PopupMenu';
import { tooltipAttributes } from '../../ui/primitives';
import type { RecentFile } from '../../ui/recentFiles';
import { kNavPresetLabels, kNavPresets } from '../../viewer/input';
import type { CommandRecord } from '../../workbench/commands';
import { displayStyles, selectionFilters, standardViews } from './appCommands';
import { FeatureIcon } from '../../part/FeatureIcon';

export type RibbonTab = 'Assembly' | 'Model' | 'Drawing' | 'Home' | 'View' | 'Inspect' | 'AI';

export interface RibbonFlags {
  modelTab: boolean;
  partActive: boolean;
  drawingTab: boolean;
  drawingActive: boolean;
  assemblyTab: boolean;
  assemblyActive: boolean;
  aiTab: boolean;
}

export function ribbonTabs(f: RibbonFlags): RibbonTab[] {
  const tabs: RibbonTab[] = [];
  if (f.assemblyTab && f.assemblyActive) tabs.push('Assembly');
  if (f.modelTab) tabs.push('Model');
  if (f.drawingTab) tabs.push('Drawing');
  tabs.push('Home', 'View', 'Inspect');
  if (f.aiTab) tabs.push('AI');
  return tabs;
}

export function initialRibbonTab(f: RibbonFlags): RibbonTab {
  if (f.assemblyActive && f.assemblyTab) return 'Assembly';
  if (f.drawingActive && f.drawingTab) return 'Drawing';
  if (f.partActive && f.modelTab) return 'Model';
  return 'Home';
}

// The tab after the flags changed from `before` to `after`.
export function nextRibbonTab(selected: RibbonTab, before: RibbonFlags, after: RibbonFlags): RibbonTab {
  let tab = selected;
  if (after.partActive && !before.partActive) tab = 'Model';
  if (after.drawingActive && !before.drawingActive) tab = 'Drawing';
  else if (!after.drawingActive && before.drawingActive && tab === 'Drawing' && after.partActive) tab = 'Model';
  if (after.assemblyActive && !before.assemblyActive) tab = 'Assembly';
  else if (!after.assemblyActive && before.assemblyActive && tab === 'Assembly') tab = after.partActive ? 'Model' : 'Home';
  return ribbonTabs(after).includes(tab) ? tab : 'Home';
}

export function issueBadge(n: number): string {
  return n > 99 ? '99+' : String(n);
}

// "{directory} · {age}" (the path when it has no directory).
export function recentDetail(file: Pick<RecentFile, 'path' | 'openedAt'>, now = Date.now()): string {
  return `${dirName(file.path) || file.path} · ${relativeTime(file.openedAt, now)}`;
}

export function buttonTooltip(c: Pick<CommandRecord, 'title' | 'hint'>): string {
  const title = c.title.replace(/…$/, '');
  return c.hint ? `${title} — ${c.hint}` : title;
}

export interface RibbonProps {
  commands: ReadonlyMap<string, CommandRecord>;
  recentFiles: readonly RecentFile[];
  openRecent: (path: string) => void;
  clearRecent?: () => void;
  navPreset: NavPreset;
  setNavPreset: (p: NavPreset) => void;
  flags: RibbonFlags;
  inspectBadge: number;
}

type Spec =
  | { kind: 'button'; label: string; id: string; icon?: ReactNode; highlight?: boolean; wide?: boolean }
  | { kind: 'menu'; node: ReactNode }
  | { kind: 'text'; text: string };

const b = (label: string, id: string, icon?: ReactNode, more: { highlight?: boolean; wide?: boolean } = {}): Spec => ({
  kind: 'button',
  label,
  id,
  icon,
  ...more,
});

export function Ribbon(props: RibbonProps) {
  const { commands, flags } = props;
  const touch = useOptionalUi((s) => s.touchMode) ?? false;
  const [tab, setTab] = useState<RibbonTab>(() => initialRibbonTab(flags));
  const [folded, setFolded] = useState(false);
  const foldedAtPress = useRef(false);
  const before = useRef(flags);
  const panel = useRef<HTMLDivElement>(null);
  const convert = commands.get('part.convert');
  const convertOn = !!convert && !convert.disabled;
  useEffect(() => {
    const prev = before.current;
    before.current = flags;
    if (Object.keys(flags).some((k) => flags[k as keyof RibbonFlags] !== prev[k as keyof RibbonFlags])) {
      setTab((t) => nextRibbonTab(t, prev, flags));
    }
  });
  useEffect(() => {
    panel.current?.scrollTo?.({ left: 0 });
  }, [tab, folded, convertOn]);

  // Fitting the panel to the window: the buttons first turn compact (two
  // line labels, narrower), then the groups show their buttons as icons
  // alone (the name stays in the tooltip), the rightmost first and the Edit
  // group last, and last groups of buttons fold into one menu button each
  // in the same order, until the panel has no overflow. A wider window
  // starts again from the full layout.
  const [fit, setFit] = useState(0);
  const [room, setRoom] = useState(0);
  useEffect(() => {
    const el = panel.current?.parentElement;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setRoom(el.clientWidth));
    watch.observe(el);
    return () => watch.disconnect();
  }, [folded]);
  useLayoutEffect(() => setFit(0), [tab, room, convertOn, touch]);
  const tabs = ribbonTabs(flags);
  const allGroups = tabGroups(tab, props, convertOn);
  const bare = iconOrder(allGroups, commands);
  const foldable = foldOrder(allGroups, commands);
  useLayoutEffect(() => {
    const el = panel.current;
    if (el && el.scrollWidth > el.clientWidth + 1 && fit < 1 + bare.length + foldable.length) setFit(fit + 1);
  });
  const iconsOnly = new Set(bare.slice(0, Math.max(0, fit - 1)));
  const folding = new Set(foldable.slice(0, Math.max(0, fit - 1 - bare.length)));
  const compact = fit > 0;
  const groups = allGroups;
  const tabHeight = touch ? 42 : 27;
  const panelHeight = touch ? 90 : 66;
  return (
    <div className="shrink-0 border-b border-line bg-surface text-[12px] text-fg">
      <div className="flex items-end gap-0.5 px-2" style={{ height: tabHeight }}>
        <div role="tablist" aria-label="Ribbon" className="flex items-end gap-0.5">
          {tabs.map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={t === tab}
              className={`relative flex h-full items-center gap-1 rounded-t px-3 ${t === tab ? 'bg-surface-2 font-semibold' : 'text-fg-muted hover:text-fg'}`}
              // A click selects the tab and opens the panel; clicking the
              // open tab again leaves it open (a stray click must not hide
              // the buttons). A double click folds or unfolds, judged by
              // the state before its first click.
              onPointerDown={(e) => {
                if (e.detail <= 1) foldedAtPress.current = folded;
              }}
              onClick={() => {
                setTab(t);
                setFolded(false);
              }}
              onDoubleClick={() => setFolded(!foldedAtPress.current)}
            >
              {t === 'AI' && <Sparkles size={12} aria-hidden />}
              {t}
              {t === 'Inspect' && props.inspectBadge > 0 && (
                <span aria-label={`${props.inspectBadge} design issues`} className="rounded-full bg-danger px-1 text-[10px] leading-4 text-white">
                  {issueBadge(props.inspectBadge)}
                </span>
              )}
            </button>
          ))}
        </div>
        <div className="flex-1" />
        <button
          type="button"
          aria-label={folded ? 'Expand ribbon' : 'Collapse ribbon'}
          {...tooltipAttributes(folded ? 'Expand ribbon' : 'Collapse ribbon')}
          className="mb-0.5 rounded p-0.5 text-fg-muted hover:bg-hover"
          onClick={() => setFolded((f) => !f)}
        >
          {folded ? <ChevronsDown size={14} /> : <ChevronsUp size={14} />}
        </button>
      </div>
      {!folded && (
        <div ref={panel} role="tabpanel" aria-label={tab} className="flex items-stretch overflow-x-auto bg-surface-2 px-1" style={{ height: panelHeight }}>
          {groups.map((g) => {
            const items = g.items.filter((s) => s.kind !== 'button' || commands.has(s.id));
            if (items.length === 0) return null;
            if (folding.has(g.caption)) {
              return (
                <div key={g.caption} role="group" aria-label={g.caption} className="flex flex-col border-r border-line px-1 last:border-0">
                  <div className="flex flex-1 items-center">{groupMenu(g.caption, items as ButtonSpec[], commands)}</div>
                  <div className="text-center text-[10px] text-fg-subtle">{g.caption}</div>
                </div>
              );
            }
            return (
              <div key={g.caption} role="group" aria-label={g.caption} className={`flex flex-col border-r border-line last:border-0 ${compact ? 'px-0.5' : 'px-1'}`}>
                <div className="flex flex-1 items-center gap-0.5">
                  {items.map((s, i) =>
                    s.kind === 'button' ? (
                      <RibbonButton key={s.id + s.label} spec={s} command={commands.get(s.id)!} touch={touch} compact={compact} iconOnly={iconsOnly.has(g.caption)} />
                    ) : s.kind === 'menu' ? (
                      <span key={i}>{s.node}</span>
                    ) : (
                      <span key={i} className="max-w-[260px] px-2 text-fg-muted">
                        {s.text}
                      </span>
                    ),
                  )}
                </div>
                <div className="text-center text-[10px] text-fg-subtle">{g.caption}</div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

function buttonWidth(wide: boolean, touch: boolean, compact = false, iconOnly = false): number {
  if (iconOnly && !touch) return 30;
  if (compact && !touch) return 38;
  return touch ? (wide ? 80 : 60) : wide ? 64 : 46;
}

type ButtonSpec = Extract<Spec, { kind: 'button' }>;

function buttonIcon(spec: ButtonSpec, size: 20 | 16 = 20): ReactNode {
  return spec.icon ?? <FeatureIcon type={spec.id.slice('part.feature.'.length)} size={size} />;
}

function RibbonButton({ spec, command, touch, compact = false, iconOnly = false }: { spec: ButtonSpec; command: CommandRecord; touch: boolean; compact?: boolean; iconOnly?: boolean }) {
  const disabled = command.disabled === true;
  return (
    <button
      type="button"
      aria-label={spec.label}
      aria-pressed={command.checked ? true : undefined}
      aria-disabled={disabled || undefined}
      {...tooltipAttributes(buttonTooltip(command), command.shortcut, disabled ? command.disabledReason : undefined)}
      style={{ minWidth: buttonWidth(spec.wide ?? false, touch, compact, iconOnly) }}
      className={`flex h-full flex-col items-center justify-center gap-0.5 rounded ${compact ? 'px-0.5' : 'px-1'} ${command.checked ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'} ${spec.highlight ? 'font-semibold text-accent-text' : ''} ${disabled ? 'opacity-50' : ''}`}
      onClick={() => {
        if (!disabled) command.run();
      }}
    >
      {buttonIcon(spec)}
      {!iconOnly && <span className={compact ? 'max-w-[60px] text-center text-[11px] leading-[1.1]' : 'whitespace-nowrap leading-tight'}>{spec.label}</span>}
    </button>
  );
}

// The groups whose buttons may show as icons alone, in the order they
// turn so: every group but the first, the rightmost first, the Edit group
// (undo and redo) last.
export function iconOrder(groups: readonly Group[], commands: ReadonlyMap<string, CommandRecord>): string[] {
  const shown = groups.filter((g) => g.items.some((s) => s.kind === 'button' && commands.has(s.id)));
  const later = shown.slice(1);
  const edit = later.filter((g) => g.caption === 'Edit');
  return [...later.filter((g) => g.caption !== 'Edit').reverse(), ...edit].map((g) => g.caption);
}

// The groups that may fold into a menu button, in the order they fold: the
// rightmost first, the Edit group (undo and redo) last, never the first
// group, a group holding a menu of its own or one of a single button
// (folded, it would be no narrower).
export function foldOrder(groups: readonly Group[], commands: ReadonlyMap<string, CommandRecord>): string[] {
  const shown = groups.filter((g) => g.items.some((s) => s.kind !== 'button' || commands.has(s.id)));
  const candidates = shown
    .slice(1)
    .filter((g) => g.items.every((s) => s.kind === 'button') && g.items.filter((s) => s.kind === 'button' && commands.has(s.id)).length > 1);
  const order = candidates.filter((g) => g.caption !== 'Edit').reverse();
  const edit = candidates.find((g) => g.caption === 'Edit');
  return [...order.map((g) => g.caption), ...(edit ? [edit.caption] : [])];
}

// A folded group: one button named after the group whose menu lists the
// group's buttons, each run as its command.
function groupMenu(caption: string, items: readonly ButtonSpec[], commands: ReadonlyMap<string, CommandRecord>): ReactNode {
  return (
    <MenuTrigger
      label={caption}
      icon={buttonIcon(items[0])}
      tooltip={items.map((i) => i.label).join(', ')}
      items={() =>
        items.map((i) => {
          const c = commands.get(i.id);
          return { id: i.id, label: i.label, icon: buttonIcon(i, 16), checked: c?.checked, disabled: !c || c.disabled, shortcut: c?.shortcut, onSelect: () => c?.run() };
        })
      }
    />
  );
}

function MenuTrigger({
  label,
  icon,
  tooltip,
  kbd,
  note,
  disabled,
  items,
}: {
  label: string;
  icon: ReactNode;
  tooltip: string;
  kbd?: string;
  note?: string;
  disabled?: boolean;
  items: () => MenuItem[];
}) {
  return (
    <MenuButton
      items={items}
      render={({ open, toggle, ref }) => (
        <button
          ref={ref}
          type="button"
          aria-label={label}
          aria-haspopup="menu"
          aria-expanded={open}
          aria-disabled={disabled || undefined}
          {...tooltipAttributes(tooltip, kbd, note)}
          style={{ minWidth: 46 }}
          className={`flex h-full flex-col items-center justify-center gap-0.5 rounded px-1 hover:bg-hover ${disabled ? 'opacity-50' : ''}`}
          onClick={() => {
            if (!disabled) toggle();
          }}
        >
          {icon}
          <span className="flex items-center whitespace-nowrap leading-tight">
            {label}
            <ChevronDown size={10} aria-hidden />
          </span>
        </button>
      )}
    />
  );
}

const commandItem = (commands: ReadonlyMap<string, CommandRecord>, id: string, label: string, detail?: string): MenuItem => {
  const c = commands.get(id);
  return {
    id,
    label: c?.title ?? label,
    ...(detail ? { detail } : {}),
    checked: c?.checked,
    disabled: !c || c.disabled,
    onSelect: () => c?.run(),
  };
};

// The Export menu of a model or a drawing: one entry per format, each run
// as its command; the button is disabled with its parent command.
function exportMenu(commands: ReadonlyMap<string, CommandRecord>, prefix: 'part' | 'drawing', tooltip: string, formats: readonly [string, string][]): Spec {
  const parent = commands.get(`${prefix}.export`);
  return {
    kind: 'menu',
    node: (
      <MenuTrigger
        label="Export"
        icon={<Download size={18} aria-hidden />}
        tooltip={tooltip}
        kbd="Mod+E"
        disabled={!parent || parent.disabled}
        note={parent?.disabled ? parent.disabledReason : undefined}
        items={() => formats.map(([f, detail]) => commandItem(commands, `${prefix}.export.${f}`, f.toUpperCase(), detail))}
      />
    ),
  };
}

const modelExportMenu = (commands: ReadonlyMap<string, CommandRecord>) =>
  exportMenu(commands, 'part', 'Export the model as STEP, STL, 3MF or OBJ', [
    ['step', 'Exact B-rep (.step)'],
    ['stl', 'Mesh for 3D printing (.stl)'],
    ['3mf', '3D printing package for slicers (.3mf)'],
    ['obj', 'Mesh for rendering (.obj)'],
  ]);

const drawingExportMenu = (commands: ReadonlyMap<string, CommandRecord>) =>
  exportMenu(commands, 'drawing', 'Export the drawing as PDF, DXF or SVG', [
    ['pdf', 'Vector sheet for printing (.pdf)'],
    ['dxf', 'R12 with layers for CAD/CAM (.dxf)'],
    ['svg', 'Vector image (.svg)'],
  ]);

function recentMenu(p: RibbonProps): Spec {
  const open = p.commands.get('file.open');
  const off = !open || open.disabled === true;
  return {
    kind: 'menu',
    node: (
      <MenuTrigger
        label="Recent"
        icon={<Clock size={18} aria-hidden />}
        tooltip="Recent files"
        items={() => {
          const items: MenuItem[] = [{ kind: 'label', label: 'Recent files' }];
          if (p.recentFiles.length === 0) items.push({ id: 'none', label: 'No recent files', disabled: true });
          const now = Date.now();
          for (const f of p.recentFiles.slice(0, 10)) {
            items.push({ id: f.path, label: f.name, detail: recentDetail(f, now), disabled: off, onSelect: () => p.openRecent(f.path) });
          }
          if (p.recentFiles.length > 0 && p.clearRecent) {
            items.push({ kind: 'separator' }, { id: 'clear', label: 'Clear recent files', onSelect: p.clearRecent });
          }
          return items;
        }}
      />
    ),
  };
}

function navPresetMenu(p: RibbonProps): Spec {
  const current = kNavPresetLabels[p.navPreset];
  return {
    kind: 'menu',
    node: (
      <MenuTrigger
        label={current.label}
        icon={<Mouse size={18} aria-hidden />}
        tooltip="Mouse navigation preset"
        note={current.summary}
        items={() => [
          { kind: 'label', label: 'Mouse navigation' },
          ...kNavPresets.map((n) => ({
            id: n,
            label: kNavPresetLabels[n].label,
            detail: kNavPresetLabels[n].summary,
            checked: n === p.navPreset,
            onSelect: () => p.setNavPreset(n),
          })),
        ]}
      />
    ),
  };
}

function displayMenu(commands: ReadonlyMap<string, CommandRecord>): Spec {
  const current = displayStyles.find((s) => commands.get(`display.${s.mode}`)?.checked) ?? displayStyles[0];
  return {
    kind: 'menu',
    node: (
      <MenuTrigger
        label="Display"
        icon={<Layers size={18} aria-hidden />}
        tooltip={`Display style: ${current.label}`}
        items={() => displayStyles.map((s) => commandItem(commands, `display.${s.mode}`, s.label))}
      />
    ),
  };
}

function viewsMenu(commands: ReadonlyMap<string, CommandRecord>, prefix: string, ids: readonly string[], tooltip: string, gate: string, labels?: Record<string, string>): Spec {
  const g = commands.get(gate);
  return {
    kind: 'menu',
    node: (
      <MenuTrigger
        label="More"
        icon={<Box size={18} aria-hidden />}
        tooltip={tooltip}
        disabled={!g || g.disabled}
        items={() =>
          ids.map((v) => {
            const item = commandItem(commands, `${prefix}${v}`, v);
            const view = standardViews.find((s) => s.view === v);
            return labels && view ? { ...item, label: view.label, shortcut: view.shortcut } : item;
          })
        }
      />
    ),
  };
}

interface Group {
  caption: string;
  items: Spec[];
}

function tabGroups(tab: RibbonTab, p: RibbonProps, convertOn: boolean): Group[] {
  const c = p.commands;
  const hasConvert = c.has('part.convert');
  const asmSupported = c.has('asm.new');
  const undo = (u: string, r: string): Group => ({ caption: 'Edit', items: [b('Undo', u, <Undo2 size={18} />), b('Redo', r, <Redo2 size={18} />)] });
  switch (tab) {
    case 'Assembly':
      return [
        { caption: 'Assembly', items: [b('New', 'asm.new', <FilePlus size={18} />), b('Save', 'part.save', <Save size={18} />), modelExportMenu(c)] },
        {
          caption: 'Components',
          items: [b('Insert', 'asm.insert', <PackagePlus size={18} />), b('Move', 'asm.move', <Move3d size={18} />), c.get('asm.fix')?.title.startsWith('Float') ? b('Float', 'asm.fix', <PinOff size={18} />) : b('Fix', 'asm.fix', <Pin size={18} />)],
        },
        { caption: 'Constrain', items: [b('Mate', 'asm.mate', <Link2 size={18} />), b('Rebuild', 'asm.rebuild', <RefreshCw size={18} />)] },
        { caption: 'Evaluate', items: [b('Interference', 'asm.interference', <Combine size={18} />), b('BOM', 'asm.bom', <ListOrdered size={18} />), b('Mass', 'inspect.mass', <Weight size={18} />)] },
        { caption: 'Display', items: [b('Explode', 'asm.explode', <Expand size={18} />), b('Section', 'view.section', <Scissors size={18} />), b('Render', 'view.render', <Sun size={18} />)] },
        undo('edit.undo', 'edit.redo'),
      ];
    case 'Model':
      return [
        {
          caption: 'Part',
          items: [
            ...(convertOn ? [b('Edit as Part', 'part.convert', <FilePen size={18} />, { highlight: true, wide: true })] : []),
            b('New Part', 'part.new', <FilePlus size={18} />, { wide: true }),
            ...(asmSupported ? [b('New Assembly', 'asm.new', <Boxes size={18} />, { wide: true })] : []),
            b('New Drawing', 'drawing.new', <FileText size={18} />, { wide: true }),
            ...(hasConvert && !convertOn ? [b('Edit as Part', 'part.convert', <FilePen size={18} />, { wide: true })] : []),
            b('Save', 'part.save', <Save size={18} />),
            modelExportMenu(c),
          ],
        },
        { caption: 'Sketch', items: [b('Sketch', 'part.feature.sketch'), b('Import DXF', 'file.importDxf', <FileInput size={18} />)] },
        {
          caption: 'Create',
          items: ['Extrude', 'Revolve', 'Loft', 'Boundary', 'Sweep', 'Hole', 'Thread'].map((l) => b(l, `part.feature.${l.toLowerCase()}`)),
        },
        { caption: 'Primitives', items: ['Box', 'Cylinder', 'Sphere'].map((l) => b(l, `part.feature.${l.toLowerCase()}`)) },
        { caption: 'Modify', items: ['Fillet', 'Chamfer', 'Shell', 'Draft'].map((l) => b(l, `part.feature.${l.toLowerCase()}`)) },
        {
          caption: 'Direct Edit',
          items: [
            b('Delete Face', 'part.feature.delete_face'),
            b('Offset Face', 'part.feature.offset_face'),
            b('Move Face', 'part.feature.move_face'),
            b('Resize Hole', 'part.feature.resize_hole'),
          ],
        },
        {
          caption: 'Pattern',
          items: [b('Linear', 'part.feature.linear_pattern'), b('Circular', 'part.feature.circular_pattern'), b('Mirror', 'part.feature.mirror')],
        },
        { caption: 'Drive', items: [b('Parameters', 'part.parameters', <SlidersHorizontal size={18} />)] },
        { caption: 'Insert', items: [b('Reference', 'part.reference', <Image size={18} />)] },
        { caption: 'Look', items: [b('Appearance', 'view.appearance', <Palette size={18} />), b('Render', 'view.render', <Sun size={18} />)] },
        undo('edit.undo', 'edit.redo'),
      ];
    case 'Drawing':
      return [
        { caption: 'Drawing', items: [b('New Drawing', 'drawing.new', <FileText size={18} />, { wide: true }), b('Save', 'drawing.save', <Save size={18} />), drawingExportMenu(c)] },
        {
          caption: 'Views',
          items: [
            b('Front', 'drawing.view.front', <PanelBottom size={18} />),
            b('Top', 'drawing.view.top', <PanelTop size={18} />),
            b('Right', 'drawing.view.right', <PanelRight size={18} />),
            b('Isometric', 'drawing.view.iso', <Box size={18} />),
            viewsMenu(c, 'drawing.view.', ['left', 'bottom', 'back'], 'Left, bottom and back views', 'drawing.view.left'),
            b('Detail', 'drawing.detail', <ScanSearch size={18} />),
            b('Section', 'drawing.section', <Scissors size={18} />),
          ],
        },
        {
          caption: 'Annotate',
          items: [
            b('Auto Dimension', 'drawing.autoDimension', <WandSparkles size={18} />, { wide: true }),
            b('Smart Dimension', 'drawing.dimension', <PencilRuler size={18} />, { wide: true }),
            b('Ordinate', 'drawing.ordinate', <Axis3d size={18} />),
            b('Note', 'drawing.note', <StickyNote size={18} />),
            b('Title Block', 'drawing.titleBlock', <Table2 size={18} />),
          ],
        },
        { caption: 'Tolerancing', items: [b('Datum', 'drawing.datum', <Tag size={18} />), b('Geometric Tolerance', 'drawing.gdt', <Frame size={18} />, { wide: true }), b('Surface Finish', 'drawing.finish', <Waves size={18} />)] },
        {
          caption: 'Assembly',
          items: [b('BOM Table', 'drawing.bomTable', <ListOrdered size={18} />), b('Balloon', 'drawing.balloon', <MessageCircle size={18} />), b('Auto Balloon', 'drawing.autoBalloon', <Sparkles size={18} />), b('Exploded', 'drawing.exploded', <Expand size={18} />)],
        },
        { caption: 'Sheets', items: [b('Add Sheet', 'drawing.sheet.add', <FilePlus2 size={18} />)] },
        undo('drawing.undo', 'drawing.redo'),
      ];
    case 'Home':
      return [
        {
          caption: 'File',
          items: [
            b('Open', 'file.open', <FolderOpen size={18} />),
            b('New Part', 'part.new', <FilePlus size={18} />, { wide: true }),
            ...(asmSupported ? [b('New Assembly', 'asm.new', <Boxes size={18} />, { wide: true })] : []),
            b('New Drawing', 'drawing.new', <FileText size={18} />, { wide: true }),
            recentMenu(p),
            b('Save', 'part.save', <Save size={18} />),
            b('Close', 'file.close', <X size={18} />),
            ...(convertOn ? [b('Edit as Part', 'part.convert', <FilePen size={18} />, { highlight: true, wide: true })] : []),
          ],
        },
        { caption: 'View', items: [b('Fit All', 'view.fit', <Maximize2 size={18} />), b('Isometric', 'view.iso', <Box size={18} />), displayMenu(c)] },
        { caption: 'Inspect', items: [b('Measure', 'inspect.measure', <Ruler size={18} />), b('Mass Props', 'inspect.mass', <Weight size={18} />)] },
        { caption: 'Settings', items: [navPresetMenu(p), b('Settings', 'app.preferences', <Settings size={18} />)] },
      ];
    case 'View':
      return [
        {
          caption: 'Orientation',
          items: [
            b('Front', 'view.front', <PanelBottom size={18} />),
            b('Top', 'view.top', <PanelTop size={18} />),
            b('Right', 'view.right', <PanelRight size={18} />),
            b('Isometric', 'view.iso', <Box size={18} />),
            viewsMenu(c, 'view.', standardViews.map((v) => v.view), 'All standard views', 'view.front', {}),
          ],
        },
        {
          caption: 'Navigate',
          items: [
            b('Pan', 'view.tool.pan', <Hand size={18} />),
            b('Rotate', 'view.tool.rotate', <Rotate3d size={18} />),
            b('Zoom', 'view.tool.zoom', <ZoomIn size={18} />),
            b('Zoom Area', 'view.tool.zoomArea', <ScanSearch size={18} />),
            b('Roll', 'view.tool.roll', <RotateCw size={18} />),
            b('Previous', 'view.previous', <RotateCcw size={18} />),
            b('Normal To', 'view.normalTo', <Locate size={18} />),
          ],
        },
        { caption: 'Display style', items: displayStyles.map((s) => b(s.short, `display.${s.mode}`, <Layers size={18} />)) },
        { caption: 'Analyze', items: [b('Section', 'view.section', <Scissors size={18} />), b('Silhouettes', 'view.silhouettes', <Scan size={18} />)] },
        { caption: 'Render', items: [b('Appearance', 'view.appearance', <Palette size={18} />), b('Render Mode', 'view.render', <Sun size={18} />, { wide: true }), b('Capture', 'view.capture', <Camera size={18} />)] },
        { caption: 'Camera', items: [b('Ortho', 'view.ortho', <Grid3x3 size={18} />), b('Perspective', 'view.persp', <Orbit size={18} />, { wide: true }), b('Fit All', 'view.fit', <Maximize2 size={18} />)] },
        { caption: 'Panels', items: [b('Browser', 'panel.left', <PanelLeft size={18} />), b('Inspector', 'panel.right', <PanelRight size={18} />)] },
        { caption: 'Input', items: [b('Touch Mode', 'view.touchMode', <Pointer size={18} />)] },
      ];
    case 'Inspect':
      return [
        { caption: 'Measure', items: [b('Measure', 'inspect.measure', <Ruler size={18} />), b('Mass Properties', 'inspect.mass', <Weight size={18} />, { wide: true })] },
        { caption: 'Manufacture', items: [b('Design Check', 'inspect.check', <ShieldCheck size={18} />, { wide: true })] },
        {
          caption: 'Analyze',
          items: [b('Section', 'view.section', <Scissors size={18} />), b('Silhouettes', 'view.silhouettes', <Scan size={18} />), b('Surface Analysis', 'inspect.surface', <Activity size={18} />, { wide: true })],
        },
        { caption: 'Selection filter', items: selectionFilters.map((f) => b(f.label, `select.${f.filter}`, <Eye size={18} />)) },
      ];
    case 'AI':
      return [
        {
          caption: 'Assistants',
          items: [
            b('Connect AI', 'ai.connect', <Sparkles size={18} />, { highlight: true, wide: true }),
            { kind: 'text', text: 'Connect any MCP-capable AI client in one click, then ask it to open, inspect or model parts here.' },
          ],
        },
      ];
  }
}
