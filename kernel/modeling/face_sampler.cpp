/*
 * Turns a face into lists of known parameter and point pairs, then uses them to start searches for
 * the face point nearest to a given point. face_sampler gathers the lists once, face_view lends
 * them out without copying, and face_point_parameters picks starts from them and hands each to
 * refine_face_parameters, which lowers the squared distance step by step. Parameters pass through
 * clamp_to_face_domain on the way, so the descent evaluates the surface only at clamped values.
 * face_surface_frame works apart from the search, on whatever parameters it is given.
 */
#include "kernel/modeling/face_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/face_boundary.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector3;

// Newton refinement: accepted steps, halvings per line search, the
// improvement below which it stops, and the squared distance that counts as
// a hit.
constexpr std::size_t kRefineSteps = 60;
// Step fractions run 1, 1/2, 1/4 and so on down to 2^-29, about 2e-9 of the proposed step.
constexpr std::size_t kLineSearchTries = 30;
constexpr double kRelativeImprovement = 1e-14;
// Squared like the other distances in the descent: 1e-26 stands for a distance of 1e-13.
constexpr double kHitDistance2 = 1e-26;
// A foot point: the residual's components along the unit tangents S_u/|S_u|
// and S_v/|S_v| are below this fraction of |p| + 1, so the point found lies
// that close to the true foot. Evaluation rounding keeps a converged
// residual from turning exactly normal; without this stop the descent would
// go on searching along directions that cannot improve.
constexpr double kStationary = 1e-10;
// A 2 x 2 system whose determinant is below this fraction of its diagonal
// product is singular.
constexpr double kSingular = 1e-14;
constexpr double kSamplerTiny = 1e-300;
// Iterations of the closed-form and of the general search.
constexpr std::size_t kClosedFormTrials = 30;
constexpr std::size_t kGeneralTrials = 50;
// Trials when projecting boundary samples onto the surface.
constexpr std::size_t kBoundaryTrials = 100;
// Regularity: a cross product below this fraction of the face scale is
// degenerate, and a normal needs a regularity above kNormalRegularity.
constexpr double kDegenerateCross = 1e-6;
constexpr double kNormalRegularity = 1e-9;
// Floor for the sampler's scale. With kDegenerateCross it keeps the cross product threshold at
// 1e-9 or more, even for a face whose boundary shrinks to a point.
constexpr double kMinScale = 1e-3;

// A periodic direction moves a value outside the range by whole periods
// into [lo, lo + period), which lies inside the range when the period is no
// wider than it.
double clamp_axis(double x, ParameterPair range, bool periodic, double period) {
  const auto [lo, hi] = range;
  // Covers NaN, infinities and an empty or reversed range, which std::clamp must not be given.
  if (!std::isfinite(x) || !(lo < hi)) return lo;
  if (periodic && (x < lo || x > hi)) {
    // With range [0, 10] and period 4, x = 11 becomes 3 and x = -1 becomes 3, while x = 9 stays 9
    // because it is already inside. With period 0 the turn is the width 10, so 11 becomes 1.
    const double turn = period > 0.0 && period <= hi - lo ? period : hi - lo;
    double r = std::fmod(x - lo, turn);
    // std::fmod keeps the sign of its first argument, so values below lo give a negative remainder
    // that needs one more turn.
    if (r < 0.0) r += turn;
    return std::min(lo + r, hi);
  }
  return std::clamp(x, lo, hi);
}

double distance2_at(const FaceView& face, ParameterPair uv, Point3 p) {
  return core::distance2(geometry::surface_subs(*face.surface, uv.first, uv.second), p);
}

// The parameters of the start nearest to p (the first among equals).
std::optional<ParameterPair> nearest_start(const FaceStarts& starts, Point3 p) {
  const std::size_t n = std::min(starts.parameters.size(), starts.points.size());
  std::optional<std::size_t> best;
  double best_d = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = core::distance2(starts.points[i], p);
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  if (!best) return std::nullopt;
  return starts.parameters[*best];
}

}  // namespace

std::optional<Vector3> surface_unit_normal(const geometry::Surface& surface, double u, double v) {
  const Vector3 n = geometry::surface_normal(surface, u, v);
  const double len = core::magnitude(n);
  // Written as a negated comparison so that a NaN length is refused along with zero.
  if (!(len > 0.0) || !std::isfinite(len)) return std::nullopt;
  return n / len;
}

FaceSampler face_sampler(const topology::Face& face) {
  FaceSampler s;
  s.surface = face.surface();
  s.orientation = face.orientation;
  const meshing::PeriodicAxis ua = meshing::periodic_axis(s.surface, meshing::ParamAxis::U);
  const meshing::PeriodicAxis va = meshing::periodic_axis(s.surface, meshing::ParamAxis::V);
  s.u_periodic = ua.periodic;
  s.v_periodic = va.periodic;
  // A plane's parameters run over the whole plane; its faces are not held
  // to the unit square its frame spans.
  if (!std::holds_alternative<geometry::Plane>(s.surface)) {
    if (const auto box = adapter::face_parameter_box(face)) {
      s.domain.bounded = true;
      s.domain.u_range = {box->ustart, box->uend};
      s.domain.v_range = {box->vstart, box->vend};
      // A periodic direction trades the face's box for the surface's own period, so that wrapping
      // by the domain's width moves by a full turn.
      if (ua.periodic && ua.bounded) s.domain.u_range = {ua.start, ua.end};
      if (va.periodic && va.bounded) s.domain.v_range = {va.start, va.end};
    }
  }
  if (s.domain.bounded) {
    for (std::size_t i = 0; i < kFaceSamplerGrid; ++i) {
      // Dividing by the count less one puts samples on both ends of the range: i = 0 gives the
      // lower bound and i = 8 the upper.
      const double u = s.domain.u_range.first + (s.domain.u_range.second - s.domain.u_range.first) *
                                                    static_cast<double>(i) / static_cast<double>(kFaceSamplerGrid - 1);
      for (std::size_t j = 0; j < kFaceSamplerGrid; ++j) {
        const double v = s.domain.v_range.first + (s.domain.v_range.second - s.domain.v_range.first) *
                                                      static_cast<double>(j) / static_cast<double>(kFaceSamplerGrid - 1);
        const Point3 p = geometry::surface_subs(s.surface, u, v);
        // Skipping before either push keeps the two lists parallel.
        if (!core::all_finite(p)) continue;
        s.grid_parameters.emplace_back(u, v);
        s.grid_points.push_back(p);
      }
    }
  }
  // Starting inverted lets the first finite point set both corners. If no point arrives, lo.x
  // stays above hi.x and the diagonal below is taken as 0.
  Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
  Point3 hi{-lo.x, -lo.y, -lo.z};
  for (const auto& wire : face.boundaries) {
    // The hint carries from sample to sample and across the edges of one wire, so each projection
    // starts near the last one that succeeded. It starts empty again for the next wire.
    geometry::SurfaceHint hint;
    for (const auto& edge : wire.edges) {
      const geometry::Curve curve = edge.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (std::size_t k = 0; k < kFaceSamplerEdgeSamples; ++k) {
        // The divisor is the full count, so the curve's end is left out: on [0, 1] the samples are
        // 0, 0.125 and so on up to 0.875.
        const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kFaceSamplerEdgeSamples);
        const Point3 p = geometry::curve_subs(curve, t);
        if (!core::all_finite(p)) continue;
        // The box grows before the projection is tried, so a sample that cannot be projected still
        // counts towards the scale.
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        auto uv = geometry::surface_search_nearest_parameter(s.surface, p, hint, kBoundaryTrials);
        // A poor hint can make the search fail, so it is tried once more without one before the
        // sample is dropped.
        if (!uv) uv = geometry::surface_search_nearest_parameter(s.surface, p, std::nullopt, kBoundaryTrials);
        if (!uv) continue;
        hint = uv;
        s.boundary_parameters.push_back(*uv);
        s.boundary_points.push_back(p);
      }
    }
  }
  const double diagonal = lo.x <= hi.x ? core::distance(lo, hi) : 0.0;
  s.scale = std::max(diagonal, kMinScale);
  return s;
}

// The periods are left at 0, so clamp_axis wraps by the domain's width. The view points into the
// sampler, which must outlive it and keep its lists unchanged meanwhile.
FaceView face_view(const FaceSampler& face) {
  FaceView view;
  view.surface = &face.surface;
  view.domain = face.domain;
  view.u_periodic = face.u_periodic;
  view.v_periodic = face.v_periodic;
  view.orientation = face.orientation;
  view.scale = face.scale;
  view.first = FaceStarts{face.grid_parameters, face.grid_points};
  view.second = FaceStarts{face.boundary_parameters, face.boundary_points};
  return view;
}

ParameterPair clamp_to_face_domain(const FaceView& face, ParameterPair uv) {
  if (!face.domain.bounded) return uv;
  return {clamp_axis(uv.first, face.domain.u_range, face.u_periodic, face.u_period),
          clamp_axis(uv.second, face.domain.v_range, face.v_periodic, face.v_period)};
}

std::optional<std::pair<double, ParameterPair>> refine_face_parameters(const FaceView& face, Point3 p,
                                                                       ParameterPair start) {
  ParameterPair uv = clamp_to_face_domain(face, start);
  // The start's distance from the derivatives' own point, which the first
  // step needs anyway.
  geometry::SurfaceSecondDerivatives ders = geometry::surface_second_ders(*face.surface, uv.first, uv.second);
  // d is a squared distance throughout the loop; the root is taken only on return.
  double d = core::distance2(ders.point, p);
  if (!std::isfinite(d)) return std::nullopt;
  for (std::size_t step = 0; step < kRefineSteps; ++step) {
    if (step > 0) ders = geometry::surface_second_ders(*face.surface, uv.first, uv.second);
    const Vector3 r = ders.point - p;
    // Leaving the loop here still returns the last accepted parameters and their distance.
    if (!core::all_finite(ders.point) || !core::all_finite(ders.su) || !core::all_finite(ders.sv)) break;
    // gu and gv are half the gradient of the squared distance; both vanish where the residual is
    // normal to the surface.
    const double gu = core::dot(ders.su, r);
    const double gv = core::dot(ders.sv, r);
    const double e = core::dot(ders.su, ders.su);
    const double f = core::dot(ders.su, ders.sv);
    const double g = core::dot(ders.sv, ders.sv);
    const double reach = kStationary * (core::magnitude(core::to_vector(p)) + 1.0);
    // The component along the unit tangent is gu / sqrt(e). Comparing squares avoids that
    // division, and a vanishing derivative passes instead of dividing by zero.
    if (gu * gu <= reach * reach * e && gv * gv <= reach * reach * g) break;
    // Half the Hessian of the squared distance: the first fundamental form plus the curvature
    // terms, which are left out when a second derivative is not finite.
    double huu = e;
    double huv = f;
    double hvv = g;
    if (core::all_finite(ders.suu) && core::all_finite(ders.suv) && core::all_finite(ders.svv)) {
      huu += core::dot(ders.suu, r);
      huv += core::dot(ders.suv, r);
      hvv += core::dot(ders.svv, r);
    }
    double du = 0.0;
    double dv = 0.0;
    const double det = huu * hvv - huv * huv;
    const double det_first = e * g - f * f;
    // A positive huu and determinant mean the matrix is positive definite, so the Newton step
    // points downhill. With huu = 4, hvv = 1, huv = 0, gu = 2 and gv = 1, the determinant is 4 and
    // the step is (-0.5, -1).
    if (huu > 0.0 && det > std::max(huu * hvv, kSamplerTiny) * kSingular) {
      du = -(hvv * gu - huv * gv) / det;
      dv = -(huu * gv - huv * gu) / det;
    } else if (e > 0.0 && det_first > std::max(e * g, kSamplerTiny) * kSingular) {
      du = -(g * gu - f * gv) / det_first;
      dv = -(e * gv - f * gu) / det_first;
    } else {
      // With dependent tangents only the gradient direction is left. The step has length d / |g|,
      // which may be far too long and relies on the halving below.
      const double g2 = std::max(gu * gu + gv * gv, kSamplerTiny);
      du = -d * gu / g2;
      dv = -d * gv / g2;
    }
    double lambda = 1.0;
    std::optional<std::pair<ParameterPair, double>> accepted;
    for (std::size_t tries = 0; tries < kLineSearchTries; ++tries) {
      // Clamping each trial, not just the final result, means the distance compared belongs to
      // parameters that can really be returned.
      const ParameterPair trial = clamp_to_face_domain(face, {uv.first + lambda * du, uv.second + lambda * dv});
      const double dt = distance2_at(face, trial, p);
      // Demanding a strict decrease keeps the result from ending farther from p than the clamped
      // start.
      if (std::isfinite(dt) && dt < d) {
        accepted = {{trial, dt}};
        break;
      }
      lambda *= 0.5;
    }
    if (!accepted) break;
    const auto [trial, dt] = *accepted;
    // Has to be worked out before d is overwritten. The step is kept even when the gain is too
    // small to go on.
    const bool improving = d - dt > kRelativeImprovement * d;
    uv = trial;
    d = dt;
    if (dt <= kHitDistance2 || !improving) break;
  }
  return std::pair{std::sqrt(d), uv};
}

std::optional<ParameterPair> face_point_parameters(const FaceView& face, Point3 p, std::optional<ParameterPair> hint,
                                                   double tolerance) {
  const geometry::Surface& surface = *face.surface;
  const bool closed_form = std::holds_alternative<geometry::Plane>(surface) ||
                           std::holds_alternative<geometry::SphericalSurface>(surface) ||
                           std::holds_alternative<geometry::ToroidalSurface>(surface);
  if (closed_form) {
    // An answer here is returned without testing it against the tolerance; a failed search falls
    // through to the general path.
    if (const auto uv = geometry::surface_search_parameter(surface, p, hint, kClosedFormTrials)) {
      return clamp_to_face_domain(face, *uv);
    }
  }
  std::optional<std::pair<double, ParameterPair>> best;
  const auto consider = [&](const std::optional<std::pair<double, ParameterPair>>& r) {
    // The strict comparison keeps the earlier candidate on a tie, so the order of the calls below
    // decides between equal distances.
    if (r && std::isfinite(r->first) && (!best || r->first < best->first)) best = r;
  };
  if (hint) {
    const auto r = refine_face_parameters(face, p, *hint);
    // A hint that ends within tolerance settles the matter without trying the lists, so following
    // a path of nearby points stays on one branch and costs one refinement.
    if (r && std::isfinite(r->first) && r->first <= tolerance) return r->second;
    if (r && std::isfinite(r->first)) best = r;
  }
  const std::optional<ParameterPair> first = nearest_start(face.first, p);
  if (first) consider(refine_face_parameters(face, p, *first));
  const std::optional<ParameterPair> second = nearest_start(face.second, p);
  if (second) consider(refine_face_parameters(face, p, *second));
  if (best && best->first <= tolerance) return best->second;
  // The general search runs only when no refinement came within tolerance. Its result is refined
  // too, so it competes on the same measure.
  geometry::SurfaceHint start = hint ? hint : (first ? first : second);
  if (const auto uv = geometry::surface_search_parameter(surface, p, start, kGeneralTrials)) {
    consider(refine_face_parameters(face, p, *uv));
  }
  // This may lie farther than the tolerance from p, so callers must check the distance. The
  // unrefined starts after it serve only when no candidate had a finite distance.
  if (best) return best->second;
  if (first) return first;
  return second;
}

std::optional<SurfaceFrame> face_surface_frame(const FaceView& face, ParameterPair uv) {
  const auto [u, v] = uv;
  const geometry::SurfaceSecondDerivatives d = geometry::surface_second_ders(*face.surface, u, v);
  if (!core::all_finite(d.su) || !core::all_finite(d.sv) || !core::all_finite(d.suu) || !core::all_finite(d.suv) || !core::all_finite(d.svv)) return std::nullopt;
  SurfaceFrame frame;
  frame.du = d.su;
  frame.dv = d.sv;
  frame.e = core::dot(d.su, d.su);
  frame.f = core::dot(d.su, d.sv);
  frame.g = core::dot(d.sv, d.sv);
  const Vector3 w = core::cross(d.su, d.sv);
  const double wl = core::magnitude(w);
  // This is the sine of the angle between the tangents: 1 when perpendicular, 0 when parallel.
  // Separate roots avoid overflow in e * g.
  frame.regularity = frame.e > 0.0 && frame.g > 0.0 ? wl / (std::sqrt(frame.e) * std::sqrt(frame.g)) : 0.0;
  // For a scale of 100, a cross product shorter than 1e-4 counts as degenerate. Zero regularity
  // also sends the normal to the fallback below.
  if (face.scale > 0.0 && wl < kDegenerateCross * face.scale) frame.regularity = 0.0;
  Vector3 normal;
  if (frame.regularity > kNormalRegularity) {
    normal = w / wl;
  } else {
    const auto fallback = surface_unit_normal(*face.surface, u, v);
    if (!fallback) return std::nullopt;
    normal = *fallback;
  }
  // Flipped before l, m and n are formed, so their signs follow the face's orientation and not the
  // surface's.
  if (!face.orientation) normal = -normal;
  frame.normal = normal;
  frame.point = d.point;
  // The minus sign makes bending away from the normal positive. On a sphere of radius 2 with
  // outward normal, a great circle measured by angle has S_uu = -2 normal, so l = 2, e = 4 and l /
  // e = 1/2, the curvature.
  frame.l = -core::dot(d.suu, normal);
  frame.m = -core::dot(d.suv, normal);
  frame.n = -core::dot(d.svv, normal);
  return frame;
}

}  // namespace lv::modeling
