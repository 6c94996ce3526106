/*
 * Converts STEP records of curves and surfaces into kernel geometry. A visit over the record's
 * kind picks a builder, which reads placements, knots and points, recurses through
 * convert_step_curve or convert_step_surface for nested geometry, and returns a value or the first
 * error met. Lengths in space are multiplied by a per-thread scale, which a StepLengthScaleScope
 * sets and which has to stay in force for the whole conversion. Curves in a surface's parameters
 * are read unscaled by convert_curve_2d; convert_pcurve then scales just those parameters that are
 * lengths.
 */
#include "kernel/io/step_convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/io/step_composite_curve.hpp"
#include "kernel/io/step_curve_ops.hpp"
#include "kernel/io/step_offset_curve.hpp"
#include "kernel/io/step_spline_range.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
namespace st = step_types;
using core::Matrix3;
using core::Matrix4;
using core::Point2;
using core::Point3;
using core::Vector2;
using core::Vector3;
using core::Vector4;
using geometry::GeometryError;
using geometry::KnotVec;
using geometry::Box;
using geometry::Overloaded;

// Factor from file lengths to model lengths. It is thread_local, so work handed to another thread
// starts at 1 there unless that thread opens its own scope.
thread_local double t_length_scale = 1.0;

using lv::core::kPi;
using lv::core::kTwoPi;
// Degrees to radians.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kAxisTolerance = 1e-6;
// Compared with a squared length, so 1e-6 here stands for a vector 1e-3 long, unlike the tolerance
// above, which bounds single components.
constexpr double kReferenceTolerance2 = 1e-6;
// Has two uses with opposite results: curve knots spanning more than 0 and up to this are
// stretched to 0..1, while a surface whose knots span this or less is refused.
constexpr double kTinySpan = 1e-6;

ConversionError text_error(std::string text) { return ConversionError{std::move(text)}; }
ConversionError geometry_error(GeometryError e) { return ConversionError{std::move(e)}; }

template <class T>
Converted<T> fail(std::string text) {
  return std::unexpected(text_error(std::move(text)));
}
template <class T>
Converted<T> fail(GeometryError e) {
  return std::unexpected(geometry_error(std::move(e)));
}

// Each use declares a new variable holding the whole Converted result, read through `*var`
// afterwards. On failure just the error moves on, so the enclosing function may return another
// value type. It expands to two statements and cannot be the body of an if without braces.
#define LV_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(std::move(var.error()))

// For positions. Directions go through vector3_of, which leaves them unscaled.
Point3 scaled_point(std::span<const double> c) {
  const Point3 p = point3_of(c);
  const double s = step_length_scale();
  return s == 1.0 ? p : Point3{p.x * s, p.y * s, p.z * s};
}

Vector3 unit(Vector3 v) { return v / core::magnitude(v); }

// The first three components of a frame column.
Vector3 xyz(const Vector4& v) { return {v.x, v.y, v.z}; }

// ---- Knot vectors from the forms ----------------------------------------------------

Converted<std::size_t> degree_of(std::int64_t degree) {
  // The sign test comes first because the cast to unsigned would turn -1 into a huge number. The
  // upper bound keeps degree + 1 far from wrapping in the sums made later.
  if (degree < 0) return fail<std::size_t>(fmt::format("B-spline degree {} is negative", degree));
  if (static_cast<std::uint64_t>(degree) >= geometry::kMaxKnots / 2) {
    return fail<std::size_t>(fmt::format("B-spline degree {} is too large", degree));
  }
  return static_cast<std::size_t>(degree);
}

// A knot vector written as distinct values and their multiplicities, for a
// spline of the given degree over count control points. The multiplicities
// must add up to count + degree + 1: the kernel takes its degree from the
// knots and the points, so a file whose sum disagrees would read as a curve
// of another degree. A knot standing more than degree + 1 times (a writer
// joining knots closer than its tolerance can leave one) is read as written,
// its spline evaluated as the knots give it, as files were read before.
Converted<KnotVec> knots_from_single_multi(const std::vector<double>& values,
                                           const std::vector<std::int64_t>& multiplicities, std::int64_t degree,
                                           std::size_t count) {
  // A cubic over 4 points with values 0, 1 and multiplicities 4, 4 gives total 8 = 4 + 3 + 1 and
  // passes; multiplicities 4, 3 give 7 and are refused.
  LV_TRY(d, degree_of(degree));
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i - 1] > values[i]) return fail<KnotVec>(GeometryError{geometry::NotSortedVector{}});
  }
  // Where the two lists differ in length, the surplus of the longer one is dropped; the sum test
  // below then decides whether what is left fits.
  const std::size_t n = std::min(values.size(), multiplicities.size());
  std::vector<std::size_t> counts(n);
  std::size_t total = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::int64_t m = multiplicities[j];
    if (m < 0) return fail<KnotVec>(fmt::format("knot multiplicity {} is negative", m));
    // Subtracting on the right avoids overflow: total is at most kMaxKnots after each round, so
    // the difference cannot go below zero, whereas total + m could wrap.
    if (static_cast<std::uint64_t>(m) > geometry::kMaxKnots - total) {
      return fail<KnotVec>(fmt::format("knot multiplicities add up to more than {} knots", geometry::kMaxKnots));
    }
    counts[j] = static_cast<std::size_t>(m);
    total += counts[j];
  }
  if (total != count + *d + 1) {
    return fail<KnotVec>(fmt::format(
        "B-spline knot multiplicities add up to {}, not its {} control points + degree {} + 1", total, count, *d));
  }
  auto knots = geometry::knot_vector_from_single_multi(std::vector<double>(values.begin(), values.begin() + n),
                                                       std::move(counts));
  if (!knots) return fail<KnotVec>(std::move(knots.error()));
  return std::move(*knots);
}

Converted<KnotVec> bezier_knots(std::int64_t degree) {
  LV_TRY(d, degree_of(degree));
  return geometry::bezier_knot_vector(*d);
}

Converted<KnotVec> quasi_uniform_for(std::size_t n, std::int64_t degree) {
  LV_TRY(d, degree_of(degree));
  return quasi_uniform_knots(n, *d);
}

Converted<KnotVec> uniform_for(std::size_t n, std::int64_t degree) {
  LV_TRY(d, degree_of(degree));
  return uniform_knots(n, *d);
}

// The knot vector of a curve form with n control points; the with-knots
// form also has a tiny span renormalised.
Converted<KnotVec> curve_knots(const st::BsplineCurveWithKnots& c, std::size_t n) {
  LV_TRY(k, knots_from_single_multi(c.knots, c.knot_multiplicities, c.degree, n));
  // This is the one curve form whose knots come from the file; the others compute theirs from
  // degree and count. The stretch has to come before checked_curve sees the knots.
  return renormalize_tiny_knot_span(std::move(*k));
}
// The point count is ignored, as a Bezier curve's knots follow from its degree; knots and points
// first meet in checked_curve.
Converted<KnotVec> curve_knots(const st::BezierCurve& c, std::size_t) { return bezier_knots(c.degree); }
Converted<KnotVec> curve_knots(const st::QuasiUniformCurve& c, std::size_t n) {
  return quasi_uniform_for(n, c.degree);
}
Converted<KnotVec> curve_knots(const st::UniformCurve& c, std::size_t n) { return uniform_for(n, c.degree); }

// The record types derive from std::variant, hence the cast to that base for the visit. The lambda
// spells out its reference return type: without it the visit would yield a copy and this function
// a reference to a dead temporary. The result lives as long as `c`.
const std::vector<st::CartesianPoint>& control_points_of(const st::NonRationalBsplineCurve& c) {
  return std::visit([](const auto& x) -> const std::vector<st::CartesianPoint>& { return x.control_points_list; },
                    static_cast<const st::NonRationalBsplineCurve::variant&>(c));
}

// Each alternative picks its own curve_knots overload, so a new curve form needs an overload there
// and nothing here.
Converted<KnotVec> knots_of(const st::NonRationalBsplineCurve& c) {
  return std::visit([](const auto& x) { return curve_knots(x, x.control_points_list.size()); },
                    static_cast<const st::NonRationalBsplineCurve::variant&>(c));
}

// Rational curves pass through this construction too, with their points still unweighted; the
// weights are multiplied in afterwards.
template <class P>
Converted<geometry::BsplineCurve<P>> checked_curve(KnotVec knots, std::vector<P> points) {
  auto c = geometry::bspline_curve_new(std::move(knots), std::move(points));
  if (!c) return fail<geometry::BsplineCurve<P>>(std::move(c.error()));
  return std::move(*c);
}

// ---- Conics ---------------------------------------------------------------------------

struct ConicShape {
  geometry::UnitConic kind;
  // Curve parameters, so they are not scaled: a full turn in radians for circle and ellipse, -1 to
  // 1 for the open conics. For a trimmed conic in a composite curve, trimmed_conic overwrites this
  // with the trim values.
  std::pair<double, double> range;
  // In file units: conic_curve scales these, conic_2d uses them as they are.
  double a;
  double b;
  double c;  // the third scale of a 3D conic
};

// min that passes over an operand that is not a number.
double min_number(double a, double b) {
  // std::min would answer by argument order when one operand is not a number. If both are, `a` is
  // returned, so the result is not a number either.
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return std::min(a, b);
}

ConicShape shape_of(const st::Conic& conic) {
  return std::visit(
      Overloaded{
          [](const st::Circle& c) {
            return ConicShape{geometry::UnitConic::Ellipse, {0.0, kTwoPi}, c.radius, c.radius, c.radius};
          },
          [](const st::Ellipse& e) {
            // The third scale acts across the conic's plane and does not move its points; a
            // non-zero value keeps the matrix invertible. Semi-axes 5 and 3 give the diagonal 5,
            // 3, 3.
            return ConicShape{geometry::UnitConic::Ellipse, {0.0, kTwoPi}, e.semi_axis_1, e.semi_axis_2,
                              min_number(e.semi_axis_1, e.semi_axis_2)};
          },
          [](const st::Hyperbola& h) {
            return ConicShape{geometry::UnitConic::Hyperbola, {-1.0, 1.0}, h.semi_axis, h.semi_imag_axis,
                              min_number(h.semi_axis, h.semi_imag_axis)};
          },
          [](const st::Parabola& p) {
            // A parabola has a single length, so the unit parabola grows evenly in all directions.
            return ConicShape{geometry::UnitConic::Parabola, {-1.0, 1.0}, p.focal_dist, p.focal_dist, p.focal_dist};
          },
      },
      static_cast<const st::Conic::variant&>(conic));
}

const st::Axis2Placement& position_of(const st::Conic& conic) {
  return std::visit([](const auto& c) -> const st::Axis2Placement& { return c.position; },
                    static_cast<const st::Conic::variant&>(conic));
}

Converted<sg::Curve> conic_curve(const st::Conic& conic) {
  const auto* placement = std::get_if<st::Axis2Placement3d>(&position_of(conic));
  if (placement == nullptr) return fail<sg::Curve>("This is not a 3D axis placement.");
  const ConicShape s = shape_of(conic);
  // The product below reads right to left: the unit conic is stretched along its own axes first,
  // then turned and moved into place. placement_frame has already scaled the origin, so swapping
  // the factors would stretch the position as well.
  const Matrix4 scale =
      Matrix4::from_diagonal(scaled_length(s.a), scaled_length(s.b), scaled_length(s.c), 1.0);
  return sg::Curve{sg::Conic{{s.kind, s.range}, placement_frame(*placement) * scale, true}};
}

// ---- B-spline curves ----------------------------------------------------------------

Converted<sg::Curve> bspline_curve(const st::BsplineCurve& curve) {
  // A rational curve wraps a non-rational one, so both kinds share the reading of knots and
  // points.
  const st::NonRationalBsplineCurve& form = std::visit(
      Overloaded{[](const st::NonRationalBsplineCurve& n) -> const st::NonRationalBsplineCurve& { return n; },
                 [](const st::RationalBsplineCurve& r) -> const st::NonRationalBsplineCurve& { return r.non_rational; }},
      static_cast<const st::BsplineCurve::variant&>(curve));
  LV_TRY(knots, knots_of(form));
  LV_TRY(c, checked_curve(std::move(*knots), scaled_points_from_step(control_points_of(form))));
  const auto* rational = std::get_if<st::RationalBsplineCurve>(&curve);
  if (rational == nullptr) {
    clamp_to_spline_range(*c);
    return sg::Curve{std::move(*c)};
  }
  // homogeneous_points stops at the shorter list, so without this test missing weights would
  // quietly drop control points.
  if (rational->weights_data.size() != c->control_points.size()) {
    return fail<sg::Curve>(GeometryError{geometry::DifferentLength{}});
  }
  sg::NurbsCurve n{std::move(c->knot_vec), homogeneous_points(c->control_points, rational->weights_data)};
  // Runs on the homogeneous points, not the plain ones: a rational curve blends its points
  // together with their weights.
  clamp_to_spline_range(n);
  return sg::Curve{std::move(n)};
}

// ---- Surfaces ------------------------------------------------------------------------

const std::vector<std::vector<st::CartesianPoint>>& grid_of(const st::NonRationalBsplineSurface& s) {
  return std::visit([](const auto& x) -> const std::vector<std::vector<st::CartesianPoint>>& { return x.control_points_list; },
                    static_cast<const st::NonRationalBsplineSurface::variant&>(s));
}

// The two knot vectors of a surface form; the quasi-uniform and uniform
// forms need a first row for their v knots.
Converted<std::pair<KnotVec, KnotVec>> surface_knots(const st::NonRationalBsplineSurface& s) {
  const auto& rows = grid_of(s);
  const std::size_t nu = rows.size();
  // The v count comes from the first row alone; surface_check later tests that the other rows
  // agree.
  const std::size_t nv = rows.empty() ? 0 : rows.front().size();
  using Pair = std::pair<KnotVec, KnotVec>;
  return std::visit(
      Overloaded{
          [&](const st::BsplineSurfaceWithKnots& w) -> Converted<Pair> {
            // Unlike curve knots, these are not stretched when their span is tiny: a span of 1e-6
            // or less ends as ZeroRange in surface_check.
            LV_TRY(u, knots_from_single_multi(w.u_knots, w.u_multiplicities, w.u_degree, nu));
            LV_TRY(v, knots_from_single_multi(w.v_knots, w.v_multiplicities, w.v_degree, nv));
            return Pair{std::move(*u), std::move(*v)};
          },
          [&](const st::UniformSurface& w) -> Converted<Pair> {
            if (rows.empty()) return fail<Pair>("control points list is empty.");
            LV_TRY(u, uniform_for(nu, w.u_degree));
            LV_TRY(v, uniform_for(nv, w.v_degree));
            return Pair{std::move(*u), std::move(*v)};
          },
          [&](const st::QuasiUniformSurface& w) -> Converted<Pair> {
            if (rows.empty()) return fail<Pair>("control points list is empty.");
            if (nv == 0) return fail<Pair>(GeometryError{geometry::EmptyControlPoints{}});
            LV_TRY(u, quasi_uniform_for(nu, w.u_degree));
            LV_TRY(v, quasi_uniform_for(nv, w.v_degree));
            return Pair{std::move(*u), std::move(*v)};
          },
          [&](const st::BezierSurface& w) -> Converted<Pair> {
            LV_TRY(u, bezier_knots(w.u_degree));
            LV_TRY(v, bezier_knots(w.v_degree));
            return Pair{std::move(*u), std::move(*v)};
          },
      },
      static_cast<const st::NonRationalBsplineSurface::variant&>(s));
}

// The surface checks in their order: an empty grid, too few knots in u then
// v, a zero range in u then v, rows of unequal length.
std::optional<GeometryError> surface_check(const std::pair<KnotVec, KnotVec>& knots, std::size_t nu,
                                           std::size_t nv, const auto& rows) {
  if (nu == 0 || nv == 0) return GeometryError{geometry::EmptyControlPoints{}};
  const auto& [ku, kv] = knots;
  // Knots number points + degree + 1, so as many knots as points, or fewer, fit no degree at all:
  // 4 points need at least 5 knots.
  if (nu >= ku.size()) return GeometryError{geometry::TooShortKnotVector{ku.size(), nu}};
  if (nv >= kv.size()) return GeometryError{geometry::TooShortKnotVector{kv.size(), nv}};
  if (std::abs(ku.back() - ku.front()) <= kTinySpan || std::abs(kv.back() - kv.front()) <= kTinySpan) {
    return GeometryError{geometry::ZeroRange{}};
  }
  for (const auto& row : rows) {
    if (row.size() != nv) return GeometryError{geometry::IrregularControlPoints{}};
  }
  return std::nullopt;
}

Converted<sg::Surface> bspline_surface(const st::BsplineSurface& surface) {
  const st::NonRationalBsplineSurface& form = std::visit(
      Overloaded{[](const st::NonRationalBsplineSurface& n) -> const st::NonRationalBsplineSurface& { return n; },
                 [](const st::RationalBsplineSurface& r) -> const st::NonRationalBsplineSurface& {
                   return r.non_rational;
                 }},
      static_cast<const st::BsplineSurface::variant&>(surface));
  LV_TRY(knots, surface_knots(form));
  const auto& rows = grid_of(form);
  const std::size_t nu = rows.size();
  const std::size_t nv = rows.empty() ? 0 : rows.front().size();
  // Tested on the raw rows, so no grid is copied for a surface that is going to be refused.
  if (auto e = surface_check(*knots, nu, nv, rows)) return fail<sg::Surface>(std::move(*e));
  auto grid = scaled_point_rows(rows);
  const auto* rational = std::get_if<st::RationalBsplineSurface>(&surface);
  if (rational == nullptr) {
    sg::BsplineSurface b{std::move(*knots), std::move(grid)};
    clamp_to_spline_range(b);
    return sg::Surface{std::move(b)};
  }
  // Compares the number of rows; homogeneous_point_rows compares the length of each.
  if (rational->weights_data.size() != nu) return fail<sg::Surface>(GeometryError{geometry::DifferentLength{}});
  LV_TRY(weighted, homogeneous_point_rows(grid, rational->weights_data));
  sg::NurbsSurface n{std::move(*knots), std::move(*weighted)};
  clamp_to_spline_range(n);
  return sg::Surface{std::move(n)};
}

Converted<sg::Surface> toroidal_surface(const st::ToroidalSurface& t) {
  if (auto refusal = check_torus_radii("TOROIDAL_SURFACE", t.major_radius, t.minor_radius)) {
    return fail<sg::Surface>(std::move(*refusal));
  }
  const double big = scaled_length(t.major_radius);
  const double small = scaled_length(t.minor_radius);
  // The radii were checked in file units, but a small enough length scale can still underflow them
  // to 0. The negated tests also refuse a product that is not a number.
  if (!(big > 0.0) || !(small > 0.0)) return fail<sg::Surface>("radius must be larger than 0");
  // The torus sits at the local origin with scaled radii, and the transform puts it in place. The
  // directions in that transform are not scaled; otherwise the factor would count twice.
  return sg::Surface{sg::ElementarySurface{sg::ToroidalSurface{{Point3{}, big, small}, placement_frame(t.position), true}}};
}

Converted<sg::Surface> elementary_surface(const st::ElementarySurface& e) {
  return std::visit(
      Overloaded{
          [](const st::Plane& p) -> Converted<sg::Surface> {
            const Matrix4 f = placement_frame(p.position);
            const Point3 o = core::to_point(xyz(f.w));
            // The plane is given by three points: o, o + x and o + y. Just o is scaled, so the
            // parameters are lengths in model units, which is why pcurve_parameter_scale
            // multiplies both.
            return sg::Surface{sg::ElementarySurface{sg::Plane{o, o + xyz(f.x), o + xyz(f.y)}}};
          },
          [](const st::SphericalSurface& s) -> Converted<sg::Surface> {
            return sg::Surface{sg::ElementarySurface{
                sg::SphericalSurface{{Point3{}, scaled_length(s.radius)}, placement_frame(s.position), true}}};
          },
          [](const st::CylindricalSurface& c) -> Converted<sg::Surface> {
            const Matrix4 f = placement_frame(c.position);
            const Point3 o = core::to_point(xyz(f.w));
            const Vector3 z = xyz(f.z);
            const Point3 start = o + xyz(f.x) * scaled_length(c.radius);
            sg::CylindricalSurface cyl;
            // A straight segment turned about the axis. It is already placed in space, hence the
            // identity transform below. The step along the axis is not scaled, so v is a length
            // and pcurve_parameter_scale returns the scale for it.
            cyl.entity = sg::RevolvedSegment{start, start + z, o, unit(z)};
            cyl.transform = Matrix4::identity();
            cyl.orientation = false;
            return sg::Surface{sg::ElementarySurface{cyl}};
          },
          [](const st::ToroidalSurface& t) { return toroidal_surface(t); },
          [](const st::DegenerateToroidalSurface& t) { return degenerate_toroidal_surface(t); },
          [](const st::ConicalSurface& c) -> Converted<sg::Surface> { return conical_surface(c); },
      },
      static_cast<const st::ElementarySurface::variant&>(e));
}

Converted<sg::Surface> swept_surface(const st::SweptSurface& s) {
  return std::visit(
      Overloaded{
          [](const st::SurfaceOfLinearExtrusion& e) -> Converted<sg::Surface> {
            LV_TRY(profile, convert_step_curve(*e.swept_curve));
            // The scale goes into the magnitude, so v still counts whole extrusion vectors, and
            // parameter curves on this surface need no scaling of their own.
            const Vector3 d =
                vector3_of(e.extrusion_axis.orientation.direction_ratios) * scaled_length(e.extrusion_axis.magnitude);
            return sg::Surface{sg::SweptSurface{sg::LinearExtrusion{std::move(*profile), d}}};
          },
          [](const st::SurfaceOfRevolution& r) -> Converted<sg::Surface> {
            LV_TRY(profile, convert_step_curve(*r.swept_curve));
            // The axis point is a position and is scaled, as the profile was inside
            // convert_step_curve. The axis is a direction: no scale, and z when the record gives
            // none.
            const Point3 origin = scaled_point(r.axis_position.location.coordinates);
            const Vector3 axis =
                r.axis_position.axis ? vector3_of(r.axis_position.axis->direction_ratios) : Vector3{0.0, 0.0, 1.0};
            sg::SurfaceOfRevolution sor;
            sor.entity = sg::RevolvedProfile{std::move(*profile), origin, unit(axis)};
            sor.transform = Matrix4::identity();
            sor.orientation = false;
            return sg::Surface{sg::SweptSurface{std::move(sor)}};
          },
      },
      static_cast<const st::SweptSurface::variant&>(s));
}

// ---- Parameter-space curves ---------------------------------------------------------

Converted<geometry::Curve2D> conic_2d(const st::Conic& conic) {
  const auto* placement = std::get_if<st::Axis2Placement2d>(&position_of(conic));
  if (placement == nullptr) return fail<geometry::Curve2D>("This is not a 2D axis placement.");
  // Taken in file units, like everything else in the parameter plane: convert_pcurve scales
  // afterwards, and only where a parameter is a length.
  const Point2 o = point2_of(placement->location.coordinates);
  const Vector2 x = placement->ref_direction ? vector2_of(placement->ref_direction->direction_ratios) : Vector2{1.0, 0.0};
  // A quarter turn to the left: x = (0, 1) gives y = (-1, 0). In the matrix below, the three
  // groups are columns, with the origin as the last.
  const Vector2 y{-x.y, x.x};
  const Matrix3 f{{x.x, x.y, 0.0}, {y.x, y.y, 0.0}, {o.x, o.y, 1.0}};
  const ConicShape s = shape_of(conic);
  const Matrix3 t = matrix3_mul(f, Matrix3::from_diagonal(s.a, s.b, 1.0));
  return geometry::Curve2D{geometry::Conic2D{{s.kind, s.range}, t, true}};
}

// Takes the same steps as bspline_curve, with flat, unscaled points; the knots come from the same
// knots_of, so a tiny span is stretched here too.
Converted<geometry::Curve2D> bspline_curve_2d(const st::BsplineCurve& curve) {
  const st::NonRationalBsplineCurve& form = std::visit(
      Overloaded{[](const st::NonRationalBsplineCurve& n) -> const st::NonRationalBsplineCurve& { return n; },
                 [](const st::RationalBsplineCurve& r) -> const st::NonRationalBsplineCurve& { return r.non_rational; }},
      static_cast<const st::BsplineCurve::variant&>(curve));
  LV_TRY(knots, knots_of(form));
  LV_TRY(c, checked_curve(std::move(*knots), points_2d_from_step(control_points_of(form))));
  const auto* rational = std::get_if<st::RationalBsplineCurve>(&curve);
  if (rational == nullptr) {
    clamp_to_spline_range(*c);
    return geometry::Curve2D{std::move(*c)};
  }
  if (rational->weights_data.size() != c->control_points.size()) {
    return fail<geometry::Curve2D>(GeometryError{geometry::DifferentLength{}});
  }
  geometry::NurbsCurve2D n{std::move(c->knot_vec), homogeneous_points_2d(c->control_points, rational->weights_data)};
  clamp_to_spline_range(n);
  return geometry::Curve2D{std::move(n)};
}

}  // namespace

// ---- Length scale ---------------------------------------------------------------------

double step_length_scale() noexcept { return t_length_scale; }

// Keeps the scale it found, so scopes nest: one of 25.4 opened inside one of 1000 gives 1000 back
// when it ends. Scopes must end in reverse order, on the thread that opened them.
StepLengthScaleScope::StepLengthScaleScope(double scale) noexcept : previous_(t_length_scale) {
  t_length_scale = scale;
}

StepLengthScaleScope::~StepLengthScaleScope() { t_length_scale = previous_; }

// For radii, magnitudes and distances. Angles, weights, knots and trimming parameters must not
// pass through here.
double scaled_length(double value) noexcept {
  const double s = t_length_scale;
  return s == 1.0 ? value : value * s;
}

std::string to_string(const ConversionError& error) {
  if (const auto* text = std::get_if<std::string>(&error.error)) return *text;
  return geometry::to_string(std::get<GeometryError>(error.error));
}

// ---- Coordinates and frames -------------------------------------------------------------

Point3 point3_of(std::span<const double> c) noexcept {
  // Missing coordinates read as 0 and those past the third are ignored, so a point written as (4,
  // 7) becomes (4, 7, 0) and not an error.
  return {c.size() > 0 ? c[0] : 0.0, c.size() > 1 ? c[1] : 0.0, c.size() > 2 ? c[2] : 0.0};
}
Vector3 vector3_of(std::span<const double> c) noexcept { return core::to_vector(point3_of(c)); }
Point2 point2_of(std::span<const double> c) noexcept { return {c.size() > 0 ? c[0] : 0.0, c.size() > 1 ? c[1] : 0.0}; }
Vector2 vector2_of(std::span<const double> c) noexcept {
  return {c.size() > 0 ? c[0] : 0.0, c.size() > 1 ? c[1] : 0.0};
}

Matrix4 axis_placement_frame(Point3 location, std::optional<Vector3> axis,
                             std::optional<Vector3> ref_direction) noexcept {
  const Vector3 z = axis ? *axis : Vector3{0.0, 0.0, 1.0};
  // The default reference is (1, 0, 0) unless the axis runs along x (either
  // way, at any length): then (1, 0, 0) has nothing left after the axis is
  // taken out of it, and (0, 1, 0) is used.
  const Vector3 d =
      std::abs(z.y) <= kAxisTolerance && std::abs(z.z) <= kAxisTolerance ? Vector3{0.0, 1.0, 0.0} : Vector3{1.0, 0.0, 0.0};
  const Vector3 r = ref_direction ? *ref_direction : d;
  // Takes the part along the axis out of the reference. With axis (0, 0, 1) and reference (1, 0,
  // 1) the dot product is 1, x becomes (1, 0, 0), and y = z cross x becomes (0, 1, 0).
  Vector3 x = r - z * core::dot(r, z);
  // A reference running almost along the axis leaves next to nothing to normalise, so the default
  // `d`, chosen above to point away from the axis, takes its place.
  if (core::magnitude2(x) > kReferenceTolerance2) {
    x = x / core::magnitude(x);
  } else {
    x = unit(d - z * core::dot(d, z));
  }
  const Vector3 y = core::cross(z, x);
  const Point3 o = location;
  // The four groups are the columns x, y, z and origin; callers read them back as f.x to f.w.
  return Matrix4{{x.x, x.y, x.z, 0.0}, {y.x, y.y, y.z, 0.0}, {z.x, z.y, z.z, 0.0}, {o.x, o.y, o.z, 1.0}};
}

// Hands on which directions the record leaves out, so that the defaults are chosen in one place,
// axis_placement_frame. The origin goes in scaled, the directions as written.
Matrix4 placement_frame(const st::Axis2Placement3d& p) noexcept {
  std::optional<Vector3> axis;
  std::optional<Vector3> ref;
  if (p.axis) axis = vector3_of(p.axis->direction_ratios);
  if (p.ref_direction) ref = vector3_of(p.ref_direction->direction_ratios);
  return axis_placement_frame(scaled_point(p.location.coordinates), axis, ref);
}

Converted<std::pair<Matrix4, Matrix4>> item_transformation_frames(const st::Axis2Placement& item_1,
                                                                  const st::Axis2Placement& item_2) {
  const auto* p1 = std::get_if<st::Axis2Placement3d>(&item_1);
  const auto* p2 = std::get_if<st::Axis2Placement3d>(&item_2);
  if (p1 == nullptr || p2 == nullptr) return fail<std::pair<Matrix4, Matrix4>>("This is not a 3D axis placement.");
  return std::pair<Matrix4, Matrix4>{placement_frame(*p1), placement_frame(*p2)};
}

// ---- Builders ------------------------------------------------------------------------

std::vector<Point3> scaled_points_from_step(std::span<const st::CartesianPoint> points) {
  std::vector<Point3> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(scaled_point(p.coordinates));
  return out;
}

std::vector<std::vector<Point3>> scaled_point_rows(std::span<const std::vector<st::CartesianPoint>> rows) {
  std::vector<std::vector<Point3>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(scaled_points_from_step(row));
  return out;
}

std::vector<Point2> points_2d_from_step(std::span<const st::CartesianPoint> points) {
  std::vector<Point2> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(point2_of(p.coordinates));
  return out;
}

std::vector<Vector4> homogeneous_points(std::span<const Point3> points, std::span<const double> weights) {
  // Stops at the shorter list, so callers compare the lengths first. A point (2, 0, 4) of weight
  // 0.5 becomes (1, 0, 2, 0.5).
  const std::size_t n = std::min(points.size(), weights.size());
  std::vector<Vector4> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weights[i];
    out.push_back({points[i].x * w, points[i].y * w, points[i].z * w, w});
  }
  return out;
}

std::vector<Vector3> homogeneous_points_2d(std::span<const Point2> points, std::span<const double> weights) {
  const std::size_t n = std::min(points.size(), weights.size());
  std::vector<Vector3> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weights[i];
    // The weight sits in the third component, where the matrix product in transform_curve2d
    // expects it.
    out.push_back({points[i].x * w, points[i].y * w, w});
  }
  return out;
}

Converted<std::vector<std::vector<Vector4>>> homogeneous_point_rows(std::span<const std::vector<Point3>> rows,
                                                                    std::span<const std::vector<double>> weights) {
  // Surplus rows on either side would be dropped here; bspline_surface has matched the row counts
  // before it calls.
  const std::size_t n = std::min(rows.size(), weights.size());
  std::vector<std::vector<Vector4>> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (rows[i].size() != weights[i].size()) {
      return fail<std::vector<std::vector<Vector4>>>(GeometryError{geometry::DifferentLength{}});
    }
    out.push_back(homogeneous_points(rows[i], weights[i]));
  }
  return out;
}

KnotVec renormalize_tiny_knot_span(KnotVec knots) {
  if (knots.empty()) return knots;
  const double first = knots.front();
  const double span = knots.back() - first;
  // Knots with no span, with a span that is not finite or with one over 1e-6 stay as they are.
  // Otherwise 2e-7, 4e-7, 6e-7 become 0, 0.5, 1: an even stretch, which keeps the curve's shape
  // but changes its parameters.
  if (!(span > 0.0) || !std::isfinite(span) || span > kTinySpan) return knots;
  for (double& k : knots.knots) k = (k - first) / span;
  std::stable_sort(knots.knots.begin(), knots.knots.end(),
                   [](double a, double b) { return core::total_order_less(a, b); });
  return knots;
}

Converted<KnotVec> quasi_uniform_knots(std::size_t n, std::size_t d) {
  // Must come before n - d below, which would be 0 or wrap around as an unsigned number.
  if (n <= d) {
    return fail<KnotVec>(fmt::format(
        "a quasi-uniform B-spline needs more control points than its degree (got {} points of degree {})", n, d));
  }
  if (n + d + 1 > geometry::kMaxKnots) return fail<KnotVec>(fmt::format("knot vector of {} knots is too large", n + d + 1));
  // k is the number of spans: 5 points of degree 2 give k = 3, and the factor k turns knot values
  // 0, 1/3, 2/3, 1 into 0, 1, 2, 3 up to rounding.
  const std::size_t k = n - d;
  KnotVec knots = geometry::uniform_knot_vector(d, k);
  // Deliberately (i / k) k: the value may differ from i in its last bit.
  for (double& x : knots.knots) x *= static_cast<double>(k);
  return knots;
}

Converted<KnotVec> uniform_knots(std::size_t n, std::size_t d) {
  if (n + d + 1 > geometry::kMaxKnots) return fail<KnotVec>(fmt::format("knot vector of {} knots is too large", n + d + 1));
  std::vector<double> k(n + d + 1);
  // Knots step by 1 from -d, so the range the spline is defined on, knot d to knot n, starts at 0.
  // With 4 points of degree 3 they run from -3 to 4, and the range is 0 to 1.
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<double>(i) - static_cast<double>(d);
  auto knots = geometry::knot_vector_try_from_sorted(std::move(k));
  if (!knots) return fail<KnotVec>(std::move(knots.error()));
  return std::move(*knots);
}

// Takes the radii in file units, so its message shows the numbers the file holds, and returns
// nothing when both pass. Finiteness is tested first because a comparison with a value that is not
// a number is false and would slip past the two tests after it.
std::optional<std::string> check_torus_radii(std::string_view keyword, double major, double minor) {
  const auto num = [](double x) { return core::format_display(x); };
  if (!std::isfinite(major) || !std::isfinite(minor)) {
    return fmt::format("{} refused: non-finite radii (major_radius {}, minor_radius {}).", keyword, num(major),
                       num(minor));
  }
  if (minor <= 0.0) {
    return fmt::format(
        "{} refused: non-positive minor_radius {} (major_radius {}); ISO 10303-42 declares it a "
        "positive_length_measure.",
        keyword, num(minor), num(major));
  }
  if (major <= 0.0) {
    return fmt::format(
        "{} refused: non-positive major_radius {} with minor_radius {} -- ISO 10303-42 declares major_radius a "
        "positive_length_measure. Negating it names the SAME surface as ({}, {}) under a (u + pi, pi - v) "
        "reparameterisation that no placement can absorb, and that surface is the degenerate self-intersecting "
        "(spindle/lemon) torus the kernel cannot represent.",
        keyword, num(major), num(minor), num(-major), num(minor));
  }
  return std::nullopt;
}

Converted<sg::Surface> degenerate_toroidal_surface(const st::DegenerateToroidalSurface& t) {
  if (auto refusal = check_torus_radii("DEGENERATE_TOROIDAL_SURFACE", t.major_radius, t.minor_radius)) {
    return fail<sg::Surface>(std::move(*refusal));
  }
  const double big = scaled_length(t.major_radius);
  const double small = scaled_length(t.minor_radius);
  if (!(big > 0.0) || !(small > 0.0)) return fail<sg::Surface>("radius must be larger than 0");
  if (t.select_outer || small - big > (big + small) * 1e-6) {
    return sg::Surface{
        sg::ElementarySurface{sg::ToroidalSurface{{Point3{}, big, small}, placement_frame(t.position), true}}};
  }
  return fail<sg::Surface>(fmt::format(
      "DEGENERATE_TOROIDAL_SURFACE refused: select_outer = .F. selects the inner (apex) sheet, which at "
      "major_radius {} / minor_radius {} has collapsed onto the axis of revolution and is not a representable "
      "surface.",
      core::format_display(t.major_radius), core::format_display(t.minor_radius)));
}

sg::Surface conical_surface(const st::ConicalSurface& c) {
  double alpha = c.semi_angle;
  // Magnitudes beyond pi are degrees; exactly pi stays radians.
  if (std::abs(alpha) > kPi) alpha *= kRadiansPerDegree;
  const double r = scaled_length(c.radius);
  sg::ConicalSurface cone;
  // Two points fix the side line: (r, 0, 0) and one unit up the axis, tan(alpha) further out. A
  // semi-angle of 45 is taken as degrees, its tangent is 1, and the second point is (r + 1, 0, 1).
  // The rise of 1 is not scaled, so v is a height in model units, which pcurve_parameter_scale
  // allows for.
  cone.entity = sg::RevolvedSegment{{r, 0.0, 0.0}, {r + std::tan(alpha), 0.0, 1.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
  // Unlike the cylinder's, this segment is in local coordinates, so the placement goes into the
  // transform.
  cone.transform = placement_frame(c.position);
  cone.orientation = false;
  return sg::Surface{sg::ElementarySurface{cone}};
}

Matrix3 matrix3_mul(const Matrix3& a, const Matrix3& b) noexcept { return a * b; }

geometry::Curve2D transform_curve2d(geometry::Curve2D curve, const Matrix3& m) {
  // Expects an affine matrix, since the point is moved without a final division. The diagonal 1,
  // 2, 1 takes (3, 4) to (3, 8).
  const auto move_point = [&m](Point2 p) {
    return Point2{p.x * m.x.x + p.y * m.y.x + m.z.x, p.x * m.x.y + p.y * m.y.y + m.z.y};
  };
  std::visit(Overloaded{
                 [&](geometry::Line2D& l) {
                   l.p0 = move_point(l.p0);
                   l.p1 = move_point(l.p1);
                 },
                 [&](geometry::Polyline2D& p) {
                   for (auto& x : p.points) x = move_point(x);
                 },
                 [&](geometry::Conic2D& c) { c.transform = matrix3_mul(m, c.transform); },
                 [&](geometry::BsplineCurve<Point2>& b) {
                   for (auto& x : b.control_points) x = move_point(x);
                 },
                 [&](geometry::NurbsCurve2D& n) {
                   // Homogeneous points need the full product: their weight has to multiply the
                   // translation column, which move_point adds unweighted.
                   for (auto& x : n.control_points) x = m * x;
                 },
             },
             static_cast<geometry::Curve2D::variant&>(curve));
  return curve;
}

// ---- Conversions ------------------------------------------------------------------------

std::optional<double> trim_parameter(const std::vector<st::TrimmingSelect>& trim) {
  // The first select that has a parameter wins, wherever it stands among the points; no value
  // means that the trim gives none.
  for (const st::TrimmingSelect& s : trim) {
    if (s.parameter) return s.parameter;
  }
  return std::nullopt;
}
std::optional<Point3> trim_point(const std::vector<st::TrimmingSelect>& trim) {
  for (const st::TrimmingSelect& s : trim) {
    // Points come back scaled, while trim_parameter's values do not: on a line, the direction
    // vector already carries the scale.
    if (s.point) return scaled_point(s.point->coordinates);
  }
  return std::nullopt;
}

namespace {

// A trimmed curve is its basis curve, run the other way where its sense
// disagrees with the basis: where it bounds an edge, the edge's vertices
// bound the basis as they bound any curve. A trimmed line is the segment
// between its trimming values (the extent a swept surface takes from its
// profile), by parameter as its master representation prefers, else by
// point; it runs from the first to the second either way.
Converted<sg::Curve> trimmed_curve(const st::TrimmedCurve& t) {
  if (const auto* line = std::get_if<Box<st::Line>>(&*t.basis_curve)) {
    const Point3 p = scaled_point((*line)->pnt.coordinates);
    // The trimming parameter counts multiples of v. At scale 1, with pnt at the origin, direction
    // (1, 0, 0) and magnitude 2, trims 1 and 3 give the segment from (2, 0, 0) to (6, 0, 0).
    const Vector3 v = vector3_of((*line)->dir.orientation.direction_ratios) * scaled_length((*line)->dir.magnitude);
    const auto t1 = trim_parameter(t.trim_1);
    const auto t2 = trim_parameter(t.trim_2);
    const auto q1 = trim_point(t.trim_1);
    const auto q2 = trim_point(t.trim_2);
    // The three tests below fall back in turn: parameters, then points, then parameters again for
    // a file that prefers points but gives no two distinct ones. Equal values would make a segment
    // of no length, so they are passed over.
    const bool by_point = t.master_representation == st::TrimmingPreference::Cartesian || !t1 || !t2;
    if (!by_point && *t1 != *t2) return sg::Curve{sg::Line{p + v * *t1, p + v * *t2}};
    if (q1 && q2 && !(*q1 == *q2)) return sg::Curve{sg::Line{*q1, *q2}};
    if (t1 && t2 && *t1 != *t2) return sg::Curve{sg::Line{p + v * *t1, p + v * *t2}};
  }
  // Reached by the other bases and by lines without two distinct trimming values. The basis comes
  // back whole; its trimming values are not applied here.
  LV_TRY(basis, convert_step_curve(*t.basis_curve));
  if (!t.sense_agreement) reverse_step_curve(*basis);
  return std::move(*basis);
}

}  // namespace

// The visit has no catch-all case, so a new alternative in CurveAny does not compile until it is
// handled here. Several cases call back into this function, composite curves by way of
// kernel/io/step_composite_curve.cpp.
Converted<sg::Curve> convert_step_curve(const st::CurveAny& curve) {
  return std::visit(
      Overloaded{
          [](const Box<st::Line>& l) -> Converted<sg::Curve> {
            const Point3 p = scaled_point(l->pnt.coordinates);
            const Vector3 v = vector3_of(l->dir.orientation.direction_ratios) * scaled_length(l->dir.magnitude);
            return sg::Curve{sg::Line{p, p + v}};
          },
          [](const Box<st::BoundedCurve>& b) -> Converted<sg::Curve> {
            if (const auto* p = std::get_if<st::Polyline>(&*b)) return sg::Curve{sg::Polyline{scaled_points_from_step(p->points)}};
            return bspline_curve(std::get<st::BsplineCurve>(*b));
          },
          [](const Box<st::Conic>& c) { return conic_curve(*c); },
          [](const Box<st::Pcurve>& p) -> Converted<sg::Curve> {
            LV_TRY(converted, convert_pcurve(*p));
            return sg::Curve{sg::StepParameterCurve{Box<geometry::Curve2D>(std::move(converted->first)),
                                                    Box<sg::Surface>(std::move(converted->second))}};
          },
          [](const Box<st::SurfaceCurve>& s) -> Converted<sg::Curve> {
            // The associated items are converted before the curve in space, so theirs is the error
            // reported when both would fail.
            LV_TRY(items, convert_associated_items(*s));
            LV_TRY(curve_3d, convert_step_curve(*s->curve_3d));
            return assemble_surface_curve(*s, std::move(*items), std::move(*curve_3d));
          },
          [](const Box<st::TrimmedCurve>& t) { return trimmed_curve(*t); },
          [](const Box<st::OffsetCurve3d>& o) -> Converted<sg::Curve> {
            // offset_spline_curve is asked first; where it gives no answer, offset_curve_basis
            // supplies a moved record that goes through this same function.
            if (auto spline = offset_spline_curve(*o)) return std::move(*spline);
            LV_TRY(moved, offset_curve_basis(*o));
            return convert_step_curve(*moved);
          },
          [](const Box<st::CompositeCurve>& c) { return convert_composite_curve(*c); },
      },
      static_cast<const st::CurveAny::variant&>(curve));
}

namespace {

// An OFFSET_SURFACE of a plane, a cylinder, a sphere or a torus is again
// one, in the same parameters: the basis moved the distance along its unit
// normal (a plane along its axis; a cylinder's or sphere's radius, a
// torus's minor radius grown, as their normals point away from the axis or
// the centre or the tube's circle). An offset of any other surface, or one
// that shrinks its basis to nothing or past it, is refused.
Converted<sg::Surface> offset_surface(const st::OffsetSurface& o) {
  const auto* e = std::get_if<Box<st::ElementarySurface>>(&*o.basis_surface);
  if (e == nullptr) return fail<sg::Surface>("OFFSET_SURFACE of this kind of basis surface cannot be represented");
  const double d = o.distance;
  if (!std::isfinite(d)) return fail<sg::Surface>("offset distance must be finite");
  // The change is made to a copy, so the record stays as read. The distance is added in file units
  // because elementary_surface scales the radius afterwards. A radius of 10 with distance -4
  // becomes 6; with -10 it becomes 0 and is refused.
  st::ElementarySurface moved = **e;
  const auto grown = [&](double& radius) {
    radius += d;
    return radius > 0.0;
  };
  // Three outcomes: true for a surface that survives, false for one shrunk to nothing, and no
  // value for a kind not handled, such as the cone.
  const std::optional<bool> kept = std::visit(
      Overloaded{
          [](st::Plane&) -> std::optional<bool> { return true; },
          [&](st::CylindricalSurface& c) -> std::optional<bool> { return grown(c.radius); },
          [&](st::SphericalSurface& s) -> std::optional<bool> { return grown(s.radius); },
          [&](st::ToroidalSurface& t) -> std::optional<bool> { return grown(t.minor_radius); },
          [](auto&) -> std::optional<bool> { return std::nullopt; },
      },
      static_cast<st::ElementarySurface::variant&>(moved));
  if (!kept) return fail<sg::Surface>("OFFSET_SURFACE of this kind of basis surface cannot be represented");
  if (!*kept) return fail<sg::Surface>("OFFSET_SURFACE leaves no surface of its basis (radius must be larger than 0)");
  LV_TRY(surface, elementary_surface(moved));
  // A plane record has no radius to grow, so it is moved after conversion. Its points are then in
  // model units, hence the scaled distance, and all three move together to keep its parameters.
  if (std::holds_alternative<st::Plane>(moved)) {
    auto& plane = std::get<sg::Plane>(std::get<sg::ElementarySurface>(*surface));
    const Vector3 shift = unit(core::cross(plane.p - plane.o, plane.q - plane.o)) * scaled_length(d);
    plane = sg::Plane{plane.o + shift, plane.p + shift, plane.q + shift};
  }
  return std::move(*surface);
}

}  // namespace

Converted<sg::Surface> convert_step_surface(const st::SurfaceAny& surface) {
  return std::visit(Overloaded{
                        [](const Box<st::ElementarySurface>& e) { return elementary_surface(*e); },
                        [](const Box<st::BsplineSurface>& b) { return bspline_surface(*b); },
                        [](const Box<st::SweptSurface>& s) { return swept_surface(*s); },
                        [](const Box<st::OffsetSurface>& o) { return offset_surface(*o); },
                        // The face's edges bound the basis as they bound any
                        // surface; the trim keeps the basis's parameters
                        // only where it runs the basis's way in both.
                        [](const Box<st::RectangularTrimmedSurface>& r) -> Converted<sg::Surface> {
                          if (!r->usense || !r->vsense) {
                            return fail<sg::Surface>(
                                "RECTANGULAR_TRIMMED_SURFACE against its basis's parameters cannot be represented");
                          }
                          // The trim's own bounds are not applied: the basis comes back whole.
                          return convert_step_surface(*r->basis_surface);
                        },
                    },
                    static_cast<const st::SurfaceAny::variant&>(surface));
}

// For a pcurve this converts just the surface it lies on; convert_associated_geometry is the one
// that keeps the 2D curve too.
Converted<sg::Surface> associated_geometry_surface(const st::PcurveOrSurface& item) {
  if (const auto* p = std::get_if<Box<st::Pcurve>>(&item)) return convert_step_surface(*(*p)->basis_surface);
  return convert_step_surface(*std::get<Box<st::SurfaceAny>>(item));
}

Converted<std::vector<sg::AssociatedItem>> convert_associated_items(const st::SurfaceCurve& curve) {
  std::vector<sg::AssociatedItem> items;
  items.reserve(curve.associated_geometry.size());
  for (const auto& item : curve.associated_geometry) {
    // The file's order is kept, which assemble_surface_curve relies on when it takes the first two
    // surfaces. One failing item refuses the whole list.
    LV_TRY(converted, convert_associated_geometry(item));
    items.push_back(std::move(*converted));
  }
  return items;
}

sg::Curve assemble_surface_curve(const st::SurfaceCurve& curve, std::vector<sg::AssociatedItem> items,
                                 sg::Curve curve_3d) {
  const bool all_surfaces =
      std::all_of(items.begin(), items.end(), [](const sg::AssociatedItem& i) { return !i.curve.has_value(); });
  // The size is tested as well because all_of is true for an empty list. Items after the second,
  // and the master representation, are not carried into an IntersectionCurve. A single pcurve
  // among the items is enough to get a SurfaceCurve instead.
  if (items.size() >= 2 && all_surfaces) {
    // The two surfaces are those just converted from the first and the
    // second item: converting them again gives the same values.
    return sg::Curve{sg::IntersectionCurve{std::move(items[0].surface), std::move(items[1].surface),
                                           Box<sg::Curve>(std::move(curve_3d))}};
  }
  return sg::Curve{
      sg::SurfaceCurve{std::move(items), Box<sg::Curve>(std::move(curve_3d)), curve.master_representation, curve.kind}};
}

Converted<sg::AssociatedItem> convert_associated_geometry(const st::PcurveOrSurface& item) {
  if (const auto* p = std::get_if<Box<st::Pcurve>>(&item)) {
    LV_TRY(converted, convert_pcurve(**p));
    return sg::AssociatedItem{Box<geometry::Curve2D>(std::move(converted->first)),
                              Box<sg::Surface>(std::move(converted->second))};
  }
  LV_TRY(surface, convert_step_surface(*std::get<Box<st::SurfaceAny>>(item)));
  return sg::AssociatedItem{std::nullopt, Box<sg::Surface>(std::move(*surface))};
}

// A parameter takes the length scale only if it measures a length. At scale 25.4 a plane gives
// (25.4, 25.4), a cylinder or cone (1, 25.4), as u is an angle there. A sphere or torus has two
// angles, and splines and swept surfaces keep the file's parameter values, so these give (1, 1).
std::pair<double, double> pcurve_parameter_scale(const st::SurfaceAny& basis) noexcept {
  const double s = step_length_scale();
  if (s == 1.0) return {1.0, 1.0};
  // An offset surface keeps its basis's parameters.
  if (const auto* o = std::get_if<Box<st::OffsetSurface>>(&basis)) return pcurve_parameter_scale(*(*o)->basis_surface);
  if (const auto* r = std::get_if<Box<st::RectangularTrimmedSurface>>(&basis)) {
    return pcurve_parameter_scale(*(*r)->basis_surface);
  }
  const auto* e = std::get_if<Box<st::ElementarySurface>>(&basis);
  if (e == nullptr) return {1.0, 1.0};
  if (std::holds_alternative<st::Plane>(**e)) return {s, s};
  if (std::holds_alternative<st::CylindricalSurface>(**e) || std::holds_alternative<st::ConicalSurface>(**e)) {
    return {1.0, s};
  }
  return {1.0, 1.0};
}

Converted<std::pair<geometry::Curve2D, sg::Surface>> convert_pcurve(const st::Pcurve& pcurve) {
  using Result = std::pair<geometry::Curve2D, sg::Surface>;
  LV_TRY(surface, convert_step_surface(*pcurve.basis_surface));
  const auto& items = pcurve.reference_to_curve.items;
  if (items.empty()) return fail<Result>("no representation item");
  // Only the first item of the representation is read.
  LV_TRY(curve, convert_curve_2d(*items.front()));
  const auto [su, sv] = pcurve_parameter_scale(*pcurve.basis_surface);
  // On a cylinder at scale 25.4 the point (0.5, 2) becomes (0.5, 50.8), which matches the scaled
  // surface converted above. Without this step the curve would lie at the wrong height on it.
  if (su != 1.0 || sv != 1.0) *curve = transform_curve2d(std::move(*curve), Matrix3::from_diagonal(su, sv, 1.0));
  return Result{std::move(*curve), std::move(*surface)};
}

// Reads everything in file units, a line's magnitude included, and knows nothing of the surface; a
// caller that needs model units has to scale the result, as convert_pcurve does.
Converted<geometry::Curve2D> convert_curve_2d(const st::CurveAny& curve) {
  return std::visit(
      Overloaded{
          [](const Box<st::Line>& l) -> Converted<geometry::Curve2D> {
            const Point2 p = point2_of(l->pnt.coordinates);
            const Vector2 d = vector2_of(l->dir.orientation.direction_ratios);
            return geometry::Curve2D{geometry::Line2D{p, p + d * l->dir.magnitude}};
          },
          [](const Box<st::BoundedCurve>& b) -> Converted<geometry::Curve2D> {
            if (const auto* p = std::get_if<st::Polyline>(&*b)) {
              return geometry::Curve2D{geometry::Polyline2D{points_2d_from_step(p->points)}};
            }
            return bspline_curve_2d(std::get<st::BsplineCurve>(*b));
          },
          [](const Box<st::Conic>& c) { return conic_2d(*c); },
          [](const Box<st::Pcurve>&) { return fail<geometry::Curve2D>("Pcurves cannot be parsed to 2D curves."); },
          [](const Box<st::SurfaceCurve>&) {
            return fail<geometry::Curve2D>("Surface curves cannot be parsed to 2D curves.");
          },
          // In the parameters the basis keeps its own parameter, which the
          // curve in space shares.
          [](const Box<st::TrimmedCurve>& t) -> Converted<geometry::Curve2D> {
            // The basis comes back whole, turned if the sense disagrees; the trimming values are
            // not read.
            LV_TRY(basis, convert_curve_2d(*t->basis_curve));
            if (!t->sense_agreement) reverse_curve2d(*basis);
            return std::move(*basis);
          },
          // A curve in space has no place among parameter-space curves.
          [](const Box<st::OffsetCurve3d>&) -> Converted<geometry::Curve2D> {
            return fail<geometry::Curve2D>("OFFSET_CURVE_3D is not a curve in a surface's parameters");
          },
          [](const Box<st::CompositeCurve>&) -> Converted<geometry::Curve2D> {
            return fail<geometry::Curve2D>("COMPOSITE_CURVE in a surface's parameters cannot be represented");
          },
      },
      static_cast<const st::CurveAny::variant&>(curve));
}

#undef LV_TRY

}  // namespace lv::io
