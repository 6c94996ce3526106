// The "Reference image" panel: the picture being edited, its name, plane,
// centre, size, opacity and display, the move and calibrate modes of the
// handles on the canvas, and deleting it. Every change is one
// `update_reference` through the part controller; the panel closes itself
// when the reference is gone.
import { Eye, EyeOff, Image as ImageIcon, Move, Ruler, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { shallowEqual, useUi, useUiStore } from '../store/hooks';
import { formatLength } from '../store/prefs';
import { Button, SegmentedChoice, tooltipAttributes } from '../ui/primitives';
import { usePartController } from './PartContext';
import { isPartState } from './partState';
import { calibrate, type Calibration, type ImagePlacement } from './referenceImagePlacement';
import {
  calibrationPrompt,
  fieldText,
  kCustomPlaneLabel,
  kMoveHint,
  kOpacityMin,
  kOpacityStep,
  kPlaneChoices,
  nameToSave,
  numericEntry,
  offsetPatch,
  opacityText,
  pickedDistance,
  placementPatch,
  planeChoiceOf,
  planeOffsetOf,
  planePatch,
  realDistance,
  storedPlacement,
  type NumericRule,
} from './referenceEditing';
import type { ReferenceEdit } from './referenceImages';

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);

function placementOf(ref: Rec): ImagePlacement {
  const p = isRecord(ref.placement) ? ref.placement : {};
  const origin = Array.isArray(p.origin) && p.origin.length === 2 ? (p.origin as [number, number]) : ([0, 0] as [number, number]);
  return { origin, width: typeof p.width === 'number' ? p.width : 100, ...(typeof p.rotation === 'number' ? { rotation: p.rotation } : {}) };
}

function calibrationOf(ref: Rec): Calibration | null {
  const c = ref.calibration;
  return isRecord(c) && typeof c.distance === 'number' ? (c as unknown as Calibration) : null;
}

// A number that commits when it loses focus (Enter leaves the field).
function NumberField(props: { label: string; value: number; rule?: NumericRule; suffix?: string; onCommit: (value: number) => void }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <label className="flex min-w-0 flex-1 items-center gap-1">
      <span className="shrink-0 text-fg-muted">{props.label}</span>
      <input
        aria-label={props.label}
        inputMode="decimal"
        value={text ?? fieldText(props.value)}
        className="h-7 w-full min-w-0 rounded-ctl border border-line bg-surface px-1.5 tabular-nums text-fg"
        onFocus={() => setText(fieldText(props.value))}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
          else if (e.key === 'Escape') {
            e.stopPropagation();
            setText(fieldText(props.value));
            e.currentTarget.blur();
          }
        }}
        onBlur={(e) => {
          const value = numericEntry(e.currentTarget.value, props.value, props.rule);
          setText(null);
          if (value !== null) props.onCommit(value);
        }}
      />
      {props.suffix && <span className="text-fg-muted">{props.suffix}</span>}
    </label>
  );
}

function Heading({ children }: { children: string }) {
  return <h3 className="pt-1 text-[11px] font-semibold uppercase tracking-wide text-fg-muted">{children}</h3>;
}

export function ReferencePanel({ onClose }: { onClose: () => void }) {
  const store = useUiStore();
  const controller = usePartController();
  const { edit, reference, touch, units, decimals } = useUi((s) => {
    const e = s.referenceEdit as ReferenceEdit | null;
    const st = e ? s.parts[e.modelId] : undefined;
    const refs = isPartState(st) && Array.isArray(st.document.references) ? st.document.references : [];
    const found = e ? refs.find((r) => isRecord(r) && r.id === e.referenceId) : undefined;
    return { edit: e, reference: found && isRecord(found) ? (found as Rec) : null, touch: s.touchMode, units: s.prefs.units, decimals: s.prefs.decimals };
  }, shallowEqual);
  const gone = !edit || !reference;
  useEffect(() => {
    if (gone) onClose();
  }, [gone, onClose]);
  if (!edit || !reference) return null;
  return <PanelBody key={`${edit.modelId}/${edit.referenceId}`} edit={edit} reference={reference} touch={touch} units={units} decimals={decimals} onClose={onClose} store={store} controller={controller} />;
}

function PanelBody(props: {
  edit: ReferenceEdit;
  reference: Rec;
  touch: boolean;
  units: Parameters<typeof formatLength>[1]['unit'];
  decimals: number;
  onClose: () => void;
  store: ReturnType<typeof useUiStore>;
  controller: ReturnType<typeof usePartController>;
}) {
  const { edit, reference: ref, store, controller } = props;
  const id = String(ref.id);
  const name = typeof ref.name === 'string' ? ref.name : id;
  const placement = placementOf(ref);
  const hidden = ref.visible === false;
  const depth = ref.mode === 'depth';
  const stored = typeof ref.opacity === 'number' ? ref.opacity : 1;
  const choice = planeChoiceOf(ref.plane);
  const length = (mm: number) => formatLength(mm, { unit: props.units, decimals: props.decimals });

  const apply = async (ops: unknown[]) => (controller ? controller.apply(edit.modelId, ops) : { ok: false as const });
  const update = (patch: Rec) => apply([{ op: 'update_reference', id, patch }]);
  const setMode = (mode: 'move' | 'calibrate') => store.setReferenceEdit({ modelId: edit.modelId, referenceId: edit.referenceId, mode, points: [] });

  const [nameText, setNameText] = useState<string | null>(null);
  const [opacity, setOpacity] = useState<number | null>(null);
  const shownOpacity = opacity ?? stored;
  const commitOpacity = () => {
    if (opacity !== null && opacity !== stored) void update({ opacity });
    setOpacity(null);
  };

  const [distanceText, setDistanceText] = useState('');
  const [calibrationError, setCalibrationError] = useState<string | null>(null);
  const distanceField = useRef<HTMLInputElement>(null);
  const points = edit.mode === 'calibrate' ? edit.points : [];
  const picked = pickedDistance(points);
  useEffect(() => {
    if (picked !== null) distanceField.current?.focus();
    setCalibrationError(null);
  }, [picked]);
  const real = realDistance(distanceText);
  const applyCalibration = async () => {
    if (real === null || points.length !== 2) return;
    const result = calibrate(placement, { p1: points[0], p2: points[1], distance: real });
    if (!result.ok) return setCalibrationError(result.error);
    const answer = await update({ placement: storedPlacement(result.placement), calibration: result.calibration });
    if (!answer.ok) return;
    setDistanceText('');
    const now = store.getState().referenceEdit;
    if (now && now.modelId === edit.modelId && now.referenceId === edit.referenceId) setMode('move');
  };
  const lastCalibration = calibrationOf(ref);

  return (
    <section
      aria-label="Reference image"
      data-testid="reference-panel"
      className="glass flex flex-col gap-1.5 overflow-y-auto rounded-card border border-line p-2 text-[13px] shadow-lg"
      style={{ width: props.touch ? 310 : 280, maxHeight: 'calc(100vh - 260px)' }}
    >
      <header className="flex items-center gap-1">
        <ImageIcon size={14} className="shrink-0 text-fg-muted" />
        <input
          aria-label="Reference name"
          value={nameText ?? name}
          className="h-7 min-w-0 flex-1 rounded-ctl border border-transparent bg-transparent px-1 font-semibold text-fg hover:border-line focus:border-line"
          onFocus={() => setNameText(name)}
          onChange={(e) => setNameText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
          onBlur={(e) => {
            const next = nameToSave(e.currentTarget.value, name);
            setNameText(null);
            if (next !== null) void update({ name: next });
          }}
        />
        <Button size="sm" variant="ghost" onClick={() => void update({ visible: hidden ? null : false })}>
          {hidden ? <Eye size={12} /> : <EyeOff size={12} />}
          {hidden ? 'Show' : 'Hide'}
        </Button>
        <button type="button" aria-label="Close" {...tooltipAttributes('Close')} className="rounded p-0.5 hover:bg-hover" onClick={props.onClose}>
          <X size={14} />
        </button>
      </header>

      <Heading>Plane</Heading>
      <div className="flex items-center gap-2">
        <select
          aria-label="Plane"
          value={choice}
          className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-1 text-fg"
          onChange={(e) => {
            const v = e.target.value;
            if (v === 'XY' || v === 'XZ' || v === 'YZ') void update(planePatch(v));
          }}
        >
          {kPlaneChoices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
          {choice === 'custom' && <option value="custom">{kCustomPlaneLabel}</option>}
        </select>
        <NumberField label="Offset" value={planeOffsetOf(ref.plane)} onCommit={(v) => void update(offsetPatch(ref.plane, v))} />
      </div>

      <Heading>Center</Heading>
      <div className="flex gap-2">
        <NumberField label="U" value={placement.origin![0]} onCommit={(v) => void update(placementPatch({ ...placement, origin: [v, placement.origin![1]] }))} />
        <NumberField label="V" value={placement.origin![1]} onCommit={(v) => void update(placementPatch({ ...placement, origin: [placement.origin![0], v] }))} />
      </div>

      <Heading>Size</Heading>
      <div className="flex gap-2">
        <NumberField label="Width" value={placement.width} rule={{ min: 0, above: true }} onCommit={(v) => void update(placementPatch({ ...placement, width: v }))} />
        <NumberField label="Angle" suffix="°" value={placement.rotation ?? 0} onCommit={(v) => void update(placementPatch({ ...placement, rotation: v }))} />
      </div>

      <Heading>Opacity</Heading>
      <div className="flex items-center gap-2">
        <input
          type="range"
          aria-label="Opacity"
          min={kOpacityMin}
          max={1}
          step={kOpacityStep}
          value={shownOpacity}
          className="min-w-0 flex-1"
          onChange={(e) => setOpacity(Number(e.target.value))}
          onPointerUp={commitOpacity}
          onKeyUp={commitOpacity}
        />
        <span className="w-10 text-right tabular-nums text-fg-muted" data-testid="reference-opacity">
          {opacityText(shownOpacity)}
        </span>
      </div>

      <Heading>Display</Heading>
      <SegmentedChoice
        label="Display"
        value={depth ? 'depth' : 'behind'}
        options={[
          { value: 'behind', label: 'Behind model' },
          { value: 'depth', label: 'In 3D (depth)' },
        ]}
        onChange={(v) => {
          if ((v === 'depth') !== depth) void update({ mode: v === 'depth' ? 'depth' : null });
        }}
      />

      <div className="flex gap-1 pt-1">
        <Button size="sm" variant={edit.mode === 'move' ? 'primary' : 'secondary'} aria-pressed={edit.mode === 'move'} onClick={() => setMode('move')}>
          <Move size={12} />
          Move
        </Button>
        <Button size="sm" variant={edit.mode === 'calibrate' ? 'primary' : 'secondary'} aria-pressed={edit.mode === 'calibrate'} onClick={() => setMode('calibrate')}>
          <Ruler size={12} />
          Calibrate
        </Button>
      </div>
      <div className="flex justify-end">
        <Button
          size="sm"
          variant="ghost"
          className="text-danger"
          onClick={async () => {
            const answer = await apply([{ op: 'remove_reference', id }]);
            if (answer.ok) props.onClose();
          }}
        >
          <Trash2 size={12} />
          Delete reference
        </Button>
      </div>

      {edit.mode === 'move' && <p className="text-xs text-fg-muted">{kMoveHint}</p>}
      {edit.mode === 'calibrate' && (
        <div className="flex flex-col gap-1 rounded border border-line p-2 text-xs" data-testid="reference-calibration">
          {picked === null ? (
            <>
              <p>{calibrationPrompt(points)}</p>
              {points.length === 0 && lastCalibration && <p className="text-fg-muted">{`Last calibration: ${length(lastCalibration.distance)}.`}</p>}
            </>
          ) : (
            <>
              <p>{`Picked distance ${length(picked)}. Enter the real distance:`}</p>
              <div className="flex items-center gap-1">
                <input
                  ref={distanceField}
                  aria-label="Real distance (mm)"
                  placeholder="mm"
                  inputMode="decimal"
                  value={distanceText}
                  className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-1.5 tabular-nums text-fg"
                  onChange={(e) => setDistanceText(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') void applyCalibration();
                  }}
                />
                <Button size="sm" variant="primary" disabled={real === null} onClick={() => void applyCalibration()}>
                  Apply
                </Button>
                <Button size="sm" onClick={() => store.setReferenceEdit({ ...edit, points: [] })}>
                  Redo
                </Button>
              </div>
              {calibrationError && (
                <p role="alert" className="text-danger">
                  {calibrationError}
                </p>
              )}
            </>
          )}
        </div>
      )}
    </section>
  );
}
