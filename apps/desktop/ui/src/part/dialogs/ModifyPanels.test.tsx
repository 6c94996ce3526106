// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { byLabel, click, typeInto } from '../../ui/testing';
import { kPreviewDebounceMs } from '../FeatureEditor';
import { feature, partState } from '../testing';
import { button, choose, editorText, lastDryRun, useEditorTests, wait } from './editorHarness';

// The panels of fillets, face edits, shells and patterns inside the real
// editor frame: what the user sees and the patches the frame sends.
describe('modify panels', () => {
  const setup = useEditorTests();
  const box = feature('b1', 'box', { size: [40, 30, 20] });
  const check = (label: string) => [...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))!.querySelector('input')!;
  const radio = (text: string) => [...document.querySelectorAll('[role="radio"]')].filter((b) => b.textContent === text);

  it('offset face: Fillets follow stores tangent false and removes it again; 0 is refused, a negative distance is not', async () => {
    const state = partState([box, feature('o1', 'offset_face', { faces: { plane: 'max_z' }, distance: 1 })], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'offset_face', featureId: 'o1' }));
    expect(editorText()).toContain('On a hole wall, positive makes the hole smaller. Picking one piece of a split surface (a half cylinder) selects all of it.');
    click(check('Fillets follow'));
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'o1', patch: { tangent: false } }]);
    click(check('Fillets follow'));
    const distance = byLabel<HTMLInputElement>('Distance');
    typeInto(distance, '0');
    expect(editorText()).toContain('Must not be 0');
    typeInto(distance, '-2');
    expect(editorText()).not.toContain('Must not be 0');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'o1', patch: { distance: -2 } }]);
  });

  it('face filters join the selector and leave it when set back', async () => {
    const state = partState([box, feature('r1', 'resize_hole', { faces: { near: [[20, 15, 10]] }, diameter: 6 })], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'resize_hole', featureId: 'r1' }));
    const choose = (label: string, value: string) => {
      const select = byLabel<HTMLSelectElement>(label);
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, value);
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
    };
    choose('Surface', 'cylinder');
    choose('Shape', 'convex');
    typeInto(byLabel<HTMLInputElement>('Diameter'), '8');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'r1', patch: { faces: { near: [[20, 15, 10]], surface: 'cylinder', concave: false, diameter: 8 } } }]);
    choose('Surface', '');
    choose('Shape', '');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'r1', patch: { faces: { near: [[20, 15, 10]], diameter: 8 } } }]);
  });

  it('shell: a cleared face selector removes openFaces and shows the closed-hollow note', async () => {
    const state = partState([box, feature('s1', 'shell', { thickness: 2, openFaces: { near: [[20, 15, 20]] } })], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'shell', featureId: 's1' }));
    expect(editorText()).not.toContain('closed hollow body');
    click(button('Clear'));
    expect(editorText()).toContain('No faces removed: the result is a closed hollow body with an internal void.');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 's1', patch: { openFaces: null } }]);
  });

  it('patterns: the no-candidate warning; ticking features; Quick reads Custom for (0, 0, 2)', async () => {
    const only = partState([feature('k1', 'sketch', {}), box, feature('f1', 'fillet', {}), feature('p1', 'linear_pattern', { features: [] })], { bodies: ['b1'] });
    only.document.features.splice(1, 1);
    let mounted = setup(only);
    act(() => mounted.store.openFeatureEditor({ modelId: 'm1', type: 'linear_pattern', featureId: 'p1' }));
    expect(editorText()).toContain('No features before this one can be patterned (extrudes, revolves, holes and primitives can).');

    const circular = feature('c1', 'circular_pattern', { features: [], axis: { origin: [0, 0, 0], direction: [0, 0, 2] }, count: 6 });
    const state = partState([box, feature('h1', 'hole', { suppressed: true }), circular], { bodies: ['b1'] });
    mounted = setup(state);
    act(() => mounted.store.openFeatureEditor({ modelId: 'm1', type: 'circular_pattern', featureId: 'c1' }));
    expect(radio('Custom')[0].getAttribute('aria-checked')).toBe('true');
    expect(editorText()).toContain('suppressed');
    click(radio('Custom')[0]);
    click(check('Hole 1'));
    click(check('Box 1'));
    click(radio('X')[0]);
    typeInto(byLabel<HTMLInputElement>('Count'), '0');
    expect(editorText()).toContain('At least 1');
    typeInto(byLabel<HTMLInputElement>('Count'), '4');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(mounted.rec)).toEqual([
      { op: 'update_feature', id: 'c1', patch: { features: ['h1', 'b1'], axis: { origin: [0, 0, 0], direction: [1, 0, 0] }, count: 4 } },
    ]);
  });

  it('fillet: the profile hint follows the choice; the result section only with two bodies', async () => {
    const state = partState([box, feature('f1', 'fillet', { edges: { all: true }, radius: 2 })], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'fillet', featureId: 'f1' }));
    expect(editorText()).toContain('A round arc, tangent to both faces');
    expect(editorText()).not.toContain('Result');
    choose('Profile', 'curvature');
    expect(editorText()).toContain('G2: curvature matches the faces, smoothest blend');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'f1', patch: { profile: 'curvature' } }]);
  });
});
