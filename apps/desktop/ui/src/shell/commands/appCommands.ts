// The application commands: files, views, display styles, panels,
// navigation presets, selection filter, help and settings, built from the
// shell's context at each change. Also the three small tables other parts
// reuse: standard views, display styles and selection filters.
import type { NavPreset } from '../../store/prefs';
import type { DisplayMode, ModelSummary, SelectionFilter } from '../../store/types';
import { baseName, dirName } from '../../ui/format';
import type { RecentFile } from '../../ui/recentFiles';
import type { ViewName } from '../../viewer/cameraMath';
import { kNavPresetLabels, kNavPresets } from '../../viewer/input';
import { type CommandRecord, kOpenModelFirst } from '../../workbench/commands';

export const standardViews: readonly { view: ViewName; label: string; shortcut: string }[] = [
  { view: 'front', label: 'Front', shortcut: 'Mod+1' },
  { view: 'back', label: 'Back', shortcut: 'Mod+2' },
  { view: 'left', label: 'Left', shortcut: 'Mod+3' },
  { view: 'right', label: 'Right', shortcut: 'Mod+4' },
  { view: 'top', label: 'Top', shortcut: 'Mod+5' },
  { view: 'bottom', label: 'Bottom', shortcut: 'Mod+6' },
  { view: 'iso', label: 'Isometric', shortcut: 'Mod+7' },
];

export const displayStyles: readonly { mode: DisplayMode; label: string; short: string; keywords: string[] }[] = [
  { mode: 'shaded-edges', label: 'Shaded with edges', short: 'Shaded + Edges', keywords: ['shaded-edges'] },
  { mode: 'shaded', label: 'Shaded', short: 'Shaded', keywords: ['shaded'] },
  { mode: 'hidden-lines', label: 'Hidden lines removed', short: 'Hidden Lines', keywords: ['hidden-lines', 'hlr'] },
  { mode: 'wireframe', label: 'Wireframe', short: 'Wireframe', keywords: ['wireframe'] },
  { mode: 'zebra', label: 'Zebra stripes', short: 'Zebra', keywords: ['zebra', 'reflection', 'class a', 'surface quality', 'continuity'] },
  { mode: 'curvature', label: 'Curvature map', short: 'Curvature', keywords: ['curvature', 'class a', 'gaussian', 'mean curvature', 'surface quality'] },
];

export const selectionFilters: readonly { filter: SelectionFilter; label: string; hint: string }[] = [
  { filter: 'any', label: 'All', hint: 'Select faces, edges and vertices' },
  { filter: 'face', label: 'Faces', hint: 'Select faces only' },
  { filter: 'edge', label: 'Edges', hint: 'Select edges only' },
  { filter: 'vertex', label: 'Vertices', hint: 'Select vertices only' },
  { filter: 'body', label: 'Bodies', hint: 'Clicks select whole bodies' },
];

export const kMaxRecentCommands = 8;
export const kNotAvailable = 'Not available';

export type Projection = 'ortho' | 'persp';
export type SettingsTab = 'general' | 'mouse' | 'keyboard';

export interface AppCommandActions {
  open(path?: string): void;
  closeActive(): void;
  closeAll(): void;
  setView(view: ViewName): void;
  fit(): void;
  setDisplayMode(mode: DisplayMode): void;
  // The surface-analysis panel, when the window has one.
  openSurfacePanel?(): void;
  setProjection(projection: Projection): void;
  toggleSection(): void;
  // The appearance panel, when the window has one.
  toggleAppearance?(): void;
  toggleRender(): void;
  openCapture(): void;
  setSilhouettes(on: boolean): void;
  togglePanel(side: 'left' | 'right'): void;
  toggleTouchMode(): void;
  setNavPreset(preset: NavPreset): void;
  setSelectionFilter(filter: SelectionFilter): void;
  clearSelection(): void;
  toggleShortcuts(): void;
  togglePalette(): void;
  openSettings(tab: SettingsTab): void;
  quit(): void;
  openLicenses(): void;
  openAbout(): void;
  // The AI-assistants dialog (not in a web host).
  openAi?(): void;
  // The sign-in dialog and the sign-out, with account support only.
  signIn?(): void;
  signOut?(): void;
}

export interface AppCommandContext {
  ready: boolean; // the viewer engine exists
  busy: boolean; // a file is being opened
  models: readonly Pick<ModelSummary, 'modelId' | 'name'>[];
  activeModel: Pick<ModelSummary, 'modelId' | 'name'> | null;
  recentFiles: readonly Pick<RecentFile, 'path' | 'name'>[];
  displayMode: DisplayMode;
  projection: Projection;
  navPreset: NavPreset;
  selectionFilter: SelectionFilter;
  selectionCount: number;
  touchMode: boolean;
  leftOpen: boolean;
  rightOpen: boolean;
  sectionOn: boolean;
  silhouettes: boolean;
  renderOn: boolean;
  appearanceOn?: boolean;
  // The account as the program reports it; the account commands exist only
  // when account support is configured.
  account?: { configured: boolean; signedIn: boolean };
  actions: AppCommandActions;
}

const off = (reason: string) => ({ disabled: true, disabledReason: reason });

export function appCommands(ctx: AppCommandContext): CommandRecord[] {
  const a = ctx.actions;
  const hasModel = ctx.models.length > 0;
  const list: CommandRecord[] = [];
  // "Needs a model": disabled with the reason unless it has one already.
  const needsModel = new Set<string>();
  const add = (c: CommandRecord, gated = false) => {
    list.push(c);
    if (gated) needsModel.add(c.id);
  };
  const openBlocked = !ctx.ready || ctx.busy;

  add({
    id: 'file.open',
    title: 'Open…',
    group: 'File',
    keywords: ['import', 'step', 'stp', 'load', 'file'],
    hint: 'Open a STEP file',
    ...(openBlocked ? { disabled: true } : {}),
    run: () => a.open(),
  });
  for (const r of ctx.recentFiles.slice(0, kMaxRecentCommands)) {
    add({
      id: `file.recent:${r.path}`,
      title: `Open recent: ${r.name || baseName(r.path)}`,
      group: 'File',
      keywords: [r.path],
      hint: dirName(r.path) || r.path,
      ...(openBlocked ? { disabled: true } : {}),
      run: () => a.open(r.path),
    });
  }
  add(
    {
      id: 'file.close',
      title: ctx.activeModel ? `Close ${ctx.activeModel.name}` : 'Close model',
      group: 'File',
      keywords: ['close document'],
      hint: 'Close the active model',
      run: a.closeActive,
    },
    true,
  );
  if (ctx.models.length > 1) add({ id: 'file.closeAll', title: 'Close all models', group: 'File', run: a.closeAll });
  for (const v of standardViews) {
    const keywords = ['orientation', 'standard view', 'camera', v.view === 'iso' ? 'isometric home' : v.view];
    add({ id: `view.${v.view}`, title: `${v.label} view`, group: 'View', keywords, run: () => a.setView(v.view) }, true);
  }
  add({ id: 'view.fit', title: 'Zoom to fit', group: 'View', keywords: ['fit all', 'zoom extents', 'frame'], run: a.fit }, true);
  for (const s of displayStyles) {
    add({
      id: `display.${s.mode}`,
      title: s.label,
      group: 'Display style',
      keywords: ['display mode', 'render', 'visual style', ...s.keywords],
      checked: ctx.displayMode === s.mode,
      run: () => {
        a.setDisplayMode(s.mode);
        if (s.mode === 'zebra' || s.mode === 'curvature') a.openSurfacePanel?.();
      },
    });
  }
  add({
    id: 'view.ortho',
    title: 'Orthographic projection',
    group: 'View',
    keywords: ['parallel', 'camera'],
    checked: ctx.projection === 'ortho',
    run: () => a.setProjection('ortho'),
  });
  add({
    id: 'view.persp',
    title: 'Perspective projection',
    group: 'View',
    keywords: ['camera', 'fov'],
    checked: ctx.projection === 'persp',
    run: () => a.setProjection('persp'),
  });
  add({
    id: 'view.toggleProjection',
    title: ctx.projection === 'ortho' ? 'Switch to perspective' : 'Switch to orthographic',
    group: 'View',
    keywords: ['projection', 'toggle', 'camera', 'parallel', 'perspective', 'orthographic'],
    run: () => a.setProjection(ctx.projection === 'ortho' ? 'persp' : 'ortho'),
  });
  add(
    {
      id: 'view.section',
      title: 'Section view',
      group: 'View',
      keywords: ['clipping plane', 'cut', 'cross section', 'section'],
      hint: 'Cut the model with a plane (X, Y, Z or a planar face); cut faces are capped',
      checked: ctx.sectionOn,
      run: a.toggleSection,
    },
    true,
  );
  if (a.toggleAppearance) {
    add(
      {
        id: 'view.appearance',
        title: 'Appearance & materials',
        group: 'View',
        keywords: ['material', 'colour', 'color', 'finish', 'paint', 'anodised', 'metal', 'plastic', 'density', 'appearance', 'texture'],
        hint: 'Material (density for mass) and colour / finish of the part, bodies or faces',
        checked: ctx.appearanceOn === true,
        run: a.toggleAppearance,
      },
      true,
    );
  }
  add(
    {
      id: 'view.render',
      title: ctx.renderOn ? 'Exit Render mode' : 'Render mode',
      group: 'View',
      keywords: ['render', 'beauty', 'product shot', 'presentation', 'studio', 'lighting', 'environment', 'photo'],
      hint: 'Clean physically lit view with studio, outdoor or warehouse lighting',
      checked: ctx.renderOn,
      ...(ctx.ready ? {} : off(kNotAvailable)),
      run: a.toggleRender,
    },
    true,
  );
  add(
    {
      id: 'view.capture',
      title: 'Capture image…',
      group: 'View',
      keywords: ['screenshot', 'png', 'export image', 'render', 'snapshot', 'picture'],
      hint: 'Save the current view as a PNG at a chosen resolution (transparent background optional)',
      ...(ctx.ready ? {} : off(kNotAvailable)),
      run: a.openCapture,
    },
    true,
  );
  add({
    id: 'view.silhouettes',
    title: 'Silhouette edges',
    group: 'View',
    keywords: ['outline', 'contour', 'curved edges', 'silhouette'],
    hint: 'Outlines of curved faces in shaded-with-edges and hidden-lines views',
    checked: ctx.silhouettes,
    run: () => a.setSilhouettes(!ctx.silhouettes),
  });
  add({
    id: 'panel.left',
    title: ctx.leftOpen ? 'Hide model browser' : 'Show model browser',
    group: 'Window',
    keywords: ['feature tree', 'model tree', 'panel', 'sidebar'],
    checked: ctx.leftOpen,
    run: () => a.togglePanel('left'),
  });
  add({
    id: 'panel.right',
    title: ctx.rightOpen ? 'Hide inspector' : 'Show inspector',
    group: 'Window',
    keywords: ['properties', 'panel', 'sidebar'],
    checked: ctx.rightOpen,
    run: () => a.togglePanel('right'),
  });
  add({
    id: 'view.touchMode',
    title: 'Toggle touch mode',
    group: 'View',
    keywords: ['touch', 'tablet', 'finger', 'coarse', 'ipad', 'surface', 'big buttons'],
    hint: 'Larger buttons and rows for touchscreens; switches on automatically at the first touch',
    checked: ctx.touchMode,
    run: a.toggleTouchMode,
  });
  for (const p of kNavPresets) {
    add({
      id: `nav.${p}`,
      title: `Mouse navigation: ${kNavPresetLabels[p].label}`,
      group: 'Settings',
      keywords: ['mouse', 'preset', 'orbit', 'pan', 'zoom'],
      hint: kNavPresetLabels[p].summary,
      checked: ctx.navPreset === p,
      run: () => a.setNavPreset(p),
    });
  }
  for (const f of selectionFilters) {
    add({
      id: `select.${f.filter}`,
      title: `Selection filter: ${f.label}`,
      group: 'Selection',
      keywords: ['select', 'pick', 'filter'],
      hint: f.hint,
      checked: ctx.selectionFilter === f.filter,
      run: () => a.setSelectionFilter(f.filter),
    });
  }
  add({
    id: 'select.clear',
    title: 'Clear selection',
    group: 'Selection',
    keywords: ['deselect', 'none'],
    ...(ctx.selectionCount === 0 ? { disabled: true } : {}),
    run: a.clearSelection,
  });
  if (a.openAi) {
    add({
      id: 'ai.connect',
      title: 'Connect AI assistant…',
      group: 'AI',
      keywords: ['ai', 'assistant', 'mcp', 'agent', 'chat', 'llm', 'claude', 'chatgpt', 'gpt', 'gemini', 'cursor', 'copilot', 'vs code', 'codex'],
      hint: 'Connect an AI client (Claude, Cursor, VS Code, Gemini CLI, …) to Lumovessa',
      run: a.openAi,
    });
  }
  add({ id: 'help.shortcuts', title: 'Keyboard shortcuts', group: 'Help', keywords: ['keys', 'hotkeys', 'help'], run: a.toggleShortcuts });
  add({ id: 'help.palette', title: 'Command palette', group: 'Help', keywords: ['search', 'commands', 'find action'], run: a.togglePalette });
  add({
    id: 'app.preferences',
    title: 'Settings…',
    group: 'Settings',
    keywords: ['preferences', 'options', 'units', 'inch', 'millimeter', 'theme', 'dark mode', 'autosave', 'decimals', 'material'],
    hint: 'Units, decimals, theme, mouse preset, default material, touch mode, autosave',
    run: () => a.openSettings('general'),
  });
  add({ id: 'app.quit', title: 'Quit', group: 'File', keywords: ['exit', 'close app'], run: a.quit });
  add({
    id: 'help.licenses',
    title: 'Third-party licenses',
    group: 'Help',
    keywords: ['legal', 'notices', 'open source', 'acknowledgements', 'credits', 'copyright'],
    run: a.openLicenses,
  });
  if (ctx.account?.configured && a.signIn) {
    const signedIn = ctx.account.signedIn;
    add({
      id: 'account.signIn',
      title: 'Sign in…',
      group: 'Account',
      keywords: ['account', 'login', 'log in', 'google', 'profile'],
      hint: 'Sign in to your Lumovessa account (optional)',
      ...(signedIn ? off('Already signed in') : {}),
      run: a.signIn,
    });
    const signOut = a.signOut;
    add({
      id: 'account.signOut',
      title: 'Sign out',
      group: 'Account',
      keywords: ['account', 'logout', 'log out'],
      ...(!signedIn || !signOut ? off('Not signed in') : {}),
      run: () => signOut?.(),
    });
  }
  add({ id: 'help.about', title: 'About', group: 'Help', keywords: ['version', 'build', 'kernel', 'info'], run: a.openAbout });

  if (hasModel) return list;
  return list.map((c) => (needsModel.has(c.id) && !c.disabled ? { ...c, disabled: true, disabledReason: kOpenModelFirst } : c));
}
