#include "kernel/geometry/conic_division.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/processor.hpp"

namespace lv::geometry {

namespace {

// Tolerances above this count as it: every circle segment stays below
// 2 acos(0.2) of arc.
constexpr double kMaxCircleTolerance = 0.8;

core::Point3 hyperbola_point(double t) { return {std::cosh(t), std::sinh(t), 0.0}; }
core::Point3 parabola_point(double t) { return {t * t, t + t, 0.0}; }
core::Point2 hyperbola_point_2d(double t) { return {std::cosh(t), std::sinh(t)}; }
core::Point2 parabola_point_2d(double t) { return {t * t, t + t}; }

// The unit conic of `kind` over [t0, t1] in space.
Division<core::Point3> unit_conic_division(UnitConic kind, double t0, double t1, double tol) {
  switch (kind) {
    case UnitConic::Ellipse: return circle_parameter_division({t0, t1}, tol);
    case UnitConic::Hyperbola: return hyperbola_parameter_division({t0, t1}, tol);
    case UnitConic::Parabola: return parabola_parameter_division({t0, t1}, tol);
  }
  return {};
}

// A processor curve's range on its entity: backwards it is a + b - t.
std::pair<double, double> entity_range(bool orientation, std::pair<double, double> ab, double t0, double t1) {
  if (orientation) return {t0, t1};
  return {ab.first + ab.second - t1, ab.first + ab.second - t0};
}

template <class P>
void reverse_onto_processor(Division<P>& d, std::pair<double, double> ab) {
  for (double& t : d.parameters) t = ab.first + ab.second - t;
  std::reverse(d.parameters.begin(), d.parameters.end());
  std::reverse(d.points.begin(), d.points.end());
}

}  // namespace

Division<core::Point3> circle_parameter_division(std::pair<double, double> range, double tol) {
  require_division_tolerance(tol, ToleranceText::Exponent);
  const auto [t0, t1] = range;
  const double alpha = std::acos(1.0 - std::min(tol, kMaxCircleTolerance));
  const auto k = core::saturating_cast<std::uint64_t>((t1 - t0) / (alpha + alpha));
  const std::uint64_t s = std::min<std::uint64_t>(k, kMaxAngularSteps) + 1;
  const double sd = static_cast<double>(s);
  Division<core::Point3> out;
  out.parameters.reserve(s + 1);
  out.points.reserve(s + 1);
  for (std::uint64_t i = 0; i <= s; ++i) {
    const double f = static_cast<double>(i) / sd;
    const double t = i == s ? t1 : f * t1 + (1.0 - f) * t0;
    out.parameters.push_back(t);
    out.points.push_back({std::cos(t), std::sin(t), 0.0});
  }
  return out;
}

Division<core::Point3> hyperbola_parameter_division(std::pair<double, double> range, double tol) {
  return parameter_division<core::Point3>(hyperbola_point, range, tol);
}

Division<core::Point3> parabola_parameter_division(std::pair<double, double> range, double tol) {
  return parameter_division<core::Point3>(parabola_point, range, tol);
}

Division<core::Point2> hyperbola_parameter_division_2d(std::pair<double, double> range, double tol) {
  return parameter_division<core::Point2>(hyperbola_point_2d, range, tol);
}

Division<core::Point2> parabola_parameter_division_2d(std::pair<double, double> range, double tol) {
  return parameter_division<core::Point2>(parabola_point_2d, range, tol);
}

std::pair<std::vector<double>, std::vector<double>> torus_parameter_division(std::pair<double, double> u_range,
                                                                             std::pair<double, double> v_range,
                                                                             double large_radius,
                                                                             double small_radius, double tol) {
  // fmax skips NaN, so a NaN converted tolerance (a zero or NaN radius) is
  // raised to the floor as well and the division stays bounded.
  const double tol_u = std::fmax(tol / (large_radius + small_radius), kMinDivisionTolerance);
  const double tol_v = std::fmax(tol / small_radius, kMinDivisionTolerance);
  auto u = circle_parameter_division(u_range, tol_u).parameters;
  auto v = circle_parameter_division(v_range, tol_v).parameters;
  return {std::move(u), std::move(v)};
}

Division<core::Point2> conic2d_parameter_division(const Conic2D& conic, double t0, double t1, double tol) {
  const auto ab = conic.entity.range;
  const auto [s0, s1] = entity_range(conic.orientation, ab, t0, t1);
  const double entity_tol = processor_division_tolerance(conic.transform, tol);
  require_division_tolerance(entity_tol, ToleranceText::Decimal);
  Division<core::Point2> out;
  switch (conic.entity.curve) {
    case UnitConic::Ellipse: {
      auto d = circle_parameter_division({s0, s1}, entity_tol);
      out.parameters = std::move(d.parameters);
      out.points.reserve(d.points.size());
      for (const auto& p : d.points) out.points.push_back({p.x, p.y});
      break;
    }
    case UnitConic::Hyperbola: out = hyperbola_parameter_division_2d({s0, s1}, entity_tol); break;
    case UnitConic::Parabola: out = parabola_parameter_division_2d({s0, s1}, entity_tol); break;
  }
  const core::Matrix3& m = conic.transform;
  for (auto& p : out.points) {
    p = {p.x * m.x.x + p.y * m.y.x + m.z.x, p.x * m.x.y + p.y * m.y.y + m.z.y};
  }
  if (!conic.orientation) reverse_onto_processor(out, ab);
  return out;
}

Division<core::Point3> conic_parameter_division(const Processor<TrimmedCurve<UnitConic>>& conic, double t0, double t1,
                                                double tol) {
  const auto ab = conic.entity.range;
  const auto [s0, s1] = entity_range(conic.orientation, ab, t0, t1);
  const double entity_tol = processor_division_tolerance(conic.transform, tol);
  require_division_tolerance(entity_tol, ToleranceText::Decimal);
  Division<core::Point3> out = unit_conic_division(conic.entity.curve, s0, s1, entity_tol);
  for (auto& p : out.points) p = core::transform_point(conic.transform, p);
  if (!conic.orientation) reverse_onto_processor(out, ab);
  return out;
}

}  // namespace lv::geometry
