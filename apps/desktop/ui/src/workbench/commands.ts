// Command records: every action of the window (ribbon, native menu, keys,
// palette, toolbox, radial menu) runs one. The registry assembled from the
// lists, the runner (repeat memory, one run for a key and its menu echo),
// the native menu ids, menu accelerators, the keyboard dispatcher and the
// search scoring shared by the palette and the toolbox.
import { eventChord, type Keymap, navigationKeys, textFieldCommands } from '../store/keymap';

export interface CommandRecord {
  id: string;
  title: string;
  group: string;
  icon?: string;
  hint?: string;
  keywords?: string[];
  shortcut?: string;
  checked?: boolean;
  hidden?: boolean;
  disabled?: boolean;
  disabledReason?: string;
  run: () => void;
}

export const kOnlyWhileSketching = 'Only while sketching';
export const kNotOnDrawingSheet = 'Not available on a drawing sheet';
export const kVersionBlocked = 'This version is no longer supported';
export const kOpenModelFirst = 'Open a model first';

// Commands that stay enabled while the running version is blocked.
export function allowedWhileBlocked(id: string): boolean {
  for (const prefix of ['part.', 'assembly.', 'drawing.']) {
    for (const name of ['save', 'saveAs', 'export']) if (id === prefix + name) return true;
    if (id.startsWith(`${prefix}export.`)) return true;
  }
  if (['file.close', 'file.closeAll', 'app.quit', 'app.escape'].includes(id)) return true;
  return id.startsWith('help.') || id.startsWith('account.');
}

export interface RegistryLists {
  part?: readonly CommandRecord[];
  assembly?: readonly CommandRecord[];
  drawing?: readonly CommandRecord[];
  app?: readonly CommandRecord[];
  navigation?: readonly CommandRecord[];
  sketch?: readonly CommandRecord[];
}

export interface RegistryContext {
  sketching: boolean;
  onDrawingSheet: boolean;
  // Whether a command applies on a drawing sheet (the drawing editor's rule).
  appliesOnDrawingSheet?: (id: string) => boolean;
  versionBlocked: boolean;
  keymap?: Keymap;
}

export interface CommandRegistry {
  list: readonly CommandRecord[];
  byId: ReadonlyMap<string, CommandRecord>;
}

const disable = (c: CommandRecord, reason: string): CommandRecord => ({ ...c, disabled: true, disabledReason: reason });

export function buildRegistry(lists: RegistryLists, ctx: RegistryContext): CommandRegistry {
  const sketchIds = new Set((lists.sketch ?? []).map((c) => c.id));
  const all = [
    ...(lists.part ?? []),
    ...(lists.assembly ?? []),
    ...(lists.drawing ?? []),
    ...(lists.app ?? []),
    ...(lists.navigation ?? []),
    ...(lists.sketch ?? []),
  ];
  const list = all.map((c0) => {
    let c = c0;
    if (sketchIds.has(c.id) && !ctx.sketching) c = { ...disable(c, kOnlyWhileSketching), hidden: true };
    if (ctx.onDrawingSheet && ctx.appliesOnDrawingSheet && !ctx.appliesOnDrawingSheet(c.id)) c = disable(c, kNotOnDrawingSheet);
    if (ctx.versionBlocked && !allowedWhileBlocked(c.id)) c = disable(c, kVersionBlocked);
    const primary = ctx.keymap?.primary(c.id);
    if (primary !== undefined) c = { ...c, shortcut: primary };
    return c;
  });
  const byId = new Map<string, CommandRecord>();
  for (const c of list) if (!byId.has(c.id)) byId.set(c.id, c);
  return { list, byId };
}

export function isRepeatable(id: string): boolean {
  return (
    id.startsWith('part.feature.') ||
    id.startsWith('view.tool.') ||
    ['inspect.measure', 'inspect.mass', 'view.section', 'select.other', 'part.parameters'].includes(id)
  );
}

export type RunChannel = 'key' | 'menu' | 'other';

// A key and the native menu's accelerator for one command within this time
// run it once.
export const kEchoWindowMs = 400;

// Runs commands by id, looking them up at the moment they run.
export class CommandRunner {
  private last: { id: string; channel: RunChannel; at: number } | null = null;
  repeat: { id: string; title: string } | null = null;

  constructor(
    private readonly registry: () => CommandRegistry,
    private readonly now: () => number = () => performance.now(),
  ) {}

  // Whether this run is the echo of the same command through the other of
  // key and menu within the echo window.
  isEcho(id: string, channel: RunChannel): boolean {
    const l = this.last;
    return (
      l !== null &&
      l.id === id &&
      channel !== 'other' &&
      l.channel !== 'other' &&
      l.channel !== channel &&
      this.now() - l.at < kEchoWindowMs
    );
  }

  // Runs an enabled command; false when it is missing, disabled or an echo.
  run(id: string, channel: RunChannel = 'other'): boolean {
    const c = this.registry().byId.get(id);
    if (!c || c.disabled) return false;
    if (this.isEcho(id, channel)) return false;
    this.last = { id, channel, at: this.now() };
    if (isRepeatable(id)) this.repeat = { id, title: c.title.replace(/…$/, '') };
    c.run();
    return true;
  }
}

// --- Native menu ids ---

export const menuCommandIds: Readonly<Record<string, string>> = {
  about: 'help.about',
  preferences: 'app.preferences',
  quit: 'app.quit',
  sign_in: 'account.signIn',
  sign_out: 'account.signOut',
  new_part: 'part.new',
  new_drawing: 'drawing.new',
  new_assembly: 'asm.new',
  open: 'file.open',
  close: 'file.close',
  save: 'part.save',
  save_as: 'part.saveAs',
  export_step: 'part.export.step',
  export_stl: 'part.export.stl',
  export_3mf: 'part.export.3mf',
  export_obj: 'part.export.obj',
  export_sketch_dxf: 'part.export.sketchDxf',
  import_dxf: 'file.importDxf',
  export_pdf: 'drawing.export.pdf',
  export_dxf: 'drawing.export.dxf',
  undo: 'edit.undo',
  redo: 'edit.redo',
  rebuild: 'part.rebuild',
  force_rebuild: 'part.forceRebuild',
  view_front: 'view.front',
  view_back: 'view.back',
  view_left: 'view.left',
  view_top: 'view.top',
  view_right: 'view.right',
  view_bottom: 'view.bottom',
  view_iso: 'view.iso',
  view_normal_to: 'view.normalTo',
  view_previous: 'view.previous',
  view_orientation: 'view.orientation',
  fit_all: 'view.fit',
  zoom_in: 'view.zoomIn',
  zoom_out: 'view.zoomOut',
  zoom_to_area: 'view.tool.zoomArea',
  zoom_to_selection: 'view.zoomToSelection',
  view_magnifier: 'view.magnifier',
  nav_rotate: 'view.tool.rotate',
  nav_pan: 'view.tool.pan',
  nav_zoom: 'view.tool.zoom',
  nav_roll: 'view.tool.roll',
  display_shaded_edges: 'display.shaded-edges',
  display_shaded: 'display.shaded',
  display_wireframe: 'display.wireframe',
  display_hidden_lines: 'display.hidden-lines',
  toggle_projection: 'view.toggleProjection',
  toggle_section: 'view.section',
  toggle_silhouettes: 'view.silhouettes',
  toggle_left_panel: 'panel.left',
  toggle_right_panel: 'panel.right',
  toggle_touch_mode: 'view.touchMode',
  command_palette: 'help.palette',
  next_model: 'window.nextModel',
  previous_model: 'window.previousModel',
  toggle_full_screen: 'view.fullScreen',
  connect_ai: 'ai.connect',
  ai_help: 'ai.connect',
  shortcuts: 'help.shortcuts',
  licenses: 'help.licenses',
};

const legacyMenuIds: Readonly<Record<string, string>> = { connect_claude: 'connect_ai', claude_help: 'ai_help' };

export type HostAction = 'check_updates' | 'website' | 'contact_support' | 'report_bug';

export type MenuTarget =
  | { kind: 'command'; id: string }
  | { kind: 'clearRecent' }
  | { kind: 'host'; action: HostAction }
  | { kind: 'recent'; index: number };

const hasOwn = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

export function resolveMenuId(menuId: string): MenuTarget | null {
  const id = hasOwn(legacyMenuIds, menuId) ? legacyMenuIds[menuId] : menuId;
  if (hasOwn(menuCommandIds, id)) return { kind: 'command', id: menuCommandIds[id] };
  if (id === 'clear_recent') return { kind: 'clearRecent' };
  if (id === 'check_updates' || id === 'website' || id === 'contact_support' || id === 'report_bug') {
    return { kind: 'host', action: id };
  }
  const recent = /^open_recent:(\d+)$/.exec(id);
  if (recent) return { kind: 'recent', index: Number(recent[1]) };
  if (/^[A-Za-z][A-Za-z0-9_-]*\.[A-Za-z0-9_.-]+$/.test(id)) return { kind: 'command', id };
  return null;
}

export interface MenuItemDeps {
  runner: CommandRunner;
  recentCount: () => number;
  openRecent: (index: number) => void;
  clearRecent: () => void;
  hostAction: (action: HostAction) => void;
  // The drawing counterpart of a part command while a drawing is active.
  drawingCounterpart?: (id: string) => string | undefined;
  // Whether a sketch is open: the menu's Undo and Redo (and their
  // accelerators, which the window's menu takes before the page sees the
  // key) then step through the sketch's edits, as the keys do.
  sketching?: () => boolean;
  // Undo and redo of the focused text field (the browser's own).
  textFieldUndo?: (redo: boolean) => boolean;
}

const kSketchTwins: Readonly<Record<string, string>> = { 'edit.undo': 'sketch.undo', 'edit.redo': 'sketch.redo' };

// Runs a native menu item; false when it was not handled.
export function runMenuItem(menuId: string, deps: MenuItemDeps): boolean {
  const target = resolveMenuId(menuId);
  if (!target) return false;
  switch (target.kind) {
    case 'recent':
      if (target.index >= deps.recentCount()) return false;
      deps.openRecent(target.index);
      return true;
    case 'clearRecent':
      deps.clearRecent();
      return true;
    case 'host':
      deps.hostAction(target.action);
      return true;
    case 'command': {
      const undo = target.id === 'edit.undo' || target.id === 'edit.redo';
      if (undo && deps.textFieldUndo?.(target.id === 'edit.redo')) return true;
      if (undo && deps.sketching?.()) return deps.runner.run(kSketchTwins[target.id], 'menu');
      const id = deps.drawingCounterpart?.(target.id) ?? target.id;
      return deps.runner.run(id, 'menu');
    }
  }
}

// --- Native accelerators ---

const acceleratorKeys: Readonly<Record<string, string>> = {
  '=': 'Equal',
  '-': 'Minus',
  '/': 'Slash',
  ',': 'Comma',
  '.': 'Period',
  '[': 'BracketLeft',
  ']': 'BracketRight',
  '`': 'Backquote',
  ';': 'Semicolon',
  "'": 'Quote',
  '\\': 'Backslash',
};

const commandModifiers = new Set(['mod', 'ctrl', 'control', 'cmd', 'meta']);
const accelNavigationKeys = new Set([
  'arrowleft', 'arrowright', 'arrowup', 'arrowdown', 'left', 'right', 'up', 'down', 'enter', 'tab', 'space', 'escape',
  'delete', 'backspace', 'home', 'end', 'pageup', 'pagedown',
]);

// The native menu's form of a key binding, or null when a menu cannot show it.
export function toAccelerator(binding: string): string | null {
  const parts = binding.split('+');
  const key = parts.pop() ?? '';
  const mods = parts.map((m) => m.trim().toLowerCase());
  const lowerKey = key.toLowerCase();
  const functionKey = /^f([1-9]|1[0-9]|2[0-4])$/.test(lowerKey);
  const hasCommand = mods.some((m) => commandModifiers.has(m));
  if (!functionKey || mods.length > 0) {
    if (!hasCommand) return null;
    if (accelNavigationKeys.has(lowerKey) && lowerKey !== 'tab') return null;
  }
  const out: string[] = [];
  for (const m of mods) {
    if (m === 'mod') out.push('CmdOrCtrl');
    else if (m === 'ctrl' || m === 'control') out.push('Ctrl');
    else if (m === 'cmd' || m === 'meta') out.push('Super');
    else if (m === 'alt' || m === 'option') out.push('Alt');
    else if (m === 'shift') out.push('Shift');
    else return null;
  }
  if (key === '') return null;
  out.push(hasOwn(acceleratorKeys, key) ? acceleratorKeys[key] : [...key].length === 1 ? key.toUpperCase() : key);
  return out.join('+');
}

// Menu id → accelerator (or null) for every menu id but quit.
export function menuAccelerators(keymap: Keymap): Record<string, string | null> {
  const out: Record<string, string | null> = {};
  for (const [menuId, command] of Object.entries(menuCommandIds)) {
    if (menuId === 'quit') continue;
    let accel: string | null = null;
    for (const spec of keymap.specsFor(command)) {
      accel = toAccelerator(spec);
      if (accel !== null) break;
    }
    out[menuId] = accel;
  }
  return out;
}

// --- Keyboard dispatch ---

const nonTextInputs = new Set(['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image', 'hidden']);

export function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if ((el as HTMLElement).isContentEditable) return true;
  const tag = el.tagName;
  if (tag === 'TEXTAREA') return !(el as HTMLTextAreaElement).readOnly && !(el as HTMLTextAreaElement).disabled;
  if (tag === 'INPUT') {
    const input = el as HTMLInputElement;
    return !nonTextInputs.has(input.type) && !input.readOnly && !input.disabled;
  }
  return false;
}

const composite = new Set(['menu', 'menubar', 'listbox', 'tree', 'treeitem', 'tablist', 'radiogroup', 'slider', 'grid', 'combobox', 'spinbutton']);
const activatable = new Set(['button', 'menuitem', 'option', 'switch', 'checkbox']);

export interface DispatchContext {
  keymap: () => Keymap;
  sketching: () => boolean;
  runner: CommandRunner;
  registry: () => CommandRegistry;
  // The viewport's canvas, and whether the pointer is over the viewport.
  isCanvas?: (el: Element | null) => boolean;
  pointerOverViewport?: () => boolean;
}

function leaveToFocus(chord: string, commands: readonly string[], focus: Element | null, ctx: DispatchContext): boolean {
  const allowedInText = commands.some((c) => textFieldCommands.has(c));
  if (isTextField(focus) && !allowedInText) return true;
  if (focus?.closest('[role="dialog"][aria-modal="true"], dialog[open]') && !allowedInText) return true;
  const canvas = ctx.isCanvas?.(focus) ?? false;
  if (chord === 'tab' && !(ctx.pointerOverViewport?.() ?? false) && !canvas) return true;
  const key = chord.slice(chord.lastIndexOf('+') + 1);
  // Tab with Ctrl or Cmd is a key of its own, not navigation.
  const ownTab = key === 'tab' && (chord.includes('ctrl+') || chord.includes('meta+'));
  if (navigationKeys.has(key) && !ownTab && !canvas && focus) {
    const inComposite = (() => {
      for (let el: Element | null = focus; el; el = el.parentElement) {
        const role = el.getAttribute('role');
        if (role && composite.has(role)) return true;
      }
      return false;
    })();
    const tag = focus.tagName;
    if (inComposite || tag === 'SELECT' || tag === 'INPUT' || tag === 'TEXTAREA') return true;
    if (key === 'enter' || key === 'space') {
      const role = focus.getAttribute('role');
      if (tag === 'BUTTON' || tag === 'A' || tag === 'SUMMARY' || (role !== null && activatable.has(role))) return true;
    }
  }
  return false;
}

// The one keyboard listener of the window (capture phase). Returns the
// function that removes it.
export function installKeyboardDispatcher(target: Window, ctx: DispatchContext): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented || e.isComposing) return;
    const chord = eventChord(e);
    if (chord === null) return;
    const commands = ctx.keymap().lookup(chord, { sketch: ctx.sketching() });
    if (commands.length === 0) return;
    const focus = target.document.activeElement;
    if (leaveToFocus(chord, commands, focus, ctx)) return;
    const inText = isTextField(focus);
    for (const id of commands) {
      if (inText && !textFieldCommands.has(id)) continue;
      const c = ctx.registry().byId.get(id);
      if (!c || c.disabled) continue;
      e.preventDefault();
      e.stopPropagation();
      ctx.runner.run(id, 'key');
      return;
    }
  };
  target.addEventListener('keydown', onKey, true);
  return () => target.removeEventListener('keydown', onKey, true);
}

// --- Search scoring ---

const separators = new Set([' ', '\t', '-', '_', '/', '.', '(']);

export function scoreText(query: string, text: string): number {
  const q = query.trim().toLowerCase();
  if (q === '') return 0;
  const t = text.toLowerCase();
  const i = t.indexOf(q);
  if (i >= 0) {
    let s = 1000;
    if (i === 0 || separators.has(t[i - 1])) s += 200;
    if (i === 0) s += 100;
    s -= Math.floor(i / 8);
    s -= Math.floor((t.length - q.length) / 24);
    return s;
  }
  // The query's characters in order; the first counts its skip from the
  // start of the text.
  let s = 0;
  let previous = -1;
  let matched = false;
  for (const ch of q) {
    if (ch === ' ' || ch === '\t') continue;
    const found = t.indexOf(ch, previous + 1);
    if (found < 0) return 0;
    s += 10;
    if (matched && found === previous + 1) s += 15;
    if (found === 0 || separators.has(t[found - 1])) s += 20;
    s -= Math.min(10, found - (previous + 1));
    previous = found;
    matched = true;
  }
  return s;
}

export function scoreCommand(query: string, c: Pick<CommandRecord, 'title' | 'group' | 'keywords'>): number {
  let best = scoreText(query, c.title);
  const others = [`${c.group} ${c.title}`, ...(c.keywords ?? [])];
  for (const o of others) best = Math.max(best, 0.9 * scoreText(query, o));
  return best;
}

export function searchCommands<C extends Pick<CommandRecord, 'title' | 'group' | 'keywords'>>(query: string, commands: readonly C[]): C[] {
  if (query.trim() === '') return [...commands];
  return commands
    .map((c, i) => ({ c, i, s: scoreCommand(query, c) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.c);
}
