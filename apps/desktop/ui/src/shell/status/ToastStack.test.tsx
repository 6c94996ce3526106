import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { mount } from '../../ui/testing';
import { ToastStack } from './ToastStack';

describe('toast stack', () => {
  let unmount: () => void = () => undefined;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    unmount();
    vi.useRealTimers();
  });
  const titles = () => [...document.querySelectorAll('[data-testid="toast"]')].map((t) => t.querySelector('.font-semibold')?.textContent);
  const render = (store: UiStore) => {
    unmount = mount(
      <UiStoreProvider store={store}>
        <ToastStack />
      </UiStoreProvider>,
    ).unmount;
  };
  const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it('a fifth toast drops the oldest; errors stay; info goes after 5 s, warnings after 9 s', () => {
    const store = new UiStore();
    render(store);
    act(() => {
      store.pushToast({ kind: 'error', title: 'E1' });
      store.pushToast({ kind: 'info', title: 'I2' });
      store.pushToast({ kind: 'warning', title: 'W3' });
      store.pushToast({ kind: 'error', title: 'E4' });
    });
    act(() => void store.pushToast({ kind: 'success', title: 'S5' }));
    expect(titles()).toEqual(['I2', 'W3', 'E4', 'S5']);
    wait(5000);
    expect(titles()).toEqual(['W3', 'E4']);
    wait(4000);
    expect(titles()).toEqual(['E4']);
    wait(600_000);
    expect(titles()).toEqual(['E4']);
  });

  it('a warning hovered for 20 s gets 9 s anew when the pointer leaves; other toasts do not restart it', () => {
    const store = new UiStore();
    render(store);
    act(() => void store.pushToast({ kind: 'warning', title: 'W' }));
    const card = () => document.querySelector('[data-testid="toast"]')!;
    wait(3000);
    act(() => card().dispatchEvent(new MouseEvent('pointerover', { bubbles: true })));
    wait(20_000);
    act(() => card().dispatchEvent(new MouseEvent('pointerout', { bubbles: true })));
    wait(8000);
    expect(titles()).toEqual(['W']);
    wait(1000);
    expect(titles()).toEqual([]);
    // A toast arriving later does not give an earlier one more time.
    act(() => void store.pushToast({ kind: 'warning', title: 'A' }));
    wait(5000);
    act(() => void store.pushToast({ kind: 'info', title: 'B' }));
    wait(4000);
    expect(titles()).toEqual(['B']);
  });
});
