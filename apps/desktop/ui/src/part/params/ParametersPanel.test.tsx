// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { byLabel, click, mount, typeInto } from '../../ui/testing';
import type { PartController } from '../PartController';
import { PartControllerProvider } from '../PartContext';
import { deferred, openPart, partState, recordingSource } from '../testing';
import { kSliderReleaseMs } from './sliderDriver';
import { ParameterList } from './ParametersPanel';

// The parameter list of the store's part, driven by `controller`; returns
// the unmount.
function mountList(store: UiStore, controller: PartController) {
  return mount(
    <UiStoreProvider store={store}>
      <PartControllerProvider controller={controller}>
        <ParameterList />
      </PartControllerProvider>
    </UiStoreProvider>,
  ).unmount;
}

describe('parameter list', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  // Add pressed, the form cancelled and opened again before the program
  // answers: the answer leaves the new form alone.
  it.each([{ answer: 'accepted' }, { answer: 'rejected' }])('an added parameter $answer after its form was closed leaves the next form open', async ({ answer }) => {
    const store = new UiStore();
    const reply = deferred<void>();
    const rec = recordingSource({
      applyOperations: async () => {
        await reply.promise;
        if (answer === 'rejected') throw { code: 'bad_request', message: 'nothing was applied; width is taken' };
        return partState([], { revision: 2, extra: { parameters: [{ name: 'width', value: 10, unit: 'mm' }] } });
      },
    });
    const controller = openPart(store, rec.source, partState([]), { start: false });
    unmount = mountList(store, controller);
    const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!;
    const form = () => document.querySelector('[role="group"][aria-label="Add parameter"]');
    click(button('Add parameter'));
    await act(async () => button('Add').click());
    expect(rec.named('applyOperations')).toHaveLength(1);
    click(button('Cancel'));
    expect(form()).toBeNull();
    click(button('Add parameter'));
    const next = form();
    expect(next).not.toBeNull();
    await act(async () => reply.resolve());
    expect(form()).toBe(next);
    expect(next!.querySelector('[role="alert"]')).toBeNull();
    expect(store.getState().toasts.map((t) => [t.title, t.message])).toEqual(answer === 'rejected' ? [['Invalid change', 'nothing was applied; width is taken']] : []);
  });

  // A slider held still after a move while someone else changes the part:
  // the change puts the committed meshes back, and the held value is
  // previewed again on the new revision (one dry run) until it is let go.
  it.each([{ change: "an AI client's change" }, { change: "another panel's commit" }])('a slider held through $change previews its value again', async ({ change }) => {
    const width = { name: 'width', value: 10, unit: 'mm' };
    const theirs = partState([], { revision: 2, bodies: ['b1'], extra: { parameters: [width, { name: 'depth', value: 3, unit: 'mm' }] } });
    const store = new UiStore();
    let n = 0;
    const rec = recordingSource({
      applyOperations: async (args) => {
        if ((args[2] as { dryRun: boolean }).dryRun) return partState([], { bodies: ['b1'], prefix: `preview-${++n}` });
        return (args[1] as { name: string }[])[0].name === 'width' ? partState([], { revision: 3, bodies: ['b1'], extra: { parameters: [{ ...width, value: 20 }] } }) : theirs;
      },
    });
    const controller = openPart(store, rec.source, partState([], { bodies: ['b1'], extra: { parameters: [width] } }));
    unmount = mountList(store, controller);
    const slider = () => byLabel<HTMLInputElement>('width slider');
    const shown = () => store.getState().shownMeshes['m1/b1'];
    const dryRuns = () => rec.named('applyOperations').filter((c) => (c.args[2] as { dryRun: boolean }).dryRun).map((c) => c.args[1]);
    const pause = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));
    const pointer = (type: string) => act(() => void slider().dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0 })));
    pointer('pointerdown');
    typeInto(slider(), '20');
    await pause(50);
    expect(shown()).toBe('mesh/m1/preview-1/b1');
    if (change === "an AI client's change") act(() => rec.emit({ modelId: 'm1', kind: 'part', ...theirs, source: 'CAD Bot' }));
    else await act(async () => void (await controller.apply('m1', [{ op: 'set_parameter', name: 'depth', value: 3 }])));
    // Held past the release pause: the pointer is still pressed.
    await pause(kSliderReleaseMs + 50);
    const width20 = [{ op: 'set_parameter', name: 'width', value: 20 }];
    expect(dryRuns()).toEqual([width20, width20]);
    expect(shown()).toBe('mesh/m1/preview-2/b1');
    expect(slider().value).toBe('20');
    // Let go: the value is committed, and nothing held is previewed again.
    pointer('pointerup');
    await pause(50);
    expect(rec.named('applyOperations').at(-1)!.args.slice(1)).toEqual([width20, { dryRun: false, strict: true }]);
    expect(dryRuns()).toHaveLength(2);
    expect(shown()).toBe('mesh/m1/r3/b1');
    act(() => rec.emit({ modelId: 'm1', kind: 'part', ...theirs, report: { ...theirs.report, revision: 4 }, source: 'CAD Bot' }));
    await pause(50);
    expect(dryRuns()).toHaveLength(2);
  });
});
