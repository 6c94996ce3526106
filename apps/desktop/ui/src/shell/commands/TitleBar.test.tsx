// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import type { ModelSummary } from '../../store/types';
import { UiStore } from '../../store/uiStore';
import { click, mount } from '../../ui/testing';
import { TitleBar } from './TitleBar';

const model = (modelId: string, name: string, more: Partial<ModelSummary> = {}): ModelSummary => ({
  modelId,
  name,
  sourcePath: `/m/${name}.lvcad`,
  units: 'mm',
  bodies: [],
  bbox: { min: [0, 0, 0], max: [1, 1, 1] },
  warnings: [],
  loadMs: 0,
  kind: 'part',
  ...more,
});

describe('title bar', () => {
  let unmount: () => void = () => undefined;
  afterEach(() => unmount());

  const render = (store: UiStore) => {
    const toggled: string[] = [];
    const m = mount(
      <UiStoreProvider store={store}>
        <TitleBar appName="Lumovessa" leftOpen rightOpen={false} onTogglePanel={(s) => toggled.push(s)} onOpenPalette={() => toggled.push('palette')} />
      </UiStoreProvider>,
    );
    unmount = m.unmount;
    return { bar: m.container.querySelector('header')!, toggled };
  };

  it('shows the active model, "+2" for three models and the open-models menu', () => {
    const store = new UiStore();
    store.addModel(model('a', 'Axle', { bodies: [{} as never] }));
    store.addModel(model('b', 'Bracket', { dirty: true, revision: 3 }));
    store.addModel(model('c', 'Cover', { sourcePath: '/in/cover.STP', kind: 'imported' }));
    store.setActiveModel('b');
    const { bar } = render(store);
    expect(bar.textContent).toContain('Lumovessa/Bracket+2•');
    expect(bar.querySelector('[aria-label="Unsaved changes"]')).not.toBeNull();
    click(bar.querySelector('[aria-label="Open models"]')!);
    const menu = document.querySelector('[role="menu"]')!;
    expect(menu.textContent).toContain('Open models');
    const items = [...menu.querySelectorAll('[role="menuitem"], [role="menuitemcheckbox"], button')].map((i) => i.textContent);
    expect(items.join('|')).toContain('Axle1 body');
    expect(items.join('|')).toContain('Bracket •0 bodies');
    click([...menu.querySelectorAll('button, [role^="menuitem"]')].find((i) => i.textContent?.startsWith('Cover'))!);
    expect(store.getState().activeModelId).toBe('c');
    expect(bar.textContent).toContain('Cover+2Imported');
    expect(bar.querySelector('[data-tip^="Imported from STP — read-only"]')).not.toBeNull();
  });

  it('toggles the panels and opens the palette', () => {
    const store = new UiStore();
    const { bar, toggled } = render(store);
    expect(bar.textContent).toBe('LumovessaSearch commands…Ctrl+K');
    click(bar.querySelector('[aria-label="Hide model browser"]')!);
    click(bar.querySelector('[aria-label="Show inspector"]')!);
    click(bar.querySelector('[aria-label="Search commands"]')!);
    expect(toggled).toEqual(['left', 'right', 'palette']);
  });
});
