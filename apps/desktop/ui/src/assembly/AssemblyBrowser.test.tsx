// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import { click, mount } from '../ui/testing';
import { AssemblyBrowser } from './AssemblyBrowser';
import type { AssemblyController } from './AssemblyController';
import { AssemblyContext } from './context';
import { assemblyState, controllerFixture } from './testing';

const ref = (component: string) => ({ component, face: { near: [[0, 0, 0]] } });

describe('assembly browser', () => {
  it('shows states, tooltips and counts, and changes components through the controller', async () => {
    const f = controllerFixture({ applyAssemblyOperations: () => assemblyState([{ id: 'c1', fixed: true }, { id: 'c2', x: 30, dof: 3 }], { revision: 3 }) });
    const st = assemblyState([{ id: 'c1', fixed: true }, { id: 'c2', x: 30, dof: 1 }, { id: 'c3', x: 60, status: 'error' }], {
      solve: { status: 'under_constrained', dof: 1, message: 'one left' },
      mates: [
        { id: 'm1', type: 'distance', a: ref('c2'), b: ref('c1'), value: 5 },
        { id: 'm2', type: 'distance', a: ref('c2'), b: ref('c1'), value: 5 },
      ],
      mateReports: [
        { id: 'm1', status: 'ok' },
        { id: 'm2', status: 'redundant', message: 'duplicates m1' },
      ],
    });
    st.report.components[2].message = 'cannot read /p/c3.lvcad';
    await f.controller.takeState('m1', st, null, true);
    const highlighted: string[][] = [];
    const ui = mount(
      <UiStoreProvider store={f.store}>
        <AssemblyContext.Provider value={f.controller as AssemblyController}>
          <AssemblyBrowser modelId="m1" onHighlight={(k) => highlighted.push(k)} onToggleBodies={() => undefined} onFitBodies={() => undefined} onInsert={() => undefined} onAddMate={() => undefined} />
        </AssemblyContext.Provider>
      </UiStoreProvider>,
    );
    const tip = (sel: string) => ui.container.querySelector(sel)?.getAttribute('data-tip');
    expect(ui.container.querySelector('[data-testid="solve-chip"]')?.textContent).toBe('Under defined · 1 DOF');
    expect(tip('[data-testid="solve-chip"]')).toBe('one left');
    expect([tip('[data-component="c1"]'), tip('[data-component="c2"]'), tip('[data-component="c3"]')]).toEqual(['c1 · fixed', 'c2 · 1 degree of freedom left', 'cannot read /p/c3.lvcad']);
    expect(ui.container.querySelector('[data-component="c2"]')?.textContent).toContain('(−1)');
    expect(ui.container.querySelector('[data-mate="m2"]')?.textContent).toContain('Distance 2');
    expect(ui.container.querySelector('[data-mate="m2"] [data-tip="duplicates m1"]')?.textContent).toBe('redundant');
    expect(tip('[data-mate="m1"]')).toBe('Distance · C2 ↔ C1 · 5 mm');
    expect(ui.container.querySelector('[data-testid="assembly-footer"]')?.textContent).toBe('3 components · 2 matesDOF 1');
    click(ui.container.querySelector('[data-mate="m1"]')!);
    expect(highlighted.at(-1)).toEqual(['m1/c2/b0', 'm1/c1/b0']);
    act(() => {
      ui.container.querySelector('[data-component="c2"]')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }));
    });
    expect(f.store.getState().selectedComponentId).toBe('c2');
    const fix = [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent?.includes('Fix (ground)'));
    await act(async () => {
      (fix as HTMLElement).click();
    });
    expect(f.named('applyAssemblyOperations').map((c) => c.args.slice(1))).toEqual([[[{ op: 'update_component', id: 'c2', patch: { fixed: true } }], { strict: true }]]);
    ui.unmount();
  });
});
