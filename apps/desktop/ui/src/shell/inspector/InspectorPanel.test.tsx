import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import { mount } from '../../ui/testing';
import { importWarningsToast, loadedMessage } from '../layout/modelLoading';
import { densityText, InspectorPanel, massFacts } from './InspectorPanel';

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
