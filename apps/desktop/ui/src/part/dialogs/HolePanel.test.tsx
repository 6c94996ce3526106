// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { byLabel, click } from '../../ui/testing';
import { kPreviewDebounceMs } from '../FeatureEditor';
import { feature, partState } from '../testing';
import { button, choose, editorText, lastDryRun, useEditorTests, wait } from './editorHarness';

// The hole panel inside the real editor frame: what the user sees and the
// patches the frame sends for the drafts the panel makes.
describe('hole panel', () => {
  const setup = useEditorTests();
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
    expect(button('Remove point').getAttribute('aria-disabled')).toBe('true');
    click(button('Add position'));
    const removes = [...document.querySelectorAll<HTMLButtonElement>('button[aria-label="Remove point"]')];
    expect(removes).toHaveLength(2);
    expect(removes.every((b) => !b.hasAttribute('aria-disabled'))).toBe(true);
  });

  it('edits a thread: standard, size and flags', async () => {
    const thread = { faces: { near: [[5, 0, 10]], surface: 'cylinder' }, size: 'M10' };
    const state = partState([feature('c1', 'cylinder', { radius: 5, height: 20 }), feature('t1', 'thread', thread)], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'thread', featureId: 't1' }));
    expect(byLabel<HTMLSelectElement>('Size').value).toBe('M10');
    click(radio('Inch'));
    expect(byLabel<HTMLSelectElement>('Size').value).toBe('');
    expect(byLabel<HTMLInputElement>('Class').placeholder).toBe('2B');
    choose('Size', '1/4-28 UNF');
    click([...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Left-hand thread'))!.querySelector('input')!);
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 't1', patch: { standard: 'ansi', size: '1/4-28 UNF', leftHand: true } }]);
    click(radio('ISO metric'));
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 't1', patch: { size: null, leftHand: true } }]);
  });

  it('shows the thread section for tapped holes only and keeps an empty entry countersink', async () => {
    const state = partState([feature('b1', 'box', { size: [40, 30, 20] }), feature('h1', 'hole', hole)], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'hole', featureId: 'h1' }));
    expect(byLabel<HTMLInputElement>('Class').placeholder).toBe('6H');
    expect(document.querySelector('[aria-label="Thread depth"]')).toBeNull();
    click([...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Countersink at the entry'))!.querySelector('input')!);
    click(radio('None'));
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'h1', patch: { countersink: {}, thread: 'none' } }]);
    choose('Type', 'counterbore');
    expect(document.querySelector('[aria-label="Class"]')).toBeNull();
  });

  it('shows the previewed callout of a new hole with its count, the start plane and the up-to-face selector', async () => {
    const state = partState([feature('b1', 'box', { size: [40, 30, 20] })], { bodies: ['b1'] });
    // The dry run's report: an older hole of another feature and the new one.
    state.report.holes = [
      { feature: 'b1', callout: ['Ø9 THRU'] },
      { feature: 'f2', callout: ['Ø6.6 THRU', 'M6 clearance'] },
    ];
    const { store } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'hole' }));
    expect(button('Picking positions…').getAttribute('aria-pressed')).toBe('true');
    expect(editorText()).toContain('Shift+click: a new face');
    click(button('Add position'));
    click(button('Add position'));
    await wait(kPreviewDebounceMs);
    expect(document.querySelector('[aria-label="Hole callout"]')!.textContent).toBe('3X Ø6.6 THRU\nM6 clearance');
    click(button('Picking positions…'));
    expect(editorText()).toContain('Type positions below, or turn on picking.');
    expect(document.querySelector('[aria-label="Start plane"]')).toBeNull();

    click(radio('Up to face'));
    expect(editorText()).toContain('Use selected faces (0)');
  });

  it('offers the start plane and its note for a hole on a base plane', () => {
    const state = partState([feature('b1', 'box', { size: [40, 30, 20] }), feature('h1', 'hole', { ...hole, plane: { base: 'XY', offset: 20 } })], { bodies: ['b1'] });
    const { store } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'hole', featureId: 'h1' }));
    expect(editorText()).toContain('Holes drill against the plane normal (into the material below an XY plane).');
    expect(editorText()).not.toContain('Start face:');
    expect(radio('XY').getAttribute('aria-checked')).toBe('true');
  });

  it('describes the previewed thread and takes its class as the placeholder', async () => {
    const state = partState([feature('c1', 'cylinder', { radius: 5, height: 20 }), feature('t1', 'thread', { faces: { surface: 'cylinder' } })], { bodies: ['b1'] });
    state.report.threads = [{ feature: 't1', designation: 'M10x1.5', class: '6g', internal: false, length: 12.345 }];
    const { store } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'thread', featureId: 't1' }));
    expect(note()).toBeUndefined();
    click([...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Left-hand thread'))!.querySelector('input')!);
    await wait(kPreviewDebounceMs);
    expect(note()).toBe('M10x1.5 - 6g · external · 12.35 mm long');
    expect(byLabel<HTMLInputElement>('Class').placeholder).toBe('6g');
  });
});
