#include "kernel/geometry/bspline_forms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using testing_support::expect_near;

TEST(BsplineForms, SegmentKeepsItsParametrisation) {
  const Line line{{1, -2, 0.5}, {4, 2, -1.5}};
  const auto c = line_to_bspline_curve(line);
  EXPECT_EQ(c.knot_vec.knots, (std::vector<double>{0, 0, 1, 1}));
  for (double t : {0.0, 0.3, 0.5, 1.0}) {
    SCOPED_TRACE(t);
    expect_near(bspline_curve_subs(c, t), curve_subs(Curve{line}, t), 1e-15);
    const Vector3 d = bspline_curve_der_n(c, 1, t);
    EXPECT_EQ(d, line.p1 - line.p0);
  }
  // A segment whose ends coincide is still a valid curve of knot range 1.
  const auto dot = line_to_bspline_curve(Line{{2, 2, 2}, {2, 2, 2}});
  EXPECT_EQ(bspline_curve_parameter_range(dot), (std::pair{0.0, 1.0}));
  EXPECT_EQ(bspline_curve_subs(dot, 0.7), (Point3{2, 2, 2}));
}

TEST(BsplineForms, PlaneKeepsItsPointsAndNormal) {
  const Plane plane{{1, 0, 0}, {3, 1, 0}, {1, 0.5, 2}};
  const Surface flat = plane;
  const Surface form = bspline_surface_from_plane(plane);
  expect_near(surface_subs(form, 1, 1), plane.p + (plane.q - plane.o), 1e-15);
  for (auto [u, v] : {std::pair{0.25, 0.75}, std::pair{0.0, 0.0}, std::pair{0.6, 0.1}}) {
    SCOPED_TRACE(testing::Message() << u << ", " << v);
    expect_near(surface_subs(form, u, v), surface_subs(flat, u, v), 1e-15);
    const Vector3 a = surface_normal(form, u, v);
    const Vector3 b = surface_normal(flat, u, v);
    EXPECT_NEAR(core::dot(a, b), 1.0, 1e-14);
  }
}

TEST(BsplineForms, RevolvedSegmentIsACylinderUnderItsTransform) {
  const Line segment{{2, 0, 0}, {2, 0, 3}};
  const core::Matrix4 shift = core::Matrix4::from_translation({5, 0, -1});
  const NurbsSurface s = revolved_segment_nurbs_surface(segment, {0, 0, 0}, {0, 0, 1}, shift, true);
  const NurbsSurface t = revolved_segment_nurbs_surface(segment, {0, 0, 0}, {0, 0, 1}, shift, false);
  for (double u : {0.0, 0.4, 1.0}) {
    for (double v : {0.0, 0.13, 0.5, 0.77}) {
      SCOPED_TRACE(testing::Message() << u << ", " << v);
      const Point3 p = nurbs_surface_subs(s, u, v);
      EXPECT_NEAR(std::hypot(p.x - 5, p.y), 2.0, 1e-12);
      EXPECT_NEAR(p.z, 3 * u - 1, 1e-12);
      expect_near(nurbs_surface_subs(t, v, u), p, 1e-12);
    }
  }
}

TEST(BsplineForms, FilletArcFollowsTheCircleThroughItsPoints) {
  const double c45 = std::cos(std::numbers::pi / 4);
  // The quarter circle with unit weights: middle weight cos 45°, Q at 0.5.
  const NurbsCurve quarter = fillet_arc_bspline({1, 0, 0, 1}, {0, 1, 0, 1}, {c45, c45, 0});
  EXPECT_EQ(quarter.control_points.size(), 6U);
  EXPECT_EQ(quarter.knot_vec.knots, (std::vector<double>{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}));
  expect_near(nurbs_curve_subs(quarter, 0.5), {c45, c45, 0}, 1e-14);
  expect_near(nurbs_curve_subs(quarter, 0.0), {1, 0, 0}, 1e-14);
  expect_near(nurbs_curve_subs(quarter, 1.0), {0, 1, 0}, 1e-14);

  // Weighted ends and an arc of three quarter turns in a tilted plane: the
  // curve stays on the circle, ends at the given points and passes Q.
  const Point3 centre{1, 2, 3};
  const Vector3 ex = core::normalize(Vector3{1, 1, 0});
  const Vector3 ey = core::normalize(Vector3{-1, 1, 1});
  const Vector3 ez = core::cross(ex, ey);
  const Vector3 ey2 = core::cross(ez, ex);
  const auto on = [&](double a) { return centre + (ex * std::cos(a) + ey2 * std::sin(a)) * 2.5; };
  const Point3 p1 = on(0.0);
  const Point3 q = on(2.0);
  const Point3 p2 = on(1.5 * std::numbers::pi);
  const NurbsCurve arc = fillet_arc_bspline(core::to_homogeneous(p1, 2.0), core::to_homogeneous(p2, 0.5), q);
  EXPECT_EQ(arc.control_points.front().w, 2.0);
  EXPECT_EQ(arc.control_points.back().w, 0.5);
  expect_near(nurbs_curve_subs(arc, 0.0), p1, 1e-12);
  expect_near(nurbs_curve_subs(arc, 1.0), p2, 1e-12);
  double nearest_q = 1e9;
  for (int i = 0; i <= 2000; ++i) {
    const Point3 p = nurbs_curve_subs(arc, i / 2000.0);
    EXPECT_NEAR(core::distance(p, centre), 2.5, 1e-12);
    EXPECT_NEAR(core::dot(p - centre, ez), 0.0, 1e-12);
    nearest_q = std::min(nearest_q, core::distance(p, q));
  }
  EXPECT_LT(nearest_q, 0.01);
}

}  // namespace
}  // namespace lv::geometry
