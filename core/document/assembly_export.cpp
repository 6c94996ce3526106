/*
 * Turns the components of a regenerated assembly into export bytes, either as a binary STL of
 * their meshes or as a STEP file of their placed kernel bodies. For STEP, each visible component
 * is walked recursively: part bodies are taken as they are, nested assemblies are descended into
 * with combined placements, and imported STEP models are read again from their source file to
 * regain exact solids. What cannot be exported is skipped with a note for the user and does not
 * fail the export. One map of solids read from STEP files is passed through the whole walk.
 */
#include "core/document/assembly_export.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/assembly/regen/assembly_report.hpp"
#include "core/document/model_export.hpp"
#include "core/mesh_export/mesh_files.hpp"
#include "core/part/part_file.hpp"

namespace lv::document {
namespace {

using assembly::ComponentModel;
using assembly::ModelKind;
using assembly::solver::RigidTransform;

// The comparison is exact, without tolerance: a placement that differs from identity only by
// rounding counts as moved, and a mesh-only body under it is then left out.
bool is_identity(const RigidTransform& t) { return t.m == RigidTransform::identity().m; }

// "b", an optional "+", then decimal digits without overflow.
std::optional<std::size_t> solid_index(std::string_view body_id) {
  // At least two characters are needed, which also makes the read of digits[0] below valid.
  if (body_id.size() < 2 || body_id[0] != 'b') return std::nullopt;
  std::string_view digits = body_id.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t value = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto d = static_cast<std::size_t>(ch - '0');
    // Tests before multiplying, because value * 10 + d fits exactly when value <= (max - d) / 10;
    // an unsigned overflow would otherwise wrap to a wrong but plausible index. "b12" goes 0, 1,
    // 12, while "b+" and "b1x" give no value.
    if (value > (std::numeric_limits<std::size_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

void collect_step_model(const interface::Modeler& modeler, const ComponentVisit& visit,
                        std::vector<interface::PlacedBody>& bodies, std::vector<std::string>& notes,
                        StepModelSolids& step_solids) {
  const ComponentModel& model = *visit.model;
  // The key is the model's address, so a model used by several components is imported once. A
  // failed read leaves its empty list in the map and is not tried again. The models must stay
  // alive while the map is in use.
  auto [read, fresh] = step_solids.try_emplace(&model);
  std::vector<adapter::ImportedBody>& solids = read->second;
  if (fresh && model.source_path && modeler.offers_extensions()) {
    if (auto bytes = part::read_file_limited(*model.source_path); bytes && *bytes) {
      const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
      if (auto imported = modeler.extensions().import_step(text)) solids = std::move(imported->bodies);
    }
  }
  // Every failure above ends here: no source path, no kernel extensions, an unreadable file, a
  // failed import or one without bodies. The note is written for each component, even when the
  // empty list comes from an earlier visit.
  if (solids.empty()) {
    notes.push_back(fmt::format(
        "component {} ({}) is an imported STEP model whose exact geometry could not be read again, so it was left "
        "out of the STEP file; export STL or 3MF to include it",
        visit.id_path, visit.name_path));
    return;
  }
  const bool unmoved = is_identity(visit.placement);
  for (const assembly::ModelBody& body : model.bodies) {
    const auto index = solid_index(body.id);
    // The number in the body id is a zero-based position in the imported list: with three solids,
    // "b2" is the last match and "b3" is left out with a note.
    if (!index || *index >= solids.size()) {
      notes.push_back(fmt::format("component {} ({}) body {} could not be matched to its STEP shell and was left out "
                                  "of the STEP file",
                                  visit.id_path, visit.name_path, body.id));
      continue;
    }
    const api::BodyHandle& solid = solids[*index].body;
    const std::optional<std::string> reason = modeler.mesh_only_reason(solid);
    if (!reason) {
      bodies.push_back({solid, assembly::placement_matrix4(visit.placement)});
    } else if (unmoved) {
      // A mesh-only body can be written only where it already lies, so it gets the exact identity
      // matrix, which collect_component_step_bodies later compares against.
      bodies.push_back({solid, core::Matrix4::identity()});
      notes.push_back(fmt::format(
          "component {} ({}) body {} is mesh-only ({}); it was written as its raw shell, not as an exact solid",
          visit.id_path, visit.name_path, body.name, *reason));
    } else {
      notes.push_back(fmt::format(
          "component {} ({}) body {} is mesh-only ({}) and cannot be moved into the STEP file; it was left out "
          "(export STL or 3MF to include it)",
          visit.id_path, visit.name_path, body.name, *reason));
    }
  }
}

RigidTransform rigid_of(const std::array<double, 12>& m) {
  RigidTransform t;
  t.m = m;
  return t;
}

assembly::Placement placement_of(const RigidTransform& t) {
  assembly::Placement p;
  for (std::size_t i = 0; i < 3; ++i) {
    // The first nine values of m hold the rotation row by row, while the target is filled by
    // column: row 1, column 2 comes from m[5].
    for (std::size_t j = 0; j < 3; ++j) p.rotation.col(j)[i] = t.m[3 * i + j];
  }
  p.translation = t.translation();
  return p;
}

}  // namespace

std::expected<api::BodyHandle, CommandError> place_body(const interface::Modeler& modeler, const api::BodyHandle& body,
                                                        const RigidTransform& placement) {
  auto moved = modeler.transform_body(body, assembly::placement_matrix4(placement));
  if (!moved) return std::unexpected(command_error_from_kernel(std::move(moved).error()));
  return std::move(*moved);
}

// Appends to `bodies` and `notes` and never clears them, so one pair can gather many components. A
// visit without a model adds nothing, not even a note.
void collect_component_placed_bodies(const interface::Modeler& modeler, const ComponentVisit& visit,
                                     std::vector<interface::PlacedBody>& bodies, std::vector<std::string>& notes,
                                     StepModelSolids& step_solids) {
  if (visit.model == nullptr) return;
  const ComponentModel& model = *visit.model;
  switch (model.kind) {
    case ModelKind::Step: collect_step_model(modeler, visit, bodies, notes, step_solids); return;
    case ModelKind::Assembly:
      for (const assembly::NestedComponent& child : model.components) {
        // The child's transform is combined with the placement accumulated so far, so bodies at
        // any depth end up in the top assembly's coordinates. The id path grows alike: child "c4"
        // of "c1" is noted as "c1/c4".
        const ComponentVisit inner{fmt::format("{}/{}", visit.id_path, child.id),
                                   fmt::format("{} › {}", visit.name_path, child.name),
                                   assembly::solver::apply_rigid_transform(visit.placement, rigid_of(child.transform)),
                                   child.model.get()};
        collect_component_placed_bodies(modeler, inner, bodies, notes, step_solids);
      }
      return;
    case ModelKind::Part: break;
  }
  for (const assembly::ModelBody& body : model.bodies) {
    if (!body.has_kernel_body()) {
      notes.push_back(fmt::format(
          "component {} ({}) body {} has no B-rep geometry and was left out of the STEP file; export STL or 3MF to "
          "include it",
          visit.id_path, visit.name_path, body.id));
      continue;
    }
    bodies.push_back({body.handle, assembly::placement_matrix4(visit.placement)});
  }
}

// Unlike the placed form, the result has each placement already applied to its body. On a kernel
// error, the bodies and notes added before it remain in the caller's vectors.
std::expected<void, CommandError> collect_component_step_bodies(const interface::Modeler& modeler,
                                                                const ComponentVisit& visit,
                                                                std::vector<api::BodyHandle>& bodies,
                                                                std::vector<std::string>& notes) {
  std::vector<interface::PlacedBody> placed;
  StepModelSolids step_solids;
  collect_component_placed_bodies(modeler, visit, placed, notes, step_solids);
  for (const interface::PlacedBody& body : placed) {
    // Mesh-only bodies cannot be transformed, so one at identity is passed on untouched; sending
    // it through transform_body could fail the whole collection.
    if (body.placement == core::Matrix4::identity() && modeler.mesh_only_reason(body.body)) {
      bodies.push_back(body.body);
      continue;
    }
    auto moved = modeler.transform_body(body.body, body.placement);
    if (!moved) return std::unexpected(command_error_from_kernel(std::move(moved).error()));
    bodies.push_back(std::move(*moved));
  }
  return {};
}

std::expected<AssemblyExportBytes, CommandError> assembly_export_bytes(const interface::Kernel& kernel,
                                                                       const std::string& name,
                                                                       const assembly::AssemblyRegenState& state,
                                                                       mesh_export::ExportFormat format) {
  std::vector<const assembly::ComponentResult*> visible;
  for (const assembly::ComponentResult& c : state.components) {
    if (c.status != assembly::ComponentStatus::Suppressed && c.model) visible.push_back(&c);
  }
  if (visible.empty()) return std::unexpected(bad_request("the assembly has no components to export"));

  AssemblyExportBytes out;
  if (format != mesh_export::ExportFormat::Step) {
    std::vector<ComponentMeshes> meshes;
    std::vector<std::vector<api::MeshBuffers>> held;
    // Reserving for all visible components keeps emplace_back from reallocating, so the lists
    // already handed to `meshes` stay at their addresses.
    held.reserve(visible.size());
    for (const assembly::ComponentResult* c : visible) {
      std::vector<api::MeshBuffers>& list = held.emplace_back();
      for (const assembly::ModelBody& body : c->model->bodies) list.push_back(body.mesh);
      meshes.push_back({placement_of(c->placement), list});
    }
    out.bytes = mesh_export::write_binary_stl(placed_component_meshes(meshes), name);
    return out;
  }

  // Only STEP needs the modeler, so a kernel without one can still export meshes.
  if (!kernel.offers_modeler()) {
    return std::unexpected(command_error(
        ErrorKind::Unsupported, fmt::format("kernel '{}' does not support parametric modeling", kernel.kernel_name())));
  }
  const interface::Modeler& modeler = kernel.modeler();
  std::vector<interface::PlacedBody> bodies;
  StepModelSolids step_solids;
  for (const assembly::ComponentResult* c : visible) {
    const ComponentVisit visit{c->id, c->name, c->placement, c->model.get()};
    collect_component_placed_bodies(modeler, visit, bodies, out.notes, step_solids);
  }
  // Reached when every body was skipped; the collected notes are lost with `out`, and the caller
  // gets just this error.
  if (bodies.empty()) {
    return std::unexpected(bad_request("no component has B-rep geometry to export as STEP", "export STL instead"));
  }
  auto text = modeler.export_step_placed(bodies, name);
  if (!text) return std::unexpected(command_error_from_kernel(std::move(text).error()));
  out.bytes.assign(text->begin(), text->end());
  return out;
}

}  // namespace lv::document
