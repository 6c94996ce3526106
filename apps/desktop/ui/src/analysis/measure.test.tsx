// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import type { ModelSummary, SelectionItem } from '../store/types';
import { UiStore } from '../store/uiStore';
import { mount } from '../ui/testing';
import { MassPanel, boxSizeText, massBodies, massCaption } from './MassPanel';
import { type MeasureFunction, type MeasureReply, type MeasureState, measureAnnotation, measureFunction, measureReport, useMeasure } from './measure';
import { approximateNote, readoutBlocks, vectorText } from './MeasurePanel';

const mm = { unit: 'mm' as const, decimals: 2 };
const face = (bodyId: string, id: number): SelectionItem => ({ kind: 'face', bodyId, id });

function recordingSource(reply: unknown = { exact: true, a: { geometry: 'plane' } }) {
  const calls: unknown[][] = [];
  return { calls, source: { measure: async (...args: unknown[]) => (calls.push(args), reply) } };
}

const viewer = { getVertexPoint: (ref: { id: number }) => (ref.id === 4 ? [1, 2, 3] : null) };

describe('measure requests', () => {
  it('turns one or two picks into one measure command', async () => {
    const { calls, source } = recordingSource();
    const fn = measureFunction(source, viewer)!;
    await fn([face('m1/b0', 12), { kind: 'edge', bodyId: 'm2/c1/b0', id: 7 }]);
    await fn([{ kind: 'body', bodyId: 'm1/b0' }]);
    await fn([{ kind: 'vertex', bodyId: 'm1/b0', id: 4 }, face('m1/b0', 3)]);
    expect(calls).toEqual([
      // Another model's pick names its model; assembly bodies keep "c1/b0".
      ['m1', { kind: 'face', bodyId: 'b0', id: 12 }, { kind: 'edge', bodyId: 'c1/b0', id: 7, modelId: 'm2' }],
      ['m1', { kind: 'body', bodyId: 'b0' }, null],
      ['m1', { kind: 'point', point: [1, 2, 3] }, { kind: 'face', bodyId: 'b0', id: 3 }],
    ]);
    await expect(fn([{ kind: 'vertex', bodyId: 'm1/b0', id: 9 }])).rejects.toEqual({ code: 'not_found', message: 'vertex 9 is not loaded' });
    await expect(fn([])).rejects.toEqual({ code: 'bad_request', message: 'select one or two entities' });
    expect(calls).toHaveLength(3);
    expect(measureFunction({}, viewer)).toBeNull();
  });

  it('serves the same picks at the same revision with one request; failures are asked again', async () => {
    let fail = false;
    const calls: unknown[][] = [];
    const source = {
      measure: async (...args: unknown[]) => {
        calls.push(args);
        if (fail) throw { code: 'kernel', message: 'no' };
        return { exact: true, a: { geometry: 'plane', area: calls.length } };
      },
    };
    const fn = measureFunction(source, viewer)!;
    const pick = [face('m1/b0', 12)];
    // The panel and the inspector asking at once, then again later.
    const [a, b] = await Promise.all([fn(pick, 'm1:1'), fn([face('m1/b0', 12)], 'm1:1')]);
    expect(a).toBe(b);
    await fn(pick, 'm1:1');
    expect(calls).toHaveLength(1);
    // A new revision, other picks, or no revision at all send again.
    await fn(pick, 'm1:2');
    await fn([face('m1/b0', 13)], 'm1:2');
    await fn(pick);
    expect(calls).toHaveLength(4);
    fail = true;
    await expect(fn(pick, 'm1:3')).rejects.toEqual({ code: 'kernel', message: 'no' });
    fail = false;
    expect((await fn(pick, 'm1:3')).a.area).toBe(6);
    expect(calls).toHaveLength(6);
  });

  it('measures again on a new revision, refuses three picks and drops stale answers', async () => {
    const sent: string[] = [];
    const answers: ((r: MeasureReply) => void)[] = [];
    const fn: MeasureFunction = (items) => {
      sent.push(items.map((i) => i.id).join(','));
      return new Promise((resolve) => answers.push(resolve));
    };
    let state: MeasureState | null = null;
    function Probe({ selection, rev }: { selection: SelectionItem[]; rev: string }) {
      state = useMeasure(fn, selection, rev);
      return null;
    }
    const one = [face('m1/b0', 1)];
    const view = mount(<Probe selection={one} rev="m1:1" />);
    expect(state).toEqual({ result: null, error: null, loading: true });
    const first = { exact: true, a: { geometry: 'plane', area: 1 } };
    await act(async () => answers[0](first));
    expect(state).toEqual({ result: first, error: null, loading: false });
    // An equal selection in a new list measures nothing new.
    act(() => view.root.render(<Probe selection={[face('m1/b0', 1)]} rev="m1:1" />));
    expect(sent).toEqual(['1']);
    // A rebuild measures again, keeping the old result while loading.
    act(() => view.root.render(<Probe selection={one} rev="m1:2" />));
    expect(sent).toEqual(['1', '1']);
    expect(state).toEqual({ result: first, error: null, loading: true });
    // Three faces: the error and nothing sent; the late answer is dropped.
    act(() => view.root.render(<Probe selection={[face('m1/b0', 1), face('m1/b0', 2), face('m1/b0', 3)]} rev="m1:2" />));
    await act(async () => answers[1]({ exact: true, a: { geometry: 'plane', area: 2 } }));
    expect(sent).toEqual(['1', '1']);
    expect(state).toEqual({ result: null, error: 'Select one or two entities to measure.', loading: false });
    view.unmount();
  });
});

const twoFaces: MeasureReply = {
  exact: true,
  method: 'kernel',
  a: { kind: 'face', bodyId: 'b0', id: 12, geometry: 'plane', area: 1200, normal: [0, 0, 1], center: [20, 15, 20] },
  b: { kind: 'face', bodyId: 'b0', id: 7, geometry: 'plane', area: 1200, normal: [-1e-14, 0, -1] },
  distance: { value: 20, pointA: [0, 0, 20], pointB: [0, 0, 0], delta: [0, 0, -20] },
  angle: { degrees: 0, supplement: 180, between: 'planes' },
  warnings: [],
};

const rows = (r: MeasureReply) => readoutBlocks(r, mm).map((b) => [b.caption ?? null, b.rows.map((x) => `${x.label}=${x.value}${x.large ? '!' : ''}`)]);

describe('measure readouts', () => {
  it('shows the distance block and the two entity blocks', () => {
    expect(rows(twoFaces)).toEqual([
      [null, ['Distance=20 mm!', 'ΔX · ΔY · ΔZ=0 · 0 · 20 mm', 'Angle between planes=0° (180°)']],
      ['A · Planar face 12', ['Area=1,200 mm²', 'Center=20 mm, 15 mm, 20 mm', 'Normal=0.000, 0.000, 1.000']],
      ['B · Planar face 7', ['Area=1,200 mm²', 'Normal=0.000, 0.000, -1.000']],
    ]);
    expect(approximateNote(twoFaces, mm)).toBeNull();
  });

  it('marks the large row of a single entity', () => {
    const cases: [MeasureReply['a'], string[]][] = [
      [{ kind: 'edge', id: 5, geometry: 'circle', radius: 5, center: [0, 0, 10], axis: [0, 0, 1] }, ['Radius=5 mm!', 'Diameter=10 mm', 'Center=0 mm, 0 mm, 10 mm', 'Axis=0.000, 0.000, 1.000']],
      [{ kind: 'edge', id: 6, geometry: 'circle', radius: 5, length: 31.4159 }, ['Length=31.42 mm!', 'Radius=5 mm', 'Diameter=10 mm']],
      [{ kind: 'edge', id: 2, geometry: 'arc', radius: 2, sweepDegrees: 90 }, ['Radius=2 mm!', 'Diameter=4 mm', 'Sweep=90°']],
      [{ kind: 'body', geometry: 'solid', area: 5200, volume: 24000, centroid: [20, 15, 10] }, ['Surface area=5,200 mm²', 'Volume=24,000 mm³!', 'Center of mass=20 mm, 15 mm, 10 mm']],
      [{ kind: 'face', id: 1, geometry: 'plane', area: 100, axis: [0, 0, 1] }, ['Area=100 mm²!']],
      [{ kind: 'point', geometry: 'point', point: [1, -2, 3.456] }, ['Coordinates=1 mm, -2 mm, 3.46 mm']],
    ];
    for (const [a, expected] of cases) expect(rows({ exact: true, a })[0][1]).toEqual(expected);
    expect(rows({ exact: true, a: cases[0][0] })[0][0]).toBe('Circle 5');
    expect(vectorText([-0.0001, 4e-13, -4e-13])).toBe('0.000, 0.000, 0.000');
  });

  it('explains an approximate result', () => {
    const imported: MeasureReply = { exact: false, method: 'tessellation', a: { geometry: 'plane' } };
    expect(approximateNote(imported, mm)).toBe('Approximate: measured on the display tessellation.');
    expect(approximateNote({ ...imported, tolerance: 0.05 }, mm)).toBe('Approximate (±0.05 mm): measured on the display tessellation.');
    expect(approximateNote({ ...imported, method: 'kernel', tolerance: 0.0123 }, { unit: 'mm', decimals: 1 })).toBe(
      'Approximate (±0.012 mm): involves free-form geometry.',
    );
    expect(measureReport({ ...imported, tolerance: 0.05 }, mm).split('\n').at(-1)).toBe('Approximate (tessellation, ±0.05 mm)');
  });

  it('annotates and reports', () => {
    const a = measureAnnotation(twoFaces, mm)!;
    expect(a.label).toBe('20 mm · 0°');
    expect(a.anchor).toEqual([0, 0, 10]);
    expect(a.annotation.segments).toEqual([0, 0, 20, 0, 0, 0]);
    const rim = measureAnnotation({ exact: true, a: { geometry: 'circle', radius: 5, center: [0, 0, 0], start: [5, 0, 0] } }, mm)!;
    expect(rim.label).toBe('R 5 mm · Ø 10 mm');
    expect(rim.annotation.segments).toEqual([0, 0, 0, 5, 0, 0]);
    // Without a start point the rim is perpendicular to the axis.
    const side = measureAnnotation({ exact: true, a: { geometry: 'cylinder', radius: 2, center: [0, 0, 0], axis: [1, 0, 0] } }, mm)!;
    expect(side.annotation.segments.slice(3)).toEqual([0, 2, 0]);
    expect(measureAnnotation({ exact: true, a: { geometry: 'point', point: [1, 2, 3] } }, mm)!.label).toBe('1 mm, 2 mm, 3 mm');
    expect(measureAnnotation({ exact: true, a: { geometry: 'solid', volume: 24000, centroid: [1, 1, 1] } }, mm)!.label).toBe('24,000 mm³');
    expect(measureAnnotation({ exact: true, a: { geometry: 'plane', area: 12, centroid: [1, 1, 1] } }, mm)!.label).toBe('12 mm²');
    expect(measureReport(twoFaces, mm).split('\n')).toEqual([
      'A: plane #12 (b0), area 1,200 mm²',
      'B: plane #7 (b0), area 1,200 mm²',
      'Distance: 20 mm (dX 0 mm, dY 0 mm, dZ -20 mm)',
      'Angle: 0° (180°)',
      'Exact (kernel geometry)',
    ]);
    expect(measureReport({ exact: true, a: { geometry: 'circle', id: 5, radius: 5 } }, mm).split('\n')[0]).toBe('Entity: circle #5, radius 5 mm, diameter 10 mm');
  });
});

type Body = ModelSummary['bodies'][number];
const body = (bodyId: string, extra: Partial<Body> = {}) =>
  ({ bodyId, name: bodyId, meshPath: '', bbox: { min: [0, 0, 0], max: [40, 30, 20] }, faceCount: 6, edgeCount: 12, triangleCount: 12, volume: 24000, exact: true, ...extra }) as Body;
const part = (modelId: string, name: string, bodies: Body[]): ModelSummary => ({
  modelId, name, sourcePath: '', units: 'mm', bodies, bbox: { min: [0, 0, 0], max: [40, 30, 20] }, warnings: [], loadMs: 1, kind: 'part', revision: 1,
});

describe('mass properties', () => {
  it('chooses the bodies and captions them', () => {
    const models = [part('m1', 'Part 1', [body('b0'), body('b1')]), part('m2', 'Part 2', [body('b0')])];
    const sel = massBodies(models, [face('m1/b1', 3), face('m1/b1', 4), face('m1/zz', 1)]);
    expect(sel.bodies.map((b) => b.bodyId)).toEqual(['b1']);
    expect(massCaption(1, true, models, models[0])).toBe('1 selected body');
    expect(massCaption(2, true, models, models[0])).toBe('2 selected bodies');
    const all = massBodies(models, []);
    expect([all.bodies.length, all.selected]).toEqual([3, false]);
    expect(massCaption(3, false, models, models[0])).toBe('All bodies');
    expect(massCaption(1, false, models.slice(0, 1), models[0])).toBe('All bodies · Part 1');
    expect(boxSizeText([body('b0', { bbox: { min: [0, 0, 0], max: [40.1234, 30, 20] } })], { unit: 'mm', decimals: 4 })).toBe('40.12 × 30 × 20 mm');
    expect(boxSizeText([body('b0', { bbox: { min: [0, 0, 0], max: [40.1234, 30, 20] } })], { unit: 'mm', decimals: 1 })).toBe('40.1 × 30 × 20 mm');
  });

  it('computes the mass from the chosen material and excludes open bodies', () => {
    const store = new UiStore();
    store.addModel(part('m1', 'Part 1', [body('b0'), body('b1', { volume: null })]));
    store.setActiveModel('m1');
    const view = mount(
      <UiStoreProvider store={store}>
        <MassPanel onClose={() => undefined} />
      </UiStoreProvider>,
    );
    const text = () => view.container.textContent ?? '';
    expect(text()).toContain('All bodies · Part 1');
    expect(text()).toContain('Density7.85 g/cm³');
    expect(text()).toContain('Mass188.4 g');
    expect(text()).toContain('Bounding box40 × 30 × 20 mm');
    expect(text()).toContain('1 open body excluded.');
    const select = view.container.querySelector('select')!;
    expect(select.selectedOptions[0].textContent).toBe('Steel (carbon)');
    expect(select.options[select.options.length - 1].textContent).toBe('Custom (1 g/cm³)');
    act(() => {
      select.value = 'aluminum';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(text()).toContain('Mass64.8 g');
    // Back-end materials: the common name or "Mixed".
    act(() => {
      store.addModel(part('m2', 'Part 2', [
        body('b0', { material: { name: 'Steel', density: 7.85 }, mass: 100 }),
        body('b1', { material: { name: 'Brass', density: 8.5 }, mass: 300 }),
      ]));
      store.setSelection([face('m2/b0', 1), face('m2/b1', 1)]);
    });
    expect(text()).toContain('2 selected bodies');
    expect(text()).toContain('MaterialMixed');
    expect(text()).toContain('Mass400 g');
    expect(view.container.querySelector('select')).toBeNull();
    view.unmount();
  });
});
