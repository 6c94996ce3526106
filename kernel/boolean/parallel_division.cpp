/*
 * Divides a parameter interval of an intersection curve recursively, comparing the curve with the
 * chord at one test point per interval. Each leaf writes only its start, so neighbouring pieces
 * never repeat a shared point, and the entry function adds the final end. A spent counter travels
 * back as false and becomes an empty result, while cancellation leaves by exception.
 */
#include "kernel/boolean/parallel_division.hpp"

#include <cmath>

#include "kernel/core/fault.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

using Points = geometry::Division<core::Point3>;

struct ParallelDivision {
  const IntersectionCurve& curve;
  const IntersectionCurvePoints& points;
  std::atomic<std::uint64_t>& counter;
  const std::optional<cancel::CancelToken>& token;
  double tol;
  std::atomic<bool>* given_up;

  // Appends the division of [a, b] without its last entry, as the
  // sequential division does; false when the counter ran out.
  bool append(core::Point3 pa, core::Point3 pb, std::size_t depth, std::size_t fork, double a, double b,
              Points& out) const {
    // The test point's ratio comes from a hash of the chord's midpoint, so it depends on the end
    // points alone and not on which thread runs the branch.
    const core::Vector3 d = pb - pa;
    const double r = geometry::division_ratio(geometry::division_hash(pa + d * 0.5));
    const core::Point3 q = points.point(b * r + (1.0 - r) * a);
    const core::Vector3 e = (pa + d * r) - q;
    const double dev = (e.x * e.x + e.y * e.y) + e.z * e.z;
    const double m = leader_split(curve, a, b);
    // The negated comparisons also stop on a NaN split. A non-finite deviation ends in a leaf, not
    // a failure.
    if (!(m > a) || !std::isfinite(dev) || dev < tol * tol || !(b > m) || depth == 0) {
      out.parameters.push_back(a);
      out.points.push_back(pa);
      return true;
    }
    if (given_up != nullptr && given_up->load(std::memory_order_relaxed)) return false;
    // fetch_add returns the count before this split, so split 65,536 reads 65,535 and passes, and
    // the next one fails. Leaves returned earlier and cost nothing.
    if (counter.fetch_add(1, std::memory_order_relaxed) >= kParallelSplitLimit) {
      if (given_up != nullptr) given_up->store(true, std::memory_order_relaxed);
      return false;
    }
    if (token && token->is_cancelled()) throw core::Cancelled{};
    const core::Point3 pm = points.point(m);
    if (fork == 0) {
      return append(pa, pm, depth - 1, 0, a, m, out) && append(pm, pb, depth - 1, 0, m, b, out);
    }
    // The lower half is writing to out meanwhile, so the upper half needs its own lists; appending
    // them afterwards keeps parameters ascending.
    Points upper;
    const auto [lower_ok, upper_ok] = pool::join([&] { return append(pa, pm, depth - 1, fork - 1, a, m, out); },
                                                 [&] { return append(pm, pb, depth - 1, fork - 1, m, b, upper); });
    if (!lower_ok || !upper_ok) return false;
    out.parameters.insert(out.parameters.end(), upper.parameters.begin(), upper.parameters.end());
    out.points.insert(out.points.end(), upper.points.begin(), upper.points.end());
    return true;
  }
};

}  // namespace

std::optional<geometry::Division<core::Point3>> divide_intersection_curve_parallel(
    const IntersectionCurve& curve, core::Point3 p0, core::Point3 p1, std::size_t depth,
    std::atomic<std::uint64_t>& counter, std::size_t parallel_depth, double a, double b, double tol,
    const std::optional<cancel::CancelToken>& token, std::atomic<bool>* given_up) {
  Points out;
  // The points of every branch share the partials of the leader points.
  const IntersectionCurvePoints points(curve);
  const ParallelDivision division{curve, points, counter, token, tol, given_up};
  if (!division.append(p0, p1, depth, parallel_depth, a, b, out)) return std::nullopt;
  out.parameters.push_back(b);
  out.points.push_back(p1);
  return out;
}

}  // namespace lv::boolean
