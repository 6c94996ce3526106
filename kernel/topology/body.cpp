/*
 * Turns a BodyHandle into a borrowed pointer to the solid, memo or face behind it, and derives a
 * length scale from face boundaries. The pointer lookups resolve the handle through kernel/api
 * first and then use a dynamic_cast to confirm that the body is this kernel's own class. What they
 * return points into the body itself, so it must not outlive that body.
 */
#include "kernel/topology/body.hpp"

#include <cmath>
#include <limits>

namespace lv::topology {

std::expected<const Solid*, api::KernelError> solid_of(const api::BodyHandle& body) {
  auto resolved = api::resolve_solid(body);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const auto* solid_body = dynamic_cast<const SolidBody*>(*resolved);
  if (solid_body == nullptr) {
    return std::unexpected(api::KernelError{"shape belongs to another kernel", std::nullopt,
                                            api::KernelErrorKind::WrongBodyKind});
  }
  return &solid_body->solid;
}

// Takes the same two steps as solid_of but drops the error. The memo comes back const and can
// still be filled, since its slots are mutable behind a lock.
const SolidMemo* solid_memo_of(const api::BodyHandle& body) {
  const auto resolved = api::resolve_solid(body);
  if (!resolved) return nullptr;
  const auto* solid_body = dynamic_cast<const SolidBody*>(*resolved);
  return solid_body == nullptr ? nullptr : &solid_body->memo;
}

std::expected<const Face*, api::KernelError> face_of(const api::BodyHandle& body) {
  auto resolved = api::resolve_face(body);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const auto* face_body = dynamic_cast<const FaceBody*>(*resolved);
  if (face_body == nullptr) {
    return std::unexpected(api::KernelError{"shape belongs to another kernel", std::nullopt,
                                            api::KernelErrorKind::WrongBodyKind});
  }
  return &face_body->face;
}

std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) {
  if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) return mesh_only->reason;
  return std::nullopt;
}

double model_tolerance(std::span<const Face> faces) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kModelToleranceRatio = 1e-4;
  // The box starts inside out, so the first ordinary coordinate on an axis sets both of its ends.
  core::Point3 lo{kInf, kInf, kInf};
  core::Point3 hi{-kInf, -kInf, -kInf};
  for (const Face& face : faces) {
    for (const Wire& wire : face.oriented_boundaries()) {
      for (const Edge& e : wire.edges) {
        const core::Point3 p = e.front().point();
        for (int i = 0; i < 3; ++i) {
          // Deliberately not the NaN-skipping helpers: a NaN coordinate leaves
          // the box as it is, like an ordinary comparison does.
          if (p[i] < lo[i]) lo[i] = p[i];
          if (p[i] > hi[i]) hi[i] = p[i];
        }
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    // An axis that took no coordinate still has infinity above minus infinity. Without this exit
    // the differences below would be minus infinity.
    if (lo[i] > hi[i]) return 0.0;
  }
  const double dx = hi[0] - lo[0];
  const double dy = hi[1] - lo[1];
  const double dz = hi[2] - lo[2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // For example, a box of 3 by 4 by 0 has the diagonal 5 and gives 5e-4.
  if (std::isnormal(d) && d > 0.0) return d * kModelToleranceRatio;
  return 0.0;
}

}  // namespace lv::topology
