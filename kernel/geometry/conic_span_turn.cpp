#include "kernel/geometry/conic_span_turn.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lv::geometry {
namespace {

// Legs shorter than this share of the polygon's size lose too many digits
// to their points' rounding for their angle to be read.
constexpr double kLeastConicLegShare = 1e-9;

core::Vector4 conic_blend(const core::Vector4& a, const core::Vector4& b, double wa, double wb, double span) {
  return (a * wa + b * wb) / span;
}

core::Point3 conic_point(const core::Vector4& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

}  // namespace

std::optional<std::array<core::Vector4, 3>> quadratic_span_polygon(const NurbsCurve& curve, double t0, double t1) {
  const std::size_t n = curve.control_points.size();
  const KnotVec& k = curve.knot_vec;
  if (n < 3 || k.size() != n + 3) return std::nullopt;  // degree 2: knots = points + 3
  if (!(t0 < t1)) return std::nullopt;
  // The knot interval [k_j, k_j+1] holding the span, 2 <= j < n.
  std::size_t j = 2;
  while (j + 1 < n && !(t0 < k[j + 1])) ++j;
  if (!(k[j] <= t0 && t1 <= k[j + 1] && k[j] < k[j + 1])) return std::nullopt;
  const core::Vector4& p0 = curve.control_points[j - 2];
  const core::Vector4& p1 = curve.control_points[j - 1];
  const core::Vector4& p2 = curve.control_points[j];
  if (!(p0.w > 0.0 && p1.w > 0.0 && p2.w > 0.0)) return std::nullopt;
  const double a = k[j - 1];
  const double b = k[j];
  const double c = k[j + 1];
  const double d = k[j + 2];
  // The blossom b(x, y) of the interval: b(k_j, x) and b(k_j+1, x) along
  // their control legs, then between them in y.
  const core::Vector4 lower0 = conic_blend(p0, p1, c - t0, t0 - a, c - a);
  const core::Vector4 upper0 = conic_blend(p1, p2, d - t0, t0 - b, d - b);
  const core::Vector4 lower1 = conic_blend(p0, p1, c - t1, t1 - a, c - a);
  const core::Vector4 upper1 = conic_blend(p1, p2, d - t1, t1 - b, d - b);
  return std::array<core::Vector4, 3>{conic_blend(lower0, upper0, c - t0, t0 - b, c - b),
                                      conic_blend(lower0, upper0, c - t1, t1 - b, c - b),
                                      conic_blend(lower1, upper1, c - t1, t1 - b, c - b)};
}

std::optional<double> conic_span_turn_cosine(const NurbsCurve& curve, double t0, double t1) {
  const std::optional<std::array<core::Vector4, 3>> polygon = quadratic_span_polygon(curve, t0, t1);
  if (!polygon) return std::nullopt;
  const core::Point3 s0 = conic_point((*polygon)[0]);
  const core::Point3 s1 = conic_point((*polygon)[1]);
  const core::Point3 s2 = conic_point((*polygon)[2]);
  const core::Vector3 e1 = s1 - s0;
  const core::Vector3 e2 = s2 - s1;
  const double l1 = core::magnitude2(e1);
  const double l2 = core::magnitude2(e2);
  const double size = std::max({core::magnitude2(core::to_vector(s0)), core::magnitude2(core::to_vector(s1)),
                                core::magnitude2(core::to_vector(s2))});
  const double least = kLeastConicLegShare * kLeastConicLegShare * size;
  if (!(std::isfinite(size) && l1 > least && l2 > least)) return std::nullopt;
  return std::clamp(core::dot(e1, e2) / std::sqrt(l1 * l2), -1.0, 1.0);
}

}  // namespace lv::geometry
