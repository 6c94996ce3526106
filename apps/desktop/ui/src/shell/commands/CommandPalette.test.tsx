// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { click, key, mount, typeInto } from '../../ui/testing';
import type { CommandRecord } from '../../workbench/commands';
import { CommandPalette, paletteRows } from './CommandPalette';

const cmd = (id: string, title: string, group: string, more: Partial<CommandRecord> = {}): CommandRecord => ({ id, title, group, run: () => ran.push(id), ...more });
let ran: string[] = [];

const registry = [
  cmd('part.feature.extrude', 'Extrude', 'Model', { keywords: ['boss', 'pad'] }),
  cmd('part.export.step', 'Export STEP', 'File'),
  cmd('view.fit', 'Zoom to fit', 'View', { disabled: true, disabledReason: 'Open a model first', shortcut: 'F' }),
  cmd('view.hidden', 'Hidden thing', 'View', { hidden: true }),
  cmd('display.shaded', 'Shaded', 'Display style', { checked: true }),
];

describe('command palette', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => {
    unmount();
    ran = [];
  });

  it('ranks matches and keeps registry order on ties', () => {
    expect(paletteRows(registry, 'ex').map((c) => c.title)).toEqual(['Extrude', 'Export STEP']);
    expect(paletteRows([...registry].reverse(), 'ex').map((c) => c.title)).toEqual(['Export STEP', 'Extrude']);
    // Keywords and group match at 0.9 of a title match.
    expect(paletteRows(registry, 'pad')[0].id).toBe('part.feature.extrude');
    expect(paletteRows(registry, '').map((c) => c.id)).not.toContain('view.hidden');
  });

  it('shows group headings without a query, groups beside rows with one, and the empty text', () => {
    let closed = 0;
    const m = mount(<CommandPalette commands={registry} onClose={() => closed++} schedule={(f) => f()} />);
    unmount = m.unmount;
    const dialog = document.querySelector('[aria-label="Command palette"]')!;
    const text = () => dialog.textContent ?? '';
    expect(text()).toContain('ModelExtrude');
    expect(text()).toContain('4 commands');
    expect(text()).toContain('Open a model first');
    const input = document.querySelector<HTMLInputElement>('input[aria-label="Command"]')!;
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe('Type a command or search…');
    typeInto(input, 'zz');
    expect(text()).toContain('No commands match “zz”.');
    expect(text()).toContain('0 commands');
    typeInto(input, 'ex');
    const rows = [...dialog.querySelectorAll('[role="option"]')].map((r) => r.textContent);
    expect(rows[0]).toContain('ExtrudeModel');
    // Arrow keys move the highlight and stop at the ends; Enter runs it.
    key(input, { key: 'ArrowDown' });
    key(input, { key: 'ArrowDown' });
    key(input, { key: 'Enter' });
    expect(ran).toEqual(['part.export.step']);
    expect(closed).toBe(1);
  });

  it('does nothing for disabled rows and closes on Escape', () => {
    let closed = 0;
    const m = mount(<CommandPalette commands={registry} onClose={() => closed++} schedule={(f) => f()} />);
    unmount = m.unmount;
    const input = document.querySelector<HTMLInputElement>('input[aria-label="Command"]')!;
    typeInto(input, 'zoom');
    click(document.querySelector('[role="option"]')!);
    expect(ran).toEqual([]);
    key(input, { key: 'Escape' });
    expect(closed).toBe(1);
  });
});
