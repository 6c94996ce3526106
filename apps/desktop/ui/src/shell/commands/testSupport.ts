// Contexts of the application commands for the component tests.
import type { AppCommandActions, AppCommandContext } from './appCommands';

export function recordingActions(log: string[] = []): AppCommandActions {
  return new Proxy({} as AppCommandActions, {
    get: (_t, name) => (...args: unknown[]) => log.push([String(name), ...args.map((a) => JSON.stringify(a))].join(' ')),
  });
}

export function appContext(more: Partial<AppCommandContext> = {}): AppCommandContext {
  return {
    ready: true,
    busy: false,
    models: [],
    activeModel: null,
    recentFiles: [],
    displayMode: 'shaded-edges',
    projection: 'ortho',
    navPreset: 'solidworks',
    selectionFilter: 'any',
    selectionCount: 0,
    touchMode: false,
    leftOpen: true,
    rightOpen: true,
    sectionOn: false,
    silhouettes: true,
    renderOn: false,
    actions: recordingActions(),
    ...more,
  };
}

