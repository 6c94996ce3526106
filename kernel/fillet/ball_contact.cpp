#include "kernel/fillet/ball_contact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/planar_loops.hpp"
#include "kernel/geometry/presearch_cache.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;
using geometry::SurfaceParameter;

// Newton cap of the contacts' first projection, and of the chains' root finders.
constexpr std::size_t kContactNewtonCap = 50;
constexpr std::size_t kChainNewtonCap = 100;
// Rounds of the contact solve, and the step, as a share of the station's
// distance from the origin and the radius, at which the contacts stand
// still up to rounding.
constexpr int kContactRounds = 100;
constexpr double kSettledShare = 4.0 * std::numeric_limits<double>::epsilon();
// The squared length below which two normals cancel in the clearance.
constexpr double kCancelledNormals2 = 1.0e-12;
// The iso-curve crossing: first step, steps, and the two acceptance bounds
// (lengths at a surface of unit size, taken at its own size below it).
constexpr double kIsoFirstStep = 0.001;
constexpr int kIsoSteps = 64;
constexpr double kIsoAccept = 1.0e-9;
constexpr double kIsoAcceptLast = 1.0e-6;

// The length a surface's distances are judged at: the largest side of its
// control points' box, at most 1. A surface of a part a thousandth the size
// is held as close to its size as the part is: 1e-9 off on a section 0.02
// long tilted the mitre's plane by 2e-8 and the part came out 1.3e-9 of its
// volume high.
double net_judging_length(const NurbsSurface& s) {
  std::vector<Point3> points;
  for (const auto& row : s.control_points) {
    for (const core::Vector4& c : row) points.push_back(Point3{c.x / c.w, c.y / c.w, c.z / c.w});
  }
  return geometry::loops_judging_length(geometry::points_extent(points));
}

// The evaluator of the generic point searches on a NURBS surface.
struct NurbsEval {
  const NurbsSurface& s;
  Point3 point(double u, double v) const { return geometry::nurbs_surface_subs(s, u, v); }
  geometry::SurfaceFirstDerivatives first(double u, double v) const { return nurbs_surface_first_partials(s, u, v); }
  geometry::SurfaceSecondDerivatives second(double u, double v) const {
    return geometry::nurbs_surface_second_ders(s, u, v);
  }
};

geometry::ParameterBox surface_box(const NurbsSurface& s) {
  const auto [u, v] = geometry::bspline_surface_parameter_range(s);
  return {u, v};
}

SurfaceParameter presearch(const NurbsSurface& s, Point3 p) {
  return geometry::nurbs_surface_presearch(s, p, geometry::bspline_surface_parameter_range(s));
}

std::optional<SurfaceParameter> newton(const NurbsSurface& s, Point3 p, SurfaceParameter start, std::size_t cap) {
  const auto found = geometry::nurbs_surface_foot_point_newton(s, p, start, cap);
  if (!found) return std::nullopt;
  return SurfaceParameter{found->u, found->v};
}

// A contact's start: the foot point from the presearch sample, else the point
// search from the same sample.
std::optional<SurfaceParameter> contact_start(const NurbsSurface& s, Point3 p, SurfaceParameter start) {
  if (const auto uv = newton(s, p, start, kContactNewtonCap)) return uv;
  return nurbs_surface_point_search(s, p, start, kContactPointSearchTrials);
}

// The cached parameters of an entry, or `fallback` computed on demand.
template <class Fallback>
SurfaceParameter cached_or(const ParameterCacheEntry& entry, const Fallback& fallback) {
  return entry.valid ? entry.uv : fallback();
}

core::Point2 to_point2(SurfaceParameter uv) { return {uv.first, uv.second}; }

}  // namespace

namespace {

// The contact solve from the two presearch samples (found on demand, surface 0
// first: the second presearch runs only when the first contact starts).
template <class Presearch0, class Presearch1>
BallContact solve_contact(Point3 station, Vector3 direction, const NurbsSurface& surface0,
                          const Presearch0& presearch0, const NurbsSurface& surface1, const Presearch1& presearch1,
                          bool flip, double radius) {
  auto uv0 = contact_start(surface0, station, presearch0());
  if (!uv0) return std::nullopt;
  auto uv1 = contact_start(surface1, station, presearch1());
  if (!uv1) return std::nullopt;
  // The contacts start at the station itself, not at the projected points.
  Point3 p0 = station;
  Point3 p1 = station;
  // The rounds close in on the contacts by a steady share each on curved
  // faces, so a contact taken at the first round within the kernel's
  // tolerance is that far off wherever the rounds happen to stand: its
  // error then follows the part's place and turn. The rounds go on until
  // the step no longer shrinks (or reaches the rounding of the station's
  // place), and the contact is the one of the smallest step.
  const double settled = kSettledShare * (core::magnitude(core::to_vector(station)) + std::abs(radius));
  BallContact best;
  double best_step = std::numeric_limits<double>::infinity();
  for (int round = 0; round < kContactRounds; ++round) {
    const Vector3 n0 = geometry::nurbs_surface_normal(surface0, uv0->first, uv0->second);
    const Vector3 n1 = geometry::nurbs_surface_normal(surface1, uv1->first, uv1->second);
    const Vector3 k = core::cross(n0, n1);
    const double k2 = core::dot(k, k);
    // Exactly zero only: tangent faces have no ball; a NaN goes on.
    if (k2 == 0.0) return std::nullopt;
    const double side = core::dot(k, direction);
    double offset = std::isnan(side) ? side : std::copysign(radius, side);
    if (flip) offset = -offset;
    // The centre on both offset tangent planes and in the section plane, by
    // Cramer's rule with the determinant |k|^2.
    const Point3 x = core::to_point((core::cross(n1, k) * (core::dot(n0, core::to_vector(p0)) - offset) +
                                     core::cross(k, n0) * (core::dot(n1, core::to_vector(p1)) - offset) +
                                     k * core::dot(k, core::to_vector(station))) /
                                    k2);
    const Point3 target0 = x + n0 * offset;
    const Point3 target1 = x + n1 * offset;
    if (core::near(target0, p0) && core::near(target1, p1)) {
      const double step = std::max(core::distance(target0, p0), core::distance(target1, p1));
      // A step no smaller than the best one is the rounding's: the contacts
      // stand still.
      if (!(step < best_step)) return best;
      const Vector3 to_station = station - x;
      best = FilletSection{x, p0, to_point2(*uv0), p1, to_point2(*uv1),
                           x + to_station * (radius / core::magnitude(to_station))};
      best_step = step;
      if (step <= settled) return best;
    }
    const auto t0 = nurbs_surface_track_point_in_fillet(surface0, p0, target0, *uv0);
    if (!t0) return best;
    p0 = t0->point;
    uv0 = t0->uv;
    const auto t1 = nurbs_surface_track_point_in_fillet(surface1, p1, target1, *uv1);
    if (!t1) return best;
    p1 = t1->point;
    uv1 = t1->uv;
  }
  return best;
}

}  // namespace

BallContact rolling_ball_contact(Point3 station, Vector3 direction, const NurbsSurface& surface0,
                                 const NurbsSurface& surface1, bool flip, double radius) {
  return solve_contact(
      station, direction, surface0, [&] { return geometry::nurbs_search_start(surface0, station, {}); }, surface1,
      [&] { return geometry::nurbs_search_start(surface1, station, {}); }, flip, radius);
}

BallContact rolling_ball_contact(Point3 station, Vector3 direction, const NurbsSurface& surface0,
                                 geometry::NetSearchStarts& starts0, const NurbsSurface& surface1,
                                 geometry::NetSearchStarts& starts1, bool flip, double radius) {
  return solve_contact(
      station, direction, surface0, [&] { return starts0(station); }, surface1, [&] { return starts1(station); },
      flip, radius);
}

std::optional<TrackedPoint> nurbs_surface_track_point_in_fillet(const NurbsSurface& surface, Point3 current,
                                                               Point3 target, SurfaceParameter uv) {
  const geometry::SurfaceFirstDerivatives d = nurbs_surface_first_partials(surface, uv.first, uv.second);
  const Vector3 delta = target - current;
  const double a11 = core::dot(d.su, d.su);
  const double a12 = core::dot(d.su, d.sv);
  const double a22 = core::dot(d.sv, d.sv);
  const double det = a11 * a22 - a12 * a12;
  if (det == 0.0) return std::nullopt;
  const double b1 = core::dot(d.su, delta);
  const double b2 = core::dot(d.sv, delta);
  const SurfaceParameter next{uv.first + (a22 * b1 - a12 * b2) / det, uv.second + (a11 * b2 - a12 * b1) / det};
  return TrackedPoint{geometry::nurbs_surface_subs(surface, next.first, next.second), next};
}

std::optional<SurfaceParameter> nurbs_surface_point_search(const NurbsSurface& surface, Point3 p,
                                                           SurfaceParameter start, std::size_t trials) {
  const NurbsEval eval{surface};
  // The Gauss-Newton stage answers only for a settled point on p; any other
  // outcome goes on to the bounded stage.
  if (const auto r = geometry::gauss_newton_point_search([&](double u, double v) { return eval.first(u, v); }, p,
                                                         start, trials)) {
    return *r;
  }
  return geometry::bounded_point_refinement(eval, p, start, surface_box(surface), trials);
}

std::optional<SurfaceParameter> nurbs_surface_search_parameter_in_fillet(const NurbsSurface& surface, Point3 p,
                                                                         const geometry::SurfaceHint& start) {
  return nurbs_surface_point_search(surface, p, start ? *start : presearch(surface, p), kContactPointSearchTrials);
}

std::optional<SurfaceParameter> nurbs_surface_search_parameter_with_start_in_fillet(const NurbsSurface& surface,
                                                                                    Point3 p,
                                                                                    SurfaceParameter start) {
  return nurbs_surface_point_search(surface, p, start, kStartedPointSearchTrials);
}

// ---- Root finders of the fillet chains ---------------------------------------------

std::optional<Clearance> offset_clearance_to_surface_in_fillet(const ClearanceRequest& request, double t) {
  const Point3 x = fillet_curve_subs(request.spine, t);
  const auto on = [&](const NurbsSurface& s, const ParameterCacheEntry& entry, Point3 p) {
    return newton(s, p, cached_or(entry, [&] { return presearch(s, p); }), kChainNewtonCap);
  };
  const auto uv_a = on(request.surface_a, request.cache_a, x);
  if (!uv_a) return std::nullopt;
  const auto uv_b = on(request.surface_b, request.cache_b, x);
  if (!uv_b) return std::nullopt;
  request.cache_a = {true, *uv_a};
  request.cache_b = {true, *uv_b};

  Vector3 m = geometry::nurbs_surface_normal(request.surface_a, uv_a->first, uv_a->second) +
              geometry::nurbs_surface_normal(request.surface_b, uv_b->first, uv_b->second);
  if (core::dot(m, request.direction) < 0.0) m = -m;
  const double m2 = core::dot(m, m);
  if (m2 < kCancelledNormals2) return std::nullopt;
  const Point3 y = x + m * (request.offset / std::sqrt(m2));

  const auto uv_g =
      newton(request.surface_g, y, cached_or(request.cache_g, [&] { return request.default_start_g; }), kChainNewtonCap);
  if (!uv_g) return std::nullopt;
  request.cache_g = {true, *uv_g};
  const Point3 pg = geometry::nurbs_surface_subs(request.surface_g, uv_g->first, uv_g->second);
  Vector3 ng = geometry::nurbs_surface_normal(request.surface_g, uv_g->first, uv_g->second);
  if (core::dot(ng, request.orientation) < 0.0) ng = -ng;
  return Clearance{*uv_g, y, pg, core::dot(y - pg, ng) - request.offset};
}

std::optional<double> iso_curve_surface_crossing_in_fillet(const NurbsSurface& surface_a,
                                                           const NurbsSurface& surface_b, ParameterCacheEntry& cache_b,
                                                           double u, double start_v) {
  const auto g = [&](double v) -> std::optional<double> {
    const Point3 x = geometry::nurbs_surface_subs(surface_a, u, v);
    const auto uv = newton(surface_b, x, cached_or(cache_b, [&] { return presearch(surface_b, x); }), kChainNewtonCap);
    if (!uv) return std::nullopt;
    cache_b = {true, *uv};
    const Point3 y = geometry::nurbs_surface_subs(surface_b, uv->first, uv->second);
    return core::dot(x - y, geometry::nurbs_surface_normal(surface_b, uv->first, uv->second));
  };
  const auto [v_min, v_max] = geometry::bspline_surface_parameter_range(surface_a).second;
  double v_prev = start_v;
  double v = v_prev + kIsoFirstStep * (v_max - v_min);
  auto g_prev = g(v_prev);
  if (!g_prev) return std::nullopt;
  auto g_v = g(v);
  if (!g_v) return std::nullopt;
  const double length = net_judging_length(surface_a);
  for (int step = 0; step < kIsoSteps; ++step) {
    if (std::abs(*g_v) < kIsoAccept * length) return v;
    if (std::abs(*g_v - *g_prev) < std::numeric_limits<double>::min()) return std::nullopt;
    const double v_new = v - *g_v * (v - v_prev) / (*g_v - *g_prev);
    const auto g_new = g(v_new);
    if (!g_new) return std::nullopt;
    v_prev = v;
    g_prev = g_v;
    v = v_new;
    g_v = g_new;
  }
  if (std::abs(*g_v) < kIsoAcceptLast * length) return v;
  return std::nullopt;
}

}  // namespace lv::fillet
