// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { byLabel, click, typeInto } from '../../ui/testing';
import { kPreviewDebounceMs } from '../FeatureEditor';
import { feature, partState } from '../testing';
import { button, choose, editorText, lastDryRun, useEditorTests, wait } from './editorHarness';

// The panels inside the real editor frame: what the user sees, and the
// operations the frame sends for the drafts the panels make.
describe('geometry dialogs in the feature editor', () => {
  const setup = useEditorTests();
  const text = editorText;

  it('edits profiles in the sketch form with a live loop preview', async () => {
    const withParam = partState([], { extra: { parameters: [{ name: 'r', value: 6 }] } });
    const { store, rec } = setup(withParam);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'sketch', form: true }));
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('New Sketch');
    expect(document.querySelector('[data-testid="profile-status"]')?.textContent).toBe('1 closed');
    expect(text()).toContain('u = X, v = Y');
    expect(text()).toContain('Profiles are closed shapes. A profile fully inside another becomes a hole.');

    click(button('Polygon'));
    expect(document.querySelector('[data-testid="profile-2"]')?.textContent).toContain('2. Polygon');
    const sides = byLabel<HTMLInputElement>('Sides', document.querySelector('[data-testid="profile-2"]')!);
    typeInto(sides, '2');
    expect(document.querySelector('[data-testid="profile-2"]')!.textContent).toContain('At least 3 sides');
    expect(document.querySelector('[data-testid="profile-status"]')?.textContent).toBe('1 profile error');
    expect(text()).toContain('Profile 2: a polygon needs at least 3 sides');
    click(byLabel('Remove profile', document.querySelector('[data-testid="profile-2"]')!));

    click(button('Circle'));
    const card = document.querySelector('[data-testid="profile-2"]')!;
    typeInto(byLabel<HTMLInputElement>('Radius', card), 'r');
    click([...card.querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'Diameter')!);
    expect(byLabel<HTMLInputElement>('Diameter', card).value).toBe('(r) * 2');
    // The parameter resolves in the preview: a circle of radius 6 inside the rectangle is a hole.
    expect(document.querySelector('[data-testid="profile-status"]')?.textContent).toBe('2 closed');
    expect(document.querySelectorAll('[data-testid="profile-preview"] path[fill="var(--sk-chrome)"]')).toHaveLength(1);

    click([...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'XZ')!);
    expect(text()).toContain('u = X, v = Z');
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([
      {
        op: 'add_feature',
        feature: {
          type: 'sketch',
          plane: { base: 'XZ' },
          profiles: [
            { kind: 'rect', center: [0, 0], width: 40, height: 30 },
            { kind: 'circle', center: [0, 0], diameter: '(r) * 2' },
          ],
        },
      },
    ]);
  });

  it('removes the extrude’s draft angle with “Through all” and hides the distance', async () => {
    const state = partState([feature('s1', 'sketch'), feature('e1', 'extrude', { sketch: 's1', distance: 10, draftAngle: 5 })], { bodies: ['b1'] });
    const { store, rec } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'extrude', featureId: 'e1' }));
    typeInto(byLabel<HTMLInputElement>('Draft angle'), '95');
    expect(text()).toContain('Must be between −89° and 89°');
    click([...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Through all'))!.querySelector('input')!);
    expect(document.querySelector('[aria-label="Distance"]')).toBeNull();
    expect(document.querySelector('[aria-label="Draft angle"]')).toBeNull();
    await wait(kPreviewDebounceMs);
    expect(lastDryRun(rec)).toEqual([{ op: 'update_feature', id: 'e1', patch: { through: true, draftAngle: null } }]);
  });

  it('disables “Through all” for the first solid of a part', () => {
    const { store } = setup(partState([feature('s1', 'sketch')]));
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'extrude' }));
    expect(text()).toContain('Cuts through an existing solid (none yet)');
    expect(text()).toContain('This creates the first solid of the part.');
    expect(byLabel<HTMLInputElement>('Distance').value).toBe('10');
  });

  it('warns a loft with one section and offers to create a sketch', () => {
    const state = partState([feature('s1', 'sketch')]);
    const { store } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'loft' }));
    expect(text()).toContain('A loft needs at least two section sketches — there is only one before this feature.');
    expect(document.querySelector('[aria-label="Loft sections"]')?.textContent).toContain('Sketch 1');
    click(button('Create a sketch'));
    expect(store.getState().sketchSession).toMatchObject({ modelId: 'm1', then: 'loft' });
  });

  it('restores the edited sweep segments after a trip to the helix', () => {
    const state = partState([feature('s1', 'sketch')]);
    const { store } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'sweep' }));
    click(button('Segment'));
    expect(document.querySelectorAll('[data-testid^="segment-"]')).toHaveLength(2);
    click([...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'Helix')!);
    expect(text()).toContain('Starts at origin + radius along +X.');
    expect(byLabel<HTMLInputElement>('Pitch').value).toBe('5');
    click([...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'Path segments')!);
    expect(document.querySelectorAll('[data-testid^="segment-"]')).toHaveLength(2);
  });

  it('describes a plane made from a face and an embedded import', () => {
    const state = partState(
      [feature('p1', 'plane', { face: { near: [[0, 0, 20]] }, offset: 2 }), feature('i1', 'import', { source: { embedded: 'data', name: 'Bracket.step' } })],
      { bodies: ['b1'] },
    );
    const { store } = setup(state);
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'plane', featureId: 'p1' }));
    expect(text()).toContain('This plane is defined by a face; edit it as JSON through an AI client or recreate it.');
    expect(byLabel<HTMLInputElement>('Offset').value).toBe('2');
    act(() => store.openFeatureEditor({ modelId: 'm1', type: 'import', featureId: 'i1' }));
    expect(text()).toContain('Solids of Bracket.step, stored in this part.');
  });
});
