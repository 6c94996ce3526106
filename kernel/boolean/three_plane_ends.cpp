#include "kernel/boolean/three_plane_ends.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/boolean/plane_pieces.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/analytic_surface.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

// Three planes whose normals' triple product is below this meet along a
// line, or nearly: no point of theirs is taken.
constexpr double kLeastTripleProduct = 1e-12;
// The rounding of where two planes cross, in units of the largest
// coordinate over the sine of their angle: eight units in the last place.
constexpr double kEndRounding = 8.0 * std::numeric_limits<double>::epsilon();

struct FacePlane {
  Point3 o;
  Vector3 n;  // unit
};

// The planes of an operand's faces, read once each as they are asked, and
// how far each face's vertices lie off its plane.
class FacePlanes {
 public:
  explicit FacePlanes(std::span<const BooleanFace> faces)
      : faces_(faces), planes_(faces.size()), spreads_(faces.size()) {}

  const std::optional<FacePlane>& at(std::size_t f) {
    std::optional<std::optional<FacePlane>>& slot = planes_.at(f);
    if (!slot) {
      const std::optional<geometry::Plane> p =
          faces_[f].surface_cell.with([](const geometry::Surface& s) { return geometry::surface_plane(s); });
      slot = p ? std::optional<FacePlane>(FacePlane{p->o, plane_unit_normal(*p)}) : std::nullopt;
    }
    return *slot;
  }

  // The farthest of the face's boundary vertices from its plane (0 where
  // the face is not planar).
  double spread(std::size_t f) {
    std::optional<double>& slot = spreads_.at(f);
    if (!slot) {
      slot = 0.0;
      if (const auto& plane = at(f)) {
        for (const GeometricWire& wire : faces_[f].boundaries) {
          for (const GeometricEdge& edge : wire.edges) {
            for (const topology::Vertex& v : edge.vertices) {
              slot = std::max(*slot, std::abs(core::dot(plane->n, v.point() - plane->o)));
            }
          }
        }
      }
    }
    return *slot;
  }

 private:
  std::span<const BooleanFace> faces_;
  std::vector<std::optional<std::optional<FacePlane>>> planes_;
  std::vector<std::optional<double>> spreads_;
};

// The point where the three planes meet, solved about x0 (the offsets
// from it are small where x0 lies near the point); none where they meet
// along a line or nearly.
std::optional<Point3> three_plane_point(const FacePlane& p, const FacePlane& q, const FacePlane& r, Point3 x0) {
  const Vector3 qr = core::cross(q.n, r.n);
  const Vector3 rp = core::cross(r.n, p.n);
  const Vector3 pq = core::cross(p.n, q.n);
  const double det = core::dot(p.n, qr);
  if (!(std::abs(det) > kLeastTripleProduct)) return std::nullopt;
  const double dp = core::dot(p.n, p.o - x0);
  const double dq = core::dot(q.n, q.o - x0);
  const double dr = core::dot(r.n, r.o - x0);
  const Point3 out = x0 + (qr * dp + rp * dq + pq * dr) / det;
  if (!(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z))) return std::nullopt;
  return out;
}

struct End {
  std::size_t pair = 0;
  std::size_t record = 0;
  bool back = false;
  Point3 p;
};

void move_end(IntersectionCurveRecord& r, bool back, Point3 to) {
  auto& leader = r.curve.leader.points;
  (back ? leader.back() : leader.front()) = to;
  if (!r.polyline.empty()) (back ? r.polyline.back() : r.polyline.front()) = to;
}

}  // namespace

void share_three_plane_ends(std::vector<std::vector<IntersectionCurveRecord>>& records,
                            std::span<const std::pair<std::size_t, std::size_t>> pairs,
                            std::span<const BooleanFace> faces_a, std::span<const BooleanFace> faces_b, double reach) {
  FacePlanes planes_a(faces_a);
  FacePlanes planes_b(faces_b);
  // The ends of the records of pairs of planar faces, and which of those
  // pairs cross at a small angle.
  std::vector<End> ends;
  std::vector<bool> tilted(pairs.size(), false);
  std::vector<double> sines(pairs.size(), 1.0);
  bool any_tilted = false;
  for (std::size_t k = 0; k < pairs.size() && k < records.size(); ++k) {
    if (records[k].empty()) continue;
    const auto& pa = planes_a.at(pairs[k].first);
    const auto& pb = planes_b.at(pairs[k].second);
    if (!pa || !pb) continue;
    sines[k] = core::magnitude(core::cross(pa->n, pb->n));
    tilted[k] = sines[k] < kThreePlaneSine;
    any_tilted = any_tilted || tilted[k];
    for (std::size_t r = 0; r < records[k].size(); ++r) {
      const auto& leader = records[k][r].curve.leader.points;
      if (leader.size() < 2) continue;
      ends.push_back({k, r, false, leader.front()});
      ends.push_back({k, r, true, leader.back()});
    }
  }
  if (!any_tilted) return;
  // Where each end goes: found on the ends as the jobs left them, then
  // moved (an end another end has moved keeps that move).
  std::vector<std::optional<Point3>> moved(ends.size());
  for (std::size_t t = 0; t < ends.size(); ++t) {
    const End& twin = ends[t];
    if (!tilted[twin.pair]) continue;
    const auto [a, b] = pairs[twin.pair];
    // The ends lie as far apart as the rounding of where the two faces
    // cross moves them: the coordinates' rounding over the sine of their
    // angle, 2.3e-4 for faces 1.1e-8 rad apart at coordinates of 1e4
    // (four tolerances were 1.9e-4 there).
    const double sine = sines[twin.pair];
    const double size = std::max({std::abs(twin.p.x), std::abs(twin.p.y), std::abs(twin.p.z), 1.0});
    const double rounding = kEndRounding * size / sine;
    const auto& plane_a = *planes_a.at(a);
    const auto& plane_b = *planes_b.at(b);
    std::optional<std::size_t> best;
    std::optional<Point3> best_point;
    double best_distance = 0.0;
    for (std::size_t o = 0; o < ends.size(); ++o) {
      const End& other = ends[o];
      if (other.pair == twin.pair) continue;
      const auto [a2, b2] = pairs[other.pair];
      // One face shared: the third is the other pair's other face.
      if ((a == a2) == (b == b2)) continue;
      const bool shares_a = a == a2;
      const auto& third = shares_a ? planes_b.at(b2) : planes_a.at(a2);
      const double d = core::distance(twin.p, other.p);
      if (best && !core::total_order_less(d, best_distance)) continue;
      // Each end is also placed no better than the vertices that bound it
      // lie on their planes: the pair's line ends where it leaves the third
      // face, the other's where it reaches the edge of the pair's face it
      // does not share, and a vertex a height h off its plane moves that
      // end by h over the sine at which the end's line crosses that plane.
      // A box's copy turned 2.1e-7 rad has faces whose corners lie 16 units
      // in the last place off their planes (7.3e-12 at coordinates of 3.6e3):
      // about a side crossing at 3.3e-8 rad the ends lay 2.6e-4 apart, beyond
      // the coordinates' rounding over the sine.
      const auto& shared = shares_a ? plane_a : plane_b;
      const double triple = std::abs(core::dot(plane_a.n, core::cross(plane_b.n, third->n)));
      const double spread_third = shares_a ? planes_b.spread(b2) : planes_a.spread(a2);
      const double spread_unshared = shares_a ? planes_b.spread(b) : planes_a.spread(a);
      const double placed =
          triple > 0.0
              ? (spread_third * sine + spread_unshared * core::magnitude(core::cross(shared.n, third->n))) / triple
              : 0.0;
      const double reach_here = std::max(reach, rounding + (std::isfinite(placed) ? placed : 0.0));
      if (!(d < reach_here)) continue;
      const std::optional<Point3> meet = three_plane_point(plane_a, plane_b, *third, twin.p);
      if (!meet || !(core::distance(*meet, twin.p) < reach_here) || !(core::distance(*meet, other.p) < reach_here)) {
        continue;
      }
      best = o;
      best_point = meet;
      best_distance = d;
    }
    if (!best) continue;
    if (!moved[t]) moved[t] = best_point;
    if (!moved[*best]) moved[*best] = best_point;
  }
  for (std::size_t e = 0; e < ends.size(); ++e) {
    if (moved[e]) move_end(records[ends[e].pair][ends[e].record], ends[e].back, *moved[e]);
  }
}

void share_unsure_ends(std::vector<std::vector<IntersectionCurveRecord>>& records,
                       std::span<const std::pair<std::size_t, std::size_t>> pairs) {
  struct Unsure {
    End end;
    double reach = 0.0;
  };
  std::vector<Unsure> unsure;
  std::vector<End> sure;
  for (std::size_t k = 0; k < pairs.size() && k < records.size(); ++k) {
    for (std::size_t r = 0; r < records[k].size(); ++r) {
      const IntersectionCurveRecord& record = records[k][r];
      const auto& leader = record.curve.leader.points;
      if (leader.size() < 2) continue;
      for (const bool back : {false, true}) {
        const End end{k, r, back, back ? leader.back() : leader.front()};
        const double reach = back ? record.back_reach : record.front_reach;
        if (reach > 0.0) {
          unsure.push_back({end, reach});
        } else {
          sure.push_back(end);
        }
      }
    }
  }
  // Found on the ends as the jobs left them (the well placed ones do not
  // move), then moved.
  std::vector<std::optional<Point3>> moved(unsure.size());
  for (std::size_t u = 0; u < unsure.size(); ++u) {
    const End& end = unsure[u].end;
    const auto [a, b] = pairs[end.pair];
    double nearest = unsure[u].reach;
    for (const End& other : sure) {
      const auto [a2, b2] = pairs[other.pair];
      if ((a == a2) == (b == b2)) continue;
      const double d = core::distance(end.p, other.p);
      if (!core::total_order_less(d, nearest)) continue;
      nearest = d;
      moved[u] = other.p;
    }
  }
  for (std::size_t u = 0; u < unsure.size(); ++u) {
    if (!moved[u]) continue;
    const End& end = unsure[u].end;
    move_end(records[end.pair][end.record], end.back, *moved[u]);
  }
}

}  // namespace lv::boolean
