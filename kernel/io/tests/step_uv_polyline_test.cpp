#include "kernel/io/step_uv_polyline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_geometry_eq.hpp"
#include "kernel/io/step_parameter_curve.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;
using geometry::Curve2D;
using geometry::Line2D;
using geometry::UnitConic;

constexpr double kTwoPi = 2 * kPi;

// The circle of radius r about the z axis at height h over [t0, t1].
sg::Curve circle(double r, double h, double t0, double t1) {
  Matrix4 m = Matrix4::from_diagonal(r, r, r, 1.0);
  m.col(3) = {0, 0, h, 1};
  return conic(UnitConic::Ellipse, {t0, t1}, m, true);
}

// The flat bilinear patch z = 0 over [-2, 2] x [-2, 2], parameters [0, 1]^2.
sg::Surface flat_patch() {
  return sg::BsplineSurface{{knots({0, 0, 1, 1}), knots({0, 0, 1, 1})},
                            {{{-2, -2, 0}, {-2, 2, 0}}, {{2, -2, 0}, {2, 2, 0}}}};
}

const Line2D& line_of(const std::optional<ParameterCurveOnSurface>& pc) { return std::get<Line2D>(*pc->curve); }

TEST(ParameterCurveOnSurface, LinesAndConicsOnPlanes) {
  // The plane z = 1 spanned by (2, 0, 0) and (0, 1, 0) from (1, 1, 1).
  const sg::Surface plane = sg::ElementarySurface{sg::Plane{{1, 1, 1}, {3, 1, 1}, {1, 2, 1}}};
  const auto l = parameter_curve_on_surface(line({1, 1, 1}, {5, 3, 1}), plane);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(line_of(l).p0, (Point2{0, 0}));
  EXPECT_EQ(line_of(l).p1, (Point2{2, 2}));
  EXPECT_TRUE(surface_eq(*l->surface, plane));
  // A line leaving the plane, and a ruling of a cylinder, have none.
  EXPECT_FALSE(parameter_curve_on_surface(line({1, 1, 1}, {5, 3, 2}), plane).has_value());
  EXPECT_FALSE(parameter_curve_on_surface(line({1, 0, 0}, {1, 0, 1}), cylinder(1.0)).has_value());

  // Every conic kind maps affinely into the plane's parameters.
  for (const UnitConic kind : {UnitConic::Ellipse, UnitConic::Hyperbola, UnitConic::Parabola}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const sg::Conic c = conic(kind, {-0.5, 1.0}, placement(0.3, 2.0, {1, 2, 1}), false);
    const auto pc = parameter_curve_on_surface(c, plane);
    ASSERT_TRUE(pc.has_value());
    for (double t : {-0.5, 0.1, 1.0}) {
      const Point2 uv = geometry::curve2d_subs(*pc->curve, t);
      expect_near(core::to_vector(step_surface_subs(plane, uv.x, uv.y)),
                  core::to_vector(curve_subs_in_step(sg::Curve{c}, t)), 1e-12);
    }
    // Off the plane: none.
    EXPECT_FALSE(parameter_curve_on_surface(conic(kind, {-0.5, 1.0}, placement(0.3, 2.0, {1, 2, 2}), true), plane));
  }
  // Only ellipses on curved surfaces.
  EXPECT_FALSE(parameter_curve_on_surface(conic(UnitConic::Parabola, {0, 1}, Matrix4::identity(), true), cylinder(1)));

  const auto m = conic_matrix_in_plane(std::get<sg::Plane>(std::get<sg::ElementarySurface>(plane)),
                                       placement(0.0, 2.0, {1, 1, 1}));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, (core::Matrix3{{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}));
}

TEST(ParameterCurveOnSurface, EllipsesOnPeriodicSurfaces) {
  struct Case {
    const char* what;
    double t0, t1;
    double u0, u1;
  };
  const Case cases[] = {
      {"full circle", 0.0, kTwoPi, 0.0, kTwoPi},
      {"half circle", 0.0, kPi, 0.0, kPi},
      {"across the seam", 1.5 * kPi, 2.5 * kPi, 1.5 * kPi, 2.5 * kPi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pc = parameter_curve_on_surface(circle(2.0, 0.5, c.t0, c.t1), cylinder(2.0));
    ASSERT_TRUE(pc.has_value());
    EXPECT_NEAR(line_of(pc).p0.x, c.u0, 1e-9);
    EXPECT_NEAR(line_of(pc).p1.x, c.u1, 1e-9);
    EXPECT_NEAR(line_of(pc).p0.y, 0.5, 1e-12);
    EXPECT_NEAR(line_of(pc).p1.y, 0.5, 1e-12);
  }
  // A closed circle on a surface without a period closes on itself: none.
  EXPECT_FALSE(parameter_curve_on_surface(circle(1.0, 0.0, 0.0, kTwoPi), flat_patch()).has_value());
  // A circle off the axis of the cylinder is not a segment: none.
  sg::Conic off_axis = std::get<sg::Conic>(circle(2.0, 0.5, 0.0, kPi));
  off_axis.transform.col(3) = {0.5, 0, 0.5, 1};
  EXPECT_FALSE(parameter_curve_on_surface(off_axis, cylinder(2.0)).has_value());
}

TEST(ParameterCurveOnSurface, CurvesHoldingOthers) {
  const sg::Surface tube = cylinder(1.0);
  const sg::Surface floor = plane_xy({0, 0, 0});
  // A parameter curve of the file is taken on its own surface only.
  const sg::Curve on_tube = on_surface(Line2D{{0, 0.25}, {1, 0.25}}, tube);
  ASSERT_TRUE(parameter_curve_on_surface(on_tube, cylinder(1.0)).has_value());
  EXPECT_FALSE(parameter_curve_on_surface(on_tube, cylinder(1.5)).has_value());

  // A surface curve with an item on the surface that follows its 3D curve.
  const sg::Curve arc = circle(1.0, 0.25, 0.0, 1.0);
  sg::SurfaceCurve sc{{}, geometry::Box<sg::Curve>(arc), sg::PreferredSurfaceCurveRepresentation::Curve3d,
                      sg::SurfaceCurveEntityKind::SurfaceCurve};
  sc.associated_geometry.push_back({geometry::Box<Curve2D>(Curve2D{Line2D{{1, 0.25}, {0, 0.25}}}),
                                    geometry::Box<sg::Surface>(tube)});  // runs against the curve
  sc.associated_geometry.push_back({std::nullopt, geometry::Box<sg::Surface>(floor)});
  sc.associated_geometry.push_back({geometry::Box<Curve2D>(Curve2D{Line2D{{0, 0.25}, {1, 0.25}}}),
                                    geometry::Box<sg::Surface>(tube)});
  EXPECT_EQ(find_associated_parameter_curve(sc, tube), &sc.associated_geometry[2]);
  EXPECT_EQ(find_associated_parameter_curve(sc, floor), nullptr);
  const auto taken = parameter_curve_on_surface(sc, tube);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(line_of(taken).p0, (Point2{0, 0.25}));
  // Without an item on a plane the 3D curve is mapped; on a curved surface
  // a held line gives none.
  EXPECT_TRUE(parameter_curve_on_surface(surface_curve(line({0, 0, 0}, {1, 1, 0})), floor).has_value());
  EXPECT_FALSE(parameter_curve_on_surface(surface_curve(line({1, 0, 0}, {1, 0, 1})), tube).has_value());

  // An intersection curve hands over its leader on either of its surfaces.
  const sg::Curve meet = intersection(plane_xy({0, 0, 0.25}), tube, arc);
  const auto on_second = parameter_curve_on_surface(meet, tube);
  ASSERT_TRUE(on_second.has_value());
  EXPECT_NEAR(line_of(on_second).p1.x, 1.0, 1e-9);
  EXPECT_FALSE(parameter_curve_on_surface(meet, cylinder(3.0)).has_value());
}

TEST(TrimParameter, Rules) {
  using D = std::optional<std::pair<double, double>>;
  const D turn = std::pair{0.0, kTwoPi};
  const D unit = std::pair{0.0, 1.0};
  struct Case {
    const char* what;
    bool has_previous, periodic;
    D domain;
    double x, previous;
    std::optional<double> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"continued past the seam", true, true, turn, 0.05, 6.25, 0.05 + kTwoPi},
      {"two turns back", true, true, turn, 13.0, 0.5, 13.0 - 2 * kTwoPi},
      {"full turn wraps to the start", false, true, turn, kTwoPi, 0.0, 0.0},
      {"negative angle wrapped", false, true, turn, -0.1, 0.0, kTwoPi - 0.1},
      {"large angle wrapped", false, true, turn, 7.0, 0.0, 7.0 - kTwoPi},
      {"collapsed period", false, true, std::pair{1.0, 1.0 + 5e-7}, 4.0, 0.0, 1.0},
      {"snapped below", true, false, unit, -3e-7, 0.0, 0.0},
      {"snapped above", false, false, unit, 1.0 + 3e-7, 0.0, 1.0},
      {"too far to snap", false, false, unit, -2e-6, 0.0, -2e-6},
      {"no domain", true, false, std::nullopt, -5.0, 0.0, -5.0},
      {"not a number", false, false, unit, nan, 0.0, std::nullopt},
      {"infinite", true, true, turn, INFINITY, 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = trim_parameter(c.has_previous, c.periodic, c.domain, c.x, c.previous);
    ASSERT_EQ(r.has_value(), c.expected.has_value());
    if (r) {
      EXPECT_DOUBLE_EQ(*r, *c.expected);
    }
  }
  EXPECT_THROW((void)trim_parameter(false, true, std::pair{1.0, 0.0}, 0.5, 0.0), core::KernelFault);
}

TEST(CurveUvPolyline, ProjectedEdges) {
  // A full circle about a cylinder: the angle starts in [0, 2 pi) and runs
  // on continuously to 2 pi.
  const auto around = curve_uv_polyline(circle(2.0, 0.5, 0.0, kTwoPi), cylinder(2.0), 1e-3);
  ASSERT_TRUE(around.has_value());
  ASSERT_GT(around->size(), 8u);
  EXPECT_NEAR(around->front().x, 0.0, 1e-9);
  EXPECT_NEAR(around->back().x, kTwoPi, 1e-9);
  for (std::size_t i = 1; i < around->size(); ++i) {
    EXPECT_GT((*around)[i].x, (*around)[i - 1].x);
    EXPECT_NEAR((*around)[i].y, 0.5, 1e-9);
  }
  // On a plane the found parameters pass unchanged.
  const auto flat = curve_uv_polyline(line({-3, -1, 0}, {5, 2, 0}), plane_xy({0, 0, 0}), 1e-3);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(*flat, (std::vector<Point2>{{-3, -1}, {5, 2}}));
  // A tolerance the division refuses gives nothing.
  EXPECT_FALSE(curve_uv_polyline(line({2, 0, 0}, {2, 0, 1}), cylinder(2.0), 1e-7).has_value());
  // A point the searches cannot place gives nothing for the whole edge.
  EXPECT_FALSE(curve_uv_polyline(line({2, 0, 0}, {0, 0, 0}), torus(3.0, 1.0, Matrix4::identity()), 1e-3));
}

TEST(CurveUvPolyline, ExactParameterCurves) {
  // On its own surface a parameter curve gives its own points, untrimmed.
  const sg::Curve own = on_surface(Line2D{{-1, 0.5}, {7, 0.5}}, cylinder(2.0));
  const auto untouched = curve_uv_polyline(own, cylinder(2.0), 1e-3);
  ASSERT_TRUE(untouched.has_value());
  EXPECT_EQ(*untouched, (std::vector<Point2>{{-1, 0.5}, {7, 0.5}}));
  // On another surface it is divided in space and projected.
  const auto across = curve_uv_polyline(on_surface(Line2D{{0, 0}, {1, 0}}, plane_xy({0, 0, 0})), flat_patch(), 1e-3);
  ASSERT_TRUE(across.has_value());
  EXPECT_NEAR(across->front().x, 0.5, 1e-9);
  EXPECT_NEAR(across->back().x, 0.75, 1e-9);
  EXPECT_NEAR(across->back().y, 0.5, 1e-9);
  EXPECT_FALSE(curve_uv_polyline(on_surface(Line2D{{0, 0}, {1, 0}}, plane_xy({0, 0, 0})), flat_patch(), 1e-7));

  // A surface curve's item on the face is divided in the parameter plane.
  const sg::Curve arc = circle(2.0, 0.25, 0.0, 1.0);
  sg::SurfaceCurve sc{{}, geometry::Box<sg::Curve>(arc), sg::PreferredSurfaceCurveRepresentation::Curve3d,
                      sg::SurfaceCurveEntityKind::SurfaceCurve};
  sc.associated_geometry.push_back({geometry::Box<Curve2D>(Curve2D{Line2D{{0, 0.25}, {1, 0.25}}}),
                                    geometry::Box<sg::Surface>(cylinder(2.0))});
  const auto item = curve_uv_polyline(sc, cylinder(2.0), 1e-3);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(*item, (std::vector<Point2>{{0, 0.25}, {1, 0.25}}));
  // On another surface the 3D curve is projected.
  const auto projected = curve_uv_polyline(sc, plane_xy({0, 0, 0}), 1e-3);
  ASSERT_TRUE(projected.has_value());
  EXPECT_NEAR(projected->front().x, 2.0, 1e-9);

  // An intersection curve's leader mapped exactly onto the face.
  const sg::Curve meet = intersection(plane_xy({0, 0, 0.25}), cylinder(2.0), arc);
  const auto exact = curve_uv_polyline(meet, cylinder(2.0), 1e-3);
  ASSERT_TRUE(exact.has_value());
  ASSERT_EQ(exact->size(), 2u);
  EXPECT_NEAR(exact->back().x, 1.0, 1e-9);
}

TEST(CurveUvPolyline, TrimFlagsOfTheKinds) {
  struct Case {
    const char* what;
    sg::Surface surface;
    bool u, v;
  };
  const Case cases[] = {
      {"plane", plane_xy({0, 0, 0}), false, false},
      {"sphere", sphere(1.0, Matrix4::identity(), true), true, true},
      {"cylinder", cylinder(1.0), true, false},
      {"cone", cone(), true, false},
      {"torus", torus(3.0, 1.0, Matrix4::identity()), true, true},
      {"extrusion of a spline", extrusion_of_bspline(), true, false},
      {"extrusion of a line", sg::SweptSurface{sg::LinearExtrusion{line({0, 0, 0}, {1, 0, 0}), {0, 0, 1}}}, false,
       false},
      {"revolution of an arc", revolution_of_arc(), true, true},
      {"spline", bspline_patch(), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = surface_trim_flags(c.surface);
    EXPECT_EQ(f.u, c.u);
    EXPECT_EQ(f.v, c.v);
  }
}

}  // namespace
}  // namespace lv::io
