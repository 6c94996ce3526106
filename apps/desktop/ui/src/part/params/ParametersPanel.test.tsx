// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { click, mount } from '../../ui/testing';
import { PartController } from '../PartController';
import { PartControllerProvider } from '../PartContext';
import { deferred, fakeDecode, fakeViewer, partState, recordingSource } from '../testing';
import { ParameterList } from './ParametersPanel';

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
    const controller = new PartController({ source: rec.source, engine: fakeViewer(), store, nextColor: () => '#111111', decode: fakeDecode });
    const state = partState([]);
    store.addModel({ modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'part', revision: 1 });
    store.setPart('m1', state as never);
    unmount = mount(
      <UiStoreProvider store={store}>
        <PartControllerProvider controller={controller}>
          <ParameterList />
        </PartControllerProvider>
      </UiStoreProvider>,
    ).unmount;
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
});
