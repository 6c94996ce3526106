/*
 * Checks how two curves are joined end to end, directly and through a collector.
 * bspline_curve_join returns a mismatch as an error value, while curve_collector_push throws a
 * fault worded like that error's to_string text. Curves have to be pushed in parameter order,
 * since each one must begin, in knot and in point, where the collected curve ends.
 * curve_collectors_into_curves then takes the collector by move and gives up the joined curve, or
 * faults if nothing was pushed.
 */
#include "kernel/geometry/curve_collector.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using testing_support::expect_near;
using testing_support::fault_text;

using core::Point3;
using core::Vector4;
using Knots = std::vector<double>;

// A degree-1 segment: the doubled end knots clamp it, so it is at a for t0 and at b for t1. Needs
// t0 < t1.
BsplineCurve<Point3> line(Point3 a, Point3 b, double t0, double t1) {
  return {KnotVec{{t0, t0, t1, t1}}, {a, b}};
}

TEST(CurveJoin, LowerDegreeIsRaisedFirst) {
  const auto first = line({0, 0, 0}, {1, 0, 0}, 0, 1);
  const BsplineCurve<Point3> second{KnotVec{{1, 1, 1, 1, 2, 2, 2, 2}},
                                    {{1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}}};
  const auto joined = bspline_curve_join(first, second);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(bspline_curve_degree(*joined), 3u);
  // Degree 3 clamps with runs of four equal knots. The seam at 1 keeps one run of four rather than
  // both curves' eight, so 12 knots leave 12 - 3 - 1 = 8 control points, the shared point (1, 0,
  // 0) being stored twice.
  EXPECT_EQ(joined->knot_vec.knots, (Knots{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
  // As many control points as the two clamped copies together.
  EXPECT_EQ(joined->control_points.size(), 8u);
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    expect_near(bspline_curve_subs(*joined, t), bspline_curve_subs(first, t), 1e-12);
    expect_near(bspline_curve_subs(*joined, 1 + t), bspline_curve_subs(second, 1 + t), 1e-12);
  }
  // Neither operand changed.
  EXPECT_EQ(first, line({0, 0, 0}, {1, 0, 0}, 0, 1));
}

TEST(CurveJoin, Mismatches) {
  const Point3 a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0};
  struct Case {
    const char* name;
    BsplineCurve<Point3> second;
    std::optional<ConcatError<Point3>> error;
  };
  // An empty error means the join must succeed. The knot test is one-sided: a gap of 1e-7 passes,
  // yet an overlap of only 1e-9 is refused. Points may differ by 5e-7 but not by 2e-6.
  const Case cases[] = {
      {"second starts 1e-7 after the first ends", line(b, c, 1 + 1e-7, 2), std::nullopt},
      {"second starts before the first ends", line(b, c, 1 - 1e-9, 2),
       ParameterMismatch{1, 1 - 1e-9}},
      {"second starts 2e-6 after", line(b, c, 1 + 2e-6, 2), ParameterMismatch{1, 1 + 2e-6}},
      {"points 2e-6 apart", line({1, 2e-6, 0}, c, 1, 2), PointMismatch<Point3>{b, {1, 2e-6, 0}}},
      {"points 5e-7 apart", line({1, 5e-7, 0}, c, 1, 2), std::nullopt},
      {"knot test comes first", line({5, 5, 5}, c, 3, 4), ParameterMismatch{1, 3}},
  };
  const auto first = line(a, b, 0, 1);
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    const auto joined = bspline_curve_join(first, cs.second);
    if (cs.error) {
      ASSERT_FALSE(joined.has_value());
      EXPECT_EQ(joined.error(), *cs.error);
    } else {
      ASSERT_TRUE(joined.has_value());
    }
  }
  // For homogeneous points a weight difference alone is a mismatch.
  const NurbsCurve h1{KnotVec{{0, 0, 1, 1}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}};
  // The weights differ by 1e-5, and the error carries all four raw coordinates, not the projected
  // points.
  const NurbsCurve h2{KnotVec{{1, 1, 2, 2}}, {{1, 0, 0, 1.00001}, {2, 0, 0, 1}}};
  const auto joined = bspline_curve_join(h1, h2);
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error(),
            (ConcatError<Vector4>{PointMismatch<Vector4>{{1, 0, 0, 1}, {1, 0, 0, 1.00001}}}));
}

// Found by fuzzing: splitting a curve without control points at its first
// knot and collecting the halves read past an empty point list.
TEST(CurveJoin, CurvesWithoutControlPointsFault) {
  const NurbsCurve empty{KnotVec{{0, 0, 0, 0, 0}}, {}};
  // The split shortens its argument in place to the front part and returns the rest, hence the
  // copy.
  NurbsCurve front = empty;
  const NurbsCurve back = bspline_curve_split(front, 0.0);
  CurveCollector<Vector4> collector;
  // The first push has nothing to join to, so it passes even without control points; the second
  // one faults.
  curve_collector_push(collector, front);
  EXPECT_EQ(fault_text([&] { curve_collector_push(collector, back); }),
            "The control point must not be empty.");
  EXPECT_THROW((void)bspline_curve_join(back, front), core::KernelFault);
}

TEST(CurveJoin, DisplayTexts) {
  EXPECT_EQ(to_string(ConcatError<Point3>{ParameterMismatch{1, 1.5}}),
            "The end parameter 1 of the first curve is different from the start parameter 1.5 "
            "of the second curve.");
  // Coordinates print with a decimal point (1.0) where parameters print bare (1); very small or
  // large ones switch to an exponent, as 2e-6 and 1e16 do, but 1e-4 stays 0.0001.
  EXPECT_EQ(to_string(ConcatError<Point3>{PointMismatch<Point3>{{1, 0, 0.5}, {1, 2e-6, 0}}}),
            "The end point Point3 [1.0, 0.0, 0.5] of the first curve is different from the start "
            "point Point3 [1.0, 2e-6, 0.0] of the second curve.");
  EXPECT_EQ(to_string(ConcatError<Vector4>{PointMismatch<Vector4>{{1, 0, 0, 1}, {1e16, 0, 0, 1e-4}}}),
            "The end point Vector4 [1.0, 0.0, 0.0, 1.0] of the first curve is different from the "
            "start point Vector4 [1e16, 0.0, 0.0, 0.0001] of the second curve.");
}

TEST(CurveCollector, SingleCurveComesBackUnchanged) {
  // Six knots and three points make degree 2, so the closing run of two knots is one short of
  // clamped. Exact equality shows that a lone curve is not clamped on its way through.
  const BsplineCurve<Point3> curve{KnotVec{{0, 0, 0, 0.5, 1, 1}}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}};
  CurveCollector<Point3> collector;
  curve_collector_push(collector, curve);
  EXPECT_EQ(curve_collectors_into_curves(std::move(collector)), curve);
}

TEST(CurveCollector, HalvesOfASplitCurveJoinToTheSamePoints) {
  const NurbsCurve original{
      KnotVec{{0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1}},
      {{0, 0, 0, 1}, {0.5, 1, 0, 0.5}, {2, 2, 1, 1}, {3, 0, 0, 1}, {2, -2, 0, 2}, {4, 0, 0, 1}}};
  NurbsCurve front = original;
  // 0.45 lies inside the knot interval from 0.3 to 0.7, so the joined curve has extra knots there
  // and is compared by its points, not its data.
  const NurbsCurve back = bspline_curve_split(front, 0.45);
  CurveCollector<Vector4> collector;
  curve_collector_push(collector, front);
  curve_collector_push(collector, back);
  const NurbsCurve joined = curve_collectors_into_curves(std::move(collector));
  for (int i = 0; i <= 50; ++i) {
    const double t = i / 50.0;
    expect_near(nurbs_curve_subs(joined, t), nurbs_curve_subs(original, t), 1e-9);
  }
}

TEST(CurveCollector, FaultsCarryTheirTexts) {
  CurveCollector<Point3> collector;
  curve_collector_push(collector, line({0, 0, 0}, {1, 0, 0}, 0, 1));
  EXPECT_EQ(fault_text([&] { curve_collector_push(collector, line({1, 2e-6, 0}, {2, 0, 0}, 1, 2)); }),
            "The end point Point3 [1.0, 0.0, 0.0] of the first curve is different from the start "
            "point Point3 [1.0, 2e-6, 0.0] of the second curve.");
  // The refused push must leave the collector as it was: this line still joins to the first one's
  // end, within the point tolerance.
  curve_collector_push(collector, line({1, 5e-7, 0}, {2, 0, 0}, 1, 2));

  EXPECT_EQ(fault_text([] { (void)curve_collectors_into_curves(CurveCollector<Point3>{}); }),
            "This curve collector is singleton.");
  // One empty collector is enough to fault the whole list, although list[0] holds a curve.
  std::vector<CurveCollector<Point3>> list(2);
  curve_collector_push(list[0], line({0, 0, 0}, {1, 0, 0}, 0, 1));
  EXPECT_EQ(fault_text([&] { (void)curve_collectors_into_curves(std::move(list)); }),
            "This curve collector is singleton.");
  std::vector<CurveCollector<Point3>> full(1);
  curve_collector_push(full[0], line({0, 0, 0}, {1, 0, 0}, 0, 1));
  EXPECT_EQ(curve_collectors_into_curves(std::move(full)).size(), 1u);
}

}  // namespace
}  // namespace lv::geometry
