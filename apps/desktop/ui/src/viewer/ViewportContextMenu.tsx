// The viewport's context menu: view and display choices on empty space;
// on geometry the entity's name, sketching on a flat face, stacked
// entities, selection, normal-to, zoom, and hiding or isolating its body.
import { useUi, useUiStore } from '../store/hooks';
import { findBody, splitBodyKey } from '../store/uiStore';
import type { ModelSummary } from '../store/types';
import { selectionItemLabel } from '../ui/format';
import { type MenuItem, PopupMenu } from '../ui/PopupMenu';
import { commandItems, kDisplayModeLabels } from './DisplayToolbar';
import { refKey, type ViewerRef } from './picking';
import type { Commands } from './popups';
import type { ContextMenuEvent, ViewerEngine } from './ViewerEngine';

// "Face 3 · Bracket"; a body by its name, or its key when no open model has it.
export function describeEntity(ref: ViewerRef, models: readonly ModelSummary[]): string {
  return selectionItemLabel(ref, (key) => findBody({ models: [...models] }, key)?.body.name ?? key);
}

export interface ViewportContextMenuProps {
  event: ContextMenuEvent;
  engine: ViewerEngine;
  commands: Commands;
  onClose: () => void;
  onToggleBody: (bodyKey: string, hidden: boolean) => void;
  onIsolateBody: (bodyKey: string) => void;
  onShowAll: () => void;
  onSelectOther?: (refs: ViewerRef[], clientX: number, clientY: number) => void;
  ignoreSelector?: string;
}

export function contextMenuItems(p: ViewportContextMenuProps, state: { models: readonly ModelSummary[]; hidden: Readonly<Record<string, true>>; filter: string; sketching: boolean; selection: readonly ViewerRef[] }, actions: { sketchOnFace: (ref: ViewerRef) => void }): MenuItem[] {
  const { event, engine, commands } = p;
  const shortcut = (id: string) => commands.byId.get(id)?.shortcut;
  const anyHidden = Object.keys(state.hidden).length > 0;
  const items: MenuItem[] = [];
  if (!event.ref) {
    items.push({ kind: 'label', label: 'View' });
    items.push(...commandItems(commands, [['view.fit', 'Zoom to fit'], ['view.previous', 'Previous view']]));
    items.push({ id: 'normal-nearest', label: 'Normal to (nearest view)', shortcut: shortcut('view.normalTo'), onSelect: () => engine.normalTo(null) });
    items.push(...commandItems(commands, [['view.front', 'Front'], ['view.right', 'Right'], ['view.top', 'Top'], ['view.iso', 'Isometric']]));
    items.push({ kind: 'separator' }, { kind: 'label', label: 'Display' });
    items.push(...commandItems(commands, kDisplayModeLabels.map(([m, label]) => [`display.${m}`, label] as [string, string])));
    if (state.selection.length > 0 || anyHidden) {
      items.push({ kind: 'separator' });
      if (state.selection.length > 0) items.push({ id: 'clear', label: 'Clear selection', shortcut: shortcut('app.escape'), onSelect: () => engine.clearSelection() });
      if (anyHidden) items.push({ id: 'show-all', label: 'Show all bodies', onSelect: p.onShowAll });
    }
    return items;
  }
  const target: ViewerRef = state.filter === 'body' ? { bodyId: event.ref.bodyId, kind: 'body' } : event.ref;
  const key = target.bodyId;
  const { modelId } = splitBodyKey(key);
  const model = state.models.find((m) => m.modelId === modelId);
  const sample = target.kind === 'face' ? engine.getFaceSample(target) : null;
  const planar = !!sample?.planar;
  items.push({ kind: 'label', label: describeEntity(target, state.models) });
  if (target.kind === 'face' && model?.kind === 'part' && !state.sketching && planar) {
    items.push({ id: 'sketch-on-face', label: 'Sketch on face', onSelect: () => actions.sketchOnFace(target) }, { kind: 'separator' });
  }
  if (p.onSelectOther) {
    const candidates = engine.pickAll(event.x, event.y, event.pointerType === 'mouse' ? undefined : 16);
    if (candidates.length > 1) {
      items.push({ id: 'select-other', label: `Select other… (${candidates.length})`, onSelect: () => p.onSelectOther!(candidates, event.clientX, event.clientY) });
    }
  }
  const selected = state.selection.some((r) => refKey(r) === refKey(target));
  if (selected) items.push({ id: 'deselect', label: 'Remove from selection', onSelect: () => engine.toggleSelection(target) });
  else items.push({ id: 'select', label: 'Select', onSelect: () => engine.setSelection([target]) });
  if (!selected && state.selection.length > 0) items.push({ id: 'add', label: 'Add to selection', onSelect: () => engine.toggleSelection(target) });
  if (target.kind !== 'body') items.push({ id: 'select-body', label: 'Select body', onSelect: () => engine.setSelection([{ bodyId: key, kind: 'body' }]) });
  items.push({ kind: 'separator' });
  if (planar && sample) items.push({ id: 'normal-to', label: 'Normal to', shortcut: shortcut('view.normalTo'), onSelect: () => engine.normalTo(sample.normal) });
  items.push({ id: 'zoom-body', label: 'Zoom to body', onSelect: () => engine.fitBody(key) });
  const hidden = !!state.hidden[key];
  items.push({ id: 'toggle-body', label: hidden ? 'Show body' : 'Hide body', onSelect: () => p.onToggleBody(key, !hidden) });
  items.push({ id: 'isolate', label: 'Isolate body', onSelect: () => p.onIsolateBody(key) });
  if (anyHidden) items.push({ id: 'show-all', label: 'Show all bodies', onSelect: p.onShowAll });
  items.push({ kind: 'separator' }, ...commandItems(commands, [['view.fit', 'Zoom to fit all']]));
  return items;
}

export function ViewportContextMenu(props: ViewportContextMenuProps) {
  const store = useUiStore();
  const models = useUi((s) => s.models);
  const hidden = useUi((s) => s.hiddenBodies);
  const filter = useUi((s) => s.selectionFilter);
  const sketching = useUi((s) => s.sketchSession !== null);
  const selection = useUi((s) => s.selection);
  const sketchOnFace = (ref: ViewerRef) => {
    const { modelId } = splitBodyKey(ref.bodyId);
    props.engine.setSelection([ref]);
    store.setActiveModel(modelId);
    // The sketch session takes its plane from the selected face.
    store.openFeatureEditor({ modelId, type: 'sketch' });
  };
  const items = contextMenuItems(props, { models, hidden, filter, sketching, selection }, { sketchOnFace });
  return (
    <PopupMenu
      items={items}
      anchor={{ x: props.event.clientX, y: props.event.clientY }}
      minWidth={200}
      ignoreSelector={props.ignoreSelector}
      onClose={props.onClose}
    />
  );
}
