// The nearest-parameter search of the kernel's curve kinds.

#include "kernel/geometry/curve_nearest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

constexpr std::size_t kNearestTrials = 100;

TEST(CurveSearchNearest, LineIsAClosedForm) {
  const Curve line{Line{{0, 0, 0}, {2, 0, 0}}};
  struct Case {
    core::Point3 p;
    std::optional<double> hint;
    std::size_t trials;
    double want;
  };
  const Case cases[] = {
      {{1, 3, 0}, std::nullopt, kNearestTrials, 0.5},
      {{5, 1, 1}, 0.2, 0, 2.5},  // beyond the end, hint and trials unused
      {{-1, 0, 4}, std::nullopt, 0, -0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(curve_search_nearest_parameter(line, c.p, c.hint, c.trials), c.want);
  }
}

TEST(CurveSearchNearest, SplineKindsFindTheFootPoint) {
  const Curve profile{test::wavy_profile()};
  const Curve arc{test::meridian_half_circle()};
  // A parameter curve: the line (0.2, 0.1) -> (0.8, 0.9) on the wavy patch.
  const Curve on_patch{ParameterCurve{Curve2D{Line2D{{0.2, 0.1}, {0.8, 0.9}}}, Surface{test::wavy_bspline()}}};
  struct Case {
    std::string name;
    const Curve* curve;
    double t;
  };
  const std::vector<Case> cases = {{"bspline", &profile, 0.37}, {"nurbs", &arc, 0.61}, {"parameter curve", &on_patch, 0.44}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Point3 x = curve_subs(*c.curve, c.t);
    const core::Vector3 d = curve_der(*c.curve, c.t);
    // Off the curve along a normal direction, the foot is the source point.
    const core::Vector3 side = core::cross(d, core::Vector3{0.3, 0.2, 1.0});
    const core::Point3 p = x + side * (0.01 / core::magnitude(side));
    const auto r = curve_search_nearest_parameter(*c.curve, p, std::nullopt, kNearestTrials);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, c.t, 1e-6);
    // With the exact parameter as hint a single step suffices on the curve.
    const auto once = curve_search_nearest_parameter(*c.curve, x, c.t, 0);
    ASSERT_TRUE(once);
    EXPECT_NEAR(*once, c.t, 1e-9);
  }
}

TEST(CurveSearchNearest, FailuresAreAbsentResults) {
  // A quadratic B-spline: from a far hint one step does not settle, a
  // hundred do.
  const Curve straight{bspline_curve_new_or_panic(KnotVec{{0, 0, 0, 1, 1, 1}},
                                                  std::vector<core::Point3>{{0, 0, 0}, {1, 1, 0}, {4, 0, 0}})};
  EXPECT_FALSE(curve_search_nearest_parameter(straight, {2, 1, 0}, 0.0, 0));
  EXPECT_TRUE(curve_search_nearest_parameter(straight, {2, 1, 0}, 0.0, kNearestTrials));
  // A constant curve: f' is exactly zero.
  const Curve dot{bspline_curve_new_or_panic(KnotVec{{0, 0, 1, 1}},
                                             std::vector<core::Point3>{{1, 1, 1}, {1, 1, 1}})};
  EXPECT_FALSE(curve_search_nearest_parameter(dot, {0, 0, 0}, std::nullopt, kNearestTrials));
}

// A polyline (degree 1) bent at its corners: a point beyond both spans at a
// corner has the corner for its nearest point, where Newton steps between
// the two spans without settling; elsewhere the foot on a span's chord,
// across spans of different lengths and a span of one point.
TEST(CurveSearchNearest, PolylineCornersAndFeet) {
  // (0,0) -> (1,0) at t 0.5, -> (1,1) at t 0.6 (a short fast span), -> (1,1)
  // again at 0.7 (a span of one point), -> (2,2) at 1.
  const Curve bent{bspline_curve_new_or_panic(
      KnotVec{{0, 0, 0.5, 0.6, 0.7, 1, 1}},
      std::vector<core::Point3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 2, 0}})};
  struct Case {
    const char* name;
    core::Point3 p;
    std::optional<double> hint;
    double want;
  };
  const Case cases[] = {
      {"outside the first corner", {1.5, -0.5, 0}, std::nullopt, 0.5},
      {"outside the first corner, from the far span", {1.5, -0.5, 0}, 0.95, 0.5},
      {"outside the corner of a span of one point", {0.4, 1.5, 0.3}, std::nullopt, 0.6},
      {"outside that corner, from beyond it", {0.4, 1.5, 0.3}, 0.9, 0.6},
      {"the foot on the first span", {0.4, 0.3, 1}, std::nullopt, 0.2},
      {"the foot on the short span", {1.2, 0.25, 0}, std::nullopt, 0.525},
      {"beyond the last end, on its line", {3, 3, 0}, std::nullopt, 1.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = curve_search_nearest_parameter(bent, c.p, c.hint, kNearestTrials);
    ASSERT_TRUE(r);
    // By its point: the corner of the span of one point is its whole range.
    EXPECT_LT(core::distance(curve_subs(bent, *r), curve_subs(bent, c.want)), 1e-12) << *r;
  }
}

TEST(CurveSearchNearest, IntersectionCurvesSearchTheirLeaderForTheIntersectionPoint) {
  const Surface xy = Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Surface xz = Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const Surface lifted = Plane{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  const auto cut = [](const Surface& a, const Surface& b, core::Point3 end) {
    return Curve{IntersectionCurve{a, b, Curve{Line{{0, 0, 0}, end}}, std::nullopt, std::nullopt}};
  };
  struct Case {
    std::string name;
    Curve curve;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      // The intersection is the x axis; the point nearest (0.3, 0.5, 0.7) is (0.3, 0, 0).
      {"leader along the axis", cut(xy, xz, {1, 0, 0}), 0.3},
      {"leader askew", cut(xy, xz, {1, 0.5, 0}), 0.3 / 1.25},
      // Nested: the outer curve's leader is itself an intersection curve.
      {"nested", Curve{IntersectionCurve{xy, xz, cut(xy, xz, {2, 0, 0}), std::nullopt, std::nullopt}}, 0.15},
      {"parallel planes", cut(xy, lifted, {1, 0, 0}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = curve_search_nearest_parameter(c.curve, {0.3, 0.5, 0.7}, std::nullopt, kNearestTrials);
    ASSERT_EQ(r.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_NEAR(*r, *c.want, 1e-9);
    }
  }
}

}  // namespace
}  // namespace lv::geometry
