// Keyboard shortcuts as data: the shortcut text grammar, the default tables
// of the two key presets, user overrides, the resolved keymap that the
// keyboard dispatcher, palette, shortcut sheet and keymap editor query,
// reserved chords, conflicts and how shortcuts are shown.

export type KeyPreset = 'solidworks' | 'fusion';
export const keyPresets: readonly { id: KeyPreset; label: string }[] = [
  { id: 'solidworks', label: 'Classic' },
  { id: 'fusion', label: 'Single-key' },
];

export type KeyContext = 'sketch' | 'nosketch';

export interface KeymapPref {
  preset: KeyPreset;
  overrides: Record<string, string[]>;
}

export const defaultKeymapPref: KeymapPref = { preset: 'solidworks', overrides: {} };

export interface Binding {
  command: string;
  key: string;
  platform?: 'mac' | 'other';
  when?: KeyContext;
}

export interface ResolvedBinding {
  command: string;
  spec: string;
  chord: string;
  when?: KeyContext;
  user: boolean;
}

// Keys the dispatcher leaves to focused widgets.
export const navigationKeys: ReadonlySet<string> = new Set([
  'arrowleft', 'arrowright', 'arrowup', 'arrowdown', 'enter', 'space', 'tab', 'escape', 'delete', 'backspace', 'home',
  'end', 'pageup', 'pagedown',
]);

// The only commands that run while the focus is in a text field.
export const textFieldCommands: ReadonlySet<string> = new Set(['help.palette']);

function whenOf(command: string): KeyContext | undefined {
  if (command.startsWith('sketch.')) return 'sketch';
  if (command === 'drawing.dimension' || command === 'confirm.toPointer' || command.startsWith('select.toggle')) {
    return 'nosketch';
  }
  return undefined;
}

// Rows: command, key, and "mac" or "other" for platform-only rows.
type Row = [string, string, ('mac' | 'other')?];

const commonRows: Row[] = [
  ['help.palette', 'Mod+K'], ['help.shortcuts', 'Mod+/'], ['help.shortcuts', 'Shift+/'], ['app.preferences', 'Mod+,'],
  ['file.open', 'Mod+O'], ['part.new', 'Mod+N'], ['asm.new', 'Mod+Shift+N'], ['file.close', 'Mod+W'],
  ['part.save', 'Mod+S'], ['part.saveAs', 'Mod+Shift+S'], ['part.export', 'Mod+E'], ['edit.undo', 'Mod+Z'],
  ['edit.redo', 'Mod+Shift+Z', 'mac'], ['edit.redo', 'Ctrl+Y', 'other'], ['panel.left', 'Mod+Alt+1'],
  ['panel.right', 'Mod+Alt+2'], ['view.front', 'Mod+1'], ['view.back', 'Mod+2'], ['view.left', 'Mod+3'],
  ['view.right', 'Mod+4'], ['view.top', 'Mod+5'], ['view.bottom', 'Mod+6'], ['view.iso', 'Mod+7'],
  ['view.normalTo', 'Mod+8'], ['view.rotateLeft', 'ArrowLeft'], ['view.rotateRight', 'ArrowRight'],
  ['view.rotateUp', 'ArrowUp'], ['view.rotateDown', 'ArrowDown'], ['view.rotateLeft90', 'Shift+ArrowLeft'],
  ['view.rotateRight90', 'Shift+ArrowRight'], ['view.rotateUp90', 'Shift+ArrowUp'],
  ['view.rotateDown90', 'Shift+ArrowDown'], ['view.rollLeft', 'Alt+ArrowLeft'], ['view.rollRight', 'Alt+ArrowRight'],
  ['view.panLeft', 'Mod+ArrowLeft'], ['view.panRight', 'Mod+ArrowRight'], ['view.panUp', 'Mod+ArrowUp'],
  ['view.panDown', 'Mod+ArrowDown'], ['view.toolbox', 'S'], ['edit.repeat', 'Enter'], ['feature.rename', 'F2'],
  ['edit.delete', 'Delete'], ['edit.delete', 'Backspace'], ['app.escape', 'Escape'], ['part.feature.extrude', 'E'],
  ['part.feature.hole', 'H'], ['part.feature.thread', 'Shift+H'], ['window.nextModel', 'Ctrl+Tab'],
  ['window.previousModel', 'Ctrl+Shift+Tab'], ['part.rebuild', 'Mod+B'], ['part.forceRebuild', 'Mod+Shift+B'],
  ['view.fullScreen', 'F11', 'other'], ['drawing.save', 'Mod+S'], ['drawing.saveAs', 'Mod+Shift+S'],
  ['drawing.export', 'Mod+E'], ['drawing.undo', 'Mod+Z'], ['drawing.redo', 'Mod+Shift+Z', 'mac'],
  ['drawing.redo', 'Ctrl+Y', 'other'], ['drawing.dimension', 'D'], ['sketch.commit', 'Mod+Enter'],
  ['sketch.escape', 'Escape'], ['sketch.undo', 'Mod+Z'], ['sketch.redo', 'Mod+Shift+Z', 'mac'],
  ['sketch.redo', 'Ctrl+Y', 'other'], ['sketch.delete', 'Delete'], ['sketch.delete', 'Backspace'],
  ['sketch.construction', 'X'], ['sketch.tool.line', 'L'], ['sketch.tool.rect', 'R'], ['sketch.tool.circle', 'C'],
  ['sketch.tool.dimension', 'D'], ['sketch.finish', 'Enter'],
];

const presetRows: Record<KeyPreset, Row[]> = {
  solidworks: [
    ['view.fit', 'F'], ['view.zoomOut', 'Z'], ['view.zoomIn', 'Shift+Z'], ['view.previous', 'Ctrl+Shift+Z'],
    ['view.orientation', 'Space'], ['view.hideUnderPointer', 'Tab'], ['view.showUnderPointer', 'Shift+Tab'],
    ['confirm.toPointer', 'D'], ['inspect.measure', 'M'], ['sketch.tool.arc3', 'A'], ['sketch.tool.point', 'P'],
    ['view.magnifier', 'G'], ['select.filterBar', 'F5'], ['select.toggleFilter', 'F6'], ['select.toggleFaces', 'X'],
    ['select.toggleVertices', 'V'],
  ],
  fusion: [
    ['view.zoomIn', 'Mod+='], ['view.zoomOut', 'Mod+-'], ['view.toggleVisibility', 'V'], ['part.feature.fillet', 'F'],
    ['inspect.measure', 'I'], ['part.feature.offset_face', 'Q'], ['part.feature.move_face', 'M'],
    ['sketch.tool.trim', 'T'], ['sketch.tool.offset', 'O'], ['sketch.tool.project', 'P'],
  ],
};

function tableOf(preset: string): Binding[] {
  const extra = presetRows[preset as KeyPreset] ?? presetRows.solidworks;
  return [...commonRows, ...extra].map(([command, key, platform]) => {
    const b: Binding = { command, key };
    if (platform) b.platform = platform;
    const when = whenOf(command);
    if (when) b.when = when;
    return b;
  });
}

export const reservedChords: { mac: ReadonlySet<string>; other: ReadonlySet<string> } = {
  mac: new Set([
    'meta+q', 'meta+h', 'alt+meta+h', 'meta+m', 'meta+tab', 'meta+`', 'meta+space', 'ctrl+space', 'alt+meta+escape',
    'ctrl+meta+f', 'ctrl+meta+q', 'ctrl+arrowleft', 'ctrl+arrowright', 'ctrl+arrowup', 'ctrl+arrowdown',
    'shift+meta+3', 'shift+meta+4', 'shift+meta+5',
  ]),
  other: new Set(['alt+f4', 'alt+tab', 'ctrl+alt+delete', 'meta+l']),
};

export function isReservedChord(chord: string, mac: boolean): boolean {
  return (mac ? reservedChords.mac : reservedChords.other).has(chord);
}

// Pairs that may share a chord: which of them runs is decided by what is
// active (the registry disables the other).
const allowedPairs: readonly [string, string][] = [
  ['drawing.save', 'part.save'],
  ['drawing.saveAs', 'part.saveAs'],
  ['drawing.export', 'part.export'],
  ['drawing.undo', 'edit.undo'],
  ['drawing.redo', 'edit.redo'],
  ['confirm.toPointer', 'drawing.dimension'],
];

function isAllowedPair(a: string, b: string): boolean {
  return allowedPairs.some(([x, y]) => (x === a && y === b) || (x === b && y === a));
}

const keyAliases: Readonly<Record<string, string>> = {
  esc: 'escape',
  del: 'delete',
  return: 'enter',
  spacebar: 'space',
  left: 'arrowleft',
  right: 'arrowright',
  up: 'arrowup',
  down: 'arrowdown',
  plus: '=',
};

export function normaliseKeyName(key: string): string {
  if (key === ' ') return 'space';
  const k = key.trim().toLowerCase();
  return Object.prototype.hasOwnProperty.call(keyAliases, k) ? keyAliases[k] : k;
}

interface ParsedSpec {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  mod: boolean;
  key: string;
}

function parseSpec(spec: string): ParsedSpec | null {
  // "Mod++" is no spec of ours: the key "=" is written "plus" or "=".
  const parts = spec.split('+');
  const rawKey = parts.pop() ?? '';
  const key = normaliseKeyName(rawKey);
  if (key === '') return null;
  const p: ParsedSpec = { ctrl: false, alt: false, shift: false, meta: false, mod: false, key };
  for (const m of parts) {
    switch (m.trim().toLowerCase()) {
      case 'mod':
        p.mod = true;
        break;
      case 'ctrl':
      case 'control':
        p.ctrl = true;
        break;
      case 'alt':
      case 'option':
      case 'opt':
        p.alt = true;
        break;
      case 'shift':
        p.shift = true;
        break;
      case 'meta':
      case 'cmd':
      case 'command':
      case 'win':
        p.meta = true;
        break;
      default:
        return null;
    }
  }
  return p;
}

function chordOf(ctrl: boolean, alt: boolean, shift: boolean, meta: boolean, key: string): string {
  return `${ctrl ? 'ctrl+' : ''}${alt ? 'alt+' : ''}${shift ? 'shift+' : ''}${meta ? 'meta+' : ''}${key}`;
}

// The canonical chord of a spec on one platform, or null for an invalid spec.
export function specToChord(spec: string, mac: boolean): string | null {
  const p = parseSpec(spec);
  if (!p) return null;
  return chordOf(p.ctrl || (p.mod && !mac), p.alt, p.shift, p.meta || (p.mod && mac), p.key);
}

export function normaliseKeymapPref(value: unknown): KeymapPref {
  const v = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const preset: KeyPreset = v.preset === 'fusion' || v.preset === 'solidworks' ? v.preset : 'solidworks';
  const overrides: Record<string, string[]> = {};
  const raw = v.overrides;
  if (typeof raw === 'object' && raw !== null && !Array.isArray(raw)) {
    for (const [command, specs] of Object.entries(raw as Record<string, unknown>)) {
      if (!Array.isArray(specs)) continue;
      overrides[command] = specs
        .filter((s): s is string => typeof s === 'string' && s.length >= 1 && s.length <= 39)
        .slice(0, 4);
    }
  }
  return { preset, overrides };
}

export interface Keymap {
  preset: KeyPreset;
  mac: boolean;
  bindings: readonly ResolvedBinding[];
  lookup(chord: string, context: { sketch: boolean }): string[];
  specsFor(command: string): string[];
  primary(command: string): string | undefined;
}

const hasOwn = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

export function resolveKeymap(pref: KeymapPref, mac: boolean): Keymap {
  const bindings: ResolvedBinding[] = [];
  const add = (command: string, spec: string, when: KeyContext | undefined, user: boolean) => {
    const chord = specToChord(spec, mac);
    if (chord === null || isReservedChord(chord, mac)) return;
    const b: ResolvedBinding = { command, spec, chord, user };
    if (when) b.when = when;
    bindings.push(b);
  };
  for (const row of tableOf(pref.preset)) {
    if (row.platform === 'mac' && !mac) continue;
    if (row.platform === 'other' && mac) continue;
    if (hasOwn(pref.overrides, row.command)) continue;
    add(row.command, row.key, row.when, false);
  }
  for (const [command, specs] of Object.entries(pref.overrides)) {
    for (const spec of specs) add(command, spec, whenOf(command), true);
  }
  const byChord = new Map<string, ResolvedBinding[]>();
  for (const b of bindings) {
    const list = byChord.get(b.chord);
    if (list) list.push(b);
    else byChord.set(b.chord, [b]);
  }
  const preset: KeyPreset = pref.preset === 'fusion' ? 'fusion' : 'solidworks';
  return {
    preset,
    mac,
    bindings,
    lookup(chord, context) {
      const fits = (b: ResolvedBinding) =>
        b.when === undefined || (b.when === 'sketch' ? context.sketch : !context.sketch);
      const candidates = (byChord.get(chord) ?? []).filter(fits);
      const rank = (b: ResolvedBinding) => (b.when !== undefined ? 0 : 2) + (b.user ? 0 : 1);
      const sorted = candidates
        .map((b, i) => ({ b, i }))
        .sort((x, y) => rank(x.b) - rank(y.b) || x.i - y.i)
        .map((x) => x.b.command);
      return [...new Set(sorted)];
    },
    specsFor(command) {
      return [...new Set(bindings.filter((b) => b.command === command).map((b) => b.spec))];
    },
    primary(command) {
      return bindings.find((b) => b.command === command)?.spec;
    },
  };
}

// Chord of a key event, or null for a bare modifier or a dead key.
export interface KeyEventLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const codeKeys: Readonly<Record<string, string>> = {
  Slash: '/',
  Backslash: '\\',
  Comma: ',',
  Period: '.',
  Equal: '=',
  Minus: '-',
  BracketLeft: '[',
  BracketRight: ']',
  Backquote: '`',
  Semicolon: ';',
  Quote: "'",
  Space: 'space',
  NumpadAdd: '=',
  NumpadSubtract: '-',
  NumpadEnter: 'enter',
};

const modifierKeys = new Set(['shift', 'control', 'alt', 'meta', 'os']);

export function eventChord(e: KeyEventLike): string | null {
  if (e.key === 'Dead') return null;
  let key: string;
  if (/^[A-Za-z0-9]$/.test(e.key) && !e.altKey) {
    key = e.key.toLowerCase();
  } else {
    const letter = /^Key([A-Z])$/.exec(e.code);
    const digit = /^(?:Digit|Numpad)([0-9])$/.exec(e.code);
    if (letter) key = letter[1].toLowerCase();
    else if (digit) key = digit[1];
    else if (hasOwn(codeKeys, e.code)) key = codeKeys[e.code];
    else key = normaliseKeyName(e.key);
  }
  if (key === '' || modifierKeys.has(key) || key === 'dead' || key === 'unidentified') return null;
  return chordOf(e.ctrlKey, e.altKey, e.shiftKey, e.metaKey, key);
}

function contextsOverlap(a: KeyContext | undefined, b: KeyContext | undefined): boolean {
  if (a === b) return true;
  return (a === 'nosketch' && b === undefined) || (b === 'nosketch' && a === undefined);
}

export interface ConflictItem {
  chord: string;
  label: string;
  commands: string[];
}

export function keymapConflicts(keymap: Keymap): ConflictItem[] {
  const groups = new Map<string, ResolvedBinding[]>();
  for (const b of keymap.bindings) {
    const g = groups.get(b.chord);
    if (g) g.push(b);
    else groups.set(b.chord, [b]);
  }
  const out: ConflictItem[] = [];
  for (const [chord, list] of groups) {
    const involved = new Set<string>();
    for (let i = 0; i < list.length; ++i) {
      for (let j = i + 1; j < list.length; ++j) {
        const a = list[i];
        const b = list[j];
        if (a.command === b.command || !contextsOverlap(a.when, b.when) || isAllowedPair(a.command, b.command)) continue;
        involved.add(a.command);
        involved.add(b.command);
      }
    }
    if (involved.size > 0) {
      out.push({ chord, label: shortcutDisplay(list[0].spec, keymap.mac), commands: [...involved].sort() });
    }
  }
  return out;
}

// Other commands already bound to the proposed chord in an overlapping
// context (the allowed pairs are not exempt here).
export function proposedConflicts(keymap: Keymap, command: string, chord: string): string[] {
  const when = whenOf(command);
  const out = new Set<string>();
  for (const b of keymap.bindings) {
    if (b.chord === chord && b.command !== command && contextsOverlap(b.when, when)) out.add(b.command);
  }
  return [...out];
}

export function setOverride(pref: KeymapPref, command: string, specs?: readonly string[] | null): KeymapPref {
  const overrides = { ...pref.overrides };
  if (specs === undefined || specs === null) delete overrides[command];
  else overrides[command] = [...specs];
  return { preset: pref.preset, overrides };
}

export function defaultSpecs(command: string, preset: KeyPreset, mac: boolean): string[] {
  return tableOf(preset)
    .filter((b) => b.command === command && !(b.platform === 'mac' && !mac) && !(b.platform === 'other' && mac))
    .filter((b) => {
      const chord = specToChord(b.key, mac);
      return chord !== null && !isReservedChord(chord, mac);
    })
    .map((b) => b.key);
}

const namedSpecKeys: Readonly<Record<string, string>> = {
  arrowleft: 'ArrowLeft',
  arrowright: 'ArrowRight',
  arrowup: 'ArrowUp',
  arrowdown: 'ArrowDown',
  enter: 'Enter',
  escape: 'Escape',
  delete: 'Delete',
  backspace: 'Backspace',
  tab: 'Tab',
  space: 'Space',
  home: 'Home',
  end: 'End',
  pageup: 'PageUp',
  pagedown: 'PageDown',
  insert: 'Insert',
};

const isFunctionKey = (k: string) => /^f([1-9]|1[0-9]|2[0-4])$/.test(k);

function specKeyName(key: string): string {
  if (hasOwn(namedSpecKeys, key)) return namedSpecKeys[key];
  if (isFunctionKey(key) || [...key].length === 1) return key.toUpperCase();
  return key;
}

// The spec a recorded chord is stored as.
export function chordToSpec(chord: string, mac: boolean): string {
  const parts = chord.split('+');
  // The key itself may be "+"-free only; a chord's last part is its key.
  const key = parts.pop() ?? '';
  const words: string[] = [];
  for (const m of parts) {
    if (m === 'ctrl') words.push(mac ? 'Ctrl' : 'Mod');
    else if (m === 'alt') words.push('Alt');
    else if (m === 'shift') words.push('Shift');
    else if (m === 'meta') words.push(mac ? 'Mod' : 'Meta');
  }
  return [...words, specKeyName(key)].join('+');
}

const macKeySymbols: Readonly<Record<string, string>> = {
  arrowleft: '←',
  arrowright: '→',
  arrowup: '↑',
  arrowdown: '↓',
  enter: '↩',
  escape: 'Esc',
  delete: '⌦',
  backspace: '⌫',
  tab: '⇥',
  space: 'Space',
};

const otherKeyNames: Readonly<Record<string, string>> = {
  arrowleft: '←',
  arrowright: '→',
  arrowup: '↑',
  arrowdown: '↓',
  enter: 'Enter',
  escape: 'Esc',
  delete: 'Del',
  backspace: 'Backspace',
  tab: 'Tab',
  space: 'Space',
};

function displayKey(key: string, mac: boolean): string {
  const table = mac ? macKeySymbols : otherKeyNames;
  if (hasOwn(table, key)) return table[key];
  if (isFunctionKey(key) || [...key].length === 1) return key.toUpperCase();
  return key[0].toUpperCase() + key.slice(1);
}

// How a spec is shown: symbols on macOS, words joined by "+" elsewhere.
export function shortcutDisplay(spec: string, mac: boolean): string {
  const p = parseSpec(spec);
  if (!p) return spec;
  const ctrl = p.ctrl || (p.mod && !mac);
  const meta = p.meta || (p.mod && mac);
  const key = displayKey(p.key, mac);
  if (mac) return `${ctrl ? '⌃' : ''}${p.alt ? '⌥' : ''}${p.shift ? '⇧' : ''}${meta ? '⌘' : ''}${key}`;
  return [ctrl ? 'Ctrl' : '', p.alt ? 'Alt' : '', p.shift ? 'Shift' : '', meta ? 'Win' : '', key].filter(Boolean).join('+');
}
