// The profile form of a sketch made of ready-made closed shapes: its plane,
// a preview of the loops the profiles make, one card per profile and the
// segment editor that paths and sweep paths share.
import { Plus, Trash2, X } from 'lucide-react';
import { useMemo } from 'react';
import type { Expr } from '../../expr/expr';
import { useOptionalUi } from '../../store/hooks';
import { LabeledExpressionField, useParameterEnvironment, VectorField } from '../../ui/ExpressionField';
import { PlanePicker, type PlaneValue } from '../../ui/pickers';
import { Button, FormRow, IconButton, PanelSection, SegmentedChoice } from '../../ui/primitives';
import type { FeaturePanelProps } from '../FeatureEditorPanels';
import {
  appendSegment,
  atLeast3Sides,
  circleSizeBy,
  defaultProfile,
  loopPath,
  positive,
  profileButtons,
  profileCardTitle,
  profilePreview,
  rectAnchor,
  segmentEnd,
  switchCircleSize,
  switchRectAnchor,
  switchSegment,
} from './dialogLogic';
import { asExpr, asPoint, type Rec } from './panelParts';

type Point = readonly Expr[] | undefined;

const asRecords = (v: unknown): Rec[] => (Array.isArray(v) ? (v as Rec[]) : []);

export function planeValue(v: unknown): PlaneValue {
  const r = (typeof v === 'object' && v !== null ? v : {}) as Rec;
  const base = r.base === 'XZ' || r.base === 'YZ' ? r.base : 'XY';
  return r.offset === undefined ? { base } : { base, offset: r.offset as Expr };
}

// --- segment editor ---

export function SegmentEditor({
  start,
  segments,
  onStart,
  onSegments,
  note,
}: {
  start: Point;
  segments: readonly unknown[];
  onStart: (p: Expr[] | undefined) => void;
  onSegments: (s: unknown[]) => void;
  note: string;
}) {
  const replace = (k: number, next: unknown) => onSegments(segments.map((s, i) => (i === k ? next : s)));
  return (
    <div>
      <VectorField label="Start" axes={['u', 'v']} value={start ?? [0, 0]} onChange={onStart} />
      {segments.map((segment, k) => {
        const arc = typeof segment === 'object' && segment !== null && 'arc' in segment;
        const arcRec = arc ? ((segment as { arc: Rec }).arc ?? {}) : {};
        return (
          <div key={k} className="mt-1 rounded-ctl border border-line p-1" data-testid={`segment-${k + 1}`}>
            <div className="flex items-center gap-2">
              <span className="text-fg-muted">{k + 1}.</span>
              <SegmentedChoice
                size="sm"
                label={`Segment ${k + 1} kind`}
                value={arc ? 'arc' : 'line'}
                options={[
                  { value: 'line', label: 'Line to' },
                  { value: 'arc', label: 'Arc', tip: 'Three-point arc: through a point to an end point' },
                ]}
                onChange={(to) => replace(k, switchSegment(segment, to))}
              />
              <span className="flex-1" />
              <IconButton label="Remove segment" disabled={segments.length <= 1} onClick={() => onSegments(segments.filter((_, i) => i !== k))}>
                <X size={14} />
              </IconButton>
            </div>
            {arc ? (
              <>
                <VectorField label="Through" axes={['u', 'v']} value={asPoint(arcRec.through)} onChange={(p) => replace(k, { arc: { ...arcRec, through: p } })} />
                <VectorField label="To" axes={['u', 'v']} value={asPoint(arcRec.to)} onChange={(p) => replace(k, { arc: { ...arcRec, to: p } })} />
              </>
            ) : (
              <VectorField label="To" axes={['u', 'v']} value={asPoint(segmentEnd(segment))} onChange={(p) => replace(k, { line: p })} />
            )}
          </div>
        );
      })}
      <Button size="sm" className="mt-1" onClick={() => onSegments(appendSegment(segments))}>
        <Plus size={14} /> Segment
      </Button>
      <div className="mt-1 text-xs text-fg-subtle">{note}</div>
    </div>
  );
}

// --- profile cards ---

function ProfileCard({ profile, k, onChange, onRemove }: { profile: Rec; k: number; onChange: (p: Rec) => void; onRemove: () => void }) {
  const field = (name: string, value: Expr | undefined) => {
    const next = { ...profile };
    if (value === undefined) delete next[name];
    else next[name] = value;
    onChange(next);
  };
  const num = (label: string, name: string, extra: { unit?: string; optional?: boolean; placeholder?: string; hint?: string; validate?: (v: number) => string | null } = {}) => (
    <LabeledExpressionField
      label={label}
      hint={extra.hint}
      unit={extra.unit ?? 'mm'}
      optional={extra.optional}
      placeholder={extra.placeholder}
      validate={extra.validate ?? (extra.optional ? undefined : positive(label))}
      value={asExpr(profile[name])}
      onChange={(v) => field(name, v)}
    />
  );
  const center = <VectorField label="Center" axes={['u', 'v']} value={asPoint(profile.center) ?? [0, 0]} onChange={(p) => field('center', p as Expr | undefined)} />;
  let body: React.ReactNode = null;
  switch (profile.kind) {
    case 'rect': {
      const anchor = rectAnchor(profile);
      body = (
        <>
          <FormRow label="Anchor">
            <SegmentedChoice
              label="Anchor"
              value={anchor}
              options={[
                { value: 'center', label: 'Center' },
                { value: 'corner', label: 'Corner', tip: 'Lower-left corner (min u, min v)' },
              ]}
              onChange={(a) => onChange(switchRectAnchor(profile, a))}
            />
          </FormRow>
          <VectorField
            label={anchor === 'center' ? 'Center' : 'Corner'}
            axes={['u', 'v']}
            value={asPoint(profile[anchor]) ?? [0, 0]}
            onChange={(p) => field(anchor, p as Expr | undefined)}
          />
          {num('Width', 'width')}
          {num('Height', 'height')}
          {num('Corner radius', 'cornerRadius', { optional: true, placeholder: '0' })}
        </>
      );
      break;
    }
    case 'circle': {
      const by = circleSizeBy(profile);
      body = (
        <>
          {center}
          <FormRow label="Size by">
            <SegmentedChoice
              label="Size by"
              value={by}
              options={[
                { value: 'radius', label: 'Radius' },
                { value: 'diameter', label: 'Diameter' },
              ]}
              onChange={(b) => onChange(switchCircleSize(profile, b))}
            />
          </FormRow>
          {by === 'diameter' ? num('Diameter', 'diameter') : num('Radius', 'radius')}
        </>
      );
      break;
    }
    case 'polygon':
      body = (
        <>
          {center}
          {num('Sides', 'sides', { unit: '', validate: atLeast3Sides })}
          {num('Radius', 'radius', { hint: 'Circumscribed (centre to corner)' })}
          {num('Rotation', 'rotation', { unit: 'deg', optional: true, placeholder: '0' })}
        </>
      );
      break;
    case 'slot':
      body = (
        <>
          {center}
          {num('Length', 'length', { hint: 'Centre to centre' })}
          {num('Width', 'width')}
          {num('Angle', 'angle', { unit: 'deg', optional: true, placeholder: '0' })}
        </>
      );
      break;
    case 'path':
      body = (
        <SegmentEditor
          start={asPoint(profile.start)}
          segments={Array.isArray(profile.segments) ? profile.segments : []}
          onStart={(p) => field('start', p as Expr | undefined)}
          onSegments={(s) => onChange({ ...profile, segments: s })}
          note="Closes back to the start automatically."
        />
      );
      break;
  }
  return (
    <div className="mb-2 rounded-ctl border border-line p-2" data-testid={`profile-${k}`}>
      <div className="mb-1 flex items-center">
        <span className="flex-1 font-semibold">{profileCardTitle(profile, k)}</span>
        <IconButton label="Remove profile" onClick={onRemove}>
          <Trash2 size={14} />
        </IconButton>
      </div>
      {body}
    </div>
  );
}

// --- the preview ---

function ProfilePreviewDrawing({ profiles, base }: { profiles: readonly unknown[]; base: unknown }) {
  const env = useParameterEnvironment();
  const touch = useOptionalUi((s) => s.touchMode) ?? false;
  // Parameters with an error are left out: their names do not resolve.
  const scope = useMemo(() => {
    const values = new Map(env.values);
    for (const name of env.errors.keys()) values.delete(name);
    return values;
  }, [env]);
  const preview = useMemo(() => profilePreview(profiles, scope, base), [profiles, scope, base]);
  const [x, y, w, h] = preview.view;
  const stroke = Math.max(w, h) / 200;
  const outer = preview.loops.filter((l) => !l.hole);
  const holes = preview.loops.filter((l) => l.hole);
  return (
    <div className="rounded-ctl border border-line" data-testid="profile-preview">
      <svg
        role="img"
        aria-label="Profile preview"
        viewBox={`${x} ${-(y + h)} ${w} ${h}`}
        preserveAspectRatio="xMidYMid meet"
        style={{ height: touch ? 170 : 132, width: '100%', display: 'block' }}
      >
        <line x1={x} y1={0} x2={x + w} y2={0} stroke="var(--sk-danger)" strokeOpacity={0.5} strokeWidth={stroke} />
        <line x1={0} y1={-y} x2={0} y2={-(y + h)} stroke="var(--sk-success)" strokeOpacity={0.5} strokeWidth={stroke} />
        {outer.map((l, i) => (
          <path key={`o${i}`} d={loopPath(l.points)} fill="var(--sk-accent)" fillOpacity={0.16} stroke="var(--sk-accent)" strokeWidth={stroke} />
        ))}
        {holes.map((l, i) => (
          <path key={`h${i}`} d={loopPath(l.points)} fill="var(--sk-chrome)" stroke="var(--sk-accent)" strokeWidth={stroke} />
        ))}
      </svg>
      <div className="flex items-center gap-2 border-t border-line px-2 py-1 text-xs">
        <span className="flex-1 text-fg-muted">{preview.axes}</span>
        <span className={preview.errors.length > 0 ? 'text-danger' : 'text-fg-muted'} data-testid="profile-status">
          {preview.summary}
        </span>
      </div>
      {preview.errors.slice(0, 3).map((e, i) => (
        <div key={i} className="px-2 pb-1 text-xs text-danger" role="alert">
          {e.message}
        </div>
      ))}
    </div>
  );
}

export function SketchProfileForm(props: FeaturePanelProps) {
  const { draft, set } = props;
  const profiles = asRecords(draft.profiles);
  const plane = planeValue(draft.plane);
  const setProfiles = (next: Rec[]) => set('profiles', next);
  return (
    <>
      <PanelSection title="Plane">
        <PlanePicker value={plane} onChange={(v) => set('plane', v)} />
      </PanelSection>
      <PanelSection title="Profiles" meta={profiles.length}>
        <div className="px-3 py-2">
          <ProfilePreviewDrawing profiles={profiles} base={plane.base} />
          <div className="mt-2">
            {profiles.map((p, i) => (
              <ProfileCard
                key={i}
                k={i + 1}
                profile={p}
                onChange={(next) => setProfiles(profiles.map((q, j) => (j === i ? next : q)))}
                onRemove={() => setProfiles(profiles.filter((_, j) => j !== i))}
              />
            ))}
          </div>
          <div className="flex flex-wrap gap-1">
            {profileButtons.map((b) => (
              <Button key={b} size="sm" onClick={() => setProfiles([...profiles, defaultProfile(b)])}>
                <Plus size={14} /> {b}
              </Button>
            ))}
          </div>
          <div className="mt-1 text-xs text-fg-subtle">Profiles are closed shapes. A profile fully inside another becomes a hole.</div>
        </div>
      </PanelSection>
    </>
  );
}
