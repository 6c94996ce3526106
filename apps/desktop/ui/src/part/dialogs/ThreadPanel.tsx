// The type panel of threads on cylindrical faces: the faces, the standard
// and size (or a size that fits the diameter), length, offset, class and
// representation.
import { formatNumber } from '../../lib/numbers';
import { LabeledExpressionField } from '../../ui/ExpressionField';
import { CheckField, FormRow, SegmentedChoice, SelectField, TextField } from '../../ui/primitives';
import type { FeaturePanelProps } from '../FeatureEditorPanels';
import { FaceSelector } from '../FeatureEditorSections';
import { defaultThreadClass, threadSizes } from '../holeTables';
import { positive } from './dialogLogic';
import { previewRecord, standardChoices, standardOf, withCylinderFaces, withThreadStandard } from './holeLogic';
import { asExpr, FaceResultPanel, Section } from './panelParts';

const flag = (on: boolean) => (on ? true : undefined);

export function ThreadPanel(props: FeaturePanelProps) {
  const { draft, set, setDraft } = props;
  const standard = standardOf(draft);
  const size = typeof draft.size === 'string' ? draft.size : '';
  const sizes = threadSizes(standard);
  const sizeOptions = [
    { value: '', label: 'Auto (fits the diameter)' },
    ...(size === '' || sizes.includes(size) ? [] : [{ value: size, label: size }]),
    ...sizes.map((s) => ({ value: s, label: s })),
  ];
  const previewed = previewRecord(props.previewReport?.threads, props.document, props.featureId);
  const previewedClass = typeof previewed?.class === 'string' && previewed.class !== '' ? previewed.class : null;
  const info =
    previewed && typeof previewed.designation === 'string' && typeof previewed.length === 'number'
      ? `${previewed.designation} - ${previewedClass ?? ''} · ${previewed.internal === false ? 'external' : 'internal'} · ${formatNumber(previewed.length, 2)} mm long`
      : null;
  return (
    <>
      <Section title="Faces">
        <FaceSelector {...props} field="faces" setDraft={(next) => setDraft(withCylinderFaces(next))} />
        <p className="text-xs">Pick a hole wall (internal thread) or a shaft / boss (external thread). Picking one piece of a split cylinder selects all of it.</p>
      </Section>
      <Section title="Thread">
        <FormRow label="Standard">
          <SegmentedChoice label="Standard" value={standard} options={standardChoices} onChange={(s) => setDraft(withThreadStandard(draft, s))} />
        </FormRow>
        <FormRow label="Size">
          <SelectField label="Size" value={size} options={sizeOptions} onChange={(s) => set('size', s === '' ? undefined : s)} />
        </FormRow>
        <LabeledExpressionField label="Length" value={asExpr(draft.length)} onChange={(v) => set('length', v)} optional placeholder="whole face" validate={positive('Length')} />
        <LabeledExpressionField label="Offset" value={asExpr(draft.offset)} onChange={(v) => set('offset', v)} optional placeholder="0" />
        <CheckField label="Start at the other end" checked={draft.reverse === true} onChange={(on) => set('reverse', flag(on))} />
        <FormRow label="Class">
          <TextField
            label="Class"
            value={typeof draft.threadClass === 'string' ? draft.threadClass : ''}
            placeholder={previewedClass ?? defaultThreadClass(standard)}
            onCommit={(v) => set('threadClass', v.trim() === '' ? undefined : v.trim())}
          />
        </FormRow>
        <CheckField label="Modeled (real geometry)" hint="Slow; for 3D printing or rendering. Cosmetic otherwise." checked={draft.modeled === true} onChange={(on) => set('modeled', flag(on))} />
        <CheckField label="Left-hand thread" checked={draft.leftHand === true} onChange={(on) => set('leftHand', flag(on))} />
        {info && (
          <div role="note" className="my-1 rounded bg-surface-2 px-2 py-1 text-xs">
            {info}
          </div>
        )}
      </Section>
      <FaceResultPanel {...props} />
    </>
  );
}
