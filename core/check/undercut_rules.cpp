/*
 * Looks for faces that no direction in `setups` can see and appends a warning for each one found.
 * A face that passes the size and hole filter is reduced to its largest triangles; each sample's
 * start is lifted off the surface along the normal, and rays go out until one direction proves
 * free. The blocked share of the sampled area decides whether the face is reported. The model is
 * only read, and `issues` is only appended to.
 */
#include "core/check/undercut_rules.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/triangle_bvh.hpp"
#include "core/check/triangle_ops.hpp"

namespace lv::check {

namespace {

using core::Point3;
using core::Vector3;

constexpr std::size_t kMaxSamples = 12;
constexpr double kMinFaceArea = 0.001;
// A direction is tried for a sample whose normal is at most a hair past
// square to it.
constexpr double kFacingLimit = -0.02;

// P moved onto the face's exact cylinder or sphere, when it has one.
Point3 snap_to_surface(const CheckFace& face, const Point3& p) {
  if (!face.point || !face.radius) return p;
  if (face.kind == FaceKind::Sphere) {
    // The centroid of a flat triangle lies inside a convex curved face, so it is pushed out to the
    // radius. When no unit vector comes back, control falls through and the point stays where it
    // was.
    if (const auto n = unit_vector(p - *face.point)) return *face.point + *n * *face.radius;
  } else if (face.kind == FaceKind::Cylinder && face.axis) {
    // The dot product serves as a length along the axis, so the axis must be a unit vector. With
    // the axis on z through the origin and radius 5, (4.9, 0, 3) has its foot at (0, 0, 3) and
    // snaps to (5, 0, 3).
    const Point3 foot = *face.point + *face.axis * core::dot(p - *face.point, *face.axis);
    if (const auto n = unit_vector(p - foot)) return foot + *n * *face.radius;
  }
  return p;
}

}  // namespace

void check_undercuts(const CheckModel& model, std::span<const core::Vector3> setups,
                     const core::Vector3& build_direction, Process process, double min_feature,
                     std::vector<CheckIssue>& issues) {
  const double min_area = std::max(min_feature * min_feature, kMinFaceArea);
  // The lift clears the face's own triangles. A diagonal of 200 gives 0.02; below a diagonal of
  // 0.1 the fixed floor of 0.00001 takes over.
  const double offset = std::max(model.diagonal * 0.0001, 10 * std::max(model.diagonal * 0.000001, 0.000001));
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const CheckFace& face = model.faces[f];
    if (face_in_hole(model, f) || face.area < min_area || face.triangles.empty()) continue;
    // The order is total (equal areas by index), so the partial sort picks
    // the same twelve in the same order as a full stable sort.
    std::vector<std::uint32_t> samples = face.triangles;
    const std::size_t count = std::min(samples.size(), kMaxSamples);
    std::partial_sort(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count), samples.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return triangle_area_order(model, a, b); });
    samples.resize(count);
    double sampled = 0.0;
    double blocked = 0.0;
    std::optional<Point3> first_blocked;
    for (const std::uint32_t t : samples) {
      const double a = triangle_area(model, t);
      const Point3 p = snap_to_surface(face, triangle_centroid(model, t));
      const Vector3 n = triangle_normal(model, t);
      const Point3 start = p + n * offset;
      // The search stops at the first free direction. With no setups at all, the sample counts as
      // blocked.
      const bool reachable = std::any_of(setups.begin(), setups.end(), [&](const Vector3& d) {
        if (!(core::dot(n, d) > kFacingLimit)) return false;
        // The minimum distance can be 0 because the start point is already lifted off the surface.
        return model.triangles.empty() || !ray_first_hit(model.bvh, start, d, 0.0);
      });
      sampled += a;
      if (!reachable) {
        blocked += a;
        // The marker takes the point on the surface, not the lifted ray start.
        if (!first_blocked) first_blocked = p;
      }
    }
    // Exactly half is enough: of 10 sampled, 5 blocked is reported and 4.9 is not. The negated
    // test also drops a NaN area and keeps the division below from a zero.
    if (!(sampled > 0) || sampled / 2 > blocked || !first_blocked) continue;
    CheckIssue issue;
    issue.severity = Severity::Warning;
    issue.rule = "undercut";
    if (process == Process::Injection) {
      // The text names `build_direction` while the rays followed `setups`, so the caller must pass
      // values that describe the same pull.
      issue.message = fmt::format("Face {} is an undercut: it cannot release along the pull direction ±{}",
                                  face.face_id, format_check_point(build_direction));
      issue.suggestion =
          "Redesign so the face is visible from the parting line (open the feature to the top or bottom), or plan a "
          "side action / lifter.";
    } else {
      std::string directions;
      for (const Vector3& d : setups) {
        if (!directions.empty()) directions += ", ";
        directions += format_check_point(d);
      }
      issue.message = fmt::format("Face {} cannot be reached by a tool along the setup directions {}", face.face_id,
                                  directions);
      issue.suggestion =
          "Open the region to the tool (avoid overhanging lips, T-slots, internal grooves), or plan an extra setup "
          "(params.setups) or a special cutter.";
    }
    issue.location.body_id = model.body_id;
    issue.location.face_id = face.face_id;
    issue.location.point = *first_blocked;
    issue.location.size = face_marker_size(face);
    // The value is the blocked percentage of the sampled area, not of the whole face: 6 blocked of
    // 8 gives 75.
    issue.value = round_six_decimals(100 * blocked / sampled);
    issues.push_back(std::move(issue));
  }
}

}  // namespace lv::check
