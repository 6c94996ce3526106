#include "kernel/boolean/attachment_slot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

// The chord of an edge end spans this fraction of the curve's range.
constexpr double kEndChordFraction = 0.001;
using lv::core::kTwoPi;

struct Corner {
  std::size_t loop = 0;
  std::size_t edge = 0;
  core::Vector3 outgoing;
  core::Vector3 incoming;
};

core::Vector3 in_plane(core::Vector3 x, core::Vector3 n) { return x - n * core::dot(n, x); }

// The counter-clockwise angle about n from a to b, in [0, 2 pi).
double angle_about(core::Vector3 n, core::Vector3 a, core::Vector3 b) {
  double theta = std::atan2(core::dot(n, core::cross(a, b)), core::dot(a, b));
  if (theta < 0.0) theta += kTwoPi;
  return theta;
}

}  // namespace

std::optional<core::Vector3> edge_end_direction(const topology::SharedCell<BooleanCurve>& cell, bool orientation,
                                                bool at_end) {
  // Evaluated in place under the cell's lock: an intersection curve carries
  // both surfaces and its polyline, too much to copy for two points.
  return cell.with([&](const BooleanCurve& curve) -> std::optional<core::Vector3> {
    const auto [t0, t1] = boolean_curve_range(curve);
    const double g = (t1 - t0) * kEndChordFraction;
    const bool from_start = orientation != at_end;
    const double end = from_start ? t0 : t1;
    const double inner = from_start ? t0 + g : t1 - g;
    const core::Vector3 v = boolean_curve_point(curve, inner) - boolean_curve_point(curve, end);
    if (core::magnitude2(v) > 0.0) return v;
    return std::nullopt;
  });
}

namespace {

// The corner slot among the loop edges starting at v (at least two).
std::optional<AttachmentSlot> corner_slot(const GeometricFaceLoops& loops, const geometry::Surface& surface,
                                          const GeometricEdge& e, const Vertex& v, bool at_end) {
  const core::Point3 p = v.point();
  const auto uv = geometry::surface_search_parameter(surface, p, std::nullopt, kSearchTrials);
  if (!uv) return std::nullopt;
  const core::Vector3 n = geometry::surface_normal(surface, uv->first, uv->second);
  const auto a = edge_end_direction(e.curve_cell, e.orientation, at_end);
  if (!a) return std::nullopt;

  std::vector<Corner> corners;
  const auto bits = vertex_reach_bits(v);
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (!reach_may_hold(loops[l].reach, bits)) continue;
    const auto& edges = loops[l].wire.edges;
    const std::size_t count = edges.size();
    for (std::size_t k = 0; k < count; ++k) {
      const GeometricEdge& x = edges[k];
      if (!x.front().same(v)) continue;
      const GeometricEdge& prev = edges[(k + count - 1) % count];
      const auto b = edge_end_direction(x.curve_cell, x.orientation, false);
      const auto c = edge_end_direction(prev.curve_cell, prev.orientation, true);
      if (!b || !c) return std::nullopt;
      corners.push_back({l, k, in_plane(*b, n), in_plane(*c, n)});
    }
  }
  if (corners.size() < 2) return std::nullopt;

  const core::Vector3 a_plane = in_plane(*a, n);
  // Where no opening contains e, it leaves along one of the corners' edges:
  // a curve whose end was moved onto the boundary runs on an edge it parts
  // from by less than the rounding (a face's crossing with the twin of its
  // neighbour, beside the twin's edge). It goes into the corner whose
  // opening it misses by the least angle, the one it runs along, not the
  // first in scan order: that may be another loop's, and the splice would
  // bridge the two loops.
  std::optional<AttachmentSlot> nearest;
  double least = kTwoPi;
  for (const Corner& corner : corners) {
    const double theta1 = angle_about(n, corner.outgoing, a_plane);
    const double theta2 = angle_about(n, corner.outgoing, corner.incoming);
    if (theta2 > theta1) return AttachmentSlot{corner.loop, corner.edge};
    const double miss = std::min(theta1 - theta2, kTwoPi - theta1);
    if (miss < least) {
      least = miss;
      nearest = AttachmentSlot{corner.loop, corner.edge};
    }
  }
  return nearest;
}

}  // namespace

std::optional<AttachmentSlot> find_attachment_slot(const GeometricFaceLoops& loops, const geometry::Surface& surface,
                                                   const GeometricEdge& e, const Vertex& v, bool at_end) {
  return choose_attachment_slot(loops, surface, e, v, at_end).slot;
}

AttachmentChoice choose_attachment_slot(const GeometricFaceLoops& loops, const geometry::Surface& surface,
                                        const GeometricEdge& e, const Vertex& v, bool at_end) {
  // Fewer than two corners decide nothing, whatever the directions: most
  // ends meet one loop edge only, and their directions (points on
  // intersection curves) are not evaluated for it.
  AttachmentChoice out;
  std::size_t starting = 0;
  const auto bits = vertex_reach_bits(v);
  for (std::size_t l = 0; l < loops.size() && starting < 2; ++l) {
    if (!reach_may_hold(loops[l].reach, bits)) continue;
    const auto& edges = loops[l].wire.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      if (!edges[k].front().same(v)) continue;
      if (!out.first) out.first = AttachmentSlot{l, k};
      if (++starting == 2) break;
    }
  }
  if (starting < 2) return out;
  out.slot = corner_slot(loops, surface, e, v, at_end);
  return out;
}

}  // namespace lv::boolean
