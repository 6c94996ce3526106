// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { resolveKeymap } from '../../store/keymap';
import { byLabel, click, mount, typeInto } from '../../ui/testing';
import { basePlaneFrame } from '../geometry';
import type { SketchSessionValue } from '../session';
import { SketchEditor } from '../SketchEditor';
import type { SketchEdit, SketchEntity, SketchRequest, SolveOutcome, SolveReport } from '../types';
import { baseFrame, mirrorEdit, planeWithBase, planeWithOffset, readNumberField, selectionCentre, sketchStatus } from './panelModel';
import { SketchPanel } from './SketchPanel';

const report = (patch: Partial<SolveReport>): SolveReport => ({ status: 'under_constrained', solved: true, dof: 4, redundant: [], conflicting: [], underConstrained: [], ...patch });
const line = (id: string, start: [number, number], end: [number, number], construction = false): SketchEntity => ({ id, type: 'line', start, end, ...(construction ? { construction } : {}) });

describe('verdict', () => {
  const entities = [line('l1', [0, 0], [1, 0])];
  it.each([
    [[], null, 'Empty sketch — pick a tool (L, R, C, A)'],
    [entities, null, 'Solving…'],
    [entities, report({ status: 'over_constrained' }), 'Over defined (redundant relations)'],
    [entities, report({ status: 'fully_constrained', dof: 0 }), 'Fully defined'],
    [entities, report({ dof: 7 }), 'Under defined · 7 DOF'],
    [entities, report({ status: 'failed', solved: false }), 'Over defined — cannot be solved'],
  ] as const)('%j with %j reads %s', (ents, r, label) => {
    expect(sketchStatus({ content: { entities: [...ents], constraints: [], dimensions: [] }, report: r }).label).toBe(label);
  });

  it('reads "Solving…" while the first shape waits for the solver', () => {
    const empty = { content: { entities: [], constraints: [], dimensions: [] }, report: report({ status: 'fully_constrained', dof: 0 }) };
    expect(sketchStatus(empty, { entities, constraints: [], dimensions: [] }).label).toBe('Solving…');
    expect(sketchStatus(empty, null).label).toBe('Empty sketch — pick a tool (L, R, C, A)');
  });
});

describe('values', () => {
  it.each([
    ['0.99', 0.05, 0.99],
    ['0.01', 0.05, null],
    ['', 0, null],
    ['abc', 0, null],
    ['-5', -360, -5],
    ['Infinity', 0, null],
  ])('%j with minimum %d gives %s', (text, min, v) => {
    expect(readNumberField(text, min)).toBe(v);
  });

  it('keeps a base plane offset only from a base plane that had one', () => {
    expect(planeWithBase({ base: 'XY', offset: 10 }, 'XZ')).toEqual({ base: 'XZ', offset: 10 });
    expect(planeWithBase({ base: 'XY' }, 'XZ')).toEqual({ base: 'XZ' });
    expect(planeWithBase({ face: { near: [0, 0, 0] }, offset: 3 }, 'YZ')).toEqual({ base: 'YZ' });
    expect(planeWithOffset({ base: 'XY', offset: 10 }, undefined)).toEqual({ base: 'XY' });
    expect(planeWithOffset({ base: 'XY' }, 'h/2')).toEqual({ base: 'XY', offset: 'h/2' });
    expect(baseFrame({ base: 'XY', offset: 'h/2' }, { h: 8 })?.origin).toEqual(basePlaneFrame('XY', 4).origin);
    expect(baseFrame({ base: 'XY', offset: 'nope' }, {})?.origin).toEqual(basePlaneFrame('XY', 0).origin);
  });

  it('mirrors about the first selected construction line, else the y axis', () => {
    const entities = [line('l1', [0, 0], [1, 0]), line('l2', [0, 0], [0, 1]), line('l3', [5, -5], [5, 5], true)];
    expect(mirrorEdit(['l1', 'l3', 'l2'], entities)).toEqual({ edit: { edit: 'mirror', entities: ['l1', 'l2'], axis: 'l3' }, axisLabel: 'l3' });
    expect(mirrorEdit(['l1'], entities)).toEqual({ edit: { edit: 'mirror', entities: ['l1'], axis: 'y_axis' }, axisLabel: 'Y axis' });
    expect(mirrorEdit(['l3'], entities)).toBeNull();
    expect(selectionCentre(['l1', 'l2'], entities)).toEqual([0.25, 0.25]);
    expect(selectionCentre([], entities)).toEqual([0, 0]);
  });
});

describe('panel', () => {
  let unmount: (() => void) | null = null;
  afterEach(() => {
    unmount?.();
    unmount = null;
  });

  function open(entities: SketchEntity[], extra: { dimensions?: SketchRequest['dimensions']; preset?: 'solidworks' | 'fusion' } = {}) {
    const edits: SketchEdit[][] = [];
    const solve = async (s: SketchRequest): Promise<SolveOutcome> => ({ entities: s.entities, report: report({}) });
    const edit = async (s: SketchRequest, e: SketchEdit[]) => {
      edits.push(e);
      return { entities: s.entities, constraints: s.constraints, dimensions: s.dimensions, report: report({}) };
    };
    const editor = new SketchEditor({ plane: { base: 'XY' }, frame: basePlaneFrame('XY'), entities, dimensions: extra.dimensions ?? [] }, solve, edit);
    const session = {
      session: { modelId: 'm1' },
      controller: editor,
      title: 'Sketch 1',
      isNew: entities.length === 0,
      env: { params: [], values: new Map(), errors: new Map() },
      committing: false,
      error: null,
      notice: null,
      commit: async () => true,
      cancel: () => undefined,
    } as unknown as SketchSessionValue;
    const keymap = resolveKeymap({ preset: extra.preset ?? 'solidworks', overrides: {} }, false);
    const m = mount(<SketchPanel session={session} keymap={keymap} />);
    unmount = m.unmount;
    return { editor, edits, container: m.container };
  }

  it('opens a new sketch with the line tool, the empty verdict and the plane section open; tooltips follow the keymap', () => {
    const { container } = open([]);
    expect(byLabel('New sketch', container)).toBeTruthy();
    expect(byLabel('Line', container).getAttribute('aria-pressed')).toBe('true');
    expect(container.querySelector('[data-testid="sketch-status"]')?.textContent).toBe('Empty sketch — pick a tool (L, R, C, A)');
    expect(container.querySelector('[role="radiogroup"][aria-label="Sketch plane"]')?.textContent).toBe('Top (XY)Front (XZ)Right (YZ)');
    expect(container.textContent).toContain('Tip: select a planar face before starting a sketch to sketch on it.');
    const kbd = (label: string) => byLabel(label, container).getAttribute('data-tip-kbd');
    expect([kbd('Select / drag'), kbd('Line'), kbd('3-point arc'), kbd('Point'), kbd('Trim (click, or drag across entities)')]).toEqual([null, 'L', 'A', 'P', null]);
    unmount?.();
    const fusion = open([], { preset: 'fusion' });
    const kbd2 = (label: string) => byLabel(label, fusion.container).getAttribute('data-tip-kbd');
    expect([kbd2('Select / drag'), kbd2('3-point arc'), kbd2('Trim (click, or drag across entities)'), kbd2('Offset entities'), kbd2('Project / convert model edges')]).toEqual([null, null, 'T', 'O', 'P']);
  });

  it('stores Rho 0.99 as 0.95 and ignores 0.01', () => {
    const { editor, container } = open([]);
    act(() => editor.setTool('conic'));
    const rho = byLabel<HTMLInputElement>('Rho', container);
    typeInto(rho, '0.99');
    expect(editor.getState().opts.conicRho).toBe(0.95);
    typeInto(rho, '0.01');
    expect(editor.getState().opts.conicRho).toBe(0.95);
    act(() => rho.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(rho.value).toBe('0.95');
  });

  it('moves the plane from XY with offset 10 to XZ keeping the offset', async () => {
    const { editor, container } = open([]);
    act(() => editor.setPlane({ base: 'XY', offset: 10 }, basePlaneFrame('XY', 10)));
    click([...container.querySelectorAll('[role="radio"]')].find((b) => b.textContent === 'Front (XZ)')!);
    expect(editor.getState().plane).toEqual({ base: 'XZ', offset: 10 });
    expect(editor.getState().frame?.origin).toEqual(basePlaneFrame('XZ', 10).origin);
  });

  it('mirrors the selection about the selected construction line', async () => {
    const { editor, edits, container } = open([line('l1', [0, 0], [1, 0]), line('l2', [0, 0], [0, 1]), line('l3', [5, -5], [5, 5], true)]);
    act(() => editor.select(['l1', 'l2', 'l3']));
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Mirror about l3')!;
    await act(async () => {
      button.click();
      await Promise.resolve();
    });
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(edits).toEqual([[{ edit: 'mirror', entities: ['l1', 'l2'], axis: 'l3' }]]);
  });

  it('shows a driven dimension as its measured value with no input', () => {
    const { container } = open([line('l1', [0, 0], [12.34567, 0])], {
      dimensions: [
        { id: 'd1', type: 'length', refs: ['l1'], value: 5, reference: true },
        { id: 'd2', type: 'length', refs: ['gone'], value: 5, reference: true },
      ],
    });
    const rows = container.querySelector('[data-testid="sketch-dimensions"]')!;
    expect(rows.textContent).toContain('driven: 12.346');
    expect(rows.textContent).toContain('driven: ?');
    expect(rows.querySelector('input')).toBeNull();
    expect(byLabel('Make driving', container).getAttribute('aria-pressed')).toBe('true');
  });
});
