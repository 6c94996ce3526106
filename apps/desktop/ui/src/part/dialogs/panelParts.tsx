// Pieces the geometry panels share: readers of draft values, the padded
// body of a section, the Profile and Result sections and the X/Y/Z choice.
import type { ReactNode } from 'react';
import type { Expr } from '../../expr/expr';
import { FormRow, PanelSection, SegmentedChoice } from '../../ui/primitives';
import type { FeaturePanelProps } from '../FeatureEditorPanels';
import { ResultSection, SketchPicker, TargetSection } from '../FeatureEditorSections';

export type Rec = Record<string, unknown>;
export const asExpr = (v: unknown): Expr | undefined => (typeof v === 'number' || typeof v === 'string' ? v : undefined);
export const asPoint = (v: unknown): Expr[] | undefined => (Array.isArray(v) ? (v as Expr[]) : undefined);
export const asRec = (v: unknown): Rec => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Rec) : {});

export function Body({ children }: { children: ReactNode }) {
  return <div className="px-3 py-1">{children}</div>;
}

export function Section({ title, meta, children }: { title: string; meta?: ReactNode; children: ReactNode }) {
  return (
    <PanelSection title={title} meta={meta}>
      <Body>{children}</Body>
    </PanelSection>
  );
}

export function ProfileSection({ props, label, children }: { props: FeaturePanelProps; label?: string; children?: ReactNode }) {
  return (
    <Section title="Profile">
      <SketchPicker {...props} label={label} />
      {children}
    </Section>
  );
}

export function ResultPanel(props: FeaturePanelProps) {
  return (
    <Section title="Result">
      <ResultSection {...props} />
    </Section>
  );
}

// For features that change an existing body: a note while there is no
// body, the target body with two or more, nothing with one.
export function FaceResultPanel(props: FeaturePanelProps) {
  if ((props.report?.bodies.length ?? 0) === 1) return null;
  return (
    <Section title="Result">
      <TargetSection {...props} />
    </Section>
  );
}

export type AxisName = 'X' | 'Y' | 'Z';

// Z when the value names no other axis.
export function AxisChoice({ value, onChange }: { value: unknown; onChange: (axis: AxisName) => void }) {
  return (
    <FormRow label="Axis">
      <SegmentedChoice
        label="Axis"
        value={value === 'X' || value === 'Y' ? value : 'Z'}
        options={[
          { value: 'X', label: 'X' },
          { value: 'Y', label: 'Y' },
          { value: 'Z', label: 'Z' },
        ]}
        onChange={onChange}
      />
    </FormRow>
  );
}
