#include "kernel/interface/kernel_interface.hpp"

#include <exception>
#include <map>
#include <type_traits>
#include <utility>

#include "kernel/adapter/body_grouping.hpp"
#include "kernel/adapter/draft.hpp"
#include "kernel/adapter/face_distances.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/shell.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/interface/body_box.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/stl.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/boundary_solid.hpp"
#include "kernel/modeling/combine.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/swept_solid.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/body_text.hpp"

namespace lv::interface {

// Shared presearch grids: a point search without a start on a NURBS surface
// first samples the surface at 51 x 51 points. The operations that search
// many points on few surfaces (edge and face lists and names, validity, mass
// properties and measurements, blends, shells and face edits, sweeps and
// lofts) open a presearch scope, so that each surface is sampled once per
// operation; a grid answers as the direct presearch does, so no result
// changes. The grids live until the operation returns.

namespace {

using api::BodyHandle;
using api::KernelError;

// The refusal of a body argument that must be an exact solid, or none.
std::optional<KernelError> refuse_unless_solid(const BodyHandle& body) {
  auto resolved = api::resolve_solid(body);
  if (!resolved) return std::move(resolved.error());
  return std::nullopt;
}

// The same for operations that also serve mesh-only bodies: those pass.
std::optional<KernelError> refuse_unless_served(const BodyHandle& body) {
  if (body.as<api::MeshOnlyBody>() != nullptr) return std::nullopt;
  return refuse_unless_solid(body);
}

// The first refusal over a list, in list order.
std::optional<KernelError> refuse_unless_all_served(std::span<const BodyHandle> bodies) {
  for (const BodyHandle& body : bodies) {
    if (auto refusal = refuse_unless_served(body)) return refusal;
  }
  return std::nullopt;
}

template <typename T>
struct AsExpected {
  using type = std::expected<T, KernelError>;
};
template <typename T>
struct AsExpected<std::expected<T, KernelError>> {
  using type = std::expected<T, KernelError>;
};

// Crash containment for operations that run without the guard: a crash
// becomes "kernel crashed during {label}: {text}" (the cancellation marker
// "the operation was cancelled"), while the outcome of work that ended is
// returned as it is, whatever the thread's token says.
template <typename F>
auto contain_crash(std::string_view label, F&& work) -> typename AsExpected<std::invoke_result_t<F&>>::type {
  try {
    api::run_guard_probe(label);
    return work();
  } catch (...) {
    return std::unexpected(api::guard_error(label, std::current_exception()));
  }
}

}  // namespace

std::string KernelObject::kernel_name() const { return std::string(kKernelName); }

std::expected<adapter::ImportedModel, KernelError> KernelObject::import_model(std::string_view content,
                                                                             double chord_tolerance) const {
  return contain_crash(kModelImportLabel, [&] { return adapter::import_model(content, chord_tolerance); });
}

const Modeler& KernelObject::modeler() const { return *this; }

std::expected<BodyHandle, KernelError> KernelObject::face_from_profile(
    const sections::PlaneFrame& plane, const sections::ProfilePath& outer,
    const std::vector<sections::ProfilePath>& holes) const {
  return modeling::face_from_profile(plane, outer, holes);
}

std::expected<BodyHandle, KernelError> KernelObject::extrude(const BodyHandle& profile, core::Vector3 vector) const {
  if (auto face = api::resolve_face(profile); !face) return std::unexpected(std::move(face.error()));
  return modeling::extrude(profile, vector);
}

std::expected<BodyHandle, KernelError> KernelObject::revolve(const BodyHandle& profile, core::Point3 axis_point,
                                                            core::Vector3 axis_direction,
                                                            double angle_degrees) const {
  if (auto face = api::resolve_face(profile); !face) return std::unexpected(std::move(face.error()));
  return modeling::revolve(profile, axis_point, axis_direction, angle_degrees);
}

std::expected<BodyHandle, KernelError> KernelObject::make_box(core::Point3 min, core::Point3 max) const {
  return modeling::make_box(min, max);
}

std::expected<BodyHandle, KernelError> KernelObject::make_cylinder(core::Point3 base, core::Vector3 axis,
                                                                  double radius, double height) const {
  return modeling::make_cylinder(base, axis, radius, height);
}

std::expected<BodyHandle, KernelError> KernelObject::make_sphere(core::Point3 center, double radius) const {
  return modeling::make_sphere(center, radius);
}

std::expected<BodyHandle, KernelError> KernelObject::boolean(const BodyHandle& a, const BodyHandle& b,
                                                             lv::boolean::BooleanOp op) const {
  return lv::boolean::boolean(a, b, op);
}

std::expected<BodyHandle, KernelError> KernelObject::transform_body(const BodyHandle& body,
                                                                   const core::Matrix4& m) const {
  // Every kind of this kernel's bodies is transformed: only another
  // kernel's shape is refused, before the matrix is looked at.
  if (body.kernel_body() == nullptr) return std::unexpected(std::move(api::resolve_solid(body).error()));
  return modeling::transform_body(body, m);
}

std::expected<BodyHandle, KernelError> KernelObject::blend_edges(const BodyHandle& body,
                                                                 std::span<const std::uint32_t> edge_ids,
                                                                 bool chamfer, double size) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return fillet::blend_edges(body, edge_ids, chamfer, size);
}

std::expected<fillet::BlendedBody, KernelError> KernelObject::curvature_continuous_fillet(
    const BodyHandle& body, std::span<const std::uint32_t> edge_ids, double radius) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return fillet::curvature_continuous_fillet(body, edge_ids, radius);
}

std::expected<std::vector<adapter::EdgeDescription>, KernelError> KernelObject::list_edges(
    const BodyHandle& body) const {
  if (auto refusal = refuse_unless_served(body)) return std::unexpected(std::move(*refusal));
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::list_edges(body);
}

std::expected<std::vector<adapter::FaceOutline>, KernelError> KernelObject::list_faces(
    const BodyHandle& body) const {
  if (auto refusal = refuse_unless_served(body)) return std::unexpected(std::move(*refusal));
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::list_faces(body);
}

std::optional<std::string> KernelObject::mesh_only_reason(const BodyHandle& body) const {
  return topology::mesh_only_reason(body);
}

std::expected<api::MeshBuffers, KernelError> KernelObject::tessellate_body(const BodyHandle& body,
                                                                          double chord_tolerance) const {
  if (auto refusal = refuse_unless_served(body)) return std::unexpected(std::move(*refusal));
  return meshing::tessellate_body(body, chord_tolerance);
}

std::expected<api::MassProperties, KernelError> KernelObject::body_mass_properties(const BodyHandle& body) const {
  if (auto refusal = refuse_unless_served(body)) return std::unexpected(std::move(*refusal));
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::body_mass_properties(body);
}

std::expected<adapter::ValidityReport, KernelError> KernelObject::check_validity(const BodyHandle& body) const {
  if (auto refusal = refuse_unless_served(body)) return std::unexpected(std::move(*refusal));
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::check_validity(body);
}

std::expected<std::vector<adapter::PieceSummary>, KernelError> KernelObject::piece_count(
    const BodyHandle& body) const {
  if (auto refusal = refuse_unless_served(body)) return std::unexpected(std::move(*refusal));
  return adapter::piece_count(body);
}

std::expected<api::BoundingBox, KernelError> KernelObject::bounding_box(const BodyHandle& body) const {
  if (auto refusal = refuse_unless_served(body)) return std::unexpected(std::move(*refusal));
  if (body.as<api::MeshOnlyBody>() != nullptr) return meshing::bounding_box(body);
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  // Searches without a start on one surface share its presearch grid (the
  // same answers).
  const geometry::PresearchCacheScope presearch_cache;
  return api::run_guarded(meshing::kBoundingBoxLabel, [&]() -> std::expected<api::BoundingBox, KernelError> {
    // Kept with the body: a hole feature asks for its target's box at every
    // point, each over all the faces of the body.
    const topology::SolidMemo* memo = topology::solid_memo_of(body);
    const auto find = [&] { return solid_containing_box(**solid, memo); };
    const std::optional<api::BoundingBox> box =
        memo != nullptr ? *memo->get<std::optional<api::BoundingBox>>(topology::SolidMemo::Slot::ContainingBox, find)
                        : find();
    if (!box) return std::unexpected(KernelError::invalid(std::string(meshing::kEmptySolidMessage)));
    return *box;
  });
}

std::expected<bool, KernelError> KernelObject::has_extent(const BodyHandle& body) const {
  // A vertex or an edge sample makes the box not empty (the whole box only
  // grows from theirs); that box is kept in the body's memo, where the
  // next Boolean on the body takes its scale from. The faces are measured
  // only when the edges give no point.
  if (!refuse_unless_served(body) && body.as<api::MeshOnlyBody>() == nullptr) {
    if (const auto solid = topology::solid_of(body)) {
      const auto edges = api::run_guarded(meshing::kBoundingBoxLabel, [&]() -> std::expected<bool, KernelError> {
        return meshing::solid_bounding_box(**solid, topology::solid_memo_of(body)).has_value();
      });
      if (edges && *edges) return true;
    }
  }
  return Modeler::has_extent(body);
}

std::expected<std::string, KernelError> KernelObject::export_step(std::span<const BodyHandle> bodies,
                                                                 std::string_view name) const {
  // A mesh-only body is the export's to answer: it writes an open shell
  // kept beside the mesh and refuses the others.
  if (auto refusal = refuse_unless_all_served(bodies)) return std::unexpected(std::move(*refusal));
  return adapter::export_step(bodies, name);
}

std::expected<std::string, KernelError> Modeler::export_step_placed(std::span<const PlacedBody> bodies,
                                                                  std::string_view name) const {
  std::vector<BodyHandle> moved;
  moved.reserve(bodies.size());
  for (const PlacedBody& placed : bodies) {
    if (placed.placement == core::Matrix4::identity()) {
      moved.push_back(placed.body);
      continue;
    }
    auto body = transform_body(placed.body, placed.placement);
    if (!body) return std::unexpected(std::move(body.error()));
    moved.push_back(std::move(*body));
  }
  return export_step(moved, name);
}

std::expected<std::string, KernelError> KernelObject::export_step_placed(std::span<const PlacedBody> bodies,
                                                                        std::string_view name) const {
  for (const PlacedBody& placed : bodies) {
    if (auto refusal = refuse_unless_served(placed.body)) return std::unexpected(std::move(*refusal));
  }
  // Each body as the solid it is placed from: a body an import marked as a
  // placed copy stands for its source, placed by both placements in turn.
  struct Root {
    const BodyHandle* body = nullptr;
    core::Matrix4 placement;
  };
  std::vector<Root> roots;
  roots.reserve(bodies.size());
  for (const PlacedBody& placed : bodies) {
    const adapter::StepCopyOf* copy = adapter::step_copy_of(placed.body);
    if (copy != nullptr && adapter::is_rigid_placement(placed.placement)) {
      roots.push_back({&copy->source, placed.placement * copy->placement});
    } else {
      roots.push_back({&placed.body, placed.placement});
    }
  }
  // How often each solid is placed, and whether every placement of it is a
  // rigid motion; the map is only looked up, the items keep the list order.
  struct Uses {
    std::size_t count = 0;
    bool rigid = true;
    std::size_t item = 0;
    bool listed = false;
  };
  std::map<const api::Body*, Uses> uses;
  for (const Root& root : roots) {
    Uses& u = uses[root.body->get()];
    ++u.count;
    u.rigid = u.rigid && adapter::is_rigid_placement(root.placement);
  }
  std::vector<adapter::StepExportItem> items;
  items.reserve(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const PlacedBody& placed = bodies[i];
    const Root& root = roots[i];
    Uses& u = uses[root.body->get()];
    if (u.count >= 2 && u.rigid && root.body->as<api::MeshOnlyBody>() == nullptr) {
      if (!u.listed) {
        u.listed = true;
        u.item = items.size();
        items.push_back({*root.body, {}});
      }
      items[u.item].placements.push_back(root.placement);
      continue;
    }
    if (placed.placement == core::Matrix4::identity()) {
      items.push_back({placed.body, {}});
      continue;
    }
    auto body = transform_body(placed.body, placed.placement);
    if (!body) return std::unexpected(std::move(body.error()));
    items.push_back({std::move(*body), {}});
  }
  return adapter::export_step_copies(items, name);
}

std::expected<std::vector<std::uint8_t>, KernelError> KernelObject::tessellate_bodies(
    std::span<const BodyHandle> bodies, std::string_view name) const {
  if (auto refusal = refuse_unless_all_served(bodies)) return std::unexpected(std::move(*refusal));
  return contain_crash(kStlExportLabel, [&] { return meshing::tessellate_bodies(bodies, name); });
}

std::expected<adapter::BodyMeasurements, KernelError> KernelObject::body_measurements(const BodyHandle& body) const {
  if (auto refusal = refuse_unless_solid(body)) return std::unexpected(std::move(*refusal));
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::body_measurements(body);
}

std::expected<BodyHandle, KernelError> KernelObject::check_swept_solid(const sections::SkinInput& input) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return modeling::check_swept_solid(input);
}

std::expected<BodyHandle, KernelError> KernelObject::loft(const std::vector<sections::PlanarProfile>& sections,
                                                         bool ruled) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return modeling::loft(sections, ruled);
}

std::expected<BodyHandle, KernelError> KernelObject::loft_with_conditions(
    const std::vector<sections::PlanarProfile>& sections, bool ruled, std::uint8_t start_kind, double start_weight,
    std::uint8_t end_kind, double end_weight, const std::vector<BodyHandle>& bodies) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return modeling::loft_with_conditions(sections, ruled, start_kind, start_weight, end_kind, end_weight, bodies);
}

std::expected<std::optional<BodyHandle>, KernelError> KernelObject::glue(const BodyHandle& a,
                                                                         const BodyHandle& b) const {
  return lv::boolean::glue(a, b);
}

std::expected<BodyGroups, KernelError> KernelObject::batch(std::span<const BodyHandle> bodies) const {
  // A body that is no solid forms a group of its own: nothing to refuse.
  return contain_crash(kBatchLabel, [&] { return adapter::batch(bodies); });
}

std::expected<std::optional<BodyHandle>, KernelError> KernelObject::combine_bodies(
    std::span<const BodyHandle> bodies) const {
  return contain_crash(kCombineBodiesLabel, [&] { return modeling::combine_bodies(bodies); });
}

std::expected<BodyHandle, KernelError> KernelObject::boundary_surface(
    std::uint64_t start_kind, double start_weight, std::uint64_t end_kind, double end_weight,
    const std::vector<sections::PlanarProfile>& sections, const std::vector<sections::GuideCurve>& guides,
    const std::optional<BodyHandle>& target) const {
  return modeling::boundary_surface(start_kind, start_weight, end_kind, end_weight, sections, guides, target);
}

std::expected<BodyHandle, KernelError> KernelObject::sweep(const sections::PlanarProfile& profile,
                                                          const sections::SweepPath3& path, bool fixed) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return modeling::sweep(profile, path, fixed);
}

std::expected<BodyHandle, KernelError> KernelObject::extrude_with_draft(const sections::PlanarProfile& profile,
                                                                       double start, double end,
                                                                       double draft_degrees) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return modeling::extrude_with_draft(profile, start, end, draft_degrees);
}

std::expected<BodyHandle, KernelError> KernelObject::shell(const BodyHandle& body,
                                                          std::span<const std::uint32_t> open_faces,
                                                          double thickness) const {
  if (auto refusal = refuse_unless_solid(body)) return std::unexpected(std::move(*refusal));
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::shell(body, open_faces, thickness);
}

std::expected<BodyHandle, KernelError> KernelObject::draft(const BodyHandle& body,
                                                          std::span<const std::uint32_t> face_ids, core::Vector3 pull,
                                                          double angle_degrees, core::Point3 neutral_point) const {
  if (auto refusal = refuse_unless_solid(body)) return std::unexpected(std::move(*refusal));
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::draft(body, face_ids, pull, angle_degrees, neutral_point);
}

std::expected<analysis::SurfaceAnalysis, KernelError> KernelObject::analyze_body_surfaces(
    const BodyHandle& body, const analysis::SurfaceAnalysisOptions& options) const {
  return analysis::analyze_body_surfaces(body, options);
}

std::expected<std::vector<analysis::CurvaturePair>, KernelError> KernelObject::surface_curvature(
    const BodyHandle& body, const api::MeshBuffers& mesh) const {
  return analysis::surface_curvature(body, mesh);
}

std::expected<std::vector<analysis::CurvatureComb>, KernelError> KernelObject::edge_curvature_combs(
    const BodyHandle& body, std::span<const std::uint32_t> edge_ids, std::size_t samples) const {
  return analysis::edge_curvature_combs(body, edge_ids, samples);
}

const ModelerExt& KernelObject::extensions() const { return *this; }

std::expected<std::string, KernelError> KernelObject::serialize_body(const BodyHandle& body) const {
  if (auto refusal = refuse_unless_solid(body)) return std::unexpected(std::move(*refusal));
  return contain_crash(kSerializationLabel, [&] { return topology::serialize_body(body); });
}

std::expected<BodyHandle, KernelError> KernelObject::deserialize_body(std::string_view text) const {
  return topology::deserialize_body(text);
}

std::expected<adapter::ElementNames, KernelError> KernelObject::element_names(const BodyHandle& body) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::element_names(body);
}

std::expected<std::vector<std::optional<std::string>>, KernelError> KernelObject::face_names(
    const BodyHandle& body) const {
  return adapter::face_names(body);
}

std::expected<std::vector<core::Point3>, KernelError> KernelObject::face_keys(
    const BodyHandle& body, std::span<const std::uint32_t> faces) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::face_keys(body, faces);
}

std::expected<BodyHandle, KernelError> KernelObject::name_faces(const BodyHandle& body,
                                                                std::span<const std::optional<std::string>> names) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::name_faces(body, names);
}

std::expected<adapter::ImportResult, KernelError> KernelObject::import_step(std::string_view content) const {
  return adapter::import_step_with_options(content, false, false);
}

std::expected<adapter::ImportResult, KernelError> KernelObject::import_step_flagged(std::string_view content) const {
  return adapter::import_step_flagged(content);
}

std::expected<adapter::ImportResult, KernelError> KernelObject::import_step_with_options(std::string_view content,
                                                                                        bool include_hidden,
                                                                                        bool unplaced) const {
  return adapter::import_step_with_options(content, include_hidden, unplaced);
}

std::expected<adapter::FaceClassification, KernelError> KernelObject::check_thickness(const BodyHandle& body) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::classify_faces(body);
}

std::expected<std::vector<double>, KernelError> KernelObject::face_distances(const BodyHandle& body,
                                                                            core::Point3 point) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::face_distances(body, point);
}

std::expected<adapter::DeleteResult, KernelError> KernelObject::delete_faces(
    const BodyHandle& body, std::span<const std::uint32_t> face_ids) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::delete_faces(body, face_ids);
}

std::expected<BodyHandle, KernelError> KernelObject::edit_faces(const BodyHandle& body,
                                                               std::span<const adapter::FaceOffset> offsets,
                                                               std::span<const adapter::FaceMove> moves) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::edit_faces(body, offsets, moves);
}

std::expected<BodyHandle, KernelError> KernelObject::offset_faces(const BodyHandle& body,
                                                                 std::span<const adapter::FaceOffset> offsets) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::offset_faces(body, offsets);
}

std::expected<BodyHandle, KernelError> KernelObject::move_faces(const BodyHandle& body,
                                                               std::span<const std::uint32_t> face_ids,
                                                               const std::array<double, 16>& transform) const {
  const geometry::PresearchCacheScope presearch_cache;  // shared presearch grids (note above)
  return adapter::move_faces(body, face_ids, transform);
}

}  // namespace lv::interface
