// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiStoreProvider } from '../../store/hooks';
import { UiStore } from '../../store/uiStore';
import { mount } from '../../ui/testing';
import { ToastStack } from './ToastStack';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup() {
  const store = new UiStore();
  const view = mount(
    <UiStoreProvider store={store}>
      <ToastStack />
    </UiStoreProvider>,
  );
  const titles = () => [...view.container.querySelectorAll('[data-testid=toast]')].map((t) => t.querySelector('.font-semibold')?.textContent);
  return { store, view, titles };
}

const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('ToastStack', () => {
  it('renders nothing without toasts; a fifth pushes the oldest off; an error stays 15 s; a repeat replaces its twin', () => {
    const { store, view, titles } = setup();
    expect(view.container.innerHTML).toBe('');
    act(() => {
      store.pushToast({ kind: 'error', title: 'e1' });
      for (const t of ['i2', 'i3', 'i4', 'i5']) store.pushToast({ kind: 'info', title: t });
    });
    expect(titles()).toEqual(['i2', 'i3', 'i4', 'i5']);
    act(() => {
      store.pushToast({ kind: 'error', title: 'e6', message: 'kept' });
    });
    pass(5000);
    expect(titles()).toEqual(['e6']);
    expect(view.container.querySelector('[role=alert]')?.textContent).toContain('kept');
    // The same failure again: one toast, its timer started afresh.
    pass(9000);
    act(() => {
      store.pushToast({ kind: 'error', title: 'e6', message: 'kept' });
      store.pushToast({ kind: 'error', title: 'e6', message: 'other' });
    });
    expect(titles()).toEqual(['e6', 'e6']);
    pass(14_000);
    expect(titles()).toEqual(['e6', 'e6']);
    pass(1000);
    expect(titles()).toEqual([]);
    act(() => {
      store.pushToast({ kind: 'error', title: 'e7' });
    });
    act(() => (view.container.querySelector('[aria-label="Dismiss notification"]') as HTMLElement).click());
    expect(titles()).toEqual([]);
    view.unmount();
  });

  it('a hovered warning waits; leaving gives it the full 9 s again', () => {
    const { store, view, titles } = setup();
    act(() => {
      store.pushToast({ kind: 'warning', title: 'w' });
    });
    const card = view.container.querySelector('[data-testid=toast]')!;
    pass(8000);
    act(() => card.dispatchEvent(new MouseEvent('pointerover', { bubbles: true })));
    pass(20_000);
    expect(titles()).toEqual(['w']);
    act(() => card.dispatchEvent(new MouseEvent('pointerout', { bubbles: true })));
    pass(4000);
    // Another toast coming does not give the first more time.
    act(() => {
      store.pushToast({ kind: 'warning', title: 'later' });
    });
    pass(4999);
    expect(titles()).toEqual(['w', 'later']);
    pass(1);
    expect(titles()).toEqual(['later']);
    view.unmount();
  });

  it('details unfold and hold the timer; an action dismisses and runs; an own time wins', () => {
    const { store, view, titles } = setup();
    let ran = 0;
    act(() => {
      store.pushToast({ kind: 'info', title: 'd', details: ['a', 'b', 'c'] });
      store.pushToast({ kind: 'success', title: 'act', action: { label: 'Undo', run: () => ran++ } });
      store.pushToast({ kind: 'info', title: 'quick', timeoutMs: 2500 });
    });
    const toggle = [...view.container.querySelectorAll('button')].find((b) => b.textContent === 'Show details (3)')!;
    act(() => toggle.click());
    expect(view.container.querySelectorAll('li')).toHaveLength(3);
    pass(2500);
    expect(titles()).toEqual(['d', 'act']);
    act(() => [...view.container.querySelectorAll('button')].find((b) => b.textContent === 'Undo')!.click());
    expect(ran).toBe(1);
    pass(10_000);
    expect(titles()).toEqual(['d']);
    view.unmount();
  });
});
