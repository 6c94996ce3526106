#include "kernel/io/step_writer_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/similarity.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tspline_surface.hpp"
#include "kernel/geometry/tspline_to_bspline.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/step_export_curve.hpp"

namespace lv::io {
namespace {

using geometry::Curve;
using geometry::Curve2D;
using geometry::Overloaded;
using geometry::Surface;

// Tolerances of the entity tests, as the exchange format's readers expect
// them: 1e-6 for lengths and the homogeneous row, 1e-9 relative for the
// similarity and the cone.
constexpr double kGeometryLengthTolerance = 1e-6;
constexpr double kRelativeTolerance = 1e-9;

using geometry::detail::as_variant;
const Curve2D::variant& as_variant(const Curve2D& c) { return c; }

void check_depth(std::size_t depth) {
  if (depth > kMaxStepGeometryDepth) throw core::KernelFault("geometry is nested too deeply to be written to STEP");
}

bool all_components_within(core::Vector3 v, double tol) {
  return std::abs(v.x) <= tol && std::abs(v.y) <= tol && std::abs(v.z) <= tol;
}

// Every curve and surface nested in another is fitted within the tolerance
// of a model of `model_size` (step_fit_floor), as the shell's own faces and
// edges are.
std::uint64_t curve_count(const Curve& curve, std::size_t depth, double scale, double model_size);
bool write_curve(const Curve& curve, StepId a, StepSink& sink, std::size_t depth, double scale, double model_size);
double curve_spread_scale(const Curve& curve, std::size_t depth);

// ---- Knots and control nets ----------------------------------------------------

std::vector<std::uint64_t> multiplicities(const geometry::SingleMulti& sm) {
  return {sm.multiplicities.begin(), sm.multiplicities.end()};
}

// The written knots and multiplicities of a spline whose parameter is
// multiplied by `scale` (a power of two): the knots are multiplied before
// neighbours within the knot tolerance are joined.
geometry::SingleMulti written_knots(const geometry::KnotVec& knots, double scale) {
  if (scale == 1.0) return geometry::knot_vector_to_single_multi(knots);
  geometry::KnotVec spread = knots;
  for (double& k : spread.knots) k *= scale;
  return geometry::knot_vector_to_single_multi(spread);
}

// Control points numbered from `first` in order.
template <class P>
bool write_points(StepSink& sink, const std::vector<P>& points, StepId first) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if constexpr (std::is_same_v<P, core::Point2>) {
      if (!step_write_point2(sink, {points[i], first + i})) return false;
    } else {
      if (!step_write_point3(sink, {points[i], first + i})) return false;
    }
  }
  return true;
}

// The Euclidean control points and the weights of homogeneous ones.
core::Point3 dehomogenise(core::Vector4 h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }
core::Point2 dehomogenise(core::Vector3 h) { return {h.x / h.z, h.y / h.z}; }
double weight_of(core::Vector4 h) { return h.w; }
double weight_of(core::Vector3 h) { return h.z; }

// The degree of a B-spline curve, or the failure of one that cannot have
// one: no control point, or no more knots than control points.
template <class P>
bool curve_degree(const geometry::BsplineCurve<P>& curve, StepSink& sink, std::uint64_t& degree) {
  if (curve.control_points.empty()) return sink.fail(std::string(kEmptyBsplineCurve));
  if (curve.knot_vec.size() <= curve.control_points.size()) return sink.fail(std::string(kShortCurveKnots));
  degree = curve.knot_vec.size() - curve.control_points.size() - 1;
  return true;
}

template <class P>
bool write_bspline_curve(const geometry::BsplineCurve<P>& curve, StepId a, StepSink& sink, double scale) {
  std::uint64_t degree = 0;
  if (!curve_degree(curve, sink, degree)) return false;
  const auto sm = written_knots(curve.knot_vec, scale);
  const std::size_t n = curve.control_points.size();
  sink.begin(a);
  sink.put("B_SPLINE_CURVE_WITH_KNOTS('', ");
  sink.put_integer(degree);
  sink.put(", ");
  step_write_ref_range(sink, {a + 1, a + n});
  sink.put(", .UNSPECIFIED., .U., .U., ");
  step_write_integer_list(sink, multiplicities(sm));
  sink.put(", ");
  if (!step_write_real_list(sink, sm.values)) return false;
  sink.put(", .UNSPECIFIED.);\n");
  return write_points(sink, curve.control_points, a + 1);
}

template <class H>
bool write_rational_bspline_curve(const geometry::BsplineCurve<H>& curve, StepId a, StepSink& sink, double scale) {
  std::uint64_t degree = 0;
  if (!curve_degree(curve, sink, degree)) return false;
  const auto sm = written_knots(curve.knot_vec, scale);
  const std::size_t n = curve.control_points.size();
  using Point = decltype(dehomogenise(curve.control_points.front()));
  std::vector<Point> points;
  std::vector<double> weights;
  points.reserve(n);
  weights.reserve(n);
  for (const auto& h : curve.control_points) {
    points.push_back(dehomogenise(h));
    weights.push_back(weight_of(h));
  }
  sink.begin(a);
  sink.put("(\n    BOUNDED_CURVE()\n    B_SPLINE_CURVE(");
  sink.put_integer(degree);
  sink.put(", ");
  step_write_ref_range(sink, {a + 1, a + n});
  sink.put(", .UNSPECIFIED., .U., .U.)\n    B_SPLINE_CURVE_WITH_KNOTS(");
  step_write_integer_list(sink, multiplicities(sm));
  sink.put(", ");
  if (!step_write_real_list(sink, sm.values)) return false;
  sink.put(", .UNSPECIFIED.)\n    CURVE()\n    GEOMETRIC_REPRESENTATION_ITEM()\n    RATIONAL_B_SPLINE_CURVE(");
  if (!step_write_real_list(sink, weights)) return false;
  sink.put(")\n    REPRESENTATION_ITEM('')\n);\n");
  return write_points(sink, points, a + 1);
}

std::uint64_t net_count(std::size_t points) { return static_cast<std::uint64_t>(points) + 1; }

template <class P>
std::uint64_t grid_points(const std::vector<std::vector<P>>& rows) {
  std::uint64_t n = 0;
  for (const auto& row : rows) n += row.size();
  return n;
}

// The degrees of a B-spline surface (u from the number of rows, v from the
// first row), or the failure of a net without rows or with knot vectors too
// short for it.
template <class P>
bool surface_degrees(const geometry::BsplineSurface<P>& s, StepSink& sink, std::uint64_t& u, std::uint64_t& v) {
  const auto& rows = s.control_points;
  if (rows.empty()) return sink.fail(std::string(kEmptyBsplineSurface));
  const std::size_t ku = s.knot_vecs.first.size();
  const std::size_t kv = s.knot_vecs.second.size();
  if (ku <= rows.size() || kv <= rows.front().size()) return sink.fail(std::string(kShortSurfaceKnots));
  u = ku - rows.size() - 1;
  v = kv - rows.front().size() - 1;
  return true;
}

// The control-point grid: one reference list per row, numbered row by row
// from a + 1; a row without points is "()".
template <class P>
std::vector<StepRefRange> reference_grid(const std::vector<std::vector<P>>& rows, StepId a) {
  std::vector<StepRefRange> grid;
  grid.reserve(rows.size());
  StepId next = a + 1;
  for (const auto& row : rows) {
    grid.push_back({next, next + row.size() - 1, row.empty()});
    next += row.size();
  }
  return grid;
}

// Writes "{u}, {v}, grid" then the knot part's arguments in the order of the
// templates.
template <class P>
bool write_surface_head(const geometry::BsplineSurface<P>& s, StepId a, StepSink& sink, std::uint64_t u,
                        std::uint64_t v) {
  sink.put_integer(u);
  sink.put(", ");
  sink.put_integer(v);
  sink.put(", ");
  return step_write_ref_grid(sink, reference_grid(s.control_points, a));
}

template <class P>
bool write_surface_knots(const geometry::BsplineSurface<P>& s, StepSink& sink) {
  const auto su = geometry::knot_vector_to_single_multi(s.knot_vecs.first);
  const auto sv = geometry::knot_vector_to_single_multi(s.knot_vecs.second);
  step_write_integer_list(sink, multiplicities(su));
  sink.put(", ");
  step_write_integer_list(sink, multiplicities(sv));
  sink.put(", ");
  if (!step_write_real_list(sink, su.values)) return false;
  sink.put(", ");
  return step_write_real_list(sink, sv.values);
}

// ---- Revolutions --------------------------------------------------------------------

const geometry::Line* revolved_line(const geometry::RevolutionSurface& s) {
  return std::get_if<geometry::Line>(&as_variant(s.entity.curve));
}

// The transform's three Gram-Schmidt scale factors agree within 1e-6.
enum class UniformScale { Uniform, NonUniform, Singular };
UniformScale gram_schmidt_scale(const core::Matrix4& m) {
  const auto d = geometry::matrix4_gram_schmidt(m);
  if (!d) return UniformScale::Singular;
  const double d0 = d->scale(0, 0);
  const double d1 = d->scale(1, 1);
  const double d2 = d->scale(2, 2);
  const bool uniform = std::abs(d0 - d1) <= kGeometryLengthTolerance && std::abs(d1 - d2) <= kGeometryLengthTolerance;
  return uniform ? UniformScale::Uniform : UniformScale::NonUniform;
}

void write_placement3(StepSink& sink, StepId id, StepId location, StepId axis, StepId ref) {
  sink.begin(id);
  sink.put("AXIS2_PLACEMENT_3D('', ");
  sink.put_id(location);
  sink.put(", ");
  sink.put_id(axis);
  sink.put(", ");
  sink.put_id(ref);
  sink.put(");\n");
}

// The placement a+1 and its point and directions a+2 .. a+4.
bool write_frame(StepSink& sink, StepId a, core::Point3 location, core::Vector3 axis, core::Vector3 ref) {
  write_placement3(sink, a + 1, a + 2, a + 3, a + 4);
  return step_write_point3(sink, {location, a + 2}) && step_write_direction3(sink, {axis, a + 3}) &&
         step_write_direction3(sink, {ref, a + 4});
}

// "#a = KIND('', #a+1, r0[, r1]);" and its frame.
bool write_elementary(StepSink& sink, StepId a, std::string_view kind, std::initializer_list<double> radii,
                      core::Point3 location, core::Vector3 axis, core::Vector3 ref) {
  sink.begin(a);
  sink.put(kind);
  sink.put("('', ");
  sink.put_id(a + 1);
  for (const double r : radii) {
    sink.put(", ");
    if (!sink.put_real(r)) return false;
  }
  sink.put(");\n");
  return write_frame(sink, a, location, axis, ref);
}

// SPHERICAL_SURFACE or TOROIDAL_SURFACE placed by the processor's transform:
// the axis along its third column, the reference along its first, the radii
// scaled by the first column's length.
template <class Entity>
bool write_placed_quadric(const geometry::Processor<Entity>& p, StepId a, StepSink& sink) {
  const core::Matrix4& m = p.transform;
  const double s = core::magnitude(m.x);
  if (!(std::abs(core::magnitude(m.y) - s) <= kGeometryLengthTolerance)) {
    if constexpr (std::is_same_v<Entity, geometry::Sphere>) return sink.fail(std::string(kSphereNonUniformScale));
    return sink.fail(std::string(kTorusNonUniformScale));
  }
  const core::Point3 location = core::transform_point(m, p.entity.center);
  const core::Vector3 axis = core::normalize(m.z.truncate());
  const core::Vector3 ref = m.x.truncate() / s;
  if constexpr (std::is_same_v<Entity, geometry::Sphere>) {
    return write_elementary(sink, a, "SPHERICAL_SURFACE", {p.entity.radius * s}, location, axis, ref);
  } else {
    return write_elementary(sink, a, "TOROIDAL_SURFACE", {p.entity.large_radius * s, p.entity.small_radius * s},
                            location, axis, ref);
  }
}

// The swept curve of a SURFACE_OF_REVOLUTION: the revolution's curve under
// its transform, when the transform is regular with a uniform scale.
std::optional<Curve> swept_curve(const geometry::RevolutionSurface& s) {
  if (gram_schmidt_scale(s.transform) != UniformScale::Uniform) return std::nullopt;
  return geometry::curve_transformed(s.entity.curve, s.transform);
}

// The factor the swept curve's parameter is written multiplied by: its own.
double revolution_profile_scale(const geometry::RevolutionSurface& s, std::size_t depth) {
  const auto swept = swept_curve(s);
  return curve_spread_scale(swept ? *swept : s.entity.curve, depth + 1);
}

// Whether a revolution's swept curve is a spline, written over its own
// parameter: its face's chart follows the kernel's profile.
bool swept_spline(const geometry::RevolutionSurface& s) {
  const auto swept = swept_curve(s);
  if (!swept) return false;
  const auto& v = as_variant(*swept);
  return std::holds_alternative<geometry::BsplineCurve<core::Point3>>(v) ||
         std::holds_alternative<geometry::NurbsCurve>(v);
}

// The narrowest span a receiver sees between the swept spline's written
// knots, as a share of the written knots' range: 1 for any other curve.
double narrowest_profile_span_share(const geometry::RevolutionSurface& s, double profile_scale) {
  const auto swept = swept_curve(s);
  if (!swept) return 1.0;
  const auto share = [&](const geometry::KnotVec& knots) {
    const std::vector<double> values = written_knots(knots, profile_scale).values;
    if (values.size() < 2) return 1.0;
    const double range = values.back() - values.front();
    double narrowest = range;
    for (std::size_t i = 1; i < values.size(); ++i) narrowest = std::min(narrowest, values[i] - values[i - 1]);
    return range > 0.0 ? narrowest / range : 1.0;
  };
  const auto& v = as_variant(*swept);
  if (const auto* b = std::get_if<geometry::BsplineCurve<core::Point3>>(&v)) return share(b->knot_vec);
  if (const auto* n = std::get_if<geometry::NurbsCurve>(&v)) return share(n->knot_vec);
  return 1.0;
}

// Receivers integrate a surface of revolution by the profile's spans and
// miss narrow ones: a quadratic spline turned about an axis, with a span of
// s of the profile's range starting at its middle, read 0.63 s^2 of its
// volume off (6.3e-9 at s = 1e-4, 6.3e-7 at 1e-3, 9.1e-7 at 1.2e-3), none
// from 1.4e-3 on, whatever the range itself; written as nets it read within
// 1e-14. A spline profile with a span narrower than this share of its range
// is written as the surface's nets.
constexpr double kNarrowestSweptSpanShare = 1.0 / 256.0;

std::uint64_t revolution_swept_count(const geometry::RevolutionSurface& s, std::size_t depth, double profile_scale,
                                     double model_size) {
  const auto swept = swept_curve(s);
  return 4 + curve_count(swept ? *swept : s.entity.curve, depth + 1, profile_scale, model_size);
}

bool write_surface_of_revolution(const geometry::RevolutionSurface& s, StepId a, StepSink& sink, std::size_t depth,
                                 double profile_scale, double model_size) {
  switch (gram_schmidt_scale(s.transform)) {
    case UniformScale::Singular:
      return sink.fail(std::string(kTransformNotRegular));
    case UniformScale::NonUniform:
      return sink.fail(std::string(kTransformNonUniformScale));
    case UniformScale::Uniform:
      break;
  }
  const Curve swept = geometry::curve_transformed(s.entity.curve, s.transform);
  const std::uint64_t n = curve_count(swept, depth + 1, profile_scale, model_size);
  const core::Point3 location = core::transform_point(s.transform, s.entity.revolution.origin);
  const core::Vector3 axis = core::normalize(core::transform_vector(s.transform, s.entity.revolution.axis));
  sink.begin(a);
  sink.put("SURFACE_OF_REVOLUTION('', ");
  sink.put_id(a + 1);
  sink.put(", ");
  sink.put_id(a + n + 1);
  sink.put(");\n");
  if (!write_curve(swept, a + 1, sink, depth + 1, profile_scale, model_size)) return false;
  sink.begin(a + n + 1);
  sink.put("AXIS1_PLACEMENT('', ");
  sink.put_id(a + n + 2);
  sink.put(", ");
  sink.put_id(a + n + 3);
  sink.put(");\n");
  return step_write_point3(sink, {location, a + n + 2}) && step_write_direction3(sink, {axis, a + n + 3});
}

// ---- Parameter-space curves ------------------------------------------------------------

void write_placement2(StepSink& sink, StepId id, StepId location, StepId ref) {
  sink.begin(id);
  sink.put("AXIS2_PLACEMENT_2D('', ");
  sink.put_id(location);
  sink.put(", ");
  sink.put_id(ref);
  sink.put(");\n");
}

bool write_conic2d(const geometry::Conic2D& conic, StepId a, StepSink& sink) {
  const core::Matrix3& m = conic.transform;
  const double l0 = core::magnitude(m.x);
  const double l1 = core::magnitude(m.y);
  sink.begin(a);
  switch (conic.entity.curve) {
    case geometry::UnitConic::Ellipse:
      if (std::abs(l0 - l1) <= kGeometryLengthTolerance) {
        sink.put("CIRCLE('', ");
        sink.put_id(a + 1);
        sink.put(", ");
        if (!sink.put_real(l0)) return false;
      } else {
        sink.put("ELLIPSE('', ");
        sink.put_id(a + 1);
        sink.put(", ");
        if (!sink.put_real(l0)) return false;
        sink.put(", ");
        if (!sink.put_real(l1)) return false;
      }
      break;
    case geometry::UnitConic::Hyperbola:
      sink.put("HYPERBOLA('', ");
      sink.put_id(a + 1);
      sink.put(", ");
      if (!sink.put_real(l0)) return false;
      sink.put(", ");
      if (!sink.put_real(l1)) return false;
      break;
    case geometry::UnitConic::Parabola:
      sink.put("PARABOLA('', ");
      sink.put_id(a + 1);
      sink.put(", ");
      if (!sink.put_real(l1 * l1 / l0)) return false;
      break;
  }
  sink.put(");\n");
  write_placement2(sink, a + 1, a + 2, a + 3);
  const core::Point2 location{m.z.x / m.z.z, m.z.y / m.z.z};
  const core::Vector2 ref{m.x.x / l0, m.x.y / l0};
  return step_write_point2(sink, {location, a + 2}) && step_write_direction2(sink, {ref, a + 3});
}

bool write_line(StepSink& sink, StepId a) {
  sink.begin(a);
  sink.put("LINE('', ");
  sink.put_id(a + 1);
  sink.put(", ");
  sink.put_id(a + 2);
  sink.put(");\n");
  return sink.ok();
}

// Whether a parameter-space curve's parameter can be written multiplied by
// a power of two: every kind's but a conic's, whose parameter is its angle.
bool parameter_follows(const Curve2D& curve) { return !std::holds_alternative<geometry::Conic2D>(as_variant(curve)); }

// The parameter-space curve with its parameter multiplied by `scale`, a
// power of two (its points at the multiplied parameters the same to the
// bit): a spline's knots multiplied, a line's vector divided (the kernel's
// line is p0 + t (p1 - p0), which this system's reader makes of the point
// and the vector with its magnitude), a polyline as the spline of degree one
// with its points at the multiples of the scale. A conic cannot follow: its
// callers keep it at 1.
bool write_curve2d(const Curve2D& curve, StepId a, StepSink& sink, double scale) {
  if (scale != 1.0 && !parameter_follows(curve)) {
    throw core::KernelFault("a conic in the parameters was asked to be written at a multiplied parameter");
  }
  return std::visit(
      Overloaded{
          [&](const geometry::Line2D& l) {
            return write_line(sink, a) && step_write_point2(sink, {l.p0, a + 1}) &&
                   step_write_vector2(sink, {(l.p1 - l.p0) / scale, a + 2});
          },
          [&](const geometry::Polyline2D& p) {
            if (scale != 1.0 && p.points.size() >= 2) {
              std::vector<double> knots{0.0};
              for (std::size_t i = 0; i < p.points.size(); ++i) knots.push_back(static_cast<double>(i) * scale);
              knots.push_back(knots.back());
              const geometry::BsplineCurve<core::Point2> spline{geometry::KnotVec{std::move(knots)}, p.points};
              return write_bspline_curve(spline, a, sink, 1.0);
            }
            sink.begin(a);
            sink.put("POLYLINE('', ");
            step_write_ref_range(sink, {a + 1, a + p.points.size(), p.points.empty()});
            sink.put(");\n");
            return write_points(sink, p.points, a + 1);
          },
          [&](const geometry::Conic2D& c) { return write_conic2d(c, a, sink); },
          [&](const geometry::BsplineCurve<core::Point2>& c) { return write_bspline_curve(c, a, sink, scale); },
          [&](const geometry::NurbsCurve2D& c) { return write_rational_bspline_curve(c, a, sink, scale); },
      },
      as_variant(curve));
}

// ---- Surfaces and curves with their depth ---------------------------------------------------

std::uint64_t surface_count(const Surface& surface, std::size_t depth, double model_size) {
  return StepSurfaceForm(surface, depth, model_size).entity_count();
}

bool write_surface(const Surface& surface, StepId a, StepSink& sink, std::size_t depth, double model_size) {
  return StepSurfaceForm(surface, depth, model_size).write(a, sink);
}

std::uint64_t pcurve_count(const geometry::ParameterCurve& p, std::size_t depth, double model_size) {
  return 3 + surface_count(*p.surface, depth + 1, model_size) + step_curve2d_entity_count(p.curve);
}

// Whether a curve's parameter can be written multiplied by a power of two:
// every curve's but a PCURVE's of a conic in the parameters and an
// intersection curve's led by one.
bool parameter_follows(const Curve& curve, std::size_t depth) {
  check_depth(depth);
  return std::visit(Overloaded{
                        [](const geometry::ParameterCurve& p) { return parameter_follows(p.curve); },
                        [&](const geometry::IntersectionCurve& ic) { return parameter_follows(*ic.leader, depth + 1); },
                        [](const auto&) { return true; },
                    },
                    as_variant(curve));
}

double curve_spread_scale(const Curve& curve, std::size_t depth) {
  check_depth(depth);
  return std::visit(
      Overloaded{
          [](const geometry::Line&) { return 1.0; },
          [](const geometry::BsplineCurve<core::Point3>& c) { return step_knot_spread_scale(c.knot_vec); },
          [](const geometry::NurbsCurve& c) { return step_knot_spread_scale(c.knot_vec); },
          [](const geometry::ParameterCurve& p) { return step_curve2d_knot_spread_scale(p.curve); },
          [&](const geometry::IntersectionCurve& ic) {
            if (!parameter_follows(*ic.leader, depth + 1)) return 1.0;
            double scale = curve_spread_scale(*ic.leader, depth + 1);
            for (const auto* b : {&ic.boundary0, &ic.boundary1}) {
              if (*b && parameter_follows((*b)->curve)) {
                scale = std::max(scale, step_curve2d_knot_spread_scale((*b)->curve));
              }
            }
            return scale;
          },
      },
      as_variant(curve));
}

// Whether an intersection curve's boundary is written at the curve's factor
// `scale`: where the parameter is not multiplied, unless its own knots stand
// too close (its leader cannot follow a factor); where it is, unless it
// cannot follow. Left out, the boundary's surface stands in its place.
bool boundary_written(const std::optional<geometry::ParameterCurve>& boundary, double scale) {
  if (!boundary) return false;
  if (scale == 1.0) return step_curve2d_knot_spread_scale(boundary->curve) == 1.0;
  return parameter_follows(boundary->curve);
}

// The parameter-space curve with its u multiplied by scales.first and its
// v by scales.second, as the surface it lies on is written: each kind maps
// its points (a conic its transform, a rational spline its homogeneous
// points) by the same factors, which being powers of two keep the curve's
// points at every parameter the scaled ones to the bit.
//
// Then, for a surface of revolution written with its angle first where the
// kernel holds its profile's parameter first, the two exchanged, and the
// angle negated where a reflection turns the written angle the other way
// (exact as well: each maps every coordinate pair by the same linear map).
Curve2D scaled_parameters(const Curve2D& curve, std::pair<double, double> scales, bool exchanged = false,
                          bool first_negated = false) {
  const auto [su, sv] = scales;
  const auto pair_of = [&](double x, double y) {
    core::Point2 q{x * su, y * sv};
    if (exchanged) std::swap(q.x, q.y);
    if (first_negated) q.x = -q.x;
    return q;
  };
  const auto scaled = [&](core::Point2 p) { return pair_of(p.x, p.y); };
  return std::visit(Overloaded{
                        [&](const geometry::Line2D& l) -> Curve2D {
                          return geometry::Line2D{scaled(l.p0), scaled(l.p1)};
                        },
                        [&](geometry::Polyline2D p) -> Curve2D {
                          for (core::Point2& q : p.points) q = scaled(q);
                          return p;
                        },
                        [&](geometry::Conic2D c) -> Curve2D {
                          for (core::Vector3* column : {&c.transform.x, &c.transform.y, &c.transform.z}) {
                            const core::Point2 q = pair_of(column->x, column->y);
                            column->x = q.x;
                            column->y = q.y;
                          }
                          return c;
                        },
                        [&](geometry::BsplineCurve<core::Point2> b) -> Curve2D {
                          for (core::Point2& q : b.control_points) q = scaled(q);
                          return b;
                        },
                        [&](geometry::NurbsCurve2D b) -> Curve2D {
                          for (core::Vector3& h : b.control_points) {
                            const core::Point2 q = pair_of(h.x, h.y);
                            h.x = q.x;
                            h.y = q.y;
                          }
                          return b;
                        },
                    },
                    as_variant(curve));
}

// PCURVE a on its surface (a+1 ..), DEFINITIONAL_REPRESENTATION a+s+1 in the
// context a+s+2, and the parameter-space curve from a+s+3, in the
// parameters the surface is written with, its own parameter multiplied by
// `scale`.
bool write_pcurve(const geometry::ParameterCurve& p, StepId a, StepSink& sink, std::size_t depth, double scale,
                  double model_size) {
  const StepSurfaceForm form(*p.surface, depth + 1, model_size);
  const std::uint64_t s = form.entity_count();
  sink.begin(a);
  sink.put("PCURVE('', ");
  sink.put_id(a + 1);
  sink.put(", ");
  sink.put_id(a + s + 1);
  sink.put(");\n");
  if (!form.write(a + 1, sink)) return false;
  sink.begin(a + s + 1);
  sink.put("DEFINITIONAL_REPRESENTATION('', (");
  sink.put_id(a + s + 3);
  sink.put("), ");
  sink.put_id(a + s + 2);
  sink.put(");\n");
  sink.begin(a + s + 2);
  sink.put(
      "(\n    GEOMETRIC_REPRESENTATION_CONTEXT(2)\n    PARAMETRIC_REPRESENTATION_CONTEXT()\n"
      "    REPRESENTATION_CONTEXT('2D SPACE', '')\n);\n");
  const auto [exchanged, reversed] = form.written_parameter_turns();
  if (form.parameter_scales() == std::pair{1.0, 1.0} && !exchanged && !reversed) {
    return write_curve2d(p.curve, a + s + 3, sink, scale);
  }
  return write_curve2d(scaled_parameters(p.curve, form.parameter_scales(), exchanged, reversed), a + s + 3, sink,
                       scale);
}

std::uint64_t curve_count(const Curve& curve, std::size_t depth, double scale, double model_size) {
  check_depth(depth);
  return std::visit(
      Overloaded{
          [](const geometry::Line&) -> std::uint64_t { return 4; },
          [](const geometry::BsplineCurve<core::Point3>& c) { return net_count(c.control_points.size()); },
          [](const geometry::NurbsCurve& c) { return net_count(c.control_points.size()); },
          [&](const geometry::ParameterCurve& p) { return pcurve_count(p, depth, model_size); },
          [&](const geometry::IntersectionCurve& ic) {
            std::uint64_t n = 1 + curve_count(*ic.leader, depth + 1, scale, model_size);
            if (boundary_written(ic.boundary0, scale)) n += pcurve_count(*ic.boundary0, depth, model_size);
            if (boundary_written(ic.boundary1, scale)) n += pcurve_count(*ic.boundary1, depth, model_size);
            return n + surface_count(*ic.surface0, depth + 1, model_size) +
                   surface_count(*ic.surface1, depth + 1, model_size);
          },
      },
      as_variant(curve));
}

// The leader and the boundaries share the curve's parameter: all are
// written at its factor.
bool write_intersection_curve(const geometry::IntersectionCurve& ic, StepId a, StepSink& sink, std::size_t depth,
                              double scale, double model_size) {
  const bool with0 = boundary_written(ic.boundary0, scale);
  const bool with1 = boundary_written(ic.boundary1, scale);
  StepId next = a + 1 + curve_count(*ic.leader, depth + 1, scale, model_size);
  const StepId boundary0 = next;
  if (with0) next += pcurve_count(*ic.boundary0, depth, model_size);
  const StepId boundary1 = next;
  if (with1) next += pcurve_count(*ic.boundary1, depth, model_size);
  const StepSurfaceForm surface0(*ic.surface0, depth + 1, model_size);
  const StepSurfaceForm surface1(*ic.surface1, depth + 1, model_size);
  const StepId first_surface = next;
  const StepId second_surface = first_surface + surface0.entity_count();
  sink.begin(a);
  sink.put("INTERSECTION_CURVE('', ");
  sink.put_id(a + 1);
  sink.put(", (");
  sink.put_id(with0 ? boundary0 : first_surface);
  sink.put(", ");
  sink.put_id(with1 ? boundary1 : second_surface);
  sink.put("), .CURVE_3D.);\n");
  if (!write_curve(*ic.leader, a + 1, sink, depth + 1, scale, model_size)) return false;
  if (with0 && !write_pcurve(*ic.boundary0, boundary0, sink, depth, scale, model_size)) return false;
  if (with1 && !write_pcurve(*ic.boundary1, boundary1, sink, depth, scale, model_size)) return false;
  return surface0.write(first_surface, sink) && surface1.write(second_surface, sink);
}

// The curve with its parameter multiplied by `scale` (a line's vector
// divided by it, as a parameter-space line's).
bool write_curve(const Curve& curve, StepId a, StepSink& sink, std::size_t depth, double scale, double model_size) {
  check_depth(depth);
  return std::visit(
      Overloaded{
          [&](const geometry::Line& l) {
            return write_line(sink, a) && step_write_point3(sink, {l.p0, a + 1}) &&
                   step_write_vector3(sink, {(l.p1 - l.p0) / scale, a + 2});
          },
          [&](const geometry::BsplineCurve<core::Point3>& c) { return write_bspline_curve(c, a, sink, scale); },
          [&](const geometry::NurbsCurve& c) { return write_rational_bspline_curve(c, a, sink, scale); },
          [&](const geometry::ParameterCurve& p) { return write_pcurve(p, a, sink, depth, scale, model_size); },
          [&](const geometry::IntersectionCurve& ic) {
            return write_intersection_curve(ic, a, sink, depth, scale, model_size);
          },
      },
      as_variant(curve));
}

}  // namespace

// ---- Tests --------------------------------------------------------------------------------

SimilarityTest transform_is_similarity(const core::Matrix4& m) {
  const bool holds =
      core::similarity_scale(m, {.relative = kRelativeTolerance, .projective = kGeometryLengthTolerance}).has_value();
  return {holds, core::magnitude2(m.x.truncate())};
}

std::optional<CylinderFrame> revolution_as_cylinder(const geometry::RevolutionSurface& surface) {
  const geometry::Line* line = revolved_line(surface);
  if (line == nullptr) return std::nullopt;
  if (gram_schmidt_scale(surface.transform) != UniformScale::Uniform) return std::nullopt;
  const core::Vector3 a = core::normalize(surface.entity.revolution.axis);
  const core::Vector3 d = line->p1 - line->p0;
  if (all_components_within(d, kGeometryLengthTolerance)) return std::nullopt;
  const core::Vector3 u = d / core::magnitude(d);
  if (!all_components_within(core::cross(a, u), kGeometryLengthTolerance)) return std::nullopt;
  const core::Point3 o = surface.entity.revolution.origin;
  const double t = core::dot(a, line->p0 - o);
  const core::Point3 foot = o + a * t;
  const core::Vector3 r = line->p0 - foot;
  if (all_components_within(r, kGeometryLengthTolerance)) return std::nullopt;
  const core::Vector3 a2 = core::transform_vector(surface.transform, a);
  const core::Vector3 r2 = core::transform_vector(surface.transform, r);
  const double radius = core::magnitude(r2);
  return CylinderFrame{core::transform_point(surface.transform, foot), a2 / core::magnitude(a2), r2 / radius, radius};
}

std::optional<ConeFrame> revolution_as_cone(const geometry::RevolutionSurface& surface) {
  const geometry::Line* line = revolved_line(surface);
  if (line == nullptr) return std::nullopt;
  const core::Matrix4& m = surface.transform;
  if (!transform_is_similarity(m).holds) return std::nullopt;
  const core::Point3 p0 = core::transform_point(m, line->p0);
  const core::Point3 p1 = core::transform_point(m, line->p1);
  const core::Point3 o = core::transform_point(m, surface.entity.revolution.origin);
  const double k_len = core::distance(p0, p1);
  if (!(k_len > kGeometryLengthTolerance)) return std::nullopt;
  const double e = kRelativeTolerance * k_len;
  const core::Vector3 a = core::normalize(core::transform_vector(m, surface.entity.revolution.axis));
  const double t0 = core::dot(a, p0 - o);
  const double t1 = core::dot(a, p1 - o);
  if (!(std::abs(t1 - t0) > e)) return std::nullopt;
  const core::Vector3 r0 = p0 - o - a * t0;
  const core::Vector3 r1 = p1 - o - a * t1;
  const double rho0 = core::magnitude(r0);
  const double rho1 = core::magnitude(r1);
  if (!(std::abs(rho1 - rho0) > e)) return std::nullopt;
  // A line crossing the axis sweeps two nappes, which no cone holds; an end
  // at the apex (its radial offset rounding, pointing anywhere) does not.
  if (rho0 > e && rho1 > e && core::dot(r0, r1) < 0.0) return std::nullopt;
  const double k = (rho1 - rho0) / (t1 - t0);
  const bool end0 = rho0 >= rho1;
  const double t = end0 ? t0 : t1;
  const core::Vector3 r = end0 ? r0 : r1;
  const double rho = end0 ? rho0 : rho1;
  return ConeFrame{o + a * t, k > 0.0 ? a : -a, r / rho, rho, std::atan(std::abs(k))};
}

// ---- Knots written apart ---------------------------------------------------------------------

double step_curve2d_knot_spread_scale(const geometry::Curve2D& curve) {
  if (const auto* b = std::get_if<geometry::BsplineCurve<core::Point2>>(&as_variant(curve))) {
    return step_knot_spread_scale(b->knot_vec);
  }
  if (const auto* b = std::get_if<geometry::NurbsCurve2D>(&as_variant(curve))) {
    return step_knot_spread_scale(b->knot_vec);
  }
  return 1.0;
}

double step_curve_knot_spread_scale(const geometry::Curve& curve) { return curve_spread_scale(curve, 0); }

double step_knot_spread_scale(const geometry::KnotVec& knots) {
  // No power beyond this sets knots apart that stand a few roundings apart,
  // which no scale makes a spline of.
  constexpr double kMostKnotSpread = 0x1p40;
  double gap = std::numeric_limits<double>::infinity();
  double reach = 0.0;
  for (std::size_t i = 1; i < knots.size(); ++i) {
    const double d = knots[i] - knots[i - 1];
    if (d > 0.0) gap = std::fmin(gap, d);
    reach = std::fmax(reach, std::fmax(std::fabs(knots[i]), std::fabs(knots[i - 1])));
  }
  const double wanted = kStepKnotSpreadShare * geometry::kKnotTolerance;
  if (!(gap <= wanted)) return 1.0;
  double scale = 2.0;
  while (gap * scale <= wanted && scale < kMostKnotSpread) scale *= 2.0;
  if (!(gap * scale > wanted) || !std::isfinite(reach * scale)) return 1.0;
  return scale;
}

// ---- Surface forms ----------------------------------------------------------------------------

namespace {

// The profile a surface of revolution is written from where the kernel's
// has no curve in space of its own: a parameter curve as the curve in space
// it stands for, its exact form, else the spline its edge is written as; an
// intersection curve led by one as an edge along it is written, from the
// points where its surfaces meet (a line, a conic, else the spline fitted
// within the writer's tolerance), so that the edge lies on the surface; or,
// where no fit holds, as its edge's curve, whose net is its spline
// leader's. None for a profile written as it is. Its fits are held to the
// tolerance of a model of `model_size`, as its edges' are.
std::optional<Curve> profile_in_space(const Curve& profile, double model_size) {
  if (const auto* p = std::get_if<geometry::ParameterCurve>(&as_variant(profile))) {
    auto exact = parameter_curve_exactly_in_space(*p);
    return exact ? std::move(*exact) : Curve{parameter_curve_for_step(*p, model_size)};
  }
  const Curve* leader = &profile;
  while (const auto* ic = std::get_if<geometry::IntersectionCurve>(&as_variant(*leader))) leader = &*ic->leader;
  if (!std::holds_alternative<geometry::ParameterCurve>(as_variant(*leader))) return std::nullopt;
  Curve prepared = curve_for_step_export(profile, model_size);
  const auto [t0, t1] = geometry::curve_range_tuple(prepared);
  if (std::isfinite(t0) && std::isfinite(t1) && t1 > t0) {
    const StepEdgeForm edge(prepared, geometry::curve_subs(prepared, t0), geometry::curve_subs(prepared, t1), {},
                            model_size);
    if (auto written = edge.curve_in_space()) return written;
  }
  return prepared;
}

// The net as written: where step_knot_spread_scale spreads its knots in u
// or v, a copy with them multiplied replaces the one it owns (or is owned
// from the surface it refers to), and the factors are kept.
template <class P>
void spread_net_knots(const geometry::BsplineSurface<P>* surface, std::optional<geometry::BsplineSurface<P>>& owned,
                      std::pair<double, double>& scales) {
  const geometry::BsplineSurface<P>& net = owned ? *owned : *surface;
  const double su = step_knot_spread_scale(net.knot_vecs.first);
  const double sv = step_knot_spread_scale(net.knot_vecs.second);
  if (su == 1.0 && sv == 1.0) return;
  geometry::BsplineSurface<P> spread = net;
  for (double& k : spread.knot_vecs.first.knots) k *= su;
  for (double& k : spread.knot_vecs.second.knots) k *= sv;
  owned = std::move(spread);
  scales = {su, sv};
}

}  // namespace

StepSurfaceForm::StepSurfaceForm(const geometry::Surface& surface, std::size_t depth, double model_size)
    : depth_(depth), model_size_(model_size) {
  check_depth(depth);
  std::visit(Overloaded{
                 [&](const geometry::Plane& p) { form_ = Plane{&p}; },
                 [&](const geometry::BsplineSurface<core::Point3>& s) { form_ = Bspline{&s, std::nullopt}; },
                 [&](const geometry::NurbsSurface& s) { form_ = Nurbs{&s, std::nullopt}; },
                 [&](const geometry::RevolutionSurface& given) {
                   // A profile with no curve in space of its own is written
                   // as the curve in space it stands for, as a profile of
                   // that kind is (no reader sweeps a PCURVE).
                   std::shared_ptr<const geometry::RevolutionSurface> spatial;
                   if (auto profile = profile_in_space(given.entity.curve, model_size)) {
                     geometry::RevolutionSurface copy = given;
                     copy.entity.curve = std::move(*profile);
                     spatial = std::make_shared<const geometry::RevolutionSurface>(std::move(copy));
                   }
                   const geometry::RevolutionSurface& s = spatial ? *spatial : given;
                   if (auto cylinder = revolution_as_cylinder(s)) {
                     form_ = *cylinder;
                   } else if (auto cone = revolution_as_cone(s)) {
                     form_ = *cone;
                   } else if (auto net = !spatial && swept_spline(s) &&
                                                 narrowest_profile_span_share(s, revolution_profile_scale(s, depth)) >=
                                                     kNarrowestSweptSpanShare
                                             ? std::nullopt
                                             : geometry::revolution_surface_to_nurbs(s)) {
                     // Another profile's parameter is not the written
                     // curve's, and a profile the writer fits (from one
                     // in a surface's parameters) is no more exact swept
                     // than as a net: its face is charted on the net. So
                     // is a spline profile with a span too narrow for
                     // receivers (kNarrowestSweptSpanShare).
                     form_ = Nurbs{nullptr, std::move(net)};
                   } else {
                     const bool spline = !spatial && swept_spline(s);
                     // The kernel's own spline profile is swept as the
                     // file's surface of revolution: exact, as compact as
                     // its profile, and its rims and meridians lines in its
                     // parameters.
                     const double k = revolution_profile_scale(s, depth);
                     form_ = SweptRevolution{&s, k, spatial, spline};
                     // The kernel's order is (profile, angle), exchanged
                     // where the surface runs the other way.
                     scales_ = s.orientation ? std::pair{k, 1.0} : std::pair{1.0, k};
                   }
                 },
                 [&](const geometry::Box<geometry::TsplineSurface>& t) {
                   form_ = Bspline{nullptr, geometry::tspline_surface_to_bspline(t->mesh())};
                 },
                 [&](const geometry::SphericalSurface& s) {
                   if (transform_is_similarity(s.transform).holds) {
                     form_ = Sphere{&s};
                   } else if (auto net = geometry::surface_to_nurbs_surface(surface)) {
                     form_ = Nurbs{nullptr, std::move(net)};
                   } else {
                     form_ = Unwritable{};
                   }
                 },
                 [&](const geometry::ToroidalSurface& s) {
                   if (transform_is_similarity(s.transform).holds) {
                     form_ = Torus{&s};
                   } else if (auto net = geometry::surface_to_nurbs_surface(surface)) {
                     form_ = Nurbs{nullptr, std::move(net)};
                   } else {
                     form_ = Unwritable{};
                   }
                 },
             },
             as_variant(surface));
  std::visit(Overloaded{
                 [&](Bspline& b) { spread_net_knots(b.surface, b.owned, scales_); },
                 [&](Nurbs& n) { spread_net_knots(n.surface, n.owned, scales_); },
                 [](auto&) {},
             },
             form_);
}

std::uint64_t StepSurfaceForm::entity_count() const {
  return std::visit(Overloaded{
                        [](const Plane&) -> std::uint64_t { return 5; },
                        [](const CylinderFrame&) -> std::uint64_t { return 5; },
                        [](const ConeFrame&) -> std::uint64_t { return 5; },
                        [](const Sphere&) -> std::uint64_t { return 5; },
                        [](const Torus&) -> std::uint64_t { return 5; },
                        [](const Bspline& b) { return 1 + grid_points((b.owned ? *b.owned : *b.surface).control_points); },
                        [](const Nurbs& n) { return 1 + grid_points((n.owned ? *n.owned : *n.surface).control_points); },
                        [&](const SweptRevolution& r) {
                          return revolution_swept_count(*r.surface, depth_, r.profile_scale, model_size_);
                        },
                        [](const Unwritable&) -> std::uint64_t { return 0; },
                    },
                    form_);
}

bool StepSurfaceForm::write(StepId a, StepSink& sink) const {
  return std::visit(
      Overloaded{
          [&](const Plane& p) {
            const geometry::Plane& s = *p.plane;
            sink.begin(a);
            sink.put("PLANE('', ");
            sink.put_id(a + 1);
            sink.put(");\n");
            return write_frame(sink, a, s.o, core::normalize(core::cross(s.p - s.o, s.q - s.o)),
                               core::normalize(s.p - s.o));
          },
          [&](const CylinderFrame& f) {
            return write_elementary(sink, a, "CYLINDRICAL_SURFACE", {f.radius}, f.location, f.axis, f.ref_direction);
          },
          [&](const ConeFrame& f) {
            return write_elementary(sink, a, "CONICAL_SURFACE", {f.radius, f.semi_angle}, f.location, f.axis,
                                    f.ref_direction);
          },
          [&](const Sphere& s) { return write_placed_quadric(*s.surface, a, sink); },
          [&](const Torus& t) { return write_placed_quadric(*t.surface, a, sink); },
          [&](const Bspline& b) { return step_write_bspline_surface(b.owned ? *b.owned : *b.surface, a, sink); },
          [&](const Nurbs& n) {
            return step_write_rational_bspline_surface(n.owned ? *n.owned : *n.surface, a, sink);
          },
          [&](const SweptRevolution& r) {
            return write_surface_of_revolution(*r.surface, a, sink, depth_, r.profile_scale, model_size_);
          },
          [&](const Unwritable&) { return sink.fail(std::string(kNoNurbsForm)); },
      },
      form_);
}

namespace {

template <class Entity>
StepChart quadric_chart(const geometry::Processor<Entity>& p) {
  const core::Matrix4& m = p.transform;
  const double s = core::magnitude(m.x);
  StepChart c;
  c.location = core::transform_point(m, p.entity.center);
  c.axis = core::normalize(m.z.truncate());
  c.ref = m.x.truncate() / s;
  if constexpr (std::is_same_v<Entity, geometry::Sphere>) {
    c.kind = StepChart::Kind::Sphere;
    c.radius = p.entity.radius * s;
  } else {
    c.kind = StepChart::Kind::Torus;
    c.radius = p.entity.large_radius * s;
    c.minor = p.entity.small_radius * s;
  }
  return c;
}

}  // namespace

std::optional<StepChart> StepSurfaceForm::chart(const geometry::Surface& surface) const {
  return std::visit(
      Overloaded{
          [](const Plane& p) -> std::optional<StepChart> {
            const geometry::Plane& s = *p.plane;
            StepChart c;
            c.kind = StepChart::Kind::Plane;
            c.location = s.o;
            c.axis = core::normalize(core::cross(s.p - s.o, s.q - s.o));
            c.ref = core::normalize(s.p - s.o);
            return c;
          },
          [](const CylinderFrame& f) -> std::optional<StepChart> {
            StepChart c;
            c.kind = StepChart::Kind::Cylinder;
            c.location = f.location;
            c.axis = f.axis;
            c.ref = f.ref_direction;
            c.radius = f.radius;
            return c;
          },
          [](const ConeFrame& f) -> std::optional<StepChart> {
            StepChart c;
            c.kind = StepChart::Kind::Cone;
            c.location = f.location;
            c.axis = f.axis;
            c.ref = f.ref_direction;
            c.radius = f.radius;
            c.semi_angle = f.semi_angle;
            return c;
          },
          [](const Sphere& s) -> std::optional<StepChart> { return quadric_chart(*s.surface); },
          [](const Torus& t) -> std::optional<StepChart> { return quadric_chart(*t.surface); },
          [&](const Bspline& b) -> std::optional<StepChart> {
            StepChart c;
            c.kind = StepChart::Kind::Net;
            c.net = b.owned ? std::make_shared<const geometry::Surface>(*b.owned)
                            : std::make_shared<const geometry::Surface>(surface);
            return c;
          },
          [&](const Nurbs& n) -> std::optional<StepChart> {
            StepChart c;
            c.kind = StepChart::Kind::Net;
            c.net = n.owned ? std::make_shared<const geometry::Surface>(*n.owned)
                            : std::make_shared<const geometry::Surface>(surface);
            return c;
          },
          [](const SweptRevolution& r) -> std::optional<StepChart> {
            if (!r.charted) return std::nullopt;
            auto swept = swept_curve(*r.surface);
            if (!swept) return std::nullopt;
            const geometry::RevolutionSurface& s = *r.surface;
            StepChart c;
            c.kind = StepChart::Kind::Revolution;
            c.location = core::transform_point(s.transform, s.entity.revolution.origin);
            c.axis = core::normalize(core::transform_vector(s.transform, s.entity.revolution.axis));
            // Unused by the chart's parameters (the angle is the profile's
            // turn), kept across the axis as every chart's is.
            const core::Vector3 across = std::fabs(c.axis.x) < 0.9 ? core::Vector3{1.0, 0.0, 0.0} : core::Vector3{0.0, 1.0, 0.0};
            c.ref = core::normalize(core::cross(c.axis, core::cross(across, c.axis)));
            geometry::RevolutionSurface written;
            written.entity.curve = std::move(*swept);
            written.entity.revolution = {c.location, c.axis};
            c.net = std::make_shared<const geometry::Surface>(std::move(written));
            c.profile_scale = r.profile_scale;
            return c;
          },
          [](const auto&) -> std::optional<StepChart> { return std::nullopt; },
      },
      form_);
}

std::pair<bool, bool> StepSurfaceForm::written_parameter_turns() const {
  const auto* r = std::get_if<SweptRevolution>(&form_);
  if (r == nullptr) return {false, false};
  return {r->surface->orientation, !(core::determinant(r->surface->transform) > 0.0)};
}

std::optional<bool> StepSurfaceForm::swept_natural_sense() const {
  const auto* r = std::get_if<SweptRevolution>(&form_);
  if (r == nullptr) return std::nullopt;
  // The file's normal is the angle's derivative cross the profile's; the
  // kernel's the first parameter's cross the second's, the profile's first
  // where it is oriented. A reflection turns the written angle the other way.
  const bool kept_handed = core::determinant(r->surface->transform) > 0.0;
  return r->surface->orientation != kept_handed;
}

// ---- Public entries ------------------------------------------------------------------------

std::uint64_t step_surface_entity_count(const geometry::Surface& surface, double model_size) {
  return surface_count(surface, 0, model_size);
}

std::uint64_t step_curve_entity_count(const geometry::Curve& curve, double model_size) {
  return curve_count(curve, 0, curve_spread_scale(curve, 0), model_size);
}

std::uint64_t step_curve2d_entity_count(const geometry::Curve2D& curve) {
  return std::visit(Overloaded{
                        [](const geometry::Line2D&) -> std::uint64_t { return 4; },
                        [](const geometry::Polyline2D& p) { return net_count(p.points.size()); },
                        [](const geometry::Conic2D&) -> std::uint64_t { return 4; },
                        [](const geometry::BsplineCurve<core::Point2>& c) { return net_count(c.control_points.size()); },
                        [](const geometry::NurbsCurve2D& c) { return net_count(c.control_points.size()); },
                    },
                    as_variant(curve));
}

bool step_write_surface(const geometry::Surface& surface, StepId a, StepSink& sink, double model_size) {
  return write_surface(surface, a, sink, 0, model_size);
}

bool step_write_curve(const geometry::Curve& curve, StepId a, StepSink& sink) {
  return write_curve(curve, a, sink, 0, curve_spread_scale(curve, 0), kStepFitFloor);
}

bool step_write_curve(const geometry::Curve& curve, StepId a, StepSink& sink, double parameter_scale,
                      double model_size) {
  return write_curve(curve, a, sink, 0, parameter_scale, model_size);
}

bool step_write_curve2d(const geometry::Curve2D& curve, StepId a, StepSink& sink) {
  return write_curve2d(curve, a, sink, 1.0);
}

bool step_write_bspline_surface(const geometry::BsplineSurface<core::Point3>& surface, StepId a, StepSink& sink) {
  std::uint64_t u = 0;
  std::uint64_t v = 0;
  if (!surface_degrees(surface, sink, u, v)) return false;
  sink.begin(a);
  sink.put("B_SPLINE_SURFACE_WITH_KNOTS('', ");
  if (!write_surface_head(surface, a, sink, u, v)) return false;
  sink.put(", .UNSPECIFIED., .U., .U., .U., ");
  if (!write_surface_knots(surface, sink)) return false;
  sink.put(", .UNSPECIFIED.);\n");
  StepId next = a + 1;
  for (const auto& row : surface.control_points) {
    if (!write_points(sink, row, next)) return false;
    next += row.size();
  }
  return true;
}

bool step_write_rational_bspline_surface(const geometry::NurbsSurface& surface, StepId a, StepSink& sink) {
  std::uint64_t u = 0;
  std::uint64_t v = 0;
  if (!surface_degrees(surface, sink, u, v)) return false;
  sink.begin(a);
  sink.put("(\n    BOUNDED_SURFACE()\n    B_SPLINE_SURFACE(");
  if (!write_surface_head(surface, a, sink, u, v)) return false;
  sink.put(", .UNSPECIFIED., .U., .U., .U.)\n    B_SPLINE_SURFACE_WITH_KNOTS(");
  if (!write_surface_knots(surface, sink)) return false;
  sink.put(", .UNSPECIFIED.)\n    GEOMETRIC_REPRESENTATION_ITEM()\n    RATIONAL_B_SPLINE_SURFACE((");
  for (std::size_t i = 0; i < surface.control_points.size(); ++i) {
    if (i > 0) sink.put(", ");
    sink.put('(');
    const auto& row = surface.control_points[i];
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j > 0) sink.put(", ");
      if (!sink.put_real(row[j].w)) return false;
    }
    sink.put(')');
  }
  sink.put("))\n    REPRESENTATION_ITEM('')\n    SURFACE()\n);\n");
  StepId next = a + 1;
  for (const auto& row : surface.control_points) {
    for (const auto& h : row) {
      if (!step_write_point3(sink, {dehomogenise(h), next++})) return false;
    }
  }
  return true;
}

bool step_write_surface_of_revolution(const geometry::RevolutionSurface& surface, StepId a, StepSink& sink) {
  return write_surface_of_revolution(surface, a, sink, 0, revolution_profile_scale(surface, 0), kStepFitFloor);
}

}  // namespace lv::io
