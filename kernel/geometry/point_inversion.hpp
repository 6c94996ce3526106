#pragma once
// Point inversion on surfaces: the parameters (u, v) at which a surface
// passes through a given point. Unlike the nearest-parameter search, every
// answer is checked: the surface point at the result must reproduce the
// point within 1e-6 in each coordinate (the plane and the sphere test the
// distance from the plane and from the centre instead). A point off the
// surface gets no result, never an error.
//
// The Gauss-Newton phase and the bounded Levenberg-Marquardt refinement are
// written once over an evaluator so that other surface families (imported
// geometry, the fillet engine's surfaces) reuse them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <expected>
#include <limits>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// A parameter rectangle [u.first, u.second] x [v.first, v.second].
struct ParameterBox {
  SurfaceParameter u;
  SurfaceParameter v;
};

enum class GaussNewtonFailure {
  // The normal matrix has a zero determinant.
  Singular,
  // The steps settled at a point that is not the given one.
  OffSurface,
  // The steps were used up.
  NoConvergence,
};

// Where a search placed a point: the parameters, and the surface's point and
// partials there as the search's evaluator gave them.
struct PlacedParameter {
  SurfaceParameter parameter;
  SurfaceFirstDerivatives ders;
};

// Gauss-Newton on |S - p|^2 from start, at most trials + 1 steps, unclamped.
// first(u, v) returns SurfaceFirstDerivatives. A settled step (each change at
// most 1e-6) is the result only when its point reproduces p; the evaluation
// that checked it comes with it. A caller that holds first(start) already
// (the answer of a search just before, which starts this one) passes it as
// at_start, and the first step takes it instead of evaluating again.
template <class FirstEval>
[[nodiscard]] std::expected<PlacedParameter, GaussNewtonFailure> gauss_newton_point_placement(
    const FirstEval& first, core::Point3 p, SurfaceParameter start, std::size_t trials,
    const SurfaceFirstDerivatives* at_start = nullptr) {
  double u = start.first;
  double v = start.second;
  for (std::size_t step = 0;; ++step) {
    const SurfaceFirstDerivatives d = step == 0 && at_start != nullptr ? *at_start : first(u, v);
    const core::Vector3 r = d.point - p;
    const double a11 = core::dot(d.su, d.su);
    const double a12 = core::dot(d.su, d.sv);
    const double a22 = core::dot(d.sv, d.sv);
    const double g = a11 * a22 - a12 * a12;
    // Exactly zero only; a NaN runs on until the steps are used up.
    if (g == 0.0) return std::unexpected(GaussNewtonFailure::Singular);
    const double gu = core::dot(d.su, r);
    const double gv = core::dot(d.sv, r);
    const double du = (a22 * gu - a12 * gv) / g;
    const double dv = (a11 * gv - a12 * gu) / g;
    const double u1 = u - du;
    const double v1 = v - dv;
    if (std::abs(du) <= kSearchTolerance && std::abs(dv) <= kSearchTolerance) {
      const SurfaceFirstDerivatives at = first(u1, v1);
      if (core::near(at.point, p)) return PlacedParameter{{u1, v1}, at};
      return std::unexpected(GaussNewtonFailure::OffSurface);
    }
    u = u1;
    v = v1;
    if (step == trials) break;
  }
  return std::unexpected(GaussNewtonFailure::NoConvergence);
}

// The same answer without the evaluation at it.
template <class FirstEval>
[[nodiscard]] std::expected<SurfaceParameter, GaussNewtonFailure> gauss_newton_point_search(
    const FirstEval& first, core::Point3 p, SurfaceParameter start, std::size_t trials) {
  const auto placed = gauss_newton_point_placement(first, p, start, trials);
  if (!placed) return std::unexpected(placed.error());
  return placed->parameter;
}

// Constants of the bounded refinement.
inline constexpr double kRefinementInitialDamping = 1e-3;
inline constexpr double kRefinementMaxDamping = 1e16;
inline constexpr double kRefinementMinDamping = 1e-12;
inline constexpr double kRefinementStepScale = 1e-14;
inline constexpr double kRefinementFloorScale = 1e-12;
inline constexpr double kRefinementSaddleScale = 1e-12;
inline constexpr double kRefinementAxisHuv = 1e-300;
inline constexpr int kRefinementEscapeHalvings = 60;
inline constexpr std::size_t kRefinementBudgetFactor = 4;

// What the bounded refinement answers once it has stopped: only a point that
// reproduces p (point inversion), or the minimiser it stopped at, on the
// surface or not (a nearest-point search).
enum class RefinementAnswer { OnSurface, Minimiser };

// A bounded, damped minimisation of |S - p|^2 inside the box from start
// (clamped into it), with an escape from saddle points along the direction
// of negative curvature; at most 4 max(trials, 1) iterations. The evaluator
// has point(u, v) -> Point3, first(u, v) -> SurfaceFirstDerivatives and
// second(u, v) -> SurfaceSecondDerivatives. With OnSurface the result must
// reproduce p; with Minimiser it is the parameter pair the descent stopped
// at. Either way a non-finite start, box, distance or derivative, or the
// iterations used up, gives none.
template <class Eval>
[[nodiscard]] std::optional<SurfaceParameter> bounded_point_refinement(
    const Eval& eval, core::Point3 p, SurfaceParameter start, ParameterBox box, std::size_t trials,
    RefinementAnswer answer = RefinementAnswer::OnSurface) {
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  const auto [umin, umax] = box.u;
  const auto [vmin, vmax] = box.v;
  const auto finite = [](double x) { return std::isfinite(x); };
  if (!finite(umin) || !finite(umax) || !finite(vmin) || !finite(vmax) || !finite(start.first) ||
      !finite(start.second) || umax < umin || vmax < vmin) {
    return std::nullopt;
  }
  const auto clamp_box = [&](double u, double v) {
    return SurfaceParameter{std::clamp(u, umin, umax), std::clamp(v, vmin, vmax)};
  };
  const auto dist2 = [&](SurfaceParameter x) { return core::distance2(eval.point(x.first, x.second), p); };
  SurfaceParameter x = clamp_box(start.first, start.second);
  double f = dist2(x);
  if (!finite(f)) return std::nullopt;
  const std::size_t budget = trials > std::numeric_limits<std::size_t>::max() / kRefinementBudgetFactor
                                 ? std::numeric_limits<std::size_t>::max()
                                 : kRefinementBudgetFactor * std::max<std::size_t>(trials, 1);
  const double tu = (std::max(std::abs(umin), std::abs(umax)) + 1.0) * kRefinementStepScale;
  const double tv = (std::max(std::abs(vmin), std::abs(vmax)) + 1.0) * kRefinementStepScale;
  const double span = std::max({umax - umin, vmax - vmin, kMinNormal});
  const auto small_move = [&](SurfaceParameter a, SurfaceParameter b) {
    return std::abs(a.first - b.first) <= tu && std::abs(a.second - b.second) <= tv;
  };
  double lambda = kRefinementInitialDamping;
  std::size_t iterations = 0;
  while (f != 0.0) {
    const SurfaceFirstDerivatives d = eval.first(x.first, x.second);
    const core::Vector3 r = d.point - p;
    const double gu = core::dot(d.su, r);
    const double gv = core::dot(d.sv, r);
    const double a11 = core::dot(d.su, d.su);
    const double a12 = core::dot(d.su, d.sv);
    const double a22 = core::dot(d.sv, d.sv);
    if (!finite(a11) || !finite(a12) || !finite(a22) || !finite(gu) || !finite(gv)) return std::nullopt;

    // Damped steps until one lowers the distance (then on to the next
    // iteration) or the point stops moving (then the saddle test).
    const double floor = std::max({a11, a22, kMinNormal}) * kRefinementFloorScale;
    const double duu = std::max(a11, floor);
    const double dvv = std::max(a22, floor);
    bool next_iteration = false;
    while (lambda <= kRefinementMaxDamping) {
      const double a = a11 + lambda * duu;
      const double dd = a22 + lambda * dvv;
      const double det = a * dd - a12 * a12;
      if (!(det > 0.0) || !finite(det)) {
        lambda *= 4.0;
        continue;
      }
      double su = -(dd * gu - a12 * gv) / det;
      double sv = -(a * gv - a12 * gu) / det;
      const bool block_u = (x.first <= umin && su < 0.0) || (x.first >= umax && su > 0.0);
      const bool block_v = (x.second <= vmin && sv < 0.0) || (x.second >= vmax && sv > 0.0);
      if (block_u && block_v) {
        su = 0.0;
        sv = 0.0;
      } else if (block_u) {
        su = 0.0;
        sv = -gv / dd;
      } else if (block_v) {
        su = -gu / a;
        sv = 0.0;
      }
      const SurfaceParameter tried = clamp_box(x.first + su, x.second + sv);
      const double ft = dist2(tried);
      if (ft < f) {
        const bool settled = small_move(tried, x);
        x = tried;
        f = ft;
        lambda = std::max(lambda / 3.0, kRefinementMinDamping);
        next_iteration = !settled;
        break;
      }
      if (small_move(tried, x)) break;
      lambda *= 4.0;
    }

    if (!next_iteration) {
      // Saddle test at x: a minimum of the distance ends the search.
      const SurfaceSecondDerivatives s = eval.second(x.first, x.second);
      const core::Vector3 rs = s.point - p;
      const double huu = core::dot(s.su, s.su) + core::dot(rs, s.suu);
      const double huv = core::dot(s.su, s.sv) + core::dot(rs, s.suv);
      const double hvv = core::dot(s.sv, s.sv) + core::dot(rs, s.svv);
      if (!finite(huu) || !finite(huv) || !finite(hvv)) break;
      const double half = (huu - hvv) / 2.0;
      const double lmin = (huu + hvv) / 2.0 - std::sqrt(half * half + huv * huv);
      if (lmin >= -kRefinementSaddleScale * std::max({std::abs(huu), std::abs(hvv), std::abs(huv), kMinNormal})) {
        break;
      }
      // Escape along the direction of negative curvature, halving the step.
      double eu = 0.0;
      double ev = 0.0;
      if (std::abs(huv) > kRefinementAxisHuv) {
        eu = lmin - hvv;
        ev = huv;
      } else if (huu <= hvv) {
        eu = 1.0;
      } else {
        ev = 1.0;
      }
      const double elen = std::sqrt(eu * eu + ev * ev);
      eu /= elen;
      ev /= elen;
      bool escaped = false;
      double step = span;
      for (int k = 0; k < kRefinementEscapeHalvings && !escaped; ++k, step *= 0.5) {
        for (const double sign : {1.0, -1.0}) {
          const SurfaceParameter tried = clamp_box(x.first + sign * step * eu, x.second + sign * step * ev);
          const double ft = dist2(tried);
          if (ft < f && (tried.first != x.first || tried.second != x.second)) {
            x = tried;
            f = ft;
            lambda = kRefinementInitialDamping;
            escaped = true;
            break;
          }
        }
      }
      if (!escaped) break;
    }
    ++iterations;
    if (iterations >= budget) return std::nullopt;
  }
  if (answer == RefinementAnswer::Minimiser || core::near(eval.point(x.first, x.second), p)) return x;
  return std::nullopt;
}

// ---- Per kind ---------------------------------------------------------------------

// The closed forms in the entity's own frame and order; the hint is read in
// the entity's order.
[[nodiscard]] std::optional<SurfaceParameter> sphere_search_parameter(const Sphere& sphere, core::Point3 local,
                                                                     const SurfaceHint& hint);
[[nodiscard]] std::optional<SurfaceParameter> torus_search_parameter_on_surface(const Torus& torus,
                                                                               core::Point3 local,
                                                                               const SurfaceHint& hint);
// The one-parameter search along the revolved curve, in its frame and order.
[[nodiscard]] std::optional<SurfaceParameter> revolved_curve_search_parameter(const RevolvedCurve& entity,
                                                                            core::Point3 local,
                                                                            const SurfaceHint& hint,
                                                                            std::size_t trials);

// The same on the placed surface of revolution: p through the inverse
// transform, the hint and the result in the surface's order (entity_hint).
[[nodiscard]] std::optional<SurfaceParameter> revolution_search_parameter(const RevolutionSurface& surface,
                                                                        core::Point3 p, const SurfaceHint& hint,
                                                                        std::size_t trials);

// The parameters at which the surface passes through p, by kind; callers
// pass 100 trials.
[[nodiscard]] std::optional<SurfaceParameter> surface_search_parameter(const Surface& surface, core::Point3 p,
                                                                     const SurfaceHint& hint, std::size_t trials);

// The same answer with surface_first_ders at it, bit for bit. On a spline
// net the Gauss-Newton phase's own check evaluated it already; a caller that
// needs the partials where the point lands (a face's parameter box) takes
// them from here instead of evaluating again.
[[nodiscard]] std::optional<PlacedParameter> surface_search_placement(const Surface& surface, core::Point3 p,
                                                                      const SurfaceHint& hint, std::size_t trials);
// The same with a placement on this surface as the hint: the answer of
// surface_search_placement(surface, p, from.parameter, trials), bit for bit.
// On a spline net the Gauss-Newton phase's first step takes from.ders
// instead of evaluating them again (a chain of boundary samples, each
// search starting where the one before landed).
[[nodiscard]] std::optional<PlacedParameter> surface_search_placement(const Surface& surface, core::Point3 p,
                                                                      const PlacedParameter& from,
                                                                      std::size_t trials);

// Inversions of successive points on one surface, each typically hinted by
// the answer before (a polyline carried into the surface's parameters).
// search() answers what surface_search_parameter answers, bit for bit; on a
// spline net, when the hint is the chain's last answer (the same bits), the
// search starts from that placement and takes its partials for the first
// Gauss-Newton step. The chain holds a reference to the surface.
class SurfaceSearchChain {
 public:
  explicit SurfaceSearchChain(const Surface& surface);
  [[nodiscard]] std::optional<SurfaceParameter> search(core::Point3 p, const SurfaceHint& hint, std::size_t trials);

 private:
  const Surface& surface_;
  bool net_ = false;
  std::optional<PlacedParameter> last_;
};

}  // namespace lv::geometry
