#include "kernel/io/step_surface_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "kernel/io/step_geometry_eq.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;

constexpr double kOneDegree = kPi / 180.0;

// Fractions in (0, 1) from a fixed linear congruential sequence, the same on
// every platform.
class Fractions {
 public:
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return 0.05 + 0.9 * static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
  }

 private:
  std::uint64_t state_ = 12345;
};

bool agrees_within(Point3 a, Point3 b, double tol) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol;
}

sg::Surface cylinder_with(bool orientation) {
  sg::CylindricalSurface c;
  c.entity = {{2, 0, 0}, {2, 0, 3}, {0, 0, 0}, {0, 0, 1}};
  c.transform = placement(0.3, 1.0, {1, -1, 0.5});
  c.orientation = orientation;
  return sg::ElementarySurface{c};
}

// An arc of radius 0.5 about (2, 0, 0) in the xz plane, turned about z.
sg::Surface revolution_of_upright_arc() {
  Matrix4 m = Matrix4::identity();
  m.col(0) = {0.5, 0, 0, 0};
  m.col(1) = {0, 0, 0.5, 0};
  m.col(2) = {0, -1, 0, 0};
  m.col(3) = {2, 0, 0, 1};
  sg::SurfaceOfRevolution r;
  r.entity = {conic(geometry::UnitConic::Ellipse, {-1.0, 1.0}, m, true), {0, 0, 0}, {0, 0, 1}};
  r.transform = Matrix4::identity();
  r.orientation = false;
  return sg::SweptSurface{r};
}

// A cone from its apex at the origin (or toward it, reversed) to the circle
// of radius 1 at height 1.
sg::Surface apex_cone(bool apex_first) {
  sg::ConicalSurface c;
  c.entity = apex_first ? sg::RevolvedSegment{{0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 0, 1}}
                        : sg::RevolvedSegment{{1, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  c.transform = Matrix4::identity();
  c.orientation = false;
  return sg::ElementarySurface{c};
}

// Points of every kind at interior parameters are found again by both
// searches, without a hint and with one near the answer. Hints are read by
// kind: a turned segment or profile takes (profile parameter, angle) and a
// sphere its longitude second, whatever the orientation flag.
TEST(StepSurfaceSearch, EveryKindInvertsItsOwnPoints) {
  struct Case {
    sg::Surface surface;
    bool hint_exchanged;
  };
  const Case cases[] = {
      {plane_xy({1, 2, 3}), false},
      {sphere(2.0, placement(0.3, 1.0, {1, 0, 0}), true), true},
      {cylinder_with(false), true},
      {cylinder_with(true), false},
      {torus(3.0, 1.0, placement(-0.5, 1.0, {0, 0, 2})), false},
      {torus(1.0, 1.5, Matrix4::identity()), false},
      {cone(), true},
      {extrusion_of_bspline(), false},
      {revolution_of_upright_arc(), true},
      {bspline_patch(), false},
      {nurbs_patch(), false},
  };
  Fractions f;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const sg::Surface& s = cases[k].surface;
    const auto [ur, vr] = surface_parameter_range(s);
    const auto finite_or = [](geometry::ParameterBound b, double fallback) {
      const double x = geometry::bound_value(b);
      return std::isfinite(x) ? x : fallback;
    };
    const double u0 = finite_or(ur.first, -2.0);
    const double u1 = finite_or(ur.second, 2.0);
    const double v0 = finite_or(vr.first, -2.0);
    const double v1 = finite_or(vr.second, 2.0);
    for (int i = 0; i < 20; ++i) {
      const double u = u0 + f.next() * (u1 - u0);
      const double v = v0 + f.next() * (v1 - v0);
      const Point3 p = step_surface_subs(s, u, v);
      SCOPED_TRACE(testing::Message() << "surface " << k << " at (" << u << ", " << v << ")");
      const SurfaceParameter near{u + 0.01, v - 0.01};
      const SurfaceParameter kind_order = cases[k].hint_exchanged ? SurfaceParameter{near.second, near.first} : near;
      for (const SurfaceHint& hint : {SurfaceHint{}, SurfaceHint{kind_order}}) {
        const auto found = step_surface_find_parameter(s, p, hint, 100);
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(agrees_within(step_surface_subs(s, found->first, found->second), p, 1e-6));
        const auto nearest = step_surface_search_nearest_parameter(s, p, hint, 100);
        ASSERT_TRUE(nearest.has_value());
        EXPECT_TRUE(agrees_within(step_surface_subs(s, nearest->first, nearest->second), p, 1e-6))
            << nearest->first << " " << nearest->second << " hint " << hint.has_value();
      }
    }
  }
}

// A point off the surface is answered by the nearest search with its normal
// foot; the exact search refuses it.
TEST(StepSurfaceSearch, OffSurfacePoints) {
  const sg::Surface plane = plane_xy({0, 0, 0});
  EXPECT_FALSE(step_surface_find_parameter(plane, {3, -2, 2e-6}, {}, 100).has_value());
  const auto near_enough = step_surface_find_parameter(plane, {3, -2, 0.5e-6}, {}, 100);
  ASSERT_TRUE(near_enough.has_value());
  EXPECT_NEAR(near_enough->first, 3.0, 1e-12);
  EXPECT_NEAR(near_enough->second, -2.0, 1e-12);
  const auto foot = step_surface_search_nearest_parameter(plane, {3, -2, 5}, {}, 100);
  ASSERT_TRUE(foot.has_value());
  EXPECT_NEAR(foot->first, 3.0, 1e-12);
  EXPECT_NEAR(foot->second, -2.0, 1e-12);

  const sg::Surface ball = sphere(2.0, Matrix4::identity(), true);
  const Point3 outside{3 * std::cos(0.4) * std::cos(1.1), 3 * std::cos(0.4) * std::sin(1.1), 3 * std::sin(0.4)};
  EXPECT_FALSE(step_surface_find_parameter(ball, outside, {}, 100).has_value());
  const auto on_ball = step_surface_search_nearest_parameter(ball, outside, {}, 100);
  ASSERT_TRUE(on_ball.has_value());
  EXPECT_NEAR(on_ball->first, 1.1, 1e-9);
  EXPECT_NEAR(on_ball->second, 0.4, 1e-9);
}

// The angles the closed forms give: where they start, and how a hint moves
// them by whole turns (spheres and tori) or not at all (turned segments).
TEST(StepSurfaceSearch, AnglesAndHints) {
  const sg::Surface ball = sphere(2.0, Matrix4::identity(), true);
  const auto along_x = step_surface_search_nearest_parameter(ball, {2, 0, 0}, {}, 100);
  ASSERT_TRUE(along_x.has_value());
  EXPECT_DOUBLE_EQ(along_x->first, 2 * kPi);
  EXPECT_NEAR(along_x->second, 0.0, 1e-15);

  const auto pole = step_surface_search_nearest_parameter(ball, {0, 0, 2}, {}, 100);
  ASSERT_TRUE(pole.has_value());
  EXPECT_EQ(pole->first, 0.0);
  EXPECT_DOUBLE_EQ(pole->second, kPi / 2);
  const auto hinted_pole = step_surface_search_nearest_parameter(ball, {0, 0, -2}, SurfaceParameter{0.0, 0.7}, 100);
  ASSERT_TRUE(hinted_pole.has_value());
  EXPECT_DOUBLE_EQ(hinted_pole->second, -kPi / 2);

  const double a = 350 * kOneDegree;
  const Point3 at_350{2 * std::cos(a), 2 * std::sin(a), 0};
  const SurfaceHint near_10{SurfaceParameter{0.0, 10 * kOneDegree}};
  const auto sphere_350 = step_surface_search_nearest_parameter(ball, at_350, near_10, 100);
  ASSERT_TRUE(sphere_350.has_value());
  EXPECT_NEAR(sphere_350->first, -10 * kOneDegree, 1e-12);

  const sg::Surface ring = torus(3.0, 1.0, Matrix4::identity());
  const auto torus_x = step_surface_search_nearest_parameter(ring, {4, 0, 0}, {}, 100);
  ASSERT_TRUE(torus_x.has_value());
  EXPECT_EQ(torus_x->first, 0.0);
  const Point3 torus_350{4 * std::cos(a), 4 * std::sin(a), 0};
  const auto torus_hinted =
      step_surface_search_nearest_parameter(ring, torus_350, SurfaceParameter{10 * kOneDegree, 0.0}, 100);
  ASSERT_TRUE(torus_hinted.has_value());
  EXPECT_NEAR(torus_hinted->first, -10 * kOneDegree, 1e-12);
  // On the axis or on the centre circle a torus point has no parameters.
  EXPECT_FALSE(step_surface_search_nearest_parameter(ring, {0, 0, 1}, {}, 100).has_value());
  EXPECT_FALSE(step_surface_search_nearest_parameter(ring, {3, 0, 0}, {}, 100).has_value());

  // A cylinder keeps 350 degrees whatever the hint, and 3 pi / 2 is not -pi / 2.
  const sg::Surface tube = cylinder(2.0);
  const auto cyl_350 = step_surface_search_nearest_parameter(tube, at_350, SurfaceParameter{0.0, 10 * kOneDegree}, 100);
  ASSERT_TRUE(cyl_350.has_value());
  EXPECT_NEAR(cyl_350->first, a, 1e-9);
  const auto cyl_270 = step_surface_find_parameter(tube, {0, -2, 0.25}, {}, 100);
  ASSERT_TRUE(cyl_270.has_value());
  EXPECT_NEAR(cyl_270->first, 3 * kPi / 2, 1e-9);
  EXPECT_NEAR(cyl_270->second, 0.25, 1e-12);
}

// At a cone's apex the angle is the hint's, or 0 (start on the axis) and
// 2 pi (end on the axis) without one.
TEST(StepSurfaceSearch, ConeApex) {
  struct Case {
    bool apex_first;
    SurfaceHint hint;
    double angle, s;
  };
  const Case cases[] = {
      {true, {}, 0.0, 0.0},
      {true, SurfaceParameter{0.3, 1.25}, 1.25, 0.0},
      {false, {}, 2 * kPi, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "apex first " << c.apex_first);
    const auto r = step_surface_search_nearest_parameter(apex_cone(c.apex_first), {0, 0, 0}, c.hint, 100);
    ASSERT_TRUE(r.has_value());
    EXPECT_DOUBLE_EQ(r->first, c.angle);
    EXPECT_DOUBLE_EQ(r->second, c.s);
  }
}

// A transform without an inverse has no parameters.
TEST(StepSurfaceSearch, SingularTransform) {
  Matrix4 flat = Matrix4::identity();
  flat.col(2) = {0, 0, 0, 0};
  const sg::Surface squashed = sphere(1.0, flat, true);
  EXPECT_FALSE(step_surface_search_nearest_parameter(squashed, {1, 0, 0}, {}, 100).has_value());
  EXPECT_FALSE(step_surface_find_parameter(squashed, {1, 0, 0}, {}, 100).has_value());
}

TEST(StepSurfaceGeometry, CoincidenceAndPeriodicity) {
  // The same torus with a different but equivalent placement coincides;
  // a slightly different radius does not; unbounded planes never do.
  EXPECT_TRUE(surfaces_coincide(torus(3.0, 1.0, Matrix4::identity()), torus(3.0, 1.0, placement(2 * kPi, 1.0, {}))));
  EXPECT_FALSE(surfaces_coincide(torus(3.0, 1.0, Matrix4::identity()), torus(3.0, 1.0 + 1e-5, Matrix4::identity())));
  EXPECT_TRUE(surfaces_coincide(bspline_patch(), bspline_patch()));
  EXPECT_FALSE(surfaces_coincide(plane_xy({0, 0, 0}), plane_xy({0, 0, 1e-3})));

  struct Case {
    const char* what;
    sg::Surface surface;
    bool u, v;
  };
  const Case cases[] = {
      {"plane", plane_xy({0, 0, 0}), false, false},
      {"sphere", sphere(1.0, Matrix4::identity(), true), true, false},
      {"cylinder", cylinder(1.0), true, false},
      {"cylinder, flag set", cylinder_with(true), false, true},
      {"torus", torus(3.0, 1.0, Matrix4::identity()), true, true},
      {"cone", cone(), true, false},
      {"extrusion of a spline", extrusion_of_bspline(), false, false},
      {"extrusion of an ellipse",
       sg::SweptSurface{
           sg::LinearExtrusion{conic(geometry::UnitConic::Ellipse, {0, 2 * kPi}, Matrix4::identity(), true), {0, 0, 1}}},
       true, false},
      {"revolution of an arc", revolution_of_arc(), true, true},
      {"spline", bspline_patch(), false, false},
      {"rational spline", nurbs_patch(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = surface_periodicity(c.surface);
    EXPECT_EQ(p.u, c.u);
    EXPECT_EQ(p.v, c.v);
  }
}

}  // namespace
}  // namespace lv::io
