/*
 * Raises the degree of curves in place and checks the knots, the control points and the shape that
 * result. Small curves with known answers pin knots and points, while the unclamped and random
 * ones keep a copy from before the call and evaluate both at the same parameters. The knot checks
 * rely on the result being made of separate Bezier pieces, in which each distinct knot stands
 * degree + 1 times.
 */
#include "kernel/geometry/degree_elevation.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using testing_support::expect_near;
using testing_support::random_clamped_nurbs;
using testing_support::samples;

using core::Point3;
using Knots = std::vector<double>;

TEST(DegreeElevation, BezierQuadratic) {
  const Point3 p0{0, 0, 0}, p1{3, 6, 0}, p2{6, 0, 3};
  BsplineCurve<Point3> curve{KnotVec{{0, 0, 0, 1, 1, 1}}, {p0, p1, p2}};
  bspline_curve_elevate_degree(curve);
  EXPECT_EQ(curve.knot_vec.knots, (Knots{0, 0, 0, 0, 1, 1, 1, 1}));
  ASSERT_EQ(curve.control_points.size(), 4u);
  EXPECT_EQ(curve.control_points[0], p0);
  // Raising degree 2 to 3 puts the inner points at p0/3 + 2*p1/3 = (2, 4, 0) and 2*p1/3 + p2/3 =
  // (4, 4, 1). Thirds round, hence a tolerance here but exact equality at the ends.
  expect_near(curve.control_points[1], Point3{2, 4, 0}, 1e-15);
  expect_near(curve.control_points[2], Point3{4, 4, 1}, 1e-15);
  EXPECT_EQ(curve.control_points[3], p2);
}

TEST(DegreeElevation, LinearWithInteriorKnot) {
  const Point3 a{0, 0, 0}, b{1, 2, 0}, c{3, 0, 1};
  BsplineCurve<Point3> curve{KnotVec{{0, 0, 1, 2, 2}}, {a, b, c}};
  bspline_curve_elevate_degree(curve);
  EXPECT_EQ(bspline_curve_degree(curve), 2u);
  EXPECT_EQ(curve.knot_vec.knots, (Knots{0, 0, 0, 1, 1, 1, 2, 2, 2}));
  // Nine knots at degree 2 leave 9 - 2 - 1 = 6 points, three for each of the two pieces.
  ASSERT_EQ(curve.control_points.size(), 6u);
  // The point at parameter 1 stands twice: the pieces' common end.
  EXPECT_EQ(curve.control_points[2], b);
  EXPECT_EQ(curve.control_points[3], b);
}

TEST(DegreeElevation, UnclampedCurveIsClampedIntoOnePiece) {
  // Two distinct knot values: a single piece after clamping.
  BsplineCurve<Point3> curve{KnotVec{{0, 0, 1, 1, 1}}, {{1, 0, 0}, {2, 1, 0}}};
  // The elevation overwrites its argument, so the comparison needs this copy.
  const auto original = curve;
  bspline_curve_elevate_degree(curve);
  EXPECT_EQ(bspline_curve_degree(curve), 3u);
  EXPECT_EQ(curve.knot_vec.knots, (Knots{0, 0, 0, 0, 1, 1, 1, 1}));
  // Five knots and two points make degree 2, so the curve's range runs from knot 2 to knot 2, the
  // single value 1; samples returns it twice.
  for (double t : samples(1, 1, 1)) {
    expect_near(bspline_curve_subs(curve, t), bspline_curve_subs(original, t), 1e-12);
  }
}

// Random NURBS curves of degrees 1 to 4 raised once and twice keep their
// points on the former range, and every distinct interior knot reaches the
// full multiplicity of the new degree.
TEST(DegreeElevation, RandomCurvesKeepTheirShape) {
  const unsigned seed = 777;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const std::size_t p = 1 + static_cast<std::size_t>(trial % 4);
    Knots interior;
    // Staying within 0.1 to 0.9 keeps the interior knots off the ends, whose multiplicity would
    // otherwise grow.
    for (int i = 0; i < 4; ++i) interior.push_back(0.1 + 0.8 * unit(rng));
    const NurbsCurve original = random_clamped_nurbs(rng, p, interior);
    NurbsCurve curve = original;
    bspline_curve_elevate_degree(curve);
    bspline_curve_elevate_degree(curve);
    EXPECT_EQ(bspline_curve_degree(curve), p + 2);
    const auto runs = knot_vector_to_single_multi(curve.knot_vec);
    // The end knots are counted too: at degree p + 2 every run, interior or end, has p + 3 knots.
    for (std::size_t m : runs.multiplicities) EXPECT_EQ(m, p + 3);
    for (double t : samples(0, 1)) {
      expect_near(nurbs_curve_subs(curve, t), nurbs_curve_subs(original, t), 1e-9);
    }
  }
}

}  // namespace
}  // namespace lv::geometry
