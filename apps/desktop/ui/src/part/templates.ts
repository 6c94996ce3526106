// The starting draft of every new feature, chosen so that the editor opens
// on something that previews at once in the part at hand: the current
// sketch, the picked edges or faces, the part's bounding box.
import { roundCoord } from '../sketch/geometry/misc';
import { unionBoxes } from '../viewer/kdm';
import type { Draft, TemplateContext } from './FeatureEditorPanels';
import type { PartFeature } from './partState';

// Features a pattern, mirror or the like repeats by default.
const kPatternSources = ['extrude', 'revolve', 'loft', 'boundary', 'sweep', 'hole', 'box', 'cylinder', 'sphere'];

export interface TemplateFacts {
  // The features before the insertion point (all without one).
  before: PartFeature[];
  // The selected sketch before the insertion point, else the last one, else ''.
  currentSketch: string;
  box: { min: number[]; max: number[] } | null;
  patternSource: string | null;
}

export function templateFacts(context: TemplateContext): TemplateFacts {
  const features = context.document.features;
  const cut = context.before ? features.findIndex((f) => f.id === context.before) : -1;
  const before = cut >= 0 ? features.slice(0, cut) : [...features];
  const selected = before.find((f) => f.id === context.selectedFeatureId) ?? null;
  const sketches = before.filter((f) => f.type === 'sketch');
  const currentSketch = selected?.type === 'sketch' ? selected.id : (sketches.at(-1)?.id ?? '');
  const boxes = (context.report?.bodies ?? []).flatMap((b) => (b.bbox ? [b.bbox] : []));
  const box = boxes.length > 0 ? unionBoxes(boxes) : null;
  const patternSource =
    selected && kPatternSources.includes(selected.type)
      ? selected.id
      : ([...before].reverse().find((f) => kPatternSources.includes(f.type) && f.suppressed !== true)?.id ?? null);
  return { before, currentSketch, box, patternSource };
}

// Loft and boundary sections: the selected sketch and the one before it,
// else the last two; as many as exist when there are fewer.
function sectionSketches(context: TemplateContext, facts: TemplateFacts): string[] {
  const sketches = facts.before.filter((f) => f.type === 'sketch').map((f) => f.id);
  const chosen = sketches.indexOf(context.selectedFeatureId ?? '');
  if (chosen < 0) return sketches.slice(-2);
  return chosen === 0 ? sketches.slice(0, 2) : sketches.slice(chosen - 1, chosen + 1);
}

const nearOr = (points: number[][], otherwise: Draft): Draft => (points.length > 0 ? { near: points.map((p) => [...p]) } : otherwise);

export function featureTemplateFor(type: string, context: TemplateContext): Draft {
  const facts = templateFacts(context);
  const hasBodies = (context.report?.bodies ?? []).length > 0;
  const faces = nearOr(context.facePoints, {});
  const repeated = facts.patternSource ? [facts.patternSource] : [];
  switch (type) {
    case 'sketch':
      return { plane: { base: 'XY' }, profiles: [{ kind: 'rect', center: [0, 0], width: 40, height: 30 }] };
    case 'extrude':
      return { sketch: facts.currentSketch, distance: 10 };
    case 'revolve':
      return { sketch: facts.currentSketch, axis: { origin: [0, 0], direction: [0, 1] }, angle: 360 };
    case 'box':
      return { size: [40, 30, 20], corner: [0, 0, 0] };
    case 'cylinder':
      return { radius: 10, height: 30, base: [0, 0, 0], axis: 'Z' };
    case 'sphere':
      return { radius: 15, center: [0, 0, 0] };
    case 'hole': {
      const b = facts.box;
      const centre = b ? [roundCoord((b.min[0] + b.max[0]) / 2), roundCoord((b.min[1] + b.max[1]) / 2)] : [0, 0];
      return {
        plane: hasBodies ? { face: { plane: 'max_z' } } : { base: 'XY' },
        points: [centre],
        standard: 'iso',
        kind: 'clearance',
        size: 'M6',
        through: true,
      };
    }
    case 'thread':
      return { faces: context.facePoints.length > 0 ? { near: context.facePoints.map((p) => [...p]), surface: 'cylinder' } : { surface: 'cylinder' } };
    case 'fillet':
      return { edges: nearOr(context.edgePoints, {}), radius: 2 };
    case 'chamfer':
      return { edges: nearOr(context.edgePoints, {}), distance: 1 };
    case 'loft':
    case 'boundary':
      return { sections: sectionSketches(context, facts) };
    case 'sweep':
      return { sketch: facts.currentSketch, path: { plane: { base: 'XZ' }, start: [0, 0], segments: [{ line: [0, 50] }] } };
    case 'shell':
      return { thickness: 2, openFaces: nearOr(context.facePoints, { plane: 'max_z' }) };
    case 'draft':
      return { faces, angle: 3 };
    case 'linear_pattern':
      return { features: repeated, direction: [1, 0, 0], count: 3, spacing: 20 };
    case 'circular_pattern':
      return { features: repeated, axis: { origin: [0, 0, 0], direction: [0, 0, 1] }, count: 6 };
    case 'mirror':
      return { features: repeated, plane: { base: 'YZ' } };
    case 'plane':
      return { base: 'XY', offset: facts.box ? roundCoord(facts.box.max[2]) : 10 };
    case 'import':
      return { source: { path: '' } };
    case 'delete_face':
      return { faces };
    case 'offset_face':
      return { faces, distance: 1 };
    case 'move_face':
      return { faces, distance: 5 };
    case 'resize_hole':
      return { faces: nearOr(context.facePoints, { surface: 'cylinder', concave: true }), diameter: 6 };
    default:
      return {};
  }
}
