#include "kernel/geometry/conic_division.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/conic_span_turn.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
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

std::uint64_t circle_division_steps(double sweep, double tol) {
  const double alpha = std::acos(1.0 - std::min(tol, kMaxCircleTolerance));
  const auto k = core::saturating_cast<std::uint64_t>(sweep / (alpha + alpha));
  return std::min<std::uint64_t>(k, kMaxAngularSteps) + 1;
}

namespace {

// The parameters of circle_parameter_division, without its points.
std::vector<double> circle_division_parameters(std::pair<double, double> range, double tol) {
  require_division_tolerance(tol, ToleranceText::Exponent);
  const auto [t0, t1] = range;
  const std::uint64_t s = circle_division_steps(t1 - t0, tol);
  const double sd = static_cast<double>(s);
  std::vector<double> out;
  out.reserve(s + 1);
  for (std::uint64_t i = 0; i <= s; ++i) {
    const double f = static_cast<double>(i) / sd;
    out.push_back(i == s ? t1 : f * t1 + (1.0 - f) * t0);
  }
  return out;
}

}  // namespace

Division<core::Point3> circle_parameter_division(std::pair<double, double> range, double tol) {
  Division<core::Point3> out;
  out.parameters = circle_division_parameters(range, tol);
  out.points.reserve(out.parameters.size());
  for (const double t : out.parameters) out.points.push_back({std::cos(t), std::sin(t), 0.0});
  return out;
}

namespace {

// A piece [t0, t1] of a rational quadratic curve inside one knot interval
// that is an arc of a circle, of angle 2 half_sweep. With the piece's
// weights brought to the standard form (end weights equal: local parameter
// s' = s / (c (1 - s) + s), c = sqrt(w0 / w2)), the point at s' lies at the
// angle half_sweep + 2 atan((2 s' - 1) tan(half_sweep / 2)) from the
// piece's start.
struct ArcPiece {
  double t0 = 0.0;
  double t1 = 0.0;
  std::array<core::Vector4, 3> polygon;  // homogeneous, from the blossoms
  double half_sweep = 0.0;
  double tan_quarter = 0.0;  // tan(half_sweep / 2)
  double radius = 0.0;
  double weight_scale = 1.0;  // c

  // The local parameter s of the point `angle` from the piece's start.
  [[nodiscard]] double local_at(double angle) const {
    const double standard = 0.5 * (1.0 + std::tan(0.5 * (angle - half_sweep)) / tan_quarter);
    return weight_scale * standard / (weight_scale * standard + (1.0 - standard));
  }

  // The piece's point at local parameter s, from its Bezier polygon (the
  // curve's point at t0 + s (t1 - t0), to rounding).
  [[nodiscard]] core::Point3 point_at(double s) const {
    const double r = 1.0 - s;
    const core::Vector4 h = polygon[0] * (r * r) + polygon[1] * (2.0 * s * r) + polygon[2] * (s * s);
    return {h.x / h.w, h.y / h.w, h.z / h.w};
  }
};

// Share of the tolerance that a piece's departure from a true arc (unequal
// legs, a middle weight off the arc's) may move its points by: far below
// the chord tolerance, so that the arc's division holds it.
constexpr double kArcShapeShare = 1e-3;

// The arc of the piece [t0, t1], none when it is not one. The departure's
// reach is bounded by radius * mismatch * 4 / cos(half sweep), the middle
// point's move for a relative change of its weight or of a leg.
std::optional<ArcPiece> arc_piece(const NurbsCurve& curve, double t0, double t1, double tol) {
  const std::optional<std::array<core::Vector4, 3>> polygon = quadratic_span_polygon(curve, t0, t1);
  if (!polygon) return std::nullopt;
  const auto& [h0, h1, h2] = *polygon;
  const core::Point3 p0{h0.x / h0.w, h0.y / h0.w, h0.z / h0.w};
  const core::Point3 p1{h1.x / h1.w, h1.y / h1.w, h1.z / h1.w};
  const core::Point3 p2{h2.x / h2.w, h2.y / h2.w, h2.z / h2.w};
  const core::Vector3 chord = p2 - p0;
  const core::Vector3 leg = p1 - p0;
  const double chord_length = core::magnitude(chord);
  const double leg0 = core::magnitude(leg);
  const double leg1 = core::magnitude(p2 - p1);
  if (!(std::isfinite(chord_length) && std::isfinite(leg0) && std::isfinite(leg1) && chord_length > 0.0 &&
        leg0 > 0.0 && leg1 > 0.0)) {
    return std::nullopt;
  }
  const double half_sweep = std::atan2(core::magnitude(core::cross(chord, leg)), core::dot(chord, leg));
  if (!(half_sweep > 0.0 && half_sweep < core::kHalfPi)) return std::nullopt;
  const double cosine = std::cos(half_sweep);
  const double radius = chord_length / (2.0 * std::sin(half_sweep));
  const double mismatch =
      std::max(std::abs(leg0 - leg1) / (leg0 + leg1), std::abs(h1.w / std::sqrt(h0.w * h2.w) - cosine));
  if (!(radius * mismatch * 4.0 / cosine <= kArcShapeShare * tol)) return std::nullopt;
  return ArcPiece{t0, t1, *polygon, half_sweep, std::tan(0.5 * half_sweep), radius, std::sqrt(h0.w / h2.w)};
}

}  // namespace

std::optional<Division<core::Point3>> rational_circle_division(const NurbsCurve& curve, double t0, double t1,
                                                               double tol, double max_turn) {
  require_division_tolerance(tol, ToleranceText::Decimal);
  const std::size_t n = curve.control_points.size();
  const KnotVec& k = curve.knot_vec;
  if (n < 3 || k.size() != n + 3) return std::nullopt;  // degree 2: knots = points + 3
  if (!(t0 < t1 && k[2] <= t0 && t1 <= k[n])) return std::nullopt;
  if (!(max_turn > 0.0)) return std::nullopt;
  // The pieces and their steps first, so that a curve with any piece not an
  // arc, or one whose division would pass the adaptive division's split
  // budget (a tolerance tiny against the radius), costs no evaluation: the
  // adaptive division then gives its own answer.
  std::vector<std::pair<ArcPiece, std::uint64_t>> pieces;
  std::uint64_t total = 0;
  for (std::size_t j = 2; j < n; ++j) {
    const double a = std::max(t0, k[j]);
    const double b = std::min(t1, k[j + 1]);
    if (!(a < b)) continue;
    const std::optional<ArcPiece> arc = arc_piece(curve, a, b, tol);
    if (!arc) return std::nullopt;
    const double sweep = 2.0 * arc->half_sweep;
    const std::uint64_t by_turn = core::saturating_cast<std::uint64_t>(std::ceil(sweep / max_turn));
    const std::uint64_t steps =
        std::max(circle_division_steps(sweep, tol / arc->radius), std::min(by_turn, kMaxAngularSteps + 1));
    total += steps;
    if (total > kCurveSplitBudget) return std::nullopt;
    pieces.emplace_back(*arc, steps);
  }
  if (pieces.empty()) return std::nullopt;
  Division<core::Point3> out;
  out.parameters.reserve(total + 1);
  out.points.reserve(total + 1);
  out.parameters.push_back(t0);
  out.points.push_back(pieces.front().first.point_at(0.0));
  for (const auto& [arc, steps] : pieces) {
    const double sweep = 2.0 * arc.half_sweep;
    const double sd = static_cast<double>(steps);
    for (std::uint64_t i = 1; i <= steps; ++i) {
      const double s = i == steps ? 1.0 : arc.local_at(sweep * (static_cast<double>(i) / sd));
      out.parameters.push_back(i == steps ? arc.t1 : arc.t0 + s * (arc.t1 - arc.t0));
      out.points.push_back(arc.point_at(s));
    }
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
  // The grid reads the parameters alone: no circle point is evaluated.
  auto u = circle_division_parameters(u_range, tol_u);
  auto v = circle_division_parameters(v_range, tol_v);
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
