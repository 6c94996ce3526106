// Test page of the viewport alone: mounts it over the whole window and
// hands the engine to the test (window.lvEngine), with a helper that reads
// a body's display mesh through the mesh scheme and loads it.
import '../../src/theme/page.css';
import { useEffect, useState } from 'react';
import * as THREE from 'three';
import { RoomEnvironment } from 'three/examples/jsm/environments/RoomEnvironment.js';
import { createRoot } from 'react-dom/client';
import { UiStoreProvider, useUi } from '../../src/store/hooks';
import { UiStore } from '../../src/store/uiStore';
import type { CommandRecord } from '../../src/workbench/commands';
import { DisplayToolbar } from '../../src/viewer/DisplayToolbar';
import type { NavPreset } from '../../src/viewer/input';
import type { ViewerRef } from '../../src/viewer/picking';
import { RadialMenu, useRadialGestures } from '../../src/viewer/RadialMenu';
import { SelectionFilterBar } from '../../src/viewer/SelectionFilterBar';
import { SelectOtherList } from '../../src/viewer/SelectOtherList';
import { ViewportContextMenu } from '../../src/viewer/ViewportContextMenu';
import { fetchMesh } from '../../src/bridge/bridge';
import { KdmReader } from '../../src/viewer/kdm';
import { type ContextMenuEvent, kDisplayModes, type LoadOptions, type ViewerEngine } from '../../src/viewer/ViewerEngine';
import { Viewport } from '../../src/viewer/Viewport';

declare global {
  interface Window {
    lvStore?: UiStore;
    lvRuns?: string[];
    lvEngine?: ViewerEngine;
    lvLoad?: (key: string, meshPath: string, options?: LoadOptions) => Promise<void>;
    lvLoadUrl?: (key: string, url: string, options?: LoadOptions) => Promise<void>;
  }
}

window.lvLoad = async (key, meshPath, options) => {
  const bytes = await fetchMesh(meshPath);
  window.lvEngine!.loadBody(key, KdmReader.decode(bytes), options);
};
window.lvLoadUrl = async (key, url, options) => {
  const bytes = await (await fetch(url)).arrayBuffer();
  window.lvEngine!.loadBody(key, KdmReader.decode(bytes), options);
};

// The page's settings come from the query; `lvRemount` replaces them and
// mounts a fresh viewport (a new engine) without reloading the page, so a
// test file shares one page and its loaded script between scenarios.
let params = new URLSearchParams(location.search);
let store = new UiStore();
window.lvStore = store;
window.lvRuns = [];

// View and display commands straight over the engine, each run recorded
// (the window's own registry belongs to the shell).
function useCommands(engine: ViewerEngine | null): Map<string, CommandRecord> {
  const [, bump] = useState(0);
  useEffect(() => engine?.on('camerachange', () => bump((n) => n + 1)), [engine]);
  const list: CommandRecord[] = [];
  const add = (id: string, title: string, run: () => void, more: Partial<CommandRecord> = {}) =>
    list.push({ id, title, group: 'View', ...more, run: () => {
      window.lvRuns!.push(id);
      run();
    } });
  if (engine) {
    add('view.fit', 'Zoom to fit', () => engine.fitAll());
    add('view.previous', 'Previous view', () => engine.previousView());
    add('view.normalTo', 'Normal to', () => engine.normalTo(null));
    for (const v of ['front', 'back', 'left', 'right', 'top', 'bottom', 'iso'] as const) add(`view.${v}`, v, () => engine.setView(v, { fit: true }));
    for (const m of kDisplayModes) add(`display.${m}`, m, () => engine.setDisplayMode(m), { checked: engine.getDisplayMode() === m });
    add('view.persp', 'Perspective', () => engine.setProjection('persp'), { checked: engine.getProjection() === 'persp' });
    add('view.ortho', 'Orthographic', () => engine.setProjection('ortho'), { checked: engine.getProjection() === 'ortho' });
    add('view.silhouettes', 'Silhouette edges', () => engine.setSilhouettes(!engine.getSilhouettes()), { checked: engine.getSilhouettes() });
    for (const id of ['edit.repeat', 'edit.redo', 'edit.undo', 'edit.delete', 'part.feature.extrude', 'part.feature.hole', 'part.feature.sketch']) add(id, id, () => {});
  }
  return new Map(list.map((c) => [c.id, c]));
}

function Popups({ engine }: { engine: ViewerEngine }) {
  const commands = useCommands(engine);
  const [menu, setMenu] = useState<ContextMenuEvent | null>(null);
  const [other, setOther] = useState<{ refs: ViewerRef[]; x: number; y: number } | null>(null);
  const filter = useUi((s) => s.selectionFilter);
  const models = useUi((s) => s.models);
  const preset = (params.get('preset') ?? 'solidworks') as NavPreset;
  const [radial, setRadial, layout] = useRadialGestures(engine, preset, Number(params.get('gestures') ?? 0), commands, () => setMenu(null));
  useEffect(() => {
    engine.setNavPreset(preset);
    const offs = [
      engine.on('contextmenu', (e) => setMenu(e)),
      engine.on('selectionchange', (refs) => store.setSelection(refs)),
    ];
    return () => offs.forEach((o) => o());
  }, [engine, preset]);
  return (
    <>
      <DisplayToolbar commands={{ byId: commands }} />
      <SelectionFilterBar
        value={filter}
        onChange={(f) => {
          store.setSelectionFilter(f);
          engine.setSelectionFilter(f);
        }}
      />
      {menu && (
        <ViewportContextMenu
          event={menu}
          engine={engine}
          commands={{ byId: commands }}
          onClose={() => setMenu(null)}
          onToggleBody={(k, hidden) => {
            store.setBodyHidden(k, hidden);
            engine.setBodyVisible(k, !hidden);
          }}
          onIsolateBody={() => {}}
          onShowAll={() => {}}
          onSelectOther={(refs, x, y) => setOther({ refs, x, y })}
        />
      )}
      {other && <SelectOtherList refs={other.refs} x={other.x} y={other.y} engine={engine} models={models} onClose={() => setOther(null)} />}
      {radial && layout && <RadialMenu {...radial} layout={layout} commands={commands} onClose={() => setRadial(null)} />}
    </>
  );
}

declare global {
  interface Window {
    lvRemount?: (query: string) => Promise<void>;
  }
}

let remount: ((query: string) => void) | null = null;
let remounted: (() => void) | null = null;
window.lvRemount = (query) =>
  new Promise<void>((resolve) => {
    remounted = resolve;
    remount!(query);
  });

function Page() {
  const [engine, setEngine] = useState<ViewerEngine | null>(null);
  const [generation, setGeneration] = useState(0);
  remount = (query) => {
    params = new URLSearchParams(query);
    window.lvEngine = undefined;
    window.lvRuns = [];
    store = new UiStore();
    window.lvStore = store;
    setEngine(null);
    setGeneration((g) => g + 1);
  };
  return (
    <UiStoreProvider store={store}>
      <div style={{ position: 'fixed', inset: 0 }}>
        <Viewport
          key={generation}
          options={{ theme: params.get('theme') === 'dark' ? 'dark' : 'light', projection: params.get('projection') === 'persp' ? 'persp' : 'ortho' }}
          onEngineReady={(e) => {
            window.lvEngine = e;
            setEngine(e);
            document.body.setAttribute('data-lv-ready', '');
            remounted?.();
            remounted = null;
          }}
        >
          {engine && params.has('popups') && <Popups engine={engine} />}
        </Viewport>
      </div>
    </UiStoreProvider>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);

declare global {
  interface Window {
    lvPixels?: (points: [number, number][]) => number[][];
    lvPng?: (image: string | Blob, points?: [number, number][]) => Promise<{ width: number; height: number; colours: number; pixels: number[][]; sum: number }>;
  }
}

// Draws a frame and reads canvas pixels (CSS pixel positions) before the
// browser composites it. The rectangle around the points is read at once:
// each read waits for the GPU process, and a test reads a thousand points.
// A point outside the drawing reads as black, as a read of it alone would.
window.lvPixels = (points) => {
  const e = window.lvEngine!;
  e.drawFrame();
  const gl = e.renderer.getContext();
  const r = e.pixelRatio;
  const w = gl.drawingBufferWidth;
  const h = gl.drawingBufferHeight;
  const at = points.map(([x, y]) => [Math.floor(x * r), h - 1 - Math.floor(y * r)]);
  const inside = at.filter(([gx, gy]) => gx >= 0 && gx < w && gy >= 0 && gy < h);
  if (inside.length === 0) return points.map(() => [0, 0, 0]);
  const x0 = Math.min(...inside.map((p) => p[0]));
  const y0 = Math.min(...inside.map((p) => p[1]));
  const rw = Math.max(...inside.map((p) => p[0])) - x0 + 1;
  const rh = Math.max(...inside.map((p) => p[1])) - y0 + 1;
  const px = new Uint8Array(rw * rh * 4);
  gl.readPixels(x0, y0, rw, rh, gl.RGBA, gl.UNSIGNED_BYTE, px);
  return at.map(([gx, gy]) => {
    if (gx < 0 || gx >= w || gy < 0 || gy >= h) return [0, 0, 0];
    const i = ((gy - y0) * rw + (gx - x0)) * 4;
    return [px[i], px[i + 1], px[i + 2]];
  });
};

// Decodes a PNG (data URL or blob): its size, how many colours it has, a
// checksum and the pixels at the given points.
window.lvPng = async (image, points = []) => {
  const url = typeof image === 'string' ? image : URL.createObjectURL(image);
  const img = new Image();
  await new Promise((resolve, reject) => {
    img.onload = resolve;
    img.onerror = reject;
    img.src = url;
  });
  const c = document.createElement('canvas');
  c.width = img.width;
  c.height = img.height;
  const g = c.getContext('2d')!;
  g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  const colours = new Set<number>();
  let sum = 0;
  for (let i = 0; i < d.length; i += 4) {
    colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    sum = (sum * 31 + d[i] + 7 * d[i + 1] + 13 * d[i + 2]) % 1000000007;
  }
  const pixels = points.map(([x, y]) => {
    const i = 4 * (y * c.width + x);
    return [d[i], d[i + 1], d[i + 2], d[i + 3]];
  });
  return { width: c.width, height: c.height, colours: colours.size, pixels, sum };
};

// The benchmark's measures (bench/viewer.bench.mjs): frames per second of
// the engine and of the bare library drawing the same arrays, each frame
// finished by reading one pixel back.
declare global {
  interface Window {
    lvOrbitRate?: (frames: number) => number;
    lvBareRate?: (key: string, frames: number) => number;
  }
}

const finish = (gl: WebGLRenderingContext | WebGL2RenderingContext) => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));

window.lvOrbitRate = (frames) => {
  const e = window.lvEngine!;
  const gl = e.renderer.getContext();
  const t0 = performance.now();
  for (let i = 0; i < frames; ++i) {
    void e.controls.rotate(0.01, 0.002, false);
    e.drawFrame();
    finish(gl);
  }
  return (frames * 1000) / (performance.now() - t0);
};

window.lvBareRate = (key, frames) => {
  const e = window.lvEngine!;
  const m = e.getMesh(key)!;
  const canvas = document.createElement('canvas');
  canvas.width = e.width;
  canvas.height = e.height;
  const r = new THREE.WebGLRenderer({ canvas, antialias: true });
  r.setSize(e.width, e.height, false);
  const scene = new THREE.Scene();
  const pmrem = new THREE.PMREMGenerator(r);
  scene.environment = pmrem.fromScene(new RoomEnvironment(), 0.04).texture;
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.BufferAttribute(m.positions, 3));
  g.setAttribute('normal', new THREE.BufferAttribute(m.normals, 3));
  g.setIndex(new THREE.BufferAttribute(m.indices, 1));
  scene.add(new THREE.Mesh(g, new THREE.MeshStandardMaterial({ color: 0xc3ccd6 })));
  g.computeBoundingSphere();
  const s = g.boundingSphere!;
  const cam = new THREE.PerspectiveCamera(35, e.width / e.height, s.radius * 0.1, s.radius * 10);
  const gl = r.getContext();
  let t0 = 0;
  for (let i = -2; i < frames; ++i) {
    if (i === 0) t0 = performance.now();
    const a = i * 0.01;
    cam.position.set(s.center.x + 3 * s.radius * Math.cos(a), s.center.y + 3 * s.radius * Math.sin(a), s.center.z + s.radius);
    cam.up.set(0, 0, 1);
    cam.lookAt(s.center);
    r.render(scene, cam);
    finish(gl);
  }
  const rate = (frames * 1000) / (performance.now() - t0);
  r.dispose();
  r.forceContextLoss();
  pmrem.dispose();
  return rate;
};

// The bare hierarchy build on the same arrays, for the benchmark.
declare global {
  interface Window {
    lvBareBvhMs?: (key: string) => number;
  }
}
window.lvBareBvhMs = (key) => {
  const m = window.lvEngine!.getMesh(key)!;
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.BufferAttribute(m.positions, 3));
  g.setIndex(new THREE.BufferAttribute(m.indices, 1));
  const t0 = performance.now();
  (g as unknown as { computeBoundsTree: (o: object) => void }).computeBoundsTree({ indirect: true });
  const ms = performance.now() - t0;
  (g as unknown as { disposeBoundsTree: () => void }).disposeBoundsTree();
  return ms;
};
