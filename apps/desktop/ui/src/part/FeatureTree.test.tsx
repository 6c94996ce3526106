// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import { UiStore } from '../store/uiStore';
import { byLabel, click, mount, typeInto } from '../ui/testing';
import { FeatureTree, kFeatureDragType } from './FeatureTree';
import { DeleteFeatureDialog, requestFeatureDelete } from './FeatureTreeDialogs';
import { dependents, dropOperation, featureBodyMap, isSketchShown, massText, rollbackOperation } from './FeatureTreeModel';
import { kCircleSegments, sketchOutlines } from './FeatureTreeSketchLines';
import { materialLabel } from './materials';
import { PartController } from './PartController';
import { PartControllerProvider } from './PartContext';
import { partCommands, type PartCommandContext } from './partCommands';
import type { PartState } from './partState';
import { buildRegistry } from '../workbench/commands';
import { fakeDecode, fakeViewer, feature, partState, recordingSource } from './testing';

const s1 = feature('s1', 'sketch');
const e1 = feature('e1', 'extrude', { sketch: 's1', distance: 10 });
const p1 = feature('p1', 'linear_pattern', { features: ['e1'], count: 3 });
const b1 = feature('x1', 'box', { operation: 'new' });
const doc = { name: 'Part 1', features: [s1, e1, p1, b1] };

describe('feature tree rules', () => {
  it('drops rows before or after the target and sends nothing for no move', () => {
    const cases: [string, string, boolean, object | null][] = [
      ['p1', 's1', true, { op: 'move_feature', id: 'p1' }],
      ['p1', 'e1', false, null],
      ['p1', 'x1', false, { op: 'move_feature', id: 'p1', after: 'x1' }],
      ['s1', 'e1', true, null],
      ['e1', 'e1', true, null],
      ['s1', 'p1', true, { op: 'move_feature', id: 's1', after: 'e1' }],
    ];
    for (const [dragged, target, before, op] of cases) expect(dropOperation(doc, dragged, target, before), `${dragged}→${target}`).toEqual(op);
  });

  it('rolls to an index with "@start", a feature id or no target', () => {
    expect(rollbackOperation(doc, 0)).toEqual({ op: 'set_rollback', to: '@start' });
    expect(rollbackOperation(doc, 2)).toEqual({ op: 'set_rollback', to: 'e1' });
    expect(rollbackOperation(doc, 4)).toBeNull();
    expect(rollbackOperation({ ...doc, rollback: 'e1' }, 4)).toEqual({ op: 'set_rollback' });
    expect(rollbackOperation({ ...doc, rollback: 'e1' }, 2)).toBeNull();
  });

  it('finds dependents through ids in quotes, transitively', () => {
    expect(dependents(doc, 's1').map((f) => f.id)).toEqual(['e1', 'p1']);
    expect(dependents({ features: [feature('a', 'sketch'), feature('b', 'extrude', { sketch: 'ab' })] }, 'a')).toEqual([]);
  });

  it('maps features to bodies and shows sketches by consumption and overrides', () => {
    const state = partState([s1, e1, p1, feature('f1', 'fillet'), b1, feature('c1', 'cylinder', { target: 'b2' })], { bodies: ['b1', 'b2'] });
    const map = featureBodyMap(state.document, state.report);
    expect(Object.fromEntries(map)).toEqual({ s1: [], e1: ['b1'], p1: ['b1'], f1: ['b1'], x1: ['b2'], c1: ['b2'] });
    expect(isSketchShown(doc, s1, {}, 'm1')).toBe(false);
    expect(isSketchShown(doc, s1, { 'm1:s1': true }, 'm1')).toBe(true);
    expect(isSketchShown({ features: [s1, { ...e1, suppressed: true }] }, s1, {}, 'm1')).toBe(true);
    expect(isSketchShown(doc, { ...s1, suppressed: true }, { 'm1:s1': true }, 'm1')).toBe(false);
  });

  it('writes masses in grams or kilograms', () => {
    expect([4.567, 12.34, 999.96, 1234.5].map(massText)).toEqual(['4.57 g', '12.3 g', '1000.0 g', '1.234 kg']);
  });
});

describe('part commands', () => {
  const base: PartCommandContext = {
    ready: true,
    activePart: false,
    activeAssembly: false,
    activeImported: false,
    canConvert: true,
    canImportDxf: false,
    canExportSketchDxf: true,
    canInsertImages: false,
    parametersOpen: false,
    activeSketchId: null,
    actions: new Proxy({}, { get: () => () => undefined }) as PartCommandContext['actions'],
  };
  const reason = (ctx: Partial<PartCommandContext>, id: string) => {
    const c = partCommands({ ...base, ...ctx }).find((x) => x.id === id)!;
    return c.disabled ? (c.disabledReason ?? 'disabled') : 'enabled';
  };
  it('enables by the active model with the stated reasons', () => {
    const cases: [Partial<PartCommandContext>, string, string][] = [
      [{}, 'part.feature.extrude', 'Create or open a part first'],
      [{ activeImported: true }, 'part.feature.extrude', 'Needs an editable part: click Edit as Part'],
      [{ activeImported: true, canConvert: false }, 'part.feature.extrude', 'Needs an editable part (imported models are view-only)'],
      [{ activePart: true }, 'part.feature.extrude', 'enabled'],
      [{ activeImported: true }, 'part.save', 'Imported STEP files are view-only. Use Edit as Part to save as a .lvcad part'],
      [{ activeImported: true, canConvert: false }, 'part.save', 'Imported models are view-only and cannot be saved'],
      [{}, 'edit.undo', 'Create or open a part or assembly first'],
      [{ activeAssembly: true }, 'edit.undo', 'enabled'],
      [{ activeImported: true }, 'part.export.stl', 'enabled'],
      [{}, 'part.convert', 'Open a STEP file first (an imported model)'],
      [{ ready: false }, 'part.new', 'disabled'],
      [{ activePart: true }, 'part.export.sketchDxf', 'Select a sketch in the history first'],
      [{ activePart: true, activeSketchId: 's1' }, 'part.export.sketchDxf', 'enabled'],
    ];
    for (const [ctx, id, expected] of cases) expect(reason(ctx, id), `${id} ${JSON.stringify(ctx)}`).toBe(expected);
  });
  it('lists the records in order, the features in catalogue order', () => {
    const ids = partCommands({ ...base, activeAssembly: true }).map((c) => c.id);
    expect(ids.slice(0, 10)).toEqual([
      'part.new', 'part.save', 'part.saveAs', 'part.export', 'part.export.step', 'part.export.stl', 'part.export.3mf', 'part.export.obj', 'part.export.sketchDxf', 'edit.undo',
    ]);
    expect(ids.filter((i) => i.startsWith('part.feature.')).slice(0, 3)).toEqual(['part.feature.sketch', 'part.feature.extrude', 'part.feature.revolve']);
    expect(partCommands({ ...base, activeAssembly: true })[1].title).toBe('Save assembly');
  });
});

describe('part commands while the version is blocked', () => {
  it('keeps saving and exporting, and blocks modelling', () => {
    const ctx = {
      ready: true, activePart: true, activeAssembly: false, activeImported: false, canConvert: true, canImportDxf: false,
      canExportSketchDxf: false, canInsertImages: false, parametersOpen: false, activeSketchId: null,
      actions: new Proxy({}, { get: () => () => undefined }) as PartCommandContext['actions'],
    };
    const registry = buildRegistry({ part: partCommands(ctx) }, { sketching: false, onDrawingSheet: false, versionBlocked: true });
    const state = (id: string) => registry.byId.get(id)!;
    for (const id of ['part.save', 'part.saveAs', 'part.export', 'part.export.step']) expect(state(id).disabled, id).toBe(false);
    for (const id of ['part.feature.extrude', 'part.new', 'edit.undo']) expect(state(id).disabledReason, id).toBe('This version is no longer supported');
  });
});

describe('feature tree', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => {
    unmount();
    vi.useRealTimers();
  });
  beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] }));

  function setup(state: PartState) {
    const store = new UiStore();
    const rec = recordingSource({ applyOperations: () => state });
    const controller = new PartController({ source: rec.source, engine: fakeViewer(), store, nextColor: () => '#111111', decode: fakeDecode });
    store.addModel({ modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'part', revision: 1 });
    store.setPart('m1', state as never);
    const highlighted: string[][] = [];
    unmount = mount(
      <UiStoreProvider store={store}>
        <PartControllerProvider controller={controller}>
          <FeatureTree modelId="m1" state={state} onHighlightBodies={(k) => highlighted.push(k)} />
          <DeleteFeatureDialog controller={controller} undoKey="Ctrl+Z" />
        </PartControllerProvider>
      </UiStoreProvider>,
    ).unmount;
    const sent = () => rec.named('applyOperations').map((c) => c.args[1]);
    return { store, sent, highlighted };
  }
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-feature="${id}"]`)!;

  it('names in its header the keys of the keymap, and in its material row the material the masses use', () => {
    const { store } = setup(partState([s1, e1], { bodies: ['b1'] }));
    const tip = (label: string) => document.querySelector(`button[aria-label="${label}"]`)?.getAttribute('data-tip-kbd');
    expect([tip('Undo'), tip('Redo')]).toEqual(['Mod+Z', 'Ctrl+Y']);
    const materialRow = () => [...document.querySelectorAll('[role="tree"] button[data-tip]')].find((b) => /aterial/.test(b.getAttribute('data-tip')!))?.textContent;
    expect(materialRow()).toBe('Steel (carbon) (default)');
    act(() => store.setPrefs({ material: 'aluminum' }));
    expect(materialRow()).toBe('Aluminum 6061 (default)');
    // A material of the part's own is its name.
    unmount();
    setup(partState([s1, e1], { bodies: ['b1'], extra: { material: 'aluminum' } }));
    expect(materialRow()).toBe(materialLabel('aluminum'));
    expect(materialRow()).not.toContain('(default)');
  });

  it('drags the third row onto the upper half of the first and sends a move to the start', async () => {
    const { sent } = setup(partState(doc.features));
    const data = new Map<string, string>();
    const dataTransfer = { setData: (t: string, v: string) => data.set(t, v), getData: (t: string) => data.get(t) ?? '', effectAllowed: '' };
    const fire = (el: HTMLElement, type: string, clientY: number) => {
      const e = new Event(type, { bubbles: true, cancelable: true }) as Event & { dataTransfer: unknown; clientY: number };
      Object.assign(e, { dataTransfer, clientY });
      act(() => void el.dispatchEvent(e));
    };
    row('s1').getBoundingClientRect = () => ({ top: 0, height: 24, bottom: 24, left: 0, right: 0, width: 0, x: 0, y: 0, toJSON: () => null });
    fire(row('p1'), 'dragstart', 0);
    expect(data.get(kFeatureDragType)).toBe('p1');
    fire(row('s1'), 'dragover', 5);
    fire(row('s1'), 'drop', 5);
    await act(async () => undefined);
    expect(sent()).toEqual([[{ op: 'move_feature', id: 'p1' }]]);
  });

  it('rolls with the bar keys: Home to "@start", End without a target', async () => {
    const { sent } = setup(partState(doc.features, { extra: { rollback: 'e1' } }));
    const bar = byLabel('Rollback bar');
    expect(bar.getAttribute('aria-valuetext')).toBe('2 of 4 features');
    act(() => bar.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true })));
    act(() => bar.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true })));
    await act(async () => undefined);
    expect(sent()).toEqual([[{ op: 'set_rollback', to: '@start' }], [{ op: 'set_rollback' }]]);
  });

  it('renames to an empty text as null and ignores an unchanged name', async () => {
    const { sent } = setup(partState([s1, { ...e1, name: 'Boss' }]));
    act(() => row('e1').dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', bubbles: true })));
    const input = byLabel<HTMLInputElement>('Feature name', row('e1'));
    expect(input.placeholder).toBe('Extrude 1');
    typeInto(input, '  ');
    act(() => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    act(() => row('s1').dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', bubbles: true })));
    act(() => byLabel<HTMLInputElement>('Feature name', row('s1')).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await act(async () => undefined);
    expect(sent()).toEqual([[{ op: 'update_feature', id: 'e1', patch: { name: null } }]]);
  });

  it('deletes a sketch with the extrude and the pattern that use it, last first', async () => {
    const { store, sent } = setup(partState(doc.features));
    act(() => store.setSelectedFeature('s1'));
    act(() => row('s1').dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true })));
    const dialog = document.querySelector('[aria-modal="true"]')!;
    expect(dialog.getAttribute('aria-label')).toBe('Delete Sketch 1?');
    expect(dialog.textContent).toContain('The feature Sketch 1 will be removed. Undo (Ctrl+Z) brings it back.');
    expect(dialog.textContent).toContain('Used by: Extrude 1, Linear pattern 1.');
    await act(async () => click([...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Delete')!));
    expect(sent()).toEqual([
      [
        { op: 'delete_feature', id: 'p1' },
        { op: 'delete_feature', id: 'e1' },
        { op: 'delete_feature', id: 's1' },
      ],
    ]);
    expect(store.getState().selectedFeatureId).toBeNull();
  });

  it('asks what to delete when nothing is selected, and deletes by a selected body', () => {
    const state = partState(doc.features, { bodies: ['b1', 'b2'] });
    const { store } = setup(state);
    act(() => requestFeatureDelete(store));
    expect(store.getState().toasts[0]).toMatchObject({ title: 'Select a feature to delete', message: 'Pick it in the History tree (or select its body).', timeoutMs: 3500 });
    act(() => store.setSelection([{ bodyId: 'm1/b2', kind: 'body' }]));
    act(() => requestFeatureDelete(store));
    expect(store.getState().deleteFeatureId).toBe('x1');
  });

  it('shows an external edit for 15 s and flashes its rows for 4 s', () => {
    const { store } = setup(partState(doc.features));
    act(() => store.setExternalEdit({ modelId: 'm1', at: Date.now(), author: 'CAD Bot', summary: 'suppressed Extrude 1', featureIds: ['e1'], revision: 2 }));
    expect(document.querySelector('[data-testid="external-edit"]')?.textContent).toBe('CAD Bot · suppressed Extrude 1');
    expect(row('e1').className).toContain('animate-pulse');
    act(() => void vi.advanceTimersByTime(4000));
    expect(row('e1').className).not.toContain('animate-pulse');
    act(() => void vi.advanceTimersByTime(11_000));
    expect(document.querySelector('[data-testid="external-edit"]')).toBeNull();
  });

  it('hides a consumed sketch, shows it on request and selects rows with their bodies', () => {
    const { store, highlighted } = setup(partState(doc.features, { bodies: ['b1', 'b2'] }));
    click(byLabel('Show sketch', row('s1')));
    expect(store.getState().sketchVisibility).toEqual({ 'm1:s1': true });
    expect(byLabel('Hide sketch', row('s1'))).toBeTruthy();
    click(row('p1'));
    expect(store.getState().selectedFeatureId).toBe('p1');
    expect(highlighted.at(-1)).toEqual(['m1/b1']);
    expect(document.body.textContent).toContain('4 features');
  });
});

describe('sketch outlines', () => {
  const frame = { origin: [0, -5, 0], uAxis: [1, 0, 0], vAxis: [0, 0, 1], normal: [0, -1, 0] };
  const sketch = feature('s1', 'sketch', {
    profiles: [{ kind: 'rect', corner: [0, 0], width: 'w', height: 2 }],
    entities: [
      { type: 'point', id: 'p', at: [0, 0] },
      { type: 'line', id: 'l', start: [0, 0], end: [1, 0], construction: true },
      { type: 'circle', id: 'c', center: [0, 0], radius: 1 },
    ],
  });
  const state = (features: ReturnType<typeof feature>[]) => {
    const s = partState(features);
    s.report.sketches = [{ id: 's1', frame, regions: 1 }];
    s.document.parameters = [{ name: 'w', value: 4 }];
    return s;
  };
  const outlines = (s: PartState, extra: Partial<Parameters<typeof sketchOutlines>[0]> = {}) =>
    sketchOutlines({ parts: { m1: s }, sketchVisibility: {}, selectedFeatureId: null, activeModelId: 'm1', sketchSession: null, ...extra });

  it('draws profiles on the sketch plane, entities by kind, construction apart', () => {
    const o = outlines(state([sketch]));
    // The 4 × 2 rectangle: 4 segments on the plane y = −5, then 96 circle segments.
    expect(o.normal.length).toBe((4 + kCircleSegments) * 6);
    expect(o.normal.slice(0, 12)).toEqual([0, -5, 0, 4, -5, 0, 4, -5, 0, 4, -5, 2]);
    expect(o.construction).toEqual([0, -5, 0, 1, -5, 0]);
    expect(o.selected).toEqual([]);
    expect(outlines(state([sketch]), { selectedFeatureId: 's1' }).selected.length).toBe(o.normal.length);
  });

  it('leaves out consumed, failed and edited sketches unless shown on request', () => {
    const consumed = state([sketch, e1]);
    expect(outlines(consumed).normal).toEqual([]);
    expect(outlines(consumed, { sketchVisibility: { 'm1:s1': true } }).normal.length).toBeGreaterThan(0);
    expect(outlines(state([sketch]), { sketchSession: { modelId: 'm1', featureId: 's1' } }).normal).toEqual([]);
    const failed = state([sketch]);
    failed.report.features[0].status = 'error';
    expect(outlines(failed).normal).toEqual([]);
  });
});
