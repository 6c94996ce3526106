// The assembly browser above the model browser: the assembly with its solve
// status, its components and its mates, their states and context menus.
// Every change goes through the controller's `apply` (strict).
import { AlertCircle, Check, ChevronDown, ChevronRight, Eye, EyeOff, Link2, Move, Pencil, Pin, Plus, Redo2, Undo2 } from 'lucide-react';
import { type KeyboardEvent, type ReactNode, useState } from 'react';
import { useKeymap, useUi, useUiStore } from '../store/hooks';
import { bodyKey } from '../store/uiStore';
import { type MenuItem, PopupMenu } from '../ui/PopupMenu';
import { IconButton, tooltipAttributes } from '../ui/primitives';
import { longPress } from '../ui/Tooltip';
import { useAssemblyController } from './context';
import { mateLabel, mateName, solveChip, type Tone } from './mates';
import { assemblyStateOf, componentName, componentReport, plural, type AssemblyMate, type AssemblyState } from './types';

export interface AssemblyBrowserProps {
  modelId: string;
  onHighlight(keys: string[]): void;
  onToggleBodies(keys: string[], visible: boolean): void;
  onFitBodies(keys: string[]): void;
  onInsert(): void;
  onAddMate(): void;
}

const kToneClass: Record<Tone, string> = {
  ok: 'bg-success-soft text-success',
  neutral: 'bg-surface-2 text-fg-muted',
  danger: 'bg-danger-soft text-danger',
  warn: 'bg-warn-soft text-warn',
};

export function componentTooltip(state: AssemblyState, id: string): string {
  const r = componentReport(state, id);
  const fixed = state.document.components.find((c) => c.id === id)?.fixed === true || r?.fixed === true;
  if (r?.status === 'error') return r.message || id;
  const dof = r?.dof ?? 0;
  let text = fixed ? `${id} · fixed` : dof === 0 ? `${id} · fully positioned` : `${id} · ${dof} ${dof === 1 ? 'degree' : 'degrees'} of freedom left`;
  if (r?.message) text += ` · ${r.message}`;
  return text;
}

export function mateTooltip(state: AssemblyState, mate: AssemblyMate): string {
  let text = `${mateLabel(mate.type)} · ${mate.a ? componentName(state, mate.a.component) : '?'}`;
  if (mate.b) text += ` ↔ ${componentName(state, mate.b.component)}`;
  if (mate.value !== undefined && mate.value !== null) text += ` · ${mate.value}${mate.type === 'angle' ? '°' : ' mm'}`;
  const msg = state.report.mates.find((m) => m.id === mate.id)?.message;
  if (msg) text += `\n${msg}`;
  return text;
}

export function AssemblyBrowser(props: AssemblyBrowserProps) {
  const { modelId } = props;
  const controller = useAssemblyController();
  const keymap = useKeymap();
  const store = useUiStore();
  const state = useUi((s) => assemblyStateOf(s.assemblies, modelId));
  const hidden = useUi((s) => s.hiddenBodies);
  const selectedComponent = useUi((s) => s.selectedComponentId);
  const mateEditor = useUi((s) => s.mateEditor as { modelId: string; mateId?: string } | null);
  const touch = useUi((s) => s.touchMode);
  const [open, setOpen] = useState({ components: true, mates: true });
  const [selectedMate, setSelectedMate] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: MenuItem[] } | null>(null);

  if (!state || !controller) {
    return (
      <section aria-label="Assembly" className="border-b border-line">
        <div className="flex h-8 items-center px-3 text-xs font-semibold uppercase tracking-wide text-fg-muted">Assembly</div>
        <div className="px-3 py-2 text-xs text-fg-muted">Loading assembly…</div>
      </section>
    );
  }

  const rowHeight = touch ? 40 : 24;
  const apply = (ops: unknown[]) => void controller.apply(modelId, ops);
  const bodiesOf = (cid: string) => state.report.bodies.filter((b) => b.componentId === cid).map((b) => bodyKey(modelId, b.bodyId));
  const allHidden = (cid: string) => {
    const keys = bodiesOf(cid);
    return keys.length > 0 && keys.every((k) => hidden[k] === true);
  };
  const chip = solveChip(state.report.solve);
  const newMateOpen = mateEditor !== null && mateEditor.modelId === modelId && !mateEditor.mateId;

  const selectComponent = (cid: string) => {
    store.setSelectedComponent(cid);
    setSelectedMate(null);
    props.onHighlight(bodiesOf(cid));
  };
  const selectMate = (m: AssemblyMate) => {
    setSelectedMate(m.id);
    store.setSelectedComponent(null);
    const keys = [m.a?.component, m.b?.component].filter((x): x is string => typeof x === 'string').flatMap(bodiesOf);
    props.onHighlight([...new Set(keys)]);
  };
  const openMate = (m: AssemblyMate) => store.openMateEditor({ modelId, mateId: m.id, type: m.type });

  const componentMenu = (cid: string, x: number, y: number) => {
    selectComponent(cid);
    const doc = state.document.components.find((c) => c.id === cid);
    const isHidden = allHidden(cid);
    setMenu({
      x,
      y,
      items: [
        { id: 'fit', label: 'Zoom to fit', onSelect: () => props.onFitBodies(bodiesOf(cid)) },
        { id: 'show', label: isHidden ? 'Show' : 'Hide', onSelect: () => props.onToggleBodies(bodiesOf(cid), isHidden) },
        doc?.fixed
          ? { id: 'float', label: 'Float (allow motion)', onSelect: () => apply([{ op: 'update_component', id: cid, patch: { fixed: false } }]) }
          : { id: 'fix', label: 'Fix (ground)', onSelect: () => apply([{ op: 'update_component', id: cid, patch: { fixed: true } }]) },
        doc?.suppressed
          ? { id: 'unsuppress', label: 'Unsuppress', onSelect: () => apply([{ op: 'update_component', id: cid, patch: { suppressed: false } }]) }
          : { id: 'suppress', label: 'Suppress', onSelect: () => apply([{ op: 'update_component', id: cid, patch: { suppressed: true } }]) },
        { kind: 'separator' },
        { id: 'delete', label: 'Delete component', danger: true, onSelect: () => apply([{ op: 'remove_component', id: cid }]) },
      ],
    });
  };
  const mateMenu = (m: AssemblyMate, x: number, y: number) => {
    selectMate(m);
    const items: MenuItem[] = [
      { id: 'edit', label: 'Edit mate…', onSelect: () => openMate(m) },
      m.suppressed
        ? { id: 'unsuppress', label: 'Unsuppress', onSelect: () => apply([{ op: 'update_mate', id: m.id, patch: { suppressed: false } }]) }
        : { id: 'suppress', label: 'Suppress', onSelect: () => apply([{ op: 'update_mate', id: m.id, patch: { suppressed: true } }]) },
    ];
    if (['distance', 'coincident', 'angle', 'tangent'].includes(m.type)) {
      items.push({ id: 'flip', label: 'Flip alignment', onSelect: () => apply([{ op: 'update_mate', id: m.id, patch: { flip: m.flip !== true } }]) });
    }
    items.push({ kind: 'separator' }, { id: 'delete', label: 'Delete mate', danger: true, onSelect: () => apply([{ op: 'remove_mate', id: m.id }]) });
    setMenu({ x, y, items });
  };

  const activate = (run: () => void) => (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      run();
    }
  };
  const indent = (level: number) => ({ paddingLeft: 6 + 14 * level, height: rowHeight });
  const group = (key: 'components' | 'mates', title: string, count: number) => (
    <div
      role="treeitem"
      aria-expanded={open[key]}
      tabIndex={0}
      className="flex cursor-default items-center gap-1 text-xs font-semibold text-fg-muted hover:bg-hover"
      style={indent(1)}
      onClick={() => setOpen({ ...open, [key]: !open[key] })}
      onKeyDown={activate(() => setOpen({ ...open, [key]: !open[key] }))}
    >
      {open[key] ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
      <span className="flex-1">{title}</span>
      <span className="pr-2 font-normal">{count}</span>
    </div>
  );

  const componentRows = state.document.components.map((c) => {
    const r = componentReport(state, c.id);
    const failed = r?.status === 'error';
    const isHidden = allHidden(c.id);
    const dim = c.suppressed === true || isHidden;
    const fixed = c.fixed === true || r?.fixed === true;
    const dof = r?.dof ?? 0;
    return (
      <div
        key={c.id}
        role="treeitem"
        aria-selected={selectedComponent === c.id}
        tabIndex={0}
        data-component={c.id}
        {...tooltipAttributes(componentTooltip(state, c.id))}
        className={`group flex cursor-default items-center gap-1.5 text-[13px] ${selectedComponent === c.id ? 'bg-accent-soft' : 'hover:bg-hover'} ${failed ? 'text-danger' : ''}`}
        style={{ ...indent(2), opacity: dim ? 0.55 : 1 }}
        onClick={() => selectComponent(c.id)}
        onDoubleClick={() => props.onFitBodies(bodiesOf(c.id))}
        onContextMenu={(e) => {
          e.preventDefault();
          componentMenu(c.id, e.clientX, e.clientY);
        }}
        onKeyDown={activate(() => selectComponent(c.id))}
        {...longPress((x, y) => componentMenu(c.id, x, y))}
      >
        {fixed ? <Pin size={12} aria-label="Fixed" /> : <Move size={12} aria-label="Floating" />}
        <span className={`min-w-0 flex-1 truncate ${c.suppressed ? 'line-through' : ''}`}>{componentName(state, c.id)}</span>
        {failed && <AlertCircle size={12} />}
        {!fixed && !failed && dof > 0 && (
          <span className="text-[11px] text-fg-muted" {...tooltipAttributes(`${dof} DOF free`)}>
            (−{dof})
          </span>
        )}
        <span className={isHidden ? '' : 'invisible group-hover:visible'}>
          <IconButton label={isHidden ? 'Show' : 'Hide'} size={20} onClick={() => props.onToggleBodies(bodiesOf(c.id), isHidden)}>
            {isHidden ? <EyeOff size={12} /> : <Eye size={12} />}
          </IconButton>
        </span>
      </div>
    );
  });

  const mateRows = state.document.mates.map((m) => {
    const r = state.report.mates.find((x) => x.id === m.id);
    const suppressed = m.suppressed === true || r?.status === 'suppressed';
    const bad = r?.status === 'conflicting' || r?.status === 'error';
    const editing = mateEditor?.modelId === modelId && mateEditor.mateId === m.id;
    const names = m.b ? `${componentName(state, m.a?.component ?? '')} · ${componentName(state, m.b.component)}` : componentName(state, m.a?.component ?? '');
    let mark: ReactNode;
    if (suppressed) mark = <span className="text-[11px] text-fg-muted">suppressed</span>;
    else if (r?.status === 'ok') mark = <Check size={12} aria-label="Satisfied" className="text-success" />;
    else if (r?.status === 'redundant') mark = <span className={`rounded px-1 text-[11px] ${kToneClass.warn}`} {...tooltipAttributes(r.message ?? 'redundant')}>redundant</span>;
    else if (r) mark = <span className={`rounded px-1 text-[11px] ${kToneClass.danger}`} {...tooltipAttributes(r.message ?? r.status)}>{r.status === 'conflicting' ? 'conflict' : 'error'}</span>;
    return (
      <div
        key={m.id}
        role="treeitem"
        aria-selected={selectedMate === m.id || editing}
        tabIndex={0}
        data-mate={m.id}
        {...tooltipAttributes(mateTooltip(state, m))}
        className={`group flex cursor-default items-center gap-1.5 text-[13px] ${selectedMate === m.id || editing ? 'bg-accent-soft' : 'hover:bg-hover'} ${bad ? 'text-danger' : ''}`}
        style={{ ...indent(2), opacity: suppressed ? 0.55 : 1 }}
        onClick={() => selectMate(m)}
        onDoubleClick={() => openMate(m)}
        onContextMenu={(e) => {
          e.preventDefault();
          mateMenu(m, e.clientX, e.clientY);
        }}
        onKeyDown={activate(() => selectMate(m))}
        {...longPress((x, y) => mateMenu(m, x, y))}
      >
        <Link2 size={12} />
        <span className={`min-w-0 truncate ${suppressed ? 'line-through' : ''}`}>{mateName(state.document, m)}</span>
        <span className="min-w-0 flex-1 truncate text-[11px] text-fg-muted">{names}</span>
        {mark}
        <IconButton label="Edit mate" size={20} onClick={() => openMate(m)}>
          <Pencil size={12} />
        </IconButton>
      </div>
    );
  });

  return (
    <section aria-label="Assembly browser" className="flex max-h-[55%] min-h-0 flex-col border-b border-line">
      <div className="flex h-8 shrink-0 items-center gap-1 border-b border-line pl-3 pr-1 text-xs font-semibold uppercase tracking-wide text-fg-muted">
        <span className="flex-1">Assembly</span>
        <IconButton label="Undo" kbd={keymap.primary('edit.undo')} size={24} onClick={() => void controller.undo(modelId)}>
          <Undo2 size={14} />
        </IconButton>
        <IconButton label="Redo" kbd={keymap.primary('edit.redo')} size={24} onClick={() => void controller.redo(modelId)}>
          <Redo2 size={14} />
        </IconButton>
        <IconButton label="Insert component" size={24} onClick={props.onInsert}>
          <Plus size={14} />
        </IconButton>
        <IconButton label="Add mate" size={24} active={newMateOpen} onClick={props.onAddMate}>
          <Link2 size={14} />
        </IconButton>
      </div>
      <div role="tree" aria-label="Assembly" className="min-h-0 flex-1 overflow-auto py-1">
        <div role="treeitem" aria-expanded tabIndex={0} className="flex items-center gap-2 text-[13px]" style={indent(0)}>
          <span className="min-w-0 truncate font-semibold">{state.document.name}</span>
          <span
            data-testid="solve-chip"
            className={`rounded px-1.5 text-[11px] font-medium ${kToneClass[chip.tone]}`}
            {...tooltipAttributes(state.report.solve?.message || `Revision ${state.report.revision}`)}
          >
            {chip.label}
          </span>
        </div>
        {group('components', 'Components', state.document.components.length)}
        {open.components && componentRows}
        {group('mates', 'Mates', state.document.mates.length)}
        {open.mates &&
          (state.document.mates.length === 0 ? (
            <div className="px-5 py-1 text-xs text-fg-muted">
              Select two faces or edges and choose <em className="font-semibold not-italic">Mate</em> to position components.
            </div>
          ) : (
            mateRows
          ))}
      </div>
      <div className="flex h-6 shrink-0 items-center gap-2 border-t border-line px-3 text-[11px] text-fg-muted" data-testid="assembly-footer">
        <span className="flex-1">
          {plural(state.document.components.length, 'component', 'components')} · {plural(state.document.mates.length, 'mate', 'mates')}
        </span>
        <span data-testid="dof-badge">DOF {state.report.solve?.dof ?? 0}</span>
      </div>
      {menu && <PopupMenu items={menu.items} anchor={{ x: menu.x, y: menu.y }} onClose={() => setMenu(null)} />}
    </section>
  );
}
