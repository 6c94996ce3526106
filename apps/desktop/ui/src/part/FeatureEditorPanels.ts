// How the type panels and the starting drafts plug into the feature editor.
// The editor frame is the same for every feature type; the fields in its
// middle come from the panel registered for the type, and a new feature
// starts from the draft the registered template function builds. Panels
// edit the draft only through `set`; the frame builds the operation,
// previews it and commits it.
import type { ComponentType } from 'react';
import type { PartDocument, PartReport } from './partState';

export type Draft = Record<string, unknown>;

export interface FeaturePanelProps {
  // The feature as being edited (plain JSON).
  draft: Draft;
  // Sets one top-level field; undefined removes it.
  set: (field: string, value: unknown) => void;
  // Replaces the whole draft (for changes of several fields at once).
  setDraft: (next: Draft) => void;
  document: PartDocument;
  report: PartReport | null;
  modelId: string;
  // The edited feature's id, null for a new feature.
  featureId: string | null;
  // Insert the new feature after this feature id.
  after: string | null;
  // The last successful dry run's report, null before one.
  previewReport: PartReport | null;
  // Opens another feature editor (for example a sketch with `then`).
  openEditor: (request: { type: string; then?: string; initial?: Draft }) => void;
}

export type FeaturePanel = ComponentType<FeaturePanelProps>;

export interface TemplateContext {
  document: PartDocument;
  report: PartReport | null;
  selectedFeatureId: string | null;
  edgePoints: number[][];
  facePoints: number[][];
  // The id of the feature the new one is inserted before (none: at the end).
  before: string | null;
}

export type FeatureTemplate = (type: string, context: TemplateContext) => Draft;

const panels = new Map<string, FeaturePanel>();
let template: FeatureTemplate | null = null;

// Registers the panels of some types (a later registration of a type wins).
export function registerFeaturePanels(table: Readonly<Record<string, FeaturePanel>>): void {
  for (const [type, panel] of Object.entries(table)) panels.set(type, panel);
}

export function featurePanel(type: string): FeaturePanel | null {
  return panels.get(type) ?? null;
}

export function registerFeatureTemplate(fn: FeatureTemplate): void {
  template = fn;
}

// The starting draft of a new feature: the registered template's, or just
// the type while none is registered.
export function featureTemplate(type: string, context: TemplateContext): Draft {
  const draft = template ? template(type, context) : {};
  return { ...draft, type };
}
