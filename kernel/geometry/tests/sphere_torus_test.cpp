/*
 * Checks the rational nets built for spheres, tori, revolutions and extrusions against values
 * known in closed form, and the torus parameter search against hand-worked answers. Nets are
 * tested through a few exact control points, landmark points on the surface and a sweep measuring
 * distance from the true shape. Inputs the builders must refuse come back as an empty optional.
 */
#include "kernel/geometry/sphere_torus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_nets.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector4;

using lv::core::kPi;
// The cosine of 45 degrees, the weight of the corner points between quarter arcs.
constexpr double kS = 0.7071067811865476;

TEST(SphereTorus, SphereNet) {
  EXPECT_FALSE(sphere_to_nurbs({{0, 0, 0}, 1e-6}).has_value());
  EXPECT_FALSE(sphere_to_nurbs({{0, 0, 0}, std::numeric_limits<double>::infinity()}).has_value());
  EXPECT_FALSE(sphere_to_nurbs({{0, 0, 0}, std::nan("")}).has_value());
  const auto s = *sphere_to_nurbs({{0, 0, 0}, 2});
  EXPECT_EQ(s.control_points.size(), 5U);
  // Homogeneous form: the corner (2, 2, 0) on the equator row, multiplied by its weight kS.
  EXPECT_EQ(s.control_points[2][1], (Vector4{2 * kS, 2 * kS, 0, kS}));
  EXPECT_TRUE(core::near(nurbs_surface_subs(s, 0.5, 0), {2, 0, 0}));
  EXPECT_TRUE(core::near(nurbs_surface_subs(s, 0, 0.3), {0, 0, 2}));
  EXPECT_TRUE(core::near(nurbs_surface_subs(s, 1, 0.7), {0, 0, -2}));
  const auto c = *sphere_to_nurbs({{1, -2, 3}, 2});
  for (double u = 0; u <= 1; u += 0.125) {
    // Ten additions of 0.1 end just below 1, so the sweep still takes eleven values.
    for (double v = 0; v <= 1; v += 0.1) {
      EXPECT_NEAR(core::distance(nurbs_surface_subs(c, u, v), {1, -2, 3}), 2.0, 1e-14);
    }
  }
}

TEST(SphereTorus, TorusNet) {
  EXPECT_FALSE(torus_to_nurbs({{0, 0, 0}, 1e-6, 1}).has_value());
  EXPECT_FALSE(torus_to_nurbs({{0, 0, 0}, 3, 0}).has_value());
  // No relation between the radii is required.
  EXPECT_TRUE(torus_to_nurbs({{0, 0, 0}, 1, 5}).has_value());
  const auto t = *torus_to_nurbs({{0, 0, 0}, 3, 1});
  EXPECT_TRUE(core::near(nurbs_surface_subs(t, 0, 0), {4, 0, 0}));
  EXPECT_TRUE(core::near(nurbs_surface_subs(t, 0, 0.25), {3, 0, 1}));
  // Half a turn round both circles lands on the inner side opposite the start: 3 - 1 = 2, at
  // negative x.
  EXPECT_TRUE(core::near(nurbs_surface_subs(t, 0.5, 0.5), {-2, 0, 0}));
  for (double u = 0; u <= 1; u += 0.1) {
    for (double v = 0; v <= 1; v += 0.1) {
      const Point3 p = nurbs_surface_subs(t, u, v);
      // The distance from the tube's centre circle of radius 3 must equal the tube radius.
      EXPECT_NEAR(std::hypot(std::hypot(p.x, p.y) - 3, p.z), 1.0, 1e-14);
    }
  }
}

TEST(SphereTorus, TorusSearchParameter) {
  struct Case {
    Torus torus;
    Point3 p;
    std::optional<std::pair<double, double>> hint;
    double u, v, d;
  };
  const Torus ring{{0, 0, 0}, 3, 1};
  // A hint moves each angle by whole turns to the value nearest it, and supplies u on the axis,
  // where u is undetermined. With radii 1 and 5 the far side wins: from x = 0.5 the centre at -1
  // is 1.5 away, leaving 5 - 1.5 = 3.5, against 4.5 for the centre at 1.
  const Case cases[] = {
      {ring, {0, 4, 0}, {}, kPi / 2, 0, 0},
      {ring, {-4, 0, 0.5}, {}, kPi, std::atan2(0.5, 1), std::abs(std::sqrt(1.25) - 1)},
      {ring, {4, 0, 0}, std::pair{2 * kPi + 0.1, 0.0}, 2 * kPi, 0, 0},
      {ring, {0, 0, 0}, {}, 0, kPi, 2},
      {ring, {0, 0, 0}, std::pair{1.5, 0.0}, 1.5, kPi - 2 * kPi, 2},
      {{{0, 0, 0}, 1, 5}, {0.5, 0, 0}, {}, kPi, kPi, 3.5},
      // Exactly half a turn from the hint rounds away from zero.
      {ring, {4, 0, 0}, std::pair{kPi, 0.0}, 2 * kPi, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    const auto [u, v, d] = torus_search_parameter(c.torus, c.p, c.hint);
    EXPECT_NEAR(u, c.u, 1e-15);
    EXPECT_NEAR(v, c.v, 1e-15);
    EXPECT_NEAR(d, c.d, 1e-15);
  }
}

TEST(SurfaceNets, RevolutionRowsAndExtrusion) {
  const auto circle = nurbs_unit_circle();
  const auto rows = [&](Vector4 p) {
    return revolution_control_rows(std::vector{p}, {0, 0, 0}, {0, 0, 1}, circle.control_points);
  };
  const auto unit = *rows({1, 0, 0, 1});
  ASSERT_EQ(unit[0].size(), 9U);
  for (std::size_t j = 0; j < 9; ++j) {
    EXPECT_TRUE(core::near(unit[0][j], circle.control_points[j])) << j;
    // Point (1, 0, 0) at weight 2, so the whole row doubles.
    EXPECT_TRUE(core::near((*rows({2, 0, 0, 2}))[0][j], circle.control_points[j] * 2.0)) << j;
    // A point on the axis stays put; only the circle's weights vary along its row.
    const Vector4 pole = (*rows({0, 0, 5, 1}))[0][j];
    EXPECT_EQ(pole, (Vector4{0, 0, 5 * circle.control_points[j].w, circle.control_points[j].w}));
  }
  EXPECT_FALSE(rows({1e-7, 0, 0, 1e-7}).has_value());

  const NurbsCurve segment{KnotVec{{0, 0, 1, 1}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}};
  const auto e = extrusion_to_nurbs(segment, {0, 0, 2});
  EXPECT_EQ(e.knot_vecs.second, (KnotVec{{0, 0, 1, 1}}));
  EXPECT_EQ(e.control_points, (std::vector<std::vector<Vector4>>{{{0, 0, 0, 1}, {0, 0, 2, 1}},
                                                                 {{1, 0, 0, 1}, {1, 0, 2, 1}}}));
  // With weights: S(u, v) = C(u) + v D.
  const auto arc = nurbs_circle_arc(0, kPi / 2);
  const auto ea = extrusion_to_nurbs(arc, {0, 0, 3});
  // An arc's weights differ, so this fails if D is added to homogeneous points without scaling by
  // weight.
  EXPECT_TRUE(core::near(nurbs_surface_subs(ea, 0.4, 0.5), nurbs_curve_subs(arc, 0.4) + core::Vector3{0, 0, 1.5}));
}

}  // namespace
}  // namespace lv::geometry
