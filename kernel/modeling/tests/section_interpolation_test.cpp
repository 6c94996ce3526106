/*
 * Checks section interpolation from single slopes up to whole B-spline columns. Slopes come first,
 * one scalar coordinate at a time, then the second derivatives of one Hermite span, then the
 * column through homogeneous points x, y, z, w. The column test gives more data step by step, so
 * the degree goes from 1 to 3 to 5, and ends with a refused weight. The tests share no state.
 */
#include "kernel/modeling/section_interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::modeling {
namespace {

using core::Vector4;
using geometry::KnotVec;

// With steps h and secants s, the end slopes agree with the one-sided estimate ((2 h0 + h1) s0 -
// h0 s1) / (h0 + h1): the flat-step case gives (3 * 1 - 0) / 2 = 1.5, the extremum (3 * 1 + 1) / 2
// = 2.
TEST(MonotoneCubicSlopes, ShapePreservingCases) {
  struct Case {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> slopes;
  };
  const Case cases[] = {
      {{0, 2}, {1, 5}, {2, 2}},                      // two points: the secant
      {{0, 1, 2, 3}, {0, 1, 1, 2}, {1.5, 0, 0, 1.5}},  // a flat step stays flat
      {{0, 1, 3}, {0, 2, 6}, {2, 2, 2}},             // a straight line
      {{0, 1, 2}, {0, 1, 0}, {2, 0, -2}},            // an extremum
  };
  for (const auto& c : cases) {
    const auto d = monotone_cubic_slopes(c.x, c.y);
    ASSERT_EQ(d.size(), c.slopes.size());
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], c.slopes[i], 1e-12) << i;
  }
  // The end slope is capped at three times the first secant where the first
  // two secants change sign.
  const auto capped = monotone_cubic_slopes(std::vector<double>{0, 1, 1.1}, std::vector<double>{0, 1, 0});
  // The secants are 1 and -10, so the uncapped estimate would be (2.1 + 10) / 1.1 = 11; the result
  // must be 3 * 1.
  EXPECT_NEAR(capped[0], 3.0, 1e-12);
}

// Both tangents equal the span's secant (2, 4, 0) / 2, so the cubic is a straight line at constant
// speed.
TEST(HermiteSpanSecondDerivatives, VanishOnALine) {
  const std::vector<double> t{0, 2};
  const std::vector<Vector4> v{{0, 0, 0, 1}, {2, 4, 0, 1}};
  const std::vector<Vector4> m{{1, 2, 0, 0}, {1, 2, 0, 0}};
  const auto [s0, s1] = hermite_span_second_derivatives(t, v, m, 0);
  EXPECT_EQ(s0, Vector4::zero());
  EXPECT_EQ(s1, Vector4::zero());
  EXPECT_EQ(column_point(std::vector<double>{1}, std::vector<double>{2}, std::vector<double>{3}, std::vector<double>{4}, 0),
            (Vector4{1, 2, 3, 4}));
}

TEST(InterpolateSectionColumn, DegreesKnotsAndControlPoints) {
  const std::vector<Vector4> two{{0, 0, 0, 1}, {0, 0, 3, 1}};
  const auto line = interpolate_section_column(std::vector<double>{0, 1}, two, std::nullopt, std::nullopt);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->knot_vec, (KnotVec{{0, 0, 1, 1}}));

  const EndDatum start{{3, 0, 0, 0}, false, {}};
  const auto cubic = interpolate_section_column(std::vector<double>{0, 1}, two, start, std::nullopt);
  ASSERT_TRUE(cubic.has_value());
  EXPECT_EQ(cubic->knot_vec, (KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}));
  ASSERT_EQ(cubic->control_points.size(), 4u);
  // An end derivative moves the neighbouring control point by a third of it: 0 + 3 / 3 = 1 in x.
  EXPECT_EQ(cubic->control_points[1], (Vector4{1, 0, 0, 1}));
  // D1 = (3 (P1 - P0) - D0) / 2.
  EXPECT_EQ(cubic->control_points[2], (Vector4{0.5, 0, 3 - 1.5, 1}));

  const std::vector<Vector4> three{{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 2, 1}};
  const auto straight = interpolate_section_column(std::vector<double>{0, 0.5, 1}, three, std::nullopt, std::nullopt);
  ASSERT_TRUE(straight.has_value());
  // The inner knot is tripled, so each cubic span has its own Bezier points: 7 points + degree 3 +
  // 1 = 11 knots.
  EXPECT_EQ(straight->knot_vec, (KnotVec{{0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}}));
  ASSERT_EQ(straight->control_points.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(straight->control_points[i].z, i / 3.0, 1e-12);

  const EndDatum bent{{0, 0, 2, 0}, true, {1, 0, 0, 0}};
  const auto quintic = interpolate_section_column(std::vector<double>{0, 0.5, 1}, three, bent, std::nullopt);
  ASSERT_TRUE(quintic.has_value());
  // One second derivative raises the whole column to degree 5, with the inner knot five times: 11
  // + 5 + 1 = 17 knots.
  EXPECT_EQ(quintic->knot_vec, (KnotVec{{0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1, 1, 1}}));
  EXPECT_EQ(quintic->control_points.size(), 11u);
  // The second derivative at the start is the datum's.
  const auto d2 = geometry::bspline_curve_der_n(*quintic, 2, 0.0);
  EXPECT_NEAR(d2.x, 1.0, 1e-9);

  // Both end weights are positive, but the derivative -6 puts the second control weight at 1 - 6 /
  // 3 = -1.
  const std::vector<Vector4> dipping{{0, 0, 0, 1}, {0, 0, 1, 0.1}};
  const EndDatum down{{0, 0, 0, -6}, false, {}};
  const auto bad = interpolate_section_column(std::vector<double>{0, 1}, dipping, down, std::nullopt);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "section interpolation produced a non-positive weight");
}

}  // namespace
}  // namespace lv::modeling
