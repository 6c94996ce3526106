// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { click, mount } from '../../ui/testing';
import type { CommandRecord } from '../../workbench/commands';
import { appCommands } from './appCommands';
import { appContext } from './testSupport';
import { buttonTooltip, foldOrder, iconOrder, initialRibbonTab, nextRibbonTab, recentDetail, Ribbon, type RibbonFlags, ribbonTabs } from './Ribbon';

const flags = (more: Partial<RibbonFlags> = {}): RibbonFlags => ({
  modelTab: true,
  partActive: false,
  drawingTab: true,
  drawingActive: false,
  assemblyTab: true,
  assemblyActive: false,
  aiTab: false,
  ...more,
});

describe('ribbon tabs', () => {
  it('lists the tabs in order under their conditions', () => {
    expect(ribbonTabs(flags({ assemblyActive: true, aiTab: true }))).toEqual(['Assembly', 'Model', 'Drawing', 'Home', 'View', 'Inspect', 'AI']);
    expect(ribbonTabs(flags({ modelTab: false, drawingTab: false }))).toEqual(['Home', 'View', 'Inspect']);
  });

  it('selects the tab of what becomes active and hands over when it goes', () => {
    expect(initialRibbonTab(flags({ assemblyActive: true, drawingActive: true }))).toBe('Assembly');
    expect(initialRibbonTab(flags({ drawingActive: true, partActive: true }))).toBe('Drawing');
    expect(initialRibbonTab(flags({ partActive: true }))).toBe('Model');
    expect(initialRibbonTab(flags())).toBe('Home');
    const asm = flags({ assemblyActive: true });
    const cases: [string, Parameters<typeof nextRibbonTab>, string][] = [
      ['assembly closed, part active', ['Assembly', asm, flags({ partActive: true })], 'Model'],
      ['assembly closed, nothing else', ['Assembly', asm, flags()], 'Home'],
      ['assembly closed while View selected', ['View', asm, flags()], 'View'],
      ['drawing opened', ['Home', flags(), flags({ drawingActive: true })], 'Drawing'],
      ['drawing left for a part', ['Drawing', flags({ drawingActive: true }), flags({ partActive: true })], 'Model'],
      ['part becomes active', ['Inspect', flags(), flags({ partActive: true })], 'Model'],
      ['model tab goes away', ['Model', flags({ partActive: true }), flags({ modelTab: false, partActive: true })], 'Home'],
    ];
    for (const [label, args, expected] of cases) expect(nextRibbonTab(...args), label).toBe(expected);
  });

  it('writes tooltips and recent-file details', () => {
    expect(buttonTooltip({ title: 'Capture image…', hint: 'Save the view' })).toBe('Capture image — Save the view');
    expect(buttonTooltip({ title: 'Zoom to fit' })).toBe('Zoom to fit');
    const now = Date.UTC(2026, 11, 18, 12);
    expect(recentDetail({ path: '/work/a.step', openedAt: now - 10_000 }, now)).toBe('/work · just now');
    expect(recentDetail({ path: 'a.step', openedAt: now - 3 * 3600_000 }, now)).toBe('a.step · 3 h ago');
    expect(recentDetail({ path: '/x/a.step', openedAt: now - 400 * 86400_000 }, now)).toMatch(/2025/);
  });
});

describe('ribbon', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  const render = (commands: CommandRecord[], f: RibbonFlags, badge = 0) => {
    const map = new Map(commands.map((c) => [c.id, c]));
    const m = mount(
      <Ribbon commands={map} recentFiles={[]} openRecent={() => undefined} navPreset="solidworks" setNavPreset={() => undefined} flags={f} inspectBadge={badge} />,
    );
    unmount = m.unmount;
    return m.container;
  };

  it('shows only existing commands, greys disabled ones and runs enabled ones', () => {
    const ran: string[] = [];
    const list = appCommands(appContext()).map((c) => ({ ...c, run: () => ran.push(c.id) }));
    const root = render(list, flags());
    expect(root.querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe('Home');
    const fit = root.querySelector('[aria-label="Fit All"]')!;
    expect(fit.getAttribute('aria-disabled')).toBe('true');
    expect(fit.getAttribute('data-tip-note')).toBe('Open a model first');
    click(fit);
    expect(root.querySelector('[aria-label="New Part"]')).toBeNull(); // no part.new command
    click(root.querySelector('[aria-label="Open"]')!);
    expect(root.querySelector('[aria-label="Open"]')?.getAttribute('data-tip')).toBe('Open — Open a STEP file');
    expect(ran).toEqual(['file.open']);
    click([...root.querySelectorAll('[role="tab"]')].find((t) => t.textContent === 'View')!);
    expect([...root.querySelectorAll('[role="group"][aria-label="Display style"] button')].map((b) => b.getAttribute('aria-label'))).toEqual([
      'Shaded + Edges', 'Shaded', 'Hidden Lines', 'Wireframe', 'Zebra', 'Curvature',
    ]);
    const pressed = [...root.querySelectorAll('[role="tabpanel"] button[aria-pressed="true"]')].map((b) => b.getAttribute('aria-label'));
    expect(pressed).toEqual(['Shaded + Edges', 'Silhouettes', 'Ortho', 'Browser', 'Inspector']);
    // Clicking the selected tab leaves the panel open; a double click folds
    // it, another unfolds it, and so does the button at the right end.
    const selected = () => root.querySelector('[role="tab"][aria-selected="true"]')!;
    const doubleClick = (el: Element) =>
      act(() => {
        for (const detail of [1, 2]) {
          el.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, detail }));
          el.dispatchEvent(new MouseEvent('click', { bubbles: true, detail }));
        }
        el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, detail: 2 }));
      });
    click(selected());
    expect(root.querySelector('[role="tabpanel"]')).not.toBeNull();
    doubleClick(selected());
    expect(root.querySelector('[role="tabpanel"]')).toBeNull();
    expect(root.querySelector('[aria-label="Expand ribbon"]')).not.toBeNull();
    doubleClick(selected());
    expect(root.querySelector('[role="tabpanel"]')).not.toBeNull();
    click(root.querySelector('[aria-label="Collapse ribbon"]')!);
    expect(root.querySelector('[role="tabpanel"]')).toBeNull();
    click(selected());
    expect(root.querySelector('[role="tabpanel"]')).not.toBeNull();
  });

  it('gives every button of every tab an icon of its own, and New Drawing a place on the Model and Home tabs', () => {
    // Every command exists.
    const every = {
      has: () => true,
      get: (id: string): CommandRecord => ({ id, title: id, group: 'Test', run: () => undefined }),
    } as unknown as ReadonlyMap<string, CommandRecord>;
    const all = flags({ partActive: true, assemblyActive: true, aiTab: true });
    const m = mount(<Ribbon commands={every} recentFiles={[]} openRecent={() => undefined} navPreset="solidworks" setNavPreset={() => undefined} flags={all} inspectBadge={0} />);
    unmount = m.unmount;
    const placeholders: string[] = [];
    for (const tab of ribbonTabs(all)) {
      click([...m.container.querySelectorAll('[role="tab"]')].find((t) => t.textContent?.startsWith(tab))!);
      for (const button of m.container.querySelectorAll('[role="tabpanel"] button')) {
        const svg = button.querySelector('svg');
        // The feature icons' stand-in for a type without a drawing is a plain square.
        if (!svg || svg.querySelector('rect[x="3"][y="3"][width="10"][height="10"]')) placeholders.push(`${tab}: ${button.getAttribute('aria-label')}`);
      }
      if (tab === 'Model' || tab === 'Home') expect(m.container.querySelector('[role="tabpanel"] [aria-label="New Drawing"]'), tab).not.toBeNull();
    }
    expect(placeholders).toEqual([]);
  });

  it('shows groups as icons alone, then folds them into menus, from the right, the Edit group last, never the first', () => {
    const has = new Set(['part.new', 'part.feature.extrude', 'part.feature.revolve', 'part.feature.fillet', 'part.feature.chamfer', 'part.parameters', 'view.appearance', 'view.render', 'edit.undo', 'edit.redo']);
    const commands = { has: (id: string) => has.has(id), get: () => undefined } as unknown as ReadonlyMap<string, CommandRecord>;
    const b = (id: string) => ({ kind: 'button' as const, label: id, id });
    const groups = [
      { caption: 'Part', items: [b('part.new')] },
      { caption: 'Create', items: [b('part.feature.extrude'), b('part.feature.revolve')] },
      { caption: 'Home', items: [{ kind: 'menu' as const, node: null }] },
      { caption: 'Modify', items: [b('part.feature.fillet'), b('part.feature.chamfer'), b('part.feature.nothing')] },
      { caption: 'Gone', items: [b('part.feature.nothing')] },
      { caption: 'Drive', items: [b('part.parameters')] },
      { caption: 'Edit', items: [b('edit.undo'), b('edit.redo')] },
      { caption: 'Look', items: [b('view.appearance'), b('view.render')] },
    ];
    expect(foldOrder(groups, commands)).toEqual(['Look', 'Modify', 'Create', 'Edit']);
    // Icons alone come first, for every group of buttons but the first.
    expect(iconOrder(groups, commands)).toEqual(['Look', 'Drive', 'Modify', 'Create', 'Edit']);
  });

  it('puts "Edit as Part" first and highlighted for an imported model, and badges Inspect', () => {
    const convert: CommandRecord = { id: 'part.convert', title: 'Edit as Part', group: 'Model', run: () => undefined };
    const newPart: CommandRecord = { id: 'part.new', title: 'New part', group: 'Model', run: () => undefined };
    const root = render([newPart, convert], flags({ partActive: true }), 120);
    const part = [...root.querySelectorAll('[role="group"][aria-label="Part"] button')].map((b) => b.getAttribute('aria-label'));
    expect(part).toEqual(['Edit as Part', 'New Part', 'Export']);
    expect(root.querySelector('[aria-label="120 design issues"]')?.textContent).toBe('99+');
    unmount();
    const off = render([newPart, { ...convert, disabled: true }], flags({ partActive: true }));
    expect([...off.querySelectorAll('[role="group"][aria-label="Part"] button')].map((b) => b.getAttribute('aria-label'))).toEqual(['New Part', 'Edit as Part', 'Export']);
    expect(off.querySelector('[aria-label$="design issues"]')).toBeNull();
  });
});
