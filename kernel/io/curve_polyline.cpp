#include "kernel/io/curve_polyline.hpp"

#include <chrono>
#include <cmath>
#include <string_view>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_geometry_eq.hpp"
#include "kernel/io/step_intersection.hpp"
#include "kernel/io/step_surface_eval.hpp"

namespace lv::io {

namespace {

using core::Point2;
using core::Point3;
using geometry::Division;
using geometry::Overloaded;
namespace sg = step_geometry;

// The event word of the converted curves' division trace.
constexpr std::string_view kTraceEvent = "curve_division";

bool tolerance_accepted(double tol) { return !(tol < kMinCurveDivisionTolerance) && !std::isnan(tol); }

// The vertex division of a polyline: t0, the whole numbers after trunc(t0)
// up to trunc(t1), then t1, with the vertices at the whole numbers. A whole
// t1 is listed twice (as a vertex and as the end), a whole t0 once.
template <class P, class PointAt>
std::optional<Division<P>> vertex_division(std::span<const P> vertices, double t0, double t1, const PointAt& point_at) {
  const auto a = core::saturating_cast<std::int64_t>(t0);
  const auto b = core::saturating_cast<std::int64_t>(t1);
  Division<P> out;
  // b > a rather than b >= a + 1: a may be the largest integer.
  const bool inner = b > a;
  if (inner) {
    // Whole-number vertices outside the polyline: the range lies outside it.
    if (a + 1 < 0 || static_cast<std::uint64_t>(b) >= vertices.size()) return std::nullopt;
  }
  const std::size_t count = inner ? static_cast<std::size_t>(b - a) + 2 : 2;
  out.parameters.reserve(count);
  out.points.reserve(count);
  out.parameters.push_back(t0);
  if (inner) {
    for (std::int64_t k = a + 1; k <= b; ++k) out.parameters.push_back(static_cast<double>(k));
  }
  out.parameters.push_back(t1);
  out.points.push_back(point_at(t0));
  if (inner) extend_polyline_points(out.points, vertices, a + 1, b);
  out.points.push_back(point_at(t1));
  return out;
}

// Whether a conic's transform decomposes and the tolerance in its unit frame
// (divided by the transform's scale) is accepted.
template <class M>
bool unit_frame_tolerance_accepted(const M& transform, double tol) {
  const auto scale = geometry::transform_scale(transform);
  return scale && tolerance_accepted(tol / *scale);
}

// A backward conic maps its parameters twice (t to r0 + r1 - t and back),
// which can move the ends by a rounding; they are set to t0 and t1 so that
// a division always runs exactly from the range's start to its end.
template <class P>
Division<P> with_exact_ends(Division<P> d, double t0, double t1) {
  d.parameters.front() = t0;
  d.parameters.back() = t1;
  return d;
}

// The division of a curve that holds no other curve. The guarded form
// answers none for a tolerance it cannot divide with; the stopping form
// leaves that to the kernel's divisions, which stop the operation (lines and
// polylines accept any tolerance in both).
enum class OnSmallTolerance { Decline, Stop };

std::optional<Division<Point3>> divide_plain(const sg::Curve& curve, double t0, double t1, double tol,
                                             OnSmallTolerance mode) {
  const bool guarded = mode == OnSmallTolerance::Decline;
  if (const auto* conic = std::get_if<sg::Conic>(&curve)) {
    if (guarded) return step_conic_parameter_division(*conic, t0, t1, tol);
    return with_exact_ends(geometry::conic_parameter_division(*conic, t0, t1, tol), t0, t1);
  }
  if (guarded && !tolerance_accepted(tol)) return std::nullopt;
  return std::visit(
      Overloaded{
          [&](const sg::Line&) -> std::optional<Division<Point3>> {
            return Division<Point3>{{t0, t1}, {curve_subs_in_step(curve, t0), curve_subs_in_step(curve, t1)}};
          },
          [&](const sg::Polyline& p) {
            auto d = vertex_division<Point3>(p.points, t0, t1, [&](double t) { return curve_subs_in_step(curve, t); });
            if (!d && !guarded) throw core::KernelFault("polyline division range outside the polyline");
            return d;
          },
          [&](const sg::BsplineCurve& c) -> std::optional<Division<Point3>> {
            return geometry::bspline_parameter_division(c, {t0, t1}, tol);
          },
          [&](const sg::StepParameterCurve& c) -> std::optional<Division<Point3>> {
            return step_parameter_curve_division(*c.curve, *c.surface, t0, t1, tol);
          },
          [&](const sg::NurbsCurve& c) -> std::optional<Division<Point3>> {
            return geometry::nurbs_parameter_division(c, {t0, t1}, tol);
          },
          [&](const auto&) -> std::optional<Division<Point3>> {
            throw core::KernelFault("a curve holding another reached the plain division");
          },
      },
      static_cast<const sg::Curve::variant&>(curve));
}

std::optional<Division<Point3>> traced_division(const sg::Curve& curve, double t0, double t1, double tol,
                                                OnSmallTolerance mode) {
  // The chain of held curves is walked in a loop (a file can nest surface
  // curves deeply); each level reads the switch and the clock at its own
  // entry and writes its line after the levels it holds, as nested calls
  // would.
  struct Level {
    const sg::Curve* curve;
    bool trace;
    std::chrono::steady_clock::time_point start;
  };
  std::vector<Level> chain;
  for (const sg::Curve* c = &curve; c != nullptr; c = sg::held_curve(*c)) {
    const bool trace = geometry::curve_division_trace_on();
    chain.push_back({c, trace, trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{}});
  }
  std::optional<Division<Point3>> result = divide_plain(*chain.back().curve, t0, t1, tol, mode);
  const std::size_t points = result ? result->points.size() : 0;
  for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
    if (level->trace) {
      geometry::write_curve_division_trace(kTraceEvent, sg::curve_kind_name(*level->curve), points, tol,
                                           level->start);
    }
  }
  return result;
}

}  // namespace

std::optional<Division<Point3>> divide_curve_traced(const sg::Curve& curve, double t0, double t1, double tol) {
  return traced_division(curve, t0, t1, tol, OnSmallTolerance::Decline);
}

Division<Point3> curve_parameter_division_in_step(const sg::Curve& curve, double t0, double t1, double tol) {
  auto d = traced_division(curve, t0, t1, tol, OnSmallTolerance::Stop);
  if (!d) throw core::KernelFault("curve division gave no points");
  return std::move(*d);
}

Division<Point3> step_parameter_curve_division(const geometry::Curve2D& curve, const sg::Surface& surface, double t0,
                                               double t1, double tol) {
  geometry::require_division_tolerance(tol, geometry::ToleranceText::Decimal);
  return geometry::parameter_division<Point3>(
      [&](double t) {
        const Point2 uv = geometry::curve2d_subs(curve, t);
        return step_surface_subs(surface, uv.x, uv.y);
      },
      {t0, t1}, tol);
}

std::optional<Division<Point3>> step_conic_parameter_division(const sg::Conic& conic, double t0, double t1,
                                                              double tol) {
  if (!unit_frame_tolerance_accepted(conic.transform, tol)) return std::nullopt;
  return with_exact_ends(geometry::conic_parameter_division(conic, t0, t1, tol), t0, t1);
}

std::optional<Division<Point2>> curve2d_parameter_division(const geometry::Curve2D& curve, double t0, double t1,
                                                           double tol) {
  if (const auto* conic = std::get_if<geometry::Conic2D>(&curve)) {
    if (!unit_frame_tolerance_accepted(conic->transform, tol)) return std::nullopt;
    return with_exact_ends(geometry::conic2d_parameter_division(*conic, t0, t1, tol), t0, t1);
  }
  if (!tolerance_accepted(tol)) return std::nullopt;
  const auto point_at = [&](double t) { return geometry::curve2d_subs(curve, t); };
  return std::visit(
      Overloaded{
          [&](const geometry::Line2D&) -> std::optional<Division<Point2>> {
            return Division<Point2>{{t0, t1}, {point_at(t0), point_at(t1)}};
          },
          [&](const geometry::Polyline2D& p) {
            return vertex_division<Point2>(p.points, t0, t1, point_at);
          },
          [&](const geometry::BsplineCurve<Point2>& c) -> std::optional<Division<Point2>> {
            return geometry::bspline_parameter_division(c, {t0, t1}, tol);
          },
          [&](const geometry::NurbsCurve2D& c) -> std::optional<Division<Point2>> {
            return geometry::nurbs_parameter_division(c, {t0, t1}, tol);
          },
          [&](const geometry::Conic2D&) -> std::optional<Division<Point2>> { return std::nullopt; },
      },
      static_cast<const geometry::Curve2D::variant&>(curve));
}

IntersectionCurveFaceUv::IntersectionCurveFaceUv(const sg::IntersectionCurve& curve, const sg::Surface& face_surface,
                                                 std::span<const double> parameters)
    : curve_(&curve), face_surface_(&face_surface), parameters_(parameters) {}

std::optional<Point2> IntersectionCurveFaceUv::next() {
  if (failed_ || index_ >= parameters_.size()) return std::nullopt;
  const double t = parameters_[index_++];
  const sg::Curve& leader = *curve_->leader;
  const Point3 p = curve_subs_in_step(leader, t);
  const core::Vector3 tangent = curve_derivatives_n(leader, 1, t).array[1];
  auto found = intersection_curve_point_in_step(*curve_->surface0, *curve_->surface1, p, tangent,
                                                geometry::kIntersectionTrials);
  if (!found) {
    found = intersection_curve_search_nearest_parameter_in_step(*curve_->surface0, *curve_->surface1, p,
                                                                geometry::kIntersectionTrials);
  }
  if (found) {
    if (surface_eq(*curve_->surface0, *face_surface_)) return Point2{found->uv0.first, found->uv0.second};
    if (surface_eq(*curve_->surface1, *face_surface_)) return Point2{found->uv1.first, found->uv1.second};
  }
  failed_ = true;
  return std::nullopt;
}

IntersectionCurveFaceUv intersection_curve_face_uv(const sg::IntersectionCurve& curve, const sg::Surface& face_surface,
                                                   std::span<const double> parameters) {
  return IntersectionCurveFaceUv(curve, face_surface, parameters);
}

std::optional<std::vector<Point2>> collect_intersection_curve_face_uv(const sg::IntersectionCurve& curve,
                                                                      const sg::Surface& face_surface,
                                                                      std::span<const double> parameters) {
  IntersectionCurveFaceUv sequence(curve, face_surface, parameters);
  std::vector<Point2> out;
  out.reserve(parameters.size());
  while (const auto uv = sequence.next()) out.push_back(*uv);
  if (sequence.failed()) return std::nullopt;
  return out;
}

}  // namespace lv::io
