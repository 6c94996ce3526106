// The window's side of the control server's view requests: each
// `lumovessa://ui-request` {requestId, method, params} is run against the
// store and the viewer and answered with `ui_response`. The listener is
// registered before `ui_ready` is sent, so the program never asks before
// the page can hear. Before the viewport exists every request, whatever its
// method, is answered "ui_unavailable". The methods themselves come as a
// table; `adopt_model` and `active_model` belong to the model flows and are
// defined here.
import { listen } from '../bridge/bridge';
import { isCommandError, type CommandError } from '../lib/errors';
import type { UiStore } from '../store/uiStore';
import type { ViewerEngine } from '../viewer/ViewerEngine';
import { invokeCommand, type ModelSource } from './modelSource';
import type { OpenFunction } from './openQueue';

export const kUiRequestEvent = 'lumovessa://ui-request';

export interface UiBridgeContext {
  store: UiStore;
  source: ModelSource;
  engine: ViewerEngine;
  open: OpenFunction | null;
}

export type UiBridgeMethod = (params: Record<string, unknown>, ctx: UiBridgeContext) => Promise<unknown> | unknown;
export type UiBridgeMethods = Readonly<Record<string, UiBridgeMethod>>;

export class UiBridgeError extends Error {
  constructor(
    readonly code: string,
    message: string,
    readonly hint?: string,
  ) {
    super(message);
    this.name = 'UiBridgeError';
  }
}

export const kAdoptPollMs = 50;
export const kAdoptLimitMs = 60_000;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export const baseBridgeMethods: UiBridgeMethods = {
  // Waits until the store lists the model (an open-event or a change event
  // brings it); {} also when the time runs out.
  adopt_model: async (params, { store }) => {
    const id = params.modelId;
    const deadline = Date.now() + kAdoptLimitMs;
    while (Date.now() < deadline) {
      if (store.getState().models.some((m) => m.modelId === id)) break;
      await sleep(kAdoptPollMs);
    }
    return {};
  },
  active_model: (_params, { store }) => ({ modelId: store.getState().activeModelId }),
};

export interface UiRequest {
  requestId: unknown;
  method: unknown;
  params?: unknown;
}

function errorValue(e: unknown): CommandError {
  if (e instanceof UiBridgeError) return e.hint ? { code: e.code, message: e.message, hint: e.hint } : { code: e.code, message: e.message };
  if (isCommandError(e)) {
    return typeof e.hint === 'string' ? { code: e.code, message: e.message, hint: e.hint } : { code: e.code, message: e.message };
  }
  return { code: 'internal', message: e instanceof Error ? e.message : String(e) };
}

// Runs one request; resolves with the `ui_response` arguments. The request
// id goes back exactly as it came.
export async function answerUiRequest(
  request: UiRequest,
  methods: UiBridgeMethods,
  deps: { store: UiStore; source: ModelSource; getEngine: () => ViewerEngine | null; getOpen: () => OpenFunction | null },
): Promise<Record<string, unknown>> {
  const requestId = request.requestId;
  try {
    const engine = deps.getEngine();
    if (!engine) throw new UiBridgeError('ui_unavailable', 'the 3D viewport is not ready');
    const name = typeof request.method === 'string' ? request.method : String(request.method);
    const method = Object.prototype.hasOwnProperty.call(methods, name) ? methods[name] : undefined;
    if (!method) throw new UiBridgeError('unknown_method', `the window does not handle '${name}'`);
    const params =
      typeof request.params === 'object' && request.params !== null && !Array.isArray(request.params)
        ? (request.params as Record<string, unknown>)
        : {};
    const result = await method(params, { store: deps.store, source: deps.source, engine, open: deps.getOpen() });
    return { requestId, ok: true, result: result ?? {} };
  } catch (e) {
    return { requestId, ok: false, error: errorValue(e) };
  }
}

let installed = false;

// Installs the handler once per page load; resolves once `ui_ready` is sent.
export async function installUiBridge(
  methods: UiBridgeMethods,
  deps: Parameters<typeof answerUiRequest>[2],
): Promise<void> {
  if (installed) return;
  installed = true;
  const table = { ...baseBridgeMethods, ...methods };
  await listen<UiRequest>(kUiRequestEvent, (e) => {
    const request = (e.payload ?? {}) as UiRequest;
    void answerUiRequest(request, table, deps).then((answer) => invokeCommand('ui_response', answer).catch(() => undefined));
  });
  await invokeCommand('ui_ready');
}
