// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { click, mount, typeInto } from '../../ui/testing';
import { customDensityOf, nearestTransition, SettingsDialog, wheelHint } from './SettingsDialog';

describe('settings dialog', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());
  const dialog = () => document.querySelector('[role="dialog"]')!;
  const render = (store: UiStore, props: Parameters<typeof SettingsDialog>[0]) => {
    unmount = mount(
      <UiStoreProvider store={store}>
        <SettingsDialog {...props} />
      </UiStoreProvider>,
    ).unmount;
  };

  it('opens General when the Keyboard tab is asked for without a command list', () => {
    render(new UiStore(), { tab: 'keyboard', onClose: () => undefined });
    const tabs = [...dialog().querySelectorAll('[role="tab"]')];
    expect(tabs.map((t) => t.textContent)).toEqual(['General', 'Mouse & view']);
    expect(dialog().querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe('General');
    unmount();
    render(new UiStore(), { tab: 'keyboard', commands: [{ id: 'view.fit', title: 'Zoom to fit', group: 'View' }], onClose: () => undefined });
    expect(dialog().querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe('Keyboard');
  });

  it('writes each control into the preferences at once; a custom density only when valid', () => {
    const store = new UiStore();
    render(store, { onClose: () => undefined });
    click([...dialog().querySelectorAll('[aria-label="Display units"] button')].find((b) => b.textContent === 'in')!);
    expect(store.getState().prefs.units).toBe('in');
    expect(dialog().textContent).toContain('example: 25.4 mm = 1 in.');
    click([...dialog().querySelectorAll('[aria-label="Theme"] button')].find((b) => b.textContent === 'Dark')!);
    expect(store.getState().prefs.theme).toBe('dark');
    const material = dialog().querySelector<HTMLSelectElement>('select[aria-label="Default material"]')!;
    expect([...material.options].map((o) => o.textContent)[0]).toBe('Steel (carbon) · 7.85 g/cm³');
    act(() => store.setPrefs({ material: 'custom' }));
    const field = dialog().querySelector<HTMLInputElement>('input[aria-label="Custom density"]')!;
    for (const [text, expected] of [['0', 1], ['30', 1], ['abc', 1], ['2.5', 2.5], ['25', 25]] as const) {
      typeInto(field, text);
      expect(store.getState().prefs.customDensity, text).toBe(expected);
    }
    expect(field.value).toBe('25');
    expect([...dialog().querySelector<HTMLSelectElement>('select[aria-label="Recovery snapshots"]')!.options].map((o) => o.textContent)).toEqual([
      'Off', 'Every 15 s', 'Every 30 s', 'Every 1 min', 'Every 2 min', 'Every 5 min', 'Every 10 min',
    ]);
  });

  it('mouse tab: hints follow the preset; transitions show the nearest choice', () => {
    expect(wheelHint('solidworks')).toBe('Zoom centres on the pointer. Classic default: rolling the wheel forward zooms out; this option reverses it.');
    expect(wheelHint('onshape')).toContain('Right-drag orbit default: rolling the wheel forward zooms in;');
    expect(nearestTransition(0.3)).toBe(0.2);
    expect(nearestTransition(1.5)).toBe(0.8);
    expect([customDensityOf(' 7 '), customDensityOf(''), customDensityOf('Infinity')]).toEqual([7, null, null]);
    const store = new UiStore({ prefs: { navPreset: 'fusion' } });
    render(store, { tab: 'mouse', onClose: () => undefined });
    expect(dialog().textContent).toContain('Rotate: Shift+middle · Pan: middle · Zoom: wheel');
  });
});
