// The one module through which the page reaches the platform: commands,
// events, the `kmesh` mesh scheme, the window, dropped files and the URL
// opener. Underneath is the bridge object `window.lumovessa`, defined by the
// desktop window's channel script or by the test host's bridge script; the
// page has no second path to the program.

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

// The bridge object as the window (and the test host) define it.
export interface BridgeObject {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<Unlisten>;
  openUrl(url: string): Promise<unknown>;
  setFullScreen(on: boolean): Promise<unknown>;
  startDragging(): Promise<unknown>;
  meshUrl?(path: string): string;
}

declare global {
  interface Window {
    lumovessa?: BridgeObject;
  }
}

// Events of the shell: files dropped on the window or opened from the
// system ({paths}), a native menu item chosen, the window's close button, a
// model changed by a command.
export const kOpenFilesEvent = 'lumovessa://open-files';
export const kMenuEvent = 'lumovessa://menu';
export const kCloseRequestedEvent = 'lumovessa://close-requested';
export const kModelChangedEvent = 'lumovessa://model-changed';

export class BridgeMissingError extends Error {
  constructor() {
    super('The program bridge is not available (the page runs outside Lumovessa)');
    this.name = 'BridgeMissingError';
  }
}

function bridgeObject(): BridgeObject {
  const b = typeof window === 'undefined' ? undefined : window.lumovessa;
  if (!b) throw new BridgeMissingError();
  return b;
}

export function hasBridge(): boolean {
  return typeof window !== 'undefined' && window.lumovessa !== undefined;
}

// Runs a command by name; resolves with its reply, rejects with its error
// value (a command error object or a text).
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridgeObject().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Listens to an event; the promise gives the function that stops listening
// once the listener is in place.
export function listen<T = unknown>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<Unlisten> {
  try {
    return bridgeObject().listen(event, handler as (e: BridgeEvent) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

// The fetchable URL of a path of the `kmesh` scheme (a body's meshPath).
export function meshUrl(path: string): string {
  const b = bridgeObject();
  return b.meshUrl ? b.meshUrl(path) : `kmesh://localhost/${encodeURIComponent(path)}`;
}

export class MeshFetchError extends Error {
  constructor(
    readonly path: string,
    readonly status: number,
  ) {
    super(status === 404 ? `No mesh at ${path}` : `Cannot read the mesh at ${path} (status ${status})`);
    this.name = 'MeshFetchError';
  }
}

// Reads a mesh's bytes. XMLHttpRequest, not fetch(): the window's engine
// refuses fetch() on custom schemes. A custom scheme answers with status 0
// and no error event when it has the bytes.
export function fetchMesh(path: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    let url: string;
    try {
      url = meshUrl(path);
    } catch (e) {
      reject(e);
      return;
    }
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.responseType = 'arraybuffer';
    xhr.onload = () => {
      const ok = xhr.status === 200 || (xhr.status === 0 && xhr.response instanceof ArrayBuffer);
      if (ok) resolve(xhr.response as ArrayBuffer);
      else reject(new MeshFetchError(path, xhr.status));
    };
    xhr.onerror = () => reject(new MeshFetchError(path, xhr.status === 0 ? 404 : xhr.status));
    xhr.send();
  });
}

// Opens an address in the default browser (the product site only; the
// program refuses others).
export function openUrl(url: string): Promise<unknown> {
  try {
    return bridgeObject().openUrl(url);
  } catch (e) {
    return Promise.reject(e);
  }
}

export const appWindow = {
  setFullScreen(on: boolean): Promise<unknown> {
    try {
      return bridgeObject().setFullScreen(on);
    } catch (e) {
      return Promise.reject(e);
    }
  },
  startDragging(): Promise<unknown> {
    try {
      return bridgeObject().startDragging();
    } catch (e) {
      return Promise.reject(e);
    }
  },
  isFullScreen(): boolean {
    return typeof document !== 'undefined' && document.fullscreenElement !== null && document.fullscreenElement !== undefined;
  },
  onResized(handler: () => void): Unlisten {
    window.addEventListener('resize', handler);
    return () => window.removeEventListener('resize', handler);
  },
};

// Files dropped on the window arrive as the shell's open-files event.
export function onFilesDropped(handler: (paths: string[]) => void): Promise<Unlisten> {
  return listen<unknown>(kOpenFilesEvent, (e) => {
    const p = (e.payload as { paths?: unknown } | null)?.paths;
    if (Array.isArray(p)) handler(p.filter((x): x is string => typeof x === 'string'));
  });
}

// Writes a line to the program's log (conditions the user need not see).
export function logMessage(message: string, level: 'info' | 'warn' | 'error' = 'info'): void {
  invoke('log_message', { level, message }).catch(() => undefined);
}
