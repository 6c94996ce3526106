/*
 * Exercises the free functions over FilletCurve, a variant that holds a NURBS curve, a straight
 * segment in a surface's parameter plane, or the intersection of two surfaces guided by a leader
 * segment. Expected values come from exact reversal, from hand-computed feet and crossings, and
 * from the functions themselves: derivatives are compared with differences of points, and the
 * nearest-parameter search is fed points the curve just produced. A wrong point evaluation can
 * therefore surface in several tests at once. The shared plane and cylinder pair supplies an
 * intersection whose points can be tested against plain equations.
 */
#include "kernel/fillet/fillet_curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using core::Vector4;
using test::expect_near;

// Splits the interval into n equal steps and returns n + 1 values, both ends included:
// samples(0.05, 0.95, 9) gives ten values 0.1 apart. n must be positive, since zero would divide 0
// by 0.
std::vector<double> samples(double lo, double hi, int n) {
  std::vector<double> out;
  for (int i = 0; i <= n; ++i) out.push_back(lo + (hi - lo) * i / n);
  return out;
}

// The plane z = 1 + 0.2 x and the unit cylinder about z from z = 0 to 3:
// they meet along an ellipse. The leader runs on the cylinder at z = 1 from
// v = 0.02 to v = 0.2 (a stretch of the circle), close to the ellipse.
IntersectionCurve plane_cylinder() {
  // The three corners fit z = 1 + 0.2 x: x = -3 gives 0.4 and x = 3 gives 1.6. On the unit
  // cylinder x stays within -1 to 1, so the ellipse lies between z = 0.8 and 1.2, well inside both
  // patches.
  const NurbsSurface plane = test::plane_patch({-3, -3, 0.4}, {3, -3, 1.6}, {-3, 3, 0.4});
  const NurbsSurface cylinder = test::cylinder_patch(1.0, 0.0, 3.0);
  return IntersectionCurve{plane, cylinder, ParameterCurve{cylinder, {1.0 / 3.0, 0.02}, {1.0 / 3.0, 0.2}}};
}

// Reversal maps each knot k to first + last - k and keeps the range. In the first case the sum is
// 3, so the inner knot 1 becomes 2; in the second the sum is 5, so 2 becomes 3.
TEST(FilletCurveInverted, NurbsKnotsReflectAndPointsReverseWithTheirWeights) {
  struct Case {
    std::vector<double> knots;
    std::vector<double> reversed;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 3, 3, 3}, {0, 0, 0, 2, 3, 3, 3}},
      {{1, 1, 2, 4, 4}, {1, 1, 3, 4, 4}},
  };
  for (const auto& c : cases) {
    // The point count is the knot count less the order: 7 knots of a quadratic leave 4 points, 5
    // knots of a polyline leave 3.
    const std::size_t n = c.knots.size() - (c.knots.size() == 7 ? 3 : 2);
    std::vector<Vector4> points;
    for (std::size_t i = 0; i < n; ++i) {
      // Unequal weights (0.7, 0.9, 1.1 and so on) make the check notice a reversal that moves the
      // points but leaves the weights in place.
      const double w = 0.7 + 0.2 * static_cast<double>(i);
      points.push_back(core::to_homogeneous(Point3{static_cast<double>(i), std::sin(1.0 * i), 0.5 * i * i}, w));
    }
    const FilletCurve curve = NurbsCurve{geometry::KnotVec{c.knots}, points};
    const FilletCurve inv = fillet_curve_inverted(curve);
    const auto& r = std::get<NurbsCurve>(inv);
    EXPECT_EQ(r.knot_vec.knots, c.reversed);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(r.control_points[i], points[n - 1 - i]);
    const double sum = c.knots.front() + c.knots.back();
    for (const double t : samples(c.knots.front(), c.knots.back(), 12)) {
      expect_near(fillet_curve_subs(inv, t), fillet_curve_subs(curve, sum - t), 1e-12);
    }
    // Integer knots reflect exactly: twice is the identity.
    EXPECT_EQ(std::get<NurbsCurve>(fillet_curve_inverted(inv)), std::get<NurbsCurve>(curve));
  }
}

TEST(FilletCurveInverted, SegmentsExchangeTheirEnds) {
  const NurbsSurface s = test::plane_patch({0, 0, 0}, {2, 0, 1}, {0, 3, 0});
  const FilletCurve line = ParameterCurve{s, {0.2, 0.3}, {0.8, 0.3}};
  const FilletCurve inv = fillet_curve_inverted(line);
  // Swapping the ends turns t into 1 - t: the reversed segment at 0.25 has first coordinate 0.8 -
  // 0.6 * 0.25 = 0.65, as the original has at 0.75.
  EXPECT_EQ(std::get<ParameterCurve>(inv), (ParameterCurve{s, {0.8, 0.3}, {0.2, 0.3}}));
  expect_near(fillet_curve_subs(inv, 0.25), fillet_curve_subs(line, 0.75), 1e-15);
  EXPECT_EQ(fillet_curve_range(inv), (std::pair{0.0, 1.0}));

  const FilletCurve x = plane_cylinder();
  const FilletCurve xinv = fillet_curve_inverted(x);
  const auto& xi = std::get<IntersectionCurve>(xinv);
  const auto& xo = std::get<IntersectionCurve>(x);
  // Only the leader is turned round; the surfaces keep their order. They are compared by value
  // through the dereference, so the two curves need not share the same objects.
  EXPECT_EQ(*xi.surface0, *xo.surface0);
  EXPECT_EQ(*xi.surface1, *xo.surface1);
  EXPECT_EQ(xi.leader.start, xo.leader.end);
  for (const double t : {0.1, 0.4, 0.77}) expect_near(fillet_curve_subs(xinv, t), fillet_curve_subs(x, 1.0 - t), 1e-9);
}

TEST(FilletCurveIntersection, EndsAreTheLeadersEndsBitForBit) {
  // A leader well off the intersection: its ends come back unprojected.
  IntersectionCurve c = plane_cylinder();
  // At 0.9 of the cylinder's height the leader runs at z = 2.7, far above the ellipse, so a
  // projected end could not be mistaken for the leader's own.
  c.leader.start = {0.9, 0.05};
  c.leader.end = {0.9, 0.15};
  const FilletCurve x = c;
  const FilletCurve leader = c.leader;
  // Parameters within 5e-7 of an end, on either side of it, count as that end. The expected point
  // is the leader's at exactly 0 or 1, not at the nearby parameter, hence the exact comparison.
  EXPECT_EQ(fillet_curve_subs(x, 5e-7), fillet_curve_subs(leader, 0.0));
  EXPECT_EQ(fillet_curve_subs(x, -5e-7), fillet_curve_subs(leader, 0.0));
  EXPECT_EQ(fillet_curve_subs(x, 1.0 - 5e-7), fillet_curve_subs(leader, 1.0));
  // Inside the range the point is projected onto both surfaces.
  const Point3 mid = fillet_curve_subs(x, 0.5);
  EXPECT_NEAR(std::hypot(mid.x, mid.y), 1.0, 1e-6);
  EXPECT_NEAR(mid.z, 1.0 + 0.2 * mid.x, 1e-6);
}

TEST(FilletCurveIntersection, SurfacesThatDoNotMeetGiveTheLeadersPoint) {
  const NurbsSurface low = test::plane_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const NurbsSurface high = test::plane_patch({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  const NurbsSurface side = test::plane_patch({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  const ParameterCurve leader{side, {0.1, 0.5}, {0.9, 0.5}};
  const FilletCurve x = IntersectionCurve{low, high, leader};
  // The planes z = 0 and z = 1 are parallel, so no point lies on both. Both parameters are well
  // inside the range, so the equality comes from the fallback and not from the treatment of the
  // ends.
  for (const double t : {0.3, 0.6}) EXPECT_EQ(fillet_curve_subs(x, t), fillet_curve_subs(FilletCurve{leader}, t));
  // With nothing located the derivatives are the leader's.
  expect_near(fillet_curve_der(x, 0.3), fillet_curve_der(FilletCurve{leader}, 0.3), 1e-15);
}

TEST(FilletCurveIntersection, PlaneCylinderPointsLieOnBothAndDerivativesMatchDifferences) {
  const FilletCurve x = plane_cylinder();
  constexpr double h = 1e-5;
  // Stopping 0.05 short of each end keeps t - h and t + h away from the ends, where the curve
  // switches to the leader's unprojected points and a difference would straddle the jump.
  for (const double t : samples(0.05, 0.95, 9)) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    const Point3 p = fillet_curve_subs(x, t);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-6);
    EXPECT_NEAR(p.z, 1.0 + 0.2 * p.x, 1e-6);
    const Vector3 d = fillet_curve_der(x, t);
    const Vector3 diff = (fillet_curve_subs(x, t + h) - fillet_curve_subs(x, t - h)) / (2 * h);
    expect_near(d, diff, 1e-6 * (1.0 + core::magnitude(d)));
    const Vector3 d2 = fillet_curve_der2(x, t);
    // The second derivative is checked against differences of the first. Differencing points twice
    // would divide by h squared, 1e-10, and magnify their rounding errors too far.
    const Vector3 diff2 = (fillet_curve_der(x, t + h) - fillet_curve_der(x, t - h)) / (2 * h);
    expect_near(d2, diff2, 1e-5 * (1.0 + core::magnitude(d2)));
  }
}

TEST(FilletCurveDerivatives, NurbsAndSegmentsMatchDifferences) {
  const NurbsSurface s = test::cylinder_patch(2.0, 0.0, 1.0);
  const FilletCurve curves[] = {test::wavy_cubic(), ParameterCurve{s, {0.1, 0.05}, {0.8, 0.2}}};
  constexpr double h = 1e-5;
  for (const FilletCurve& c : curves) {
    const auto [a, b] = fillet_curve_range(c);
    for (const double t : samples(a + 0.1, b - 0.1, 7)) {
      SCOPED_TRACE(testing::Message() << "kind " << c.index() << " t=" << t);
      const Vector3 d = fillet_curve_der(c, t);
      expect_near(d, (fillet_curve_subs(c, t + h) - fillet_curve_subs(c, t - h)) / (2 * h), 1e-6 * (1 + core::magnitude(d)));
      const Vector3 d2 = fillet_curve_der2(c, t);
      expect_near(d2, (fillet_curve_der(c, t + h) - fillet_curve_der(c, t - h)) / (2 * h),
                  1e-5 * (1 + core::magnitude(d2)));
    }
  }
  // A curve of zero knot range has zero derivatives.
  const FilletCurve flat = NurbsCurve{geometry::KnotVec{{1, 1}}, {Vector4{2, 4, 6, 2}}};
  // The single homogeneous point (2, 4, 6) with weight 2 divides out to (1, 2, 3).
  EXPECT_EQ(fillet_curve_subs(flat, 1.0), (Point3{1, 2, 3}));
  EXPECT_EQ(fillet_curve_der(flat, 1.0), (Vector3{0, 0, 0}));
}

TEST(FilletCurveNearest, PointsOnEachKindFindTheirParameter) {
  const NurbsSurface s = test::cylinder_patch(2.0, 0.0, 1.0);
  const FilletCurve curves[] = {test::wavy_cubic(), ParameterCurve{s, {0.1, 0.05}, {0.8, 0.2}}, plane_cylinder()};
  for (const FilletCurve& c : curves) {
    const auto [a, b] = fillet_curve_range(c);
    for (const double t : samples(a + 0.05 * (b - a), b - 0.05 * (b - a), 6)) {
      SCOPED_TRACE(testing::Message() << "kind " << c.index() << " t=" << t);
      // The search gets no starting guess, so it has to recover t from the point alone.
      const auto found = fillet_curve_search_nearest_parameter(c, fillet_curve_subs(c, t));
      ASSERT_TRUE(found);
      EXPECT_NEAR(*found, t, 1e-6);
    }
  }
  // A point off the line finds its foot, the parameter of the perpendicular.
  const FilletCurve line = test::line_curve({0, 0, 0}, {4, 0, 0}, 0.0, 2.0);
  // The line covers x = 0 to 4 over the range 0 to 2, so x = 2t. The foot of (3, 1, -2) is at x =
  // 3, hence 1.5; below, x = 6 gives 3.0, past the range's end at 2.
  const auto foot = fillet_curve_search_nearest_parameter(line, {3, 1, -2});
  ASSERT_TRUE(foot);
  EXPECT_NEAR(*foot, 1.5, 1e-12);
  // Beyond the end the parameter leaves the range: nothing clamps it.
  const auto beyond = fillet_curve_search_nearest_parameter(line, {6, 1, 0});
  ASSERT_TRUE(beyond);
  EXPECT_NEAR(*beyond, 3.0, 1e-12);
  // A curve of zero knot range has no derivative to search with.
  EXPECT_FALSE(fillet_curve_search_nearest_parameter(NurbsCurve{geometry::KnotVec{{1, 1}}, {Vector4{0, 0, 0, 1}}},
                                                     {1, 0, 0}));
}

TEST(FilletCurvePlaneCrossing, SecantFindsTheCrossingAndParallelCurvesGiveNone) {
  const FilletCurve line = test::line_curve({0, 0, 0}, {2, 2, 2});
  // With normal z only the height of the plane's point matters, so its 5 and -3 have no effect.
  // The diagonal reaches z = 1 halfway, at 0.5.
  const auto t = fillet_curve_plane_crossing(line, {5, -3, 1}, {0, 0, 1}, 0.0, 1.0);
  ASSERT_TRUE(t);
  EXPECT_NEAR(*t, 0.5, 1e-12);
  // A cubic: the crossing of the plane x = 2.5.
  const FilletCurve cubic = test::wavy_cubic();
  const auto s = fillet_curve_plane_crossing(cubic, {2.5, 0, 0}, {1, 0, 0}, 1.0, 1.0);
  ASSERT_TRUE(s);
  // The cubic's crossing parameter has no simple closed value, so the point found there is tested
  // against the plane instead.
  EXPECT_NEAR(fillet_curve_subs(cubic, *s).x, 2.5, 1e-11);
  // Parallel to the plane: two equal values end the search.
  const FilletCurve flat = test::line_curve({0, 0, 1}, {2, 3, 1});
  // The whole line lies at height 1 above the plane, so a secant step would divide by a difference
  // of zero.
  EXPECT_FALSE(fillet_curve_plane_crossing(flat, {0, 0, 0}, {0, 0, 1}, 0.0, 1.0));
}

}  // namespace
}  // namespace lv::fillet
