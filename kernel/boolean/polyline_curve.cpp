#include "kernel/boolean/polyline_curve.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::boolean {

namespace {

// A polyline cut snaps to the point before t within this fraction.
constexpr double kCutSnap = 1e-6;

}  // namespace

PolylineSummary polyline_summary(const PolylineCurve& curve) {
  PolylineSummary out;
  const auto& p = curve.points;
  if (p.empty()) return out;
  out.empty = false;
  out.front = p.front();
  out.back = p.back();
  out.lo = p.front();
  out.hi = p.front();
  out.boxed = true;
  for (const core::Point3& x : p) {
    if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z)) out.boxed = false;
    out.lo = {std::min(out.lo.x, x.x), std::min(out.lo.y, x.y), std::min(out.lo.z, x.z)};
    out.hi = {std::max(out.hi.x, x.x), std::max(out.hi.y, x.y), std::max(out.hi.z, x.z)};
  }
  return out;
}

PolylineCurve polyline_cut(PolylineCurve& curve, double t) {
  if (std::isnan(t)) throw core::KernelFault("polyline cut at a parameter that is not a number");
  auto& p = curve.points;
  const std::size_t n = p.size();
  PolylineCurve tail;
  if (t < 0.0) return tail;
  if (t + 1.0 > static_cast<double>(n)) {
    tail.points = std::move(p);
    p.clear();
    return tail;
  }
  // Here 0 <= t <= n - 1, so i <= n - 1 and, past the snap, i + 1 <= n - 1.
  const std::size_t i = detail::polyline_floor_index(t);
  const double f = t - static_cast<double>(i);
  // The snap is a distance as well: a cut a hair past the first point of a
  // long segment keeps its short piece.
  const double length = i + 1 < n ? core::magnitude(p[i + 1] - p[i]) : 0.0;
  if (std::abs(f) <= kCutSnap && std::abs(f) * length <= kCutSnap) {
    tail.points.assign(p.begin() + static_cast<std::ptrdiff_t>(i), p.end());
    p.resize(i + 1);
    return tail;
  }
  const core::Point3 x = polyline_point(curve, t);
  tail.points.reserve(n - i);
  tail.points.push_back(x);
  tail.points.insert(tail.points.end(), p.begin() + static_cast<std::ptrdiff_t>(i + 1), p.end());
  p.resize(i + 1);
  p.push_back(x);
  return tail;
}

}  // namespace lv::boolean
