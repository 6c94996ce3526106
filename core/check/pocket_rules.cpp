/*
 * Looks for pocket floors seen from each setup direction and measures with rays how narrow and how
 * deep the space above them is. A face has to pass a chain of cheap filters before the width scan,
 * and the narrowest direction found there is then reused for the depth scan. Both scans rely on
 * chord_through_point, whose empty answer means that a side is open. A floor yields at most one
 * finding per direction, with too narrow taking precedence over too deep.
 */
#include "core/check/pocket_rules.hpp"

#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/mesh_queries.hpp"
#include "core/check/triangle_bvh.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::check {

namespace {

using core::Point3;
using core::Vector3;

constexpr double kFloorCosine = 0.999;
constexpr double kHoleAxisCosine = 0.999;
// A floor point this many radii from a parallel hole's axis is its bottom.
constexpr double kHoleBottomRadii = 1.01;
// Steps of 10° over half a turn are enough, because a chord looks both ways along its line.
constexpr int kWidthDirections = 18;
constexpr int kDepthSteps = 40;
// The depth scan stops where the pocket is wider than this many times its
// narrowest width.
constexpr double kWideningFactor = 1.5;
constexpr double kSlack = 0.000001;
using lv::core::kDegreesPerRadian;

// Stays at -inf without a usable vertex, which makes the depths below fail their minimum.
double top_level(const CheckModel& model, const Vector3& d) {
  double top = -std::numeric_limits<double>::infinity();
  for (const Point3& p : model.vertices) {
    const double level = core::dot(core::to_vector(p), d);
    if (!std::isnan(level) && level > top) top = level;
  }
  return top;
}

bool hole_bottom(const CheckModel& model, const Point3& base, const Vector3& d) {
  for (const CheckHole& hole : model.holes) {
    // The absolute value accepts a hole axis stored in either sense.
    if (!(std::abs(core::dot(hole.axis, d)) > kHoleAxisCosine)) continue;
    if (distance_from_line(base, hole.center, hole.axis) < kHoleBottomRadii * hole.radius) return true;
  }
  return false;
}

}  // namespace

void check_pockets(const CheckModel& model, std::span<const core::Vector3> setups, std::optional<double> tool_radius,
                   double max_depth_ratio, std::vector<CheckIssue>& issues) {
  // The tolerances scale with the part: a diagonal of 100 gives an epsilon of 0.0001, a minimum
  // depth of 0.01, a cover offset of 0.001 and a probe height of 0.1.
  const double epsilon = std::max(model.diagonal * 0.000001, 0.000001);
  const double min_depth = 100 * epsilon;
  const double cover_offset = 10 * epsilon;
  const double probe_height = std::max(model.diagonal * 0.001, 0.01);
  const double R = max_depth_ratio;
  for (const Vector3& d : setups) {
    const double top = top_level(model, d);
    const auto [u, v] = in_plane_axes(d);
    for (std::size_t f = 0; f < model.faces.size(); ++f) {
      const CheckFace& face = model.faces[f];
      if (face.kind != FaceKind::Plane || !face.normal || !(core::dot(*face.normal, d) >= kFloorCosine)) continue;
      const std::optional<std::uint32_t> representative = face_representative_triangle(model, f);
      if (!representative) continue;
      const Point3 base = triangle_centroid(model, *representative);
      const double depth = top - core::dot(core::to_vector(base), d);
      if (!(depth > min_depth)) continue;
      if (hole_bottom(model, base, d)) continue;
      // The start is lifted off the floor so the ray does not meet the floor itself. A hit means
      // material lies above, and a tool coming along d cannot reach this face.
      if (!model.triangles.empty() && ray_first_hit(model.bvh, base + d * cover_offset, d, 0.0)) continue;

      const Point3 probe = base + d * probe_height;
      std::optional<double> width;
      Vector3 across;
      for (int k = 0; k < kWidthDirections; ++k) {
        const double a = 10.0 * k / kDegreesPerRadian;
        const Vector3 dir = u * std::cos(a) + v * std::sin(a);
        const std::optional<double> w = chord_through_point(model, probe, dir);
        if (w && (!width || *w < *width)) {
          width = w;
          across = dir;
        }
      }
      // No direction had walls on both sides, as on a step at the part's edge. A slot with open
      // ends still gets its width across the walls.
      if (!width) continue;
      const double W = *width;
      // Keeps the top samples below the rim, where sideways rays would have no wall to hit.
      const double max_depth = depth - probe_height;
      double level = probe_height;
      for (int i = 1; i <= kDepthSteps; ++i) {
        const double h = std::min(i * depth / kDepthSteps, max_depth);
        const std::optional<double> w = chord_through_point(model, base + d * h, across);
        // The scan ends at the first open or widened level, so a 10 mm wide pocket is followed
        // until it passes 15 mm; narrower levels higher up no longer count.
        if (!w || *w > kWideningFactor * W + kSlack) break;
        // Records the unclamped step: in a pocket 20 deep with a probe height of 0.1, the last
        // sample is taken at 19.9 but counts as the full 20.
        level = i * depth / kDepthSteps;
      }
      const double D = std::min(level, depth);

      CheckIssue issue;
      issue.location.body_id = model.body_id;
      issue.location.face_id = face.face_id;
      issue.location.point = base;
      // The slack lets a pocket exactly as wide as the tool pass. Without a tool radius this test
      // is skipped and the depth ratio alone decides.
      if (tool_radius && 2 * *tool_radius - kSlack > W) {
        const double G = 2 * *tool_radius;
        issue.severity = Severity::Error;
        issue.rule = "narrow_pocket";
        issue.message = fmt::format("Pocket/slot is {} mm wide, narrower than the tool diameter {} mm",
                                    format_check_number(W), format_check_number(G));
        issue.suggestion =
            fmt::format("Widen it to ≥ {} mm (or set params.toolRadius to a smaller cutter).", format_check_number(G));
        issue.location.size = 2 * std::fmax(W, D);
        issue.value = W;
        issue.limit = G;
        issues.push_back(std::move(issue));
        continue;
      }
      // With a ratio of 4 and a width of 5 mm, depths up to 20 mm pass.
      if (D > R * W + kSlack) {
        issue.severity = Severity::Warning;
        issue.rule = "deep_pocket";
        issue.message = fmt::format("Pocket is {} mm deep but only {} mm wide ({}× its width; keep ≤ {}×)",
                                    format_check_number(D), format_check_number(W), format_check_number(D / W),
                                    format_check_number(R));
        issue.suggestion = fmt::format(
            "Make it shallower (≤ {} mm) or wider (≥ {} mm); deep narrow pockets need long, slow, chatter-prone tools.",
            format_check_number(R * W), format_check_number(D / R));
        issue.location.size = 2 * std::fmax(D, W);
        issue.value = D / W;
        issue.limit = R;
        issues.push_back(std::move(issue));
      }
    }
  }
}

}  // namespace lv::check
