#include "kernel/geometry/conic_division.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/tests/division_test_support.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using division_test::max_chord_deviation;
using division_test::strictly_increasing;
using lv::core::kPi;

TEST(CircleDivision, SegmentCountsFollowRangeAndTolerance) {
  struct Case {
    double t1;
    double tol;
    std::size_t segments;
  };
  const Case cases[] = {
      {2 * kPi, 0.01, 23}, {2 * kPi, 0.8, 3}, {2 * kPi, 5.0, 3}, {kPi / 2, 1e-6, 556}, {2 * kPi, 0.001, 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t1=" << c.t1 << " tol=" << c.tol);
    const auto d = circle_parameter_division({0.0, c.t1}, c.tol);
    EXPECT_EQ(d.parameters.size(), c.segments + 1);
    EXPECT_EQ(d.parameters.front(), 0.0);
    EXPECT_EQ(d.parameters.back(), c.t1);  // exactly
    const double step = c.t1 / static_cast<double>(c.segments);
    for (std::size_t i = 0; i + 1 < d.parameters.size(); ++i) {
      EXPECT_NEAR(d.parameters[i + 1] - d.parameters[i], step, 1e-12);
    }
    for (std::size_t i = 0; i < d.points.size(); ++i) {
      EXPECT_EQ(d.points[i], (Point3{std::cos(d.parameters[i]), std::sin(d.parameters[i]), 0.0}));
    }
    if (c.tol <= 0.8) {
      const auto arc = [](double t) { return Point3{std::cos(t), std::sin(t), 0}; };
      EXPECT_LE(max_chord_deviation<Point3>(arc, d.parameters), c.tol * (1 + 1e-9));
    }
  }
}

TEST(CircleDivision, ReversedRangeAndToleranceFloor) {
  EXPECT_EQ(circle_parameter_division({1.0, 0.5}, 0.01).parameters, (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(circle_parameter_division({1.0, 1.0}, 0.01).parameters, (std::vector<double>{1.0, 1.0}));
  try {
    (void)circle_parameter_division({0, 1}, 5e-7);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& e) {
    EXPECT_STREQ(e.what(), "tolerance must be no less than 1e-6");
  }
  // An absurdly long range is capped instead of exhausting memory.
  EXPECT_EQ(circle_parameter_division({0, 1e12}, 1e-6).parameters.size(), kMaxAngularSteps + 2);
}

TEST(ConicDivision, HyperbolaAndParabolaPointsLieOnTheirConics) {
  const auto h3 = hyperbola_parameter_division({-1.5, 2.0}, 1e-3);
  const auto p3 = parabola_parameter_division({-2.0, 3.0}, 1e-3);
  const auto h2 = hyperbola_parameter_division_2d({-1.5, 2.0}, 1e-3);
  const auto p2 = parabola_parameter_division_2d({-2.0, 3.0}, 1e-3);
  for (const auto& p : h3.points) EXPECT_NEAR(p.x * p.x - p.y * p.y, 1.0, 1e-12);
  for (const auto& p : h2.points) EXPECT_NEAR(p.x * p.x - p.y * p.y, 1.0, 1e-12);
  for (const auto& p : p3.points) EXPECT_NEAR(p.y * p.y, 4.0 * p.x, 1e-12);
  for (const auto& p : p2.points) EXPECT_NEAR(p.y * p.y, 4.0 * p.x, 1e-12);
  EXPECT_EQ(h3.parameters, h2.parameters);
  EXPECT_EQ(p3.parameters, p2.parameters);
  EXPECT_GT(h3.parameters.size(), 2U);
  EXPECT_TRUE(strictly_increasing(p3.parameters));
  const auto hyperbola = [](double t) { return Point2{std::cosh(t), std::sinh(t)}; };
  const auto parabola = [](double t) { return Point2{t * t, 2 * t}; };
  EXPECT_LE(max_chord_deviation<Point2>(hyperbola, h2.parameters), 1.05e-3);
  EXPECT_LE(max_chord_deviation<Point2>(parabola, p2.parameters), 1.05e-3);
  // Reversed and empty ranges give their two ends.
  EXPECT_EQ(parabola_parameter_division({1.0, -1.0}, 1e-3).parameters, (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(hyperbola_parameter_division_2d({0.5, 0.5}, 1e-3).parameters, (std::vector<double>{0.5, 0.5}));
  const auto h = hyperbola_parameter_division({-1.0, 1.0}, 0.01);
  EXPECT_EQ(h.points.front(), (Point3{std::cosh(-1.0), std::sinh(-1.0), 0}));
  EXPECT_EQ(h.points.back(), (Point3{std::cosh(1.0), std::sinh(1.0), 0}));
}

TEST(TorusDivision, RadiiScaleTheTolerances) {
  const auto [u, v] = torus_parameter_division({0, 2 * kPi}, {0, 2 * kPi}, 2.0, 1.0, 0.03);
  EXPECT_EQ(u, circle_parameter_division({0, 2 * kPi}, 0.01).parameters);
  EXPECT_EQ(v, circle_parameter_division({0, 2 * kPi}, 0.03).parameters);
  // A torus too large for the converted tolerance divides at the floor.
  const auto [bu, bv] = torus_parameter_division({0, 2 * kPi}, {0, 1}, 1e6, 1e5, 1e-3);
  EXPECT_EQ(bu, circle_parameter_division({0, 2 * kPi}, 1e-6).parameters);
  EXPECT_EQ(bv, circle_parameter_division({0, 1}, 1e-6).parameters);
}

Conic2D circle2d(core::Matrix3 m, bool orientation) {
  return Conic2D{TrimmedCurve<UnitConic>{UnitConic::Ellipse, {0.0, 2 * kPi}}, m, orientation};
}

TEST(ConicDivision, TransformScalesTheTolerance) {
  // A 4 x 4 uniform scale by 10 divides the unit circle with 0.001.
  const Processor<TrimmedCurve<UnitConic>> big{{UnitConic::Ellipse, {0.0, 2 * kPi}},
                                               core::Matrix4::from_nonuniform_scale(10, 10, 10), true};
  const auto d = conic_parameter_division(big, 0.0, 2 * kPi, 0.01);
  EXPECT_EQ(d.parameters.size(), 72U);
  EXPECT_NEAR(d.points[1].x, 10 * std::cos(d.parameters[1]), 1e-12);
  // A plane transform that halves keeps the tolerance (its homogeneous
  // column counts in the scale); a 4 x 4 one doubles it.
  core::Matrix3 half = core::Matrix3::identity();
  half.x.x = 0.5;
  half.y.y = 0.5;
  EXPECT_EQ(conic2d_parameter_division(circle2d(half, true), 0.0, 2 * kPi, 0.01).parameters.size(), 24U);
  const Processor<TrimmedCurve<UnitConic>> small{{UnitConic::Ellipse, {0.0, 2 * kPi}},
                                                 core::Matrix4::from_nonuniform_scale(0.5, 0.5, 0.5), true};
  EXPECT_EQ(conic_parameter_division(small, 0.0, 2 * kPi, 0.01).parameters,
            circle_parameter_division({0.0, 2 * kPi}, 0.02).parameters);
  try {
    (void)conic_parameter_division(big, 0.0, 1.0, 5e-6);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& e) {
    EXPECT_STREQ(e.what(), "tolerance must be no less than 0.000001");
  }
}

TEST(ConicDivision, BackwardConicRunsFromStartToEnd) {
  core::Matrix3 m = core::Matrix3::identity();
  m.x = {2, 0, 0};
  m.z = {1, -1, 1};
  const Curve2D curve = circle2d(m, false);
  const auto& conic = std::get<Conic2D>(curve);
  const auto d = conic2d_parameter_division(conic, 0.5, 2.0, 0.01);
  EXPECT_EQ(d.parameters.front(), 0.5);
  EXPECT_DOUBLE_EQ(d.parameters.back(), 2.0);
  EXPECT_TRUE(strictly_increasing(d.parameters));
  for (std::size_t i = 0; i < d.points.size(); ++i) {
    const Point2 want = curve2d_subs(curve, d.parameters[i]);
    EXPECT_NEAR(d.points[i].x, want.x, 1e-12);
    EXPECT_NEAR(d.points[i].y, want.y, 1e-12);
  }
  // The first point is the processor's point at the start of the request:
  // the unit circle at a + b - 0.5.
  EXPECT_NEAR(d.points.front().x, 2 * std::cos(2 * kPi - 0.5) + 1, 1e-12);
  const auto eval = [&](double t) { return curve2d_subs(curve, t); };
  EXPECT_LE(max_chord_deviation<Point2>(eval, d.parameters), 0.01 * 1.001);
}

}  // namespace
}  // namespace lv::geometry
