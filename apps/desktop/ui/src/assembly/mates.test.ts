import { describe, expect, it } from 'vitest';
import { nextActiveSlot, edgeMidpoint } from './MateEditor';
import { buildMate, canApply, defaultMateName, matePatch, needsTwoComponents, readField, solveChip, slotsOf, typeGrid, type MateForm } from './mates';
import type { AssemblyDocument } from './types';

const ref = (component: string) => ({ component, face: { near: [[0, 0, 0]] } });
const form = (patch: Partial<MateForm>): MateForm => ({ type: 'coincident', slots: { a: ref('c1'), b: ref('c2') }, limitMode: false, value: '', min: '', max: '', ratio: '1', flip: false, ...patch });

describe('mate types', () => {
  it('offers the suggestions first, then the special types, never unsuggested basic ones', () => {
    expect(typeGrid(['concentric', 'coincident'])).toEqual(['concentric', 'coincident', 'gear', 'rack_pinion', 'cam', 'symmetric', 'width', 'lock', 'fixed']);
    expect(typeGrid(null)).toEqual(['coincident', 'concentric', 'distance', 'parallel', 'perpendicular', 'angle', 'tangent', 'gear', 'rack_pinion', 'cam', 'symmetric', 'width', 'lock', 'fixed']);
    expect(typeGrid(['gear', 'parallel'])).toEqual(['gear', 'parallel', 'rack_pinion', 'cam', 'symmetric', 'width', 'lock', 'fixed']);
  });

  it('names mates by type and place, and words the solve chip', () => {
    const doc: AssemblyDocument = { name: 'A', components: [], mates: [{ id: 'm1', type: 'distance' }, { id: 'm2', type: 'angle' }, { id: 'm3', type: 'distance' }] };
    expect(defaultMateName(doc, doc.mates[2])).toBe('Distance 2');
    expect(defaultMateName(doc, { id: 'mx', type: 'rack_pinion' })).toBe('Rack & pinion 1');
    const cases: [Parameters<typeof solveChip>[0], string, string][] = [
      [{ status: 'fully_constrained' }, 'Fully defined', 'ok'],
      [{ status: 'under_constrained', dof: 3 }, 'Under defined · 3 DOF', 'neutral'],
      [{ status: 'over_constrained', conflicting: ['m2'] }, 'Conflicting mates', 'danger'],
      [{ status: 'over_constrained', conflicting: [] }, 'Over defined', 'warn'],
      [{ status: 'failed' }, 'Not solved', 'danger'],
      [undefined, '—', 'neutral'],
    ];
    for (const [solve, label, tone] of cases) expect(solveChip(solve)).toEqual({ label, tone });
  });

  it('moves the active slot to the next empty one, else the first empty, else on in turn', () => {
    expect(nextActiveSlot(['a', 'b'], { a: 1 }, 'a')).toBe('b');
    expect(nextActiveSlot(['a', 'b', 'c'], { b: 1, c: 1 }, 'c')).toBe('a');
    expect(nextActiveSlot(['a', 'b'], { a: 1, b: 1 }, 'b')).toBe('a');
    expect(nextActiveSlot(['a', 'b', 'c', 'd'], { a: 1, b: 1, c: 1, d: 1 }, 'b')).toBe('c');
    expect(slotsOf('fixed')).toEqual(['a']);
    expect(slotsOf('width')).toEqual(['a', 'b', 'c', 'd']);
    expect(edgeMidpoint([0, 0, 0, 10, 0, 0, 10, 30, 0])).toEqual([10, 10, 0]);
  });
});

describe('the mate sent', () => {
  it('reads fields as numbers or kept expression texts', () => {
    expect([readField(''), readField(' 12.5 '), readField(' width / 2 ')]).toEqual([undefined, 12.5, 'width / 2']);
    expect(buildMate(form({ type: 'distance', value: '12.5' }))).toMatchObject({ type: 'distance', value: 12.5 });
    expect(buildMate(form({ type: 'distance', value: 'gap*2' }))).toMatchObject({ value: 'gap*2' });
    expect(buildMate(form({ type: 'angle', limitMode: true, min: '5', max: '' }))).toEqual({ type: 'angle', a: ref('c1'), b: ref('c2'), min: 5 });
  });

  it('sends component-only references for fixed and lock mates', () => {
    expect(buildMate(form({ type: 'fixed' }))).toEqual({ type: 'fixed', a: { component: 'c1' } });
    expect(buildMate(form({ type: 'lock' }))).toEqual({ type: 'lock', a: { component: 'c1' }, b: { component: 'c2' } });
    expect(buildMate(form({ type: 'gear', ratio: '' }))).toMatchObject({ ratio: 1 });
    expect(buildMate(form({ type: 'coincident', flip: true }))).toMatchObject({ flip: true });
    expect(buildMate(form({ type: 'concentric', flip: true }))).not.toHaveProperty('flip');
  });

  it('clears the fields an edited mate no longer carries', () => {
    expect(matePatch(buildMate(form({ type: 'parallel' })))).toEqual({ type: 'parallel', a: ref('c1'), b: ref('c2'), value: null, min: null, max: null, ratio: null, flip: null, c: null, d: null });
  });

  it('applies only complete mates on two components', () => {
    const cases: [Partial<MateForm>, boolean][] = [
      [{}, true],
      [{ type: null }, false],
      [{ slots: { a: ref('c1') } }, false],
      [{ slots: { a: ref('c1'), b: ref('c1') } }, false],
      [{ type: 'fixed', slots: { a: ref('c1') } }, true],
      [{ type: 'distance', value: '' }, false],
      [{ type: 'distance', limitMode: true, max: '4' }, true],
      [{ type: 'gear', ratio: '0' }, false],
      [{ type: 'gear', ratio: 'teeth' }, false],
      [{ type: 'gear', ratio: '2.5' }, true],
    ];
    for (const [patch, ok] of cases) expect([patch, canApply(form(patch), false)]).toEqual([patch, ok]);
    expect(canApply(form({}), true)).toBe(false);
    expect(needsTwoComponents(form({ slots: { a: ref('c1'), b: ref('c1') } }))).toBe(true);
    expect(needsTwoComponents(form({ slots: { a: ref('c1') } }))).toBe(false);
    expect(needsTwoComponents(form({ type: null, slots: { a: ref('c1'), b: ref('c1') } }))).toBe(true);
    expect(needsTwoComponents(form({ type: 'fixed', slots: { a: ref('c1') } }))).toBe(false);
  });
});
