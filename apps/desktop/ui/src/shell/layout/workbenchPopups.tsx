// The pop-ups of the workbench over the viewport: the viewport's context
// menu, the orientation menu, the shortcut toolbox, the select-other list
// and the radial menu; at most one of the last four at a time. Also the
// actions that act on what lies under the pointer, and the navigation tool
// and magnifier state the view commands read.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useUi } from '../../store/hooks';
import { activeModel, type UiStore } from '../../store/uiStore';
import { OrientationMenu } from '../../viewer/OrientationMenu';
import { RadialMenu, useRadialGestures } from '../../viewer/RadialMenu';
import { kNothingUnderPointer, SelectOtherList } from '../../viewer/SelectOtherList';
import { ShortcutToolbox, toolboxContext } from '../../viewer/ShortcutToolbox';
import type { NavPreset } from '../../viewer/input';
import type { ViewerRef } from '../../viewer/picking';
import type { ContextMenuEvent, ViewerEngine } from '../../viewer/ViewerEngine';
import { ViewportContextMenu } from '../../viewer/ViewportContextMenu';
import type { CommandRegistry } from '../../workbench/commands';
import { type NavTool, navigationTools } from '../../workbench/navigationCommands';

export type WorkbenchPopup =
  | { kind: 'orientation'; x: number; y: number }
  | { kind: 'toolbox'; x: number; y: number }
  | { kind: 'selectOther'; refs: ViewerRef[]; x: number; y: number };

// In the single-key preset a right click opens the marking menu at the
// click and the context menu this far beside it.
export const kMarkingMenuOffset = { x: 150, y: 30 };
const kRadialSelector = '[data-testid="radial-menu"]';

// The pointer over the viewport in canvas pixels, or null when it is
// outside.
export function pointerOnCanvas(engine: ViewerEngine | null): { x: number; y: number } | null {
  const p = engine?.getPointer();
  return p && p.inside ? { x: p.x, y: p.y } : null;
}

// Where a pop-up "at the pointer" opens, in page pixels: the pointer when
// it is over the viewport, else the viewport's centre.
export function pointerAnchor(engine: ViewerEngine | null): { x: number; y: number } {
  if (!engine) return { x: window.innerWidth / 2, y: window.innerHeight / 2 };
  const r = engine.canvas.getBoundingClientRect();
  const p = pointerOnCanvas(engine);
  return p ? { x: r.left + p.x, y: r.top + p.y } : { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

export function setBodyShown(engine: ViewerEngine | null, store: UiStore, key: string, visible: boolean): void {
  engine?.setBodyVisible(key, visible);
  store.setBodyHidden(key, !visible);
}

// The body key of the visible body under the pointer.
export function bodyUnderPointer(engine: ViewerEngine | null): string | null {
  const p = pointerOnCanvas(engine);
  if (!engine || !p) return null;
  return engine.pick(p.x, p.y)?.bodyId ?? null;
}

const kNoHiddenBody = { kind: 'info' as const, title: 'No hidden body under the pointer', timeoutMs: 2500 };

// The actions of the view commands that act under the pointer.
export function pointerActions(engine: ViewerEngine | null, store: UiStore) {
  const selectedBodies = () => store.getState().selection.filter((s) => s.kind === 'body').map((s) => s.bodyId);
  return {
    hideUnderPointer: () => {
      const key = bodyUnderPointer(engine);
      for (const k of key ? [key] : selectedBodies()) setBodyShown(engine, store, k, false);
    },
    showUnderPointer: () => {
      const p = pointerOnCanvas(engine);
      const hidden = store.getState().hiddenBodies;
      const key = p && engine ? engine.hiddenBodiesAt(p.x, p.y).find((k) => hidden[k]) : undefined;
      if (key) setBodyShown(engine, store, key, true);
      else store.pushToast(kNoHiddenBody);
    },
    toggleVisibility: () => {
      const selected = selectedBodies();
      const under = bodyUnderPointer(engine);
      for (const k of selected.length > 0 ? selected : under ? [under] : []) {
        setBodyShown(engine, store, k, store.getState().hiddenBodies[k] === true);
      }
    },
  };
}

export interface WorkbenchPopupsOptions {
  engine: ViewerEngine | null;
  store: UiStore;
  registry: () => CommandRegistry;
  preset: NavPreset;
  mouseGestures: number;
}

// The pop-up state of the shell, the actions that open pop-ups, and the
// layer that draws them.
export function useWorkbenchPopups({ engine, store, registry, preset, mouseGestures }: WorkbenchPopupsOptions) {
  const [popup, setPopup] = useState<WorkbenchPopup | null>(null);
  const [menu, setMenu] = useState<ContextMenuEvent | null>(null);
  const byId = registry().byId;
  const [radial, setRadial, layout] = useRadialGestures(engine, preset, mouseGestures, byId, () => {
    setMenu(null);
    setPopup(null);
  });
  const presetRef = useRef(preset);
  presetRef.current = preset;

  useEffect(() => {
    if (!engine) return;
    return engine.on('contextmenu', (e) => {
      if (store.getState().models.length === 0) return;
      setPopup(null);
      if (presetRef.current === 'fusion' && e.pointerType === 'mouse') {
        setRadial({ x: e.clientX, y: e.clientY, mode: 'marking', pointer: null });
        setMenu({ ...e, clientX: e.clientX + kMarkingMenuOffset.x, clientY: e.clientY + kMarkingMenuOffset.y });
      } else {
        setRadial(null);
        setMenu(e);
      }
    });
  }, [engine, store, setRadial]);

  // Closes whatever pop-up is open; says whether there was one.
  const close = useCallback((): boolean => {
    const open = popup !== null || menu !== null || radial !== null;
    setPopup(null);
    setMenu(null);
    setRadial(null);
    return open;
  }, [popup, menu, radial, setRadial]);

  const open = (p: WorkbenchPopup) => {
    setMenu(null);
    setRadial(null);
    setPopup(p);
  };
  const actions = {
    openOrientationMenu: () => open({ kind: 'orientation', ...pointerAnchor(engine) }),
    openToolbox: () => open({ kind: 'toolbox', ...pointerAnchor(engine) }),
    selectOther: () => {
      const p = pointerOnCanvas(engine);
      const refs = p && engine ? engine.pickAll(p.x, p.y) : [];
      if (refs.length === 0) {
        store.pushToast({ kind: 'info', ...kNothingUnderPointer });
        return;
      }
      open({ kind: 'selectOther', refs, ...pointerAnchor(engine) });
    },
  };

  const models = useUi((s) => s.models);
  const toolboxCtx = useUi((s) => {
    const m = activeModel(s);
    return toolboxContext({
      sketching: s.sketchSession !== null,
      editingActive: m !== null && s.featureEditor !== null && s.featureEditor.modelId === m.modelId,
      partActive: m?.kind === 'part',
    });
  });
  const touch = useUi((s) => s.touchMode);
  const closePopup = useCallback(() => setPopup(null), []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const closeRadial = useCallback(() => setRadial(null), [setRadial]);

  const layer = (
    <>
      {engine && menu && (
        <ViewportContextMenu
          event={menu}
          engine={engine}
          commands={{ byId }}
          onClose={closeMenu}
          onToggleBody={(key, hidden) => setBodyShown(engine, store, key, !hidden)}
          onIsolateBody={(key) => {
            for (const m of store.getState().models) {
              for (const b of m.bodies) {
                const k = `${m.modelId}/${b.bodyId}`;
                setBodyShown(engine, store, k, k === key);
              }
            }
            engine.fitBody(key);
          }}
          onShowAll={() => {
            for (const k of Object.keys(store.getState().hiddenBodies)) setBodyShown(engine, store, k, true);
          }}
          onSelectOther={(refs, x, y) => open({ kind: 'selectOther', refs, x, y })}
          ignoreSelector={radial ? kRadialSelector : undefined}
        />
      )}
      {popup?.kind === 'orientation' && <OrientationMenu x={popup.x} y={popup.y} commands={{ byId }} onClose={closePopup} />}
      {popup?.kind === 'toolbox' && <ShortcutToolbox x={popup.x} y={popup.y} context={toolboxCtx} commands={registry().list} onClose={closePopup} touch={touch} />}
      {popup?.kind === 'selectOther' && engine && (
        <SelectOtherList refs={popup.refs} x={popup.x} y={popup.y} engine={engine} models={models} onClose={closePopup} />
      )}
      {radial && layout && <RadialMenu {...radial} layout={layout} commands={byId} onClose={closeRadial} />}
    </>
  );
  return { popup, menu, radial, close, actions, layer };
}

// The navigation tool and the magnifier, as the viewer reports them.
export function useNavigationState(engine: ViewerEngine | null) {
  const [tool, setTool] = useState<NavTool | null>(null);
  const [magnifier, setMagnifier] = useState<number | null>(null);
  const [homeSaved, setHomeSaved] = useState(false);
  useEffect(() => {
    if (!engine) return;
    setTool((engine.input.tool as NavTool | null) ?? null);
    setMagnifier(engine.getMagnifier());
    const offs = [engine.on('navtool', (t) => setTool((t as NavTool | null) ?? null)), engine.on('magnifier', (m) => setMagnifier(m))];
    return () => offs.forEach((off) => off());
  }, [engine]);
  return {
    tool,
    magnifier,
    homeSaved,
    toggleTool: (t: NavTool) => engine?.input.setNavTool(tool === t ? null : t),
    endTool: () => engine?.input.setNavTool(null),
    toggleMagnifier: () => engine?.setMagnifier(magnifier === null),
    setHome: () => {
      engine?.setHomeView(true);
      setHomeSaved(true);
    },
  };
}

// "3.5" below 10, "12" from 10 on.
export function magnificationText(m: number): string {
  return m < 10 ? m.toFixed(1) : m.toFixed(0);
}

const kChip = 'pointer-events-auto flex items-center whitespace-nowrap gap-2 rounded-full border border-line bg-surface px-3 py-1 text-xs shadow-float';

// The chips at the viewport's bottom centre while a navigation tool or the
// magnifier is on; "Done · Esc" ends it.
export function NavigationChips({ tool, magnifier, onEndTool, onEndMagnifier }: { tool: NavTool | null; magnifier: number | null; onEndTool: () => void; onEndMagnifier: () => void }) {
  const t = tool ? navigationTools.find((x) => x.tool === tool) : undefined;
  if (!t && magnifier === null) return null;
  const done = (end: () => void) => (
    <button type="button" className="rounded-full bg-accent px-2 py-0.5 text-accent-fg" onClick={end}>
      Done · Esc
    </button>
  );
  return (
    <div className="pointer-events-none absolute bottom-10 left-1/2 z-30 flex -translate-x-1/2 flex-col items-center gap-2">
      {magnifier !== null && (
        <div className={kChip} role="status" data-testid="magnifier-chip">
          <span className="font-semibold">Magnifying glass</span>
          <span>{magnificationText(magnifier)}×</span>
          <span className="text-fg-muted">Wheel: magnification · click selects</span>
          {done(onEndMagnifier)}
        </div>
      )}
      {t && (
        <div className={kChip} role="status" data-testid="navtool-chip">
          <span className="font-semibold">{t.label}</span>
          <span className="text-fg-muted">{t.hint.replace(/ Esc to exit\.$/, '')}</span>
          {done(onEndTool)}
        </div>
      )}
    </div>
  );
}
