// The real feature editor frame mounted over a recorded back end, for the
// panels' tests: what the user sees and the operations the frame sends.
import { act } from 'react';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { mount } from '../../ui/testing';
import { FeatureEditor } from '../FeatureEditor';
import { PartController } from '../PartController';
import { PartControllerProvider } from '../PartContext';
import type { PartState } from '../partState';
import { fakeDecode, fakeViewer, recordingSource } from '../testing';
import { afterEach, beforeEach, vi } from 'vitest';
import { byLabel } from '../../ui/testing';
import './register';

export type Recording = ReturnType<typeof recordingSource>;

// Mounts the editor on a part; the caller unmounts after each test.
export function mountEditor(state: PartState): { store: UiStore; rec: Recording; unmount: () => void } {
  const store = new UiStore();
  const rec = recordingSource({ applyOperations: () => state });
  const controller = new PartController({ source: rec.source, engine: fakeViewer(), store, nextColor: () => '#111111', decode: fakeDecode });
  store.addModel({ modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [0, 0, 0] }, warnings: [], loadMs: 0, kind: 'part', revision: 1 });
  store.setPart('m1', state as never);
  const { unmount } = mount(
    <UiStoreProvider store={store}>
      <PartControllerProvider controller={controller}>
        <FeatureEditor />
      </PartControllerProvider>
    </UiStoreProvider>,
  );
  return { store, rec, unmount };
}

export const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

// The operations of the last dry run the frame sent.
export const lastDryRun = (rec: Recording) =>
  rec
    .named('applyOperations')
    .filter((c) => (c.args[2] as { dryRun: boolean }).dryRun)
    .at(-1)?.args[1];

// A button by its text, or by its accessible name for an icon button.
export const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text || (!b.textContent?.trim() && b.getAttribute('aria-label') === text))!;
export const editorText = () => document.querySelector('[data-testid="feature-editor"]')!.textContent!;

// Fake timers around each test of a describe block; `setup` mounts the
// editor and the mount is taken down after the test.
export function useEditorTests(): (state: PartState) => ReturnType<typeof mountEditor> {
  let unmount: () => void = () => undefined;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    unmount();
    unmount = () => undefined;
    vi.useRealTimers();
  });
  return (state) => {
    unmount();
    const mounted = mountEditor(state);
    unmount = mounted.unmount;
    return mounted;
  };
}

// Chooses an option of a labelled select as a user would.
export function choose(label: string, value: string): void {
  const select = byLabel<HTMLSelectElement>(label);
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, value);
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
}
