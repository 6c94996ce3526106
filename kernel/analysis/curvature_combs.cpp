/*
 * Steps evenly along an edge's curve and turns its first two derivatives at each step into a
 * point, a principal normal and a curvature. The evaluator falls back to finite differences where
 * the analytic derivatives fail, and a step it still cannot evaluate is left out of the comb. The
 * body-level call resolves edge ids through the face table and builds the combs one after another
 * under the crash guard; the combs share no state.
 */
#include "kernel/analysis/curvature_combs.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/face_table.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/topology/body.hpp"

namespace lv::analysis {

namespace {

using core::Point3;
using core::Vector3;

}  // namespace

std::optional<CurvePointDerivatives> curve_point_derivatives(const geometry::Curve& curve, double t, double lo,
                                                             double hi) {
  const double h = std::abs(hi - lo) * kDifferenceStepFraction;
  const bool line = std::holds_alternative<geometry::Line>(curve);
  const auto ders = geometry::curve_ders(curve, line ? 1 : 2, t);
  CurvePointDerivatives out;
  out.point = core::to_point(ders.array[0]);
  out.first = ders.array[1];
  if (!core::all_finite(out.first) || !(core::magnitude2(out.first) > 0.0)) {
    // The window is cut to [lo, hi], so at t = lo the quotient is one-sided, from lo to lo + h. A
    // range of zero length divides by zero here, and the final test rejects the result.
    const double a = std::max(t - h, lo);
    const double b = std::min(t + h, hi);
    out.first = (geometry::curve_subs(curve, b) - geometry::curve_subs(curve, a)) / (b - a);
  }
  if (!line) {
    out.second = ders.array[2];
    if (!core::all_finite(out.second)) {
      const double b = std::min(t + h, hi - h);
      const double a = std::max(lo + h, t - h);
      const double s = (b - a) / 2.0;
      if (s > 0.0) {
        const double m = (a + b) / 2.0;
        const Point3 cm = geometry::curve_subs(curve, m);
        // Taking cm off each sample before adding keeps the sum to small differences; adding two
        // large coordinates first would lose digits.
        out.second = (geometry::curve_subs(curve, m + s) - cm + (geometry::curve_subs(curve, m - s) - cm)) / (s * s);
      } else {
        out.second = Vector3{};
      }
    }
  }
  const double len2 = core::magnitude2(out.first);
  // The negated comparison refuses NaN as well as zero; callers divide by this length.
  if (!core::all_finite(out.first) || !(len2 > 0.0) || !std::isfinite(out.point.x)) return std::nullopt;
  return out;
}

CurvatureComb curvature_comb(const geometry::Curve& curve, std::uint32_t edge_id, std::size_t samples) {
  const std::size_t n = std::max(samples, kMinCombSamples);
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  // A range may run downwards: the steps still go from t0 to t1, while lo and hi bound the
  // evaluator's difference windows.
  const double lo = std::min(t0, t1);
  const double hi = std::max(t0, t1);
  CurvatureComb comb;
  comb.edge_id = edge_id;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(n - 1);
    const auto d = curve_point_derivatives(curve, t, lo, hi);
    if (!d) continue;
    const double speed = core::magnitude(d->first);
    // For a circle of radius 5 over its angle the speed is 5 and the cross product 25, so 25 / 125
    // = 0.2 = 1/5.
    const double kappa = core::magnitude(core::cross(d->first, d->second)) / (speed * speed * speed);
    Vector3 normal{};
    if (kappa > kFlatCurvature) {
      const Vector3 tangent = d->first / speed;
      // Drops the part of the second derivative that only changes the speed along the curve,
      // leaving the direction it bends towards.
      const Vector3 across = d->second - tangent * core::dot(d->second, tangent);
      const double len2 = core::magnitude2(across);
      if (len2 > 0.0) normal = across / std::sqrt(len2);
    }
    comb.points.push_back(d->point);
    comb.normals.push_back(normal);
    comb.curvatures.push_back(std::isfinite(kappa) ? kappa : 0.0);
  }
  return comb;
}

std::expected<std::vector<CurvatureComb>, api::KernelError> edge_curvature_combs(const api::BodyHandle& body,
                                                                               std::span<const std::uint32_t> edge_ids,
                                                                               std::size_t samples) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kCurvatureCombsLabel, [&]() -> std::expected<std::vector<CurvatureComb>, api::KernelError> {
    const adapter::FaceTable table = adapter::face_lookup_table((*solid)->boundaries);
    std::vector<CurvatureComb> combs;
    combs.reserve(edge_ids.size());
    for (const std::uint32_t id : edge_ids) {
      // One bad id fails the whole call; combs already built are discarded.
      if (id >= table.edges.size()) {
        return std::unexpected(
            api::KernelError{fmt::format("no edge {}", id), std::nullopt, api::KernelErrorKind::NotFound});
      }
      // The curve as stored: the comb runs in the curve's own direction,
      // whatever the edge's orientation.
      combs.push_back(curvature_comb(table.edges[id].curve(), id, samples));
    }
    return combs;
  });
}

}  // namespace lv::analysis
