// The entity dispatch's readers of topology, product structure and
// representations.

#include <iterator>

#include "kernel/io/step_dispatch_table.hpp"

namespace lv::io::dispatch {
namespace {

using namespace step_types;

// An open shell is read like a closed one and filed with it, its id noted.
Result open_shell(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  // Open and closed shells share one table, so this set is the only thing stored here that tells
  // them apart. The id goes in before the record is read and stays there whatever the read
  // returns; membership alone does not prove that a shell was filed.
  model.open_shells.insert(id);
  return typed<ShellHolder, &StepModel::closed_shell>(model, id, record);
}

}  // namespace

// Registers topology, product structure and representations in the way add_geometry_handlers does
// for geometry. Several names share one holder and table on purpose: FACE_OUTER_BOUND is filed
// with FACE_BOUND, FACE_SURFACE with ADVANCED_FACE, and the advanced brep representation with
// SHAPE_REPRESENTATION. After loading, the table no longer tells which name was written; where
// that matters, a handler must note it, as open_shell does.
void add_structure_handlers(HandlerTable& handlers) {
  const std::pair<std::string_view, Handler> entries[] = {
      {"VERTEX_POINT", typed<VertexPointHolder, &StepModel::vertex_point>},
      {"EDGE_CURVE", typed<EdgeCurveHolder, &StepModel::edge_curve>},
      {"EDGE_LOOP", typed<EdgeLoopHolder, &StepModel::edge_loop>},
      {"VERTEX_LOOP", typed<VertexLoopHolder, &StepModel::vertex_loop>},
      {"SHELL_BASED_SURFACE_MODEL", typed<ShellBasedSurfaceModelHolder, &StepModel::shell_based_surface_model>},
      {"APPLICATION_CONTEXT", typed<ApplicationContextHolder, &StepModel::application_context>},
      {"PRODUCT_CONTEXT", typed<ProductContextHolder, &StepModel::product_context>},
      {"PRODUCT", typed<ProductHolder, &StepModel::product>},
      {"PRODUCT_DEFINITION_CONTEXT", typed<ProductDefinitionContextHolder, &StepModel::product_definition_context>},
      {"PRODUCT_DEFINITION", typed<ProductDefinitionHolder, &StepModel::product_definition>},
      {"PRODUCT_DEFINITION_SHAPE", typed<ProductDefinitionShapeHolder, &StepModel::product_definition_shape>},
      {"SHAPE_DEFINITION_REPRESENTATION",
       typed<ShapeDefinitionRepresentationHolder, &StepModel::shape_definition_representation>},
      {"CONTEXT_DEPENDENT_SHAPE_REPRESENTATION",
       typed<ContextDependentShapeRepresentationHolder, &StepModel::context_dependent_shape_representation>},
      {"SHAPE_REPRESENTATION_RELATIONSHIP",
       typed<ShapeRepresentationRelationshipHolder, &StepModel::shape_representation_relationship>},
      {"NEXT_ASSEMBLY_USAGE_OCCURRENCE",
       typed<NextAssemblyUsageOccurrenceHolder, &StepModel::next_assembly_usage_occurrence>},
      {"ITEM_DEFINED_TRANSFORMATION", typed<ItemDefinedTransformationHolder, &StepModel::item_defined_transformation>},
      {"FACE_BOUND", typed<FaceBoundHolder, &StepModel::face_bound>},
      {"FACE_OUTER_BOUND", typed<FaceBoundHolder, &StepModel::face_bound>},
      {"ADVANCED_FACE", typed<FaceSurfaceHolder, &StepModel::advanced_face>},
      {"FACE_SURFACE", typed<FaceSurfaceHolder, &StepModel::advanced_face>},
      {"CLOSED_SHELL", typed<ShellHolder, &StepModel::closed_shell>},
      {"OPEN_SHELL", open_shell},
      {"BREP_WITH_VOIDS", typed<ManifoldSolidBrepHolder, &StepModel::brep_with_voids>},
      {"PRODUCT_DEFINITION_FORMATION",
       typed<ProductDefinitionFormationHolder, &StepModel::product_definition_formation>},
      {"SHAPE_REPRESENTATION", typed<ShapeRepresentationHolder, &StepModel::shape_representation>},
      {"ADVANCED_BREP_SHAPE_REPRESENTATION", typed<ShapeRepresentationHolder, &StepModel::shape_representation>},
  };
  // Existing keys are kept, so the order in which simple_handlers calls the two registering
  // functions matters only if both list the same name.
  handlers.insert(std::begin(entries), std::end(entries));
}

}  // namespace lv::io::dispatch
