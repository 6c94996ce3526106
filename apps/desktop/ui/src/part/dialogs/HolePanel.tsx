// The type panel of standard and plain holes: type, standard, size and fit
// with the hole's description, the end condition and the positions on the
// start plane. The draft rules live in holeLogic.
import { Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { LabeledExpressionField, VectorField } from '../../ui/ExpressionField';
import { PlanePicker } from '../../ui/pickers';
import { Button, CheckField, IconButton, FormRow, PanelSection, SegmentedChoice, SelectField, TextField } from '../../ui/primitives';
import type { Draft, FeaturePanelProps } from '../FeatureEditorPanels';
import { FaceSelector } from '../FeatureEditorSections';
import { usePartController } from '../PartContext';
import type { PartDocument, PartReport } from '../partState';
import { defaultThreadClass, holeSizes } from '../holeTables';
import { positive } from './dialogLogic';
import {
  calloutLines,
  previewRecord,
  endChoices,
  fitChoices,
  holeDescription,
  holeMode,
  holeTypeChoices,
  plainHoleChoice,
  standardChoices,
  startFaceDescription,
  threadRepresentationChoices,
  withSubRecord,
  withAddedPosition,
  withHoleEnd,
  withHoleKind,
  withHoleStandard,
  withoutPosition,
  withPlainCounterbore,
  type HoleTypeChoice,
} from './holeLogic';
import { holePickInterceptor, isHolePickViewer } from './holePicking';
import { asExpr, asPoint, asRec, Body, FaceResultPanel, Section } from './panelParts';
import { planeValue } from './ProfileForm';

const FIT_KINDS: readonly string[] = ['clearance', 'counterbore', 'countersink', 'counterdrill'];

function holeCalloutOf(report: PartReport | null, document: PartDocument, featureId: string | null): string[] | null {
  const hole = previewRecord(report?.holes, document, featureId);
  const lines = hole && Array.isArray(hole.callout) ? hole.callout.filter((l): l is string => typeof l === 'string') : [];
  return lines.length > 0 ? lines : null;
}

// Viewport picking of positions while on; it starts on when the part has bodies.
function usePositionPicking(props: FeaturePanelProps) {
  const controller = usePartController();
  const [picking, setPicking] = useState(() => (props.report?.bodies.length ?? 0) > 0);
  const draft = useRef<Draft>(props.draft);
  draft.current = props.draft;
  const setDraft = useRef(props.setDraft);
  setDraft.current = props.setDraft;
  const report = useRef(props.report);
  report.current = props.report;
  const frame = useRef(null);
  const first = useRef(props.featureId === null);
  const viewer = controller?.viewer;
  const modelId = props.modelId;
  useEffect(() => {
    if (!picking || !isHolePickViewer(viewer)) return;
    const release = viewer.input.setPointerInterceptor(
      holePickInterceptor(viewer, {
        modelId,
        draft: () => draft.current,
        setDraft: (next) => {
          draft.current = next;
          setDraft.current(next);
        },
        firstOfNewHole: () => first.current,
        picked: () => {
          first.current = false;
        },
        frame,
        severalBodies: () => (report.current?.bodies.length ?? 0) > 1,
      }),
    );
    return () => {
      if (!(viewer as { disposed?: boolean }).disposed) release();
    };
  }, [picking, viewer, modelId]);
  return { picking, setPicking };
}

export function HolePanel(props: FeaturePanelProps) {
  const { draft, set, setDraft } = props;
  const mode = holeMode(draft);
  const size = typeof draft.size === 'string' ? draft.size : '';
  const sizes = holeSizes(mode.standard, mode.kind);
  const sizeOptions = [
    ...(size === '' ? [{ value: '', label: 'Choose…' }] : sizes.includes(size) ? [] : [{ value: size, label: size }]),
    ...sizes.map((s) => ({ value: s, label: s })),
  ];
  const description = holeDescription(draft);
  const points = Array.isArray(draft.points) ? draft.points : [];
  const counterbore = asRec(draft.counterbore);
  const typeValue: HoleTypeChoice = mode.standardMode ? mode.kind : 'plain';
  const { picking, setPicking } = usePositionPicking(props);
  const callout = mode.standardMode ? holeCalloutOf(props.previewReport, props.document, props.featureId) : null;
  return (
    <>
      <Section title="Hole type">
        <FormRow label="Type">
          <SelectField
            label="Type"
            value={typeValue}
            options={mode.standardMode ? holeTypeChoices : [...holeTypeChoices, plainHoleChoice]}
            onChange={(k) => {
              if (k !== 'plain') setDraft(withHoleKind(draft, k));
            }}
          />
        </FormRow>
        {mode.standardMode ? (
          <>
            <FormRow label="Standard">
              <SegmentedChoice label="Standard" value={mode.standard} options={standardChoices} onChange={(s) => setDraft(withHoleStandard(draft, s))} />
            </FormRow>
            <FormRow label="Size">
              <SelectField label="Size" value={size} options={sizeOptions} onChange={(s) => set('size', s === '' ? undefined : s)} />
            </FormRow>
            {FIT_KINDS.includes(mode.kind) && (
              <FormRow label="Fit">
                <SegmentedChoice
                  label="Fit"
                  value={(draft.fit as 'close' | 'normal' | 'loose' | undefined) ?? 'normal'}
                  options={fitChoices}
                  onChange={(f) => set('fit', f === 'normal' ? undefined : f)}
                />
              </FormRow>
            )}
            {description && (
              <div role="note" className="my-1 rounded bg-surface-2 px-2 py-1 text-xs">
                {description}
              </div>
            )}
            {callout && (
              <pre aria-label="Hole callout" className="my-1 whitespace-pre-wrap rounded border border-line px-2 py-1 font-mono text-xs">
                {calloutLines(callout, points.length).join('\n')}
              </pre>
            )}
          </>
        ) : (
          <>
            <LabeledExpressionField label="Diameter" value={asExpr(draft.diameter)} onChange={(v) => set('diameter', v)} validate={positive('Diameter')} />
            <CheckField label="Counterbore" checked={draft.counterbore !== undefined} onChange={(on) => setDraft(withPlainCounterbore(draft, on))} />
            {draft.counterbore !== undefined && (
              <>
                <LabeledExpressionField label="C'bore Ø" value={asExpr(counterbore.diameter)} onChange={(v) => set('counterbore', { ...counterbore, diameter: v })} validate={positive("C'bore Ø")} />
                <LabeledExpressionField label="C'bore depth" value={asExpr(counterbore.depth)} onChange={(v) => set('counterbore', { ...counterbore, depth: v })} validate={positive("C'bore depth")} />
              </>
            )}
            <Button size="sm" variant="ghost" onClick={() => setDraft(withHoleKind(draft, 'clearance'))}>
              Use standard sizes
            </Button>
          </>
        )}
      </Section>
      <Section title="End condition">
        <FormRow label="End">
          <SegmentedChoice label="End" value={mode.end} options={endChoices} onChange={(e) => setDraft(withHoleEnd(draft, e))} />
        </FormRow>
        {mode.end === 'blind' && (
          <LabeledExpressionField
            label="Depth"
            value={asExpr(draft.depth)}
            onChange={(v) => set('depth', v)}
            validate={positive('Depth')}
            optional={mode.standardMode && mode.kind === 'tapped'}
            placeholder={mode.standardMode && mode.kind === 'tapped' ? 'auto' : undefined}
            hint="Full-diameter depth (the drill point is extra)"
          />
        )}
        {mode.end === 'up_to_face' && <FaceSelector {...props} field="upTo" />}
        {mode.standardMode && mode.end !== 'through_all' && (
          <CheckField label="Flat bottom" hint="Otherwise a 118° drill point" checked={draft.drillPoint === 0} onChange={(on) => set('drillPoint', on ? 0 : undefined)} />
        )}
      </Section>
      {mode.standardMode && mode.kind === 'tapped' && (
        <Section title="Thread">
          <FormRow label="Thread">
            <SegmentedChoice
              label="Thread"
              value={(draft.thread as 'cosmetic' | 'modeled' | 'none' | undefined) ?? 'cosmetic'}
              options={threadRepresentationChoices}
              onChange={(t) => set('thread', t === 'cosmetic' ? undefined : t)}
            />
          </FormRow>
          {mode.end !== 'through_all' && (
            <LabeledExpressionField label="Thread depth" value={asExpr(draft.threadDepth)} onChange={(v) => set('threadDepth', v)} optional placeholder="depth − 3 pitches" validate={positive('Thread depth')} />
          )}
          <FormRow label="Class">
            <TextField
              label="Class"
              value={typeof draft.threadClass === 'string' ? draft.threadClass : ''}
              placeholder={defaultThreadClass(mode.standard)}
              onCommit={(v) => set('threadClass', v.trim() === '' ? undefined : v.trim())}
            />
          </FormRow>
          <CheckField label="Left-hand thread" checked={draft.leftHand === true} onChange={(on) => set('leftHand', on ? true : undefined)} />
          <CheckField label="Countersink at the entry" checked={draft.countersink !== undefined} onChange={(on) => set('countersink', on ? {} : undefined)} />
        </Section>
      )}
      {mode.standardMode && mode.kind !== 'simple' && (
        <PanelSection title="Custom sizes" defaultOpen={false}>
          <Body>
            <p className="text-xs">Leave empty to use the standard values.</p>
            <LabeledExpressionField label="Hole Ø" value={asExpr(draft.diameter)} onChange={(v) => set('diameter', v)} optional placeholder="table" validate={positive('Hole Ø')} />
            {mode.kind === 'counterbore' && (
              <>
                <LabeledExpressionField label="C'bore Ø" value={asExpr(counterbore.diameter)} onChange={(v) => setDraft(withSubRecord(draft, 'counterbore', 'diameter', v))} optional placeholder="table" validate={positive("C'bore Ø")} />
                <LabeledExpressionField label="C'bore depth" value={asExpr(counterbore.depth)} onChange={(v) => setDraft(withSubRecord(draft, 'counterbore', 'depth', v))} optional placeholder="table" validate={positive("C'bore depth")} />
              </>
            )}
            {(mode.kind === 'countersink' || (mode.kind === 'tapped' && draft.countersink !== undefined)) && (
              <>
                <LabeledExpressionField label="C'sink Ø" value={asExpr(asRec(draft.countersink).diameter)} onChange={(v) => setDraft(withSubRecord(draft, 'countersink', 'diameter', v))} optional placeholder="table" validate={positive("C'sink Ø")} />
                <LabeledExpressionField label="Angle" unit="deg" value={asExpr(asRec(draft.countersink).angle)} onChange={(v) => setDraft(withSubRecord(draft, 'countersink', 'angle', v))} optional placeholder={mode.standard === 'iso' ? '90' : '82'} />
              </>
            )}
            {mode.kind === 'counterdrill' && (
              <>
                <LabeledExpressionField label="C'drill Ø" value={asExpr(asRec(draft.counterdrill).diameter)} onChange={(v) => setDraft(withSubRecord(draft, 'counterdrill', 'diameter', v))} optional placeholder="1.5 × D" />
                <LabeledExpressionField label="C'drill depth" value={asExpr(asRec(draft.counterdrill).depth)} onChange={(v) => setDraft(withSubRecord(draft, 'counterdrill', 'depth', v))} optional placeholder="0.5 × D" />
                <LabeledExpressionField label="Angle" unit="deg" value={asExpr(asRec(draft.counterdrill).angle)} onChange={(v) => setDraft(withSubRecord(draft, 'counterdrill', 'angle', v))} optional placeholder="118" />
              </>
            )}
          </Body>
        </PanelSection>
      )}
      <Section title="Positions" meta={String(points.length)}>
        <div className="my-1 rounded border border-line p-2">
          <Button size="sm" variant={picking ? 'primary' : 'secondary'} aria-pressed={picking} onClick={() => setPicking(!picking)}>
            {picking ? 'Picking positions…' : 'Pick positions on a face'}
          </Button>
          <p className="mt-1 text-xs text-fg-subtle">
            {picking
              ? 'Click a planar face to start the holes there; each click adds a position on that face (Shift+click: a new face). Drag empty space to orbit.'
              : 'Type positions below, or turn on picking.'}
          </p>
        </div>
        {mode.faceStart ? (
          <p className="text-xs">
            Start face: {startFaceDescription(draft.plane)}. Positions are (u, v) on the face (u along X, or Y for faces facing ±X).
          </p>
        ) : (
          <>
            <PlanePicker label="Start plane" value={planeValue(draft.plane)} onChange={(v) => set('plane', v)} />
            <p className="text-xs">Holes drill against the plane normal (into the material below an XY plane).</p>
          </>
        )}
        {points.map((p, k) => (
          <div key={k} className="flex items-start gap-1">
            <div className="min-w-0 flex-1">
              <VectorField
                label={`Point ${k + 1}`}
                axes={['u', 'v']}
                value={asPoint(p)}
                onChange={(v) => set('points', points.map((q, i) => (i === k ? v ?? q : q)))}
              />
            </div>
            <div className="pt-1">
              <IconButton label="Remove point" size={24} disabled={points.length <= 1} onClick={() => setDraft(withoutPosition(draft, k))}>
                <Trash2 size={13} />
              </IconButton>
            </div>
          </div>
        ))}
        <Button size="sm" variant="ghost" onClick={() => setDraft(withAddedPosition(draft))}>
          Add position
        </Button>
      </Section>
      <FaceResultPanel {...props} />
    </>
  );
}
