// Test page of the viewport alone: mounts it over the whole window and
// hands the engine to the test (window.lvEngine), with a helper that reads
// a body's display mesh through the mesh scheme and loads it.
import '../../src/theme/page.css';
import { createRoot } from 'react-dom/client';
import { fetchMesh } from '../../src/bridge/bridge';
import { KdmReader } from '../../src/viewer/kdm';
import type { LoadOptions, ViewerEngine } from '../../src/viewer/ViewerEngine';
import { Viewport } from '../../src/viewer/Viewport';

declare global {
  interface Window {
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

const params = new URLSearchParams(location.search);
createRoot(document.getElementById('root')!).render(
  <div style={{ position: 'fixed', inset: 0 }}>
    <Viewport
      options={{ theme: params.get('theme') === 'dark' ? 'dark' : 'light', projection: params.get('projection') === 'persp' ? 'persp' : 'ortho' }}
      onEngineReady={(e) => {
        window.lvEngine = e;
        document.body.setAttribute('data-lv-ready', '');
      }}
    />
  </div>,
);

declare global {
  interface Window {
    lvPixels?: (points: [number, number][]) => number[][];
    lvPng?: (image: string | Blob, points?: [number, number][]) => Promise<{ width: number; height: number; colours: number; pixels: number[][]; sum: number }>;
  }
}

// Draws a frame and reads canvas pixels (CSS pixel positions) before the
// browser composites it.
window.lvPixels = (points) => {
  const e = window.lvEngine!;
  e.drawFrame();
  const gl = e.renderer.getContext();
  const r = e.pixelRatio;
  const h = gl.drawingBufferHeight;
  return points.map(([x, y]) => {
    const px = new Uint8Array(4);
    gl.readPixels(Math.floor(x * r), h - 1 - Math.floor(y * r), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return [px[0], px[1], px[2]];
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
