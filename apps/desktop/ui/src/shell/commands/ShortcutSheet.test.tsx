// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { defaultKeymapPref, resolveKeymap } from '../../store/keymap';
import { click, mount, typeInto } from '../../ui/testing';
import type { CommandRecord } from '../../workbench/commands';
import { ShortcutSheet, shortcutGroups } from './ShortcutSheet';

const cmd = (id: string, title: string, group: string): CommandRecord => ({ id, title, group, run: () => undefined });
const commands = [
  cmd('file.open', 'Open…', 'File'),
  cmd('sketch.tool.line', 'Sketch: Line', 'Sketch'),
  cmd('view.fit', 'Zoom to fit', 'View'),
  cmd('help.shortcuts', 'Keyboard shortcuts', 'Help'),
  cmd('select.any', 'Selection filter: All', 'Selection'), // no key
  cmd('part.rebuild', 'Rebuild', 'Zeta'),
  cmd('part.forceRebuild', 'Force rebuild', 'Alpha'),
];
const keymap = resolveKeymap(defaultKeymapPref, false);

describe('shortcut sheet', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  it('groups commands with keys in the fixed order, others alphabetically', () => {
    expect(shortcutGroups(commands, keymap, '').map((g) => g.title)).toEqual(['View', 'Sketch (while sketching)', 'File', 'Help', 'Alpha', 'Zeta']);
    expect(shortcutGroups(commands, keymap, '').find((g) => g.title === 'File')?.rows).toEqual([{ title: 'Open', specs: ['Mod+O'] }]);
    expect(shortcutGroups(commands, keymap, '').find((g) => g.title === 'Help')?.rows[0].specs).toEqual(['Mod+/', 'Shift+/']);
    // Titles, groups, shortcut labels and texts match.
    expect(shortcutGroups(commands, keymap, 'ctrl+o').map((g) => g.title)).toEqual(['File']);
    expect(shortcutGroups(commands, keymap, 'mod+b').map((g) => g.title)).toEqual(['Zeta']);
    expect(shortcutGroups(commands, keymap, 'sketch').map((g) => g.rows.length)).toEqual([1]);
  });

  it('lists the preset\'s mouse actions, filters them too and says when nothing matches', () => {
    let customized = 0;
    unmount = mount(
      <ShortcutSheet commands={commands} keymap={keymap} navPreset="onshape" gestures={0} reverseWheel={false} onCustomize={() => customized++} onClose={() => undefined} />,
    ).unmount;
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector('[aria-label="Mouse · Right-drag orbit"]')?.textContent).toContain('RotateRight-drag');
    expect(dialog.textContent).toContain('Keys: Classic · Mouse: Right-drag orbit');
    typeInto(dialog.querySelector('input')!, 'qqq');
    expect(dialog.textContent).toContain('No shortcuts match “qqq”.');
    click([...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Customize…')!);
    expect(customized).toBe(1);
  });
});
