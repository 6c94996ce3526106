#include "kernel/fillet/curve_pair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using core::Vector3;
using test::line_curve;

TEST(CommonPerpendicular, CrossingLinesMeetWithZeroMultiplier) {
  const NurbsCurve c = line_curve({-1, 0, 0}, {3, 0, 0});
  const FilletCurve f = line_curve({1, -2, 0}, {1, 2, 0});
  CurvePairIterate iterate{0.2, 0.3, 0.0};
  const auto r = curve_pair_common_perpendicular_in_fillet(c, f, {}, iterate);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->t, 0.5, 1e-12);
  EXPECT_NEAR(r->s, 0.5, 1e-12);
  EXPECT_NEAR(r->w, 0.0, 1e-12);
  // Straight lines settle in one step: the caller's triple holds it.
  EXPECT_EQ(iterate, *r);

  // On a cubic the result is one step past the caller's triple.
  const NurbsCurve cubic = test::wavy_cubic();
  const Point3 at = geometry::nurbs_curve_subs(cubic, 0.7);
  const FilletCurve across = line_curve(at + Vector3{0, -1, -1}, at + Vector3{0, 1, 1});
  CurvePairIterate from{0.6, 0.4, 0.0};
  const auto q = curve_pair_common_perpendicular_in_fillet(cubic, across, {}, from);
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->t, 0.7, 1e-12);
  EXPECT_NE(from, *q);
  EXPECT_NEAR(from.t, q->t, 1e-6);
  EXPECT_NEAR(from.s, q->s, 1e-6);
}

TEST(CommonPerpendicular, SkewLinesEndAtTheirCommonPerpendicular) {
  const NurbsCurve c = line_curve({0, 0, 0}, {2, 0, 0});
  const NurbsCurve g = line_curve({1, -1, 0.75}, {1, 1, 0.75});
  const FilletCurve f = g;
  CurvePairIterate iterate{0.1, 0.9, 0.0};
  const auto r = curve_pair_common_perpendicular_in_fillet(c, f, {}, iterate);
  ASSERT_TRUE(r);
  const Point3 pc = geometry::nurbs_curve_subs(c, r->t);
  const Point3 pf = fillet_curve_subs(f, r->s);
  test::expect_near(pc, {1, 0, 0}, 1e-12);
  test::expect_near(pf, {1, 0, 0.75}, 1e-12);
  const Vector3 n = core::cross(fillet_curve_der(f, r->s), geometry::nurbs_curve_der(c, r->t));
  test::expect_near(pc - pf, n * -r->w, 1e-12);
  EXPECT_NEAR(std::abs(r->w) * core::magnitude(n), 0.75, 1e-12);
}

TEST(CommonPerpendicular, ParallelLinesAreSingularAtOnce) {
  const NurbsCurve c = line_curve({0, 0, 0}, {1, 0, 0});
  const FilletCurve f = line_curve({0, 1, 0}, {1, 1, 0});
  CurvePairIterate iterate{0.3, 0.6, 0.0};
  const auto r = curve_pair_common_perpendicular_in_fillet(c, f, {}, iterate);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommonPerpendicularFailure::Singular);
  EXPECT_EQ(iterate, (CurvePairIterate{0.3, 0.6, 0.0}));
  // A curve of zero knot range has no tangent: singular as well.
  const NurbsCurve point{geometry::KnotVec{{0, 0}}, {core::Vector4{0, 0, 0, 1}}};
  EXPECT_EQ(curve_pair_common_perpendicular_in_fillet(point, f, {}, iterate).error(),
            CommonPerpendicularFailure::Singular);
}

TEST(CommonPerpendicular, NonFiniteStartNeverConverges) {
  const NurbsCurve c = line_curve({0, 0, 0}, {2, 0, 0});
  const FilletCurve f = line_curve({1, -1, 0.75}, {1, 1, 0.75});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CurvePairIterate iterate{nan, 0.5, 0.0};
  const auto r = curve_pair_common_perpendicular_in_fillet(c, f, {}, iterate);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommonPerpendicularFailure::NotConverged);
  EXPECT_TRUE(std::isnan(iterate.t));
}

TEST(CurvePairPresearch, GridOrderTiesAndNaN) {
  const NurbsCurve c = line_curve({0, 0, 0}, {1, 0, 0});
  const FilletCurve f = line_curve({0, 1, 0}, {1, 1, 0});
  const CurvePairBox box{{0, 1}, {0, 1}};
  // Parallel lines: every diagonal pair ties; the first in (i, j) order wins.
  EXPECT_EQ(curve_pair_presearch_in_fillet(c, f, {}, box, 4), (std::pair{0.0, 0.0}));
  // One division samples the four corners only.
  const FilletCurve g = line_curve({1, 0, 0.5}, {3, 0, 0.5});
  EXPECT_EQ(curve_pair_presearch_in_fillet(c, g, {}, box, 1), (std::pair{1.0, 0.0}));
  // The offset shifts what counts as closest.
  EXPECT_EQ(curve_pair_presearch_in_fillet(c, g, {0, 0, -0.5}, {{0, 1}, {0, 1}}, 1), (std::pair{1.0, 0.0}));
  // No distance is a number: (0, 0).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const NurbsCurve bad = line_curve({nan, 0, 0}, {1, 0, 0});
  EXPECT_EQ(curve_pair_presearch_in_fillet(bad, f, {}, {{2, 3}, {4, 5}}, 3), (std::pair{0.0, 0.0}));
}

TEST(CurvePairIntersection, CrossingsAreFoundAndNearMissesRefused) {
  const NurbsCurve a = test::wavy_cubic();
  // A line through the cubic's point at t = 1.3.
  const Point3 at = geometry::nurbs_curve_subs(a, 1.3);
  const FilletCurve through = line_curve(at + Vector3{-1, 0.5, 2}, at + Vector3{1, -0.5, -2});
  const auto hit = curve_pair_intersection_in_fillet(a, through);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->first, 1.3, 1e-9);
  EXPECT_NEAR(hit->second, 0.5, 1e-9);

  // Skew lines: 0.99e-4 apart is a crossing, 1e-4 apart is not.
  const NurbsCurve x = line_curve({-1, 0, 0}, {1, 0, 0});
  EXPECT_TRUE(curve_pair_intersection_in_fillet(x, line_curve({0, -1, 0.99e-4}, {0, 1, 0.99e-4})));
  EXPECT_FALSE(curve_pair_intersection_in_fillet(x, line_curve({0, -1, 1e-4}, {0, 1, 1e-4})));
  // Parallel lines never converge.
  EXPECT_FALSE(curve_pair_intersection_in_fillet(x, line_curve({-1, 1, 0}, {1, 1, 0})));
}

}  // namespace
}  // namespace lv::fillet
