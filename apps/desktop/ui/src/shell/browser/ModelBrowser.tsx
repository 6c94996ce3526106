// The model browser: the open models and their bodies, a filter, and on
// demand a body's faces and edges. Each body row reads one combined flag
// from the store, so hover and selection changes re-render only the rows
// whose flags change.
import { ChevronDown, ChevronRight, Box, Eye, EyeOff, Maximize2, X } from 'lucide-react';
import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { useUi, useUiStore } from '../../store/hooks';
import { bodyKey, type UiState } from '../../store/uiStore';
import type { ModelSummary, SelectionItem } from '../../store/types';
import { formatCount } from '../../ui/format';
import { PopupMenu, type MenuItem } from '../../ui/PopupMenu';
import { IconButton, tooltipAttributes } from '../../ui/primitives';
import { longPress } from '../../ui/Tooltip';
import type { ViewerEngine } from '../../viewer/ViewerEngine';

export const kTopologyRowsShown = 300;
// Rows rendered beyond the scrolled window on each side, and the window
// assumed before the list has been measured.
const kOverscanPx = 480;
const kUnmeasuredHeight = 1200;

export interface ModelBrowserProps {
  engine: ViewerEngine | null;
  onSelect: (refs: SelectionItem[], additive: boolean) => void;
  onFitBody: (key: string) => void;
  onToggleBody: (key: string, visible: boolean) => void;
  onIsolateBody?: (key: string) => void;
  onShowAll?: (modelId?: string) => void;
  onFitModel?: (modelId: string) => void;
  onCloseModel: (modelId: string) => void;
  onActivateModel: (modelId: string) => void;
  onCollapse?: () => void;
}

export interface FilteredModel {
  model: ModelSummary;
  bodies: ModelSummary['bodies'];
  nameMatch: boolean;
}

// A model whose name holds the text keeps all its bodies; otherwise only
// the bodies whose names hold it; a model with neither is left out.
export function filterModels(models: readonly ModelSummary[], text: string): FilteredModel[] {
  const q = text.trim().toLowerCase();
  if (q === '') return models.map((model) => ({ model, bodies: model.bodies, nameMatch: false }));
  const out: FilteredModel[] = [];
  for (const model of models) {
    if (model.name.toLowerCase().includes(q)) {
      out.push({ model, bodies: model.bodies, nameMatch: true });
      continue;
    }
    const bodies = model.bodies.filter((b) => b.name.toLowerCase().includes(q));
    if (bodies.length > 0) out.push({ model, bodies, nameMatch: false });
  }
  return out;
}

// The name with its first match emphasised.
function Highlighted({ text, query }: { text: string; query: string }) {
  const q = query.trim().toLowerCase();
  const i = q === '' ? -1 : text.toLowerCase().indexOf(q);
  if (i < 0) return <>{text}</>;
  return (
    <>
      {text.slice(0, i)}
      <mark className="rounded-sm bg-accent-soft text-fg">{text.slice(i, i + q.length)}</mark>
      {text.slice(i + q.length)}
    </>
  );
}

export function warningTooltip(kind: ModelSummary['kind'], n: number): string {
  return `${n} ${kind === 'part' ? '' : 'import '}warning${n === 1 ? '' : 's'}`;
}

// The rows of an unfolded face or edge group: at most 300 ids, then "+n more".
export function topologyRows(ids: ArrayLike<number>, limit = kTopologyRowsShown): { shown: number[]; more: number } {
  const n = ids.length;
  const shown: number[] = [];
  for (let i = 0; i < Math.min(n, limit); ++i) shown.push(ids[i]);
  return { shown, more: Math.max(0, n - limit) };
}

const additiveKey = (e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }) => e.ctrlKey || e.metaKey || e.shiftKey;

const activate = (run: () => void) => (e: KeyboardEvent) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    run();
  }
};

// Flags of one body row: hovered 1, contains selection 2, selected 4,
// hidden 8.
function bodyFlags(s: UiState, key: string): number {
  let f = 0;
  if (s.hover?.bodyId === key) f |= 1;
  for (const item of s.selection) {
    if (item.bodyId !== key) continue;
    f |= 2;
    if (item.kind === 'body') f |= 4;
  }
  if (s.hiddenBodies[key]) f |= 8;
  return f;
}

interface MenuState {
  x: number;
  y: number;
  items: MenuItem[];
}

// The number of rows an unfolded face or edge group adds below its heading.
function groupRowCount(ids: ArrayLike<number> | null): number {
  if (!ids) return 0;
  return Math.min(ids.length, kTopologyRowsShown) + (ids.length > kTopologyRowsShown ? 1 : 0);
}

function TopologyGroup({
  label,
  count,
  ids,
  kind,
  bodyId,
  indent,
  rowHeight,
  engine,
  onSelect,
  open,
  onToggle,
}: {
  label: string;
  count: number;
  ids: ArrayLike<number> | null;
  kind: 'face' | 'edge';
  bodyId: string;
  indent: number;
  rowHeight: number;
  engine: ViewerEngine | null;
  onSelect: ModelBrowserProps['onSelect'];
  open: boolean;
  onToggle: () => void;
}) {
  const rows = open && ids ? topologyRows(ids) : null;
  const word = kind === 'face' ? 'Face' : 'Edge';
  return (
    <div role="group" aria-label={label}>
      <div
        role="treeitem"
        aria-expanded={open}
        tabIndex={0}
        className="flex cursor-default items-center gap-1 text-xs text-fg-muted hover:bg-hover"
        style={{ height: rowHeight, paddingLeft: indent }}
        onClick={onToggle}
        onKeyDown={activate(onToggle)}
      >
        {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        <span>{label}</span>
        <span className="ml-auto pr-2">{formatCount(count)}</span>
      </div>
      {rows && (
        <div role="group">
          {rows.shown.map((id) => {
            const ref = { bodyId, kind, id } as SelectionItem;
            return (
              <div
                key={id}
                role="treeitem"
                tabIndex={0}
                className="cursor-default truncate text-xs hover:bg-hover"
                style={{ height: rowHeight, lineHeight: `${rowHeight}px`, paddingLeft: indent + 14 }}
                onClick={(e) => onSelect([ref], additiveKey(e))}
                onKeyDown={activate(() => onSelect([ref], false))}
                onPointerEnter={(e) => e.pointerType !== 'touch' && engine?.previewHover(ref as never)}
                onPointerLeave={(e) => e.pointerType !== 'touch' && engine?.previewHover(null)}
              >
                {word} {id}
              </div>
            );
          })}
          {rows.more > 0 && (
            <div className="text-xs text-fg-muted" style={{ height: rowHeight, lineHeight: `${rowHeight}px`, paddingLeft: indent + 14 }}>
              +{formatCount(rows.more)} more
            </div>
          )}
        </div>
      )}
    </div>
  );
}

interface BodyRowProps {
  modelId: string;
  body: ModelSummary['bodies'][number];
  query: string;
  rowHeight: number;
  engine: ViewerEngine | null;
  props: ModelBrowserProps;
  canIsolate: boolean;
  openMenu: (m: MenuState) => void;
  // What is unfolded: the row ("b"), its faces ("f") and edges ("e").
  unfolded: boolean;
  facesOpen: boolean;
  edgesOpen: boolean;
  toggleOpen: (what: 'b' | 'f' | 'e', key: string) => void;
}

const BodyRow = memo(function BodyRow({
  modelId,
  body,
  query,
  rowHeight,
  engine,
  props,
  canIsolate,
  openMenu,
  unfolded,
  facesOpen,
  edgesOpen,
  toggleOpen,
}: BodyRowProps) {
  const key = bodyKey(modelId, body.bodyId);
  const flags = useUi((s) => bodyFlags(s, key));
  const color = useUi((s) => s.bodyColors[key]);
  // The row's buttons exist only while the pointer is over it (or the body
  // is hidden, or on touch): a long list stays light to re-render.
  const [pointerOver, setPointerOver] = useState(false);
  const touch = rowHeight > 24;
  const hovered = (flags & 1) !== 0;
  const selected = (flags & 4) !== 0;
  const contains = (flags & 2) !== 0 && !selected;
  const hidden = (flags & 8) !== 0;
  const ids = unfolded ? engine?.getTopologyIds(key) ?? null : null;
  const select = (additive: boolean) => props.onSelect([{ bodyId: key, kind: 'body' }], additive);
  const menuAt = (x: number, y: number) =>
    openMenu({
      x,
      y,
      items: [
        { id: 'fit', label: 'Zoom to fit', onSelect: () => props.onFitBody(key) },
        { id: 'vis', label: hidden ? 'Show' : 'Hide', onSelect: () => props.onToggleBody(key, hidden) },
        { id: 'iso', label: 'Isolate', disabled: !canIsolate, onSelect: () => props.onIsolateBody?.(key) },
        { id: 'all', label: 'Show all', onSelect: () => props.onShowAll?.(modelId) },
        { kind: 'separator' },
        { id: 'close', label: 'Close model', danger: true, onSelect: () => props.onCloseModel(modelId) },
      ],
    });
  const menu = (e: MouseEvent) => {
    e.preventDefault();
    menuAt(e.clientX, e.clientY);
  };
  return (
    <div role="none">
      <div
        role="treeitem"
        aria-selected={selected}
        aria-expanded={unfolded}
        tabIndex={0}
        className={`group flex cursor-default items-center gap-1 pr-1 text-[13px] ${selected ? 'bg-accent-soft' : hovered ? 'bg-hover' : ''}`}
        style={{ height: rowHeight, paddingLeft: 6 + 14, opacity: hidden ? 0.45 : 1 }}
        onClick={(e) => select(additiveKey(e))}
        onDoubleClick={() => props.onFitBody(key)}
        onKeyDown={activate(() => select(false))}
        onContextMenu={menu}
        {...longPress(menuAt)}
        onPointerEnter={() => setPointerOver(true)}
        onPointerLeave={() => setPointerOver(false)}
        data-testid="body-row"
      >
        <button
          type="button"
          aria-label={unfolded ? 'Collapse' : 'Expand'}
          className="text-fg-muted"
          onClick={(e) => {
            e.stopPropagation();
            toggleOpen('b', key);
          }}
        >
          {unfolded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        </button>
        <span className="relative">
          <Box size={14} className={selected ? 'text-accent' : 'text-fg-muted'} />
          {color && <span className="absolute -bottom-0.5 -right-0.5 h-1.5 w-1.5 rounded-full" style={{ background: color }} />}
        </span>
        <span className="min-w-0 flex-1 truncate">
          <Highlighted text={body.name} query={query} />
        </span>
        {contains && <span aria-label="Contains selection" className="h-1.5 w-1.5 rounded-full bg-accent" {...tooltipAttributes('Contains selection')} />}
        {(pointerOver || hidden || touch) && (
          <span className="flex gap-0.5" onClick={(e) => e.stopPropagation()}>
            <IconButton label="Zoom to body" size={20} onClick={() => props.onFitBody(key)}>
              <Maximize2 size={12} />
            </IconButton>
            <IconButton label={hidden ? 'Show body' : 'Hide body'} size={20} onClick={() => props.onToggleBody(key, hidden)}>
              {hidden ? <EyeOff size={12} /> : <Eye size={12} />}
            </IconButton>
          </span>
        )}
      </div>
      {unfolded && (
        <>
          <TopologyGroup label="Faces" count={body.faceCount} ids={ids?.faceIds ?? null} kind="face" bodyId={key} indent={6 + 28} rowHeight={rowHeight} engine={engine} onSelect={props.onSelect} open={facesOpen} onToggle={() => toggleOpen('f', key)} />
          <TopologyGroup label="Edges" count={body.edgeCount} ids={ids?.edgeIds ?? null} kind="edge" bodyId={key} indent={6 + 28} rowHeight={rowHeight} engine={engine} onSelect={props.onSelect} open={edgesOpen} onToggle={() => toggleOpen('e', key)} />
        </>
      )}
    </div>
  );
});

export function ModelBrowser(props: ModelBrowserProps) {
  const store = useUiStore();
  const models = useUi((s) => s.models);
  const activeId = useUi((s) => s.activeModelId);
  const collapsed = useUi((s) => s.collapsed);
  const hiddenCount = useUi((s) => Object.keys(s.hiddenBodies).length);
  const touch = useUi((s) => s.touchMode);
  const [filter, setFilter] = useState('');
  const deferred = useDeferredValue(filter);
  const [menu, setMenu] = useState<MenuState | null>(null);
  // The rows get call-backs that never change, so that a new render of the
  // shell does not re-render every row.
  const live = useRef(props);
  live.current = props;
  const actions = useMemo<ModelBrowserProps>(
    () => ({
      engine: null,
      onSelect: (refs, additive) => live.current.onSelect(refs, additive),
      onFitBody: (key) => live.current.onFitBody(key),
      onToggleBody: (key, visible) => live.current.onToggleBody(key, visible),
      onIsolateBody: (key) => live.current.onIsolateBody?.(key),
      onShowAll: (modelId) => live.current.onShowAll?.(modelId),
      onCloseModel: (modelId) => live.current.onCloseModel(modelId),
      onActivateModel: (modelId) => live.current.onActivateModel(modelId),
    }),
    [],
  );
  const rowHeight = touch ? 40 : 24;
  const [openKeys, setOpenKeys] = useState<ReadonlySet<string>>(() => new Set());
  const toggleOpen = useCallback((what: 'b' | 'f' | 'e', key: string) => {
    setOpenKeys((keys) => {
      const next = new Set(keys);
      const k = `${what}:${key}`;
      if (next.has(k)) next.delete(k);
      else next.add(k);
      return next;
    });
  }, []);
  // The scrolled window of the list: its top and height, read on scroll
  // and resize (at most once per frame).
  const treeRef = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const el = treeRef.current;
    if (!el) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      setScroll((s) => (s.top === el.scrollTop && s.height === el.clientHeight ? s : { top: el.scrollTop, height: el.clientHeight }));
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener('scroll', later, { passive: true });
    const sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later);
    sizes?.observe(el);
    return () => {
      el.removeEventListener('scroll', later);
      sizes?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);
  const filtered = useMemo(() => filterModels(models, deferred), [models, deferred]);
  const filtering = deferred.trim() !== '';
  const totalBodies = models.reduce((n, m) => n + m.bodies.length, 0);
  const totalFaces = models.reduce((n, m) => n + m.bodies.reduce((k, b) => k + (b.faceCount ?? 0), 0), 0);

  let body: ReactNode;
  if (models.length === 0) {
    body = (
      <div className="p-3 text-xs text-fg-muted">
        <div>No model open.</div>
        <div>Open a STEP file to see its bodies here.</div>
      </div>
    );
  } else if (filtered.length === 0) {
    body = <div className="p-3 text-xs text-fg-muted">No bodies match “{deferred.trim()}”.</div>;
  } else {
    // One entry per model heading and per shown body; each entry's height
    // is known from the row height and what is unfolded, so only the
    // entries near the scrolled window are rendered (a list of hundreds of
    // bodies re-renders a screenful on each filter keystroke).
    const entries: { height: number; node: () => ReactNode }[] = [];
    for (const { model, bodies } of filtered) {
      const open = filtering || !collapsed[model.modelId];
      const bold = model.modelId === activeId && models.length > 1;
      const warnings = model.warnings ?? [];
      const modelMenuAt = (x: number, y: number) =>
        setMenu({
          x,
          y,
          items: [
            { id: 'fit', label: 'Zoom to fit', onSelect: () => (props.onFitModel ? props.onFitModel(model.modelId) : props.engine?.fitAll()) },
            { id: 'all', label: 'Show all bodies', onSelect: () => props.onShowAll?.(model.modelId) },
            { kind: 'separator' },
            { id: 'close', label: 'Close model', danger: true, onSelect: () => props.onCloseModel(model.modelId) },
          ],
        });
      const modelMenu = (e: MouseEvent) => {
        e.preventDefault();
        modelMenuAt(e.clientX, e.clientY);
      };
      const click = () => {
        props.onActivateModel(model.modelId);
        store.toggleCollapsed(model.modelId);
      };
      entries.push({
        height: rowHeight,
        node: () => (
          <div
            key={model.modelId}
            role="treeitem"
            aria-expanded={open}
            tabIndex={0}
            className={`group flex cursor-default items-center gap-1 pr-1 text-[13px] hover:bg-hover ${bold ? 'font-semibold' : ''}`}
            style={{ height: rowHeight, paddingLeft: 6 }}
            onClick={click}
            onKeyDown={activate(click)}
            onContextMenu={modelMenu}
            {...longPress(modelMenuAt)}
            data-testid="model-row"
          >
            {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
            <span className="min-w-0 flex-1 truncate" {...tooltipAttributes(model.sourcePath || model.name)}>
              <Highlighted text={model.name} query={deferred} />
            </span>
            {warnings.length > 0 && (
              <span
                className="rounded bg-warn-soft px-1 text-[11px] text-warn"
                {...tooltipAttributes(warningTooltip(model.kind, warnings.length), undefined, warnings.slice(0, 3).join('\n'))}
              >
                {warnings.length}
              </span>
            )}
            <span onClick={(e) => e.stopPropagation()}>
            <IconButton label="Close model" size={20} onClick={() => props.onCloseModel(model.modelId)}>
              <X size={12} />
            </IconButton>
            </span>
          </div>
        ),
      });
      if (!open) continue;
      for (const b of bodies) {
        const key = bodyKey(model.modelId, b.bodyId);
        const unfolded = openKeys.has(`b:${key}`);
        const facesOpen = openKeys.has(`f:${key}`);
        const edgesOpen = openKeys.has(`e:${key}`);
        let rows = 1;
        if (unfolded) {
          const ids = props.engine?.getTopologyIds(key) ?? null;
          rows += 2 + (facesOpen ? groupRowCount(ids?.faceIds ?? null) : 0) + (edgesOpen ? groupRowCount(ids?.edgeIds ?? null) : 0);
        }
        entries.push({
          height: rows * rowHeight,
          node: () => (
            <BodyRow
              key={key}
              modelId={model.modelId}
              body={b}
              query={deferred}
              rowHeight={rowHeight}
              engine={props.engine}
              props={actions}
              canIsolate={props.onIsolateBody !== undefined}
              openMenu={setMenu}
              unfolded={unfolded}
              facesOpen={facesOpen}
              edgesOpen={edgesOpen}
              toggleOpen={toggleOpen}
            />
          ),
        });
      }
    }
    const top = scroll.top - kOverscanPx;
    const bottom = scroll.top + (scroll.height > 0 ? scroll.height : kUnmeasuredHeight) + kOverscanPx;
    let y = 0;
    let before = 0;
    let after = 0;
    const shown: ReactNode[] = [];
    for (const e of entries) {
      if (y + e.height <= top) before += e.height;
      else if (y >= bottom) after += e.height;
      else shown.push(e.node());
      y += e.height;
    }
    body = (
      <>
        {before > 0 && <div role="none" style={{ height: before }} />}
        {shown}
        {after > 0 && <div role="none" style={{ height: after }} />}
      </>
    );
  }

  return (
    <section className="flex min-h-0 flex-1 flex-col" aria-label="Model">
      <div className="flex h-8 shrink-0 items-center justify-between px-3 text-xs font-semibold uppercase tracking-wide text-fg-muted">
        <span>Model</span>
        {props.onCollapse && (
          <IconButton label="Hide model browser" kbd="Mod+Alt+1" size={20} onClick={props.onCollapse}>
            <ChevronRight size={14} className="rotate-180" />
          </IconButton>
        )}
      </div>
      <div className="relative px-2 pb-1">
        <input
          type="search"
          placeholder="Filter bodies"
          aria-label="Filter bodies"
          className="h-7 w-full rounded-ctl border border-line bg-surface px-2 text-xs"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              setFilter('');
              e.currentTarget.blur();
            }
          }}
        />
        {filter !== '' && (
          <button type="button" aria-label="Clear filter" className="absolute right-3 top-1.5 text-fg-muted" onClick={() => setFilter('')}>
            <X size={12} />
          </button>
        )}
      </div>
      <div role="tree" aria-label="Model browser" className="min-h-0 flex-1 overflow-auto" data-testid="model-tree" ref={treeRef}>
        {body}
      </div>
      {models.length > 0 && (
        <div className="flex h-7 shrink-0 items-center gap-2 border-t border-line px-3 text-xs text-fg-muted" data-testid="browser-footer">
          <span>
            {formatCount(totalBodies)} {totalBodies === 1 ? 'body' : 'bodies'}
          </span>
          <span>{formatCount(totalFaces)} faces</span>
          {hiddenCount > 0 && (
            <button type="button" className="ml-auto text-accent" onClick={() => props.onShowAll?.()}>
              {hiddenCount} hidden · Show all
            </button>
          )}
        </div>
      )}
      {menu && <PopupMenu items={menu.items} anchor={{ x: menu.x, y: menu.y }} onClose={() => setMenu(null)} />}
    </section>
  );
}
