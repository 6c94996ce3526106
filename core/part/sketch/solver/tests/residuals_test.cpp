/*
 * Evaluates residual functions directly on hand-picked inputs and checks both the value and the
 * partial derivatives. run seeds the inputs so that one call gives the value with its partials,
 * and expect_partials_match_differences compares those with numeric slopes. Degenerate geometry is
 * tested apart, because there the slope does not exist and zero is expected by convention. The
 * last test covers the limit on inputs per equation.
 */
#include "core/part/sketch/solver/residuals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::part::solver {
namespace {

// Evaluates a residual with input k carrying partial k = 1.
Dual run(const Residual& f, const std::vector<double>& inputs) {
  // Every input owns one slot of d, so after the call d[k] holds the derivative of the residual by
  // input k.
  std::vector<Dual> in(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    in[k].value = inputs[k];
    in[k].d[k] = 1.0;
  }
  return f(in);
}

// Central differences of the residual value, for checking partials.
void expect_partials_match_differences(const Residual& f, const std::vector<double>& inputs) {
  const Dual at = run(f, inputs);
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    // The step is a compromise: the error of central differences shrinks with h squared, while
    // rounding grows as 1/h. At 1e-6 both stay well under the tolerance of 1e-5 for values of this
    // size.
    constexpr double h = 1e-6;
    auto lo = inputs, hi = inputs;
    lo[k] -= h;
    hi[k] += h;
    const double numeric = (run(f, hi).value - run(f, lo).value) / (2 * h);
    EXPECT_NEAR(at.d[k], numeric, 1e-5) << "input " << k;
  }
}

bool all_partials_zero(const Dual& d) {
  // The comparison is exact, and a NaN partial makes the result false because NaN != 0.0 holds.
  for (const double p : d.d)
    if (p != 0.0) return false;
  return true;
}

constexpr double kPi = std::numbers::pi;

TEST(DualHelpers, LineDistanceAndAngle) {
  const auto v = [](double x, double y) { return DualVec{Dual(x), Dual(y)}; };
  // The distance is signed: positive on the left of the direction from the first line point to the
  // second.
  EXPECT_EQ(dual_line_distance(v(0, 1), v(0, 0), v(2, 0)).value, 1.0);
  EXPECT_EQ(dual_line_distance(v(0, -1), v(0, 0), v(2, 0)).value, -1.0);
  EXPECT_EQ(dual_line_angle(v(1, 0), v(0, 1)).value, kPi / 2);
  // Opposite directions give +pi in either order, never -pi.
  EXPECT_EQ(dual_line_angle(v(1, 0), v(-1, 0)).value, kPi);
  EXPECT_EQ(dual_line_angle(v(-1, 0), v(1, 0)).value, kPi);

  // Degenerate inputs give 0 with zero partials.
  std::vector<Dual> in(6);
  // Nonzero partials on the inputs make the check meaningful: with constants the result would have
  // zero partials anyway.
  for (std::size_t k = 0; k < 6; ++k) in[k].d[k] = 1.0;
  in[0].value = 3;
  in[1].value = 4;
  // Both line points are set to (1, 1), so the line has no length and no direction.
  in[2].value = in[4].value = 1;
  in[3].value = in[5].value = 1;
  const Dual dist = dual_line_distance({in[0], in[1]}, {in[2], in[3]}, {in[4], in[5]});
  EXPECT_EQ(dist.value, 0.0);
  EXPECT_TRUE(all_partials_zero(dist));
  const Dual angle = dual_line_angle({in[2] - in[4], in[3] - in[5]}, {in[0], in[1]});
  EXPECT_EQ(angle.value, 0.0);
  EXPECT_TRUE(all_partials_zero(angle));
}

TEST(Residuals, WorkedValues) {
  // The numbers are positions in the input list, not coordinates: p1 reads its x from input 2 and
  // its y from input 3.
  const Pos2 p0{0, 1}, p1{2, 3}, p2{4, 5}, p3{6, 7};
  // With false the radius is read from one input, here number 6. With true the four indices name
  // two points and the radius is their distance.
  const RadiusDesc one{false, {6, 0, 0, 0}};
  struct Case {
    const char* name;
    Residual f;
    std::vector<double> in;
    double expected;
  };
  const double s = 10.0;
  // Angles: 179 - (-179) = 358 degrees is wrapped to -2. Line and circle: a centre 3 above the
  // line with radius 2 gives 3 - 2 = 1 on the plus side and -3 - 2 = -5 on the minus side. Circles
  // of radius 5 and 2 with centres 6.5 apart: 6.5 - 7 = -0.5 outside and 6.5 - 3 = 3.5 inside.
  // Midpoint: 2 * 1 - (0 + 4) = -2, twice the offset.
  const Case cases[] = {
      {"ellipse on", point_on_ellipse_residual({2, 3}, {4, 5}, {0, 1}, 6), {0, 1, 0, 0, 2, 0, 1}, 0.0},
      {"ellipse off", point_on_ellipse_residual({2, 3}, {4, 5}, {0, 1}, 6), {0, 2, 0, 0, 2, 0, 1}, 2.0},
      {"angle wraps", angle_residual(p0, p1, p2, p3, -179 * kPi / 180, kPi, 1.0),
       {0, 0, 1, 0, 0, 0, std::cos(179 * kPi / 180), std::sin(179 * kPi / 180)}, -2 * kPi / 180},
      {"parallel cross", line_angle_residual(p1, p0, p3, p2, s, true), {0, 0, 1, 0, 0, 0, 0, 2}, 10.0},
      {"perpendicular dot", line_angle_residual(p1, p0, p3, p2, s, false), {0, 0, 1, 0, 0, 0, 0, 2}, 0.0},
      {"antiparallel", line_angle_residual(p1, p0, p3, p2, s, true), {0, 0, 1, 0, 0, 0, -3, 0}, 0.0},
      {"joint normal", joint_normal_residual(p3, p2, p0, p1, s), {2, 0, 2, 3, 0, 0, 2, 0}, 0.0},
      {"joint normal 45", joint_normal_residual(p3, p2, p0, p1, s), {2, 0, 3, 1, 0, 0, 2, 0},
       -s * std::cos(kPi / 4)},
      {"collinear outer", joint_collinear_residual(p0, p1, p2, s), {0, 0, 0, 2, 0, -3}, 0.0},
      {"collinear inner", joint_collinear_residual(p0, p1, p2, s), {0, 0, 0, 2, 0, 5}, 0.0},
      {"line circle +", line_circle_tangent_residual(one, p2, p0, p1, 1.0), {0, 0, 1, 0, 0, 3, 2}, 1.0},
      {"line circle -", line_circle_tangent_residual(one, p2, p0, p1, -1.0), {0, 0, 1, 0, 0, 3, 2}, -5.0},
      {"circles external",
       circle_circle_tangent_residual({false, {2}}, {false, {5}}, {3, 4}, {0, 1}, 1.0, true),
       {0, 0, 5, 6.5, 0, 2}, -0.5},
      {"circles internal",
       circle_circle_tangent_residual({false, {2}}, {false, {5}}, {3, 4}, {0, 1}, 1.0, false),
       {0, 0, 5, 6.5, 0, 2}, 3.5},
      {"ellipse tangent", line_ellipse_tangent_residual(p2, p3, p0, p1, 8, -1.0), {-5, 2, 5, 2, 0, 0, 4, 0, 2}, 0.0},
      {"ellipse tangent off", line_ellipse_tangent_residual(p2, p3, p0, p1, 8, -1.0),
       {-5, 3, 5, 3, 0, 0, 4, 0, 2}, 2.0},
      {"symmetric midpoint", symmetric_midpoint_residual(p0, p1, p2, p3), {0, 1, 2, 3, 0, 0, 1, 0}, 2.0},
      {"symmetric perpendicular", symmetric_perpendicular_residual(p3, p2, p1, p0), {0, 1, 2, 3, 0, 0, 1, 0}, 2.0},
      {"midpoint", midpoint_residual(0, 1, 2), {1, 0, 4}, -2.0},
      {"point line distance", point_line_distance_residual(p0, p1, p2, 1.0, 3.0), {0, 5, 0, 0, 10, 0}, 2.0},
      {"equal radius arc circle", equal_radius_residual({true, {0, 1, 2, 3}}, {false, {4}}), {0, 0, 3, 4, 5}, 0.0},
      {"coordinate", coordinate_residual(1, 0, -1.0, 10.0), {5, -5}, 0.0},
      {"diameter", radius_residual({true, {0, 1, 2, 3}}, 2.0, 10.0), {0, 0, 3, 4}, 0.0},
      {"point circle inside", point_circle_residual({false, {4}}, p0, p1, -1.0, 2.0), {8, 0, 0, 0, 10}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(run(c.f, c.in).value, c.expected, 1e-12);
    // Numeric slopes need a residual that is smooth around the inputs. A row placed on a kink or
    // on degenerate geometry would fail here even with a correct value.
    expect_partials_match_differences(c.f, c.in);
  }
}

TEST(Residuals, DegenerateGeometryGivesZeroPartials) {
  // Coincident points at target 0, a rim on the center, a zero-length line.
  const Dual d = run(distance_residual({0, 1}, {2, 3}, 0.0), {1, 1, 1, 1});
  EXPECT_EQ(d.value, 0.0);
  EXPECT_TRUE(all_partials_zero(d));
  const Dual r = run(radius_residual({true, {0, 1, 2, 3}}, 1.0, 0.0), {2, 2, 2, 2});
  EXPECT_EQ(r.value, 0.0);
  EXPECT_TRUE(all_partials_zero(r));
  // The first line has both ends at (1, 1), while the second is a proper one. One missing
  // direction is enough to make the whole residual zero.
  const Dual l = run(line_angle_residual({2, 3}, {0, 1}, {6, 7}, {4, 5}, 5.0, true), {1, 1, 1, 1, 0, 0, 3, 1});
  EXPECT_EQ(l.value, 0.0);
  EXPECT_TRUE(all_partials_zero(l));
  // The point (3, 3) is away from the collapsed line, yet the residual is 0 because no direction
  // exists to measure against.
  const Dual on = run(point_on_line_residual({0, 1}, {2, 3}, {4, 5}), {3, 3, 1, 1, 1, 1});
  EXPECT_EQ(on.value, 0.0);
  EXPECT_TRUE(all_partials_zero(on));
}

TEST(Equations, TooManyInputsIsAFault) {
  EquationSystem sys;
  sys.owners.push_back({"x", false});
  std::vector<EquationInput> twelve(12, EquationInput::of_constant(0));
  // Twelve inputs is the most an equation may have; the thirteenth, added next, must be refused.
  EXPECT_NO_THROW(push_equation(sys, 0, twelve, fixed_value_residual(0, 0)));
  twelve.push_back(EquationInput::of_constant(0));
  try {
    push_equation(sys, 0, twelve, fixed_value_residual(0, 0));
    FAIL() << "expected a fault";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "equation with too many inputs");
  }
  // The refused call must leave no half-added equation behind, so the count stays at the one from
  // before.
  EXPECT_EQ(sys.equations.size(), 1u);
}

}  // namespace
}  // namespace lv::part::solver
