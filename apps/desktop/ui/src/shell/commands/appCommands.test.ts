import { describe, expect, it } from 'vitest';
import { defaultKeymapPref, resolveKeymap } from '../../store/keymap';
import { buildRegistry, kVersionBlocked } from '../../workbench/commands';
import { type AppCommandContext, appCommands } from './appCommands';
import { appContext, recordingActions } from './testSupport';

const byId = (ctx: AppCommandContext) => new Map(appCommands(ctx).map((c) => [c.id, c]));
const bracket = { modelId: 'm1', name: 'Bracket' };

describe('application commands', () => {
  it('without a model the view commands wait for one while display and selection stay enabled', () => {
    const c = byId(appContext());
    for (const id of ['view.fit', 'view.front', 'view.back', 'view.left', 'view.right', 'view.top', 'view.bottom', 'view.iso', 'file.close', 'view.section', 'view.render', 'view.capture']) {
      expect(c.get(id), id).toMatchObject({ disabled: true, disabledReason: 'Open a model first' });
    }
    for (const id of ['display.shaded-edges', 'display.curvature', 'select.any', 'select.body', 'view.persp', 'help.about', 'file.open']) {
      expect(c.get(id)?.disabled, id).toBeFalsy();
    }
    expect(c.get('file.close')?.title).toBe('Close model');
    expect(c.has('file.closeAll')).toBe(false);
    // Without a viewer the render and capture commands keep their own reason.
    const noViewer = byId(appContext({ ready: false, models: [bracket], activeModel: bracket }));
    expect(noViewer.get('view.render')).toMatchObject({ disabled: true, disabledReason: 'Not available' });
    expect(byId(appContext({ ready: false })).get('view.capture')?.disabledReason).toBe('Not available');
    expect(noViewer.get('file.open')?.disabled).toBe(true);
  });

  it('file.closeAll needs two models; titles follow the state', () => {
    const two = [bracket, { modelId: 'm2', name: 'Plate' }];
    const c = byId(appContext({ models: two, activeModel: bracket, projection: 'persp', leftOpen: false, renderOn: true, displayMode: 'zebra', selectionFilter: 'edge' }));
    expect(c.get('file.closeAll')?.title).toBe('Close all models');
    expect(c.get('file.close')?.title).toBe('Close Bracket');
    expect(c.get('view.toggleProjection')?.title).toBe('Switch to orthographic');
    expect(c.get('panel.left')?.title).toBe('Show model browser');
    expect(c.get('panel.right')?.title).toBe('Hide inspector');
    expect(c.get('view.render')?.title).toBe('Exit Render mode');
    expect([...c.values()].filter((x) => x.checked).map((x) => x.id)).toEqual([
      'display.zebra', 'view.persp', 'view.render', 'view.silhouettes', 'panel.right', 'nav.solidworks', 'select.edge',
    ]);
    expect(c.get('view.fit')?.disabled).toBeFalsy();
    expect(byId(appContext({ models: [bracket] })).has('file.closeAll')).toBe(false);
  });

  it('offers at most eight recent files with their folders', () => {
    const recentFiles = Array.from({ length: 10 }, (_, i) => ({ path: `/work/f${i}.step`, name: `f${i}.step` }));
    recentFiles[1] = { path: 'bare.step', name: 'bare.step' };
    const c = appCommands(appContext({ recentFiles })).filter((x) => x.id.startsWith('file.recent:'));
    expect(c).toHaveLength(8);
    expect(c[0]).toMatchObject({ id: 'file.recent:/work/f0.step', title: 'Open recent: f0.step', hint: '/work', keywords: ['/work/f0.step'] });
    expect(c[1].hint).toBe('bare.step');
    expect(appCommands(appContext({ recentFiles, busy: true })).find((x) => x.id.startsWith('file.recent:'))?.disabled).toBe(true);
  });

  it('runs the shell actions; zebra and curvature also open the surface panel', () => {
    const log: string[] = [];
    const c = byId(appContext({ models: [bracket], silhouettes: true, actions: recordingActions(log) }));
    for (const id of ['view.top', 'display.curvature', 'display.shaded', 'view.silhouettes', 'nav.tinkercad', 'app.preferences', 'file.recent:x']) {
      c.get(id)?.run();
    }
    expect(log).toEqual(['setView "top"', 'setDisplayMode "curvature"', 'openSurfacePanel', 'setDisplayMode "shaded"', 'setSilhouettes false', 'setNavPreset "tinkercad"', 'openSettings "general"']);
  });

  it('with the version blocked only closing, help and quitting stay enabled', () => {
    const reg = buildRegistry(
      { app: appCommands(appContext({ models: [bracket], activeModel: bracket })) },
      { sketching: false, onDrawingSheet: false, versionBlocked: true, keymap: resolveKeymap(defaultKeymapPref, false) },
    );
    for (const id of ['file.close', 'help.about', 'help.licenses', 'app.quit']) expect(reg.byId.get(id)?.disabled, id).toBeFalsy();
    for (const id of ['file.open', 'view.fit', 'display.shaded', 'app.preferences']) {
      expect(reg.byId.get(id), id).toMatchObject({ disabled: true, disabledReason: kVersionBlocked });
    }
    expect(kVersionBlocked).toBe('This version is no longer supported');
    // The shortcut shown is the keymap's primary binding.
    expect(reg.byId.get('view.front')?.shortcut).toBe('Mod+1');
    expect(reg.byId.get('help.palette')?.shortcut).toBe('Mod+K');
  });
});
