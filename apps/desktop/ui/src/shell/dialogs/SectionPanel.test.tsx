// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { click, mount, typeInto } from '../../ui/testing';
import type { Section } from '../../viewer/section';
import { axisSection, installSectionSync, modelsBox, SectionPanel, type SectionViewer, sliderRange } from './SectionPanel';

// Looking from the default iso view, down on the models.
const viewer = (direction: number[] = [-1, 1, -1]): SectionViewer & { sections: (Section | null)[] } => ({
  sections: [],
  viewDirection: () => direction,
  getFacePlane: (ref) => (ref.id === 1 ? { normal: [1, 0, 0], offset: 3, flip: false } : null),
  setSection(s) {
    this.sections.push(s);
  },
});

describe('section panel', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());
  const panel = () => document.querySelector('[aria-label="Section view"]')!;

  it('places axis planes across the models, cutting away the half towards the camera', () => {
    // Looking down on the models (the default view): the upper half goes.
    expect(axisSection('z', null, [0, 0, -1])).toEqual({ enabled: true, source: 'z', normal: [0, 0, 1], offset: 0, flip: false });
    const box = modelsBox([{ bbox: { min: [0, 0, 0], max: [10, 10, 40] } }, { bbox: { min: [0, 0, -20], max: [1, 1, Number.NaN] } }]);
    // Looking up from below: flipped, the lower half goes.
    expect(axisSection('z', box, [0, 0.6, 0.8])).toMatchObject({ offset: 20, flip: true });
    expect(axisSection('x', box, [-0.7, 0.7, 0])).toMatchObject({ offset: 5, flip: false });
    expect(sliderRange([0, 0, 1], null)).toEqual({ min: -52, max: 52, lo: -50, hi: 50 });
    expect(sliderRange([0, 0, 1], { min: [0, 0, 5], max: [0, 0, 5] })).toEqual({ min: 4, max: 6, lo: 5, hi: 5 });
  });

  it('Z on an empty window, typed offsets, the face choice and turning off', () => {
    const store = new UiStore();
    const v = viewer();
    const stop = installSectionSync(store, v);
    unmount = mount(
      <UiStoreProvider store={store}>
        <SectionPanel viewer={v} onClose={() => undefined} />
      </UiStoreProvider>,
    ).unmount;
    click([...panel().querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'Z')!);
    expect(store.getState().section).toEqual({ enabled: true, source: 'z', normal: [0, 0, 1], offset: 0, flip: false });
    expect(panel().textContent).toContain('-50 … 50mm');
    expect(v.sections.at(-1)).toEqual({ normal: [0, 0, 1], offset: 0, flip: false });
    const field = panel().querySelector<HTMLInputElement>('input[aria-label="Section offset value"]')!;
    typeInto(field, '0.5in');
    act(() => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(store.getState().section.offset).toBe(12.7);
    for (const [text, message] of [['width/2', 'Enter a number, e.g. 12 or 0.5in'], ['', 'Value required']]) {
      typeInto(field, text);
      act(() => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
      expect(panel().querySelector('[role="alert"]')?.textContent).toBe(message);
    }
    expect(store.getState().section.offset).toBe(12.7);
    const face = [...panel().querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'Face')!;
    expect(face.getAttribute('data-tip')).toBe('Select a planar face first');
    act(() => store.setSelection([{ bodyId: 'm/b', kind: 'face', id: 1 }]));
    click(face);
    expect(store.getState().section).toEqual({ enabled: true, source: 'face', normal: [1, 0, 0], offset: 3, flip: false });
    click([...panel().querySelectorAll('button')].find((b) => b.textContent === 'Turn off')!);
    expect(store.getState().section.enabled).toBe(false);
    expect(v.sections.at(-1)).toBeNull();
    stop();
  });
});

