/*
 * Decides which side of the other operand a region lies on from the sign of a triple product: one
 * surface normal crossed with a direction along the curve, dotted with the other surface's normal.
 * One function returns that answer for a curve that carries both its surfaces; the other finds
 * loops already in a geometric store by the ends of their edges and writes the status into them.
 * Both share one relative cut-off, below which they leave the question open. No state is kept
 * between calls, so the store passed in is all that changes.
 */
#include "kernel/boolean/loop_status.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

// End matching distance of touched edges: 100 times the base tolerance in
// double arithmetic, one unit in the last place below 1e-4.
constexpr double kTouchDistance = 100.0 * 1e-6;
// Relative size below which the touched-loop product decides nothing.
constexpr double kTouchRelative = 1e-9;

}  // namespace

core::Point3 longest_segment_midpoint(std::span<const core::Point3> p) {
  if (p.empty()) return core::Point3::origin();
  if (p.size() == 1) return p.front();
  std::size_t best = 0;
  // Starting below zero lets the first segment win even when its length is 0, and the strict
  // comparison keeps the earlier of equal lengths. A NaN length is never picked, and best stays at
  // most size - 2, so best + 1 is a valid index.
  double best_length = -1.0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const double length = core::distance(p[i], p[i + 1]);
    if (length > best_length) {
      best_length = length;
      best = i;
    }
  }
  return p[best] + (p[best + 1] - p[best]) * 0.5;
}

std::optional<LoopStatus> intersection_curve_status(const IntersectionCurve& curve) {
  const auto& p = curve.leader.points;
  const double t = (static_cast<double>(p.size()) - 1.0) * 0.5;
  const core::Point3 at = polyline_point(curve.leader, t);
  core::Vector3 d = core::Vector3::zero();
  if (p.size() >= 2) {
    // Four points give t = 1.5 and the segment from 1 to 2; five give t = 2 and the segment from 2
    // to 3. With two points or more, i + 1 never passes the last index. A single point leaves d
    // zero, so the product below decides nothing.
    const auto i = static_cast<std::size_t>(std::floor(t));
    d = p[i + 1] - p[i];
  }
  auto found = geometry::intersection_double_projection(curve.surface0, std::nullopt, curve.surface1, std::nullopt,
                                                        at, d, geometry::kIntersectionTrials);
  if (!found) found = geometry::intersection_nearest_point(curve.surface0, curve.surface1, at, kSearchTrials);
  if (!found) return std::nullopt;
  const core::Vector3 na = geometry::surface_normal(curve.surface0, found->uv0.first, found->uv0.second);
  const core::Vector3 nb = geometry::surface_normal(curve.surface1, found->uv1.first, found->uv1.second);
  const core::Vector3 nad = core::cross(na, d);
  const double s = core::dot(nad, nb);
  // Surfaces tangent along the curve (two pieces of one sphere, joined by a
  // stretch across a gap below the tolerance) leave a product of rounding
  // alone, whose sign says nothing of either side.
  if (!(std::abs(s) > kTouchRelative * core::magnitude(nad) * core::magnitude(nb))) return std::nullopt;
  // With na = (0,0,1) and d = (1,0,0), nad is (0,1,0), so nb = (0,1,0) gives s = 1 and Or, and the
  // opposite nb gives And. Swapping the surfaces or reversing the leader flips the sign.
  return s > 0.0 ? LoopStatus::Or : LoopStatus::And;
}

void mark_touched_loops(std::span<const core::Point3> polyline, std::int32_t single_face,
                        std::int32_t face_selector, const FaceSide& first, const FaceSide& second,
                        GeometricStore& store, std::span<const BooleanFace> faces) {
  const core::Point3 m = longest_segment_midpoint(polyline);
  const FaceSide& x = (single_face == 1 && face_selector == 0) ? second : first;
  const auto uv = geometry::surface_search_parameter(x.surface, m, std::nullopt, kSearchTrials);
  if (!uv) return;
  core::Vector3 nx = geometry::surface_normal(x.surface, uv->first, uv->second);
  if (!x.orientation) nx = -nx;
  const double nx_length = core::magnitude(nx);
  const core::Point3 start = polyline.empty() ? core::Point3::origin() : polyline.front();
  const core::Point3 end = polyline.empty() ? core::Point3::origin() : polyline.back();
  const core::Point3 q = start + (end - start) * 0.5;

  const std::size_t count = std::min(store.size(), faces.size());
  for (std::size_t i = 0; i < count; ++i) {
    const geometry::Surface surface = faces[i].surface();
    GeometricLoop* matched_loop = nullptr;
    // Both pointers refer into store[i], which must not grow or shrink until the status is
    // written.
    const GeometricEdge* matched = nullptr;
    for (GeometricLoop& loop : store[i]) {
      for (const GeometricEdge& edge : loop.wire.edges) {
        const core::Point3 f = edge.front().point();
        const core::Point3 b = edge.back().point();
        if ((core::distance(start, f) < kTouchDistance && core::distance(end, b) < kTouchDistance) ||
            (core::distance(end, f) < kTouchDistance && core::distance(start, b) < kTouchDistance)) {
          matched_loop = &loop;
          matched = &edge;
          break;
        }
      }
      // The first match in loop and edge order wins, so one call marks at most one loop per face.
      if (matched) break;
    }
    if (!matched) continue;
    const auto uvg = geometry::surface_search_parameter(surface, q, std::nullopt, kSearchTrials);
    if (!uvg) continue;
    const core::Vector3 ng = geometry::surface_normal(surface, uvg->first, uvg->second);
    // Taken from the matched edge rather than the polyline, so the polyline's direction does not
    // affect the sign. An edge whose ends coincide gives a zero vector, and its loop keeps its
    // status.
    const core::Vector3 d = matched->back().point() - matched->front().point();
    const core::Vector3 ngd = core::cross(ng, d);
    const double t = core::dot(nx, ngd);
    // A product near zero (tangent faces) or not a number decides nothing.
    if (!(std::abs(t) > kTouchRelative * core::magnitude(ngd) * nx_length)) continue;
    if (matched_loop->status == LoopStatus::Unknown) matched_loop->status = t > 0.0 ? LoopStatus::Or : LoopStatus::And;
  }
}

}  // namespace lv::boolean
