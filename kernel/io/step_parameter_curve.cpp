/*
 * Turns a 3D curve into a 2D curve over a given surface, or answers none. The entry point walks
 * through wrapping curves until it reaches a carried 2D curve, a line or a conic, and hands those
 * last two to a builder. Each builder derives a candidate from the curve's geometry, evaluates the
 * surface at the candidate's points and gives up at the first sample that disagrees with the 3D
 * curve. A carried curve from a surface curve must also match at samples, while a bare parameter
 * curve needs only a coinciding surface. Nothing is kept between calls, and results own copies of
 * their curve and surface.
 */
#include "kernel/io/step_parameter_curve.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_geometry_eq.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/step_surface_search.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
using core::Matrix3;
using core::Point2;
using core::Point3;
using geometry::Box;

using lv::core::kTwoPi;
// Serves as a model distance per coordinate, as a parameter difference, and as slack on the
// fraction along a segment.
constexpr double kTolerance = 1e-6;
// The trial count of the ellipse samples' inversions.
constexpr std::size_t kEllipseSearchTrials = 30;
// The largest squared distance between an associated item's point and the
// 3D curve's: one unit in the last place below 1e-8.
constexpr double kAssociatedSquaredDistance = 9.999999999999999e-9;

// Compares axis by axis, so points may lie up to about 1.7e-6 apart diagonally. A NaN coordinate
// fails the comparison and so counts as disagreement.
bool agrees(Point3 a, Point3 b) {
  return std::abs(a.x - b.x) <= kTolerance && std::abs(a.y - b.y) <= kTolerance && std::abs(a.z - b.z) <= kTolerance;
}

const sg::Plane* plane_of(const sg::Surface& surface) {
  const auto* e = std::get_if<sg::ElementarySurface>(&surface);
  return e != nullptr ? std::get_if<sg::Plane>(e) : nullptr;
}

// Only u and v are kept, so the result does not tell whether x lies on the plane; the builders
// find that out by evaluating the surface again.
std::optional<Point2> plane_parameters(const sg::Plane& plane, Point3 x) {
  const auto c = geometry::plane_coordinates(plane, x);
  if (!c) return std::nullopt;
  return Point2{c->u, c->v};
}

// The five sample parameters of a range: its ends, quarters and middle.
std::array<double, 5> five_samples(double t0, double t1) {
  return {t0, (3.0 * t0 + t1) / 4.0, (t0 + t1) / 2.0, (t0 + 3.0 * t1) / 4.0, t1};
}

// Plane parameters are affine in the point, so mapping the two ends fixes the whole segment and
// the same t names matching points in 2D and 3D. A line off the plane fails at the samples.
std::optional<ParameterCurveOnSurface> line_on_plane(const sg::Line& line, const sg::Plane& plane,
                                                     const sg::Surface& surface) {
  const auto a = plane_parameters(plane, line.start);
  const auto b = plane_parameters(plane, line.end);
  if (!a || !b) return std::nullopt;
  const geometry::Curve2D candidate{geometry::Line2D{*a, *b}};
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const Point2 uv = geometry::curve2d_subs(candidate, t);
    if (!agrees(step_surface_subs(surface, uv.x, uv.y), line.start + (line.end - line.start) * t)) {
      return std::nullopt;
    }
  }
  return clone_parameter_curve(candidate, surface);
}

std::optional<ParameterCurveOnSurface> conic_on_plane(const sg::Conic& conic, const sg::Plane& plane,
                                                      const sg::Surface& surface) {
  const auto m = conic_matrix_in_plane(plane, conic.transform);
  if (!m) return std::nullopt;
  // The 2D conic keeps the entity's range and orientation, so both sides can be evaluated at the
  // same t.
  const geometry::Curve2D candidate{geometry::Conic2D{conic.entity, *m, conic.orientation}};
  const sg::Curve as_curve{conic};
  for (double t : five_samples(conic.entity.range.first, conic.entity.range.second)) {
    const Point2 uv = geometry::curve2d_subs(candidate, t);
    if (!agrees(step_surface_subs(surface, uv.x, uv.y), curve_subs_in_step(as_curve, t))) return std::nullopt;
  }
  return clone_parameter_curve(candidate, surface);
}

// x moved by whole turns to the representative nearest `previous`.
double nearest_turn(double x, double previous) { return x + kTwoPi * std::round((previous - x) / kTwoPi); }

std::optional<ParameterCurveOnSurface> ellipse_on_curved_surface(const sg::Conic& conic, const sg::Surface& surface) {
  const SurfacePeriodicity periodic = surface_periodicity(surface);
  const sg::Curve as_curve{conic};
  std::array<Point3, 5> points;
  std::array<Point2, 5> uv;
  const auto ts = five_samples(conic.entity.range.first, conic.entity.range.second);
  for (std::size_t i = 0; i < ts.size(); ++i) {
    points[i] = curve_subs_in_step(as_curve, ts[i]);
    // Each search starts from the previous sample's parameters, which keeps neighbouring answers
    // on one branch; the first has no hint.
    const SurfaceHint hint = i == 0 ? SurfaceHint{} : SurfaceHint{SurfaceParameter{uv[i - 1].x, uv[i - 1].y}};
    const auto found = step_surface_find_parameter(surface, points[i], hint, kEllipseSearchTrials);
    if (!found) return std::nullopt;
    uv[i] = {found->first, found->second};
    if (i > 0) {
      // Undoes the jump at the seam: with 6.2 before and 0.1 found, one turn is added, giving
      // about 6.383. Without this a circle crossing the seam would not look straight.
      if (periodic.u) uv[i].x = nearest_turn(uv[i].x, uv[i - 1].x);
      if (periodic.v) uv[i].y = nearest_turn(uv[i].y, uv[i - 1].y);
    }
  }
  const Point2 a = uv.front();
  const Point2 b = uv.back();
  // A full turn passes here, as its unwrapped ends differ by about 6.283. Ends that coincide leave
  // no segment, and dd below would be a zero divisor.
  if (std::abs(a.x - b.x) <= kTolerance && std::abs(a.y - b.y) <= kTolerance) return std::nullopt;
  const core::Vector2 d = b - a;
  const double dd = core::dot(d, d);
  for (std::size_t i = 0; i < uv.size(); ++i) {
    double s = core::dot(uv[i] - a, d) / dd;
    // Written as a negated test so that a NaN fraction is refused too. A slight overshoot such as
    // -5e-7 passes and is clamped to 0.
    if (!(s >= -kTolerance && s <= 1.000001)) return std::nullopt;
    s = std::clamp(s, 0.0, 1.0);
    const Point2 m = a + d * s;
    const core::Vector2 off = uv[i] - m;
    // The limit is the square of 1e-6, since the offset is compared squared. The surface is then
    // evaluated at the foot point m, not at the sample, so the segment itself is what gets
    // checked.
    if (!(core::dot(off, off) <= 1e-12)) return std::nullopt;
    if (!agrees(step_surface_subs(surface, m.x, m.y), points[i])) return std::nullopt;
  }
  return clone_parameter_curve(geometry::Curve2D{geometry::Line2D{a, b}}, surface);
}

}  // namespace

// With the origin at (2, 3), the x step at (5, 3) and the y step at (2, 4), the columns are (3, 0,
// 0), (0, 1, 0) and (2, 3, 1); unit point (1, 0) then maps to (5, 3).
std::optional<Matrix3> conic_matrix_in_plane(const sg::Plane& plane, const core::Matrix4& transform) {
  const auto x0 = plane_parameters(plane, core::transform_point(transform, {0.0, 0.0, 0.0}));
  const auto x1 = plane_parameters(plane, core::transform_point(transform, {1.0, 0.0, 0.0}));
  const auto x2 = plane_parameters(plane, core::transform_point(transform, {0.0, 1.0, 0.0}));
  if (!x0 || !x1 || !x2) return std::nullopt;
  const core::Vector2 cx = *x1 - *x0;
  const core::Vector2 cy = *x2 - *x0;
  return Matrix3{{cx.x, cx.y, 0.0}, {cy.x, cy.y, 0.0}, {x0->x, x0->y, 1.0}};
}

ParameterCurveOnSurface clone_parameter_curve(const geometry::Curve2D& curve, const sg::Surface& surface) {
  return ParameterCurveOnSurface{Box<geometry::Curve2D>(curve), Box<sg::Surface>(surface)};
}

std::optional<ParameterCurveOnSurface> conic_parameter_curve(const sg::Conic& conic, const sg::Surface& surface) {
  if (const auto* plane = plane_of(surface)) return conic_on_plane(conic, *plane, surface);
  if (conic.entity.curve != geometry::UnitConic::Ellipse) return std::nullopt;
  return ellipse_on_curved_surface(conic, surface);
}

bool parameter_curve_follows(const sg::SurfaceCurve& curve, const sg::AssociatedItem& item, bool shared_parameter) {
  if (!item.curve) return false;
  const geometry::Curve2D& c2 = **item.curve;
  const auto [qa, qb] = curve_parameter_range_in_step(*curve.curve_3d);
  double pa = qa;
  double pb = qb;
  if (!shared_parameter) {
    const auto range2 = geometry::curve2d_parameter_range(c2);
    pa = geometry::bound_value(range2.first);
    pb = geometry::bound_value(range2.second);
  }
  // Fractions pair the two ranges: for 0 to 2 in 3D and 0 to 10 in 2D, the middle compares 1 with
  // 5. An open 2D curve running backwards fails, because its start meets the other end.
  for (double s : {0.0, 0.5, 1.0}) {
    const Point2 uv = geometry::curve2d_subs(c2, pa + s * (pb - pa));
    const core::Vector3 gap = step_surface_subs(*item.surface, uv.x, uv.y) - curve_subs_in_step(*curve.curve_3d, qa + s * (qb - qa));
    if (!(core::dot(gap, gap) <= kAssociatedSquaredDistance)) return false;
  }
  return true;
}

const sg::AssociatedItem* find_associated_parameter_curve(const sg::SurfaceCurve& curve, const sg::Surface& surface) {
  for (const sg::AssociatedItem& item : curve.associated_geometry) {
    if (!item.curve) continue;
    if (!surface_eq(*item.surface, surface) && !surfaces_coincide(*item.surface, surface)) continue;
    // Passing false compares the ranges end to end, so differing parameter scales do not matter.
    // The returned pointer refers into the surface curve and lasts only as long as its item list.
    if (parameter_curve_follows(curve, item, false)) return &item;
  }
  return nullptr;
}

std::optional<ParameterCurveOnSurface> parameter_curve_on_surface(const sg::Curve& curve, const sg::Surface& surface) {
  // Surface curves on planes and intersection curves hand over to the curve
  // they hold; the walk is a loop, as files can nest them deeply.
  const sg::Curve* c = &curve;
  while (true) {
    if (const auto* line = std::get_if<sg::Line>(c)) {
      const auto* plane = plane_of(surface);
      return plane != nullptr ? line_on_plane(*line, *plane, surface) : std::nullopt;
    }
    if (const auto* conic = std::get_if<sg::Conic>(c)) return conic_parameter_curve(*conic, surface);
    if (const auto* pc = std::get_if<sg::StepParameterCurve>(c)) {
      if (!surfaces_coincide(*pc->surface, surface)) return std::nullopt;
      // The curve's own surface is copied, not the argument, because the 2D coordinates are given
      // in that surface's parameters.
      return clone_parameter_curve(*pc->curve, *pc->surface);
    }
    if (const auto* sc = std::get_if<sg::SurfaceCurve>(c)) {
      if (const auto* item = find_associated_parameter_curve(*sc, surface)) {
        return clone_parameter_curve(**item->curve, *item->surface);
      }
      // On a curved surface the held 3D curve is not tried, so a surface curve without a fitting
      // item gets no answer even if it holds a circle.
      if (plane_of(surface) == nullptr) return std::nullopt;
      c = &*sc->curve_3d;
      continue;
    }
    if (const auto* ic = std::get_if<sg::IntersectionCurve>(c)) {
      // Matching either surface is enough to go on; the leader must still pass its own case's
      // checks against the requested surface.
      if (!surfaces_coincide(*ic->surface0, surface) && !surfaces_coincide(*ic->surface1, surface)) {
        return std::nullopt;
      }
      c = &*ic->leader;
      continue;
    }
    return std::nullopt;  // polylines and splines
  }
}

}  // namespace lv::io
