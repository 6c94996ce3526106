// @vitest-environment jsdom
import { act, useState } from 'react';
import type { ShellContext, ToolPanel } from '../shell/layout/shellTypes';
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import { UiStore } from '../store/uiStore';
import { byLabel, click, mount, typeInto } from '../ui/testing';
import type { PointerInfo, PointerInterceptor } from '../viewer/viewerInput';
import { PartControllerProvider } from './PartContext';
import { PartController } from './PartController';
import { ReferenceHandles, type ReferenceHandleViewer } from './ReferenceHandles';
import { ReferenceEditSync } from './partPanels';
import { ReferencePanel } from './ReferencePanel';
import { fakeDecode, fakeViewer, partState, recordingSource } from './testing';

const photo = { id: 'r1', name: 'Photo', image: { dataUrl: 'data:image/png;base64,AAAA' }, plane: { base: 'XY', offset: 5 }, placement: { origin: [10, 20], width: 40, rotation: 30 }, opacity: 0.6 };

function setup(reference: { id: string; [field: string]: unknown } = photo) {
  const store = new UiStore();
  let state = partState([], { extra: { references: [reference] } });
  // The back end answers with the document it has; a test changes it with `answer`.
  const rec = recordingSource({ applyOperations: () => state });
  const controller = new PartController({ source: rec.source, engine: fakeViewer(), store, nextColor: () => '#111111', decode: fakeDecode });
  store.addModel({ modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'part', revision: 1 });
  store.setPart('m1', state as never);
  store.setReferenceEdit({ modelId: 'm1', referenceId: 'r1', mode: 'move', points: [] });
  let closed = 0;
  return {
    store,
    controller,
    closed: () => closed,
    onClose: () => void (closed += 1),
    sent: () => rec.named('applyOperations').filter((c) => (c.args[2] as { dryRun?: boolean })?.dryRun === false).map((c) => c.args[1]),
    answer: (references: { id: string; [field: string]: unknown }[]) => void (state = partState([], { revision: 2, extra: { references } })),
  };
}

const field = (label: string) => byLabel<HTMLInputElement>(label);
// Types into a field and leaves it, as a user tabbing away does.
function enter(label: string, text: string) {
  const input = field(label);
  act(() => input.focus());
  typeInto(input, text);
  act(() => input.blur());
}
const settle = () => act(async () => undefined);
const button = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === name)!;
const update = (patch: unknown) => [{ op: 'update_reference', id: 'r1', patch }];

describe('reference image panel', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  function show(s: ReturnType<typeof setup>) {
    unmount = mount(
      <UiStoreProvider store={s.store}>
        <PartControllerProvider controller={s.controller}>
          <ReferencePanel onClose={s.onClose} />
        </PartControllerProvider>
      </UiStoreProvider>,
    ).unmount;
  }

  it('sends one update_reference per field change, and nothing for a refused or unchanged entry', async () => {
    const s = setup();
    show(s);
    expect(field('Width').value).toBe('40');
    expect(document.querySelector('[data-testid="reference-opacity"]')!.textContent).toBe('60%');
    enter('Width', '0');
    enter('Width', '-4');
    enter('Width', 'wide');
    enter('Width', '40');
    enter('U', '10');
    await settle();
    expect(s.sent()).toEqual([]);
    const steps: [string, string, unknown][] = [
      ['Width', '55.5', { placement: { origin: [10, 20], width: 55.5, rotation: 30 } }],
      ['Angle', '0', { placement: { origin: [10, 20], width: 40 } }],
      ['U', '-3.25', { placement: { origin: [-3.25, 20], width: 40, rotation: 30 } }],
      ['V', '1.00049', { placement: { origin: [10, 1], width: 40, rotation: 30 } }],
      ['Offset', '0', { plane: { base: 'XY' } }],
      ['Offset', '7', { plane: { base: 'XY', offset: 7 } }],
      ['Reference name', '  Front view ', { name: 'Front view' }],
    ];
    for (const [label, text, patch] of steps) {
      enter(label, text);
      await settle();
      expect(s.sent().at(-1), label).toEqual(update(patch));
    }
    // A blank or unchanged name saves nothing.
    const count = s.sent().length;
    enter('Reference name', '   ');
    enter('Reference name', 'Photo');
    await settle();
    expect(s.sent()).toHaveLength(count);
  });

  it('chooses the plane without its offset, hides, shows, switches display and saves the opacity on release', async () => {
    const s = setup();
    show(s);
    const plane = field('Plane') as unknown as HTMLSelectElement;
    expect([...plane.options].map((o) => o.textContent)).toEqual(['XY (top)', 'XZ (front)', 'YZ (side)']);
    act(() => {
      plane.value = 'XZ';
      plane.dispatchEvent(new Event('change', { bubbles: true }));
    });
    click(button('Hide'));
    click(button('In 3D (depth)'));
    const slider = field('Opacity');
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(slider, '0.85');
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(document.querySelector('[data-testid="reference-opacity"]')!.textContent).toBe('85%');
    await settle();
    // Nothing is saved while the slider moves.
    expect(s.sent()).toHaveLength(3);
    act(() => void slider.dispatchEvent(new Event('pointerup', { bubbles: true })));
    await settle();
    expect(s.sent()).toEqual([update({ plane: { base: 'XZ' } }), update({ visible: false }), update({ mode: 'depth' }), update({ opacity: 0.85 })]);

    act(() => s.store.setPart('m1', partState([], { extra: { references: [{ ...photo, plane: { face: { plane: 'max_z' } }, visible: false, mode: 'depth' }] } }) as never));
    expect([...plane.options].map((o) => o.textContent)).toEqual(['XY (top)', 'XZ (front)', 'YZ (side)', 'Face / custom']);
    expect(plane.value).toBe('custom');
    click(button('Show'));
    click(button('Behind model'));
    await settle();
    expect(s.sent().slice(-2)).toEqual([update({ visible: null }), update({ mode: null })]);
  });

  it('calibrates from two picked points and a real distance, then moves again', async () => {
    const s = setup({ ...photo, placement: { origin: [40, 0], width: 100 }, calibration: { p1: [0, 0], p2: [0, 10], distance: 10 } });
    show(s);
    expect(document.body.textContent).toContain('Drag the image to move it, a corner to scale, the round knob to rotate.');
    click(button('Calibrate'));
    expect(s.store.getState().referenceEdit).toMatchObject({ mode: 'calibrate', points: [] });
    expect(document.body.textContent).toContain('Click point 1 of 2 on a feature of known size.');
    expect(document.body.textContent).toContain('Last calibration: 10 mm.');
    act(() => s.store.setReferenceEdit({ modelId: 'm1', referenceId: 'r1', mode: 'calibrate', points: [[0, 0]] }));
    expect(document.body.textContent).toContain('Click point 2 of 2 on a feature of known size.');
    act(() => s.store.setReferenceEdit({ modelId: 'm1', referenceId: 'r1', mode: 'calibrate', points: [[0, 0], [50, 0]] }));
    expect(document.body.textContent).toContain('Picked distance 50 mm. Enter the real distance:');
    const distance = field('Real distance (mm)');
    expect(document.activeElement).toBe(distance);
    expect(distance.placeholder).toBe('mm');
    expect(button('Apply').disabled).toBe(true);
    typeInto(distance, '-2');
    expect(button('Apply').disabled).toBe(true);
    typeInto(distance, '25');
    click(button('Apply'));
    await settle();
    expect(s.sent()).toEqual([update({ placement: { origin: [20, 0], width: 50 }, calibration: { p1: [0, 0], p2: [25, 0], distance: 25 } })]);
    expect(s.store.getState().referenceEdit).toMatchObject({ mode: 'move', points: [] });

    // Redo clears the points.
    click(button('Calibrate'));
    act(() => s.store.setReferenceEdit({ modelId: 'm1', referenceId: 'r1', mode: 'calibrate', points: [[0, 0], [5, 0]] }));
    expect(field('Real distance (mm)').value).toBe('');
    click(button('Redo'));
    expect(s.store.getState().referenceEdit?.points).toEqual([]);
  });

  it('deletes the reference and closes; closes itself when the reference is gone', async () => {
    const s = setup();
    show(s);
    s.answer([]);
    click(button('Delete reference'));
    await settle();
    expect(s.sent()).toEqual([[{ op: 'remove_reference', id: 'r1' }]]);
    expect(s.closed()).toBeGreaterThanOrEqual(1);
    expect(document.querySelector('[data-testid="reference-panel"]')).toBeNull();

    unmount();
    const t = setup();
    show(t);
    expect(t.closed()).toBe(0);
    act(() => t.store.setPart('m1', partState([]) as never));
    expect(t.closed()).toBe(1);
  });
});

// A viewer looking down on XY at 10 pixels per millimetre: plane (0, 0) at
// pixel (500, 400), y up the screen.
function planeViewer() {
  let interceptor: PointerInterceptor | null = null;
  const annotations: unknown[] = [];
  const viewer: ReferenceHandleViewer = {
    input: {
      setPointerInterceptor: (i) => {
        interceptor = i;
        return () => {
          if (interceptor === i) interceptor = null;
        };
      },
    },
    rayPlane: (x, y, o, n) => (n[2] !== 0 ? [(x - 500) / 10, (400 - y) / 10, o[2]] : null),
    projectPoint: (p) => ({ x: 500 + 10 * p[0], y: 400 - 10 * p[1] }),
    pixelSize: () => 0.1,
    referenceAspect: () => 0.5,
    setMeasureAnnotation: (a) => void annotations.push(a),
    on: () => () => undefined,
  };
  const info = (x: number, y: number, extra: Partial<PointerInfo> = {}): PointerInfo => ({ x, y, pointerType: 'mouse', button: 0, pressed: true, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...extra });
  return { viewer, annotations, interceptor: () => interceptor, info };
}

describe('reference image handles', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  function show(s: ReturnType<typeof setup>, viewer: ReferenceHandleViewer) {
    unmount = mount(
      <UiStoreProvider store={s.store}>
        <PartControllerProvider controller={s.controller}>
          <ReferenceHandles engine={viewer} />
        </PartControllerProvider>
      </UiStoreProvider>,
    ).unmount;
  }
  const still = { ...photo, plane: { base: 'XY' }, placement: { origin: [0, 0], width: 40 } };

  it('drags the inside to move, shows the draft at once and stores it once on release', async () => {
    const s = setup(still);
    const v = planeViewer();
    show(s, v.viewer);
    const i = v.interceptor()!;
    expect(document.querySelectorAll('[data-testid="reference-corner"]')).toHaveLength(4);
    // Outside the image and its handles the press is not taken (the view orbits).
    expect(i.down(v.info(800, 100))).toBe(false);
    expect(i.down(v.info(550, 350))).toBe(true);
    act(() => i.move(v.info(560, 330)));
    act(() => i.move(v.info(570, 320)));
    expect(s.store.getState().referenceEdit?.draft).toEqual({ origin: [2, 3], width: 40 });
    act(() => i.up(v.info(570, 320, { pressed: false })));
    await settle();
    expect(s.sent()).toEqual([update({ placement: { origin: [2, 3], width: 40 } })]);
    expect(s.store.getState().referenceEdit?.draft).toBeUndefined();
    // A click without a move stores nothing; a cancelled drag drops its draft.
    expect(i.down(v.info(550, 350))).toBe(true);
    act(() => i.up(v.info(550, 350, { pressed: false })));
    expect(i.down(v.info(550, 350))).toBe(true);
    act(() => i.move(v.info(600, 350)));
    act(() => i.cancel());
    await settle();
    expect(s.sent()).toHaveLength(1);
    expect(s.store.getState().referenceEdit?.draft).toBeUndefined();
  });

  it('turns by the knob in 15° steps with Shift and stores a turn to −180 as 180', async () => {
    const s = setup(still);
    const v = planeViewer();
    show(s, v.viewer);
    const i = v.interceptor()!;
    // The knob: 10 mm (half the height) and 28 px above the centre.
    expect(i.down(v.info(500, 272))).toBe(true);
    act(() => i.move(v.info(450, 313, { shiftKey: true })));
    expect(s.store.getState().referenceEdit?.draft?.rotation).toBe(30);
    act(() => i.move(v.info(500, 500)));
    act(() => i.up(v.info(500, 500, { pressed: false })));
    await settle();
    expect(s.sent()).toEqual([update({ placement: { origin: [0, 0], width: 40, rotation: 180 } })]);
  });

  it('picks calibration points on the plane, keeping the last two, and shows them', () => {
    const s = setup(still);
    s.store.setReferenceEdit({ modelId: 'm1', referenceId: 'r1', mode: 'calibrate', points: [] });
    const v = planeViewer();
    show(s, v.viewer);
    const i = v.interceptor()!;
    expect(document.querySelector('[data-testid="reference-handles"]')).toBeNull();
    for (const [x, y] of [
      [500, 400],
      [600, 400],
      [900, 100],
    ]) {
      // Every press is taken, also far off the image.
      expect(i.down(v.info(x, y))).toBe(true);
      act(() => i.up(v.info(x, y, { pressed: false })));
    }
    expect(s.store.getState().referenceEdit?.points).toEqual([
      [10, 0],
      [40, 30],
    ]);
    expect(v.annotations.at(-1)).toEqual({ points: [10, 0, 0, 40, 30, 0], segments: [10, 0, 0, 40, 30, 0] });
    unmount();
    unmount = () => undefined;
    expect(v.annotations.at(-1)).toBeNull();
    expect(v.interceptor()).toBeNull();
  });
});

describe('reference edit and the tool panel', () => {
  it('an edit opens the panel; leaving the panel ends the edit; a sketch closes the panel', () => {
    const store = new UiStore();
    let setPanel: (p: ToolPanel | null) => void = () => undefined;
    let panel: ToolPanel | null = null;
    function Host() {
      const [toolPanel, setToolPanel] = useState<ToolPanel | null>(null);
      setPanel = setToolPanel;
      panel = toolPanel;
      return <ReferenceEditSync ctx={{ store, toolPanel, setToolPanel } as unknown as ShellContext} />;
    }
    const { unmount } = mount(
      <UiStoreProvider store={store}>
        <Host />
      </UiStoreProvider>,
    );
    const edit = (referenceId: string) => act(() => store.setReferenceEdit({ modelId: 'm1', referenceId, mode: 'move', points: [] }));
    edit('r1');
    expect(panel).toBe('reference');
    // Another tool panel takes the place: the edit ends.
    act(() => setPanel('parameters'));
    expect(store.getState().referenceEdit).toBeNull();
    expect(panel).toBe('parameters');
    edit('r2');
    expect(panel).toBe('reference');
    act(() => setPanel(null));
    expect(store.getState().referenceEdit).toBeNull();
    edit('r1');
    act(() => store.setState({ sketchSession: { modelId: 'm1' } as never }));
    expect(panel).toBeNull();
    expect(store.getState().referenceEdit).toBeNull();
    unmount();
  });
});
