import { describe, expect, it } from 'vitest';
import { explodeOffsets, insertPosition, solvedStatus } from './AssemblyController';
import { isNearIdentity, multiply, rigidInverse, transformKey, transformPoint } from './matrix';
import { assemblyState, controllerFixture, translation } from './testing';
import type { AssemblyState } from './types';

const payload = (state: AssemblyState, extra: Record<string, unknown> = {}) => ({ modelId: 'm1', kind: 'assembly', ...state, ...extra });
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('placements', () => {
  it('inverts rigid placements and keys transforms', () => {
    const c = Math.cos(0.3);
    const s = Math.sin(0.3);
    const m = [c, -s, 0, 5, s, c, 0, -2, 0, 0, 1, 7, 0, 0, 0, 1];
    expect(isNearIdentity(multiply(m, rigidInverse(m)))).toBe(true);
    const p = transformPoint(m, [1, 2, 3]);
    transformPoint(rigidInverse(m), p).forEach((x, i) => expect(x).toBeCloseTo([1, 2, 3][i], 12));
    expect(transformKey(null)).toBe('I');
    expect(transformKey([1e-13, -1e-13, 0.1234567891234, -0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])).toBe('0,0,0.123456789,0,1,0,0,0,0,0,1,0,0,0,0,1');
  });

  it('places inserts 20 mm past the largest x, or nowhere in particular', () => {
    expect(insertPosition(null)).toBeNull();
    expect(insertPosition(assemblyState([]))).toBeNull();
    expect(insertPosition(assemblyState([{ id: 'c1', x: 0, size: 100 }, { id: 'c2', x: 120, size: 30 }]))).toEqual([170, 0, 0]);
  });

  it('spreads exploded bodies from the centre of the ok components', () => {
    const st = assemblyState([{ id: 'c1', x: 0 }, { id: 'c2', x: 20 }, { id: 'c3', x: 500, status: 'error' }]);
    const o = explodeOffsets('m1', st, 0.5);
    expect(o.get('m1/c1/b0')).toEqual(translation(-5));
    expect(o.get('m1/c2/b0')).toEqual(translation(5));
    expect(o.get('m1/c3/b0')).toBeNull();
    expect([...explodeOffsets('m1', st, 0).values()].every((m) => m === null)).toBe(true);
  });

  it('words the status line', () => {
    const st = assemblyState([{ id: 'c1' }], { revision: 4, solve: { status: 'under_constrained', dof: 3 } });
    expect(solvedStatus('Assembly 1', st, null).message).toBe('Assembly 1 solved (revision 4, under constrained, 3 DOF)');
    expect(solvedStatus('Assembly 1', { ...st, report: { ...st.report, solve: { status: 'fully_constrained', dof: 0 } } }, 'CAD Bot').message).toBe(
      'Assembly 1 solved (revision 4, fully constrained · CAD Bot)',
    );
    expect(solvedStatus('A', { ...st, report: { ...st.report, errors: 1 } }, null)).toEqual({ state: 'error', message: 'A: 1 problem' });
    expect(solvedStatus('A', { ...st, report: { ...st.report, errors: 2 } }, null).message).toBe('A: 2 problems');
  });
});

describe('taking in states', () => {
  it('ignores lower revisions, announces other parties once and mate failures once per message', async () => {
    const f = controllerFixture();
    const conflict = { mateReports: [{ id: 'm7', status: 'conflicting', message: 'cannot be satisfied' }] };
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }], { revision: 2 }), null, true);
    expect(f.store.getState().toasts).toEqual([]);
    f.emit(payload(assemblyState([{ id: 'c1' }, { id: 'c2' }], { revision: 3, ...conflict })));
    f.emit(payload(assemblyState([{ id: 'c1' }, { id: 'c2' }], { revision: 4, ...conflict }), { source: '  CAD Bot ' }));
    await flush();
    f.emit(payload(assemblyState([{ id: 'c1' }], { revision: 1 })));
    await flush();
    const toasts = f.store.getState().toasts.map((t) => [t.title, t.message]);
    expect(toasts).toEqual([
      ['Mate m7 conflicts', 'cannot be satisfied'],
      ['AI assistant updated Assembly 1', '2 components · 0 mates'],
      ['CAD Bot updated Assembly 1', '2 components · 0 mates'],
    ]);
    expect((f.store.getState().assemblies.m1 as AssemblyState).report.revision).toBe(4);
    expect(f.store.getState().status.message).toBe('Assembly 1 solved (revision 4, under constrained, 6 DOF · CAD Bot)');
  });

  it('treats events during its own command and of its own revisions as its own', async () => {
    let release!: () => void;
    const f = controllerFixture({
      applyAssemblyOperations: () => new Promise((r) => (release = () => r(assemblyState([{ id: 'c1' }, { id: 'c2' }], { revision: 3 })))),
    });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }], { revision: 2 }), null, true);
    const applying = f.controller.apply('m1', [{ op: 'rebuild' }]);
    f.emit(payload(assemblyState([{ id: 'c1' }, { id: 'c2' }], { revision: 3 })));
    release();
    await applying;
    f.emit(payload(assemblyState([{ id: 'c1' }, { id: 'c2' }], { revision: 3 })));
    await flush();
    expect(f.store.getState().toasts).toEqual([]);
    expect(f.named('applyAssemblyOperations')[0].args).toEqual(['m1', [{ op: 'rebuild' }], { strict: true }]);
  });

  it("announces an AI client's change that arrives while its own command waits for its reply", async () => {
    let release!: () => void;
    const f = controllerFixture({
      applyAssemblyOperations: () => new Promise((r) => (release = () => r(assemblyState([{ id: 'c1' }, { id: 'c2' }], { revision: 3 })))),
    });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }], { revision: 2 }), null, true);
    const applying = f.controller.apply('m1', [{ op: 'rebuild' }]);
    f.emit(payload(assemblyState([{ id: 'c1' }, { id: 'c2' }], { revision: 3 })));
    f.emit(payload(assemblyState([{ id: 'c1' }, { id: 'c2' }, { id: 'c3' }], { revision: 4 }), { source: 'CAD Bot' }));
    await flush();
    release();
    await applying;
    await flush();
    expect(f.store.getState().toasts.map((t) => [t.title, t.message])).toEqual([['CAD Bot updated Assembly 1', '3 components · 0 mates']]);
    expect((f.store.getState().assemblies.m1 as AssemblyState).report.revision).toBe(4);
  });

  it('counts an unknown assembly as its own while one is being created', async () => {
    let answer!: (v: unknown) => void;
    const f = controllerFixture({ newAssembly: () => new Promise((r) => (answer = r)) });
    const creating = f.controller.newAssembly('Gearbox');
    const created = assemblyState([], { revision: 1, name: 'Gearbox' });
    f.emit({ ...payload(created), modelId: 'm5' });
    answer({ modelId: 'm5', ...created });
    expect(await creating).toBe('m5');
    expect(f.store.getState().toasts).toEqual([]);
    expect(f.store.getState().models.map((m) => [m.modelId, m.name, m.kind])).toEqual([['m5', 'Gearbox', 'assembly']]);
  });

  it('gives repeated parts one colour, keeps a component colour, loads each mesh path once and moved bodies only', async () => {
    const f = controllerFixture();
    const st = assemblyState([{ id: 'c1', definition: 'bolt' }, { id: 'c2', x: 30, definition: 'bolt' }, { id: 'c3', x: 60, color: '#123456' }, { id: 'c4', x: 90 }]);
    await f.controller.takeState('m1', st, null, true);
    const c = (k: string) => f.viewer.bodies.get(`m1/${k}/b0`)?.color;
    expect(c('c1')).toBe(c('c2'));
    expect(c('c3')).toBe('#123456');
    expect(c('c4')).not.toBe(c('c1'));
    expect(f.named('fetchMesh').map((x) => x.args[0])).toEqual(['mesh/m1/bolt/b0', 'mesh/m1/c3/b0', 'mesh/m1/c4/b0']);
    expect(f.viewer.bodies.get('m1/c2/b0')!.positions[0]).toBeCloseTo(30 + 0, 5);
    expect(f.viewer.fits).toBe(1);
    const moved = assemblyState([{ id: 'c1', definition: 'bolt' }, { id: 'c2', x: 40, definition: 'bolt' }, { id: 'c3', x: 60, color: '#123456' }], { revision: 2 });
    await f.controller.takeState('m1', moved, null, true);
    expect([...f.viewer.bodies].map(([k, b]) => [k, b.loads])).toEqual([
      ['m1/c1/b0', 1],
      ['m1/c2/b0', 2],
      ['m1/c3/b0', 1],
    ]);
    expect(f.named('fetchMesh')).toHaveLength(3);
    expect(f.viewer.fits).toBe(1);
  });

  it('reports a failed mesh fetch of the newest load only', async () => {
    const f = controllerFixture({
      fetchMesh: () => {
        throw { code: 'not_found', message: 'mesh x: HTTP 404' };
      },
    });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }]), null, true);
    expect(f.store.getState().status).toMatchObject({ state: 'error', message: 'Mesh reload failed: mesh x: HTTP 404' });
  });
});

describe('operations', () => {
  it('creates "Assembly {n}", inserts beside the components and maps refusals', async () => {
    // eslint-disable-next-line prefer-const
    let f: ReturnType<typeof controllerFixture>;
    f = controllerFixture({
      newAssembly: () => ({ modelId: 'm1', ...assemblyState([], { revision: 1 }) }),
      applyAssemblyOperations: (args) => {
        const ops = args[1] as { op: string }[];
        if (ops[0].op === 'remove_mate') throw { code: 'bad_request', message: 'no mate m9', hint: 'check the id', featureId: 'm9', opIndex: 0 };
        const n = f.named('applyAssemblyOperations').length;
        return assemblyState(n === 1 ? [{ id: 'c1', size: 150 }] : [{ id: 'c1', size: 150 }, { id: 'c2', x: 170 }], { revision: n + 1 });
      },
    });
    expect(await f.controller.newAssembly()).toBe('m1');
    expect(f.named('newAssembly')[0].args).toEqual(['Assembly 1']);
    expect(f.store.getState().status.message).toBe('Created Assembly 1');
    expect(f.store.getState().savedRevisions.m1).toBe(1);
    expect(await f.controller.insertComponent('m1', { path: '/p/c1.lvcad' })).toBe(true);
    expect(f.named('applyAssemblyOperations')[0].args[1]).toEqual([{ op: 'add_component', component: { source: { path: '/p/c1.lvcad' } } }]);
    expect(await f.controller.insertComponent('m1', { step: '/p/b.step' }, 'Bolt')).toBe(true);
    expect(f.named('applyAssemblyOperations')[1].args[1]).toEqual([{ op: 'add_component', component: { source: { step: '/p/b.step' }, name: 'Bolt', transform: { position: [170, 0, 0] } } }]);
    expect(f.store.getState().toasts.at(-1)).toMatchObject({ title: 'Inserted C2', message: 'Add mates to position it (Assembly ▸ Mate).', timeoutMs: 4000 });
    const r = await f.controller.apply('m1', [{ op: 'remove_mate', id: 'm9' }]);
    expect(r).toEqual({ ok: false, error: { message: 'no mate m9 (check the id)', code: 'bad_request', id: 'm9', opIndex: 0 } });
    expect(f.store.getState().toasts.at(-1)).toMatchObject({ kind: 'error', title: 'Invalid change' });
  });

  it('turns a pick into a reference in the component frame', async () => {
    const f = controllerFixture();
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }, { id: 'c2', x: 120 }]), null, true);
    expect(f.controller.refForPick('m1', 'm1/c2/b0', 'face', [130.123456, 5, 10])).toEqual({ component: 'c2', face: { near: [[10.1235, 5, 10]] } });
    expect(f.controller.refForPick('m1', 'm2/c2/b0', 'edge', [0, 0, 0])).toBeNull();
  });
});

describe('dragging', () => {
  it('refuses fixed, failed and fully positioned components', async () => {
    const f = controllerFixture();
    await f.controller.takeState('m1', assemblyState([{ id: 'c1', fixed: true }, { id: 'c2', status: 'error' }, { id: 'c3', dof: 0 }, { id: 'c4' }]), null, true);
    expect(['c1', 'c2', 'c3', 'c4'].map((c) => f.controller.dragStart('m1', c, [0, 0, 0]))).toEqual([false, false, false, true]);
  });

  it('keeps one solve in flight, solves the newest target, commits the moved components leniently and clears the offsets', async () => {
    const solves: { target: number[]; resolve: (v: unknown) => void }[] = [];
    const f = controllerFixture({
      solveAssembly: (args) =>
        new Promise((resolve) => solves.push({ target: (args[1] as { target: number[] }).target, resolve })),
      applyAssemblyOperations: () => assemblyState([{ id: 'c1', fixed: true }, { id: 'c2', x: 50 }], { revision: 3 }),
    });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1', fixed: true }, { id: 'c2', x: 20 }], { revision: 2 }), null, true);
    f.controller.setExplode('m1', 1);
    expect(f.viewer.bodies.get('m1/c2/b0')!.transform).not.toBeNull();
    expect(f.controller.dragStart('m1', 'c2', [25, 5, 10])).toBe(true);
    expect(f.viewer.bodies.get('m1/c2/b0')!.transform).toBeNull();
    f.controller.dragMove([30, 5, 10]);
    f.controller.dragMove([40, 5, 10]);
    f.controller.dragMove([55, 5, 10]);
    expect(solves.map((s) => s.target)).toEqual([[30, 5, 10]]);
    const reply = (x: number) => ({
      transforms: [
        { componentId: 'c1', matrix: translation(0), transform: {} },
        { componentId: 'c2', matrix: translation(x), transform: { position: [x, 0, 0] } },
      ],
      moved: ['c2'],
    });
    solves[0].resolve(reply(30));
    await flush();
    expect(solves.map((s) => s.target)).toEqual([[30, 5, 10], [55, 5, 10]]);
    expect(f.viewer.bodies.get('m1/c2/b0')!.transform).toEqual(translation(10));
    const ending = f.controller.dragEnd();
    solves[1].resolve(reply(50));
    await ending;
    expect(f.named('applyAssemblyOperations').map((c) => c.args)).toEqual([
      ['m1', [{ op: 'update_component', id: 'c2', patch: { transform: { position: [50, 0, 0] } } }], { strict: false }],
    ]);
    // Back to the exploded layout of the committed positions.
    expect(f.viewer.bodies.get('m1/c2/b0')!.transform).toEqual(explodeOffsets('m1', f.controller.state('m1')!, 1).get('m1/c2/b0'));
    expect(f.controller.dragging()).toBeNull();
  });

  it('drops replies of a cancelled drag and reports a failed solve', async () => {
    let resolve!: (v: unknown) => void;
    const f = controllerFixture({ solveAssembly: () => new Promise((r) => (resolve = r)) });
    await f.controller.takeState('m1', assemblyState([{ id: 'c1' }]), null, true);
    f.controller.dragStart('m1', 'c1', [0, 0, 0]);
    f.controller.dragMove([5, 0, 0]);
    f.controller.dragCancel();
    resolve({ transforms: [{ componentId: 'c1', matrix: translation(5), transform: {} }], moved: ['c1'] });
    await flush();
    expect(f.viewer.bodies.get('m1/c1/b0')!.transform).toBeNull();
    const g = controllerFixture({
      solveAssembly: () => {
        throw { code: 'bad_request', message: 'component c1 is fixed and cannot be dragged' };
      },
    });
    await g.controller.takeState('m1', assemblyState([{ id: 'c1' }]), null, true);
    g.controller.dragStart('m1', 'c1', [0, 0, 0]);
    g.controller.dragMove([5, 0, 0]);
    await flush();
    expect(g.store.getState().status.message).toBe('Drag: component c1 is fixed and cannot be dragged');
    await g.controller.dragEnd();
    expect(g.named('applyAssemblyOperations')).toHaveLength(0);
  });
});
