// The section-view panel: which plane cuts the models (an axis through the
// middle of all models, or a selected flat face), where along its normal,
// and which side stays. The plane lives in the store's `section`; the
// viewer follows the store.
import { X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { shallowEqual, useUi, useUiStore } from '../../store/hooks';
import { formatLengthNumber, parseLength, type Units } from '../../store/prefs';
import type { ModelSummary } from '../../store/types';
import type { SectionPlane, UiStore } from '../../store/uiStore';
import { type BoxLike, dot, isValidBox } from '../../viewer/cameraMath';
import { unionBoxes } from '../../viewer/kdm';
import type { ViewerRef } from '../../viewer/picking';
import { type Section, sectionForAxis, sectionOffsetRange } from '../../viewer/section';
import { Button, tooltipAttributes } from '../../ui/primitives';

export interface SectionViewer {
  viewDirection(): readonly number[];
  getFacePlane(ref: ViewerRef): Section | null;
  setSection(section: Section | null): void;
}

export const kNumberOnly = 'Enter a number, e.g. 12 or 0.5in';
export const kInitialSection: SectionPlane = { enabled: false, source: 'z', normal: [0, 0, 1], offset: 0, flip: false };

// The union of the models' boxes, or null when none is valid.
export function modelsBox(models: readonly Pick<ModelSummary, 'bbox'>[]): BoxLike | null {
  const box = unionBoxes(models.map((m) => m.bbox).filter((b) => isValidBox(b)));
  return isValidBox(box) ? box : null;
}

// A plane across the models along an axis through the middle of their
// box, flipped when the camera looks against the axis (the shell's section
// toggle places its plane by the same rule). "Against" is read as facing
// the axis' arrow: from the default view, above the models, the half
// towards the camera is cut away and the cut faces the viewer; from below
// the plane flips so that again the near half goes. (The other reading,
// a view direction opposite to the axis, keeps the near half and hides
// the cut from every view.)
export function axisSection(axis: 'x' | 'y' | 'z', box: BoxLike | null, viewDirection: readonly number[]): SectionPlane {
  const s = sectionForAxis(axis, box);
  return { enabled: true, source: axis, normal: s.normal, offset: s.offset, flip: dot(viewDirection, s.normal) > 0 };
}

// The slider's range: the box's extent along the normal, widened by 2 %
// of it (1 when the extent is 0).
export function sliderRange(normal: readonly number[], box: BoxLike | null): { min: number; max: number; lo: number; hi: number } {
  const [lo, hi] = sectionOffsetRange(normal, box);
  const p = hi - lo === 0 ? 1 : 0.02 * (hi - lo);
  return { min: lo - p, max: hi + p, lo, hi };
}

export type OffsetText = { ok: true; mm: number } | { ok: false; error: string };

export function readOffsetText(text: string, units: Units): OffsetText {
  const r = parseLength(text, units);
  if (!r.ok) return { ok: false, error: r.error };
  if (typeof r.value !== 'number') return { ok: false, error: kNumberOnly };
  return { ok: true, mm: r.value };
}

// Keeps the viewer's section plane equal to the store's.
export function installSectionSync(store: UiStore, viewer: SectionViewer): () => void {
  const apply = (s: SectionPlane) => viewer.setSection(s.enabled ? { normal: s.normal, offset: s.offset, flip: s.flip } : null);
  apply(store.getState().section);
  return store.subscribe((s, p) => {
    if (s.section !== p.section) apply(s.section);
  });
}

const rounded = (mm: number) => Math.round(mm * 1e6) / 1e6;

export function SectionPanel({ viewer, onClose }: { viewer: SectionViewer | null; onClose: () => void }) {
  const store = useUiStore();
  const { section, models, selection, units, decimals, touch } = useUi(
    (s) => ({ section: s.section, models: s.models, selection: s.selection, units: s.prefs.units, decimals: s.prefs.decimals, touch: s.touchMode }),
    shallowEqual,
  );
  const box = modelsBox(models);
  const firstFace = selection.find((i) => i.kind === 'face');
  const facePlane = firstFace && viewer ? viewer.getFacePlane(firstFace) : null;
  const range = sliderRange(section.normal, box);
  const factor = units === 'mm' ? 1 : units === 'cm' ? 10 : units === 'm' ? 1000 : 25.4;
  const shown = (mm: number) => String(rounded(rounded(mm) / factor));
  const [text, setText] = useState(shown(section.offset));
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setText(shown(section.offset)), [section.offset, units]); // eslint-disable-line react-hooks/exhaustive-deps

  const choose = (source: SectionPlane['source']) => {
    if (source === 'face') {
      if (facePlane) store.setSection({ enabled: true, source: 'face', normal: facePlane.normal, offset: facePlane.offset, flip: false });
      return;
    }
    store.setSection(axisSection(source, box, viewer?.viewDirection() ?? [0, 0, -1]));
  };
  const commit = () => {
    const r = readOffsetText(text, units);
    if (!r.ok) {
      setError(r.error);
      return;
    }
    setError(null);
    store.setSection({ offset: r.mm });
  };
  const fmt = (mm: number) => formatLengthNumber(mm, { unit: units, decimals });
  return (
    <section aria-label="Section view" className="flex flex-col gap-2 rounded-ctl border border-line bg-surface p-2 shadow-float" style={{ width: touch ? 300 : 272 }}>
      <div className="flex items-center gap-1 font-semibold">
        <span className="flex-1">Section view</span>
        <button type="button" aria-label="Close panel (keeps the section)" {...tooltipAttributes('Close panel (keeps the section)')} className="rounded p-0.5 hover:bg-hover" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div role="radiogroup" aria-label="Section plane" className="flex gap-1">
        {(['x', 'y', 'z'] as const).map((a) => (
          <button
            key={a}
            type="button"
            role="radio"
            aria-checked={section.enabled && section.source === a}
            {...tooltipAttributes(`Plane perpendicular to ${a.toUpperCase()}`)}
            className={`h-6 flex-1 rounded border border-line ${section.enabled && section.source === a ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'}`}
            onClick={() => choose(a)}
          >
            {a.toUpperCase()}
          </button>
        ))}
        <button
          type="button"
          role="radio"
          aria-checked={section.enabled && section.source === 'face'}
          aria-disabled={!facePlane || undefined}
          {...tooltipAttributes(facePlane ? 'Cut at the selected planar face' : 'Select a planar face first')}
          className={`h-6 flex-1 rounded border border-line ${section.enabled && section.source === 'face' ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'} ${facePlane ? '' : 'opacity-50'}`}
          onClick={() => choose('face')}
        >
          Face
        </button>
      </div>
      <div className="flex items-center gap-1">
        <span className="text-fg-muted">Offset</span>
        <span className="flex-1 text-right text-xs text-fg-subtle">
          {fmt(range.lo)} … {fmt(range.hi)}
          {units}
        </span>
      </div>
      <input
        type="range"
        aria-label="Section offset"
        min={range.min}
        max={range.max}
        step={(range.max - range.min) / 500}
        value={Math.min(range.max, Math.max(range.min, section.offset))}
        onChange={(e) => store.setSection({ offset: Number(e.target.value) })}
      />
      <div className="flex items-center gap-1">
        <input
          aria-label="Section offset value"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit();
          }}
          onBlur={commit}
          className="h-7 min-w-0 flex-1 rounded-ctl border border-line bg-surface px-2"
        />
        <span className="text-fg-muted">{units}</span>
      </div>
      {error && (
        <div role="alert" className="text-xs text-danger">
          {error}
        </div>
      )}
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={section.flip} onChange={(e) => store.setSection({ flip: e.target.checked })} />
        Flip side
      </label>
      <div className="text-xs text-fg-subtle">Drag the arrow in the viewport to move the plane.</div>
      <Button onClick={() => store.setSection(kInitialSection)}>Turn off</Button>
    </section>
  );
}
