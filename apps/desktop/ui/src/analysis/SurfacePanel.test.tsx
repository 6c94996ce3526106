// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { UiStoreProvider } from '../store/hooks';
import type { ModelSummary } from '../store/types';
import { UiStore } from '../store/uiStore';
import { mount } from '../ui/testing';
import { defaultAcceptanceSpec } from './settings';
import { normaliseSurfaceReport, surfaceAnalysisClient } from './surfaceClient';
import { analyzeOptions, edgeFigures, focusBox, groupIssues, issueKindLabel, offNote, specEntry, SurfacePanel } from './SurfacePanel';

describe('surface analysis requests and texts', () => {
  it('sends the selection only when asked', () => {
    const selection = [
      { kind: 'face' as const, bodyId: 'm1/b1', id: 3 },
      { kind: 'face' as const, bodyId: 'm1/b1', id: 4 },
      { kind: 'edge' as const, bodyId: 'm1/b2', id: 9 },
      { kind: 'edge' as const, bodyId: 'm2/b1', id: 1 },
      { kind: 'body' as const, bodyId: 'm1/b3' },
    ];
    const spec = { ...defaultAcceptanceSpec };
    expect(analyzeOptions(spec, true, selection, 'm1')).toEqual({ spec, bodyIds: ['b1', 'b2'], faceIds: [3, 4], edgeIds: [9] });
    expect(analyzeOptions(spec, false, selection, 'm1')).toEqual({ spec });
    expect(analyzeOptions(spec, true, selection.slice(2, 3), 'm1')).toEqual({ spec, bodyIds: ['b2'], edgeIds: [9] });
  });

  it('reads spec entries', () => {
    const cases: [string, boolean, number | null][] = [['-1', false, null], ['', false, null], ['abc', false, null], ['0.01', false, 0.01], ['5', true, 0.05], ['0', false, 0]];
    for (const [text, percent, expected] of cases) expect(specEntry(text, percent)).toBe(expected);
  });

  it('writes edge figures, the off note, kinds and groups', () => {
    const r = normaliseSurfaceReport({
      edges: [{ edgeId: 4, maxGapMm: 0.012345, maxAngleDeg: 90, maxCurvatureRel: 0.1234, maxCurveOffsetMm: 0.0456 }, { edgeId: 5, maxCurveOffsetMm: 0.0005 }],
      issues: Array.from({ length: 60 }, (_, i) => ({ kind: 'below_required-continuity', message: `m${i}` })),
    });
    expect(edgeFigures(r.edges[0])).toBe('0.012 mm · 90.00° · 12.3%');
    expect(offNote(r.edges[0], r.spec)).toBe('off 0.046 mm');
    expect(offNote(r.edges[1], r.spec)).toBeNull();
    expect(issueKindLabel('below_required-continuity')).toBe('Below required continuity');
    const g = groupIssues(r, [...Array.from({ length: 60 }, (_, i) => i), 99]);
    expect([g.issues.length, g.rest]).toEqual([50, 10]);
    expect(groupIssues(r, [1, 200, 2]).issues.map(([i]) => i)).toEqual([1, 2]);
  });

  it('fits a finding with at least an eighth of the model around it', () => {
    expect(focusBox(null, null, 50)).toBeNull();
    expect(focusBox(null, [1, 2, 3], 40)).toEqual({ min: [-4, -3, -2], max: [6, 7, 8] });
    expect(focusBox({ min: [0, 0, 0], max: [100, 0, 0] }, [0, 0, 1], 40)).toEqual({ min: [0, -5, -4.5], max: [100, 5, 5.5] });
  });
});

const part: ModelSummary = {
  modelId: 'm1', name: 'Part 1', sourcePath: '', units: 'mm', bodies: [], bbox: { min: [0, 0, 0], max: [40, 30, 20] }, warnings: [], loadMs: 1, kind: 'part', revision: 2,
};

describe('SurfacePanel', () => {
  it('runs, lists, exports and marks an old report', async () => {
    const store = new UiStore();
    store.addModel(part);
    store.setActiveModel('m1');
    const calls: [string, Record<string, unknown>][] = [];
    const reply = {
      modelId: 'm1', revision: 2, spec: { required: 'G1' },
      summary: { edgesChecked: 12, byContinuity: { g0: 12, g1: 0, g2: 0, none: 0 }, failing: 12, faces: 6, issues: 12,
        groups: [{ kind: 'continuity', severity: 'error', message: '12 × edges below the required continuity (90.00 °)', issues: [0] }] },
      edges: [{ edgeId: 3, achieved: 'G0', maxAngleDeg: 90, passes: false }],
      issues: [{ kind: 'continuity', severity: 'error', message: 'edge 3 reaches G0 but G1 is required', edgeId: 3 }],
    };
    const saves: [string, string][] = [];
    let refuse: unknown = null;
    const source = {
      surfaceAnalysis: surfaceAnalysisClient(async (name, args) => (calls.push([name, args]), reply)),
      saveTextFile: async (name: string, text: string) => {
        if (refuse) throw refuse;
        saves.push([name, text]);
        return { path: `/tmp/${name}` };
      },
    };
    const view = mount(
      <UiStoreProvider store={store}>
        <SurfacePanel viewer={null} source={source} onClose={() => undefined} />
      </UiStoreProvider>,
    );
    const text = () => view.container.textContent ?? '';
    const button = (label: string) => [...view.container.querySelectorAll('button')].find((b) => b.textContent === label)!;
    await act(async () => button('Run analysis').click());
    expect(calls).toEqual([['analyze_surfaces', { modelId: 'm1', options: { spec: store.getState().analysis.spec } }]]);
    expect((calls[0][1].options as { spec: { required: string } }).spec.required).toBe('G1');
    expect(text()).toContain('G0 12');
    expect(text()).toContain('Failing 12');
    expect(text()).toContain('12 edges · 6 faces · 12 issues');
    expect(text()).toContain('Failing edges · 1');
    expect(text()).not.toContain('Out of date');

    await act(async () => button('Export report (JSON)').click());
    expect(saves).toEqual([['Part-1-surface-report.json', JSON.stringify(reply, null, 2)]]);
    expect(store.getState().toasts.map((t) => [t.kind, t.title, t.message])).toEqual([['success', 'Report saved', '/tmp/Part-1-surface-report.json']]);
    refuse = { code: 'cancelled', message: 'no file chosen' };
    await act(async () => button('Export report (JSON)').click());
    expect(store.getState().toasts).toHaveLength(1);
    refuse = { code: 'io', message: 'disk full' };
    await act(async () => button('Export report (JSON)').click());
    expect(store.getState().toasts.at(-1)).toMatchObject({ kind: 'error', title: 'Could not save the report', message: 'disk full' });

    act(() => store.updateModel({ ...part, revision: 3 }));
    expect(text()).toContain('Out of date');
    view.unmount();
  });
});
