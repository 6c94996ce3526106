#include "kernel/io/step_kernel_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/step_parameter_curve.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
using core::Matrix4;
using core::Vector4;
using geometry::Box;
using geometry::Overloaded;

// The smallest radius a sphere or torus keeps.
constexpr double kMinRadius = 1e-6;

std::unexpected<std::string> curve_refused() { return std::unexpected(std::string(kStepCurveNotRepresentable)); }
std::unexpected<std::string> surface_refused() { return std::unexpected(std::string(kStepSurfaceNotRepresentable)); }

bool usable_radius(double r) { return std::isfinite(r) && r > kMinRadius; }

void multiply_points(std::vector<Vector4>& points, const Matrix4& m) {
  for (Vector4& p : points) p = m * p;
}

void map_points(std::vector<core::Point3>& points, const Matrix4& m) {
  for (core::Point3& p : points) p = core::transform_point(m, p);
}

// The arc of a conic on its unit form (circle, hyperbola or parabola) over
// its trimmed range, placed by its transform and run backwards when its
// orientation flag is clear: exact, of degree 2.
geometry::NurbsCurve conic_arc_nurbs(const sg::Conic& conic) {
  const auto [s0, s1] = conic.entity.range;
  geometry::NurbsCurve arc = conic.entity.curve == geometry::UnitConic::Ellipse
                                 ? geometry::nurbs_circle_arc(s0, s1)
                                 : geometry::nurbs_open_conic_arc(conic.entity.curve == geometry::UnitConic::Hyperbola, s0, s1);
  multiply_points(arc.control_points, conic.transform);
  if (!conic.orientation) {
    geometry::knot_vector_invert(arc.knot_vec);
    std::reverse(arc.control_points.begin(), arc.control_points.end());
  }
  return arc;
}

// A polyline as the degree-1 spline through its vertices, vertex i at
// parameter i as in the file; fewer than two vertices give none.
std::optional<geometry::BsplineCurve<core::Point3>> polyline_spline(const sg::Polyline& p) {
  if (p.points.size() < 2) return std::nullopt;
  std::vector<double> knots{0.0};
  for (std::size_t i = 0; i < p.points.size(); ++i) knots.push_back(static_cast<double>(i));
  knots.push_back(static_cast<double>(p.points.size() - 1));
  auto c = geometry::bspline_curve_new(geometry::knot_vector_from_vec(std::move(knots)), p.points);
  if (!c) return std::nullopt;
  return std::move(*c);
}

KernelConversion<geometry::Surface> elementary_to_surface(const sg::ElementarySurface& e) {
  const auto revolved_segment = [](const geometry::Processor<sg::RevolvedSegment>& s) -> geometry::Surface {
    geometry::RevolutionSurface r;
    r.entity.curve = geometry::Line{s.entity.start, s.entity.end};
    r.entity.revolution = {s.entity.origin, s.entity.axis / core::magnitude(s.entity.axis)};
    r.transform = s.transform;
    r.orientation = s.orientation;
    return r;
  };
  return std::visit(
      Overloaded{
          [](const sg::Plane& p) -> KernelConversion<geometry::Surface> { return geometry::Surface{p}; },
          [](const sg::SphericalSurface& s) -> KernelConversion<geometry::Surface> {
            if (!usable_radius(s.entity.radius)) return surface_refused();
            return geometry::Surface{s};
          },
          [&](const sg::CylindricalSurface& c) -> KernelConversion<geometry::Surface> {
            return revolved_segment(c);
          },
          [](const sg::ToroidalSurface& t) -> KernelConversion<geometry::Surface> {
            if (!usable_radius(t.entity.large_radius) || !usable_radius(t.entity.small_radius)) {
              return surface_refused();
            }
            return geometry::Surface{t};
          },
          [&](const sg::ConicalSurface& c) -> KernelConversion<geometry::Surface> { return revolved_segment(c); },
      },
      static_cast<const sg::ElementarySurface::variant&>(e));
}

// A line, polyline, conic, spline or NURBS curve as the kernel curve of its
// own kind: a line, a spline (a polyline's of degree 1), or a rational
// spline for a conic. None for a polyline of fewer than two vertices and for
// the kinds that hold or lie on other geometry.
std::optional<geometry::Curve> exact_kernel_curve(const sg::Curve& curve) {
  return std::visit(
      Overloaded{
          [](const sg::Line& l) -> std::optional<geometry::Curve> { return geometry::Curve{geometry::Line{l.start, l.end}}; },
          [](const sg::Polyline& p) -> std::optional<geometry::Curve> {
            auto spline = polyline_spline(p);
            if (!spline) return std::nullopt;
            return geometry::Curve{std::move(*spline)};
          },
          [](const sg::Conic& k) -> std::optional<geometry::Curve> { return geometry::Curve{conic_arc_nurbs(k)}; },
          [](const sg::BsplineCurve& b) -> std::optional<geometry::Curve> { return geometry::Curve{b}; },
          [](const sg::NurbsCurve& n) -> std::optional<geometry::Curve> { return geometry::Curve{n}; },
          [](const auto&) -> std::optional<geometry::Curve> { return std::nullopt; },
      },
      static_cast<const sg::Curve::variant&>(curve));
}

// A surface of revolution's profile as a kernel curve of its own kind (a
// surface curve or an intersection curve as the curve it holds): the kinds a
// revolution's division, integrals and searches take. None for any other
// curve.
std::optional<geometry::Curve> revolution_profile(const sg::Curve& curve) {
  return exact_kernel_curve(sg::innermost_curve(curve));
}

KernelConversion<geometry::Surface> swept_to_surface(const sg::SweptSurface& s) {
  return std::visit(
      Overloaded{
          [](const sg::LinearExtrusion& x) -> KernelConversion<geometry::Surface> {
            const auto profile = step_curve_to_nurbs(x.profile);
            if (!profile) return surface_refused();
            return geometry::Surface{geometry::extrusion_to_nurbs(*profile, x.vector)};
          },
          [](const sg::SurfaceOfRevolution& r) -> KernelConversion<geometry::Surface> {
            // The kernel's own surface of revolution about the normalised
            // axis, its profile kept in its own kind, in the kernel's own
            // order (profile parameter, angle), as its revolve makes it:
            // the file's order with the flag clear is exchanged
            // (step_surface_exchanged).
            auto profile = revolution_profile(r.entity.profile);
            if (!profile) return surface_refused();
            geometry::RevolutionSurface kernel;
            kernel.entity.curve = std::move(*profile);
            kernel.entity.revolution = {r.entity.origin, r.entity.axis};
            kernel.transform = r.transform;
            kernel.orientation = true;
            return geometry::Surface{std::move(kernel)};
          },
      },
      static_cast<const sg::SweptSurface::variant&>(s));
}

// A spline in space that lies on both of its surfaces where their
// parameter-space curves put it (at the same parameter, as a surface curve's
// curves share it), within the writer's own bound for a curve of its extent
// at each of its samples: the edge is that spline, and its points need not
// be found again on the surfaces (a search on each net at every point the
// model asks for). Held to 1e-9 of the extent alone, a hole's rim piece 0.46
// long on a loft, whose curve on the hole's cylinder stood 1.4e-9 off (within
// the writer's 1.46e-9), was read as the meeting of the two surfaces.
constexpr std::size_t kOnBothSamples = 16;

bool spline_on_both(const geometry::Curve& curve, const geometry::ParameterCurve& on0,
                    const geometry::ParameterCurve& on1) {
  if (!std::holds_alternative<geometry::BsplineCurve<core::Point3>>(static_cast<const geometry::Curve::variant&>(curve)) &&
      !std::holds_alternative<geometry::NurbsCurve>(static_cast<const geometry::Curve::variant&>(curve))) {
    return false;
  }
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  if (!std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0)) return false;
  std::vector<core::Point3> points;
  points.reserve(kOnBothSamples + 1);
  core::Point3 low = geometry::curve_subs(curve, t0);
  core::Point3 high = low;
  for (std::size_t k = 0; k <= kOnBothSamples; ++k) {
    const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kOnBothSamples);
    points.push_back(geometry::curve_subs(curve, t));
    const core::Point3& q = points.back();
    low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
    high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
  }
  const double extent = core::distance(low, high);
  if (!(extent > 0.0)) return false;
  const double within = step_fit_tolerance(extent);
  for (std::size_t k = 0; k <= kOnBothSamples; ++k) {
    const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kOnBothSamples);
    if (!(core::distance(geometry::parameter_curve_subs(on0, t), points[k]) <= within)) return false;
    if (!(core::distance(geometry::parameter_curve_subs(on1, t), points[k]) <= within)) return false;
  }
  return true;
}

}  // namespace

std::optional<geometry::NurbsCurve> step_curve_to_nurbs(const sg::Curve& curve) {
  // The profile's reading, in its NURBS form: the same curve a revolution
  // turns (a line as its degree-1 Bezier, a spline with unit weights).
  const auto kernel = revolution_profile(curve);
  if (!kernel) return std::nullopt;
  return geometry::curve_to_nurbs(*kernel);
}

KernelConversion<geometry::Surface> step_surface_to_surface(const sg::Surface& surface) {
  return std::visit(
      Overloaded{
          [](const sg::ElementarySurface& e) { return elementary_to_surface(e); },
          [](const sg::SweptSurface& s) { return swept_to_surface(s); },
          [](const sg::BsplineSurface& b) -> KernelConversion<geometry::Surface> {
            return geometry::Surface{geometry::bspline_surface_to_nurbs(b)};
          },
          [](const sg::NurbsSurface& n) -> KernelConversion<geometry::Surface> { return geometry::Surface{n}; },
      },
      static_cast<const sg::Surface::variant&>(surface));
}

namespace {

// A parameter-space curve under a map of its plane that takes lines to
// lines (a turn, a shift, an exchange of the coordinates): every kind keeps
// its kind. `point` maps a point, `homogeneous` a homogeneous point
// (x w, y w, w), `direction` a conic's direction column.
template <class Point, class Homogeneous, class Direction>
geometry::Curve2D mapped_parameter_curve(const geometry::Curve2D& curve, const Point& point,
                                         const Homogeneous& homogeneous, const Direction& direction) {
  return std::visit(
      Overloaded{
          [&](const geometry::Line2D& l) -> geometry::Curve2D { return geometry::Line2D{point(l.p0), point(l.p1)}; },
          [&](const geometry::Polyline2D& l) -> geometry::Curve2D {
            geometry::Polyline2D out;
            for (const core::Point2& p : l.points) out.points.push_back(point(p));
            return out;
          },
          [&](const geometry::Conic2D& c) -> geometry::Curve2D {
            // Directions (the first two columns) turn; the origin (the third)
            // is mapped as a point.
            geometry::Conic2D out = c;
            out.transform = {direction(c.transform.x), direction(c.transform.y), homogeneous(c.transform.z)};
            return out;
          },
          [&](const geometry::BsplineCurve<core::Point2>& b) -> geometry::Curve2D {
            geometry::BsplineCurve<core::Point2> out = b;
            for (core::Point2& p : out.control_points) p = point(p);
            return out;
          },
          [&](const geometry::NurbsCurve2D& b) -> geometry::Curve2D {
            geometry::NurbsCurve2D out = b;
            for (core::Vector3& h : out.control_points) h = homogeneous(h);
            return out;
          },
      },
      static_cast<const geometry::Curve2D::variant&>(curve));
}

// A parameter-space curve on a file's sphere, (longitude, latitude), in the
// parameters of the kernel's sphere it becomes, (angle from the axis,
// longitude): (u, v) -> (pi/2 - v, u), or (v, pi/2 - u) for a processor
// whose orientation exchanges the pair: a turn and a shift of the plane.
geometry::Curve2D sphere_parameter_curve(const geometry::Curve2D& curve, bool orientation) {
  constexpr double kQuarter = 0.5 * std::numbers::pi;
  const auto point = [&](core::Point2 p) -> core::Point2 {
    return orientation ? core::Point2{kQuarter - p.y, p.x} : core::Point2{p.y, kQuarter - p.x};
  };
  const auto homogeneous = [&](core::Vector3 h) -> core::Vector3 {
    return orientation ? core::Vector3{kQuarter * h.z - h.y, h.x, h.z} : core::Vector3{h.y, kQuarter * h.z - h.x, h.z};
  };
  const auto direction = [&](core::Vector3 d) {
    return orientation ? core::Vector3{-d.y, d.x, d.z} : core::Vector3{d.y, -d.x, d.z};
  };
  return mapped_parameter_curve(curve, point, homogeneous, direction);
}

// A parameter-space curve with its two coordinates exchanged, (u, v) ->
// (v, u): a reflection of the plane.
geometry::Curve2D exchanged_parameter_curve(const geometry::Curve2D& curve) {
  const auto point = [](core::Point2 p) { return core::Point2{p.y, p.x}; };
  const auto homogeneous = [](core::Vector3 h) { return core::Vector3{h.y, h.x, h.z}; };
  return mapped_parameter_curve(curve, point, homogeneous, homogeneous);
}

}  // namespace

bool step_surface_exchanged(const sg::Surface& surface) {
  const auto* swept = std::get_if<sg::SweptSurface>(&surface);
  if (swept == nullptr) return false;
  const auto* revolution = std::get_if<sg::SurfaceOfRevolution>(swept);
  return revolution != nullptr && !revolution->orientation;
}

KernelConversion<geometry::ParameterCurve> step_pcurve_to_parameter_curve(const geometry::Curve2D& curve,
                                                                          const sg::Surface& surface) {
  auto converted = step_surface_to_surface(surface);
  if (!converted) return std::unexpected(std::move(converted.error()));
  if (step_surface_exchanged(surface)) {
    return geometry::ParameterCurve{exchanged_parameter_curve(curve), Box<geometry::Surface>(std::move(*converted))};
  }
  if (const auto* elementary = std::get_if<sg::ElementarySurface>(&surface)) {
    if (const auto* sphere = std::get_if<sg::SphericalSurface>(elementary)) {
      return geometry::ParameterCurve{sphere_parameter_curve(curve, sphere->orientation),
                                      Box<geometry::Surface>(std::move(*converted))};
    }
  }
  return geometry::ParameterCurve{curve, Box<geometry::Surface>(std::move(*converted))};
}

KernelConversion<geometry::Curve> step_curve_to_curve(const sg::Curve& curve) {
  // A surface curve with fewer than two items is its 3D curve; walked in a
  // loop, as files can nest them deeply.
  const sg::Curve* c = &curve;
  while (const auto* s = std::get_if<sg::SurfaceCurve>(c)) {
    // A line or conic in space is the edge exactly: its faces' surfaces are
    // not needed to find its points.
    const bool exact = std::holds_alternative<sg::Line>(static_cast<const sg::Curve::variant&>(*s->curve_3d)) ||
                       std::holds_alternative<sg::Conic>(static_cast<const sg::Curve::variant&>(*s->curve_3d));
    if (s->associated_geometry.size() >= 2 && !exact) break;
    c = &*s->curve_3d;
  }
  if (auto exact = exact_kernel_curve(*c)) return std::move(*exact);
  return std::visit(
      Overloaded{
          [](const sg::StepParameterCurve& p) -> KernelConversion<geometry::Curve> {
            auto pc = step_pcurve_to_parameter_curve(*p.curve, *p.surface);
            if (!pc) return std::unexpected(std::move(pc.error()));
            return geometry::Curve{std::move(*pc)};
          },
          [](const sg::SurfaceCurve& s) -> KernelConversion<geometry::Curve> {
            auto surface0 = step_surface_to_surface(*s.associated_geometry[0].surface);
            if (!surface0) return std::unexpected(std::move(surface0.error()));
            auto surface1 = step_surface_to_surface(*s.associated_geometry[1].surface);
            if (!surface1) return std::unexpected(std::move(surface1.error()));
            // The item's own parameter-space curve on its surface where it runs
            // with the curve in space along their shared parameter; else the
            // first on that surface that runs with it end to end.
            const auto boundary = [&s](const sg::AssociatedItem& own) -> KernelConversion<std::optional<geometry::ParameterCurve>> {
              const sg::AssociatedItem* item =
                  parameter_curve_follows(s, own, true) ? &own : find_associated_parameter_curve(s, *own.surface);
              if (item == nullptr) return std::optional<geometry::ParameterCurve>{};
              auto pc = step_pcurve_to_parameter_curve(**item->curve, *item->surface);
              if (!pc) return std::unexpected(std::move(pc.error()));
              return std::optional<geometry::ParameterCurve>{std::move(*pc)};
            };
            auto boundary0 = boundary(s.associated_geometry[0]);
            if (!boundary0) return std::unexpected(std::move(boundary0.error()));
            auto boundary1 = boundary(s.associated_geometry[1]);
            if (!boundary1) return std::unexpected(std::move(boundary1.error()));
            auto leader = step_curve_to_curve(*s.curve_3d);
            if (!leader) return std::unexpected(std::move(leader.error()));
            if (*boundary0 && *boundary1 && spline_on_both(*leader, **boundary0, **boundary1)) {
              return std::move(*leader);
            }
            return geometry::Curve{geometry::IntersectionCurve{
                Box<geometry::Surface>(std::move(*surface0)), Box<geometry::Surface>(std::move(*surface1)),
                Box<geometry::Curve>(std::move(*leader)), std::move(*boundary0), std::move(*boundary1)}};
          },
          [](const sg::IntersectionCurve& i) -> KernelConversion<geometry::Curve> {
            auto surface0 = step_surface_to_surface(*i.surface0);
            if (!surface0) return std::unexpected(std::move(surface0.error()));
            auto surface1 = step_surface_to_surface(*i.surface1);
            if (!surface1) return std::unexpected(std::move(surface1.error()));
            auto leader = step_curve_to_curve(*i.leader);
            if (!leader) return std::unexpected(std::move(leader.error()));
            return geometry::Curve{geometry::IntersectionCurve{Box<geometry::Surface>(std::move(*surface0)),
                                                               Box<geometry::Surface>(std::move(*surface1)),
                                                               Box<geometry::Curve>(std::move(*leader)),
                                                               std::nullopt, std::nullopt}};
          },
          // The kinds read above; here only a polyline of fewer than two
          // vertices.
          [](const auto&) -> KernelConversion<geometry::Curve> { return curve_refused(); },
      },
      static_cast<const sg::Curve::variant&>(*c));
}

void step_curve_transform_in_place(sg::Curve& curve, const Matrix4& m) {
  std::visit(Overloaded{
                 [&](sg::Line& l) {
                   l.start = core::transform_point(m, l.start);
                   l.end = core::transform_point(m, l.end);
                 },
                 [&](sg::Polyline& p) { map_points(p.points, m); },
                 [&](sg::Conic& k) { k.transform = m * k.transform; },
                 [&](sg::BsplineCurve& b) { map_points(b.control_points, m); },
                 [&](sg::StepParameterCurve& p) { step_surface_transform_in_place(*p.surface, m); },
                 [&](sg::SurfaceCurve& s) {
                   step_curve_transform_in_place(*s.curve_3d, m);
                   for (sg::AssociatedItem& item : s.associated_geometry) step_surface_transform_in_place(*item.surface, m);
                 },
                 [&](sg::IntersectionCurve& i) {
                   step_surface_transform_in_place(*i.surface0, m);
                   step_surface_transform_in_place(*i.surface1, m);
                   step_curve_transform_in_place(*i.leader, m);
                 },
                 [&](sg::NurbsCurve& n) { multiply_points(n.control_points, m); },
             },
             static_cast<sg::Curve::variant&>(curve));
}

void step_surface_transform_in_place(sg::Surface& surface, const Matrix4& m) {
  const auto processor = [&m](auto& p) { p.transform = m * p.transform; };
  std::visit(Overloaded{
                 [&](sg::ElementarySurface& e) {
                   std::visit(Overloaded{
                                  [&](sg::Plane& p) {
                                    p.o = core::transform_point(m, p.o);
                                    p.p = core::transform_point(m, p.p);
                                    p.q = core::transform_point(m, p.q);
                                  },
                                  [&](auto& p) { processor(p); },
                              },
                              static_cast<sg::ElementarySurface::variant&>(e));
                 },
                 [&](sg::SweptSurface& s) {
                   std::visit(Overloaded{
                                  [&](sg::LinearExtrusion& x) {
                                    step_curve_transform_in_place(x.profile, m);
                                    x.vector = core::transform_vector(m, x.vector);
                                  },
                                  [&](sg::SurfaceOfRevolution& r) { processor(r); },
                              },
                              static_cast<sg::SweptSurface::variant&>(s));
                 },
                 [&](sg::BsplineSurface& b) {
                   for (auto& row : b.control_points) map_points(row, m);
                 },
                 [&](sg::NurbsSurface& n) {
                   for (auto& row : n.control_points) multiply_points(row, m);
                 },
             },
             static_cast<sg::Surface::variant&>(surface));
}

}  // namespace lv::io
