/*
 * Turns a STEP curve record and an edge's two vertices into one curve running from the first
 * vertex to the second. Control enters at convert_edge_curve, which has forward_edge build the
 * curve in its own direction and then reverses it if the edge's sense is against it. forward_edge
 * chooses by record kind and calls itself for curves that wrap another, such as trimmed and offset
 * ones. Conics are trimmed by mapping the end points through the inverse of the conic's placement
 * and reading off parameters on a unit conic, in space and in a surface's parameter plane alike.
 * Failures come back as ConversionError values, passed up by LV_TRY.
 */
#include "kernel/io/step_edge_curve.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/io/step_composite_curve.hpp"
#include "kernel/io/step_curve_ops.hpp"
#include "kernel/io/step_offset_curve.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/step_surface_search.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
namespace st = step_types;
using core::Matrix3;
using core::Matrix4;
using core::Point2;
using core::Point3;
using core::Vector2;
using geometry::Box;
using geometry::Overloaded;

using lv::core::kTwoPi;
// In radians: an end angle no more than this past the start counts as the same point, so the arc
// becomes a full turn instead of a sliver.
constexpr double kClosedTurn = 1e-6;
constexpr std::size_t kVertexSearchTrials = 100;

// Leaves `var` holding the whole expected, so uses must dereference it. It expands to several
// statements, one of which may return from the enclosing function or lambda, so it cannot stand as
// the unbraced body of an if.
#define LV_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(std::move(var.error()))

// T cannot be deduced from the text, so callers name the value type their own function returns.
template <class T>
Converted<T> conversion_failure(std::string text) {
  return std::unexpected(ConversionError{std::move(text)});
}

// What carries the unit conic onto the record's: `a` and `b` scale its x and y axes. `c` scales
// the axis normal to its plane and is read only by conic_edge, whose 4x4 matrix must be
// invertible.
struct ConicSizes {
  geometry::UnitConic kind;
  double a;
  double b;
  double c;
  const char* singular;  // the refusal when the transform has no inverse
};

// A NaN gives way to the other number; the result is NaN only when both are.
double min_of_numbers(double a, double b) {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return std::min(a, b);
}

ConicSizes sizes_of(const st::Conic& conic) {
  return std::visit(
      Overloaded{
          [](const st::Circle& c) {
            return ConicSizes{geometry::UnitConic::Ellipse, c.radius, c.radius, c.radius, "Failed to convert Circle"};
          },
          [](const st::Ellipse& e) {
            return ConicSizes{geometry::UnitConic::Ellipse, e.semi_axis_1, e.semi_axis_2,
                              min_of_numbers(e.semi_axis_1, e.semi_axis_2), "Failed to convert Circle"};
          },
          [](const st::Hyperbola& h) {
            return ConicSizes{geometry::UnitConic::Hyperbola, h.semi_axis, h.semi_imag_axis,
                              min_of_numbers(h.semi_axis, h.semi_imag_axis), "Failed to convert Hyperbola"};
          },
          [](const st::Parabola& p) {
            return ConicSizes{geometry::UnitConic::Parabola, p.focal_dist, p.focal_dist, p.focal_dist,
                              "Failed to convert Parabola"};
          },
      },
      static_cast<const st::Conic::variant&>(conic));
}

// The reference points into `conic`, so it must not outlive the record.
const st::Axis2Placement& conic_position(const st::Conic& conic) {
  return std::visit([](const auto& c) -> const st::Axis2Placement& { return c.position; },
                    static_cast<const st::Conic::variant&>(conic));
}

// The parameters of the two mapped end points on the unit conic; circles and
// ellipses run in their positive direction from the first to the second, a
// full turn when they coincide. `edge` chooses the refusal texts of edges
// (whose circle refusal the caller words with the mapped point).
Converted<std::pair<double, double>> conic_range(geometry::UnitConic kind, Point2 a, Point2 b, bool edge) {
  using Range = std::pair<double, double>;
  switch (kind) {
    case geometry::UnitConic::Ellipse: {
      const auto t0 = unit_circle_angle(a.x, a.y);
      const auto t1 = unit_circle_angle(b.x, b.y);
      if (!t0 || !t1) return conversion_failure<Range>("the point is not on circle");
      // With angles 4.71 and 1.57 the end lies behind the start, so it becomes 1.57 + 6.28 = 7.85
      // and the arc runs half a turn forward through angle 0. Equal angles give exactly one turn.
      double end = *t1;
      if (end <= *t0 + kClosedTurn) end += kTwoPi;
      return Range{*t0, end};
    }
    case geometry::UnitConic::Hyperbola: {
      const auto t0 = unit_hyperbola_parameter(a.x, a.y);
      if (!t0) return conversion_failure<Range>("the point is not on hyperbola");
      const auto t1 = unit_hyperbola_parameter(b.x, b.y);
      // A pcurve's end keeps the spelling callers have always matched.
      if (!t1) return conversion_failure<Range>(edge ? "the point is not on hyperbola" : "the point is not on hyparbola");
      // Open conics have no period to add, so the second parameter may be smaller than the first;
      // the parabola's range below behaves alike.
      return Range{*t0, *t1};
    }
    case geometry::UnitConic::Parabola:
      break;
  }
  const auto t0 = unit_parabola_parameter(a.x, a.y);
  const auto t1 = unit_parabola_parameter(b.x, b.y);
  if (!t0 || !t1) return conversion_failure<Range>("the point is not on parabola");
  return Range{*t0, *t1};
}

Converted<geometry::Curve2D> conic_item(const st::Conic& conic, Point2 w0, Point2 w1) {
  const auto* placement = std::get_if<st::Axis2Placement2d>(&conic_position(conic));
  if (placement == nullptr) return conversion_failure<geometry::Curve2D>("This is not a 2D axis placement.");
  const ConicSizes s = sizes_of(conic);
  const Point2 c = point2_of(placement->location.coordinates);
  const Vector2 x = placement->ref_direction ? vector2_of(placement->ref_direction->direction_ratios) : Vector2{1.0, 0.0};
  // The y axis is x turned a quarter counterclockwise, which fixes the way the conic's parameter
  // grows.
  const Vector2 y{-x.y, x.x};
  // Each braced triple is a column: the scaled x axis, the scaled y axis, then the centre. For a
  // circle of radius 2 about (1, 0) with the default direction, the inverse takes (3, 0) to (1, 0)
  // on the unit circle.
  const Matrix3 m{{s.a * x.x, s.a * x.y, 0.0}, {s.b * y.x, s.b * y.y, 0.0}, {c.x, c.y, 1.0}};
  const auto inv = core::inverse(m);
  if (!inv) return conversion_failure<geometry::Curve2D>(s.singular);
  const core::Vector3 a = *inv * core::Vector3{w0.x, w0.y, 1.0};
  const core::Vector3 b = *inv * core::Vector3{w1.x, w1.y, 1.0};
  LV_TRY(range, conic_range(s.kind, {a.x, a.y}, {b.x, b.y}, false));
  return geometry::Curve2D{geometry::Conic2D{{s.kind, *range}, matrix3_mul(m, Matrix3::identity()), true}};
}

Converted<sg::Curve> conic_edge(const st::Conic& conic, Point3 front, Point3 back) {
  const auto* placement = std::get_if<st::Axis2Placement3d>(&conic_position(conic));
  if (placement == nullptr) return conversion_failure<sg::Curve>("This is not a 3D axis placement.");
  const ConicSizes s = sizes_of(conic);
  // The vertices are in model units, so the record's sizes go through scaled_length before the
  // inverse is applied to them. conic_item works in the file's parameter units and uses its sizes
  // as they are.
  const Matrix4 t = placement_frame(*placement) *
                    Matrix4::from_diagonal(scaled_length(s.a), scaled_length(s.b), scaled_length(s.c), 1.0);
  const auto inv = core::inverse(t);
  if (!inv) return conversion_failure<sg::Curve>(s.singular);
  const Point3 a = core::transform_point(*inv, front);
  const Point3 b = core::transform_point(*inv, back);
  // The front's refusal names the front's mapped point, the back's the back's.
  if (s.kind == geometry::UnitConic::Ellipse && !unit_circle_angle(a.x, a.y)) {
    return conversion_failure<sg::Curve>("the point is not on circle: " +
                           core::format_debug_named("Point3", std::array<double, 3>{a.x, a.y, a.z}));
  }
  if (s.kind == geometry::UnitConic::Ellipse && !unit_circle_angle(b.x, b.y)) {
    return conversion_failure<sg::Curve>("the point is not on circle: " +
                           core::format_debug_named("Point3", std::array<double, 3>{b.x, b.y, b.z}));
  }
  // For an ellipse both angles are known to exist by now, so only the hyperbola and parabola
  // refusals can still come from this call.
  LV_TRY(range, conic_range(s.kind, {a.x, a.y}, {b.x, b.y}, true));
  return sg::Curve{sg::Conic{{s.kind, *range}, t, true}};
}

// The parameter lines of a closed edge whose only curve is a line in its
// surface's parameters (a rim of a cylinder or a circle of a sphere written
// as its pcurve): its vertices, one point, would trim the line to nothing,
// so it runs one period (2 pi, the file's angles) on from the vertex's
// parameters along its own direction, which must be one in which the
// surface closes. None for a line across such directions (its trimmed
// point stands, as before).
constexpr double kAlongDirectionSlack = 1e-9;

// `at` is in the file's parameter units, like the line itself. Only a bare line record qualifies;
// any other item gives none and the caller keeps the curve it already has.
std::optional<geometry::Curve2D> closed_parameter_line(const st::CurveAny& item, Point2 at,
                                                       SurfacePeriodicity periodic) {
  const auto* line = std::get_if<Box<st::Line>>(&item);
  if (line == nullptr) return std::nullopt;
  const Point2 p = point2_of((*line)->pnt.coordinates);
  const Vector2 d = vector2_of((*line)->dir.orientation.direction_ratios) * (*line)->dir.magnitude;
  const double length = core::magnitude(d);
  // Written as a negation so that a NaN length is turned away along with zero; the slack tests and
  // the division below need a positive length.
  if (!(length > 0.0)) return std::nullopt;
  const bool along_u = periodic.u && std::fabs(d.y) <= kAlongDirectionSlack * length;
  const bool along_v = periodic.v && std::fabs(d.x) <= kAlongDirectionSlack * length;
  if (!along_u && !along_v) return std::nullopt;
  // Dividing by the absolute component makes the step one period long while keeping the line's own
  // sign. For a line through (0, 5) with d = (2, 0) and a vertex at (1, 5), the step is (6.28, 0),
  // the start is the vertex's foot (1, 5) and the end is (7.28, 5).
  const Vector2 step = d * (kTwoPi / std::fabs(along_u ? d.x : d.y));
  const Point2 start = p + d * (core::dot(at - p, d) / (length * length));
  return geometry::Curve2D{geometry::Line2D{start, start + step}};
}

Converted<sg::Curve> pcurve_edge(const st::Pcurve& pcurve, Point3 front, Point3 back) {
  LV_TRY(surface, convert_step_surface(*pcurve.basis_surface));
  const auto w0 = step_surface_search_nearest_parameter(*surface, front, std::nullopt, kVertexSearchTrials);
  if (!w0) return conversion_failure<sg::Curve>("the point is not on surface");
  const auto w1 = step_surface_search_nearest_parameter(*surface, back, std::nullopt, kVertexSearchTrials);
  if (!w1) return conversion_failure<sg::Curve>("the point is not on surface");
  const auto& items = pcurve.reference_to_curve.items;
  if (items.empty()) return conversion_failure<sg::Curve>("no representation item");
  // The search answers in the converted surface's parameters while the item is in the file's
  // units. The vertices' parameters are divided by the scale to trim the item, and the finished 2D
  // curve is multiplied by it again.
  const auto [su, sv] = pcurve_parameter_scale(*pcurve.basis_surface);
  LV_TRY(item, convert_pcurve_item(*items.front(), w0->first / su, w0->second / sv, w1->first / su, w1->second / sv));
  // The item has already been converted between two coinciding points; that result is replaced
  // only when the item is a line along a closing direction.
  if (core::near(front, back)) {
    const Point2 at{w0->first / su, w0->second / sv};
    if (auto closed = closed_parameter_line(*items.front(), at, surface_periodicity(*surface))) item = std::move(*closed);
  }
  // The surface is moved away here, so everything that reads it, the periodicity test included,
  // has to come earlier.
  return sg::Curve{sg::StepParameterCurve{Box<geometry::Curve2D>(scale_curve2d(std::move(*item), su, sv)),
                                          Box<sg::Surface>(std::move(*surface))}};
}

// Built in the curve's own direction.
Converted<sg::Curve> forward_edge(const st::CurveAny& curve, Point3 front, Point3 back) {
  return std::visit(
      Overloaded{
          [&](const Box<st::Line>&) -> Converted<sg::Curve> { return sg::Curve{sg::Line{front, back}}; },
          [&](const Box<st::BoundedCurve>&) { return convert_step_curve(curve); },
          [&](const Box<st::Conic>& c) { return conic_edge(*c, front, back); },
          [&](const Box<st::Pcurve>& p) { return pcurve_edge(*p, front, back); },
          [&](const Box<st::SurfaceCurve>& s) -> Converted<sg::Curve> {
            LV_TRY(items, convert_associated_items(*s));
            // Passing true keeps the 3D curve in its own direction, since the outer
            // convert_edge_curve applies the edge's sense to the assembled curve; passing the
            // sense here as well would turn it twice.
            LV_TRY(curve_3d, convert_edge_curve(*s->curve_3d, front, back, true));
            return assemble_surface_curve(*s, std::move(*items), std::move(*curve_3d));
          },
          // The basis from the vertices its way, turned where the trimmed
          // curve runs against it.
          [&](const Box<st::TrimmedCurve>& t) -> Converted<sg::Curve> {
            if (t->sense_agreement) return forward_edge(*t->basis_curve, front, back);
            // Swapping the vertices matters on a circle. With the front at angle 0 and the back at
            // a quarter turn, the basis runs from the quarter turn on to the full turn, and
            // reversed it covers those three quarters from front to back; unswapped it would give
            // the other quarter.
            LV_TRY(c, forward_edge(*t->basis_curve, back, front));
            reverse_step_curve(*c);
            return std::move(*c);
          },
          // The moved basis, between the vertices as any curve of its kind.
          [&](const Box<st::OffsetCurve3d>& o) -> Converted<sg::Curve> {
            // An offset spline whole, as B-splines are.
            if (auto spline = offset_spline_curve(*o)) return std::move(*spline);
            LV_TRY(moved, offset_curve_basis(*o));
            return forward_edge(*moved, front, back);
          },
          // The joined segments whole, as a spline; the vertices bound it.
          [&](const Box<st::CompositeCurve>& c) { return convert_composite_curve(*c); },
      },
      static_cast<const st::CurveAny::variant&>(curve));
}

}  // namespace

Converted<geometry::Curve2D> convert_pcurve_item(const st::CurveAny& item, double u0, double v0, double u1,
                                                 double v1) {
  if (const auto* line = std::get_if<Box<st::Line>>(&item)) {
    const Point2 p = point2_of((*line)->pnt.coordinates);
    const Vector2 d = vector2_of((*line)->dir.orientation.direction_ratios) * (*line)->dir.magnitude;
    const double dd = core::dot(d, d);
    // The parameter of w's foot on the line, in multiples of d. With p = (0, 0) and d = (2, 0),
    // the point (3, 1) gives 6 / 4 = 1.5 and so the end (3, 0): any offset across the line is
    // dropped.
    const auto project = [&](Point2 w) { return core::dot(w - p, d) / dd; };
    const double t0 = project({u0, v0});
    const double t1 = project({u1, v1});
    return geometry::Curve2D{geometry::Line2D{p + d * t0, p + d * t1}};
  }
  if (const auto* conic = std::get_if<Box<st::Conic>>(&item)) return conic_item(**conic, {u0, v0}, {u1, v1});
  if (const auto* trimmed = std::get_if<Box<st::TrimmedCurve>>(&item)) {
    if ((*trimmed)->sense_agreement) return convert_pcurve_item(*(*trimmed)->basis_curve, u0, v0, u1, v1);
    // The end points trade places for the basis and the result is turned back, so the curve still
    // runs from (u0, v0) to (u1, v1).
    LV_TRY(c, convert_pcurve_item(*(*trimmed)->basis_curve, u1, v1, u0, v0));
    reverse_curve2d(*c);
    return std::move(*c);
  }
  // The end parameters are not used from here on: the curve keeps its own extent.
  return convert_curve_2d(item);
}

geometry::Curve2D scale_curve2d(geometry::Curve2D curve, double su, double sv) {
  if (su == 1.0 && sv == 1.0) return curve;
  return transform_curve2d(std::move(curve), Matrix3::from_diagonal(su, sv, 1.0));
}

Converted<sg::Curve> convert_edge_curve(const st::CurveAny& curve, Point3 front, Point3 back, bool same_sense) {
  // A closed surface-curve edge is its 3D curve's, which follows the sense
  // itself.
  if (const auto* s = std::get_if<Box<st::SurfaceCurve>>(&curve); s != nullptr && core::near(front, back)) {
    // The sense is handed on, not applied here, so the curve is reversed at most once. The
    // associated parameter-space curves are not converted on this path, so they cannot cause a
    // refusal.
    return convert_edge_curve(*(*s)->curve_3d, front, back, same_sense);
  }
  LV_TRY(c, forward_edge(curve, front, back));
  // The only place the edge's sense is applied; the reversals in forward_edge answer a trimmed
  // curve's own sense flag.
  if (!same_sense) reverse_step_curve(*c);
  return std::move(*c);
}

#undef LV_TRY

}  // namespace lv::io
