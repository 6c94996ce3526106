// @vitest-environment jsdom
import { act, useLayoutEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { evaluateParameters } from '../expr/expr';
import { UiStoreProvider } from '../store/hooks';
import { UiStore } from '../store/uiStore';
import { ConfirmCorner, ConfirmTargetStore, useConfirmTarget } from './ConfirmCorner';
import { ExpressionField, ParameterEnvironmentProvider, VectorField } from './ExpressionField';
import { KeymapEditor } from './KeymapEditor';
import { placeMenu, PopupMenu } from './PopupMenu';

import { byLabel, click, key, mount, typeInto } from './testing';
import { TooltipLayer } from './Tooltip';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('ExpressionField', () => {
  function field(units: 'mm' | 'in', initial?: number | string, params: { name: string; value: number | string; unit?: string }[] = []) {
    const store = new UiStore({ prefs: { units } });
    const changes: unknown[] = [];
    const env = { params, ...evaluateParameters(params) };
    const m = mount(
      <UiStoreProvider store={store}>
        <ParameterEnvironmentProvider value={env}>
          <ExpressionField label="Depth" value={initial} onChange={(v) => changes.push(v)} />
        </ParameterEnvironmentProvider>
      </UiStoreProvider>,
    );
    return { ...m, store, changes, input: byLabel<HTMLInputElement>('Depth', m.container) };
  }

  it.each([
    ['2', 50.8],
    ['10 mm', 10],
    ['1 ft', 304.8],
    ['width/2', 'width/2'],
  ])('in inch display, typing %j stores %j', (text, stored) => {
    const f = field('in');
    typeInto(f.input, text);
    expect(f.changes.at(-1)).toEqual(stored);
  });

  it('shows a stored length in the display unit, errors in words, the computed value in inches', () => {
    const f = field('in', 25.4, [{ name: 'width', value: 101.6, unit: 'mm' }]);
    expect(f.input.value).toBe('1');
    expect(f.container.textContent).toContain('in');
    typeInto(f.input, '3 yd');
    expect(f.container.querySelector('[role=alert]')?.textContent).toBe('Unknown unit "yd" (use mm, cm, m, in or ft)');
    expect(f.input.getAttribute('aria-invalid')).toBe('true');
    typeInto(f.input, 'width/2');
    expect(f.container.textContent).toContain('= 2 in');
    typeInto(f.input, '');
    expect(f.container.querySelector('[role=alert]')?.textContent).toBe('Value required');
    expect(f.changes.at(-1)).toBe('');
  });

  it('a parameter on a cycle is named as having an error; the display unit follows the store', () => {
    const f = field('mm', 'a*2', [
      { name: 'a', value: 'b' },
      { name: 'b', value: 'a' },
    ]);
    expect(f.container.querySelector('[role=alert]')?.textContent).toBe('Parameter "a" has an error');
    const g = field('mm', 50.8);
    expect(g.input.value).toBe('50.8');
    act(() => g.store.setPrefs({ units: 'in' }));
    expect(g.input.value).toBe('2');
  });
  it('a value set from outside is in the text of the render that shows it, focused or not', () => {
    // What the page shows beside the field (here its own layout effect)
    // reads the field's text in the same commit as the new value.
    const seen: string[] = [];
    function Shown({ value }: { value: number }) {
      useLayoutEffect(() => {
        seen.push(byLabel<HTMLInputElement>('Point u').value);
      });
      return <ExpressionField label="Point u" value={value} onChange={() => undefined} />;
    }
    const m = mount(<Shown value={38} />);
    act(() => m.root.render(<Shown value={10.12} />));
    act(() => byLabel<HTMLInputElement>('Point u').focus());
    act(() => m.root.render(<Shown value={7.5} />));
    expect(seen).toEqual(['38', '10.12', '7.5']);
    // Typed text that means the value stays as typed.
    typeInto(byLabel<HTMLInputElement>('Point u'), '7.50');
    act(() => m.root.render(<Shown value={7.5} />));
    expect(seen.at(-1)).toBe('7.50');
  });

  it('renders a value that is not a number, and follows the value after it', () => {
    // A value compared by !== is new at every render when it is NaN: the
    // field's text would be set during every render without end.
    const m = mount(<ExpressionField label="Point u" value={Number.NaN} onChange={() => undefined} />);
    act(() => m.root.render(<ExpressionField label="Point u" value={Number.NaN} onChange={() => undefined} />));
    act(() => m.root.render(<ExpressionField label="Point u" value={4} onChange={() => undefined} />));
    expect(byLabel<HTMLInputElement>('Point u').value).toBe('4');
  });
});

describe('VectorField', () => {
  it('builds the vector from the changed axis and the others, none when all are empty', () => {
    const changes: unknown[] = [];
    mount(<VectorField label="Direction" value={[1, undefined, 3]} optional unit="" onChange={(v) => changes.push(v)} />);
    typeInto(byLabel<HTMLInputElement>('Direction Y'), '2');
    expect(changes.at(-1)).toEqual([1, 2, 3]);
    const empty: unknown[] = [];
    document.body.innerHTML = '';
    mount(<VectorField label="Direction" value={[undefined, undefined, 5]} optional unit="" onChange={(v) => empty.push(v)} />);
    typeInto(byLabel<HTMLInputElement>('Direction Z'), '');
    expect(empty.at(-1)).toBeUndefined();
  });
});

describe('PopupMenu', () => {
  it('at the bottom right of the window a menu opens up and to the left of the point', () => {
    expect(placeMenu({ x: 1250, y: 780 }, { width: 200, height: 150 }, { width: 1280, height: 800 })).toEqual({ left: 1050, top: 630 });
    expect(placeMenu({ x: 10, y: 10 }, { width: 200, height: 150 }, { width: 1280, height: 800 })).toEqual({ left: 10, top: 10 });
    expect(placeMenu({ x: 100, y: 100 }, { width: 200, height: 150 }, { width: 150, height: 120 })).toEqual({ left: 4, top: 4 });
  });

  it.each([
    ['bottom-start', { left: 100, top: 134 }],
    ['bottom-end', { left: 0, top: 134 }],
    ['bottom', { left: 50, top: 134 }],
    ['top-start', { left: 100, top: 6 }],
  ])('below a button, %s places it at %j', (placement, pos) => {
    expect(placeMenu({ left: 100, top: 110, right: 200, bottom: 130 }, { width: 200, height: 100 }, { width: 1280, height: 800 }, placement)).toEqual({
      left: Math.max(4, pos.left),
      top: pos.top,
    });
  });

  it('arrows move over enabled items with wrapping; Enter closes first, then runs', () => {
    const order: string[] = [];
    const onClose = vi.fn(() => order.push('close'));
    mount(
      <PopupMenu
        anchor={{ x: 10, y: 10 }}
        onClose={onClose}
        items={[
          { kind: 'label', label: 'Edit' },
          { id: 'a', label: 'Alpha', onSelect: () => order.push('a') },
          { id: 'b', label: 'Beta', disabled: true },
          { kind: 'separator' },
          { id: 'c', label: 'Gamma', checked: true, onSelect: () => order.push('c') },
        ]}
      />,
    );
    const menu = document.querySelector('[role=menu]')!;
    expect(document.activeElement).toBe(menu);
    key(menu, { key: 'ArrowUp' });
    key(menu, { key: 'ArrowDown' });
    key(menu, { key: 'ArrowDown' });
    key(menu, { key: 'Enter' });
    expect(order).toEqual(['close', 'c']);
    expect(document.querySelectorAll('[role=menuitemcheckbox]')).toHaveLength(1);
    // The check column runs through every item once one item has a check.
    expect(document.querySelector('[role=menuitem]')?.children).toHaveLength(2);
  });
});

describe('tooltips', () => {
  it('show after 550 ms, at once for the next button within 400 ms, and go with their element', async () => {
    vi.useFakeTimers();
    try {
      const scope = document.createElement('div');
      scope.innerHTML = '<button data-tip="First" data-tip-kbd="Mod+S">1</button><button data-tip="Second" data-tip-note="more">2</button>';
      document.body.appendChild(scope);
      mount(<TooltipLayer scope={scope} />);
      const [one, two] = [...scope.querySelectorAll('button')];
      const over = (el: Element, related?: Element) =>
        act(() => {
          if (related) related.dispatchEvent(new MouseEvent('pointerout', { bubbles: true, relatedTarget: el }));
          el.dispatchEvent(new MouseEvent('pointerover', { bubbles: true }));
        });
      over(one);
      act(() => vi.advanceTimersByTime(500));
      expect(document.querySelector('[role=tooltip]')).toBeNull();
      act(() => vi.advanceTimersByTime(60));
      expect(document.querySelector('[role=tooltip]')?.textContent).toContain('First');
      over(two, one);
      expect(document.querySelector('[role=tooltip]')?.textContent).toBe('Secondmore');
      act(() => window.dispatchEvent(new KeyboardEvent('keydown')));
      expect(document.querySelector('[role=tooltip]')).toBeNull();
      // The element under a resting pointer taken out of the page takes its
      // tooltip with it (no pointerout comes).
      over(one, two);
      act(() => vi.advanceTimersByTime(600));
      expect(document.querySelector('[role=tooltip]')?.textContent).toContain('First');
      await act(async () => {
        one.remove();
        await Promise.resolve();
      });
      expect(document.querySelector('[role=tooltip]')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the confirmation corner', () => {
  it('holds one target; a clear from an older target does nothing', () => {
    const store = new ConfirmTargetStore();
    const a = { label: 'Extrude', ok: vi.fn(), cancel: vi.fn() };
    const clearA = store.set(a);
    store.moveTo({ x: 300, y: 300 });
    store.set({ ...a });
    expect(store.get().anchor).toEqual({ x: 300, y: 300 });
    const b = { label: 'Sketch', kind: 'sketch' as const, ok: vi.fn(), cancel: vi.fn() };
    const clearB = store.set(b);
    expect(store.get().anchor).toBeNull();
    clearA();
    expect(store.get().target).toBe(b);
    clearB();
    expect(store.get().target).toBeNull();
  });

  it('shows the labels of a sketch and runs its newest callbacks', () => {
    const store = new ConfirmTargetStore();
    const ok = vi.fn();
    function Editor({ busy }: { busy: boolean }) {
      useConfirmTarget({ label: 'Sketch 1', kind: 'sketch', busy, ok, cancel: () => undefined }, store);
      return null;
    }
    const m = mount(
      <>
        <Editor busy />
        <ConfirmCorner store={store} />
      </>,
    );
    const okButton = byLabel<HTMLButtonElement>('Exit sketch (save) — Sketch 1');
    expect(okButton.disabled).toBe(true);
    byLabel('Exit sketch without saving');
    act(() =>
      m.root.render(
        <>
          <Editor busy={false} />
          <ConfirmCorner store={store} />
        </>,
      ),
    );
    click(byLabel('Exit sketch (save) — Sketch 1'));
    expect(ok).toHaveBeenCalledTimes(1);
    m.unmount();
    expect(store.get().target).toBeNull();
  });
});

describe('the keymap editor', () => {
  const commands = [
    { id: 'part.save', title: 'Save', group: 'File' },
    { id: 'help.about', title: 'About…', group: 'Help' },
    { id: 'nav.x', title: 'Hidden', group: 'Nav' },
    { id: 'part.save', title: 'Save', group: 'File' },
  ];

  function capture(title: string, init: KeyboardEventInit) {
    click(byLabel(`Add shortcut for ${title}`));
    key(byLabel('Press the new shortcut'), init);
  }

  it('asks before taking a key in use; Keep both leaves both and the banner lists the chord', () => {
    const store = new UiStore();
    mount(
      <UiStoreProvider store={store}>
        <KeymapEditor commands={commands} mac={false} />
      </UiStoreProvider>,
    );
    expect(document.querySelectorAll('li[data-command]')).toHaveLength(2);
    capture('About', { key: 's', code: 'KeyS', ctrlKey: true });
    expect(document.querySelector('[role=alert]')?.textContent).toContain('Ctrl+S is already used by “Save”, “drawing.save”.');
    click([...document.querySelectorAll('button')].find((b) => b.textContent === 'Keep both')!);
    expect(store.getState().prefs.keymap.overrides).toEqual({ 'help.about': ['Mod+S'] });
    expect(document.body.textContent).toContain('Ctrl+S runs the first enabled of: drawing.save, About, Save');
    click(byLabel('Reset About to no keys'));
    expect(store.getState().prefs.keymap.overrides).toEqual({});
  });

  it('refuses reserved chords, reassigns on request, filters by the search', () => {
    const store = new UiStore();
    mount(
      <UiStoreProvider store={store}>
        <KeymapEditor commands={commands} mac={false} />
      </UiStoreProvider>,
    );
    capture('About', { key: 'F4', code: 'F4', altKey: true });
    expect(document.querySelector('[role=alert]')?.textContent).toBe('Alt+F4 is reserved by the system and cannot be used.');
    capture('About', { key: 's', code: 'KeyS', ctrlKey: true });
    click([...document.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Reassign'))!);
    expect(store.getState().prefs.keymap.overrides).toEqual({ 'help.about': ['Mod+S'], 'part.save': [], 'drawing.save': [] });
    typeInto(byLabel<HTMLInputElement>('Search commands or keys'), 'zzz');
    expect(document.body.textContent).toContain('No commands match “zzz”.');
  });
});
