// Plugs the geometry dialogs and the feature templates into the feature
// editor. Imported once by the shell's wiring.
import { registerFeaturePanels, registerFeatureTemplate } from '../FeatureEditorPanels';
import { featureTemplateFor } from '../templates';
import { HolePanel } from './HolePanel';
import { ThreadPanel } from './ThreadPanel';
import { BoundaryPanel, ExtrudePanel, LoftPanel, RevolvePanel, SweepPanel } from './GeometryPanels';
import { BoxPanel, CylinderPanel, ImportPanel, PlanePanel, SpherePanel } from './PrimitivePanels';
import { SketchProfileForm } from './ProfileForm';
import {
  ChamferPanel,
  CircularPatternPanel,
  DraftPanel,
  FaceEditPanel,
  FilletPanel,
  LinearPatternPanel,
  MirrorPanel,
  ShellPanel,
} from './ModifyPanels';

registerFeatureTemplate(featureTemplateFor);
registerFeaturePanels({
  sketch: SketchProfileForm,
  extrude: ExtrudePanel,
  revolve: RevolvePanel,
  loft: LoftPanel,
  boundary: BoundaryPanel,
  sweep: SweepPanel,
  box: BoxPanel,
  cylinder: CylinderPanel,
  sphere: SpherePanel,
  plane: PlanePanel,
  import: ImportPanel,
  hole: HolePanel,
  thread: ThreadPanel,
  fillet: FilletPanel,
  chamfer: ChamferPanel,
  delete_face: FaceEditPanel,
  offset_face: FaceEditPanel,
  move_face: FaceEditPanel,
  resize_hole: FaceEditPanel,
  shell: ShellPanel,
  draft: DraftPanel,
  linear_pattern: LinearPatternPanel,
  circular_pattern: CircularPatternPanel,
  mirror: MirrorPanel,
});
