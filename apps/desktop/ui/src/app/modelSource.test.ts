// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { DesktopModelSource, exportFilter, hasCapability, isSupportedOpenPath, kernelDisplayName, normaliseRejection, textFileExtension } from './modelSource';

// The platform bridge as the window defines it, answering from a table.
function fakeBridge(answers: Record<string, unknown>) {
  const calls: [string, unknown][] = [];
  window.lumovessa = {
    invoke: async (name: string, args?: unknown) => {
      calls.push([name, args]);
      const a = answers[name];
      if (a instanceof Error) throw a;
      return a;
    },
    listen: async () => () => undefined,
    openUrl: async () => null,
    setFullScreen: async () => null,
    startDragging: async () => null,
  };
  return calls;
}

afterEach(() => {
  delete (window as { lumovessa?: unknown }).lumovessa;
});

describe('model source texts and rules', () => {
  it('supported paths by the text after the last dot, in any case', () => {
    const table: [string, boolean][] = [
      ['/a/b.step', true], ['/a/b.STP', true], ['x.lvcad', true], ['x.lvasm', true], ['x.lvdrw', true],
      ['x.step.txt', false], ['step', false], ['/a.b/c', false], ['x.png', false],
    ];
    for (const [p, ok] of table) expect(isSupportedOpenPath(p), p).toBe(ok);
  });

  it('kernel display names, save-panel filters and text-file extensions', () => {
    expect(kernelDisplayName('lumovessa-kernel')).toBe('Lumovessa kernel');
    expect(kernelDisplayName('other')).toBe('other');
    expect(exportFilter('step')).toEqual({ name: 'STEP', extensions: ['step', 'stp'] });
    expect(exportFilter('stl')).toEqual({ name: 'STL', extensions: ['stl'] });
    expect(['bom.csv', 'bom', '/x.y/bom', 'a.tsv', 'dots.'].map(textFileExtension)).toEqual(['csv', 'csv', 'csv', 'tsv', 'csv']);
  });

  it('rejections become command errors; a command error passes unchanged', () => {
    const e = { code: 'not_found', message: 'gone', hint: 'look elsewhere' };
    expect(normaliseRejection(e)).toBe(e);
    expect(normaliseRejection(new Error('boom'))).toEqual({ code: 'internal', message: 'boom' });
    expect(normaliseRejection('plain')).toEqual({ code: 'internal', message: 'plain' });
  });

  it('capability groups need every method', () => {
    const source = new DesktopModelSource();
    for (const g of ['part', 'assembly', 'drawing', 'measure', 'designCheck', 'referenceImages', 'surfaceAnalysis'] as const) {
      expect(hasCapability(source, g), g).toBe(true);
    }
    const core = { openFile: source.openFile, fetchMesh: source.fetchMesh, listModels: source.listModels, closeModel: source.closeModel };
    expect(hasCapability(core, 'part')).toBe(false);
    expect(hasCapability({ ...core, measure: source.measure }, 'measure')).toBe(true);
    expect(hasCapability({ ...core, surfaceAnalysis: { curvatureField: async () => 1 } } as never, 'surfaceAnalysis')).toBe(false);
  });
});

describe('DesktopModelSource over the bridge', () => {
  it('a dismissed panel fails with "cancelled" and sends no command', async () => {
    const calls = fakeBridge({ pick_save_file: null, pick_open_file: null });
    const source = new DesktopModelSource();
    await expect(source.savePart('m1')).rejects.toEqual({ code: 'cancelled', message: 'no file chosen' });
    await expect(source.openFile()).rejects.toEqual({ code: 'cancelled', message: 'no file selected' });
    expect(calls.map((c) => c[0])).toEqual(['pick_save_file', 'pick_open_file']);
    expect(calls[0][1]).toEqual({
      title: 'Save part', filters: [{ name: 'Lumovessa part', extensions: ['lvcad'] }], defaultPath: null, extension: 'lvcad', remember: true,
    });
  });

  it('exports ask the panel with the format\'s extension and send the chosen path', async () => {
    const calls = fakeBridge({ pick_save_file: '/out/x.step', export_model: { path: '/out/x.step' } });
    await new DesktopModelSource().exportModel('m1', 'step', null, '/out/suggested.step');
    expect(calls).toEqual([
      ['pick_save_file', { title: 'Export STEP', filters: [{ name: 'STEP', extensions: ['step', 'stp'] }], defaultPath: '/out/suggested.step', extension: 'step', remember: false }],
      ['export_model', { modelId: 'm1', path: '/out/x.step', format: 'step' }],
    ]);
  });

  it('arguments left out are sent as null or their defaults', async () => {
    const calls = fakeBridge({});
    const s = new DesktopModelSource();
    await s.applyOperations('m1', []);
    await s.measure('m1', { kind: 'face' });
    await s.inspectDxf('/a.dxf');
    await s.applyDrawingOperations('d1', [], { dryRun: true });
    expect(calls).toEqual([
      ['apply_operations', { modelId: 'm1', ops: [], dryRun: false, strict: true }],
      ['measure', { modelId: 'm1', a: { kind: 'face' }, b: null }],
      ['inspect_dxf', { path: '/a.dxf', units: null, scale: null }],
      ['apply_drawing_operations', { modelId: 'd1', ops: [], dryRun: true }],
    ]);
  });
});
