// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import { UiStore } from '../store/uiStore';
import { click, mount } from '../ui/testing';
import { DrawingApiContext, type DrawingController } from './drawingController';
import { DrawingInspector, bomColumnsPatch, titleBlockPatch } from './DrawingInspector';
import type { AnnotationRecord, DrawingState } from './drawingModel';
import { DrawingTree } from './DrawingTree';
import { drawingState } from './testStates';

function setup(state: DrawingState, selection: unknown = null) {
  const store = new UiStore();
  store.setDrawing('d1', state);
  store.setDrawingSelection(selection);
  const applied: unknown[][] = [];
  const api = { apply: async (_: string, ops: unknown[]) => (applied.push(ops), true), state: () => state } as unknown as DrawingController;
  const view = mount(
    <UiStoreProvider store={store}>
      <DrawingApiContext.Provider value={api}>
        <DrawingTree modelId="d1" />
        <DrawingInspector modelId="d1" />
      </DrawingApiContext.Provider>
    </UiStoreProvider>,
  );
  return { store, applied, view, c: view.container };
}

const input = (c: HTMLElement, label: string) => c.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;
const checkbox = (c: HTMLElement, label: string) =>
  [...c.querySelectorAll('label')].find((l) => l.textContent === label)!.querySelector('input')!;

// Types into a field and leaves it, as a user does.
function commit(el: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  act(() => {
    el.focus();
    el.blur();
  });
}

function choose(el: HTMLSelectElement, value: string) {
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

describe('drawing inspector', () => {
  it('an iso view shows hidden lines and centerlines off until set; scales typed as ratios, letters ignored, empty back to the sheet', () => {
    const state = drawingState();
    state.document.views = [{ id: 'v1', type: 'standard', orientation: 'iso', scale: 0.5 }];
    const { c, applied, view } = setup(state, { kind: 'view', id: 'v1' });
    expect(c.textContent).toContain('View · Isometric');
    expect(checkbox(c, 'Hidden lines').checked).toBe(false);
    expect(checkbox(c, 'Centerlines & center marks').checked).toBe(false);
    expect(checkbox(c, 'Tangent edges').checked).toBe(false);
    commit(input(c, 'Scale'), '1:2.5');
    commit(input(c, 'Scale'), 'abc');
    commit(input(c, 'Scale'), '');
    expect(applied).toEqual([
      [{ op: 'update_view', id: 'v1', patch: { scale: 0.4 } }],
      [{ op: 'update_view', id: 'v1', patch: { scale: null } }],
    ]);
    view.unmount();
  });

  it('a front view shows hidden lines and centerlines on unless set', () => {
    const { c, view } = setup(drawingState(), { kind: 'view', id: 'v1' });
    expect(checkbox(c, 'Hidden lines').checked).toBe(true);
    expect(checkbox(c, 'Centerlines & center marks').checked).toBe(true);
    view.unmount();
  });

  it('switching a tolerance from symmetric to deviation starts it at +0.1 / −0.1', () => {
    const state = drawingState();
    state.document.dimensions = [{ id: 'd1', view: 'v1', kind: 'horizontal', value: 100, refs: ['e1.start', 'e1.end'], tolerance: { type: 'symmetric', value: 0.2 } }];
    const { c, applied, view } = setup(state, { kind: 'dimension', id: 'd1', view: 'v1' });
    expect(c.textContent).toContain('horizontal · 100 mm');
    expect(c.textContent).toContain('Refs: e1.start, e1.end');
    choose(c.querySelector<HTMLSelectElement>('select[aria-label="Tolerance"]')!, 'deviation');
    expect(applied).toEqual([[{ op: 'update_dimension', id: 'd1', patch: { tolerance: { type: 'deviation', upper: 0.1, lower: -0.1 } } }]]);
    view.unmount();
  });

  it('a single sheet hides the Sheets group and the sheet section; the title block keeps empty titles and clears Company', () => {
    const { c, applied, view } = setup(drawingState());
    expect(c.textContent).not.toContain('Sheets');
    expect(c.textContent).not.toContain('This sheet');
    expect([...c.querySelectorAll('section button')].some((b) => b.textContent === 'Sheet')).toBe(true);
    expect(c.textContent).toContain('A3 landscape · 1:1 · first angle');
    expect(c.textContent).toContain('None — use Auto Dimension or Smart Dimension');
    commit(input(c, 'Title'), '');
    expect(titleBlockPatch('company', '')).toEqual({ company: null });
    expect(applied).toEqual([[{ op: 'update_title_block', patch: { title: '' } }]]);
    view.unmount();
  });

  it('the tree selects views and deletes by its buttons', () => {
    const { c, store, applied, view } = setup(drawingState());
    click([...c.querySelectorAll('[role="treeitem"]')].find((r) => r.textContent?.startsWith('Front'))!);
    expect(store.getState().drawingSelection).toEqual({ kind: 'view', id: 'v1' });
    click(c.querySelector('[aria-label="Delete Front"]')!);
    expect(applied).toEqual([[{ op: 'remove_view', id: 'v1' }]]);
    view.unmount();
  });

  it('ticking the mass column of a BOM table without columns adds it to the defaults with steel density', () => {
    const bom: AnnotationRecord = { id: 'a1', type: 'bom_table' };
    expect(bomColumnsPatch(bom, 'mass', true)).toEqual({ columns: ['item', 'name', 'quantity', 'mass'], density: 7.85 });
    expect(bomColumnsPatch({ ...bom, columns: ['item', 'name', 'quantity', 'file'], density: 2.7 }, 'mass', true)).toEqual({
      columns: ['item', 'name', 'quantity', 'file', 'mass'],
    });
    expect(bomColumnsPatch({ ...bom, columns: ['item', 'name', 'file'] }, 'file', false)).toEqual({ columns: ['item', 'name'] });
  });
});
