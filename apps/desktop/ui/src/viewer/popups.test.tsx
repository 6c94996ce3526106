// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import type { ModelSummary } from '../store/types';
import { UiStore } from '../store/uiStore';
import { byLabel, click, key, mount, typeInto } from '../ui/testing';
import type { CommandRecord } from '../workbench/commands';
import { DisplayToolbar } from './DisplayToolbar';
import type { ViewerRef } from './picking';
import { kGestureLayout8, kMarkingLayout, radialChoice, radialLayout, RadialMenu, useRadialGestures } from './RadialMenu';
import { SelectionFilterBar } from './SelectionFilterBar';
import { SelectOtherList } from './SelectOtherList';
import { ShortcutToolbox } from './ShortcutToolbox';
import { recentShown, StartPage } from './StartPage';
import { ViewCube } from './ViewCube';
import { orientationItems } from './OrientationMenu';
import { contextMenuItems, describeEntity, type ViewportContextMenuProps } from './ViewportContextMenu';
import type { ViewerEngine } from './ViewerEngine';

afterEach(() => {
  document.body.innerHTML = '';
});

const cmd = (id: string, more: Partial<CommandRecord> = {}): CommandRecord => ({ id, title: id, group: 'Test', run: vi.fn(), ...more });
const registry = (list: CommandRecord[]) => ({ byId: new Map(list.map((c) => [c.id, c])) });

const model = (kind: ModelSummary['kind'] = 'part'): ModelSummary => ({
  modelId: 'm1',
  name: 'Bracket',
  sourcePath: '',
  units: 'mm',
  bodies: [{ bodyId: 'b1', name: 'Body 1', meshPath: '', bbox: { min: [0, 0, 0], max: [1, 1, 1] }, faceCount: 1, edgeCount: 0, triangleCount: 1, volume: 1, exact: true }],
  bbox: { min: [0, 0, 0], max: [1, 1, 1] },
  warnings: [],
  loadMs: 0,
  kind,
});

// An engine stand-in with what the pop-ups call.
function fakeEngine(more: Partial<Record<string, unknown>> = {}) {
  const listeners = new Map<string, ((p: unknown) => void)[]>();
  const engine = {
    getFaceSample: vi.fn(() => ({ point: [0, 0, 0], normal: [0, 0, 1], planar: true })),
    pickAll: vi.fn((): ViewerRef[] => []),
    setSelection: vi.fn(),
    toggleSelection: vi.fn(),
    clearSelection: vi.fn(),
    previewHover: vi.fn(),
    normalTo: vi.fn(),
    fitBody: vi.fn(),
    fitAll: vi.fn(),
    goHome: vi.fn(),
    setView: vi.fn(),
    setViewDirection: vi.fn(),
    orbit: vi.fn(),
    turnView: vi.fn(),
    rollView: vi.fn(),
    home: false,
    setHomeView: vi.fn(function (this: { home: boolean }, save: boolean) {
      this.home = save;
    }),
    hasHomeView: vi.fn(function (this: { home: boolean }) {
      return this.home;
    }),
    getProjection: () => 'ortho',
    setProjection: vi.fn(),
    getTouchMode: () => false,
    getCameraState: () => ({ quaternion: [0, 0, 0, 1] }),
    input: { setRightDragGestures: vi.fn() },
    on: (name: string, l: (p: unknown) => void) => {
      listeners.set(name, [...(listeners.get(name) ?? []), l]);
      return () => listeners.set(name, (listeners.get(name) ?? []).filter((x) => x !== l));
    },
    emit: (name: string, p: unknown) => (listeners.get(name) ?? []).forEach((l) => l(p)),
    ...more,
  };
  return engine as unknown as ViewerEngine & { emit: (n: string, p: unknown) => void; home: boolean };
}

describe('viewport context menu', () => {
  const face: ViewerRef = { bodyId: 'm1/b1', kind: 'face', id: 4 };
  const commands = registry(['view.fit', 'view.previous', 'view.front', 'view.right', 'view.top', 'view.iso', 'view.normalTo', 'app.escape', ...['shaded-edges', 'shaded', 'wireframe', 'hidden-lines', 'zebra', 'curvature'].map((m) => `display.${m}`)].map((id) => cmd(id)));
  const labels = (items: ReturnType<typeof contextMenuItems>) => items.map((i) => ('label' in i ? i.label : '—'));
  const build = (ref: ViewerRef | null, engine = fakeEngine(), state: Partial<Parameters<typeof contextMenuItems>[1]> = {}, onSelectOther?: ViewportContextMenuProps['onSelectOther']) =>
    labels(
      contextMenuItems(
        { event: { ref, x: 10, y: 10, clientX: 10, clientY: 10, point: null, pointerType: 'mouse' }, engine, commands, onClose: vi.fn(), onToggleBody: vi.fn(), onIsolateBody: vi.fn(), onShowAll: vi.fn(), onSelectOther },
        { models: [model()], hidden: {}, filter: 'any', sketching: false, selection: [], ...state },
        { sketchOnFace: vi.fn() },
      ),
    );

  it('on empty space with nothing selected or hidden it ends with the display modes', () => {
    const l = build(null);
    expect(l[0]).toBe('View');
    expect(l.slice(-7)).toEqual(['Display', 'Shaded with edges', 'Shaded', 'Hidden lines removed', 'Wireframe', 'Zebra stripes', 'Curvature map']);
    expect(build(null, fakeEngine(), { selection: [face], hidden: { 'm1/b2': true } }).slice(-3)).toEqual(['—', 'Clear selection', 'Show all bodies']);
  });

  it('a flat face of a part offers sketching and normal-to; a curved face neither', () => {
    const flat = build(face);
    expect(flat[0]).toBe('Face 4 · Body 1');
    expect(flat).toContain('Sketch on face');
    expect(flat).toContain('Normal to');
    const curved = build(face, fakeEngine({ getFaceSample: () => ({ point: [0, 0, 0], normal: [1, 0, 0], planar: false }) }));
    expect(curved).not.toContain('Sketch on face');
    expect(curved).not.toContain('Normal to');
    expect(build(face, fakeEngine(), { sketching: true })).not.toContain('Sketch on face');
  });

  it('with the body filter a face is named by its body and offers no "Select body"', () => {
    const l = build(face, fakeEngine(), { filter: 'body' });
    expect(l[0]).toBe('Body 1');
    expect(l).not.toContain('Select body');
  });

  it('offers the stacked entities and selection choices by state', () => {
    const three = fakeEngine({ pickAll: () => [face, { ...face, id: 5 }, { bodyId: 'm1/b1', kind: 'edge', id: 2 }] });
    expect(build(face, three, {}, vi.fn())).toContain('Select other… (3)');
    expect(build(face, fakeEngine({ pickAll: () => [face] }), {}, vi.fn()).some((x) => x.startsWith('Select other'))).toBe(false);
    expect(build(face, fakeEngine(), { selection: [face] })).toContain('Remove from selection');
    const other = build(face, fakeEngine(), { selection: [{ ...face, id: 9 }] });
    expect(other).toEqual(expect.arrayContaining(['Select', 'Add to selection', 'Select body']));
    expect(describeEntity({ bodyId: 'gone/b9', kind: 'body' }, [])).toBe('gone/b9');
  });
});

describe('start page', () => {
  it('shows the six newest of eight recent files, newest first', () => {
    const files = Array.from({ length: 8 }, (_, i) => ({ path: `/p/f${i}.step`, name: `f${i}.step`, openedAt: 1000 * ((i * 5) % 8) }));
    expect(recentShown(files).map((f) => f.name)).toEqual(['f3.step', 'f6.step', 'f1.step', 'f4.step', 'f7.step', 'f2.step']);
    const open = vi.fn();
    const m = mount(<StartPage appName="Lumovessa" recentFiles={files} onOpen={vi.fn()} onOpenRecent={open} onRemoveRecent={vi.fn()} />);
    expect(m.container.querySelectorAll('[data-testid=recent-files] li')).toHaveLength(6);
    expect(m.container.textContent).toContain('Open a STEP model to inspect, measure and review it.');
    click(byLabel('Remove f3.step from recent files', m.container).previousElementSibling!);
    expect(open).toHaveBeenCalledWith('/p/f3.step');
    m.unmount();
    const empty = mount(<StartPage appName="Lumovessa" recentFiles={[]} onOpen={vi.fn()} onOpenRecent={vi.fn()} onRemoveRecent={vi.fn()} onNewPart={vi.fn()} />);
    expect(empty.container.textContent).toContain('Files you open will appear here.');
    expect(empty.container.textContent).toContain('Design a parametric part, or open a STEP model to inspect and measure it.');
  });
});

describe('shortcut toolbox', () => {
  const part = ['part.feature.sketch', 'part.feature.extrude', 'part.feature.revolve', 'part.feature.hole', 'part.feature.fillet', 'part.feature.chamfer', 'part.feature.shell', 'part.feature.linear_pattern', 'part.feature.mirror', 'part.parameters', 'inspect.measure', 'view.normalTo', 'view.fit', 'view.section', 'view.previous'];
  const titles: Record<string, string> = { 'part.feature.hole': 'Hole…', 'part.feature.shell': 'Shell…', 'part.feature.chamfer': 'Chamfer…' };
  const commands = [...part.map((id) => cmd(id, { title: titles[id] ?? id })), cmd('sketch.tool.line', { title: 'Sketch: Line', hidden: true }), cmd('help.holes', { title: 'Whole manual' })];

  it('shows the part context as 15 tiles; ArrowDown moves one row; typing lists matches, Enter runs one', () => {
    const close = vi.fn();
    const m = mount(<ShortcutToolbox x={100} y={100} context="Part" commands={commands} onClose={close} />);
    const tiles = () => [...document.querySelectorAll('[data-testid=toolbox-grid] button')];
    expect(tiles()).toHaveLength(15);
    expect(tiles()[3].textContent).toContain('Hole');
    expect(tiles()[3].textContent).not.toContain('…');
    const input = byLabel<HTMLInputElement>('Search all commands');
    key(input, { key: 'ArrowRight' });
    key(input, { key: 'ArrowRight' });
    key(input, { key: 'ArrowDown' });
    expect(tiles().findIndex((t) => t.hasAttribute('data-current'))).toBe(7);
    for (let i = 0; i < 5; ++i) key(input, { key: 'ArrowDown' });
    expect(tiles().findIndex((t) => t.hasAttribute('data-current'))).toBe(14);
    typeInto(input, 'hol');
    const rows = [...document.querySelectorAll('[data-testid=toolbox-list] button')];
    expect(rows[0].textContent).toContain('Hole…');
    vi.useFakeTimers();
    key(input, { key: 'Enter' });
    expect(close).toHaveBeenCalled();
    act(() => vi.advanceTimersToNextFrame());
    vi.useRealTimers();
    expect(commands[3].run).toHaveBeenCalled();
    typeInto(input, 'zzzz');
    expect(document.body.textContent).toContain('No commands match “zzzz”.');
    m.unmount();
  });
});

describe('select-other list', () => {
  it('Tab cycles round the stacked faces, the hover follows, Enter selects', () => {
    const engine = fakeEngine();
    const refs: ViewerRef[] = [
      { bodyId: 'm1/b1', kind: 'face', id: 1 },
      { bodyId: 'm1/b1', kind: 'face', id: 2 },
    ];
    const m = mount(<SelectOtherList refs={refs} x={10} y={10} engine={engine} models={[model()]} onClose={vi.fn()} />);
    const list = byLabel('Select other');
    const current = () => [...document.querySelectorAll('[role=option]')].findIndex((o) => o.getAttribute('aria-selected') === 'true');
    expect(document.body.textContent).toContain('Select other · Tab / wheel to cycle');
    expect(document.body.textContent).toContain('Face 2 · Body 1');
    key(list, { key: 'Tab' });
    expect(current()).toBe(1);
    expect(engine.previewHover).toHaveBeenLastCalledWith(refs[1]);
    key(list, { key: 'Tab' });
    expect(current()).toBe(0);
    key(list, { key: 'Tab', shiftKey: true });
    expect(current()).toBe(1);
    key(list, { key: 'Enter' });
    expect(engine.setSelection).toHaveBeenCalledWith([refs[1]]);
    m.unmount();
    expect(engine.previewHover).toHaveBeenLastCalledWith(null);
  });
});

describe('radial menu', () => {
  it('layouts by preset and gestures; slots by direction with an 18 px dead zone', () => {
    expect(radialLayout('fusion', 0)).toBe(kMarkingLayout);
    expect(radialLayout('solidworks', 8)).toBe(kGestureLayout8);
    expect(radialLayout('solidworks', 4)!.map((i) => i.label)).toEqual(['Top', 'Right', 'Front', 'Isometric']);
    expect([radialLayout('solidworks', 0), radialLayout('onshape', 8)]).toEqual([null, null]);
    expect(radialChoice(kMarkingLayout, 0, -60)!.label).toBe('Repeat');
    expect(radialChoice(kMarkingLayout, 0, 60)!.label).toBe('Sketch');
    expect(radialChoice(kGestureLayout8, 10, -10)).toBeNull();
  });

  function Harness({ engine, preset, gestures, commands }: { engine: ViewerEngine; preset: 'solidworks' | 'fusion'; gestures: number; commands: Map<string, CommandRecord> }) {
    const [state, setState, layout] = useRadialGestures(engine, preset, gestures, commands);
    return state && layout ? <RadialMenu {...state} layout={layout} commands={commands} onClose={() => setState(null)} /> : null;
  }

  it('right drags run the pointed command; a drag within 18 px runs nothing; gestures 0 in the classic preset open nothing', () => {
    const commands = new Map([...kMarkingLayout, ...kGestureLayout8].map((i) => [i.command, cmd(i.command)]));
    const engine = fakeEngine();
    const m = mount(<Harness engine={engine} preset="fusion" gestures={0} commands={commands} />);
    expect(engine.input.setRightDragGestures).toHaveBeenLastCalledWith(true);
    act(() => engine.emit('radialdrag', { phase: 'start', startX: 200, startY: 200, x: 200, y: 190 }));
    expect(byLabel('Marking menu')).toBeTruthy();
    act(() => engine.emit('radialdrag', { phase: 'end', startX: 200, startY: 200, x: 200, y: 120 }));
    expect(commands.get('edit.repeat')!.run).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[data-testid=radial-menu]')).toBeNull();
    m.unmount();

    const classic = fakeEngine();
    const c = mount(<Harness engine={classic} preset="solidworks" gestures={8} commands={commands} />);
    act(() => classic.emit('radialdrag', { phase: 'start', startX: 200, startY: 200, x: 209, y: 200 }));
    expect(byLabel('Mouse gestures')).toBeTruthy();
    act(() => classic.emit('radialdrag', { phase: 'end', startX: 200, startY: 200, x: 210, y: 205 }));
    expect([...commands.values()].some((x) => (x.run as ReturnType<typeof vi.fn>).mock.calls.length > 0 && x.id !== 'edit.repeat')).toBe(false);
    c.unmount();

    const off = fakeEngine();
    const o = mount(<Harness engine={off} preset="solidworks" gestures={0} commands={commands} />);
    expect(off.input.setRightDragGestures).toHaveBeenLastCalledWith(false);
    act(() => off.emit('radialdrag', { phase: 'start', startX: 0, startY: 0, x: 0, y: -50 }));
    expect(document.querySelector('[data-testid=radial-menu]')).toBeNull();
    o.unmount();
  });
});

describe('viewport controls', () => {
  it('the display toolbar names commands with their hints and shows the zoom tool as active', () => {
    const commands = registry([cmd('view.fit', { title: 'Zoom to fit', hint: 'Whole model' }), cmd('view.tool.zoom', { checked: true }), cmd('view.persp'), cmd('view.ortho'), cmd('display.shaded', { checked: true })]);
    const m = mount(<DisplayToolbar commands={commands} />);
    expect(byLabel('More navigation: zoom, roll, zoom to selection', m.container).className).toContain('bg-accent-soft');
    expect(byLabel('Display style: Shaded', m.container)).toBeTruthy();
    expect(byLabel('Orthographic (click for perspective)', m.container)).toBeTruthy();
    click(byLabel('Zoom to fit', m.container));
    expect(commands.byId.get('view.fit')!.run).toHaveBeenCalled();
    m.unmount();
  });

  it('the selection filter moves with the arrow keys and wraps', () => {
    let value: 'any' | 'face' | 'edge' | 'vertex' | 'body' = 'body';
    const m = mount(<SelectionFilterBar value={value} onChange={(v) => (value = v)} />);
    key(byLabel('Selection filter', m.container), { key: 'ArrowRight' });
    expect(value).toBe('any');
    key(byLabel('Selection filter', m.container), { key: 'ArrowUp' });
    expect(value).toBe('vertex');
    expect(m.container.querySelectorAll('[tabindex="0"]')).toHaveLength(1);
    m.unmount();
  });

  it('the view cube\'s home button and menu follow the home view', () => {
    const engine = fakeEngine();
    const store = new UiStore();
    const m = mount(
      <UiStoreProvider store={store}>
        <ViewCube engine={engine} />
      </UiStoreProvider>,
    );
    expect(byLabel('Home (isometric)', m.container)).toBeTruthy();
    const cube = m.container.querySelector('[data-testid=view-cube]')!;
    act(() => {
      cube.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }));
    });
    const setHome = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent?.includes('Set current view as Home'))!;
    click(setHome);
    expect(engine.setHomeView).toHaveBeenCalledWith(true);
    expect(byLabel('Home', m.container)).toBeTruthy();
    act(() => {
      cube.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }));
    });
    const reset = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent?.includes('Reset Home to isometric'))!;
    expect(reset.getAttribute('aria-disabled')).not.toBe('true');
    click(byLabel('Front view (02)', m.container));
    expect(engine.setViewDirection).toHaveBeenCalledWith([1, -1, 1], { animate: true });
    m.unmount();
  });
});

describe('orientation menu', () => {
  it('lists the heading, the seven views with their shortcuts, then normal-to, previous view and fit', () => {
    const ids = ['front', 'back', 'left', 'right', 'top', 'bottom', 'iso'].map((v, i) => cmd(`view.${v}`, { shortcut: `Mod+${i + 1}` }));
    const items = orientationItems(registry([...ids, cmd('view.normalTo'), cmd('view.previous'), cmd('view.fit')]));
    expect(items.map((i) => ('label' in i ? i.label : '—'))).toEqual(['View orientation', 'Front', 'Back', 'Left', 'Right', 'Top', 'Bottom', 'Isometric', '—', 'Normal to', 'Previous view', 'Zoom to fit']);
    expect(items[7]).toMatchObject({ shortcut: 'Mod+7' });
  });
});
