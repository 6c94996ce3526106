#include "kernel/geometry/curve_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;

constexpr double kHalfRoot2 = 0.7071067811865476;

BsplineCurve<Point3> x_segment() {
  return {KnotVec{{0, 0, 1, 1}}, {{0, 0, 0}, {1, 0, 0}}};
}

NurbsCurve quarter_circle() {
  return {KnotVec{{0, 0, 0, 1, 1, 1}},
          {{1, 0, 0, 1}, {kHalfRoot2, kHalfRoot2, 0, kHalfRoot2}, {0, 1, 0, 1}}};
}

template <ControlPoint P>
BsplineCurve<P> reversed(BsplineCurve<P> c) {
  knot_vector_invert(c.knot_vec);
  std::reverse(c.control_points.begin(), c.control_points.end());
  return c;
}

TEST(CurvePresearch, PicksTheFirstStrictlyNearestSample) {
  EXPECT_EQ(curve_presearch(x_segment(), Point3{0.5, 3, 0}, {0.0, 1.0}), 0.5);
  // A degree-0 curve: (2, 0, 0) up to 0.3, then (-1, 0, 0), then (1, 0, 0)
  // from 0.6 on. The last two tie; the first reached in the walk wins.
  const BsplineCurve<Point3> steps{KnotVec{{0, 0.3, 0.6, 1}}, {{2, 0, 0}, {-1, 0, 0}, {1, 0, 0}}};
  EXPECT_EQ(curve_presearch(steps, Point3{0, 0, 0}, {0.0, 1.0}), 15.0 / 50.0);
  EXPECT_EQ(curve_presearch(steps, Point3{0, 0, 0}, {1.0, 0.0}), 1.0);
  const NurbsCurve constant{KnotVec{{1, 1, 1, 1}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}};
  EXPECT_EQ(curve_presearch(constant, Point3{5, 5, 5}, {0.25, 0.75}), 0.25);
}

TEST(CurvePresearch, PointEvaluatorIsSampledInOrderAndNaNNeverWins) {
  // Any point evaluation runs the same walk: 51 samples from t0 to t1.
  std::vector<double> asked;
  const auto line = [&asked](double t) {
    asked.push_back(t);
    return Point3{t, 0, 0};
  };
  EXPECT_EQ(curve_presearch(line, Point3{0.5, 2, 0}, {2.0, -3.0}), 0.5);
  ASSERT_EQ(asked.size(), 51u);
  EXPECT_EQ(asked.front(), 2.0);
  EXPECT_EQ(asked.back(), -3.0);
  EXPECT_TRUE(std::is_sorted(asked.rbegin(), asked.rend()));
  // NaN points lose to any number; all NaN keeps the range's start.
  const double nan = std::nan("");
  const auto holes = [nan](double t) { return t < 0.5 ? Point3{nan, 0, 0} : Point3{t, 0, 0}; };
  EXPECT_EQ(curve_presearch(holes, Point3{0, 0, 0}, {0.0, 1.0}), 0.5);
  EXPECT_EQ(curve_presearch([nan](double) { return Point3{nan, nan, nan}; }, Point3{0, 0, 0}, {0.25, 1.0}), 0.25);
}

// The samples taken once answer every point's presearch as the presearch
// itself does: the same sample, ties to the first, NaN never winning, a
// walk backwards and a range of no length included.
TEST(CurvePresearch, SamplesTakenOnceGiveEachPointsPresearch) {
  const double nan = std::nan("");
  const BsplineCurve<Point3> steps{KnotVec{{0, 0.3, 0.6, 1}}, {{2, 0, 0}, {-1, 0, 0}, {1, 0, 0}}};
  const NurbsCurve arc = quarter_circle();
  const std::vector<Point3> points{{0, 0, 0}, {0.5, 3, 0}, {1, 1, 0}, {-2, 0.1, 4}, {nan, 0, 0}, {0.3, 0.9, 0}};
  const std::vector<std::pair<double, double>> ranges{{0.0, 1.0}, {1.0, 0.0}, {0.2, 0.7}, {0.5, 0.5}};
  for (const auto& range : ranges) {
    const CurvePresearchSamples on_steps = curve_presearch_samples(steps, range);
    const CurvePresearchSamples on_arc = curve_presearch_samples(arc, range);
    for (const Point3& p : points) {
      SCOPED_TRACE(testing::Message() << "range " << range.first << ".." << range.second << " point " << p.x << ","
                                      << p.y << "," << p.z);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(curve_presearch(on_steps, p)),
                std::bit_cast<std::uint64_t>(curve_presearch(steps, p, range)));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(curve_presearch(on_arc, p)),
                std::bit_cast<std::uint64_t>(curve_presearch(arc, p, range)));
    }
  }
}

TEST(CurveSearchParameter, FindsOnlyPointsOnTheCurve) {
  const NurbsCurve arc = quarter_circle();
  const Point3 on = nurbs_curve_subs(arc, 0.3);
  const auto t = curve_search_parameter(arc, on, 0.9);
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(*t, 0.3, 1e-6);
  // 0.01 off the curve: converges in parameter, refused by the point test.
  const Point3 off{on.x * 1.01, on.y * 1.01, 0};
  EXPECT_FALSE(curve_search_parameter(arc, off, 0.3).has_value());
  const auto on_line = curve_search_parameter(x_segment(), Point3{0.75, 0, 0}, 0.0);
  ASSERT_TRUE(on_line.has_value());
  EXPECT_NEAR(*on_line, 0.75, 1e-12);
  // Zero knot range: the derivative is zero and the search gives up at once.
  const BsplineCurve<Point3> constant{KnotVec{{1, 1, 1, 1}}, {{0, 0, 0}, {1, 0, 0}}};
  EXPECT_FALSE(curve_search_parameter(constant, Point3{0, 0, 0}, 1.0).has_value());
}

TEST(NurbsNearestSearch, FarPointsAndTheStepCap) {
  const auto t = nurbs_curve_search_nearest_parameter(quarter_circle(), Point3{10, 10, 0}, 0.4);
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(*t, 0.5, 1e-6);

  // An evaluation whose Newton step is always 1: the search runs exactly to
  // its cap and gives up.
  struct Ders {
    Point3 point;
    Vector3 der;
    Vector3 der2;
  };
  for (std::size_t cap : {std::size_t{31}, std::size_t{101}}) {
    std::size_t calls = 0;
    const auto never = newton_nearest_parameter(
        [&calls](double) {
          ++calls;
          return Ders{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
        },
        Point3{1, 0, 0}, 0.0, cap);
    EXPECT_FALSE(never.has_value());
    EXPECT_EQ(calls, cap);
  }
  // f' exactly zero ends the search.
  const NurbsCurve constant{KnotVec{{1, 1, 1, 1}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}};
  EXPECT_FALSE(nurbs_curve_search_nearest_parameter(constant, Point3{3, 0, 0}, 1.0).has_value());
}

TEST(ArcParameters, CurvesOnCurves) {
  const NurbsCurve arc = quarter_circle();
  const auto same = arc_parameters_on_curve(arc, arc);
  ASSERT_TRUE(same.has_value());
  EXPECT_NEAR(same->first, 0.0, 1e-6);
  EXPECT_NEAR(same->second, 1.0, 1e-6);
  const auto against = arc_parameters_on_curve(reversed(arc), arc);
  ASSERT_TRUE(against.has_value());
  EXPECT_NEAR(against->first, 1.0, 1e-6);
  EXPECT_NEAR(against->second, 0.0, 1e-6);

  // A B-spline piece of a straight NURBS curve.
  const NurbsCurve line{KnotVec{{0, 0, 2, 2}}, {{0, 0, 0, 1}, {4, 0, 0, 1}}};
  const BsplineCurve<Point3> piece{KnotVec{{0, 0, 1, 1}}, {{1, 0, 0}, {3, 0, 0}}};
  const auto sub = arc_parameters_on_curve(piece, line);
  ASSERT_TRUE(sub.has_value());
  EXPECT_NEAR(sub->first, 0.5, 1e-9);
  EXPECT_NEAR(sub->second, 1.5, 1e-9);
  const auto self = arc_parameters_on_curve(piece, piece);
  ASSERT_TRUE(self.has_value());
  EXPECT_NEAR(self->second, 1.0, 1e-9);

  // Segments: on the line, and parallel to it at a distance of 0.01.
  const auto seg = arc_parameters_on_curve(std::pair{Point3{4, 0, 0}, Point3{2, 0, 0}}, line);
  ASSERT_TRUE(seg.has_value());
  EXPECT_NEAR(seg->first, 2.0, 1e-9);
  EXPECT_NEAR(seg->second, 1.0, 1e-9);
  EXPECT_FALSE(
      arc_parameters_on_curve(std::pair{Point3{1, 0.01, 0}, Point3{3, 0.01, 0}}, line).has_value());
  // One sample off the curve is enough to refuse.
  const BsplineCurve<Point3> bent{KnotVec{{0, 0, 0, 1, 1, 1}}, {{1, 0, 0}, {2, 0.1, 0}, {3, 0, 0}}};
  EXPECT_FALSE(arc_parameters_on_curve(bent, line).has_value());
}

TEST(LineContainsPoint, UnboundedLine) {
  const Point3 a{0, 0, 0}, b{1, 1, 0};
  EXPECT_TRUE(line_contains_point(a, b, Point3{3, 3, 0}));
  EXPECT_TRUE(line_contains_point(a, b, Point3{-1, -1, 5e-7}));
  EXPECT_FALSE(line_contains_point(a, b, Point3{0.5, 0.5, 2e-6}));
  EXPECT_FALSE(line_contains_point(a, a, a));
}

}  // namespace
}  // namespace lv::geometry
