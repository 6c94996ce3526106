// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { MeasureContext, type MeasureFunction, type MeasureReply } from '../../analysis/measure';
import { UiStoreProvider } from '../../store/hooks';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import { click, mount } from '../../ui/testing';
import { importWarningsToast, loadedMessage } from '../layout/modelLoading';
import { copyMeasure, copyNumber, densityText, InspectorPanel, massFacts, normalText } from './InspectorPanel';

type Body = ModelSummary['bodies'][number];
const body = (bodyId: string, extra: Partial<Body> = {}) =>
  ({ bodyId, name: bodyId.toUpperCase(), meshPath: '', bbox: { min: [0, 0, 0], max: [1, 1, 1] }, faceCount: 6, edgeCount: 12, triangleCount: 12, volume: 1000, exact: true, ...extra }) as Body;

const imported = (bodies: Body[]): ModelSummary => ({
  modelId: 'm1', name: 'Import', sourcePath: '/m/import.step', units: 'mm', bodies, bbox: { min: [0, 0, 0], max: [10, 20, 30] }, warnings: [], loadMs: 12, kind: 'imported',
});

describe('InspectorPanel', () => {
  it('says there is nothing to inspect without a model', () => {
    const view = mount(
      <UiStoreProvider store={new UiStore()}>
        <InspectorPanel engine={null} />
      </UiStoreProvider>,
    );
    expect(view.container.textContent).toContain('Nothing to inspect yet.Open a model to see its properties.');
    view.unmount();
  });

  it('an imported model follows the material choice and names a body without a volume in the singular; units in inches', () => {
    const store = new UiStore();
    store.addModel(imported([body('b1'), body('b2', { volume: null })]));
    const view = mount(
      <UiStoreProvider store={store}>
        <InspectorPanel engine={null} kernelName="Lumovessa kernel" />
      </UiStoreProvider>,
    );
    const text = () => view.container.textContent ?? '';
    expect(text()).toContain('1 body has no closed volume (excluded).');
    expect(text()).toContain('Density7.85 g/cm³');
    expect(text()).toContain('Mass7.85 g');
    expect(text()).toContain('UnitsMillimeters (mm)');
    expect(text()).toContain('No import warnings.');
    act(() => store.setPrefs({ units: 'in' }));
    expect(text()).toContain('Unitsmm · shown in inches (in)');
    view.unmount();
  });
});

describe('mass facts', () => {
  it('from the back end when every body has material, mass and volume; mixed materials by total mass over volume', () => {
    const steel = { name: 'Steel', density: 7.85 };
    const alu = { name: 'Aluminum', density: 2.7 };
    const same = massFacts([body('a', { material: steel, mass: 7.85 }), body('b', { material: steel, mass: 7.85 })], 1);
    expect([same.material, same.density, same.mass, same.volume, same.fromBackEnd]).toEqual(['Steel', 7.85, 15.7, 2000, true]);
    const mixed = massFacts([body('a', { material: steel, mass: 7.85 }), body('b', { material: alu, mass: 2.7 })], 1);
    expect([mixed.material, densityText(mixed.density!)]).toEqual(['Mixed', '5.275 g/cm³']);
    const computed = massFacts([body('a', { material: steel, mass: 7.85 }), body('b')], 2);
    expect([computed.fromBackEnd, computed.mass, computed.missingVolumes]).toEqual([false, 4, 0]);
  });
});

describe('load texts', () => {
  it('status line and import warnings', () => {
    expect([loadedMessage('a', 1), loadedMessage('a', 2), loadedMessage('asm', 1, true)]).toEqual(['Loaded a (1 body)', 'Loaded a (2 bodies)', 'Loaded asm (1 component body)']);
    expect(importWarningsToast({ name: 'p', warnings: [] })).toBeNull();
    expect(importWarningsToast({ name: 'p', warnings: ['w1'] })).toEqual({ kind: 'warning', title: 'Imported with 1 warning', message: 'p: w1' });
    expect(importWarningsToast({ name: 'p', warnings: ['w1', 'w2'] })).toEqual({ kind: 'warning', title: 'Imported with 2 warnings', message: 'p: w1, …', details: ['w1', 'w2'] });
  });
});

describe('inspector geometry, box and copies', () => {
  const faceEngine = { getEntityInfo: (r: { kind: string }) => (r.kind === 'face' ? { area: 99.5, triangleCount: 2 } : { area: 600, triangleCount: 12 }), on: () => () => {} };
  const reply = (id: number): MeasureReply => ({ exact: true, a: { kind: 'face', id, geometry: 'plane', area: 100, normal: [-1e-14, 0, 1] } });

  it('shows the exact measurement of the one selected face only once it answers for that face, and copies values in the display unit', async () => {
    const pending = new Map<number, (r: MeasureReply) => void>();
    const measure: MeasureFunction = (sel) => new Promise((resolve) => pending.set(sel[0].id!, resolve));
    const writes: string[] = [];
    let refuse = false;
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: vi.fn((t: string) => (refuse ? Promise.reject(new Error('denied')) : (writes.push(t), Promise.resolve()))) },
    });
    const store = new UiStore();
    store.addModel(imported([body('b1', { bbox: { min: [0, -5, 1], max: [10, 15, 31] } })]));
    store.setSelection([{ bodyId: 'm1/b1', kind: 'face', id: 3 }]);
    const view = mount(
      <UiStoreProvider store={store}>
        <MeasureContext.Provider value={measure}>
          <InspectorPanel engine={faceEngine as never} />
        </MeasureContext.Provider>
      </UiStoreProvider>,
    );
    const text = () => view.container.textContent ?? '';
    expect(text()).toContain('Geometrydisplay mesh');
    expect(text()).toContain('Area99.5 mm²');
    await act(async () => pending.get(3)!(reply(3)));
    expect(text()).toContain('Geometryexact');
    expect(text()).toContain('Area100 mm²');
    expect(text()).toContain('Surfaceplane');
    expect(text()).toContain('Normal0.000, 0.000, 1.000');
    // Another face: the first face's answer is not shown for it.
    act(() => store.setSelection([{ bodyId: 'm1/b1', kind: 'face', id: 4 }]));
    expect(text()).toContain('Geometrydisplay mesh');
    expect(text()).not.toContain('Surfaceplane');

    const copy = (label: string) => view.container.querySelector(`button[aria-label="Copy ${label}"]`)!;
    await act(async () => click(copy('Area')));
    expect(copy('Area').getAttribute('data-tip')).toBe('Copied');
    await act(async () => click(copy('Extents')));
    act(() => store.setPrefs({ units: 'cm' }));
    await act(async () => click(copy('Area')));
    expect(writes).toEqual(['99.5 mm²', '10 x 20 x 30 mm', '0.995 cm²']);
    refuse = true;
    await act(async () => click(copy('Face id')));
    expect(writes).toHaveLength(3);

    // The box of the selected body: min, max and size per axis.
    const rows = [...view.container.querySelectorAll('[data-testid="bbox-table"] tbody tr')].map((r) => [...r.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ['X', '0', '1', '1'],
      ['Y', '-0.5', '1.5', '2'],
      ['Z', '0.1', '3.1', '3'],
    ]);
    expect(text()).toContain('Extents1 × 2 × 3 cm');
    view.unmount();
  });

  it('reads the selected faces\' display-mesh area again when the viewer takes a rebuilt body', () => {
    // The store has the rebuilt model first; the viewer's mesh follows.
    let area = 40;
    const listeners = new Set<() => void>();
    const engine = {
      getEntityInfo: () => ({ area, triangleCount: 2 }),
      on: (name: string, l: () => void) => {
        if (name !== 'bodieschange') return () => {};
        listeners.add(l);
        return () => listeners.delete(l);
      },
    };
    const store = new UiStore();
    store.addModel(imported([body('b1')]));
    store.setSelection([
      { bodyId: 'm1/b1', kind: 'face', id: 3 },
      { bodyId: 'm1/b1', kind: 'face', id: 4 },
    ]);
    const view = mount(
      <UiStoreProvider store={store}>
        <InspectorPanel engine={engine as never} />
      </UiStoreProvider>,
    );
    const text = () => view.container.textContent ?? '';
    expect(text()).toContain('Area (2 faces)80 mm²');
    area = 45;
    act(() => listeners.forEach((l) => l()));
    expect(text()).toContain('Area (2 faces)90 mm²');
    view.unmount();
    expect(listeners.size).toBe(0);
  });

  it('copied forms and the normal text', () => {
    const cases: [number, 1 | 2 | 3, 'mm' | 'cm' | 'in', number, string][] = [
      [12.3456789, 1, 'mm', 2, '12.3457 mm'],
      [25.4, 1, 'in', 2, '1 in'],
      [1000, 3, 'cm', 2, '1 cm³'],
      [1 / 3, 1, 'mm', 7, '0.33333333 mm'],
      [-1e-9, 2, 'mm', 2, '0 mm²'],
    ];
    for (const [v, power, unit, decimals, expected] of cases) expect(copyMeasure(v, power, { unit, decimals })).toBe(expected);
    expect([copyNumber(1234.56789012), copyNumber(7)]).toEqual(['1234.56789', '7']);
    expect(normalText([4e-13, -4e-13, -1])).toBe('0.000, 0.000, -1.000');
  });
});
