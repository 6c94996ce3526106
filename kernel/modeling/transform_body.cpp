#include "kernel/modeling/transform_body.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/transform.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::modeling {
namespace {

api::KernelError too_large() {
  return api::KernelError::invalid(std::string(kTransformLabel) +
                                   " produced coordinates that are not finite (the model is too large)");
}

// Whether every (x, y, z) triple maps to a point that a float can hold: a
// double beyond the float range has no float to become.
bool fits_in_floats(const std::vector<float>& xyz, const core::Matrix4& m) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
    const core::Point3 q = core::transform_point(m, {xyz[i], xyz[i + 1], xyz[i + 2]});
    if (!(std::fabs(q.x) <= kFloatMax && std::fabs(q.y) <= kFloatMax && std::fabs(q.z) <= kFloatMax)) return false;
  }
  return true;
}

std::expected<api::BodyHandle, api::KernelError> transform_mesh_only(const api::MeshOnlyBody& body,
                                                                     const core::Matrix4& m, bool mirror) {
  if (!fits_in_floats(body.mesh.positions, m) || !fits_in_floats(body.mesh.edge_points, m)) {
    return std::unexpected(too_large());
  }
  api::MeshBuffers mesh = body.mesh;
  adapter::transform_mesh_positions(mesh.positions, m);
  adapter::transform_mesh_positions(mesh.edge_points, m);
  for (std::size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
    const core::Vector3 n = core::transform_vector(
        m, {mesh.normals[i], mesh.normals[i + 1], mesh.normals[i + 2]});
    const double length2 = core::dot(n, n);
    // A zero normal stays zero.
    const core::Vector3 unit = length2 > 0.0 ? n / std::sqrt(length2) : n;
    mesh.normals[i] = static_cast<float>(unit.x);
    mesh.normals[i + 1] = static_cast<float>(unit.y);
    mesh.normals[i + 2] = static_cast<float>(unit.z);
  }
  if (mirror) {
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
  }
  const api::MeshBuffers one[] = {mesh};
  const api::MeshProperties measured = api::mesh_mass_properties(one);
  const api::MassProperties record{measured.min, measured.max, body.closed ? std::fabs(measured.volume) : 0.0,
                                   measured.area, measured.centroid};
  return api::BodyHandle::make<api::MeshOnlyBody>(std::move(mesh), record, body.closed, body.reason);
}

}  // namespace

std::expected<api::BodyHandle, api::KernelError> transform_body(const api::BodyHandle& body, const core::Matrix4& m) {
  for (std::size_t j = 0; j < 4; ++j) {
    if (!core::all_finite(m.col(j))) return std::unexpected(api::KernelError::invalid("transform matrix is not finite"));
  }
  const double det = core::determinant(m);
  if (!(std::fabs(det) >= kMinTransformDeterminant)) {
    return std::unexpected(api::KernelError::invalid("transform matrix is singular"));
  }
  const bool mirror = det < 0.0;
  return api::run_guarded(kTransformLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const api::KernelBody* kernel_body = body.kernel_body();
    if (kernel_body == nullptr) {
      return std::unexpected(api::KernelError{"shape belongs to another kernel", std::nullopt,
                                              api::KernelErrorKind::WrongBodyKind});
    }
    if (const auto* face_body = body.as<topology::FaceBody>()) {
      topology::Face face = topology::transformed_face(face_body->face, m);
      if (mirror) face.orientation = !face.orientation;
      if (auto ok = check_finite_faces(kTransformLabel, {face}); !ok) return std::unexpected(std::move(ok.error()));
      return face_handle(std::move(face));
    }
    if (const auto* solid_body = body.as<topology::SolidBody>()) {
      // A new solid on the mapped shells, face for face: each face keeps its
      // stable id and the solid its attributes, so that what was stored on
      // a face moves with it.
      const topology::Solid& source = solid_body->solid;
      topology::Solid solid;
      solid.boundaries = adapter::transform_shells(source.boundaries, m);
      for (std::size_t s = 0; s < solid.boundaries.size(); ++s) {
        auto& faces = solid.boundaries[s].faces;
        for (std::size_t f = 0; f < faces.size(); ++f) faces[f].id = source.boundaries[s].faces[f].id;
      }
      solid.id_allocator = source.id_allocator;
      solid.attributes = source.attributes;
      if (mirror) {
        for (auto& shell : solid.boundaries) {
          for (auto& face : shell.faces) face.orientation = !face.orientation;
        }
      }
      if (auto ok = check_finite_solid(kTransformLabel, solid); !ok) return std::unexpected(std::move(ok.error()));
      api::BodyHandle moved = solid_handle(std::move(solid));
      // A placed copy moved rigidly is still a copy of the same solid,
      // placed by its own placement and then by m; any other matrix makes
      // it a solid of its own (mark_step_copy refuses what is not rigid).
      if (const adapter::StepCopyOf* copy = adapter::step_copy_of(body);
          copy != nullptr && adapter::is_rigid_placement(m)) {
        adapter::mark_step_copy(moved, copy->source, m * copy->placement);
      }
      return moved;
    }
    if (const auto* mesh_body = body.as<api::MeshOnlyBody>()) return transform_mesh_only(*mesh_body, m, mirror);
    // A body of this kernel of no known kind.
    return std::unexpected(api::KernelError{"shape belongs to another kernel", std::nullopt,
                                            api::KernelErrorKind::WrongBodyKind});
  });
}

}  // namespace lv::modeling
