#include "kernel/io/step_kernel_geometry.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/nurbs_circle.hpp"

#include <cmath>

#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/step_surface_search.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;
using geometry::Curve2D;
using geometry::Line2D;
using geometry::UnitConic;

bool agrees(Point3 a, Point3 b, double tol) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol;
}

std::pair<double, double> kernel_range(const geometry::Surface& s, bool u) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(s);
  const auto& r = u ? ur : vr;
  const auto finite = [](geometry::ParameterBound b, double fallback) {
    return b.kind == geometry::ParameterBound::Kind::Unbounded ? fallback : b.value;
  };
  return {finite(r.first, -1.0), finite(r.second, 1.0)};
}

// Every convertible surface kind: the kernel surface's points lie on the
// reader's surface.
TEST(StepKernelGeometry, SurfacesKeepTheirPointSets) {
  const sg::Surface surfaces[] = {
      plane_xy({1, 2, 3}),
      sphere(2.0, placement(0.3, 1.0, {1, 0, 0}), true),
      cylinder(1.5),
      torus(3.0, 1.0, placement(-0.5, 1.0, {0, 0, 2})),
      cone(),
      extrusion_of_bspline(),
      revolution_of_arc(),
      // Profiles that are open conics and polylines.
      sg::SweptSurface{sg::LinearExtrusion{conic(UnitConic::Hyperbola, {-0.5, 1.5}, placement(0.3, 2.0, {1, 0, 0}), true),
                                           {0, 0.5, 2}}},
      sg::SweptSurface{sg::LinearExtrusion{conic(UnitConic::Parabola, {1.0, -2.0}, Matrix4::identity(), false),
                                           {0, 0, 3}}},
      [] {
        sg::SurfaceOfRevolution turned;
        turned.entity = {sg::Polyline{{{1, 0, 0}, {2, 0, 1}, {2, 0, 3}}}, {0, 0, 0}, {0, 0, 1}};
        return sg::Surface{sg::SweptSurface{turned}};
      }(),
      bspline_patch(),
      nurbs_patch(),
  };
  for (std::size_t k = 0; k < std::size(surfaces); ++k) {
    SCOPED_TRACE(testing::Message() << "surface " << k);
    const auto kernel = step_surface_to_surface(surfaces[k]);
    ASSERT_TRUE(kernel.has_value()) << kernel.error();
    const auto [u0, u1] = kernel_range(*kernel, true);
    const auto [v0, v1] = kernel_range(*kernel, false);
    for (double fu : {0.1, 0.45, 0.8}) {
      for (double fv : {0.2, 0.6}) {
        const Point3 p = geometry::surface_subs(*kernel, u0 + fu * (u1 - u0), v0 + fv * (v1 - v0));
        const auto found = step_surface_search_nearest_parameter(surfaces[k], p, {}, 100);
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(agrees(step_surface_subs(surfaces[k], found->first, found->second), p, 1e-9));
      }
    }
  }
}

// A surface of revolution is the kernel's own, its profile kept in its kind
// (a spline stays a spline, a conic is its rational arc), at the file's own
// parameters exchanged (profile parameter, angle), as the kernel's revolve
// orders them; a parameter curve on it has its coordinates exchanged. A
// rational net in its place puts the angle on the net's own parameter,
// which runs apart from it between the net's knots. A conic profile keeps
// its points (the test above) but not its parameter, which its rational arc
// does not run with.
TEST(StepKernelGeometry, RevolutionsKeepTheirProfilesAndParameters) {
  const auto turned = [](sg::Curve profile, Point3 origin, Vector3 axis, const Matrix4& m) {
    sg::SurfaceOfRevolution r;
    r.entity = {std::move(profile), origin, axis};
    r.transform = m;
    r.orientation = false;
    return sg::Surface{sg::SweptSurface{r}};
  };
  struct Case {
    const char* name;
    sg::Surface surface;
    std::size_t profile_kind;
    bool same_profile_parameter;
  };
  const Case cases[] = {
      {"arc", revolution_of_arc(), geometry::Curve::variant(geometry::NurbsCurve{}).index(), false},
      {"cubic off the axis, placed",
       turned(cubic_bspline(), {0, 5, 0}, {1, 0, 0}, placement(0.7, 1.0, {1, -2, 3})),
       geometry::Curve::variant(geometry::BsplineCurve<core::Point3>{}).index(), true},
      {"rational quarter circle", turned(nurbs_quarter_circle(), {0, 0, 0}, {0, 1, 0}, Matrix4::identity()),
       geometry::Curve::variant(geometry::NurbsCurve{}).index(), true},
      {"line", turned(line({1, 0, 0}, {2, 0, 3}), {0, 0, 0}, {0, 0, 1}, Matrix4::identity()),
       geometry::Curve::variant(geometry::Line{}).index(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kernel = step_surface_to_surface(c.surface);
    ASSERT_TRUE(kernel.has_value()) << kernel.error();
    const auto* rev = std::get_if<geometry::RevolutionSurface>(&*kernel);
    ASSERT_NE(rev, nullptr);
    EXPECT_EQ(static_cast<const geometry::Curve::variant&>(rev->entity.curve).index(), c.profile_kind);
    EXPECT_TRUE(step_surface_exchanged(c.surface));
    if (!c.same_profile_parameter) continue;
    const auto [t0, t1] = kernel_range(*kernel, true);
    for (double angle : {0.0, 0.3, 1.9, 4.4}) {
      for (double f : {0.0, 0.35, 0.5, 0.9}) {
        const double t = t0 + f * (t1 - t0);
        EXPECT_TRUE(agrees(geometry::surface_subs(*kernel, t, angle), step_surface_subs(c.surface, angle, t), 1e-12))
            << "angle " << angle << " t " << t;
      }
    }
    // The file's line along the profile at one angle is the kernel's line
    // along u at that angle.
    const auto on = step_pcurve_to_parameter_curve(Line2D{{1.9, t0}, {1.9, t1}}, c.surface);
    ASSERT_TRUE(on.has_value());
    for (double f : {0.0, 0.4, 1.0}) {
      EXPECT_TRUE(agrees(geometry::parameter_curve_subs(*on, f), step_surface_subs(c.surface, 1.9, t0 + f * (t1 - t0)),
                         1e-12));
    }
  }
  EXPECT_FALSE(step_surface_exchanged(cylinder(1.5)));
  EXPECT_FALSE(step_surface_exchanged(bspline_patch()));
  // A profile no kernel curve holds is refused, as before.
  EXPECT_EQ(step_surface_to_surface(turned(on_surface(Line2D{{0, 0}, {1, 1}}, plane_xy({0, 0, 0})), {0, 0, 0},
                                           {0, 0, 1}, Matrix4::identity()))
                .error(),
            kStepSurfaceNotRepresentable);
}

TEST(StepKernelGeometry, SurfaceKinds) {
  const Matrix4 m = placement(0.4, 1.0, {1, 2, 3});
  const auto ball = step_surface_to_surface(sphere(5.0, m, false));
  ASSERT_TRUE(ball.has_value());
  const auto& s = std::get<geometry::SphericalSurface>(*ball);
  EXPECT_EQ(s.entity.radius, 5.0);
  EXPECT_EQ(s.transform, m);
  EXPECT_FALSE(s.orientation);
  EXPECT_EQ(step_surface_to_surface(sphere(1e-7, m, true)).error(), kStepSurfaceNotRepresentable);
  EXPECT_EQ(step_surface_to_surface(sphere(NAN, m, true)).error(), kStepSurfaceNotRepresentable);
  EXPECT_EQ(step_surface_to_surface(torus(10.0, 0.0, m)).error(), kStepSurfaceNotRepresentable);

  sg::CylindricalSurface tall;
  tall.entity = {{1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 0, 2}};
  const auto rev = step_surface_to_surface(sg::ElementarySurface{tall});
  ASSERT_TRUE(rev.has_value());
  EXPECT_EQ(std::get<geometry::RevolutionSurface>(*rev).entity.revolution.axis, (Vector3{0, 0, 1}));

  const auto patch = step_surface_to_surface(bspline_patch());
  ASSERT_TRUE(patch.has_value());
  for (const auto& row : std::get<geometry::NurbsSurface>(*patch).control_points) {
    for (const auto& p : row) EXPECT_EQ(p.w, 1.0);
  }
  // Profiles without a NURBS form: a parameter curve, a polyline of one
  // point.
  const sg::Surface on_plane =
      sg::SweptSurface{sg::LinearExtrusion{on_surface(Line2D{{0, 0}, {1, 0}}, plane_xy({0, 0, 0})), {0, 0, 1}}};
  EXPECT_EQ(step_surface_to_surface(on_plane).error(), kStepSurfaceNotRepresentable);
  sg::SurfaceOfRevolution point_turned;
  point_turned.entity = {sg::Polyline{{{1, 0, 0}}}, {0, 0, 0}, {0, 0, 1}};
  EXPECT_EQ(step_surface_to_surface(sg::SweptSurface{point_turned}).error(), kStepSurfaceNotRepresentable);
}

TEST(StepKernelGeometry, Curves) {
  // Arcs of every conic, either way round, keep their ends, and their points
  // lie on the conic: back in its unit frame, x^2 + y^2 = 1, x^2 - y^2 = 1 or
  // y^2 = 4 x (the hyperbola's arc spans several segments).
  struct ConicCase {
    UnitConic kind;
    std::pair<double, double> range;
  };
  const Vector3 shift{1, 0, 0};
  const double scale = 2.0;
  const double turn = 0.5;
  for (const ConicCase& c : {ConicCase{UnitConic::Ellipse, {0.3, 2.0}}, ConicCase{UnitConic::Hyperbola, {-1.2, 2.5}},
                            ConicCase{UnitConic::Parabola, {1.5, -0.7}}}) {
    for (bool orientation : {true, false}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << orientation);
      const sg::Curve arc = conic(c.kind, c.range, placement(turn, scale, shift), orientation);
      const auto kernel = step_curve_to_curve(arc);
      ASSERT_TRUE(kernel.has_value());
      const auto& n = std::get<geometry::NurbsCurve>(*kernel);
      const auto [a, b] = curve_parameter_range_in_step(arc);
      EXPECT_TRUE(agrees(geometry::curve_subs(*kernel, n.knot_vec.knots.front()), curve_subs_in_step(arc, a), 1e-12));
      EXPECT_TRUE(agrees(geometry::curve_subs(*kernel, n.knot_vec.knots.back()), curve_subs_in_step(arc, b), 1e-12));
      for (double f : {0.13, 0.37, 0.5, 0.81}) {
        const Vector3 q = core::rotation({0, 0, 1}, -turn) * ((geometry::curve_subs(*kernel, f) - (Point3{0, 0, 0} + shift)) / scale);
        const double on = c.kind == UnitConic::Ellipse     ? q.x * q.x + q.y * q.y - 1.0
                          : c.kind == UnitConic::Hyperbola ? q.x * q.x - q.y * q.y - 1.0
                                                           : q.y * q.y - 4.0 * q.x;
        EXPECT_NEAR(on, 0.0, 1e-12);
        EXPECT_NEAR(q.z, 0.0, 1e-15);
        if (c.kind == UnitConic::Hyperbola) { EXPECT_GT(q.x, 0.0); }
      }
    }
  }
  // A polyline keeps its vertices at their parameters; one of a single
  // point has no curve.
  const std::vector<Point3> corners{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}};
  const auto polyline = step_curve_to_curve(sg::Polyline{corners});
  ASSERT_TRUE(polyline.has_value());
  for (std::size_t i = 0; i < corners.size(); ++i) {
    EXPECT_EQ(geometry::curve_subs(*polyline, static_cast<double>(i)), corners[i]);
  }
  EXPECT_TRUE(agrees(geometry::curve_subs(*polyline, 1.5), {1, 1, 0}, 1e-15));
  EXPECT_EQ(step_curve_to_curve(sg::Polyline{{{0, 0, 0}}}).error(), kStepCurveNotRepresentable);

  // Every other kind with a NURBS form agrees with the reader's curve, in
  // both forms; the polyline of one point has neither.
  EXPECT_FALSE(step_curve_to_nurbs(sg::Polyline{{{0, 0, 0}}}).has_value());
  for (const sg::Curve& c :
       {line({0, 0, 0}, {1, 2, 3}), sg::Curve{sg::Polyline{corners}}, cubic_bspline(), nurbs_quarter_circle()}) {
    const auto kernel = step_curve_to_curve(c);
    ASSERT_TRUE(kernel.has_value());
    const auto nurbs = step_curve_to_nurbs(c);
    ASSERT_TRUE(nurbs.has_value());
    const auto [a, b] = curve_parameter_range_in_step(c);
    for (double f : {0.0, 0.3, 1.0}) {
      const double t = a + f * (b - a);
      EXPECT_TRUE(agrees(geometry::curve_subs(*kernel, t), curve_subs_in_step(c, t), 1e-12));
      EXPECT_TRUE(agrees(geometry::curve_subs(geometry::Curve{*nurbs}, t), curve_subs_in_step(c, t), 1e-12));
    }
  }
  EXPECT_FALSE(step_curve_to_nurbs(on_surface(Line2D{{0, 0}, {1, 0}}, plane_xy({0, 0, 0}))).has_value());

  // A parameter curve on a degenerate sphere gives the surface's text.
  EXPECT_EQ(step_curve_to_curve(on_surface(Line2D{{0, 0}, {1, 0}}, sphere(0.0, Matrix4::identity(), true))).error(),
            kStepSurfaceNotRepresentable);
  const auto pc = step_curve_to_curve(on_surface(Line2D{{0, 0}, {1, 0}}, plane_xy({0, 0, 0})));
  ASSERT_TRUE(pc.has_value());
  EXPECT_TRUE(std::holds_alternative<geometry::ParameterCurve>(*pc));
}

TEST(StepKernelGeometry, SurfaceCurves) {
  const sg::Curve arc = conic(UnitConic::Ellipse, {0.0, 1.0}, Matrix4::identity(), true);
  sg::SurfaceCurve one{{}, geometry::Box<sg::Curve>(arc), sg::PreferredSurfaceCurveRepresentation::Curve3d,
                       sg::SurfaceCurveEntityKind::SurfaceCurve};
  one.associated_geometry.push_back({std::nullopt, geometry::Box<sg::Surface>(plane_xy({0, 0, 0}))});
  const auto plain = step_curve_to_curve(one);
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(std::holds_alternative<geometry::NurbsCurve>(*plain));

  // Two items about a line or a conic: the curve itself, which needs no
  // surface to find its points.
  sg::SurfaceCurve two_about_arc = one;
  two_about_arc.associated_geometry.push_back({std::nullopt, geometry::Box<sg::Surface>(cylinder(1.0))});
  const auto as_arc = step_curve_to_curve(two_about_arc);
  ASSERT_TRUE(as_arc.has_value());
  EXPECT_TRUE(std::holds_alternative<geometry::NurbsCurve>(*as_arc));

  // Two items about a spline: an intersection curve, a boundary where an
  // item carries a parameter curve of it.
  sg::SurfaceCurve two = one;
  two.curve_3d = geometry::Box<sg::Curve>(sg::Curve{geometry::nurbs_circle_arc(0.0, 1.0)});
  two.associated_geometry.push_back({geometry::Box<Curve2D>(Curve2D{Line2D{{0, 0}, {1, 0}}}),
                                     geometry::Box<sg::Surface>(cylinder(1.0))});
  const auto meet = step_curve_to_curve(two);
  ASSERT_TRUE(meet.has_value());
  const auto& ic = std::get<geometry::IntersectionCurve>(*meet);
  EXPECT_FALSE(ic.boundary0.has_value());
  ASSERT_TRUE(ic.boundary1.has_value());
  EXPECT_TRUE(std::holds_alternative<geometry::RevolutionSurface>(*ic.boundary1->surface));
  EXPECT_TRUE(std::holds_alternative<geometry::Plane>(*ic.surface0));
  EXPECT_TRUE(std::holds_alternative<geometry::NurbsCurve>(*ic.leader));

  two.associated_geometry[0].surface = geometry::Box<sg::Surface>(sphere(1e-9, Matrix4::identity(), true));
  EXPECT_EQ(step_curve_to_curve(two).error(), kStepSurfaceNotRepresentable);

  // A spline that lies on both surfaces where both parameter curves put it
  // is the edge itself; a millionth off one of them (beyond 1e-9 of its
  // extent), an intersection curve.
  for (const double off : {0.0, 1e-6}) {
    SCOPED_TRACE(off);
    sg::SurfaceCurve along_y{{}, geometry::Box<sg::Curve>(sg::Curve{sg::BsplineCurve{knots({0, 0, 1, 1}), {{0, 0, off}, {0, 1, off}}}}),
                             sg::PreferredSurfaceCurveRepresentation::Curve3d, sg::SurfaceCurveEntityKind::SurfaceCurve};
    along_y.associated_geometry.push_back(
        {geometry::Box<Curve2D>(Curve2D{Line2D{{0, 0}, {0, 1}}}), geometry::Box<sg::Surface>(plane_xy({0, 0, 0}))});
    along_y.associated_geometry.push_back(
        {geometry::Box<Curve2D>(Curve2D{Line2D{{0, 0}, {1, 0}}}), geometry::Box<sg::Surface>(plane_x(0))});
    const auto edge = step_curve_to_curve(along_y);
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(std::holds_alternative<geometry::BsplineCurve<Point3>>(*edge), off == 0.0);
    EXPECT_EQ(std::holds_alternative<geometry::IntersectionCurve>(*edge), off != 0.0);
  }

  const auto from_reader = step_curve_to_curve(intersection(plane_xy({0, 0, 0}), plane_x(0), line({0, 0, 0}, {0, 1, 0})));
  ASSERT_TRUE(from_reader.has_value());
  EXPECT_FALSE(std::get<geometry::IntersectionCurve>(*from_reader).boundary0.has_value());
}

// A parameter-space curve on a sphere is read in the file's parameters
// (longitude, latitude) and kept in the kernel sphere's own (angle from
// the axis, longitude): every kind of curve gives the points the file's
// curve gives on the file's sphere, for either orientation of the sphere.
TEST(StepKernelGeometry, ParameterCurvesOnSpheresKeepTheirPoints) {
  geometry::Conic2D arc;
  arc.entity = {UnitConic::Ellipse, {0.2, 1.4}};
  arc.transform = core::Matrix3{{0.3, 0.1, 0.0}, {-0.1, 0.2, 0.0}, {1.0, 0.4, 1.0}};
  const Curve2D curves[] = {
      Line2D{{0.5, -0.3}, {1.7, 0.8}},
      geometry::Polyline2D{{{0.1, 0.2}, {0.9, -0.4}, {2.0, 0.6}}},
      arc,
      geometry::BsplineCurve<core::Point2>{knots({0, 0, 0, 1, 1, 1}), {{0.2, 0.1}, {1.5, -0.9}, {2.4, 0.5}}},
      geometry::NurbsCurve2D{knots({0, 0, 0, 1, 1, 1}), {{0.2, 0.1, 1.0}, {1.05, -0.63, 0.7}, {2.4, 0.5, 1.0}}},
  };
  for (const bool orientation : {true, false}) {
    const sg::Surface ball = sphere(2.5, placement(0.7, 1.0, {1, -2, 0.5}), orientation);
    for (std::size_t k = 0; k < std::size(curves); ++k) {
      SCOPED_TRACE(testing::Message() << "curve " << k << " orientation " << orientation);
      const auto pc = step_pcurve_to_parameter_curve(curves[k], ball);
      ASSERT_TRUE(pc.has_value()) << pc.error();
      const geometry::Curve on_kernel{*pc};
      const auto [t0, t1] = geometry::curve_range_tuple(on_kernel);
      for (double f : {0.0, 0.3, 0.65, 1.0}) {
        const double t = t0 + f * (t1 - t0);
        const core::Point2 uv = geometry::curve2d_subs(curves[k], t);
        EXPECT_TRUE(agrees(geometry::curve_subs(on_kernel, t), step_surface_subs(ball, uv.x, uv.y), 1e-12)) << t;
      }
    }
  }
}

// Transforming in place maps every point of every kind by the matrix.
TEST(StepKernelGeometry, TransformInPlace) {
  Matrix4 m = placement(0.7, 1.5, {1, -2, 0.5});
  const auto moved = [&m](Point3 p) { return core::transform_point(m, p); };
  for (const sg::Curve& original : one_curve_of_each_kind()) {
    SCOPED_TRACE(curve_kind_name(original));
    sg::Curve c = original;
    step_curve_transform_in_place(c, m);
    const auto [a, b] = curve_parameter_range_in_step(original);
    for (double f : {0.0, 0.4, 1.0}) {
      const double t = a + f * (b - a);
      EXPECT_TRUE(agrees(curve_subs_in_step(c, t), moved(curve_subs_in_step(original, t)), 1e-12));
    }
  }
  const sg::Surface surfaces[] = {
      plane_xy({1, 2, 3}), sphere(2.0, placement(0.3, 1.0, {1, 0, 0}), true), cylinder(1.5),
      torus(3.0, 1.0, Matrix4::identity()), cone(), extrusion_of_bspline(), revolution_of_arc(), bspline_patch(),
      nurbs_patch(),
  };
  for (std::size_t k = 0; k < std::size(surfaces); ++k) {
    SCOPED_TRACE(testing::Message() << "surface " << k);
    sg::Surface s = surfaces[k];
    step_surface_transform_in_place(s, m);
    for (const auto& [u, v] : {std::pair{0.2, 0.3}, std::pair{0.7, 0.9}}) {
      EXPECT_TRUE(agrees(step_surface_subs(s, u, v), moved(step_surface_subs(surfaces[k], u, v)), 1e-12));
    }
  }
  // A translated extrusion moves its profile and keeps its vector.
  sg::Surface x = extrusion_of_bspline();
  Matrix4 shift = Matrix4::identity();
  shift.col(3) = {5, 0, 0, 1};
  step_surface_transform_in_place(x, shift);
  const auto& e = std::get<sg::LinearExtrusion>(std::get<sg::SweptSurface>(x));
  EXPECT_EQ(e.vector, (Vector3{0, 0.5, 2}));
  EXPECT_EQ(std::get<sg::BsplineCurve>(e.profile).control_points.front(), (Point3{5, 0, 0}));
}

}  // namespace
}  // namespace lv::io
