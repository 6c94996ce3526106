/*
 * Measures where a surface passes close to the corners of a face, and supplies the steps by which
 * curve pieces near such corners are dropped, trimmed or replaced. Corners are gathered first,
 * each with the crossings of its two edges and any grazing stretch; the piece tests and trims then
 * read those records without solving anything again. The template mend_corner_pieces drives them:
 * a corner without crossings drops or trims pieces, one with a far grazing crossing trims them
 * there, and one with two crossings may get a new cut. Leader points, polyline points and, where
 * present, parameters run in parallel, so trimming cuts them at the same index.
 */
#include "kernel/boolean/corner_cuts.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/boolean/refine_polylines.hpp"
#include "kernel/core/segment_distance.hpp"

namespace lv::boolean {

namespace {

// Chords of a corner's cut before refining.
constexpr int kCutChords = 4;

// The crossing of the edge's curve with the surface nearest the corner,
// strictly inside the edge, within `reach` of the corner or farther along
// an edge that stays within `tau` of the surface from the corner to it (a
// boundary meeting the surface at a grazing angle): then with the points of
// the edge between the corner and the crossing, kGrazingSamples of them.
std::optional<core::Point3> inner_crossing(const GeometricEdge& e, const geometry::Surface& surface,
                                           core::Point3 corner, double reach, double tau,
                                           std::vector<core::Point3>& grazing) {
  // Left empty for a near crossing or none, so a filled vector alone tells mend_corner_pieces that
  // the crossing lies far along a grazing edge.
  grazing.clear();
  const BooleanCurve curve = e.curve();
  const std::optional<ExactCrossing> crossing = exact_crossing(curve, surface, corner);
  if (!crossing) return std::nullopt;
  const auto [t0, t1] = boolean_curve_range(curve);
  const auto [front, back] = boolean_curve_end_speeds(curve);
  const bool near = core::distance(crossing->point, corner) <= reach;
  if (!near && !(crossing->t > t0 && crossing->t < t1)) return std::nullopt;
  // A crossing that snaps to an end of the edge is that vertex itself, not a crossing of the
  // interior.
  if (within_end_snap(crossing->t - t0, front) || within_end_snap(t1 - crossing->t, back)) return std::nullopt;
  if (near) return crossing->point;
  // The edge may run along its curve in either direction, so the corner's end is picked by
  // distance instead of by the edge's place in the wire.
  const bool at_front =
      core::distance(boolean_curve_point(curve, t0), corner) <= core::distance(boolean_curve_point(curve, t1), corner);
  const double from = at_front ? t0 : t1;
  if (!curve_within_surface_between(curve, surface, from, crossing->t, tau)) return std::nullopt;
  for (int k = 0; k < kGrazingSamples; ++k) {
    // s runs from 0 to 1 inclusive, so the samples hold both the corner's end and the crossing;
    // with `from` at t1 the parameters simply descend.
    const double s = static_cast<double>(k) / static_cast<double>(kGrazingSamples - 1);
    grazing.push_back(boolean_curve_point(curve, from + (crossing->t - from) * s));
  }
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
    // A wire of one edge would be paired with itself below.
    if (n < 2) continue;
    for (std::size_t k = 0; k < n; ++k) {
      const GeometricEdge& into = wire.edges[k];
      // The index wraps, so in a wire of four edges the last joint pairs edge 3 with edge 0.
      const GeometricEdge& out_of = wire.edges[(k + 1) % n];
      if (!into.back().same(out_of.front()) || is_cut_in(into) || is_cut_in(out_of)) continue;
      const core::Point3 corner = into.back().point();
      // The caller's filter runs before the distance and crossing solves, which it spares for
      // corners it rejects.
      if (near && !near(corner)) continue;
      const std::optional<double> off = distance_off_surface(surface, corner);
      // Written negated so that a distance that is not a number is dropped too.
      if (!off || !(*off <= tau)) continue;
      CornerNearSurface near_corner{corner, std::nullopt, std::nullopt, false, {}, {}};
      near_corner.first = inner_crossing(into, surface, corner, reach, tau, near_corner.first_grazing);
      near_corner.second = inner_crossing(out_of, surface, corner, reach, tau, near_corner.second_grazing);
      // On the surface, the corner is where its edges meet it: listed only
      // where neither edge crosses it again near the corner.
      near_corner.on_surface = !(*off > on_surface);
      if (near_corner.on_surface && (near_corner.first || near_corner.second)) continue;
      out.push_back(near_corner);
    }
  }
  return out;
}

// The search bound shrinks to the best distance found so far, so a foot at exactly `reach` still
// counts and of equal distances the later one wins.
std::optional<core::Point3> boundary_foot(const BoundaryIndex& boundary, core::Point3 p, double reach) {
  std::optional<core::Point3> best;
  double best_distance = reach;
  boundary.any_near(p, reach, [&](std::span<const core::Point3> q) {
    for (std::size_t i = 0; i + 1 < q.size(); ++i) {
      const core::Vector3 ab = q[i + 1] - q[i];
      const double length2 = core::magnitude2(ab);
      // A segment without length has no direction to project on and would divide by zero.
      if (!(length2 > 0.0)) continue;
      // Clamping keeps the foot on the segment: from (0,0,0) to (2,0,0) with p at (3,1,0), f is
      // 6/4, held to 1, and the foot is the end (2,0,0).
      const double f = std::clamp(core::dot(p - q[i], ab) / length2, 0.0, 1.0);
      const core::Point3 x = q[i] + ab * f;
      if (const double d = core::distance(p, x); d <= best_distance) {
        best_distance = d;
        best = x;
      }
    }
    // No polyline is reported as a hit, because the nearest foot may lie on a later one.
    return false;
  });
  return best;
}

bool near_corner_or_grazing(const CornerNearSurface& c, core::Point3 x, double tau) {
  if (core::distance(x, c.corner) <= kCornerCrossingReach * tau) return true;
  for (const std::vector<core::Point3>* stretch : {&c.first_grazing, &c.second_grazing}) {
    for (std::size_t i = 0; i + 1 < stretch->size(); ++i) {
      if (core::segment_distance(x, (*stretch)[i], (*stretch)[i + 1]) <= tau) return true;
    }
  }
  return false;
}

// Only the leader's points are tested, not the chords between them. The empty check matters
// because all_of holds for an empty range, and the callers erase pieces on a true result.
bool piece_near_corner(const CurvePiece& piece, const CornerNearSurface& c, double tau) {
  const auto& q = piece.curve.leader.points;
  return !q.empty() &&
         std::all_of(q.begin(), q.end(), [&](const core::Point3& x) { return near_corner_or_grazing(c, x, tau); });
}

// Measures from the point alone; mend_corner_pieces uses it where neither edge crosses, and there
// no grazing stretch exists.
bool piece_within(const CurvePiece& piece, core::Point3 p, double reach) {
  const auto& q = piece.curve.leader.points;
  return !q.empty() &&
         std::all_of(q.begin(), q.end(), [&](const core::Point3& x) { return core::distance(x, p) <= reach; });
}

void end_at_corner(CurvePiece& piece, core::Point3 corner, double tau, double reach,
                   const std::optional<core::Point3>& foot) {
  end_at_point(piece, corner, tau, [&](core::Point3 x) { return core::distance(x, corner) <= reach; }, foot);
}

void end_at_point(CurvePiece& piece, core::Point3 corner, double tau, const std::function<bool(core::Point3)>& near,
                  const std::optional<core::Point3>& foot) {
  // `corner` is the point the piece is to end at (a corner, or the far
  // crossing of a grazing edge).
  std::vector<core::Point3>& leader = piece.curve.leader.points;
  std::vector<core::Point3>& polyline = piece.polyline;
  const std::size_t n = leader.size();
  // An interior point is needed to cut at, and one index must serve both leader and polyline.
  if (n < 3 || polyline.size() != n) return;
  // The leader's point nearest the corner (the first of equal distances).
  std::size_t m = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (core::total_order_less(core::distance(leader[i], corner), core::distance(leader[m], corner))) m = i;
  }
  // With the nearest point at an end there is no stretch past it to remove, and the piece stays as
  // it is.
  if (!(core::distance(leader[m], corner) <= tau) || m == 0 || m + 1 == n) return;
  const auto within = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (!near(leader[i])) return false;
    }
    return true;
  };
  // One end only: a leader near the corner at both ends lies wholly near it.
  const bool back = within(m, n);
  const bool front = !back && within(0, m + 1);
  if (!back && !front) return;
  std::vector<LeaderParameters>& parameters = piece.curve.parameters;
  const bool with_parameters = parameters.size() == n;
  // The half-open range kept includes m itself: with n = 6, a back cut at m = 4 keeps points 0 to
  // 4 and a front cut at m = 1 keeps 1 to 5. Since m is interior, at least two points remain.
  const auto first = static_cast<std::ptrdiff_t>(front ? m : 0);
  const auto last = static_cast<std::ptrdiff_t>(front ? n : m + 1);
  leader = std::vector<core::Point3>(leader.begin() + first, leader.begin() + last);
  polyline = std::vector<core::Point3>(polyline.begin() + first, polyline.begin() + last);
  if (with_parameters) {
    parameters = std::vector<LeaderParameters>(parameters.begin() + first, parameters.begin() + last);
  }
  (front ? leader.front() : leader.back()) = corner;
  (front ? polyline.front() : polyline.back()) = foot ? *foot : corner;
}

// Both pairings are tried, since a piece may run from a to b or from b to a.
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
  // The last computed point can differ from b by rounding; the cut must end exactly on the
  // crossing.
  out.back() = b;
  return out;
}

// `failed` goes straight through to the refinement; mend_corner_pieces checks it before erasing
// the traced pieces that the cut replaces.
std::vector<CurvePiece> refine_corner_cut(core::Point3 a, core::Point3 b, const geometry::Surface& surface0,
                                          const geometry::Surface& surface1, bool& failed) {
  const std::array<std::vector<core::Point3>, 1> polylines{corner_cut_polyline(a, b)};
  return refine_polylines(polylines, surface0, surface1, failed);
}

}  // namespace lv::boolean
