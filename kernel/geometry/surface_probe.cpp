#include "kernel/geometry/surface_probe.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

namespace {

// A partial derivative has vanished below this squared length.
constexpr double kVanishedDerivative2 = 1e-24;
// Partials are parallel when |Su x Sv| is at most this fraction of |Su| |Sv|.
constexpr double kParallelFraction = 1e-7;
// A normal is usable when finite and longer (squared) than this.
constexpr double kUsableNormal2 = 0.25;
// Nudge step as a fraction of a bounded range, or absolute for an unbounded one.
constexpr double kNudgeFraction = 1e-4;
constexpr std::array<double, 3> kRingScales = {1.0, 10.0, 100.0};
// Six offsets: no offset moves v alone.
constexpr std::array<std::array<double, 2>, 6> kRingOffsets = {
    {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {1, 0}, {-1, 0}}};
constexpr double kMinNormalSum = 1e-9;

constexpr std::size_t kProbeTrials = 100;
constexpr double kProbeValidNormal2 = 0.5;
constexpr double kAgreeDistanceFactor = 10.0;
// Nine nines, deliberately without an absolute value: opposite normals disagree.
constexpr double kAgreeCosine = 0.999999999;
constexpr double kTangentSurfaces = 1e-6;

bool usable(core::Vector3 n) { return core::all_finite(n) && core::magnitude2(n) > kUsableNormal2; }

// The nudge step and clamping interval of one parameter.
struct Nudge {
  double step = kNudgeFraction;
  bool bounded = false;
  double lo = 0.0;
  double hi = 0.0;

  [[nodiscard]] double apply(double x) const {
    if (!bounded) return x;
    // Written without std::clamp so that a reversed range is no undefined behaviour.
    return x < lo ? lo : (x > hi ? hi : x);
  }
};

Nudge nudge_of(const ParameterRange& r) {
  using K = ParameterBound::Kind;
  if (r.first.kind == K::Unbounded || r.second.kind == K::Unbounded) return {};
  return {kNudgeFraction * (r.second.value - r.first.value), true, r.first.value, r.second.value};
}

// surface_normal_in_adapter from the kind's normal n and the partials at (u, v).
std::optional<core::Vector3> normal_from_partials(const Surface& surface, double u, double v, const core::Vector3& n,
                                                  const core::Vector3& su, const core::Vector3& sv) {
  const double su2 = core::magnitude2(su);
  const double sv2 = core::magnitude2(sv);
  // A comparison with NaN is false, so NaN alone never makes a point irregular.
  const bool irregular = sv2 < kVanishedDerivative2 || su2 < kVanishedDerivative2 ||
                         core::magnitude(core::cross(su, sv)) <= kParallelFraction * std::sqrt(su2) * std::sqrt(sv2);
  if (!irregular && usable(n)) return n / core::magnitude(n);

  const auto [ur, vr] = surface_parameter_range_in_geometry(surface);
  const Nudge nu = nudge_of(ur);
  const Nudge nv = nudge_of(vr);
  for (const double scale : kRingScales) {
    core::Vector3 sum{0.0, 0.0, 0.0};
    for (const auto& [a, b] : kRingOffsets) {
      const double u1 = nu.apply(u + a * nu.step * scale);
      const double v1 = nv.apply(v + b * nv.step * scale);
      const core::Vector3 m = surface_normal(surface, u1, v1);
      if (usable(m)) sum += m / core::magnitude(m);
    }
    const double len = core::magnitude(sum);
    if (len > kMinNormalSum) return sum / len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<core::Vector3> surface_normal_in_adapter(const Surface& surface, double u, double v) {
  const auto sample = surface_point_normal_in_adapter(surface, u, v);
  if (!sample) return std::nullopt;
  return sample->second;
}

std::optional<std::pair<core::Point3, core::Vector3>> surface_point_normal_in_adapter(const Surface& surface, double u,
                                                                                      double v) {
  return surface_point_normal_from_ders(surface, u, v, surface_first_ders(surface, u, v));
}

std::optional<std::pair<core::Point3, core::Vector3>> surface_point_normal_from_ders(const Surface& surface, double u,
                                                                                     double v,
                                                                                     const SurfaceFirstDerivatives& d) {
  // The point and both partials of one evaluation; a NURBS surface's normal
  // is their cross product, as surface_normal forms it.
  const auto* nurbs = std::get_if<NurbsSurface>(&surface);
  const core::Vector3 n =
      nurbs != nullptr ? nurbs_surface_normal_from(*nurbs, u, v, d.su, d.sv) : surface_normal(surface, u, v);
  const auto unit = normal_from_partials(surface, u, v, n, d.su, d.sv);
  if (!unit) return std::nullopt;
  return std::pair{d.point, *unit};
}

std::optional<SurfacePointNormal> surface_normal_at_point(const Surface& surface, core::Point3 p) {
  const auto uv = surface_search_nearest_parameter(surface, p, std::nullopt, kProbeTrials);
  if (!uv) return std::nullopt;
  return SurfacePointNormal{uv->first, uv->second, surface_normal(surface, uv->first, uv->second)};
}

std::optional<core::Vector3> face_normal_at_point(core::Point3 p, const Surface& surface, bool orientation) {
  const auto probe = orientation ? surface_normal_at_point(surface, p)
                                 : surface_normal_at_point(surface_inverted(surface), p);
  if (!probe) return std::nullopt;
  // A degenerate normal has a NaN length and fails the test.
  if (!(core::magnitude2(probe->normal) > kProbeValidNormal2)) return std::nullopt;
  return probe->normal;
}

bool surfaces_agree_at_sample(const Curve& curve, std::pair<double, double> range, const Surface& a,
                              const Surface& b, double tol, std::size_t k, bool place_poles) {
  const auto [t0, t1] = range;
  const double t = t0 + static_cast<double>(k) * (t1 - t0) * 0.25;
  const core::Point3 p = curve_subs(curve, t);
  // Both searches run before either result is looked at. Where the foot
  // point search finds nothing, the point inversion places the point when
  // asked to.
  const auto placed = [&](const Surface& s) {
    auto found = surface_search_nearest_parameter(s, p, std::nullopt, kProbeTrials);
    if (!found && place_poles) found = surface_search_parameter(s, p, std::nullopt, kProbeTrials);
    return found;
  };
  const auto on_a = placed(a);
  const auto on_b = placed(b);
  if (!on_a || !on_b) return false;
  const core::Point3 q = surface_subs(a, on_a->first, on_a->second);
  if (core::distance(p, q) > kAgreeDistanceFactor * tol) return false;
  const core::Vector3 na = surface_normal(a, on_a->first, on_a->second);
  const core::Vector3 nb = surface_normal(b, on_b->first, on_b->second);
  return core::dot(na, nb) > kAgreeCosine;
}

core::Vector3 edge_curve_tangent(const Curve& curve, double t, double h) {
  const auto* ic = std::get_if<IntersectionCurve>(&static_cast<const Curve::variant&>(curve));
  if (ic == nullptr) return curve_der(curve, t);
  const auto [t0, t1] = curve_range_tuple(curve);
  const double lo = std::max(t - h, t0);
  const double hi = std::min(t + h, t1);
  const core::Vector3 diff = (curve_subs(curve, hi) - curve_subs(curve, lo)) / (hi - lo);
  const core::Point3 p = curve_subs(curve, t);
  const auto n0 = surface_normal_at_point(*ic->surface0, p);
  const auto n1 = surface_normal_at_point(*ic->surface1, p);
  if (!n0 || !n1) return diff;
  const core::Vector3 d = core::cross(n0->normal, n1->normal);
  const double len = core::magnitude(d);
  // NaN passes on deliberately: a degenerate normal gives a NaN tangent the
  // caller rejects.
  if (len < kTangentSurfaces) return diff;
  const core::Vector3 dir = d / len;
  return dir * core::dot(dir, diff);
}

}  // namespace lv::geometry
