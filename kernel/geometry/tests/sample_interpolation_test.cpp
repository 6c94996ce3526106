/*
 * Checks interpolation through samples three ways: the knot vector it builds, whether the result
 * passes back through its samples, and the error reported for unusable input. Curves take plain
 * parameter lists, while the cubic factorisation and the surface take values paired with a break
 * flag, built here by one helper. A break lets the interpolant crease at that sample. Results
 * carry either a value or an error, so each success is asserted before it is dereferenced.
 */
#include "kernel/geometry/sample_interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {
namespace {

using core::Point3;

// The breaks are indices into values, not parameter values, and are not range checked: each must
// be below values.size(). For example, {4} on nine values flags the fifth.
std::vector<FlaggedParameter> flagged(std::vector<double> values, std::vector<std::size_t> breaks = {}) {
  std::vector<FlaggedParameter> out;
  for (double v : values) out.push_back({v, false});
  for (std::size_t b : breaks) out[b].is_break = true;
  return out;
}

TEST(InterpolateCurve, KnotVectorsAndDegrees) {
  // The degree follows from the sizes as knots - points - 1: 4 - 2 - 1 = 1 for two points, 8 - 4 -
  // 1 = 3 for four.
  struct Case { const char* name; std::vector<double> params; std::vector<double> knots; };
  const Case cases[] = {
      {"two points, any parameters", {3, 7}, {0, 0, 1, 1}},
      {"three points: degree 2", {0, 0.5, 2}, {0, 0, 0, 2, 2, 2}},
      {"four points: one cubic segment", {1, 2, 3, 5}, {1, 1, 1, 1, 5, 5, 5, 5}},
      {"five points", {0, 1, 2, 3, 4}, {0, 0, 0, 0, 2, 4, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point3> points;
    for (std::size_t i = 0; i < c.params.size(); ++i) points.push_back({c.params[i], std::sin(c.params[i]), 1.0 * i});
    const auto curve = interpolate_curve(c.params, points);
    ASSERT_TRUE(curve.has_value()) << curve.error();
    EXPECT_EQ(curve->knot_vec.knots, c.knots);
    EXPECT_EQ(curve->control_points.size(), points.size());
    // Two points get knots {0, 0, 1, 1} whatever their parameters, so evaluating at 3 or 7 would
    // not return the samples.
    if (c.params.size() == 2) continue;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point3 p = bspline_curve_subs(*curve, c.params[i]);
      EXPECT_NEAR(core::distance(p, points[i]), 0.0, 1e-12);
    }
  }
}

TEST(InterpolateCurve, InterpolantsHitTheirPoints) {
  std::mt19937 rng(20);
  // Steps of at least 0.1 keep the parameters strictly increasing, so no two rows of the system
  // coincide.
  std::uniform_real_distribution<double> step(0.1, 1.0), coord(-10, 10);
  std::vector<double> params{0.0};
  std::vector<Point3> points{{coord(rng), coord(rng), coord(rng)}};
  for (int i = 1; i < 200; ++i) {
    params.push_back(params.back() + step(rng));
    points.push_back({coord(rng), coord(rng), coord(rng)});
  }
  const auto curve = interpolate_curve(params, points);
  ASSERT_TRUE(curve.has_value());
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "seed 20, point " << i);
    EXPECT_NEAR(core::distance(bspline_curve_subs(*curve, params[i]), points[i]), 0.0, 1e-8);
  }
}

TEST(InterpolateCurve, FailuresAreMessages) {
  const std::vector<Point3> three{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(interpolate_curve({}, {}).error(), "curve fit failed: " + to_string(GeometryError{EmptyControlPoints{}}));
  // A range of 8e-7 is not zero, yet it is expected to count as such.
  const std::vector<double> narrow{0, 4e-7, 8e-7};
  EXPECT_EQ(interpolate_curve(narrow, three).error(), "curve fit failed: " + to_string(GeometryError{ZeroRange{}}));
  const std::vector<double> one{1};
  EXPECT_FALSE(interpolate_curve(one, std::span(three).first(1)).has_value());
  // Repeated parameters: two equal rows.
  const std::vector<double> repeated{0, 1, 1, 2};
  const std::vector<Point3> four{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  EXPECT_EQ(interpolate_curve(repeated, four).error(),
            "curve fit failed: " + to_string(GeometryError{GaussianEliminationFailure{}}));
}

TEST(FactorCubicInterpolation, KnotsAtBreaksAndSingularLists) {
  // The break at 0.5 becomes a triple knot, which leaves a cubic continuous there but free to
  // change direction. The knot count still fits: 13 = 9 values + 4.
  const auto creased = factor_cubic_interpolation(flagged({0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {4}));
  ASSERT_TRUE(creased.has_value());
  EXPECT_EQ(creased->knots.knots, (std::vector<double>{0, 0, 0, 0, 0.25, 0.5, 0.5, 0.5, 0.75, 1, 1, 1, 1}));
  EXPECT_EQ(creased->n, 9u);

  // The value 0.5 occurs twice, giving two equal rows.
  EXPECT_EQ(factor_cubic_interpolation(flagged({0, 0.25, 0.5, 0.5, 1})).error(),
            "offset fit: singular interpolation matrix");
  // A break counts in the sections on both sides: index 4 leaves 0.4, 0.5 and 1 after it, hence 3
  // values.
  EXPECT_EQ(factor_cubic_interpolation(flagged({0, 0.1, 0.2, 0.3, 0.4, 0.5, 1}, {4})).error(),
            "offset fit: 3 values between breaks, at least 4 needed");
  EXPECT_FALSE(factor_cubic_interpolation({}).has_value());
}

TEST(InterpolateSurface, GridIsHitWithACreaseAtTheBreak) {
  // The flag sits on the sample at u = 0.5, where the roof below has its kink; a cubic without a
  // crease there would round it off.
  const auto us = flagged({0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {4});
  const auto vs = flagged({0, 0.2, 0.4, 0.6, 0.8, 1.0});
  std::vector<std::vector<Point3>> grid;
  for (const auto& u : us) {
    std::vector<Point3> row;
    // A roof: a kink along u = 0.5.
    for (const auto& v : vs) row.push_back({u.value, v.value, std::fabs(u.value - 0.5) + v.value * v.value});
    grid.push_back(row);
  }
  const auto surface = interpolate_surface(us, vs, grid);
  ASSERT_TRUE(surface.has_value()) << surface.error();
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      EXPECT_NEAR(core::distance(surface_subs(Surface{*surface}, us[i].value, vs[j].value), grid[i][j]), 0.0, 1e-12);
    }
  }
  // Piecewise linear in u on both sides of the crease: reproduced exactly.
  EXPECT_NEAR(surface_subs(Surface{*surface}, 0.3, 0.5).z, 0.2 + 0.25, 1e-12);

  EXPECT_EQ(interpolate_surface(us, vs, {}).error(), to_string(GeometryError{EmptyControlPoints{}}));
  auto ragged = grid;
  // Row 3 now has 5 points where the others have 6.
  ragged[3].pop_back();
  EXPECT_EQ(interpolate_surface(us, vs, ragged).error(), to_string(GeometryError{IrregularControlPoints{}}));
  // Here the grid is regular, but its rows hold 6 points for 5 v parameters.
  EXPECT_FALSE(interpolate_surface(us, std::span(vs).first(5), grid).has_value());
}

}  // namespace
}  // namespace lv::geometry
