#include "kernel/boolean/three_plane_ends.hpp"

#include <cmath>
#include <optional>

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

struct FacePlane {
  Point3 o;
  Vector3 n;  // unit
};

// The planes of an operand's faces, read once each as they are asked.
class FacePlanes {
 public:
  explicit FacePlanes(std::span<const BooleanFace> faces) : faces_(faces), planes_(faces.size()) {}

  const std::optional<FacePlane>& at(std::size_t f) {
    std::optional<std::optional<FacePlane>>& slot = planes_.at(f);
    if (!slot) {
      const std::optional<geometry::Plane> p =
          faces_[f].surface_cell.with([](const geometry::Surface& s) { return geometry::surface_plane(s); });
      slot = p ? std::optional<FacePlane>(FacePlane{p->o, plane_unit_normal(*p)}) : std::nullopt;
    }
    return *slot;
  }

 private:
  std::span<const BooleanFace> faces_;
  std::vector<std::optional<std::optional<FacePlane>>> planes_;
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
  bool any_tilted = false;
  for (std::size_t k = 0; k < pairs.size() && k < records.size(); ++k) {
    if (records[k].empty()) continue;
    const auto& pa = planes_a.at(pairs[k].first);
    const auto& pb = planes_b.at(pairs[k].second);
    if (!pa || !pb) continue;
    tilted[k] = core::magnitude(core::cross(pa->n, pb->n)) < kThreePlaneSine;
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
    std::optional<std::size_t> best;
    std::optional<Point3> best_point;
    double best_distance = 0.0;
    for (std::size_t o = 0; o < ends.size(); ++o) {
      const End& other = ends[o];
      if (other.pair == twin.pair) continue;
      const auto [a2, b2] = pairs[other.pair];
      // One face shared: the third is the other pair's other face.
      if ((a == a2) == (b == b2)) continue;
      const double d = core::distance(twin.p, other.p);
      if (!(d < reach) || (best && !core::total_order_less(d, best_distance))) continue;
      const auto& third = a == a2 ? planes_b.at(b2) : planes_a.at(a2);
      const std::optional<Point3> meet =
          three_plane_point(*planes_a.at(a), *planes_b.at(b), *third, twin.p);
      if (!meet || !(core::distance(*meet, twin.p) < reach) || !(core::distance(*meet, other.p) < reach)) continue;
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

}  // namespace lv::boolean
