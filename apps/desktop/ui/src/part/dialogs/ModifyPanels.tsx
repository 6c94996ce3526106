// The type panels of the features that act on existing geometry: fillet and
// chamfer on edges, the four direct face edits, shell, draft, and the
// linear pattern, circular pattern and mirror of earlier features. The
// draft rules live in modifyLogic.
import { featureDisplayNames } from '../../lib/features';
import { LabeledExpressionField, VectorField } from '../../ui/ExpressionField';
import { PlanePicker } from '../../ui/pickers';
import { CheckField, FormRow, SegmentedChoice, SelectField } from '../../ui/primitives';
import type { FeaturePanelProps } from '../FeatureEditorPanels';
import { EdgeSelector, FaceSelector } from '../FeatureEditorSections';
import { FeatureIcon } from '../FeatureIcon';
import { positive, within89 } from './dialogLogic';
import {
  atLeast1,
  faceEditExplanations,
  filletProfileChoices,
  kClosedHollowNote,
  kNoPatternCandidates,
  nonZero,
  patternAxis,
  patternCandidates,
  pullChoices,
  quickAxis,
  quickChoices,
  quickDirection,
  shapeChoices,
  shapeOf,
  surfaceChoices,
  withFaceFilter,
  withFeatureTicked,
  withFilletsFollow,
  withOpenFaces,
} from './modifyLogic';
import { asExpr, asPoint, asRec, FaceResultPanel, Section } from './panelParts';
import { planeValue } from './ProfileForm';

// --- fillet and chamfer ---

function EdgePanel({ props, children }: { props: FeaturePanelProps; children: React.ReactNode }) {
  return (
    <>
      <Section title="Edges">
        <EdgeSelector {...props} field="edges" />
      </Section>
      {children}
      {(props.report?.bodies.length ?? 0) >= 2 && <FaceResultPanel {...props} />}
    </>
  );
}

export function FilletPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const profile = draft.profile === 'curvature' ? 'curvature' : 'circular';
  return (
    <EdgePanel props={props}>
      <Section title="Fillet">
        <LabeledExpressionField label="Radius" value={asExpr(draft.radius)} onChange={(v) => set('radius', v)} validate={positive('Radius')} />
        <FormRow label="Profile" hint={filletProfileChoices.find((c) => c.value === profile)!.tip}>
          <SelectField label="Profile" value={profile} options={filletProfileChoices} onChange={(p) => set('profile', p === 'circular' ? undefined : p)} />
        </FormRow>
      </Section>
    </EdgePanel>
  );
}

export function ChamferPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  return (
    <EdgePanel props={props}>
      <Section title="Chamfer">
        <LabeledExpressionField label="Distance" value={asExpr(draft.distance)} onChange={(v) => set('distance', v)} validate={positive('Distance')} />
      </Section>
    </EdgePanel>
  );
}

// --- direct face edits ---

function FilletsFollow({ props }: { props: FeaturePanelProps }) {
  return (
    <CheckField
      label="Fillets follow"
      hint="Tangent fillets move with the faces"
      checked={props.draft.tangent !== false}
      onChange={(on) => props.setDraft(withFilletsFollow(props.draft, on))}
    />
  );
}

export function FaceEditPanel(props: FeaturePanelProps) {
  const { draft, set, setDraft } = props;
  const type = String(draft.type ?? '');
  const faces = asRec(draft.faces);
  return (
    <>
      <Section title="Faces">
        <FaceSelector {...props} field="faces" />
        <FormRow label="Surface">
          <SelectField label="Surface" value={typeof faces.surface === 'string' ? faces.surface : ''} options={surfaceChoices} onChange={(v) => setDraft(withFaceFilter(draft, 'faces', 'surface', v))} />
        </FormRow>
        <FormRow label="Shape">
          <SelectField label="Shape" value={shapeOf(faces)} options={shapeChoices} onChange={(v) => setDraft(withFaceFilter(draft, 'faces', 'concave', v))} />
        </FormRow>
        <LabeledExpressionField
          label="Diameter"
          value={asExpr(faces.diameter)}
          onChange={(v) => setDraft(withFaceFilter(draft, 'faces', 'diameter', v))}
          optional
          placeholder="any"
          hint="Only cylinders (or spheres) of this diameter, ±0.01 mm"
        />
        <p className="text-xs">{faceEditExplanations[type]}</p>
      </Section>
      {type === 'offset_face' && (
        <Section title="Offset">
          <LabeledExpressionField label="Distance" autoFocus value={asExpr(draft.distance)} onChange={(v) => set('distance', v)} validate={nonZero} hint="Along each face's outward normal" />
          <FilletsFollow props={props} />
        </Section>
      )}
      {type === 'move_face' && (
        <Section title="Move">
          <LabeledExpressionField label="Distance" autoFocus value={asExpr(draft.distance)} onChange={(v) => set('distance', v)} validate={nonZero} />
          <VectorField label="Direction" unit="" optional value={asPoint(draft.direction)} onChange={(v) => set('direction', v)} hint="Empty: along the picked planar face's normal" />
          <FilletsFollow props={props} />
        </Section>
      )}
      {type === 'resize_hole' && (
        <Section title="Size">
          <LabeledExpressionField label="New diameter" autoFocus value={asExpr(draft.diameter)} onChange={(v) => set('diameter', v)} validate={positive('New diameter')} />
        </Section>
      )}
      <FaceResultPanel {...props} />
    </>
  );
}

// --- shell and draft ---

export function ShellPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  return (
    <>
      <Section title="Shell">
        <LabeledExpressionField label="Thickness" autoFocus value={asExpr(draft.thickness)} onChange={(v) => set('thickness', v)} validate={positive('Thickness')} hint="Wall thickness, measured inward from every face" />
      </Section>
      <Section title="Faces to remove">
        <FaceSelector {...props} field="openFaces" setDraft={(next) => props.setDraft(withOpenFaces(next))} />
        {draft.openFaces === undefined && (
          <div role="note" className="my-1 rounded bg-surface-2 px-2 py-1 text-xs">
            {kClosedHollowNote}
          </div>
        )}
      </Section>
      <FaceResultPanel {...props} />
    </>
  );
}

export function DraftPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const pull = typeof draft.pull === 'string' ? draft.pull : '+Z';
  return (
    <>
      <Section title="Faces to tilt">
        <FaceSelector {...props} field="faces" />
        <p className="text-xs">Planar faces only, not perpendicular to the pull direction (side walls for a vertical pull).</p>
      </Section>
      <Section title="Draft">
        <LabeledExpressionField label="Angle" unit="deg" autoFocus value={asExpr(draft.angle)} onChange={(v) => set('angle', v)} validate={within89} hint="Positive narrows the part along the pull direction" />
        <FormRow label="Pull">
          <SegmentedChoice label="Pull" size="sm" value={pull} options={pullChoices} onChange={(p) => set('pull', p === '+Z' ? undefined : p)} />
        </FormRow>
        <LabeledExpressionField label="Neutral plane" value={asExpr(draft.neutral)} onChange={(v) => set('neutral', v)} optional placeholder="body minimum" hint="Coordinate on the pull axis where the faces hinge" />
      </Section>
      <FaceResultPanel {...props} />
    </>
  );
}

// --- patterns and mirror ---

function FeaturesToRepeat(props: FeaturePanelProps) {
  const { draft, setDraft, document } = props;
  const candidates = patternCandidates(document, props.featureId, props.after);
  const names = featureDisplayNames(document);
  const chosen = Array.isArray(draft.features) ? draft.features : [];
  return (
    <Section title="Features to repeat" meta={String(chosen.length)}>
      {candidates.length === 0 ? (
        <div role="status" className="text-xs text-warn">
          {kNoPatternCandidates}
        </div>
      ) : (
        <div className="max-h-[180px] overflow-y-auto">
          {candidates.map((f) => (
            <label key={f.id} className="flex items-center gap-2 py-0.5">
              <input type="checkbox" checked={chosen.includes(f.id)} onChange={(e) => setDraft(withFeatureTicked(draft, f.id, e.target.checked))} />
              <FeatureIcon type={f.type} size={14} />
              <span className="flex-1 truncate">{names.get(f.id) ?? f.id}</span>
              {f.suppressed === true && <span className="text-xs text-fg-subtle">suppressed</span>}
            </label>
          ))}
        </div>
      )}
    </Section>
  );
}

function QuickDirection({ direction, onChange }: { direction: unknown; onChange: (v: unknown) => void }) {
  return (
    <FormRow label="Quick">
      <SegmentedChoice label="Quick" size="sm" value={quickAxis(direction)} options={quickChoices} onChange={(c) => onChange(quickDirection(direction, c))} />
    </FormRow>
  );
}

const countField = (props: FeaturePanelProps) => (
  <LabeledExpressionField label="Count" unit="" value={asExpr(props.draft.count)} onChange={(v) => props.set('count', v)} validate={atLeast1} hint="Including the original" />
);

export function LinearPatternPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  return (
    <>
      <FeaturesToRepeat {...props} />
      <Section title="Direction">
        <QuickDirection direction={draft.direction} onChange={(v) => set('direction', v)} />
        <VectorField label="Direction" unit="" value={asPoint(draft.direction)} onChange={(v) => set('direction', v)} />
        {countField(props)}
        <LabeledExpressionField label="Spacing" value={asExpr(draft.spacing)} onChange={(v) => set('spacing', v)} />
      </Section>
    </>
  );
}

export function CircularPatternPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const axis = patternAxis(draft);
  return (
    <>
      <FeaturesToRepeat {...props} />
      <Section title="Axis">
        <QuickDirection direction={axis.direction} onChange={(v) => set('axis', { ...axis, direction: v })} />
        <VectorField label="Origin" value={asPoint(axis.origin)} onChange={(v) => set('axis', { ...axis, origin: v })} />
        <VectorField label="Direction" unit="" value={asPoint(axis.direction)} onChange={(v) => set('axis', { ...axis, direction: v })} />
        {countField(props)}
        <LabeledExpressionField label="Total angle" unit="deg" value={asExpr(draft.angle)} onChange={(v) => set('angle', v)} optional placeholder="360 (evenly spaced)" />
      </Section>
    </>
  );
}

export function MirrorPanel(props: FeaturePanelProps) {
  return (
    <>
      <FeaturesToRepeat {...props} />
      <Section title="Mirror plane">
        <PlanePicker value={planeValue(props.draft.plane)} onChange={(v) => props.set('plane', v)} />
      </Section>
    </>
  );
}
