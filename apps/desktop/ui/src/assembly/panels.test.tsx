// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import { byLabel, click, mount } from '../ui/testing';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import type { AssemblyController } from './AssemblyController';
import { AssemblyContext } from './context';
import { MateEditor } from './MateEditor';
import { BomPanel, checkedText, InterferencePanel } from './panels';
import { assemblyState, controllerFixture } from './testing';

type Fixture = ReturnType<typeof controllerFixture>;
const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

function render(f: Fixture, node: React.ReactNode) {
  return mount(
    <UiStoreProvider store={f.store}>
      <AssemblyContext.Provider value={f.controller as AssemblyController}>{node}</AssemblyContext.Provider>
    </UiStoreProvider>,
  );
}

const deferred = () => {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
};

const bill = (mass: number) => ({ items: [{ item: 1, number: '1', name: 'Bolt', quantity: 4, source: 'step', path: '/p/b.step', volume: 1500, mass, components: ['c1'] }], totalComponents: 4, totalMass: mass * 4 });

describe('BOM panel', () => {
  it('drops a slow first reply, shows masses of all pieces, and "Computing…" after a failed bill', async () => {
    const replies: ReturnType<typeof deferred>[] = [];
    const f = controllerFixture({ assemblyBom: () => (replies.push(deferred()), replies.at(-1)!.promise) });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }]), null, true);
    const ui = render(f, <BomPanel modelId="m1" onClose={() => undefined} />);
    expect(ui.container.textContent).toContain('Computing…');
    const structure = byLabel<HTMLSelectElement>('BOM structure', ui.container);
    act(() => {
      structure.value = 'flat';
      structure.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(f.named('assemblyBom').map((c) => c.args.slice(2))).toEqual([['top'], ['flat']]);
    replies[1].resolve(bill(25));
    await flush();
    replies[0].resolve(bill(1));
    await flush();
    const rows = [...ui.container.querySelectorAll('tbody tr')].map((r) => [...r.querySelectorAll('td')].map((d) => d.textContent));
    expect(rows).toEqual([['1', 'Bolt STEP', '4', '1.50 cm³', '100 g']]);
    expect(ui.container.querySelector('tfoot')?.textContent).toContain('100 g');
    // A failed bill (the revision changed) leaves the panel without one.
    await act(async () => {
      await f.controller.takeState('m1', assemblyState([{ id: 'c1' }], { revision: 2 }), null, true);
    });
    replies[2].reject({ code: 'internal', message: 'boom' });
    await flush();
    expect(ui.container.textContent).toContain('Computing…');
    expect(f.store.getState().toasts.at(-1)).toMatchObject({ title: 'Bill of materials failed', message: 'boom' });
    ui.unmount();
  });
});

describe('interference panel', () => {
  it('colours the clashing bodies and puts the colours back when it closes', async () => {
    const f = controllerFixture({
      checkInterference: () => ({ pairs: [{ a: 'c1', b: 'c2', aName: 'Plate', bName: 'Block', volume: 500, depth: 5, bbox: { min: [0, 0, 0], max: [10, 10, 5] } }], checkedPairs: 1, ms: 3.4 }),
    });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }, { id: 'c2', x: 5 }, { id: 'c3', x: 50 }]), null, true);
    const before = ['c1', 'c2', 'c3'].map((c) => f.viewer.bodies.get(`m1/${c}/b0`)!.color);
    const engine = { ...f.viewer, fitBox: () => undefined } as unknown as ViewerEngine;
    const ui = render(f, <InterferencePanel modelId="m1" engine={engine} onClose={() => undefined} />);
    await flush();
    expect(ui.container.textContent).toContain('1 pair checked · 3 ms');
    expect(ui.container.textContent).toContain('Plate ↔ Block500.0 mm³ · 5.00 mm deep');
    expect(['c1', 'c2', 'c3'].map((c) => f.viewer.bodies.get(`m1/${c}/b0`)!.color)).toEqual(['#e5484d', '#e5484d', before[2]]);
    ui.unmount();
    expect(['c1', 'c2', 'c3'].map((c) => f.viewer.bodies.get(`m1/${c}/b0`)!.color)).toEqual(before);
    expect(checkedText(null)).toBe('Checking…');
    expect(checkedText({ pairs: [], checkedPairs: 3, ms: 12.6 })).toBe('3 pairs checked · 13 ms');
  });
});

describe('mate editor', () => {
  it('fills A and B from picks, asks for options once and preselects the first suggestion', async () => {
    const f = controllerFixture({ mateOptions: () => ({ types: ['concentric', 'coincident'], a: { kind: 'axis', surface: 'cylinder', radius: 4 }, b: { kind: 'axis', surface: 'cylinder', radius: 4.2 } }) });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }, { id: 'c2', x: 20 }]), null, true);
    const engine = { getFaceSample: (r: { bodyId: string }) => ({ point: r.bodyId === 'm1/c1/b0' ? [1, 2, 3] : [25, 2, 3], normal: [0, 0, 1], planar: true }), getEdgePolyline: () => null } as unknown as ViewerEngine;
    const ui = render(f, <MateEditor engine={engine} modelId="m1" />);
    act(() => f.store.setSelection([{ bodyId: 'm1/c1/b0', kind: 'face', id: 3 }]));
    act(() => f.store.setSelection([{ bodyId: 'm1/c1/b0', kind: 'face', id: 3 }, { bodyId: 'm1/c2/b0', kind: 'face', id: 1 }]));
    await flush();
    expect(f.named('mateOptions').map((c) => c.args)).toEqual([['m1', { component: 'c1', face: { near: [[1, 2, 3]] } }, { component: 'c2', face: { near: [[5, 2, 3]] } }]]);
    const radios = [...ui.container.querySelectorAll('[role="radio"]')].map((r) => [r.textContent, r.getAttribute('aria-checked')]);
    expect(radios.slice(0, 3)).toEqual([['Concentric', 'true'], ['Coincident', 'false'], ['Gear', 'false']]);
    expect(radios.map((r) => r[0])).not.toContain('Distance');
    expect(ui.container.textContent).toContain('Suggested for axis + axis: Concentric');
    expect(ui.container.textContent).toContain('C1 · face · cylinder · r 4.00 mm');
    // A third pick replaces the next slot in turn.
    act(() => f.store.setSelection([{ bodyId: 'm1/c2/b0', kind: 'face', id: 4 }]));
    await flush();
    expect(f.named('mateOptions')).toHaveLength(2);
    const add = [...ui.container.querySelectorAll('button')].find((b) => b.textContent === 'Add mate')!;
    expect(add.disabled).toBe(true);
    expect(ui.container.textContent).toContain('Pick entities on at least two different components.');
    click(byLabel('Clear A', ui.container));
    ui.unmount();
  });
});
