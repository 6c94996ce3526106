/*
 * Tilts chosen planar faces and rebuilds the solid around them. draft checks the arguments, then
 * walks the shells with a running face id, asks drafted_plane for each chosen face's new plane and
 * hands the planes of one shell at a time to replace_face_surfaces. The rebuilt shells are
 * assembled, given the input's face attributes, oriented outward and checked for validity before a
 * body is returned. Any failure on the way ends the call with an error.
 */
#include "kernel/adapter/draft.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/surface_replacement.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/topology/face_lineage.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

api::KernelError refused(std::string message) { return api::KernelError::invalid(std::move(message)); }

// For failures during the rebuild, where a smaller angle or fewer faces may help. Refused
// arguments go through refused and carry no hint.
api::KernelError failed(const std::string& text) {
  return api::KernelError::invalid(fmt::format("draft: {}", text), std::string(kDraftHint));
}

}  // namespace

// Expects d at unit length and the sine and cosine of one angle. The normal n = (1,0,0) with pull
// (0,0,1) and 10 degrees has hinge (0,-1,0) and becomes about (0.985, 0, 0.174), leaning toward
// the pull.
std::expected<geometry::Plane, std::string> drafted_plane(const geometry::Surface& surface, bool orientation,
                                                          const Vector3& d, double sine, double cosine,
                                                          const Point3& x, std::uint64_t face) {
  const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface));
  if (plane == nullptr) return std::unexpected(fmt::format("face {} is not planar; only planar faces can be drafted", face));
  const Point3 o = plane->o;
  Vector3 n = core::normalize(core::cross(plane->p - o, plane->q - o));
  if (!orientation) n = -n;
  const double w = core::dot(d, n);
  // Near this limit n x d and t both shrink to zero, leaving no hinge direction and a division by
  // almost nothing further down.
  if (std::abs(w) > kSquareToPull) {
    return std::unexpected(fmt::format("face {} is perpendicular to the pull direction and cannot be drafted", face));
  }
  const Vector3 a = core::normalize(core::cross(n, d));
  // Rodrigues: cos I + sin [a]x + (1 - cos) a a^T applied to n.
  const Vector3 tilted = n * cosine + core::cross(a, n) * sine + a * ((1.0 - cosine) * core::dot(a, n));
  // Turned back for a reversed face, so that the stored plane combined with the unchanged
  // orientation flag gives the tilted outward normal.
  const Vector3 m = orientation ? tilted : -tilted;
  // The part of the pull that lies in the face. Sliding o along it stays in the old plane until it
  // reaches the height of x, so o2 lies on the neutral line. With o = (5,0,0), pull +z and x at z
  // = 2, o2 is (5,0,2).
  const Vector3 t = d - n * w;
  const Point3 o2 = o + t * (core::dot(x - o, d) / core::dot(d, t));
  // Picks an axis well away from m, so that the projection below does not vanish. Since u and m x
  // u are perpendicular to m and taken in this order, the new plane's normal is m again.
  const Vector3 e = std::abs(m.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  const Vector3 u = core::normalize(e - m * core::dot(m, e));
  return geometry::Plane{o2, o2 + u, o2 + core::cross(m, u)};
}

std::expected<api::BodyHandle, api::KernelError> draft(const api::BodyHandle& body,
                                                       std::span<const std::uint32_t> face_ids, const Vector3& pull,
                                                       double angle, const Point3& neutral_point) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  if (face_ids.empty()) return std::unexpected(refused("draft: no faces selected"));
  // Written as a negated comparison so that a NaN angle is refused too; the pull length test below
  // does the same.
  if (!(std::abs(angle) < kMaxDraftAngle)) {
    return std::unexpected(refused(fmt::format("draft angle must be between -89 and 89 degrees (got {})",
                                               core::format_display(angle))));
  }
  if (!core::all_finite(pull) || !(core::magnitude(pull) >= kMinPullLength)) {
    return std::unexpected(refused("draft pull direction must be non-zero"));
  }
  return api::run_guarded(kDraftLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const std::vector<topology::Shell>& shells = (*solid)->boundaries;
    const double scale = shells_size(shells);
    const Vector3 d = pull / core::magnitude(pull);
    const double radians = angle * kDegreesToRadians;
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);

    std::vector<topology::Shell> rebuilt;
    std::size_t found = 0;
    std::size_t total = 0;
    // Runs on across shells and advances for unchosen faces as well, matching the ids callers
    // pass.
    std::uint64_t g = 0;
    for (const topology::Shell& shell : shells) {
      const std::vector<topology::Face>& faces = shell.faces;
      // One entry per face of this shell; an empty one marks a face that was not chosen.
      std::vector<std::optional<geometry::Surface>> targets(faces.size());
      for (std::size_t f = 0; f < faces.size(); ++f, ++g) {
        if (std::find(face_ids.begin(), face_ids.end(), g) == face_ids.end()) continue;
        auto plane = drafted_plane(faces[f].surface(), faces[f].orientation, d, sine, cosine, neutral_point, g);
        if (!plane) return std::unexpected(failed(plane.error()));
        targets[f] = std::move(*plane);
        ++found;
      }
      total += faces.size();
      auto replaced = replace_face_surfaces(faces, targets, {}, scale);
      if (!replaced) return std::unexpected(failed(replaced.error()));
      rebuilt.push_back(topology::Shell{std::move(replaced->faces)});
    }
    // Each matching face is counted once, so the ids must be in range and distinct: {2, 2} finds 1
    // face against 2 ids and is refused.
    if (found != face_ids.size()) {
      return std::unexpected(failed(fmt::format("face ids out of range (body has {} faces)", total)));
    }
    auto assembled = solid_from_shells(std::move(rebuilt), kDraftLabel);
    if (!assembled) return std::unexpected(failed(assembled.error().message));
    const topology::Solid* const input[] = {*solid};
    topology::carry_face_attributes(*assembled, input);
    api::BodyHandle result = api::BodyHandle::make<topology::SolidBody>(orient_outward(std::move(*assembled)));
    // Tilted faces can still meet in a way that does not bound a solid, so the result is checked
    // before it is handed out.
    const ValidityReport report = check_validity(result);
    if (!report.valid) {
      return std::unexpected(refused(fmt::format("draft produced an invalid solid: {}", report.problem.value_or(""))));
    }
    return result;
  });
}

}  // namespace lv::adapter
