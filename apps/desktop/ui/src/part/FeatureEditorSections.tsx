// Sections several type panels share: the sketch picker, the Result
// sections (body operation and target), the face selector and the edge
// selector. Each edits the draft through the panel's setter.
import { X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { featureDisplayNames } from '../lib/features';
import { useUi } from '../store/hooks';
import { ExpressionField, VectorField } from '../ui/ExpressionField';
import { OperationPicker, TargetBodyPicker, type BodyOperation } from '../ui/pickers';
import { Button, CheckField, FormRow, IconButton, SegmentedChoice, SelectField } from '../ui/primitives';
import type { Draft, FeaturePanelProps } from './FeatureEditorPanels';
import { featuresBefore } from './FeatureEditorModel';
import { usePartController } from './PartContext';

type PanelBase = Pick<FeaturePanelProps, 'draft' | 'set' | 'setDraft' | 'document' | 'report' | 'modelId' | 'featureId' | 'after' | 'openEditor'>;

const kChoose = '';

// --- sketch picker ---

export function SketchPicker(props: PanelBase & { label?: string }) {
  const { draft, document, featureId, after } = props;
  const before = featuresBefore(document, featureId, after).filter((f) => f.type === 'sketch');
  const names = featureDisplayNames(document);
  const chosen = typeof draft.sketch === 'string' ? draft.sketch : '';
  const label = props.label ?? 'Sketch';
  if (before.length === 0) {
    return (
      <FormRow label={label}>
        <div className="text-xs text-warn" role="status">
          No sketch before this feature.
        </div>
        <Button
          size="sm"
          className="mt-1"
          onClick={() => props.openEditor({ type: 'sketch', then: typeof draft.type === 'string' ? draft.type : 'extrude' })}
        >
          Create a sketch first
        </Button>
      </FormRow>
    );
  }
  const options = [
    ...(chosen !== '' && !before.some((f) => f.id === chosen) ? [{ value: chosen, label: `${chosen} (missing)` }] : []),
    ...(chosen === '' ? [{ value: kChoose, label: 'Choose a sketch…' }] : []),
    ...before.map((f) => ({ value: f.id, label: names.get(f.id) ?? f.id })),
  ];
  return (
    <FormRow label={label}>
      <SelectField label={label} value={chosen} options={options} onChange={(v) => props.set('sketch', v === kChoose ? undefined : v)} />
    </FormRow>
  );
}

// --- Result sections ---

const kSolidMakers = ['extrude', 'revolve', 'sweep', 'loft', 'boundary'];

function partBodies(props: PanelBase) {
  return (props.report?.bodies ?? []).map((b) => ({ bodyId: b.bodyId, name: b.name ?? b.bodyId }));
}

// For features that make solids: the operation and the target body.
export function ResultSection(props: PanelBase) {
  const { draft } = props;
  const bodies = partBodies(props);
  const type = String(draft.type ?? '');
  const firstSolid = !props.featureId && kSolidMakers.includes(type) && bodies.length === 0;
  const operation = typeof draft.operation === 'string' ? (draft.operation as BodyOperation) : undefined;
  useEffect(() => {
    if (firstSolid && operation !== undefined && operation !== 'new') props.set('operation', undefined);
  });
  if (firstSolid) return <div className="py-1 text-xs text-fg-subtle">This creates the first solid of the part.</div>;
  return (
    <>
      <OperationPicker value={operation} onChange={(v) => props.set('operation', v)} />
      {operation !== 'new' && bodies.length > 0 && (
        <TargetBodyPicker value={typeof draft.target === 'string' ? draft.target : undefined} bodies={bodies} onChange={(v) => props.set('target', v)} />
      )}
    </>
  );
}

// For features that change an existing body.
export function TargetSection(props: PanelBase) {
  const bodies = partBodies(props);
  if (bodies.length === 0) return <div className="py-1 text-xs text-fg-subtle">Needs a solid first: extrude a sketch or add a Box or Cylinder.</div>;
  if (bodies.length < 2) return null;
  const target = typeof props.draft.target === 'string' ? props.draft.target : undefined;
  return <TargetBodyPicker value={target} bodies={bodies} onChange={(v) => props.set('target', v)} />;
}

// --- face and edge selectors ---

type Selector = Record<string, unknown>;

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

// Removes fields whose value is absent, the empty text, an empty list (and
// false for edge selectors).
function pruneSelector(s: Selector, dropFalse: boolean): Selector {
  const out: Selector = {};
  for (const [k, v] of Object.entries(s)) {
    if (v === undefined || v === null || v === '') continue;
    if (Array.isArray(v) && v.length === 0) continue;
    if (dropFalse && v === false) continue;
    out[k] = v;
  }
  return out;
}

// The ids typed in a text: non-negative integers between blanks, commas
// and semicolons.
export function parseIds(text: string): number[] {
  return text
    .split(/[\s,;]+/)
    .filter((t) => /^\d+$/.test(t))
    .map((t) => Number(t));
}

function useSelectedCount(modelId: string, kind: 'face' | 'edge'): number {
  return useUi((s) => s.selection.filter((i) => i.kind === kind && i.bodyId.startsWith(`${modelId}/`)).length);
}

const facingChoices = [
  { value: '', label: 'Any direction' },
  { value: '+Z', label: '+Z (facing up)' },
  { value: '-Z', label: '−Z (facing down)' },
  { value: '+X', label: '+X (facing right)' },
  { value: '-X', label: '−X (facing left)' },
  { value: '+Y', label: '+Y (facing back)' },
  { value: '-Y', label: '−Y (facing front)' },
];

const boundingFaceChoices = [
  { value: '', label: 'Any face' },
  { value: 'max_z', label: 'Top (max Z)' },
  { value: 'min_z', label: 'Bottom (min Z)' },
  { value: 'max_x', label: 'Right (max X)' },
  { value: 'min_x', label: 'Left (min X)' },
  { value: 'max_y', label: 'Back (max Y)' },
  { value: 'min_y', label: 'Front (min Y)' },
];

interface SelectorProps extends PanelBase {
  field: string;
}

// Writes the selector and, when the picks lie on one body of several, the
// draft's target.
function useSelectorWriter(props: SelectorProps, dropFalse: boolean) {
  const selector = (props.draft[props.field] ?? {}) as Selector;
  const write = (next: Selector, target?: string) => {
    const draft: Draft = { ...props.draft, [props.field]: pruneSelector(next, dropFalse) };
    if (target !== undefined) draft.target = target;
    props.setDraft(draft);
  };
  const severalBodies = (props.report?.bodies.length ?? 0) > 1;
  const targetOf = (bodyIds: string[]) => (severalBodies && bodyIds.length === 1 ? bodyIds[0] : undefined);
  return { selector, write, targetOf };
}

// The top of both selectors: the button that takes the viewport's picks,
// Clear, the help line and the fold of the picked points.
function PickHeader(p: {
  what: 'faces' | 'edges';
  count: number;
  pickedText: string;
  help: string;
  open: boolean;
  onToggle: () => void;
  onUse: () => void;
  onClear: (() => void) | null;
}) {
  return (
    <>
      <div className="flex items-center gap-2">
        <Button size="sm" variant={p.count > 0 ? 'primary' : 'secondary'} disabled={p.count === 0} onClick={p.onUse}>
          Use selected {p.what} ({p.count})
        </Button>
        {p.onClear && (
          <Button size="sm" variant="ghost" onClick={p.onClear}>
            Clear
          </Button>
        )}
      </div>
      <div className="mt-1 text-xs text-fg-subtle">
        {p.count === 0 ? `Click ${p.what} in the viewport (Ctrl/⌘ to add more), then press the button.` : p.help}
      </div>
      <button type="button" className="mt-1 text-xs text-accent-text" onClick={p.onToggle}>
        {p.pickedText} {p.open ? '▾' : '▸'}
      </button>
    </>
  );
}

export function FaceSelector(props: SelectorProps) {
  const controller = usePartController();
  const count = useSelectedCount(props.modelId, 'face');
  const { selector, write, targetOf } = useSelectorWriter(props, false);
  const near = Array.isArray(selector.near) ? (selector.near as unknown[][]) : [];
  const [open, setOpen] = useState(false);
  const idsText = Array.isArray(selector.ids) ? (selector.ids as number[]).join(', ') : '';
  const [ids, setIds] = useState(idsText);
  useEffect(() => setIds(idsText), [idsText]);
  return (
    <div className="my-1 rounded-ctl border border-dashed border-line-strong p-2">
      <PickHeader
        what="faces"
        count={count}
        pickedText={`${near.length} face ${plural(near.length, 'point', 'points')}`}
        help="Picked faces are stored as points on them, so they survive rebuilds."
        open={open}
        onToggle={() => setOpen(!open)}
        onUse={() => {
          const picked = controller?.selectedFacePoints(props.modelId);
          if (picked) write({ near: picked.points }, targetOf(picked.bodyIds));
        }}
        onClear={near.length > 0 ? () => write({ ...selector, near: undefined }) : null}
      />
      {open &&
        near.map((p, k) => (
          <div key={k} className="flex items-center gap-1">
            <div className="min-w-0 flex-1">
              <VectorField
                label={`Point ${k + 1}`}
                value={p as never}
                onChange={(v) => write({ ...selector, near: near.map((q, i) => (i === k ? (v ?? [0, 0, 0]) : q)) })}
              />
            </div>
            <IconButton label="Remove point" size={22} onClick={() => write({ ...selector, near: near.filter((_, i) => i !== k) })}>
              <X size={12} />
            </IconButton>
          </div>
        ))}
      <Button
        size="sm"
        variant="ghost"
        data-tip="Type the X, Y, Z coordinates of a point on (or near) a face"
        onClick={() => {
          write({ ...selector, near: [...near, [0, 0, 0]] });
          setOpen(true);
        }}
      >
        + Add point
      </Button>
      <FormRow label="Facing">
        <SelectField label="Facing" value={String(selector.normal ?? '')} options={facingChoices} onChange={(v) => write({ ...selector, normal: v })} />
      </FormRow>
      <FormRow label="On face">
        <SelectField label="On face" value={String(selector.plane ?? '')} options={boundingFaceChoices} onChange={(v) => write({ ...selector, plane: v })} />
      </FormRow>
      <FormRow label="Face ids" hint="Ids of the current rebuild (fragile; prefer picks)">
        <input
          aria-label="Face ids"
          placeholder="e.g. 3, 7"
          value={ids}
          onChange={(e) => {
            setIds(e.target.value);
            write({ ...selector, ids: parseIds(e.target.value) });
          }}
          className="h-7 w-full rounded-ctl border border-line bg-surface px-2 text-fg"
        />
      </FormRow>
      <div className="text-xs text-fg-subtle">“Facing” and “On face” filter (AND); picked faces and ids choose among the filtered faces.</div>
    </div>
  );
}

const fmt = (v: unknown) => (typeof v === 'number' ? String(v) : String(v ?? ''));

export function EdgeSelector(props: SelectorProps) {
  const controller = usePartController();
  const count = useSelectedCount(props.modelId, 'edge');
  const { selector, write, targetOf } = useSelectorWriter(props, true);
  const near = Array.isArray(selector.near) ? (selector.near as unknown[][]) : [];
  const [open, setOpen] = useState(false);
  return (
    <div className="my-1 rounded-ctl border border-dashed border-line-strong p-2">
      <PickHeader
        what="edges"
        count={count}
        pickedText={`${near.length} picked ${plural(near.length, 'edge', 'edges')}`}
        help="Picked edges are stored as points near them, so they survive rebuilds."
        open={open}
        onToggle={() => setOpen(!open)}
        onUse={() => {
          const picked = controller?.selectedEdgePoints(props.modelId);
          if (picked) write({ ...selector, near: picked.points, ids: undefined }, targetOf(picked.bodyIds));
        }}
        onClear={near.length > 0 ? () => write({ ...selector, near: undefined }) : null}
      />
      {open &&
        near.map((p, k) => (
          <div key={k} className="flex items-center gap-1 text-xs">
            <span className="flex-1 font-mono">({p.map(fmt).join(', ')})</span>
            <IconButton label="Remove" size={22} onClick={() => write({ ...selector, near: near.filter((_, i) => i !== k) })}>
              <X size={12} />
            </IconButton>
          </div>
        ))}
      <CheckField label="All edges" hint="Every edge of the target body" checked={selector.all === true} onChange={(v) => write({ ...selector, all: v })} />
      <FormRow label="Parallel to">
        <SegmentedChoice
          label="Parallel to"
          size="sm"
          value={String(selector.parallel ?? '')}
          options={[
            { value: '', label: 'Any' },
            { value: 'X', label: 'X', tip: 'Straight edges parallel to X' },
            { value: 'Y', label: 'Y', tip: 'Straight edges parallel to Y' },
            { value: 'Z', label: 'Z', tip: 'Straight edges parallel to Z' },
          ]}
          onChange={(v) => write({ ...selector, parallel: v })}
        />
      </FormRow>
      <FormRow label="On face">
        <SelectField label="On face" value={String(selector.plane ?? '')} options={boundingFaceChoices} onChange={(v) => write({ ...selector, plane: v })} />
      </FormRow>
      <FormRow label="Edge type">
        <SegmentedChoice
          label="Edge type"
          size="sm"
          value={String(selector.type ?? '')}
          options={[
            { value: '', label: 'Any' },
            { value: 'line', label: 'Line' },
            { value: 'circle', label: 'Circle' },
            { value: 'curve', label: 'Curve' },
          ]}
          onChange={(v) => write({ ...selector, type: v })}
        />
      </FormRow>
      <FormRow label="Circle radius">
        <ExpressionField label="Circular edges of radius" optional placeholder="any" value={selector.radius as never} onChange={(v) => write({ ...selector, radius: v })} />
      </FormRow>
      <div className="text-xs text-fg-subtle">
        Criteria combine (AND); picked edges are added together. {selector.all === true ? '“All edges” ignores the other rules.' : ''}
      </div>
    </div>
  );
}
