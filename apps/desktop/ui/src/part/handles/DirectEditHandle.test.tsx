// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { mount } from '../../ui/testing';
import type { ModelSource } from '../../app/modelSource';
import { PartControllerProvider } from '../PartContext';
import type { PartState } from '../partState';
import { deferred, feature, openPart, partState, recordingSource } from '../testing';
import { DirectEditHandle, type HandleViewer } from './DirectEditHandle';

// A view looking along +Y: 10 px per mm, x to the right, z up.
const screen = (p: readonly number[]) => ({ x: 300 + p[0] * 10, y: 300 - p[2] * 10 });
const view: HandleViewer = {
  width: 1000,
  height: 1000,
  projectToScreen: (p) => ({ ...screen(p), visible: true }),
  projectPoint: screen,
  pixelSize: () => 0.1,
  getFaceSample: () => null,
  getMesh: () => null,
  on: () => () => undefined,
};

function pointer(el: Element, type: string, clientY: number) {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: 350, clientY });
  Object.defineProperty(e, 'pointerId', { value: 1 });
  act(() => void el.dispatchEvent(e));
}

// The handle of the part `part` (its feature h1 selected), driven by a
// controller over `source`; returns the controller and the unmount.
function mountHandle(store: UiStore, source: ModelSource, part: PartState) {
  const controller = openPart(store, source, part);
  store.setSelectedFeature('h1');
  const { unmount } = mount(
    <UiStoreProvider store={store}>
      <PartControllerProvider controller={controller}>
        <DirectEditHandle engine={view} />
      </PartControllerProvider>
    </UiStoreProvider>,
  );
  return { controller, unmount };
}

describe('direct-edit handle', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  // A drag let go and its commit refused: the part stays as it was, and so
  // must the arrow and its label.
  it.each([{ answer: 'refused', shown: 10 }, { answer: 'accepted', shown: 15 }])('a dragged depth whose commit is $answer shows $shown mm', async ({ answer, shown }) => {
    const hole = feature('h1', 'hole', { depth: 10, plane: { base: 'XY' }, points: [[5, 5]] });
    const store = new UiStore();
    const reply = deferred<void>();
    const rec = recordingSource({
      applyOperations: async (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) return partState([hole], { prefix: 'preview' });
        await reply.promise;
        if (answer === 'refused') throw { code: 'bad_request', message: 'nothing was applied; the hole leaves the part' };
        return partState([{ ...hole, depth: 15 }], { revision: 2 });
      },
    });
    ({ unmount } = mountHandle(store, rec.source, partState([hole])));
    const slider = () => document.querySelector('[role="slider"]')!;
    expect(slider().getAttribute('aria-valuenow')).toBe('10');
    // The depth runs down the screen: 50 px down is 5 mm deeper.
    pointer(slider(), 'pointerdown', 400);
    pointer(slider(), 'pointermove', 450);
    expect(slider().getAttribute('aria-valuenow')).toBe('15');
    pointer(slider(), 'pointerup', 450);
    await act(async () => reply.resolve());
    expect(rec.named('applyOperations').map((c) => c.args[1])).toEqual([[{ op: 'update_feature', id: 'h1', patch: { depth: 15 } }], [{ op: 'update_feature', id: 'h1', patch: { depth: 15 } }]]);
    expect(slider().getAttribute('aria-valuenow')).toBe(String(shown));
    expect(document.querySelector('[data-testid="instant3d-label"] button')?.textContent).toBe(`${shown}.00 mm`);
  });

  // The arrow held still after a move, and the part changed meanwhile by
  // someone else: the change puts the committed meshes back, and the held
  // depth is previewed again on the new revision (one dry run) instead of
  // the committed part showing under the arrow until the next move.
  it.each([{ change: "an AI client's change" }, { change: "another panel's commit" }])('a drag held through $change previews its depth again', async ({ change }) => {
    const hole = feature('h1', 'hole', { depth: 10, plane: { base: 'XY' }, points: [[5, 5]] });
    const theirs = partState([hole, feature('s2', 'sketch')], { revision: 2, bodies: ['b1'] });
    const store = new UiStore();
    let n = 0;
    const rec = recordingSource({
      applyOperations: async (args) => {
        if (!(args[2] as { dryRun: boolean }).dryRun) return (args[1] as { id?: string }[])[0].id === 'h1' ? partState([{ ...hole, depth: 15 }, feature('s2', 'sketch')], { revision: 3, bodies: ['b1'] }) : theirs;
        n += 1;
        return partState([hole], { bodies: ['b1'], prefix: `preview-${n}` });
      },
    });
    const mounted = mountHandle(store, rec.source, partState([hole], { bodies: ['b1'] }));
    const { controller } = mounted;
    unmount = mounted.unmount;
    const slider = () => document.querySelector('[role="slider"]')!;
    const shown = () => store.getState().shownMeshes['m1/b1'];
    const dryRuns = () => rec.named('applyOperations').filter((c) => (c.args[2] as { dryRun: boolean }).dryRun).map((c) => c.args[1]);
    const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
    pointer(slider(), 'pointerdown', 400);
    pointer(slider(), 'pointermove', 450);
    await settle();
    expect(shown()).toBe('mesh/m1/preview-1/b1');
    if (change === "an AI client's change") act(() => rec.emit({ modelId: 'm1', kind: 'part', ...theirs, source: 'CAD Bot' }));
    else await act(async () => void (await controller.apply('m1', [{ op: 'add_feature', feature: { type: 'sketch' } }])));
    await settle();
    const depth15 = [{ op: 'update_feature', id: 'h1', patch: { depth: 15 } }];
    expect(dryRuns()).toEqual([depth15, depth15]);
    expect(shown()).toBe('mesh/m1/preview-2/b1');
    expect(slider().getAttribute('aria-valuenow')).toBe('15');
    // Let go: the depth is committed, and nothing held is previewed again.
    pointer(slider(), 'pointerup', 450);
    await settle();
    expect(rec.named('applyOperations').at(-1)!.args.slice(1)).toEqual([depth15, { dryRun: false, strict: true }]);
    expect(dryRuns()).toHaveLength(2);
    expect(shown()).toBe('mesh/m1/r3/b1');
    act(() => rec.emit({ modelId: 'm1', kind: 'part', ...theirs, report: { ...theirs.report, revision: 4 }, source: 'CAD Bot' }));
    await settle();
    expect(dryRuns()).toHaveLength(2);
  });
});
