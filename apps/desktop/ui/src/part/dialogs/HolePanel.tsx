// The type panel of standard and plain holes: type, standard, size and fit
// with the hole's description, the end condition and the positions on the
// start plane. The draft rules live in holeLogic.
import { LabeledExpressionField, VectorField } from '../../ui/ExpressionField';
import { Button, CheckField, FormRow, PanelSection, SegmentedChoice, SelectField, TextField } from '../../ui/primitives';
import type { FeaturePanelProps } from '../FeatureEditorPanels';
import { defaultThreadClass, holeSizes } from '../holeTables';
import { positive } from './dialogLogic';
import {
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
import { asExpr, asPoint, asRec, Body, ResultPanel, Section } from './panelParts';

const FIT_KINDS: readonly string[] = ['clearance', 'counterbore', 'countersink', 'counterdrill'];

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
        {mode.faceStart && (
          <p className="text-xs">
            Start face: {startFaceDescription(draft.plane)}. Positions are (u, v) on the face (u along X, or Y for faces facing ±X).
          </p>
        )}
        {points.map((p, k) => (
          <div key={k} className="flex items-end gap-1">
            <VectorField
              label={`Point ${k + 1}`}
              axes={['u', 'v']}
              value={asPoint(p)}
              onChange={(v) => set('points', points.map((q, i) => (i === k ? v ?? q : q)))}
            />
            <Button size="sm" variant="ghost" disabled={points.length <= 1} onClick={() => setDraft(withoutPosition(draft, k))}>
              Remove point
            </Button>
          </div>
        ))}
        <Button size="sm" variant="ghost" onClick={() => setDraft(withAddedPosition(draft))}>
          Add position
        </Button>
      </Section>
      <ResultPanel {...props} />
    </>
  );
}
