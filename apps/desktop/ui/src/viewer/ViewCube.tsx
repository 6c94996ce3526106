// The view cube in the viewport's top-right corner: turns with the camera,
// shows a standard view or an edge or corner direction when a cell is
// clicked, orbits when dragged, and offers home, turn and roll buttons and
// a menu of projection and home-view choices.
import { ChevronDown, ChevronLeft, ChevronRight, ChevronUp, Home, RotateCcw, RotateCw } from 'lucide-react';
import { type CSSProperties, type PointerEvent as ReactPointerEvent, useEffect, useRef, useState } from 'react';
import { type MenuItem, PopupMenu } from '../ui/PopupMenu';
import type { Projection, Vec3, ViewName } from './cameraMath';
import type { ViewerEngine } from './ViewerEngine';

export interface CubeFace {
  view: ViewName;
  label: string;
  n: Vec3;
  u: Vec3;
  v: Vec3;
  shade: number;
}

export const kCubeFaces: readonly CubeFace[] = [
  { view: 'front', label: 'Front', n: [0, -1, 0], u: [1, 0, 0], v: [0, 0, 1], shade: 0 },
  { view: 'back', label: 'Back', n: [0, 1, 0], u: [-1, 0, 0], v: [0, 0, 1], shade: 0 },
  { view: 'right', label: 'Right', n: [1, 0, 0], u: [0, 1, 0], v: [0, 0, 1], shade: -0.07 },
  { view: 'left', label: 'Left', n: [-1, 0, 0], u: [0, -1, 0], v: [0, 0, 1], shade: -0.07 },
  { view: 'top', label: 'Top', n: [0, 0, 1], u: [1, 0, 0], v: [0, 1, 0], shade: 0.1 },
  { view: 'bottom', label: 'Bottom', n: [0, 0, -1], u: [1, 0, 0], v: [0, -1, 0], shade: -0.12 },
];

export const kCubeWidget = 134;
export const kCubeSize = 64;
export const kCubeDragFactor = 0.8;

// The direction a cell of a face looks along: n + a·u + b·v with a = c − 1
// and b = 1 − r; null for the centre cell (the face's own view).
export function cellDirection(face: CubeFace, row: number, col: number): Vec3 | null {
  const a = col - 1;
  const b = 1 - row;
  if (a === 0 && b === 0) return null;
  return [0, 1, 2].map((i) => face.n[i] + a * face.u[i] + b * face.v[i]) as Vec3;
}

export const dragSlop = (pointerType: string) => (pointerType === 'mouse' ? 3 : 8);

const fmt = (x: number) => (Math.abs(x) < 1e-10 ? '0' : x.toFixed(6));

// The cube's CSS transform: the inverse camera rotation, then a mirror of
// the vertical axis (screen y points down).
export function cubeMatrix(q: readonly number[]): string {
  const [x, y, z, w] = q;
  // Rotation matrix of q (row-major), transposed for the inverse.
  const m = [
    1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
    2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
    2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y),
  ];
  const inv = [m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]];
  // Mirror y: negate the second row.
  const r = [inv[0], inv[1], inv[2], -inv[3], -inv[4], -inv[5], inv[6], inv[7], inv[8]];
  // CSS matrix3d is column-major.
  const cols = [r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1];
  return `matrix3d(${cols.map(fmt).join(',')})`;
}

// Places a face by the basis (u, −v, n), moved half the cube along n.
export function faceMatrix(f: CubeFace): string {
  const h = kCubeSize / 2;
  const cols = [...f.u, 0, ...f.v.map((x) => -x), 0, ...f.n, 0, f.n[0] * h, f.n[1] * h, f.n[2] * h, 1];
  return `matrix3d(${cols.map(fmt).join(',')})`;
}

export interface ViewCubeProps {
  engine: ViewerEngine;
  projection?: Projection;
  onProjectionChange?: (p: Projection) => void;
  onHome?: () => void;
  onSetHome?: (save: boolean) => void;
  hasHome?: boolean;
  homeKbd?: string;
  fitKbd?: string;
}

export function ViewCube({ engine, projection, onProjectionChange, onHome, onSetHome, hasHome, homeKbd, fitKbd }: ViewCubeProps) {
  const [matrix, setMatrix] = useState(() => cubeMatrix(engine.getCameraState().quaternion));
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [, bump] = useState(0);
  const drag = useRef<{ id: number; x: number; y: number; lx: number; ly: number; moving: boolean; type: string } | null>(null);
  const swallow = useRef(false);

  useEffect(() => {
    setMatrix(cubeMatrix(engine.getCameraState().quaternion));
    return engine.on('camerachange', (s) => setMatrix(cubeMatrix(s.quaternion)));
  }, [engine]);

  const proj = projection ?? engine.getProjection();
  const setProj = (p: Projection) => (onProjectionChange ? onProjectionChange(p) : engine.setProjection(p));
  const home = () => (onHome ? onHome() : engine.goHome());
  const saveHome = (save: boolean) => {
    if (onSetHome) onSetHome(save);
    else engine.setHomeView(save);
    bump((n) => n + 1);
  };
  const homeSet = hasHome ?? engine.hasHomeView();

  const down = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, lx: e.clientX, ly: e.clientY, moving: false, type: e.pointerType };
  };
  const move = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    if (!d.moving) {
      if (Math.hypot(e.clientX - d.x, e.clientY - d.y) <= dragSlop(d.type)) return;
      d.moving = true;
      (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
      d.lx = d.x;
      d.ly = d.y;
    }
    engine.orbit(-(e.clientX - d.lx) * kCubeDragFactor, -(e.clientY - d.ly) * kCubeDragFactor, false);
    d.lx = e.clientX;
    d.ly = e.clientY;
  };
  const up = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    swallow.current = d.moving;
    drag.current = null;
  };
  const clickCell = (face: CubeFace, r: number, c: number) => {
    if (swallow.current) {
      swallow.current = false;
      return;
    }
    const dir = cellDirection(face, r, c);
    if (dir) engine.setViewDirection(dir, { animate: true });
    else engine.setView(face.view, { fit: false });
  };

  const menuItems: MenuItem[] = [
    { kind: 'label', label: 'View cube' },
    { id: 'home', label: 'Home', shortcut: homeKbd, detail: homeSet ? undefined : 'Isometric', onSelect: home },
    { kind: 'separator' },
    { id: 'ortho', label: 'Orthographic', checked: proj === 'ortho', onSelect: () => setProj('ortho') },
    { id: 'persp', label: 'Perspective', checked: proj === 'persp', onSelect: () => setProj('persp') },
    { kind: 'separator' },
    { id: 'set-home', label: 'Set current view as Home', onSelect: () => saveHome(true) },
    { id: 'reset-home', label: 'Reset Home to isometric', disabled: !homeSet, onSelect: () => saveHome(false) },
    { kind: 'separator' },
    { id: 'fit', label: 'Zoom to fit', shortcut: fitKbd, onSelect: () => engine.fitAll() },
  ];

  const touch = engine.getTouchMode();
  const arrow = touch ? 30 : 18;
  const small = touch ? 30 : 20;
  const btn = 'absolute flex items-center justify-center rounded-full text-fg-muted hover:text-fg hover:bg-hover transition-opacity';
  const fade = touch ? 'opacity-100' : 'opacity-0 group-hover:opacity-100';
  const cell = 'var(--sk-cube-cell)';
  const widget: CSSProperties = { width: kCubeWidget, height: kCubeWidget, transform: 'scale(var(--sk-cube-scale))', transformOrigin: 'top right' };

  return (
    <div
      className="group absolute right-2 top-2 z-10 select-none"
      style={widget}
      data-testid="view-cube"
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={() => (drag.current = null)}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <div className="absolute left-1/2 top-1/2" style={{ width: kCubeSize, height: kCubeSize, marginLeft: -kCubeSize / 2, marginTop: -kCubeSize / 2, perspective: 'none' }}>
        <div style={{ width: kCubeSize, height: kCubeSize, transformStyle: 'preserve-3d', transform: matrix }}>
          {kCubeFaces.map((f) => (
            <div
              key={f.view}
              className="absolute grid"
              style={{
                width: kCubeSize,
                height: kCubeSize,
                backfaceVisibility: 'hidden',
                transform: faceMatrix(f),
                gridTemplateColumns: `${cell} 1fr ${cell}`,
                gridTemplateRows: `${cell} 1fr ${cell}`,
                background: `linear-gradient(var(--sk-cube-a), var(--sk-cube-b))`,
                boxShadow: `inset 0 0 0 1px var(--sk-cube-edge), inset 0 0 0 ${kCubeSize}px ${f.shade >= 0 ? `rgb(255 255 255 / ${f.shade})` : `rgb(0 0 0 / ${-f.shade})`}`,
                color: 'var(--sk-cube-fg)',
              }}
            >
              {[0, 1, 2].flatMap((r) =>
                [0, 1, 2].map((c) => {
                  const centre = r === 1 && c === 1;
                  return (
                    <button
                      key={`${r}${c}`}
                      type="button"
                      aria-label={centre ? `${f.label} view` : `${f.label} view (${r}${c})`}
                      className="flex items-center justify-center text-[11px] font-semibold hover:bg-[rgb(59_130_246/0.38)]"
                      onClick={() => clickCell(f, r, c)}
                    >
                      {centre ? f.label : null}
                    </button>
                  );
                }),
              )}
            </div>
          ))}
        </div>
      </div>
      <button type="button" aria-label="Rotate up 90°" title="Rotate up 90°" className={`${btn} ${fade} left-1/2 top-0 -translate-x-1/2`} style={{ width: arrow, height: arrow }} onClick={() => engine.turnView(0, -90)}>
        <ChevronUp size={14} />
      </button>
      <button type="button" aria-label="Rotate down 90°" title="Rotate down 90°" className={`${btn} ${fade} bottom-0 left-1/2 -translate-x-1/2`} style={{ width: arrow, height: arrow }} onClick={() => engine.turnView(0, 90)}>
        <ChevronDown size={14} />
      </button>
      <button type="button" aria-label="Rotate left 90°" title="Rotate left 90°" className={`${btn} ${fade} left-0 top-1/2 -translate-y-1/2`} style={{ width: arrow, height: arrow }} onClick={() => engine.turnView(-90, 0)}>
        <ChevronLeft size={14} />
      </button>
      <button type="button" aria-label="Rotate right 90°" title="Rotate right 90°" className={`${btn} ${fade} right-0 top-1/2 -translate-y-1/2`} style={{ width: arrow, height: arrow }} onClick={() => engine.turnView(90, 0)}>
        <ChevronRight size={14} />
      </button>
      <button type="button" aria-label={homeSet ? 'Home' : 'Home (isometric)'} title={`${homeSet ? 'Home' : 'Home (isometric)'}${homeKbd ? ` (${homeKbd})` : ''}`} className={`${btn} ${fade} left-0 top-0`} style={{ width: small, height: small }} onClick={home}>
        <Home size={13} />
      </button>
      <button type="button" aria-label="Roll 90° counter-clockwise" title="Roll 90° counter-clockwise" className={`${btn} ${fade} top-0`} style={{ width: small, height: small, right: small + 2 }} onClick={() => engine.rollView(90)}>
        <RotateCcw size={13} />
      </button>
      <button type="button" aria-label="Roll 90° clockwise" title="Roll 90° clockwise" className={`${btn} ${fade} right-0 top-0`} style={{ width: small, height: small }} onClick={() => engine.rollView(-90)}>
        <RotateCw size={13} />
      </button>
      {menu && <PopupMenu anchor={menu} items={menuItems} onClose={() => setMenu(null)} minWidth={220} />}
    </div>
  );
}
