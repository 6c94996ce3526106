import { describe, expect, it } from 'vitest';
import {
  chordToSpec,
  defaultKeymapPref,
  defaultSpecs,
  eventChord,
  keymapConflicts,
  normaliseKeymapPref,
  proposedConflicts,
  resolveKeymap,
  setOverride,
  shortcutDisplay,
  specToChord,
} from './keymap';

const other = resolveKeymap(defaultKeymapPref, false);
const mac = resolveKeymap(defaultKeymapPref, true);

describe('shortcut texts and chords', () => {
  it.each([
    ['Mod+S', true, 'meta+s'],
    ['Mod+S', false, 'ctrl+s'],
    ['Mod+Shift+S', true, 'shift+meta+s'],
    ['Cmd+K', false, 'meta+k'],
    ['alt+CONTROL+esc', false, 'ctrl+alt+escape'],
    ['Option+Left', true, 'alt+arrowleft'],
    ['Mod+plus', false, 'ctrl+='],
    ['Win+Del', false, 'meta+delete'],
    ['Hyper+S', false, null],
    ['Mod+', false, null],
  ])('%s on mac=%s is %s', (spec, isMac, chord) => {
    expect(specToChord(spec, isMac)).toBe(chord);
  });

  it.each([
    ['Mod+S', true, '⌘S'],
    ['Mod+S', false, 'Ctrl+S'],
    ['Ctrl+Alt+Shift+Mod+ArrowLeft', true, '⌃⌥⇧⌘←'],
    ['Mod+Shift+Z', false, 'Ctrl+Shift+Z'],
    ['Meta+Enter', false, 'Win+Enter'],
    ['Backspace', true, '⌫'],
    ['Delete', false, 'Del'],
    ['f11', false, 'F11'],
    ['Home', false, 'Home'],
    ['Nope+X', false, 'Nope+X'],
  ])('%s on mac=%s shows %s', (spec, isMac, label) => {
    expect(shortcutDisplay(spec, isMac)).toBe(label);
  });

  it.each([
    ['meta+s', true, 'Mod+S'],
    ['ctrl+s', false, 'Mod+S'],
    ['ctrl+s', true, 'Ctrl+S'],
    ['meta+k', false, 'Meta+K'],
    ['shift+arrowleft', false, 'Shift+ArrowLeft'],
    ['alt+f4', false, 'Alt+F4'],
    ['pageup', false, 'PageUp'],
  ])('recorded chord %s on mac=%s is stored as %s', (chord, isMac, spec) => {
    expect(chordToSpec(chord, isMac)).toBe(spec);
  });

  const ev = (key: string, code: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) => ({
    key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods,
  });
  it.each([
    [ev('S', 'KeyS', { ctrlKey: true, shiftKey: true }), 'ctrl+shift+s'],
    [ev('ß', 'KeyS', { altKey: true }), 'alt+s'],
    [ev('?', 'Slash', { shiftKey: true }), 'shift+/'],
    [ev('1', 'Numpad1'), '1'],
    [ev('+', 'NumpadAdd', { ctrlKey: true }), 'ctrl+='],
    [ev(' ', 'Space'), 'space'],
    [ev('ArrowLeft', 'ArrowLeft', { metaKey: true }), 'meta+arrowleft'],
    [ev('Shift', 'ShiftLeft', { shiftKey: true }), null],
    [ev('Dead', 'BracketLeft'), null],
    [ev('Dead', 'IntlBackslash'), null],
  ])('event %j gives %s', (e, chord) => {
    expect(eventChord(e)).toBe(chord);
  });
});

describe('resolved keymaps', () => {
  it('looks commands up by chord in context: sketch bindings first while sketching', () => {
    expect(other.lookup('escape', { sketch: true })).toEqual(['sketch.escape', 'app.escape']);
    expect(other.lookup('escape', { sketch: false })).toEqual(['app.escape']);
    expect(other.lookup('delete', { sketch: true })).toEqual(['sketch.delete', 'edit.delete']);
    expect(other.lookup('d', { sketch: false })).toEqual(['drawing.dimension', 'confirm.toPointer']);
    expect(other.lookup('d', { sketch: true })).toEqual(['sketch.tool.dimension']);
  });

  it('the preset decides single keys: F fits the view in Classic, fillets in Single-key', () => {
    expect(other.lookup('f', { sketch: false })).toEqual(['view.fit']);
    expect(resolveKeymap({ preset: 'fusion', overrides: {} }, false).lookup('f', { sketch: false })).toEqual([
      'part.feature.fillet',
    ]);
    expect(resolveKeymap({ preset: 'nope' as never, overrides: {} }, false).lookup('f', { sketch: false })).toEqual(['view.fit']);
  });

  it('platform rows: redo is Mod+Shift+Z on macOS and Ctrl+Y elsewhere; F11 only off macOS', () => {
    expect(mac.specsFor('edit.redo')).toEqual(['Mod+Shift+Z']);
    expect(other.specsFor('edit.redo')).toEqual(['Ctrl+Y']);
    expect(other.primary('view.fullScreen')).toBe('F11');
    expect(mac.primary('view.fullScreen')).toBeUndefined();
    expect(other.specsFor('help.shortcuts')).toEqual(['Mod+/', 'Shift+/']);
  });

  it('overrides replace the defaults; reserved chords and invalid specs are dropped', () => {
    const empty = resolveKeymap(setOverride(defaultKeymapPref, 'edit.undo', []), false);
    expect(empty.specsFor('edit.undo')).toEqual([]);
    const user = resolveKeymap({ preset: 'solidworks', overrides: { 'help.about': ['Meta+Q', 'Cmd+K', 'Bad+K'] } }, true);
    expect(user.specsFor('help.about')).toEqual(['Cmd+K']);
    expect(user.lookup('meta+k', { sketch: false })).toEqual(['help.about', 'help.palette']);
    const win = resolveKeymap({ preset: 'solidworks', overrides: { 'help.about': ['Cmd+K'] } }, false);
    expect(win.bindings.find((b) => b.command === 'help.about')?.chord).toBe('meta+k');
    expect(setOverride(setOverride(defaultKeymapPref, 'a', ['X']), 'a').overrides).toEqual({});
  });

  it('default specs of a command leave reserved chords out', () => {
    expect(defaultSpecs('edit.redo', 'solidworks', true)).toEqual(['Mod+Shift+Z']);
    expect(defaultSpecs('view.previous', 'solidworks', true)).toEqual(['Ctrl+Shift+Z']);
    expect(defaultSpecs('view.previous', 'fusion', false)).toEqual([]);
  });

  it('normalises the preference: known preset, lists only, 1 to 39 characters, at most four', () => {
    expect(
      normaliseKeymapPref({
        preset: 'other',
        overrides: { a: ['A', 'B', 'C', 'D', 'E', 'F'], b: 'X', c: ['x'.repeat(40), 'Y', 3, ''] },
      }),
    ).toEqual({ preset: 'solidworks', overrides: { a: ['A', 'B', 'C', 'D'], c: ['Y'] } });
    expect(normaliseKeymapPref(null)).toEqual(defaultKeymapPref);
  });
});

describe('conflicts', () => {
  it('the default keymaps of both presets and platforms report none', () => {
    for (const preset of ['solidworks', 'fusion'] as const) {
      for (const isMac of [true, false]) {
        expect(keymapConflicts(resolveKeymap({ preset, overrides: {} }, isMac))).toEqual([]);
      }
    }
  });

  it('a user binding on a taken chord is reported with the sorted commands', () => {
    const km = resolveKeymap({ preset: 'solidworks', overrides: { 'help.about': ['Mod+S'] } }, false);
    expect(keymapConflicts(km)).toEqual([{ chord: 'ctrl+s', label: 'Ctrl+S', commands: ['drawing.save', 'help.about', 'part.save'] }]);
    expect(proposedConflicts(other, 'help.about', 'ctrl+s')).toEqual(['part.save', 'drawing.save']);
    expect(proposedConflicts(other, 'sketch.tool.line', 'escape')).toEqual(['sketch.escape']);
    expect(proposedConflicts(other, 'help.about', 'escape')).toEqual(['app.escape']);
  });
});
