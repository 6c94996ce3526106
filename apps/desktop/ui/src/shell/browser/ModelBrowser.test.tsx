// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import { click, mount, typeInto } from '../../ui/testing';
import { filterModels, ModelBrowser, topologyRows } from './ModelBrowser';

const body = (bodyId: string, name: string, faceCount = 6) => ({
  bodyId, name, meshPath: '', bbox: { min: [0, 0, 0], max: [1, 1, 1] }, faceCount, edgeCount: 12, triangleCount: 12, volume: 1, exact: true,
}) as ModelSummary['bodies'][number];

const model = (modelId: string, name: string, bodies: ModelSummary['bodies']): ModelSummary => ({
  modelId, name, sourcePath: `/m/${name}.step`, units: 'mm', bodies, bbox: { min: [0, 0, 0], max: [1, 1, 1] }, warnings: [], loadMs: 1, kind: 'imported',
});

const faceIds = Uint32Array.from({ length: 1000 }, (_, i) => i + 1);
const engine = { getTopologyIds: () => ({ faceIds, edgeIds: new Uint32Array([7]) }), previewHover: () => undefined };

function setup(models: ModelSummary[]) {
  const store = new UiStore();
  for (const m of models) store.addModel(m);
  const selected: unknown[] = [];
  const noop = () => undefined;
  const view = mount(
    <UiStoreProvider store={store}>
      <ModelBrowser
        engine={engine as never}
        onSelect={(refs, additive) => selected.push([refs, additive])}
        onFitBody={noop}
        onToggleBody={noop}
        onCloseModel={noop}
        onActivateModel={(id) => store.setActiveModel(id)}
      />
    </UiStoreProvider>,
  );
  const text = () => view.container.textContent ?? '';
  return { store, view, selected, text };
}

describe('ModelBrowser', () => {
  it('filters: a model name match keeps all its bodies; body matches keep only those; no match says so', () => {
    const models = [model('m1', 'Gearbox', [body('b1', 'Shaft'), body('b2', 'Housing')]), model('m2', 'Frame', [body('b1', 'Gear cover'), body('b2', 'Rail')])];
    const f = filterModels(models, '  GEAR ');
    expect(f.map((x) => [x.model.name, x.bodies.map((b) => b.name)])).toEqual([['Gearbox', ['Shaft', 'Housing']], ['Frame', ['Gear cover']]]);
    expect(filterModels(models, 'zz')).toEqual([]);
    expect(filterModels(models, '').map((x) => x.bodies.length)).toEqual([2, 2]);
  });

  it('shows the empty texts, the footer, bold only with two models, and "No bodies match"', () => {
    const empty = setup([]);
    expect(empty.text()).toContain('No model open.Open a STEP file to see its bodies here.');
    empty.view.unmount();
    const { view, text, store } = setup([model('m1', 'A', [body('b1', 'One')]), model('m2', 'B', [body('b1', 'Two', 4)])]);
    const rows = () => [...view.container.querySelectorAll('[data-testid=model-row]')];
    expect(rows().map((r) => r.className.includes('font-semibold'))).toEqual([false, true]);
    expect(view.container.querySelector('[data-testid=browser-footer]')?.textContent).toBe('2 bodies10 faces');
    act(() => store.removeModel('m1'));
    expect(rows().map((r) => r.className.includes('font-semibold'))).toEqual([false]);
    typeInto(view.container.querySelector('input[aria-label="Filter bodies"]') as HTMLInputElement, 'zz');
    expect(text()).toContain('No bodies match “zz”.');
    view.unmount();
  });

  it('a body of 1,000 faces lists its first 300 face ids, then "+700 more"', () => {
    const { view, selected } = setup([model('m1', 'Big', [body('b1', 'Block', 1000)])]);
    click(view.container.querySelector('button[aria-label="Expand"]')!);
    const faces = [...view.container.querySelectorAll('[role=treeitem]')].find((e) => e.textContent?.startsWith('Faces'))!;
    expect(faces.textContent).toBe('Faces1,000');
    click(faces);
    const entries = [...view.container.querySelectorAll('[role=group][aria-label=Faces] [role=group] [role=treeitem]')];
    expect(entries).toHaveLength(300);
    expect(entries[0].textContent).toBe('Face 1');
    expect(entries[299].textContent).toBe('Face 300');
    expect(view.container.textContent).toContain('+700 more');
    click(entries[4]);
    expect(selected).toEqual([[[{ bodyId: 'm1/b1', kind: 'face', id: 5 }], false]]);
    expect(topologyRows(new Uint32Array(3))).toEqual({ shown: [0, 0, 0], more: 0 });
    view.unmount();
  });

  it('a selected face marks its body "Contains selection"; the whole body selected hides the dot', () => {
    const { view, store } = setup([model('m1', 'A', [body('b1', 'One'), body('b2', 'Two')])]);
    const dots = () => view.container.querySelectorAll('[aria-label="Contains selection"]').length;
    const selectedRows = () => [...view.container.querySelectorAll('[data-testid=body-row]')].map((r) => r.getAttribute('aria-selected'));
    act(() => store.setSelection([{ bodyId: 'm1/b1', kind: 'face', id: 3 }]));
    expect([dots(), ...selectedRows()]).toEqual([1, 'false', 'false']);
    act(() => store.setSelection([{ bodyId: 'm1/b1', kind: 'face', id: 3 }, { bodyId: 'm1/b1', kind: 'body' }]));
    expect([dots(), ...selectedRows()]).toEqual([0, 'true', 'false']);
    view.unmount();
  });

  it('renders the rows near the scrolled window of a long list, the rest as space of their height', () => {
    const bodies = Array.from({ length: 500 }, (_, i) => body(`b${i}`, `Body ${i}`));
    const { view } = setup([model('m1', 'Boxes', bodies)]);
    const tree = view.container.querySelector('[data-testid=model-tree]') as HTMLElement;
    const rows = () => [...view.container.querySelectorAll('[data-testid=body-row]')].map((r) => r.textContent);
    const spaces = () => [...tree.children].filter((c) => c.getAttribute('role') === 'none' && c.childElementCount === 0).map((c) => (c as HTMLElement).style.height);
    // Unmeasured: a window of 1,200 px and 480 px beyond it, rows of 24 px
    // (the model heading takes the first).
    expect(rows()).toHaveLength(69);
    expect(rows()[0]).toBe('Body 0');
    expect(spaces()).toEqual([`${(500 - 69) * 24}px`]);
    expect(view.container.querySelector('[data-testid=browser-footer]')?.textContent).toBe('500 bodies3,000 faces');
    // An unfolded body takes the rows of its two groups.
    click(view.container.querySelector('button[aria-label="Expand"]')!);
    expect(rows()).toHaveLength(67);
    typeInto(view.container.querySelector('input[aria-label="Filter bodies"]') as HTMLInputElement, 'body 49');
    expect(rows()).toEqual(['Body 49', ...Array.from({ length: 10 }, (_, i) => `Body ${490 + i}`)]);
    expect(spaces()).toEqual([]);
    view.unmount();
  });
});
