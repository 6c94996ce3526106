// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultKeymapPref, resolveKeymap } from '../store/keymap';
import {
  buildRegistry,
  type CommandRecord,
  CommandRunner,
  installKeyboardDispatcher,
  menuAccelerators,
  menuCommandIds,
  resolveMenuId,
  runMenuItem,
  scoreText,
  searchCommands,
  toAccelerator,
} from './commands';
import { cycleModelId, type NavigationContext, navigationCommands, sketchCommands } from './navigationCommands';

const cmd = (id: string, more: Partial<CommandRecord> = {}): CommandRecord => ({ id, title: id, group: 'Test', run: vi.fn(), ...more });

describe('the registry', () => {
  const keymap = resolveKeymap(defaultKeymapPref, false);
  const lists = {
    part: [cmd('part.feature.extrude', { title: 'Extrude…' }), cmd('part.export.stl'), cmd('part.save')],
    app: [cmd('help.about'), cmd('file.close')],
    sketch: [cmd('sketch.tool.line')],
  };

  it('hides and disables sketch commands outside a sketch, fills in shortcuts, keeps list order', () => {
    const r = buildRegistry(lists, { sketching: false, onDrawingSheet: false, versionBlocked: false, keymap });
    expect(r.list.map((c) => c.id)).toEqual(['part.feature.extrude', 'part.export.stl', 'part.save', 'help.about', 'file.close', 'sketch.tool.line']);
    expect(r.byId.get('sketch.tool.line')).toMatchObject({ hidden: true, disabled: true, disabledReason: 'Only while sketching' });
    expect(r.byId.get('part.save')?.shortcut).toBe('Mod+S');
    expect(r.byId.get('part.feature.extrude')?.shortcut).toBe('E');
    expect(buildRegistry(lists, { sketching: true, onDrawingSheet: false, versionBlocked: false }).byId.get('sketch.tool.line')?.disabled).toBeUndefined();
  });

  it('a blocked version leaves only saving, exporting, closing, help and account', () => {
    const r = buildRegistry(lists, { sketching: true, onDrawingSheet: false, versionBlocked: true });
    expect(r.list.filter((c) => !c.disabled).map((c) => c.id)).toEqual(['part.export.stl', 'part.save', 'help.about', 'file.close']);
    expect(r.byId.get('part.feature.extrude')?.disabledReason).toBe('This version is no longer supported');
  });

  it('on a drawing sheet, what does not apply there is disabled', () => {
    const r = buildRegistry(lists, { sketching: false, onDrawingSheet: true, versionBlocked: false, appliesOnDrawingSheet: (id) => id.startsWith('help.') });
    expect(r.byId.get('part.save')?.disabledReason).toBe('Not available on a drawing sheet');
    expect(r.byId.get('help.about')?.disabled).toBeUndefined();
  });
});

describe('the runner', () => {
  it('runs a key and its menu echo within 400 ms once; later both run', () => {
    let now = 0;
    const run = vi.fn();
    const registry = buildRegistry({ app: [cmd('part.save', { run })] }, { sketching: false, onDrawingSheet: false, versionBlocked: false });
    const runner = new CommandRunner(() => registry, () => now);
    expect(runner.run('part.save', 'key')).toBe(true);
    now = 399;
    expect(runner.run('part.save', 'menu')).toBe(false);
    now = 900;
    expect(runner.run('part.save', 'menu')).toBe(true);
    now = 1000;
    expect(runner.run('part.save', 'menu')).toBe(true);
    expect(run).toHaveBeenCalledTimes(3);
  });

  it('remembers repeatable commands without a trailing ellipsis; refuses disabled ones', () => {
    const registry = buildRegistry(
      { part: [cmd('part.feature.fillet', { title: 'Fillet…' }), cmd('part.save'), cmd('part.x', { disabled: true })] },
      { sketching: false, onDrawingSheet: false, versionBlocked: false },
    );
    const runner = new CommandRunner(() => registry);
    runner.run('part.feature.fillet');
    runner.run('part.save');
    expect(runner.repeat).toEqual({ id: 'part.feature.fillet', title: 'Fillet' });
    expect(runner.run('part.x')).toBe(false);
    expect(runner.run('missing')).toBe(false);
  });
});

describe('native menu ids', () => {
  it('maps 62 ids to commands', () => {
    expect(Object.keys(menuCommandIds)).toHaveLength(62);
  });

  it.each([
    ['save', { kind: 'command', id: 'part.save' }],
    ['nav_roll', { kind: 'command', id: 'view.tool.roll' }],
    ['connect_claude', { kind: 'command', id: 'ai.connect' }],
    ['claude_help', { kind: 'command', id: 'ai.connect' }],
    ['clear_recent', { kind: 'clearRecent' }],
    ['report_bug', { kind: 'host', action: 'report_bug' }],
    ['open_recent:3', { kind: 'recent', index: 3 }],
    ['view.top', { kind: 'command', id: 'view.top' }],
    ['x-1.y_2', { kind: 'command', id: 'x-1.y_2' }],
    ['open_recent:x', null],
    ['1view.top', null],
    ['nothing', null],
    ['toString', null],
  ])('%s resolves to %j', (id, target) => {
    expect(resolveMenuId(id)).toEqual(target);
  });

  it('opens the recent file of a number, the drawing counterpart, the text field undo', () => {
    const opened: number[] = [];
    const runs: string[] = [];
    const registry = buildRegistry(
      { app: ['part.save', 'drawing.save', 'edit.undo', 'view.tool.roll'].map((id) => cmd(id, { run: () => runs.push(id) })) },
      { sketching: false, onDrawingSheet: false, versionBlocked: false },
    );
    const deps = {
      runner: new CommandRunner(() => registry),
      recentCount: () => 4,
      openRecent: (i: number) => opened.push(i),
      clearRecent: vi.fn(),
      hostAction: vi.fn(),
      drawingCounterpart: (id: string) => (id === 'part.save' ? 'drawing.save' : undefined),
      textFieldUndo: () => true,
    };
    expect(runMenuItem('open_recent:3', deps)).toBe(true);
    expect(runMenuItem('open_recent:4', deps)).toBe(false);
    expect(opened).toEqual([3]);
    expect(runMenuItem('save', deps)).toBe(true);
    expect(runMenuItem('nav_roll', deps)).toBe(true);
    expect(runMenuItem('undo', deps)).toBe(true);
    expect(runMenuItem('export_pdf', deps)).toBe(false);
    expect(runs).toEqual(['drawing.save', 'view.tool.roll']);
  });

  it('undoes and redoes the sketch while one is open, the text field first', () => {
    const runs: string[] = [];
    const registry = buildRegistry(
      {
        app: ['edit.undo', 'edit.redo'].map((id) => cmd(id, { run: () => runs.push(id) })),
        sketch: ['sketch.undo', 'sketch.redo'].map((id) => cmd(id, { run: () => runs.push(id) })),
      },
      { sketching: true, onDrawingSheet: false, versionBlocked: false },
    );
    let sketching = true;
    let inField = false;
    const deps = {
      runner: new CommandRunner(() => registry),
      recentCount: () => 0,
      openRecent: vi.fn(),
      clearRecent: vi.fn(),
      hostAction: vi.fn(),
      sketching: () => sketching,
      textFieldUndo: (redo: boolean) => (inField ? (runs.push(redo ? 'field redo' : 'field undo'), true) : false),
    };
    expect(runMenuItem('undo', deps)).toBe(true);
    expect(runMenuItem('redo', deps)).toBe(true);
    inField = true;
    expect(runMenuItem('redo', deps)).toBe(true);
    inField = false;
    sketching = false;
    expect(runMenuItem('undo', deps)).toBe(true);
    expect(runs).toEqual(['sketch.undo', 'sketch.redo', 'field redo', 'edit.undo']);
  });
});

describe('accelerators', () => {
  it.each([
    ['Mod+Shift+Z', 'CmdOrCtrl+Shift+Z'],
    ['E', null],
    ['Mod+ArrowLeft', null],
    ['F11', 'F11'],
    ['Ctrl+Tab', 'Ctrl+Tab'],
    ['Mod+=', 'CmdOrCtrl+Equal'],
    ['Mod+/', 'CmdOrCtrl+Slash'],
    ['Mod+Alt+1', 'CmdOrCtrl+Alt+1'],
    ['Cmd+k', 'Super+K'],
    ['Shift+F5', null],
    ['Mod+Hyper+K', null],
    ['Mod+Enter', null],
  ])('%s becomes %s', (binding, accel) => {
    expect(toAccelerator(binding)).toBe(accel);
  });

  it('gives every menu id but quit its first convertible binding', () => {
    const accels = menuAccelerators(resolveKeymap(defaultKeymapPref, false));
    expect(accels.redo).toBe('Ctrl+Y');
    expect(accels.save).toBe('CmdOrCtrl+S');
    expect(accels.fit_all).toBeNull();
    expect(accels.toggle_full_screen).toBe('F11');
    expect('quit' in accels).toBe(false);
    expect(menuAccelerators(resolveKeymap(defaultKeymapPref, true)).redo).toBe('CmdOrCtrl+Shift+Z');
  });
});

describe('keyboard dispatch', () => {
  let remove: (() => void) | undefined;
  afterEach(() => {
    remove?.();
    document.body.innerHTML = '';
  });

  function setup(ids: string[]) {
    const runs: string[] = [];
    const registry = buildRegistry(
      { app: ids.map((id) => cmd(id, { run: () => runs.push(id) })) },
      { sketching: false, onDrawingSheet: false, versionBlocked: false },
    );
    const runner = new CommandRunner(() => registry);
    const keymap = resolveKeymap(defaultKeymapPref, false);
    remove = installKeyboardDispatcher(window, { keymap: () => keymap, sketching: () => false, runner, registry: () => registry });
    return { runs, runner };
  }

  const press = (target: Element, init: KeyboardEventInit) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  };

  it('Delete in a value field edits the text; Mod+K still opens the palette', () => {
    const { runs } = setup(['edit.delete', 'help.palette']);
    document.body.innerHTML = '<input aria-label="Value" value="12">';
    const input = document.querySelector('input')!;
    input.focus();
    expect(press(input, { key: 'Delete', code: 'Delete' })).toBe(false);
    expect(press(input, { key: 'k', code: 'KeyK', ctrlKey: true })).toBe(true);
    expect(runs).toEqual(['help.palette']);
    input.blur();
    expect(press(document.body, { key: 'Delete', code: 'Delete' })).toBe(true);
    expect(runs).toEqual(['help.palette', 'edit.delete']);
  });

  it('Ctrl+Tab switches models on a focused button; a bare Tab and Enter on it stay with the focus', () => {
    const { runs } = setup(['window.nextModel', 'view.hideUnderPointer', 'edit.repeat']);
    document.body.innerHTML = '<button>Go</button>';
    const button = document.querySelector('button')!;
    button.focus();
    expect(press(button, { key: 'Tab', code: 'Tab', ctrlKey: true })).toBe(true);
    expect(press(button, { key: 'Tab', code: 'Tab' })).toBe(false);
    expect(press(button, { key: 'Enter', code: 'Enter' })).toBe(false);
    expect(runs).toEqual(['window.nextModel']);
  });

  it('a key and the menu echo of its accelerator run the command once', () => {
    const { runs, runner } = setup(['part.save']);
    expect(press(document.body, { key: 's', code: 'KeyS', ctrlKey: true })).toBe(true);
    expect(runner.run('part.save', 'menu')).toBe(false);
    expect(runs).toEqual(['part.save']);
  });
});

describe('search', () => {
  it('"fil" ranks Fillet above a command whose keyword merely has the letters', () => {
    const commands = [
      { title: 'Profile lines', group: 'Sketch', keywords: ['f i l'] },
      { title: 'Sketch fillet', group: 'Sketch' },
      { title: 'Fillet', group: 'Model' },
      { title: 'Zoom', group: 'View' },
    ];
    expect(searchCommands('fil', commands).map((c) => c.title)).toEqual(['Fillet', 'Sketch fillet', 'Profile lines']);
    expect(searchCommands('  ', commands)).toHaveLength(4);
  });

  it('scores substrings by position and fuzzy matches by adjacency and word starts', () => {
    expect(scoreText('fil', 'fillet')).toBe(1000 + 200 + 100 - 0 - 0);
    expect(scoreText('let', 'fillet')).toBe(1000 - 0 - 0);
    expect(scoreText('fi', 'sketch fillet')).toBe(1000 + 200 - 0 - 0);
    expect(scoreText('ft', 'fillet')).toBe(10 + 20 + 10 - 4);
    expect(scoreText('xz', 'fillet')).toBe(0);
    expect(scoreText('', 'fillet')).toBe(0);
  });
});

describe('navigation and sketch commands', () => {
  const actions = new Proxy({}, { get: () => vi.fn() }) as NavigationContext['actions'];
  const ctx = (more: Partial<NavigationContext> = {}): NavigationContext => ({
    hasModels: true,
    arrowStepDeg: 15,
    activeTool: null,
    selectionCount: 0,
    commandDialog: null,
    repeat: null,
    canRenameFeature: false,
    canDelete: false,
    magnifierOn: false,
    homeSaved: false,
    fullScreen: { available: true, on: false },
    modelCount: 1,
    partOrAssemblyActive: true,
    selectionFilter: 'any',
    actions,
    ...more,
  });

  it('titles follow the context; without models most need one', () => {
    const byId = (list: CommandRecord[]) => new Map(list.map((c) => [c.id, c]));
    const on = byId(navigationCommands(ctx({ arrowStepDeg: 5, activeTool: 'pan' }), { filter: 'face' }));
    expect(on.get('view.rotateLeft')?.title).toBe('Rotate left 5°');
    expect(on.get('view.rollRight')?.title).toBe('Roll clockwise 5°');
    expect(on.get('view.tool.pan')?.checked).toBe(true);
    expect(on.get('edit.repeat')).toMatchObject({ title: 'Repeat last command', disabledReason: 'Nothing to repeat yet' });
    expect(on.get('window.nextModel')?.disabledReason).toBe('Open another model first');
    const off = byId(navigationCommands(ctx({ hasModels: false }), { filter: 'face' }));
    expect(off.get('view.zoomIn')?.disabledReason).toBe('Open a model first');
    expect(off.get('view.zoomToSelection')?.disabledReason).toBe('Open a model first');
    expect(off.get('view.toolbox')?.disabled).toBeUndefined();
    expect(off.get('app.escape')?.disabled).toBeUndefined();
  });

  it('the filter toggle goes to any and back to the filter it left', () => {
    const set = vi.fn();
    const remembered = { filter: 'face' as const as 'face' | 'edge' | 'vertex' | 'body' | 'any' };
    const a = { ...actions, setSelectionFilter: set };
    const run = (filter: NavigationContext['selectionFilter'], id: string) =>
      navigationCommands(ctx({ selectionFilter: filter, actions: a }), remembered).find((c) => c.id === id)!.run();
    run('any', 'select.toggleFilter');
    run('edge', 'select.toggleFilter');
    run('any', 'select.toggleFilter');
    run('vertex', 'select.toggleVertices');
    run('any', 'select.toggleEdges');
    expect(set.mock.calls.map((c) => c[0])).toEqual(['face', 'any', 'edge', 'any', 'edge']);
  });

  it('sketch commands are hidden and disabled outside a sketch', () => {
    const list = sketchCommands({ sketching: false, tool: null, actions: new Proxy({}, { get: () => vi.fn() }) as never });
    expect(list).toHaveLength(31);
    expect(list.every((c) => c.hidden && c.disabledReason === 'Only while sketching')).toBe(true);
    const on = sketchCommands({ sketching: true, tool: 'arc3', actions: new Proxy({}, { get: () => vi.fn() }) as never });
    expect(on.find((c) => c.checked)?.title).toBe('Sketch: 3-point arc');
  });

  it('cycles models, from outside the list to the first or last', () => {
    expect(cycleModelId(['a', 'b', 'c'], 'c', 1)).toBe('a');
    expect(cycleModelId(['a', 'b', 'c'], 'a', -1)).toBe('c');
    expect(cycleModelId(['a', 'b'], 'z', -1)).toBe('b');
    expect(cycleModelId([], null, 1)).toBeNull();
  });
});
