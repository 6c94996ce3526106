// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import { UiStore } from '../store/uiStore';
import { mount } from '../ui/testing';
import type { ReferenceView } from '../viewer/referenceImages';
import { ReferenceImageSync } from './ReferenceImageSync';
import { partState } from './testing';

const ref = (id: string, path: string) => ({ id, name: id, image: { path }, plane: { base: 'XY' }, placement: { origin: [0, 0], width: 10 } });

describe('reference image synchronisation', () => {
  it('reads each path once for the page, shows a failed read as no image and empties the viewer when unmounted', async () => {
    const store = new UiStore();
    store.setPart('m1', partState([], { extra: { references: [ref('a', '/img/one.png'), ref('b', '/img/bad.png')] } }) as never);
    store.setPart('m2', partState([], { extra: { references: [ref('c', '/img/one.png')] } }) as never);
    const reads: string[] = [];
    const source = {
      readImageFile: async (path: string) => {
        reads.push(path);
        if (path.includes('bad')) throw new Error('gone');
        return 'data:image/png;base64,AAAA';
      },
    };
    let shown: readonly ReferenceView[] = [];
    const engine = { setReferenceImages: (views: readonly ReferenceView[]) => void (shown = views) };
    const { unmount } = mount(
      <UiStoreProvider store={store}>
        <ReferenceImageSync engine={engine} source={source} />
      </UiStoreProvider>,
    );
    await act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });
    expect(reads.sort()).toEqual(['/img/bad.png', '/img/one.png']);
    expect(shown.map((v) => [v.key, v.url])).toEqual([
      ['m1/a', 'data:image/png;base64,AAAA'],
      ['m1/b', null],
      ['m2/c', 'data:image/png;base64,AAAA'],
    ]);
    // An edit's draft placement is shown at once.
    act(() => store.setReferenceEdit({ modelId: 'm2', referenceId: 'c', mode: 'move', points: [], draft: { width: 33 } } as never));
    expect(shown[2]).toMatchObject({ active: true, placement: { width: 33 } });
    act(() => store.setPart('m3', partState([], { extra: { references: [ref('d', '/img/one.png')] } }) as never));
    expect(reads).toHaveLength(2);
    expect(shown).toHaveLength(4);
    unmount();
    expect(shown).toEqual([]);
  });
});
