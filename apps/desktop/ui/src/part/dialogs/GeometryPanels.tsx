// The type panels of the features that make solids from sketches: extrude,
// revolve, loft, boundary and sweep. Each edits the draft through the
// frame's setter; the frame previews and commits.
import { ArrowDown, ArrowUp, PenLine, X } from 'lucide-react';
import { useRef } from 'react';
import type { Expr } from '../../expr/expr';
import { featureDisplayNames } from '../../lib/features';
import { LabeledExpressionField, VectorField } from '../../ui/ExpressionField';
import { PlanePicker } from '../../ui/pickers';
import { Button, CheckField, FormRow, IconButton, SegmentedChoice, SelectField } from '../../ui/primitives';
import { featuresBefore } from '../FeatureEditorModel';
import type { FeaturePanelProps } from '../FeatureEditorPanels';
import {
  endConditions,
  endConditionType,
  helixStartAxis,
  moveInList,
  pathKind,
  positive,
  sectionWarning,
  switchPath,
  withEndCondition,
  withEndWeight,
  withThroughAll,
  within89,
  type EndConditionType,
  type PathKind,
} from './dialogLogic';
import { AxisChoice, asExpr, asPoint, asRec, ProfileSection, ResultPanel, Section, type Rec } from './panelParts';
import { planeValue, SegmentEditor } from './ProfileForm';


// --- extrude ---

export function ExtrudePanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const through = draft.through === true;
  const firstSolid = (props.report?.bodies ?? []).length === 0;
  return (
    <>
      <ProfileSection props={props} />
      <Section title="Extent">
          <FormRow label="Direction">
            <SegmentedChoice
              label="Direction"
              value={draft.direction === 'reverse' || draft.direction === 'symmetric' ? draft.direction : 'normal'}
              options={[
                { value: 'normal', label: 'Normal', tip: 'Along the sketch plane normal' },
                { value: 'reverse', label: 'Reverse', tip: 'Opposite to the normal' },
                { value: 'symmetric', label: 'Symmetric', tip: 'Half each way (mid-plane)' },
              ]}
              onChange={(d) => set('direction', d === 'normal' ? undefined : d)}
            />
          </FormRow>
          {!through && (
            <LabeledExpressionField label="Distance" autoFocus validate={positive('Distance')} value={asExpr(draft.distance)} onChange={(v) => set('distance', v)} />
          )}
          {firstSolid ? (
            <label className="flex items-start gap-2 py-1 opacity-50">
              <input type="checkbox" disabled checked={through} readOnly className="mt-0.5" />
              <span>
                <span className="text-fg">Through all</span>
                <span className="block text-xs text-fg-subtle">Cuts through an existing solid (none yet)</span>
              </span>
            </label>
          ) : (
            <CheckField label="Through all" hint="Cut through everything (ignores distance)" checked={through} onChange={(on) => props.setDraft(withThroughAll(draft, on))} />
          )}
          {!through && (
            <LabeledExpressionField
              label="Draft angle"
              unit="deg"
              optional
              placeholder="0 (no taper)"
              hint="Positive tapers the walls inward away from the sketch plane"
              validate={within89}
              value={asExpr(draft.draftAngle)}
              onChange={(v) => set('draftAngle', v)}
            />
          )}
      </Section>
      <ResultPanel {...props} />
    </>
  );
}

// --- revolve ---

export function RevolvePanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const axis = asRec(draft.axis);
  const origin = asPoint(axis.origin) ?? [0, 0];
  const direction = asPoint(axis.direction) ?? [0, 1];
  const quick = direction[0] === 1 && direction[1] === 0 ? 'u' : direction[0] === 0 && direction[1] === 1 ? 'v' : 'custom';
  const setAxis = (next: Rec) => set('axis', { origin, direction, ...next });
  return (
    <>
      <ProfileSection props={props} />
      <Section title="Axis (in the sketch plane)">
          <FormRow label="Quick">
            <SegmentedChoice
              label="Quick"
              value={quick}
              options={[
                { value: 'u', label: 'u axis' },
                { value: 'v', label: 'v axis' },
                { value: 'custom', label: 'Custom' },
              ]}
              onChange={(q) => {
                if (q === 'u') setAxis({ origin: [0, 0], direction: [1, 0] });
                else if (q === 'v') setAxis({ origin: [0, 0], direction: [0, 1] });
              }}
            />
          </FormRow>
          <VectorField label="Origin" axes={['u', 'v']} value={origin} onChange={(p) => setAxis({ origin: p ?? [0, 0] })} />
          <VectorField label="Direction" axes={['u', 'v']} unit="" value={direction} onChange={(p) => setAxis({ direction: p ?? [0, 1] })} />
          <LabeledExpressionField label="Angle" unit="deg" optional placeholder="360" value={asExpr(draft.angle)} onChange={(v) => set('angle', v)} />
      </Section>
      <ResultPanel {...props} />
    </>
  );
}

// --- loft and boundary ---

function SketchList({
  props,
  field,
  noun,
  accessibleName,
  exclude,
}: {
  props: FeaturePanelProps;
  field: 'sections' | 'guides';
  noun: 'section' | 'guide';
  accessibleName: string;
  exclude: readonly string[];
}) {
  const { draft, document } = props;
  const list = Array.isArray(draft[field]) ? (draft[field] as string[]) : [];
  const sketches = featuresBefore(document, props.featureId, props.after).filter((f) => f.type === 'sketch');
  const names = featureDisplayNames(document);
  const known = new Set(sketches.map((f) => f.id));
  const unused = sketches.filter((f) => !list.includes(f.id) && !exclude.includes(f.id));
  const store = (next: string[]) => props.set(field, field === 'guides' && next.length === 0 ? undefined : next);
  return (
    <div>
      <ol aria-label={accessibleName}>
        {list.map((id, i) => (
          <li key={`${id}-${i}`} className="flex items-center gap-1 py-0.5">
            <span className="w-5 text-fg-muted">{i + 1}.</span>
            <PenLine size={14} />
            <span className={`min-w-0 flex-1 truncate ${known.has(id) ? '' : 'text-danger'}`}>{known.has(id) ? (names.get(id) ?? id) : `${id} (missing)`}</span>
            <IconButton label="Move up" size={22} disabled={i === 0} onClick={() => store(moveInList(list, i, -1))}>
              <ArrowUp size={12} />
            </IconButton>
            <IconButton label="Move down" size={22} disabled={i === list.length - 1} onClick={() => store(moveInList(list, i, 1))}>
              <ArrowDown size={12} />
            </IconButton>
            <IconButton label={`Remove ${noun}`} size={22} onClick={() => store(list.filter((_, j) => j !== i))}>
              <X size={12} />
            </IconButton>
          </li>
        ))}
      </ol>
      {unused.length > 0 && (
        <SelectField
          label={`Add ${noun}`}
          value=""
          options={[{ value: '', label: 'Choose a sketch…' }, ...unused.map((f) => ({ value: f.id, label: names.get(f.id) ?? f.id }))]}
          onChange={(id) => {
            if (id !== '') store([...list, id]);
          }}
        />
      )}
    </div>
  );
}

function EndCondition({ props, field, label }: { props: FeaturePanelProps; field: 'startCondition' | 'endCondition'; label: string }) {
  const value = props.draft[field];
  const type = endConditionType(value);
  const chosen = endConditions.find((c) => c.value === type)!;
  return (
    <>
      <FormRow label={label} hint={chosen.tip}>
        <SelectField<EndConditionType>
          label={label}
          value={type}
          options={endConditions.map((c) => ({ value: c.value, label: c.label }))}
          onChange={(t) => props.set(field, withEndCondition(value, t))}
        />
      </FormRow>
      {type !== 'none' && (
        <LabeledExpressionField
          label={`${label} weight`}
          unit=""
          validate={positive(`${label} weight`)}
          hint="Default 1. Larger values make the surface follow the condition for longer"
          value={asExpr(asRec(value).weight) ?? 1}
          onChange={(w) => props.set(field, withEndWeight(value, w))}
        />
      )}
    </>
  );
}

function SectionsPanel(props: FeaturePanelProps & { kind: 'loft' | 'boundary' }) {
  const { draft, kind } = props;
  const sections = Array.isArray(draft.sections) ? (draft.sections as string[]) : [];
  const guides = Array.isArray(draft.guides) ? (draft.guides as string[]) : [];
  const sketchesBefore = featuresBefore(props.document, props.featureId, props.after).filter((f) => f.type === 'sketch').length;
  const warning = sectionWarning(kind, sections.length, sketchesBefore);
  return (
    <>
      <Section title="Sections (in order)" meta={sections.length}>
          <SketchList props={props} field="sections" noun="section" accessibleName={kind === 'loft' ? 'Loft sections' : 'Boundary sections'} exclude={guides} />
          {warning && (
            <div className="mt-1 rounded-ctl bg-warn-soft p-2 text-xs text-warn" role="status">
              {warning}
              <Button size="sm" className="mt-1" onClick={() => props.openEditor({ type: 'sketch', then: kind })}>
                Create a sketch
              </Button>
            </div>
          )}
          <div className="mt-1 text-xs text-fg-subtle">
            {kind === 'loft'
              ? 'Each section needs exactly one closed region (holes only if every section has the same number). Sections are blended in this order.'
              : 'Closed sketches the solid passes through, in this order. Planar caps close both ends.'}
          </div>
      </Section>
      {kind === 'loft' && (
        <Section title="Shape">
            <CheckField
              label="Ruled"
              hint="Straight between sections (default: smooth through all sections)"
              checked={draft.ruled === true}
              onChange={(on) => props.set('ruled', on ? true : undefined)}
            />
        </Section>
      )}
      {kind === 'boundary' && (
        <Section title="Guides (optional)" meta={guides.length}>
            <SketchList props={props} field="guides" noun="guide" accessibleName="Boundary guides" exclude={sections} />
            <div className="mt-1 text-xs text-fg-subtle">Each guide is a sketch with one open curve that crosses every section. The surface follows it.</div>
        </Section>
      )}
      <Section title="End conditions">
          <EndCondition props={props} field="startCondition" label="Start condition" />
          <EndCondition props={props} field="endCondition" label="End condition" />
          <div className="mt-1 text-xs text-fg-subtle">Tangent and curvature need the section sketch to trace the outline of a face on the target body.</div>
      </Section>
      <ResultPanel {...props} />
    </>
  );
}

export const LoftPanel = (props: FeaturePanelProps) => <SectionsPanel {...props} kind="loft" />;
export const BoundaryPanel = (props: FeaturePanelProps) => <SectionsPanel {...props} kind="boundary" />;

// --- sweep ---

export function SweepPanel(props: FeaturePanelProps) {
  const { draft, set } = props;
  const memory = useRef<Partial<Record<PathKind, Rec>>>({});
  const path = asRec(draft.path);
  const kind = pathKind(draft.path);
  const helix = asRec(path.helix);
  const setHelix = (name: string, value: unknown) => {
    const next = { ...helix };
    if (value === undefined) delete next[name];
    else next[name] = value;
    set('path', { ...path, helix: next });
  };
  const setPath = (name: string, value: unknown) => {
    const next = { ...path };
    if (value === undefined) delete next[name];
    else next[name] = value;
    set('path', next);
  };
  const axis = helix.axis === 'X' || helix.axis === 'Y' ? helix.axis : 'Z';
  return (
    <>
      <ProfileSection props={props} label="Profile">
        <div className="text-xs text-fg-subtle">
          Draw the profile at the start of the path, crossing it (typically perpendicular to the first segment). One closed region; holes make a tube.
        </div>
      </ProfileSection>
      <Section title="Path">
          <FormRow label="Path type">
            <SegmentedChoice
              label="Path type"
              value={kind}
              options={[
                { value: 'segments', label: 'Path segments', tip: 'An open chain of lines and arcs on a plane' },
                { value: 'helix', label: 'Helix', tip: 'Springs, coils and threads' },
              ]}
              onChange={(to) => {
                const switched = switchPath(draft.path, to, memory.current);
                memory.current = switched.memory;
                set('path', switched.path);
              }}
            />
          </FormRow>
          {kind === 'segments' ? (
            <>
              <PlanePicker label="Path plane" value={planeValue(path.plane)} onChange={(v) => setPath('plane', v)} />
              <SegmentEditor
                start={asPoint(path.start)}
                segments={Array.isArray(path.segments) ? path.segments : []}
                onStart={(p) => setPath('start', p)}
                onSegments={(s) => setPath('segments', s)}
                note="Not closed automatically; end at the start for a closed loop. Joints must be tangent (line corners are mitred)."
              />
            </>
          ) : (
            <>
              <LabeledExpressionField label="Radius" validate={positive('Radius')} value={asExpr(helix.radius)} onChange={(v) => setHelix('radius', v)} />
              <LabeledExpressionField label="Pitch" hint="Rise per turn" validate={positive('Pitch')} value={asExpr(helix.pitch)} onChange={(v) => setHelix('pitch', v)} />
              <LabeledExpressionField label="Turns" unit="" validate={positive('Turns')} value={asExpr(helix.turns)} onChange={(v) => setHelix('turns', v)} />
              <AxisChoice value={axis} onChange={(a) => setHelix('axis', a === 'Z' ? undefined : a)} />
              <VectorField label="Origin" optional hint="A point on the axis (default 0, 0, 0)" value={asPoint(helix.origin)} onChange={(p) => setHelix('origin', p)} />
              <CheckField label="Left-handed" hint="Default is right-handed" checked={helix.leftHanded === true} onChange={(on) => setHelix('leftHanded', on ? true : undefined)} />
              <div className="mt-1 text-xs text-fg-subtle">
                {`Starts at origin + radius along ${helixStartAxis[axis]}. The profile must fit within one pitch and must not reach the axis.`}
              </div>
            </>
          )}
      </Section>
      <Section title="Orientation">
          <FormRow label="Profile">
            <SegmentedChoice
              label="Orientation"
              value={draft.orientation === 'fixed' ? 'fixed' : 'follow'}
              options={[
                { value: 'follow', label: 'Follow path', tip: 'The profile turns with the path (on a helix it keeps its attitude to the axis, like a thread)' },
                { value: 'fixed', label: 'Fixed', tip: 'The profile only translates' },
              ]}
              onChange={(o) => set('orientation', o === 'fixed' ? 'fixed' : undefined)}
            />
          </FormRow>
      </Section>
      <ResultPanel {...props} />
    </>
  );
}
