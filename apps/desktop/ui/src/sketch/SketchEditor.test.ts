import { describe, expect, it } from 'vitest';
import { SketchEditor } from './SketchEditor';
import type { DragTarget, EditOutcome, PointerSample, SketchContent, SketchEntity, SketchRequest, SolveOutcome, SolveReport, Vec2 } from './types';

// A stand-in solver: it answers solved with the entities as sent unless a
// rule says otherwise, and records every call. Answers can be held back to
// see what is in flight.
class FakeSolver {
  calls: { sketch: SketchRequest; dragged: DragTarget | null }[] = [];
  inFlight = 0;
  maxInFlight = 0;
  hold = false;
  private held: (() => void)[] = [];
  rule: (s: SketchRequest) => Partial<SolveReport> = () => ({});

  solve = async (sketch: SketchRequest, dragged: DragTarget | null): Promise<SolveOutcome> => {
    this.calls.push({ sketch, dragged });
    ++this.inFlight;
    this.maxInFlight = Math.max(this.maxInFlight, this.inFlight);
    if (this.hold) await new Promise<void>((resolve) => this.held.push(resolve));
    else await Promise.resolve();
    --this.inFlight;
    const report: SolveReport = { status: 'under_constrained', solved: true, dof: 4, redundant: [], conflicting: [], underConstrained: [], ...this.rule(sketch) };
    const entities = dragged ? sketch.entities.map((e) => (e.type === 'point' && e.id === dragged.entityId ? { ...e, at: dragged.point } : e)) : sketch.entities;
    return { entities, report, regions: 0 };
  };

  release(): void {
    const h = this.held;
    this.held = [];
    for (const r of h) r();
  }

  edit = async (sketch: SketchRequest): Promise<EditOutcome> => {
    const o = await this.solve(sketch, null);
    return { ...o, constraints: [...sketch.constraints, { id: '', type: 'fix', refs: ['p1'] }], dimensions: sketch.dimensions, created: ['p1'], notes: ['Trimmed l1', 'Trimmed l2'] };
  };
}

const line = (id: string, start: Vec2, end: Vec2): SketchEntity => ({ id, type: 'line', start, end });
const settle = () => new Promise((r) => setTimeout(r, 0));
const sample = (at: Vec2, extra: Partial<PointerSample> = {}): PointerSample => ({ at, tol: 0.5, shift: false, grid: 0, ...extra });

function editorWith(content: Partial<SketchContent>, solver = new FakeSolver()) {
  const editor = new SketchEditor({ entities: content.entities ?? [], constraints: content.constraints ?? [], dimensions: content.dimensions ?? [] }, solver.solve, solver.edit);
  return { editor, solver };
}

describe('sketch editor', () => {
  it('drops an inferred relation the solver calls conflicting, silently, and keeps the line', async () => {
    const { editor, solver } = editorWith({});
    solver.rule = (s) => (s.constraints.some((k) => k.type === 'horizontal') ? { conflicting: ["'k1'"] } : {});
    editor.pointerDown(sample([2, 2]));
    editor.pointerDown(sample([12, 2.2]));
    await settle();
    await settle();
    const s = editor.getState();
    expect(s.content.entities.map((e) => e.id)).toEqual(['l1']);
    expect(s.content.constraints).toEqual([]);
    expect(s.hint).toBeNull();
  });

  it('refuses an explicit relation the sketch already has, naming it with its id', async () => {
    const { editor, solver } = editorWith({ entities: [line('l1', [0, 0], [10, 0]), line('l2', [0, 5], [10, 5])] });
    solver.rule = (s) => (s.constraints.length > 0 ? { redundant: ['k1'], status: 'over_constrained' } : {});
    expect(await editor.addConstraint({ type: 'parallel', refs: ['l1', 'l2'] })).toBe(false);
    expect(editor.getState().hint).toEqual({ text: 'Not added: parallel (k1) already defined by other constraints', tone: 'warn' });
    expect(editor.getState().content.constraints).toEqual([]);
    expect(editor.getState().past).toEqual([]);
    solver.rule = (s) => (s.constraints.length > 0 ? { conflicting: ['k1'], solved: false, status: 'failed' } : {});
    await editor.addConstraint({ type: 'perpendicular', refs: ['l1', 'l2'] });
    expect(editor.getState().hint?.text).toBe('Not added: perpendicular (k1) conflicts with existing constraints');
  });

  it('makes an over-defining dimension driven with a notice, and keeps the old value of an impossible one', async () => {
    const { editor, solver } = editorWith({ entities: [line('l1', [0, 0], [10, 0])] });
    await editor.refresh();
    solver.rule = (s) => (s.dimensions.some((d) => !d.reference) ? { redundant: ['d1'] } : {});
    const ok = await editor.commit({ ...editor.getState().content, dimensions: [{ id: 'd1', type: 'length', refs: ['l1'], value: 10 }] }, { added: ['d1'] });
    expect(ok).toBe(true);
    expect(editor.getState().content.dimensions[0].reference).toBe(true);
    expect(editor.getState().hint).toEqual({ text: 'Dimension made driven (reference): a driving value would over-define the sketch', tone: 'info' });
    solver.rule = (s) => (s.dimensions[0]?.value === -5 ? { solved: false, status: 'failed', message: 'Dimension d1 cannot be met' } : {});
    expect(await editor.setDimensionValue('d1', -5)).toBe(false);
    expect(editor.getState().content.dimensions[0].value).toBe(10);
    expect(editor.getState().hint).toEqual({ text: 'Dimension d1 cannot be met', tone: 'error' });
  });

  it('deletes a line with every relation and dimension that names it or its points', async () => {
    const { editor } = editorWith({
      entities: [line('l1', [0, 0], [10, 0]), line('l2', [10, 0], [10, 5])],
      constraints: [
        { id: 'k1', type: 'coincident', refs: ['l1.end', 'l2.start'] },
        { id: 'k2', type: 'vertical', refs: ['l2'] },
        { id: 'k3', type: 'horizontal', refs: ['l1'] },
      ],
      dimensions: [
        { id: 'd1', type: 'length', refs: ['l1'], value: 10 },
        { id: 'd2', type: 'length', refs: ['l2'], value: 5 },
      ],
    });
    editor.select(['l1', 'l2.start']);
    expect(await editor.deleteSelection()).toBe(true);
    const c = editor.getState().content;
    expect(c.entities.map((e) => e.id)).toEqual(['l2']);
    expect(c.constraints.map((k) => k.id)).toEqual(['k2']);
    expect(c.dimensions.map((d) => d.id)).toEqual(['d2']);
    expect(editor.getState().selection).toEqual([]);
  });

  it('keeps the newest 100 undo steps and undoes and redoes whole contents', async () => {
    const { editor } = editorWith({});
    for (let i = 1; i <= 101; ++i) {
      const c = editor.getState().content;
      await editor.commit({ ...c, entities: [...c.entities, { id: `p${i}`, type: 'point', at: [i, 0] }] });
    }
    expect(editor.getState().past).toHaveLength(100);
    expect(editor.getState().past[0].entities).toHaveLength(1);
    editor.undo();
    expect(editor.getState().content.entities).toHaveLength(100);
    editor.redo();
    expect(editor.getState().content.entities).toHaveLength(101);
    await settle();
    expect(editor.getState().dirty).toBe(true);
  });

  it('keeps a redo, or a moved label, made while the solve of what was shown before is in flight', async () => {
    const { editor, solver } = editorWith({ entities: [line('l1', [0, 0], [10, 0])] });
    const c = editor.getState().content;
    await editor.commit({ ...c, dimensions: [{ id: 'd1', type: 'length', refs: ['l1'], value: 10, label: [5, 3] }] });
    const dimensioned = editor.getState().content;
    solver.hold = true;
    editor.undo();
    await settle();
    expect(solver.inFlight).toBe(1);
    editor.redo();
    solver.release();
    for (let i = 0; i < 4; ++i) {
      await settle();
      solver.release();
    }
    expect(editor.getState().content).toEqual(dimensioned);
    expect(editor.getState().future).toEqual([]);
    expect(solver.calls.at(-1)?.sketch.dimensions).toHaveLength(1);

    void editor.refresh();
    await settle();
    editor.moveDimensionLabel('d1', [5, 6]);
    for (let i = 0; i < 4; ++i) {
      solver.release();
      await settle();
    }
    expect(editor.getState().content.dimensions[0].label).toEqual([5, 6]);
    expect(solver.inFlight).toBe(0);
  });

  it('places a dimension and its typed value as one undo step; a later value change is a step of its own', async () => {
    const { editor } = editorWith({ entities: [line('l1', [0, 0], [10, 0])] });
    await editor.refresh();
    const drawn = editor.getState().content;
    editor.setTool('dimension');
    editor.pointerDown(sample([5, 0]));
    editor.pointerDown(sample([5, 3]));
    for (let i = 0; i < 4; ++i) await settle();
    expect(editor.getState().editingDim).toBe('d1');
    expect(await editor.setDimensionValue('d1', 12)).toBe(true);
    expect(editor.getState().past).toEqual([drawn]);
    expect(await editor.setDimensionValue('d1', 14)).toBe(true);
    expect(editor.getState().past).toHaveLength(2);
    editor.undo();
    expect(editor.getState().content.dimensions.map((d) => d.value)).toEqual([12]);
    editor.undo();
    expect(editor.getState().content).toEqual(drawn);
  });

  it('drags with one solve in flight and the newest target waiting, and commits the drag as one undo step', async () => {
    const { editor, solver } = editorWith({ entities: [{ id: 'p1', type: 'point', at: [5, 5] }] });
    await editor.refresh();
    editor.setTool('select');
    const before = editor.getState().content;
    solver.hold = true;
    editor.pointerDown(sample([5, 5]));
    for (let i = 1; i <= 10; ++i) editor.pointerMove(sample([5 + i, 5]));
    expect(editor.getState().dragging).toBe(true);
    expect(solver.inFlight).toBe(1);
    solver.release();
    await settle();
    // The first answer sends only the newest waiting target.
    expect(solver.calls.filter((c) => c.dragged).map((c) => c.dragged!.point[0])).toEqual([6, 15]);
    solver.hold = false;
    solver.release();
    editor.pointerUp(sample([15, 5]));
    await new Promise((r) => setTimeout(r, 30));
    expect(solver.maxInFlight).toBe(1);
    const s = editor.getState();
    expect(s.dragging).toBe(false);
    expect((s.content.entities[0] as { at: Vec2 }).at).toEqual([15, 5]);
    expect(s.past).toEqual([before]);
  });

  it('adds a tangent handle to a fit spline before the tangency (two undo steps)', async () => {
    const spline: SketchEntity = { id: 's1', type: 'spline', points: [[0, 0], [5, 3], [10, 0]] };
    const { editor } = editorWith({ entities: [spline, line('l1', [10, 0], [20, 0])] });
    expect(await editor.addConstraint({ type: 'tangent', refs: ['l1', 's1'] })).toBe(true);
    const s = editor.getState();
    const out = s.content.entities.find((e) => e.id === 's1') as Extract<SketchEntity, { type: 'spline' }>;
    expect(out.endTangent).toBeDefined();
    expect(out.startTangent).toBeUndefined();
    expect(s.content.constraints).toEqual([{ id: 'k1', type: 'tangent', refs: ['l1', 's1'] }]);
    expect(s.past).toHaveLength(2);
    expect(s.hint).toEqual({ text: 'Tangent added', tone: 'info' });
  });

  it('runs back-end edits: notes as the hint, created entities selected, missing ids given', async () => {
    const { editor } = editorWith({ entities: [line('l1', [0, 0], [10, 0])] });
    expect(await editor.applyEdits([{ edit: 'trim', entity: 'l1', at: [1, 0] }])).toBe(true);
    const s = editor.getState();
    expect(s.hint).toEqual({ text: 'Trimmed l1; Trimmed l2', tone: 'info' });
    expect(s.selection).toEqual(['p1']);
    expect(s.content.constraints.map((k) => k.id)).toEqual(['k1']);
  });

  it('trims every entity a stroke crosses, in one edit, even between far-apart samples', async () => {
    const solver = new FakeSolver();
    const sent: unknown[] = [];
    const editor = new SketchEditor({ entities: [line('l1', [0, 0], [40, 0]), line('l2', [0, 10], [40, 10]), { id: 'c1', type: 'circle', center: [30, 5], radius: 3 }] }, solver.solve, async (sketch, edits) => {
      sent.push(edits);
      return solver.edit(sketch);
    });
    editor.setTool('trim');
    editor.pointerDown(sample([10, -5]));
    editor.pointerMove(sample([10, 20]));
    editor.pointerUp(sample([10, 20]));
    await settle();
    expect(sent).toEqual([[{ edit: 'trim', entity: 'l1', at: [10, 0] }, { edit: 'trim', entity: 'l2', at: [10, 10] }]]);
    expect(editor.getState().trimPath).toBeNull();
    editor.pointerDown(sample([20, 20]));
    editor.pointerUp(sample([20, 20]));
    expect(editor.getState().hint).toEqual({ text: 'Click an entity, or drag across entities, to trim', tone: 'info' });
  });

  it('writes the feature record rounded to a millionth, without -0 and without empty lists', () => {
    const { editor } = editorWith({ entities: [{ id: 'c1', type: 'circle', center: [-1e-9, 1.23456789], radius: 2.0000004 }] });
    expect(editor.toFeature('S')).toEqual({ type: 'sketch', plane: { base: 'XY' }, name: 'S', entities: [{ id: 'c1', type: 'circle', center: [0, 1.234568], radius: 2 }] });
  });

  it('starts with the line tool on an empty sketch and the select tool otherwise; Escape steps back', () => {
    const { editor } = editorWith({});
    expect(editor.getState().tool.tool).toBe('line');
    editor.pointerDown(sample([1, 1]));
    editor.escape();
    expect(editor.getState().tool).toEqual({ tool: 'line', clicks: [], picks: [] });
    editor.escape();
    expect(editor.getState().tool.tool).toBe('select');
    expect(editorWith({ entities: [line('l1', [0, 0], [1, 1])] }).editor.getState().tool.tool).toBe('select');
  });
});
