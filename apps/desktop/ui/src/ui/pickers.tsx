// Plane, body-operation and target-body inputs of the feature dialogs.
import type { Expr } from '../expr/expr';
import { ExpressionField } from './ExpressionField';
import { FormRow, SegmentedChoice, SelectField } from './primitives';

export type BasePlane = 'XY' | 'XZ' | 'YZ';

export interface PlaneValue {
  base: BasePlane;
  offset?: Expr;
}

export const basePlanes: readonly { value: BasePlane; label: string; tip: string; hint: string }[] = [
  { value: 'XY', label: 'XY', tip: 'XY plane (Top): u = +X, v = +Y, normal +Z', hint: 'Top plane · u = X, v = Y, normal +Z' },
  { value: 'XZ', label: 'XZ', tip: 'XZ plane (Front): u = +X, v = +Z, normal −Y', hint: 'Front plane · u = X, v = Z, normal −Y' },
  { value: 'YZ', label: 'YZ', tip: 'YZ plane (Right): u = +Y, v = +Z, normal +X', hint: 'Right plane · u = Y, v = Z, normal +X' },
];

export function PlanePicker({ value = { base: 'XY' }, onChange, label = 'Plane' }: { value?: PlaneValue; onChange: (v: PlaneValue) => void; label?: string }) {
  const chosen = basePlanes.find((p) => p.value === value.base) ?? basePlanes[0];
  return (
    <>
      <FormRow label={label} hint={chosen.hint}>
        <SegmentedChoice label={label} value={value.base} options={basePlanes} onChange={(base) => onChange({ ...value, base })} />
      </FormRow>
      <FormRow label="Offset">
        <ExpressionField
          label="Offset"
          unit="mm"
          optional
          placeholder="0"
          value={value.offset}
          onChange={(offset) => {
            const next: PlaneValue = { base: value.base };
            if (offset !== undefined) next.offset = offset;
            onChange(next);
          }}
        />
      </FormRow>
    </>
  );
}

export type BodyOperation = 'new' | 'add' | 'cut' | 'intersect';

export const operationChoices: readonly { value: BodyOperation | 'auto'; label: string; tip: string }[] = [
  { value: 'auto', label: 'Auto', tip: 'New body for the first solid, otherwise add' },
  { value: 'new', label: 'New', tip: 'Create a new body' },
  { value: 'add', label: 'Join', tip: 'Add to the target body' },
  { value: 'cut', label: 'Cut', tip: 'Subtract from the target body' },
  { value: 'intersect', label: 'Intersect', tip: 'Keep only the overlap with the target body' },
];

export function OperationPicker({ value, onChange }: { value?: BodyOperation; onChange: (v: BodyOperation | undefined) => void }) {
  return (
    <FormRow label="Operation">
      <SegmentedChoice
        label="Operation"
        size="sm"
        value={value ?? 'auto'}
        options={operationChoices}
        onChange={(v) => onChange(v === 'auto' ? undefined : v)}
      />
    </FormRow>
  );
}

const kAuto = '';

export function TargetBodyPicker({ value, onChange, bodies }: { value?: string; onChange: (v: string | undefined) => void; bodies: readonly { bodyId: string; name: string }[] }) {
  const options = [
    { value: kAuto, label: 'Auto (last body)' },
    ...bodies.map((b) => ({ value: b.bodyId, label: `${b.name} (${b.bodyId})` })),
    ...(value && !bodies.some((b) => b.bodyId === value) ? [{ value, label: `${value} (missing)` }] : []),
  ];
  return (
    <FormRow label="Target body">
      <SelectField label="Target body" value={value ?? kAuto} options={options} onChange={(v) => onChange(v === kAuto ? undefined : v)} />
    </FormRow>
  );
}
