#include "kernel/io/step_export_curve.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::io {

namespace {

constexpr std::size_t kCurveDegree = 3;
// The written range of a stretch whose share of the curve's parameter
// stands within the knot tolerance, which no spline spans: this many knot
// tolerances.
constexpr double kShortStretchShare = 2.0;

// The parameters in (t0, t1) where the parameter-space curve is only
// piecewise smooth, ascending and distinct.
std::vector<double> stretch_breaks(const geometry::Curve2D& curve, double t0, double t1) {
  std::vector<double> out;
  const auto add = [&](double t) {
    if (t > t0 && t < t1) out.push_back(t);
  };
  std::visit(geometry::Overloaded{
                 [&](const geometry::Polyline2D& p) {
                   for (std::size_t i = 1; i + 1 < p.points.size(); ++i) add(static_cast<double>(i));
                 },
                 [&](const geometry::BsplineCurve<core::Point2>& b) {
                   for (const double k : b.knot_vec) add(k);
                 },
                 [&](const geometry::NurbsCurve2D& b) {
                   for (const double k : b.knot_vec) add(k);
                 },
                 [](const auto&) {},
             },
             static_cast<const geometry::Curve2D::variant&>(curve));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The cubic through the curve's points at n even steps of [a, b], over the
// written parameters [s0, s1]; none when the interpolation fails.
std::optional<geometry::BsplineCurve<core::Point3>> stretch_interpolant(const geometry::ParameterCurve& curve,
                                                                        double a, double b, double s0, double s1,
                                                                        std::size_t n) {
  std::vector<std::pair<double, core::Point3>> pairs;
  std::vector<double> params;
  pairs.reserve(n + 1);
  for (std::size_t k = 0; k <= n; ++k) {
    const double f = static_cast<double>(k) / static_cast<double>(n);
    const double s = k == n ? s1 : s0 + (s1 - s0) * f;
    pairs.emplace_back(s, geometry::parameter_curve_subs(curve, k == n ? b : a + (b - a) * f));
    params.push_back(s);
  }
  std::vector<double> knots(kCurveDegree + 1, s0);
  for (const double k : geometry::averaged_inner_knots(params, kCurveDegree)) knots.push_back(k);
  knots.insert(knots.end(), kCurveDegree + 1, s1);
  auto spline = geometry::bspline_curve_interpolate(geometry::KnotVec{std::move(knots)}, pairs);
  if (!spline) return std::nullopt;
  return std::move(*spline);
}

// The greatest distance of the interpolant from the curve half-way between
// its samples.
double stretch_deviation(const geometry::BsplineCurve<core::Point3>& spline, const geometry::ParameterCurve& curve,
                         double a, double b, double s0, double s1, std::size_t n) {
  const geometry::Curve as_curve{spline};
  double worst = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double f = (static_cast<double>(k) + 0.5) / static_cast<double>(n);
    const double d = core::distance(geometry::curve_subs(as_curve, s0 + (s1 - s0) * f),
                                    geometry::parameter_curve_subs(curve, a + (b - a) * f));
    if (!(d <= worst)) worst = d;  // a NaN distance wins
  }
  return worst;
}

// The written parameter of each stretch end, over [0, 1]. It runs with the
// curve's own, so that the spline's speed keeps on across the joints as the
// curve's does; but where a stretch's share stands within the knot tolerance
// (a parameter-space spline's knots 1e-7 apart, whose stretch bends as
// sharply as a corner), that stretch is written over kShortStretchShare
// tolerances and the whole again over [0, 1], the speed jumping at its
// joints (corners of the written spline already).
std::vector<double> written_ends(const std::vector<double>& ends, double t0, double t1) {
  const std::size_t stretches = ends.size() - 1;
  std::vector<double> out(ends.size());
  bool short_stretch = false;
  for (std::size_t i = 0; i < ends.size(); ++i) out[i] = i == 0 ? 0.0 : (ends[i] - t0) / (t1 - t0);
  out.back() = 1.0;
  for (std::size_t i = 0; i < stretches; ++i) {
    if (!(out[i + 1] - out[i] > geometry::kKnotTolerance)) short_stretch = true;
  }
  if (!short_stretch) return out;
  std::vector<double> lengths(stretches);
  double total = 0.0;
  for (std::size_t i = 0; i < stretches; ++i) {
    lengths[i] = std::fmax(out[i + 1] - out[i], kShortStretchShare * geometry::kKnotTolerance);
    total += lengths[i];
  }
  double reach = 0.0;
  for (std::size_t i = 0; i < stretches; ++i) {
    out[i] = reach / total;
    reach += lengths[i];
  }
  out.back() = 1.0;
  return out;
}

std::optional<geometry::NurbsCurve> interpolated(const geometry::ParameterCurve& curve, double t0, double t1,
                                                 double model_size) {
  std::vector<double> ends{t0};
  for (const double t : stretch_breaks(curve.curve, t0, t1)) ends.push_back(t);
  ends.push_back(t1);
  const std::size_t stretches = ends.size() - 1;
  const std::vector<double> written = written_ends(ends, t0, t1);
  // The curve's extent, from its points at the stretch ends.
  core::Point3 lo = geometry::parameter_curve_subs(curve, t0);
  core::Point3 hi = lo;
  for (const double t : ends) {
    const core::Point3 p = geometry::parameter_curve_subs(curve, t);
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  const double tolerance = kExportCurveTolerance * (core::distance(lo, hi) + step_fit_floor(model_size));
  std::vector<double> knots;
  std::vector<core::Vector4> points;
  for (std::size_t i = 0; i < stretches; ++i) {
    const double a = ends[i];
    const double b = ends[i + 1];
    const double s0 = written[i];
    const double s1 = written[i + 1];
    std::optional<geometry::BsplineCurve<core::Point3>> piece;
    for (std::size_t n = kExportCurveFirstPieces; n <= kExportCurveMostPieces; n *= 2) {
      auto candidate = stretch_interpolant(curve, a, b, s0, s1, n);
      if (!candidate) return std::nullopt;
      if (stretch_deviation(*candidate, curve, a, b, s0, s1, n) <= tolerance) {
        piece = std::move(candidate);
        break;
      }
    }
    if (!piece) return std::nullopt;
    // Stretches meet at a corner: the joint knot three times, the shared
    // point once.
    const auto& k = piece->knot_vec.knots;
    if (i == 0) knots.insert(knots.end(), kCurveDegree + 1, s0);
    knots.insert(knots.end(), k.begin() + static_cast<std::ptrdiff_t>(kCurveDegree + 1),
                 k.end() - static_cast<std::ptrdiff_t>(kCurveDegree + 1));
    knots.insert(knots.end(), i + 1 == stretches ? kCurveDegree + 1 : kCurveDegree, s1);
    for (std::size_t j = i == 0 ? 0 : 1; j < piece->control_points.size(); ++j) {
      points.push_back(core::to_homogeneous(piece->control_points[j]));
    }
  }
  auto out = geometry::bspline_curve_new(geometry::KnotVec{std::move(knots)}, std::move(points));
  if (!out) return std::nullopt;
  return std::move(*out);
}

// The curve in a plane's parameters mapped by the plane, point by point as
// the plane maps them (v (q - o) + (u (p - o) + o)), homogeneous points with
// their weight on o; none for a kind the plane does not carry exactly.
std::optional<geometry::Curve> on_plane(const geometry::Curve2D& curve, const geometry::Plane& plane) {
  const core::Vector3 du = plane.p - plane.o;
  const core::Vector3 dv = plane.q - plane.o;
  const auto mapped = [&](core::Point2 uv) {
    return core::to_point(dv * uv.y + (du * uv.x + core::to_vector(plane.o)));
  };
  const auto along = [&](core::Vector2 d) { return dv * d.y + du * d.x; };
  return std::visit(
      geometry::Overloaded{
          [&](const geometry::Line2D& l) -> std::optional<geometry::Curve> {
            return geometry::Line{mapped(l.p0), mapped(l.p1)};
          },
          [&](const geometry::Polyline2D& p) -> std::optional<geometry::Curve> {
            if (p.points.size() < 2) return std::nullopt;
            std::vector<double> knots{0.0};
            std::vector<core::Point3> points;
            for (std::size_t i = 0; i < p.points.size(); ++i) {
              knots.push_back(static_cast<double>(i));
              points.push_back(mapped(p.points[i]));
            }
            knots.push_back(knots.back());
            return geometry::BsplineCurve<core::Point3>{geometry::KnotVec{std::move(knots)}, std::move(points)};
          },
          [&](const geometry::BsplineCurve<core::Point2>& b) -> std::optional<geometry::Curve> {
            std::vector<core::Point3> points;
            points.reserve(b.control_points.size());
            for (const core::Point2& q : b.control_points) points.push_back(mapped(q));
            return geometry::BsplineCurve<core::Point3>{b.knot_vec, std::move(points)};
          },
          [&](const geometry::NurbsCurve2D& b) -> std::optional<geometry::Curve> {
            std::vector<core::Vector4> points;
            points.reserve(b.control_points.size());
            for (const core::Vector3& h : b.control_points) {
              const core::Vector3 x = dv * h.y + (du * h.x + core::to_vector(plane.o) * h.z);
              points.push_back({x.x, x.y, x.z, h.z});
            }
            return geometry::NurbsCurve{b.knot_vec, std::move(points)};
          },
          [&](const geometry::Conic2D& c) -> std::optional<geometry::Curve> {
            // The kernel's conic maps the unit one affinely: its centre the
            // translation, its axes the first two columns.
            if (c.entity.curve != geometry::UnitConic::Ellipse) return std::nullopt;
            const auto [s0, s1] = c.entity.range;
            if (!(s1 > s0 && (s1 - s0) / (core::kPi / 2) <= static_cast<double>(geometry::kMaxArcSegments))) {
              return std::nullopt;
            }
            const core::Matrix3& m = c.transform;
            const auto [alpha, beta] = c.orientation ? std::pair{s0, s1} : std::pair{s1, s0};
            return geometry::conic_arc_nurbs(mapped({m.z.x, m.z.y}), along({m.x.x, m.x.y}), along({m.y.x, m.y.y}),
                                             alpha, beta);
          },
      },
      static_cast<const geometry::Curve2D::variant&>(curve));
}

}  // namespace

std::optional<geometry::Curve> parameter_curve_exactly_in_space(const geometry::ParameterCurve& curve) {
  const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(*curve.surface));
  if (plane == nullptr) return std::nullopt;
  return on_plane(curve.curve, *plane);
}

geometry::NurbsCurve parameter_curve_for_step(const geometry::ParameterCurve& curve, double model_size) {
  const auto [t0, t1] = geometry::curve2d_range_tuple(curve.curve);
  if (std::isfinite(t0) && std::isfinite(t1) && t1 > t0) {
    if (auto spline = interpolated(curve, t0, t1, model_size)) return std::move(*spline);
  }
  return geometry::curve_to_nurbs_for_export(geometry::Curve{curve});
}

geometry::Curve curve_for_step_export(const geometry::Curve& curve, double model_size) {
  return std::visit(geometry::Overloaded{
                        [&](const geometry::ParameterCurve& p) -> geometry::Curve {
                          return parameter_curve_for_step(p, model_size);
                        },
                        [&](const geometry::IntersectionCurve& ic) -> geometry::Curve {
                          return geometry::IntersectionCurve{ic.surface0, ic.surface1,
                                                             curve_for_step_export(*ic.leader, model_size), std::nullopt,
                                                             std::nullopt};
                        },
                        [&](const auto&) { return curve; },
                    },
                    static_cast<const geometry::Curve::variant&>(curve));
}

}  // namespace lv::io
