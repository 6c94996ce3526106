#include "kernel/boolean/corner_cuts.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/boolean/refine_polylines.hpp"

namespace lv::boolean {

namespace {

// Chords of a corner's cut before refining.
constexpr int kCutChords = 4;

// The crossing of the edge's curve with the surface nearest the corner,
// strictly inside the edge and within `reach` of the corner.
std::optional<core::Point3> inner_crossing(const GeometricEdge& e, const geometry::Surface& surface,
                                           core::Point3 corner, double reach) {
  const BooleanCurve curve = e.curve();
  const std::optional<ExactCrossing> crossing = exact_crossing(curve, surface, corner);
  if (!crossing || !(core::distance(crossing->point, corner) <= reach)) return std::nullopt;
  const auto [t0, t1] = boolean_curve_range(curve);
  const auto [front, back] = boolean_curve_end_speeds(curve);
  if (within_end_snap(crossing->t - t0, front) || within_end_snap(t1 - crossing->t, back)) return std::nullopt;
  return crossing->point;
}

}  // namespace

std::vector<CornerNearSurface> corners_near_surface(const BooleanFace& face, const geometry::Surface& surface,
                                                    double tau, double on_surface,
                                                    const std::function<bool(core::Point3)>& near) {
  std::vector<CornerNearSurface> out;
  const double reach = kCornerCrossingReach * tau;
  for (const GeometricWire& wire : face.boundaries) {
    const std::size_t n = wire.edges.size();
    if (n < 2) continue;
    for (std::size_t k = 0; k < n; ++k) {
      const GeometricEdge& into = wire.edges[k];
      const GeometricEdge& out_of = wire.edges[(k + 1) % n];
      if (!into.back().same(out_of.front()) || is_cut_in(into) || is_cut_in(out_of)) continue;
      const core::Point3 corner = into.back().point();
      if (near && !near(corner)) continue;
      const std::optional<double> off = distance_off_surface(surface, corner);
      if (!off || !(*off > on_surface) || !(*off <= tau)) continue;
      out.push_back({corner, inner_crossing(into, surface, corner, reach), inner_crossing(out_of, surface, corner, reach)});
    }
  }
  return out;
}

std::optional<core::Point3> boundary_foot(const BoundaryIndex& boundary, core::Point3 p, double reach) {
  std::optional<core::Point3> best;
  double best_distance = reach;
  boundary.any_near(p, reach, [&](std::span<const core::Point3> q) {
    for (std::size_t i = 0; i + 1 < q.size(); ++i) {
      const core::Vector3 ab = q[i + 1] - q[i];
      const double length2 = core::magnitude2(ab);
      if (!(length2 > 0.0)) continue;
      const double f = std::clamp(core::dot(p - q[i], ab) / length2, 0.0, 1.0);
      const core::Point3 x = q[i] + ab * f;
      if (const double d = core::distance(p, x); d <= best_distance) {
        best_distance = d;
        best = x;
      }
    }
    return false;
  });
  return best;
}

bool piece_within(const CurvePiece& piece, core::Point3 p, double reach) {
  const auto& q = piece.curve.leader.points;
  return !q.empty() &&
         std::all_of(q.begin(), q.end(), [&](const core::Point3& x) { return core::distance(x, p) <= reach; });
}

bool piece_joins(const CurvePiece& piece, core::Point3 a, core::Point3 b, double reach) {
  const auto& q = piece.curve.leader.points;
  if (q.size() < 2) return false;
  const auto near = [&](core::Point3 x, core::Point3 y) { return core::distance(x, y) <= reach; };
  return (near(q.front(), a) && near(q.back(), b)) || (near(q.front(), b) && near(q.back(), a));
}

std::vector<core::Point3> corner_cut_polyline(core::Point3 a, core::Point3 b) {
  std::vector<core::Point3> out;
  out.reserve(kCutChords + 1);
  for (int i = 0; i <= kCutChords; ++i) out.push_back(a + (b - a) * (static_cast<double>(i) / kCutChords));
  out.back() = b;
  return out;
}

std::vector<CurvePiece> refine_corner_cut(core::Point3 a, core::Point3 b, const geometry::Surface& surface0,
                                          const geometry::Surface& surface1, bool& failed) {
  const std::array<std::vector<core::Point3>, 1> polylines{corner_cut_polyline(a, b)};
  return refine_polylines(polylines, surface0, surface1, failed);
}

}  // namespace lv::boolean
