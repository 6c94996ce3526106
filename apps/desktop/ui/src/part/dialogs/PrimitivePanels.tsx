// The type panels of box, cylinder, sphere, reference plane and imported
// STEP solids.
import { LabeledExpressionField, VectorField } from '../../ui/ExpressionField';
import { PlanePicker } from '../../ui/pickers';
import { FormRow, SegmentedChoice } from '../../ui/primitives';
import type { FeaturePanelProps } from '../FeatureEditorPanels';
import { definedPlaneText, positive } from './dialogLogic';
import { AxisChoice, asExpr, asPoint, asRec, ResultPanel, Section } from './panelParts';
import { planeValue } from './ProfileForm';


export function BoxPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const anchor = draft.center !== undefined && draft.corner === undefined ? 'center' : 'corner';
  return (
    <>
      <Section title="Size">
          <VectorField label="Size" value={asPoint(draft.size)} onChange={(v) => set('size', v)} />
      </Section>
      <Section title="Position">
          <FormRow label="Anchor">
            <SegmentedChoice
              label="Anchor"
              value={anchor}
              options={[
                { value: 'corner', label: 'Corner', tip: 'Minimum corner' },
                { value: 'center', label: 'Center' },
              ]}
              onChange={(a) => {
                if (a === anchor) return;
                const next = { ...draft };
                next[a] = draft[anchor] ?? [0, 0, 0];
                delete next[anchor];
                props.setDraft(next);
              }}
            />
          </FormRow>
          <VectorField label={anchor === 'corner' ? 'Corner' : 'Center'} value={asPoint(draft[anchor]) ?? [0, 0, 0]} onChange={(v) => set(anchor, v)} />
      </Section>
      <ResultPanel {...props} />
    </>
  );
}

export function CylinderPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  return (
    <>
      <Section title="Size">
          <LabeledExpressionField label="Radius" autoFocus validate={positive('Radius')} value={asExpr(draft.radius)} onChange={(v) => set('radius', v)} />
          <LabeledExpressionField label="Height" validate={positive('Height')} value={asExpr(draft.height)} onChange={(v) => set('height', v)} />
      </Section>
      <Section title="Placement">
          <AxisChoice value={draft.axis} onChange={(a) => set('axis', a)} />
          <VectorField label="Base center" value={asPoint(draft.base) ?? [0, 0, 0]} onChange={(v) => set('base', v)} />
      </Section>
      <ResultPanel {...props} />
    </>
  );
}

export function SpherePanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  return (
    <>
      <Section title="Size">
          <LabeledExpressionField label="Radius" autoFocus validate={positive('Radius')} value={asExpr(draft.radius)} onChange={(v) => set('radius', v)} />
          <VectorField label="Center" value={asPoint(draft.center) ?? [0, 0, 0]} onChange={(v) => set('center', v)} />
      </Section>
      <ResultPanel {...props} />
    </>
  );
}

export function PlanePanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const defined = definedPlaneText(draft);
  return (
    <Section title="Plane">
        {defined ? (
          <>
            <div className="py-1 text-xs text-fg-muted">{defined}</div>
            <LabeledExpressionField label="Offset" optional placeholder="0" value={asExpr(draft.offset)} onChange={(v) => set('offset', v)} />
          </>
        ) : (
          <>
            <PlanePicker
              value={planeValue({ base: draft.base, offset: draft.offset })}
              onChange={(v) => props.setDraft({ ...draft, base: v.base, offset: v.offset })}
            />
            <div className="mt-1 text-xs text-fg-subtle">Sketches, holes and mirrors can use this plane (plane ref).</div>
          </>
        )}
    </Section>
  );
}

export function ImportPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const source = asRec(draft.source);
  const embedded = source.embedded !== undefined && source.embedded !== null && source.embedded !== false;
  const translate = asPoint(asRec(draft.transform).translate);
  return (
    <>
      <Section title="Source">
          {embedded ? (
            <div className="py-1 text-xs text-fg-muted">
              {`Solids of ${typeof source.name === 'string' && source.name !== '' ? source.name : 'a STEP file'}, stored in this part. Edit them with Delete Face, Offset Face, Move Face, Resize Hole or any other feature.`}
            </div>
          ) : (
            <FormRow label="STEP file" hint={source.link === true ? 'Read from disk on every rebuild' : 'Stored in the part when you press OK'}>
              <input
                aria-label="STEP file path"
                placeholder="/path/to/model.step"
                autoFocus
                value={typeof source.path === 'string' ? source.path : ''}
                onChange={(e) => set('source', { ...source, path: e.target.value })}
                className="h-7 w-full rounded-ctl border border-line bg-surface px-2 text-fg"
              />
            </FormRow>
          )}
      </Section>
      <Section title="Placement">
          <VectorField label="Move by" optional value={translate} onChange={(v) => set('transform', v === undefined ? undefined : { ...asRec(draft.transform), translate: v })} />
      </Section>
    </>
  );
}
