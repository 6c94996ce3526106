import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { byLabel, click, mount } from '../../ui/testing';
import { FeatureEditor, kPreviewDebounceMs } from '../FeatureEditor';
import { PartController } from '../PartController';
import { PartControllerProvider } from '../PartContext';
import type { PartState } from '../partState';
import { fakeDecode, fakeViewer, feature, partState, recordingSource } from '../testing';
import './register';

// The hole panel inside the real editor frame: what the user sees and the
// patches the frame sends for the drafts the panel makes.
describe('hole panel', () => {
  let unmount: () => void = () => undefined;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    unmount();
    vi.useRealTimers();
  });

  function setup(state: PartState) {
    const store = new UiStore();
    const rec = recordingSource({ applyOperations: () => state });
    const controller = new PartController({ source: rec.source, engine: fakeViewer(), store, nextColor: () => '#111111', decode: fakeDecode });
    store.addModel({ modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'part', revision: 1 });
    store.setPart('m1', state as never);
    unmount = mount(
      <UiStoreProvider store={store}>
        <PartControllerProvider controller={controller}>
          <FeatureEditor />
        </PartControllerProvider>
      </UiStoreProvider>,
    ).unmount;
    return { store, rec };
  }
  const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
  const lastDryRun = (rec: ReturnType<typeof recordingSource>) =>
    rec
      .named('applyOperations')
      .filter((c) => (c.args[2] as { dryRun: boolean }).dryRun)
      .at(-1)?.args[1];
  const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!;
  const radio = (text: string) => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === text)!;
  const note = () => document.querySelector('[data-testid="feature-editor"] [role="note"]')?.textContent;
  function choose(label: string, value: string) {
    const select = byLabel<HTMLSelectElement>(label);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, value);
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
  }

  const hole = { plane: { face: { plane: 'max_z' } }, points: [[20, 15], [5, 5]], standard: 'iso', kind: 'tapped', size: 'M6x0.75', through: true };

  it('switches type, standard and end condition and sends the patches', async () => {
    const state = partState([feature('b1', 'box', { size: [40, 30, 20] }), feature('h1', 'hole', hole)], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'hole', featureId: 'h1' }));
    expect(note()).toBe('Tap drill Ø5.3 · M6x0.75 - 6H');
    expect(document.querySelector('[data-testid="feature-editor"]')!.textContent).toContain('Start face: the max z face.');

    choose('Type', 'clearance');
    expect(byLabel<HTMLSelectElement>('Size').value).toBe('M6');
    expect(note()).toBe('Clearance Ø6.6 (normal fit)');
    click(radio('Close'));
    expect(note()).toBe('Clearance Ø6.4 (close fit)');

    click(radio('Blind'));
    expect(byLabel<HTMLInputElement>('Depth').value).toBe('10');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'h1', patch: { kind: 'clearance', size: 'M6', fit: 'close', through: null, depth: 10 } }]);

    click(radio('Inch'));
    expect(byLabel<HTMLSelectElement>('Size').value).toBe('1/4');
    expect(note()).toBe('Clearance Ø6.76 (close fit)');
  });

  it('never removes the last position', () => {
    const state = partState([feature('b1', 'box', { size: [40, 30, 20] }), feature('h1', 'hole', { ...hole, points: [[20, 15]] })], { bodies: ['b1'] });
    const { store } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'hole', featureId: 'h1' }));
    expect(button('Remove point').disabled).toBe(true);
    click(button('Add position'));
    const removes = [...document.querySelectorAll('button')].filter((b) => b.textContent?.trim() === 'Remove point');
    expect(removes).toHaveLength(2);
    expect(removes.every((b) => !b.disabled)).toBe(true);
  });
});
