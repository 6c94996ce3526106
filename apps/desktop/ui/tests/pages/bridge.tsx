// Test page of the bridge module: runs a command and shows its reply or
// error, lists the menu events it hears, and reads meshes through the
// `kmesh` scheme (window.lvReadMesh gives the bytes to the test).
import '../../src/theme/page.css';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { fetchMesh, invoke, kMenuEvent, listen } from '../../src/bridge/bridge';
import { DesktopModelSource } from '../../src/app/modelSource';
import { errorText } from '../../src/lib/errors';
import { KdmReader } from '../../src/viewer/kdm';

interface MeshSummary {
  triangles: number;
  faces: number;
  edges: number;
  faceIds: number[];
  edgeIds: number[];
}

declare global {
  interface Window {
    lvSource?: DesktopModelSource;
    lvReadMesh?: (path: string) => Promise<number[] | string>;
    lvDecodeUrl?: (url: string) => Promise<MeshSummary>;
  }
}

// Reads any URL of the host as bytes and decodes it with the page's reader.
window.lvDecodeUrl = (url) =>
  new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.responseType = 'arraybuffer';
    xhr.onload = () => {
      try {
        const m = KdmReader.decode(xhr.response as ArrayBuffer, { checkIndices: true });
        resolve({
          triangles: m.triangleCount,
          faces: m.faceCount,
          edges: m.edgeCount,
          faceIds: [...m.faceIds],
          edgeIds: [...m.edgeIds],
        });
      } catch (e) {
        reject(e);
      }
    };
    xhr.onerror = () => reject(new Error(`cannot read ${url}`));
    xhr.send();
  });

// The page's model source, for the tests of its methods over the real
// command layer.
window.lvSource = new DesktopModelSource();

window.lvReadMesh = (path) =>
  fetchMesh(path).then(
    (bytes) => Array.from(new Uint8Array(bytes)),
    (e: unknown) => errorText(e),
  );

function BridgePage() {
  const [name, setName] = useState('backend_info');
  const [args, setArgs] = useState('{}');
  const [result, setResult] = useState('');
  const [menus, setMenus] = useState<string[]>([]);

  useEffect(() => {
    const stop = listen<{ id?: string }>(kMenuEvent, (e) => setMenus((m) => [...m, String(e.payload?.id)]));
    stop.then(() => {
      document.body.dataset.lvReady = 'true';
    });
    return () => {
      stop.then((f) => f());
    };
  }, []);

  const run = () => {
    invoke(name, JSON.parse(args) as Record<string, unknown>).then(
      (value) => setResult(`ok ${JSON.stringify(value)}`),
      (e: unknown) => setResult(`error ${errorText(e)}`),
    );
  };

  return (
    <div className="sk-root p-4">
      <input aria-label="Command" value={name} onChange={(e) => setName(e.target.value)} />
      <input aria-label="Arguments" value={args} onChange={(e) => setArgs(e.target.value)} />
      <button type="button" onClick={run}>
        Run
      </button>
      <output aria-label="Result">{result}</output>
      <ul aria-label="Menu events">
        {menus.map((m, i) => (
          <li key={i}>{m}</li>
        ))}
      </ul>
    </div>
  );
}

const root = document.getElementById('root');
if (root) createRoot(root).render(<BridgePage />);
