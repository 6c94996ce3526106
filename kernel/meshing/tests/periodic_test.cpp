/*
 * Checks the handling of periodic surface parameters, from fitting one value up to whole boundary
 * loops. Single values are placed beside a reference or inside a range. Loops are then unwrapped
 * into a continuous run, cut at the seam and shifted by whole periods. The closing tests chain
 * these steps on synthetic loops that jump at the seams: unwrapping comes first, because the cut
 * at the upper bound is checked on coordinates that run on continuously.
 */
#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/periodic.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lv::meshing {
namespace {

using lv::core::kTwoPi;
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The 3D coordinates are derived from u and v, so a test can tell a parameter shift from a moved
// point: u = 0.05 gives x = 10.05, which must survive when u becomes 0.05 + 2*pi.
BoundaryPoint periodic_point(double u, double v) { return BoundaryPoint{u, v, 10 + u, 20 + v, 30}; }

std::vector<BoundaryPoint> with_u(std::initializer_list<double> us) {
  std::vector<BoundaryPoint> out;
  for (double u : us) out.push_back(periodic_point(u, 0.5));
  return out;
}

std::vector<double> us(const std::vector<BoundaryPoint>& points) {
  std::vector<double> out;
  for (const auto& p : points) out.push_back(p.u);
  return out;
}

TEST(FitParameterToDomain, Cases) {
  const ParamRange angle{0.0, kTwoPi}, unit{0.0, 1.0};
  struct Case {
    const char* name;
    std::optional<double> reference;
    bool periodic;
    std::optional<ParamRange> range;
    double value;
    std::optional<double> expected;
  };
  // A finite reference decides a periodic value and the range is then left aside: beside 20, 0.1
  // moves three turns to about 18.95, far outside the range. Beside a NaN reference 7.0 comes back
  // as it is, not even wrapped. Without periodicity the range only snaps: an overshoot of 5e-7
  // lands on the bound, while 1.1 is returned unchanged rather than refused. Only a non-finite
  // value gives no result.
  const Case cases[] = {
      {"next to a reference above", 6.2, true, angle, 0.1, 0.1 + kTwoPi},
      {"next to a reference at zero", 0.0, true, angle, 0.1, 0.1},
      {"reference ignores the range", 20.0, true, angle, 0.1, 0.1 + 3 * kTwoPi},
      {"non-finite reference", kNan, true, angle, 7.0, 7.0},
      {"wrapped into the range", std::nullopt, true, angle, -0.5, kTwoPi - 0.5},
      {"upper end maps to the lower", std::nullopt, true, angle, kTwoPi, 0.0},
      {"narrow periodic range", std::nullopt, true, ParamRange{2.0, 2.0 + 5e-7}, 123.0, 2.0},
      {"no range", std::nullopt, true, std::nullopt, 123.0, 123.0},
      {"snapped to the upper end", std::nullopt, false, unit, 1.0000005, 1.0},
      {"too far to snap", std::nullopt, false, unit, 1.1, 1.1},
      {"snapped to the lower end", std::nullopt, false, unit, -5e-7, 0.0},
      {"snapped with a reference", 0.3, false, unit, -5e-7, 0.0},
      {"not finite", std::nullopt, false, unit, kNan, std::nullopt},
      {"infinite", 0.0, true, angle, std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = fit_parameter_to_domain(c.reference, c.periodic, c.range, c.value, kTwoPi);
    // Stops the case on a mismatch, so that the expected value is dereferenced below only when it
    // exists.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-12);
    }
  }
  // Ties between representatives go to the lower one.
  EXPECT_EQ(nearest_representative(0.0, 0.5, 1.0), 0.0);
  // The candidates 0 and 1 both lie 0.5 from the reference, so the value 1 moves down a period
  // although it was already as near as any other.
  EXPECT_EQ(nearest_representative(1.0, 0.5, 1.0), 0.0);
}

// The representative by the whole rule: the rounded number of periods,
// then the nearer neighbour (the lower one on a tie).
double representative_by_rounding(double value, double reference, double period) {
  // std::round takes halves away from zero, so a tie can land on the upper representative: value
  // 0, reference 0.5, period 1 rounds -0.5 to -1 and gives x = 1. The neighbour check then brings
  // back 0.
  const double x = value - std::round((value - reference) / period) * period;
  const double below = x - period, above = x + period;
  // The <= here and the strict < for the upper neighbour together send ties to the lower value.
  double best = std::fabs(below - reference) <= std::fabs(x - reference) ? below : x;
  if (std::fabs(above - reference) < std::fabs(best - reference)) best = above;
  return best;
}

TEST(NearestRepresentative, KeepsTheRoundingRulesBitsBesideAndFarFromTheReference) {
  const double quarter = 0.25 * kTwoPi;
  // The nearest double under a quarter period, so that the cases sit on both sides of the distance
  // within which a value stands.
  const double below_quarter = std::nextafter(quarter, 0.0);
  struct Case {
    double value;
    double reference;
    double period;
  };
  // Besides plain values, the cases cover signed zeros, exact half-period ties, negative periods
  // and magnitudes where rounding matters: near 3e15 doubles are 0.5 apart, and at 1e300 adding a
  // period changes nothing.
  const Case cases[] = {
      {0.0, 0.0, kTwoPi},          {-0.0, 0.0, kTwoPi},        {0.0, -0.0, kTwoPi},
      {-0.0, 0.1, kTwoPi},         {-0.0, -0.1, kTwoPi},       {0.0, 0.1, kTwoPi},
      {0.0, -0.1, kTwoPi},         {1.0, 1.3, kTwoPi},         {6.2, 0.05, kTwoPi},
      {below_quarter, 0.0, kTwoPi}, {quarter, 0.0, kTwoPi},     {-below_quarter, 0.0, kTwoPi},
      {0.5 * kTwoPi, 0.0, kTwoPi}, {-0.5 * kTwoPi, 0.0, kTwoPi}, {0.0, 0.5, 1.0},
      {1.0, 0.5, 1.0},             {0.1, 0.2, -kTwoPi},        {-0.0, 0.1, -kTwoPi},
      {1e6, 1e6 + 0.1, 1.0},       {1048575.9, 1048576.0, 1.0}, {1048576.5, 1048576.4, 1.0},
      {3e15, 3e15 + 0.5, 1.0},     {1e300, 1e300, kTwoPi},     {kNan, 0.0, kTwoPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " beside " << c.reference << " period " << c.period);
    const double got = nearest_representative(c.value, c.reference, c.period);
    const double expected = representative_by_rounding(c.value, c.reference, c.period);
    // NaN has many bit patterns, so only its being NaN is compared.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      // Compares bits because == holds between -0 and +0. The sign depends on the reference: -0
      // beside -0.1 subtracts +0 and stays -0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected));
    }
  }
  // A value within a quarter period stands, a zero's sign as rounding
  // leaves it: -0 beside a larger reference comes back as +0.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(nearest_representative(-0.0, 0.1, kTwoPi)),
            std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(nearest_representative(1.0, 1.3, kTwoPi), 1.0);
}

TEST(UnwrapLoopCoordinate, MovesEachValueNextToThePreviousFiniteOne) {
  auto points = with_u({6.2, 0.05, 0.1});
  unwrap_loop_coordinate(points, ParamAxis::U, kTwoPi);
  // The reference is the previous value after its move: 0.05 goes to about 6.333, and 0.1 then
  // follows it to 6.383. Measured against the original 0.05, it would have stayed.
  EXPECT_EQ(us(points), (std::vector<double>{6.2, 0.05 + kTwoPi, 0.1 + kTwoPi}));
  EXPECT_EQ(points[1].x, 10.05);  // the 3D point stays

  // The NaN stays in place but is passed over as a reference, so 0.1 is measured against 6.2.
  auto gap = with_u({6.2, kNan, 0.1});
  unwrap_loop_coordinate(gap, ParamAxis::U, kTwoPi);
  EXPECT_TRUE(std::isnan(gap[1].u));
  EXPECT_EQ(gap[2].u, 0.1 + kTwoPi);

  auto no_period = with_u({6.2, 0.1});
  unwrap_loop_coordinate(no_period, ParamAxis::U, 0.0);
  EXPECT_EQ(no_period[1].u, 0.1);
}

TEST(RotateLoopAtSeam, CutsAWrappingLoopAtTheUpperBound) {
  // u rises from 1 past 2*pi and returns to 1 + 2*pi.
  auto loop = with_u({1.0, 3.0, 5.0, 6.5, 1.0 + kTwoPi});
  // 6.5 is the first value past 2*pi (about 6.283), so the loop is cut there: that point opens the
  // result at about 0.217 and closes it at 6.5. The point at 1, held at both ends of the input,
  // appears once.
  rotate_loop_at_seam(loop, ParamAxis::U, 0.0, kTwoPi);
  const auto got = us(loop);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_NEAR(got[0], 6.5 - kTwoPi, 1e-12);
  EXPECT_EQ(got[1], 1.0);
  EXPECT_EQ(got[4], 6.5);
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);

  // Crossing at the last point: n + 1 points.
  auto last = with_u({1.0, 3.0, 5.0, 6.5});
  rotate_loop_at_seam(last, ParamAxis::U, 0.0, kTwoPi);
  ASSERT_EQ(last.size(), 5u);
  EXPECT_NEAR(last[0].u, 6.5 - kTwoPi, 1e-12);
  EXPECT_EQ(last[4].u, 6.5);

  // Shifted by whole periods only: a loop that never crosses hi.
  auto plain = with_u({1.0 + 2 * kTwoPi, 2.0 + 2 * kTwoPi, 1.5 + 2 * kTwoPi});
  rotate_loop_at_seam(plain, ParamAxis::U, 0.0, kTwoPi);
  EXPECT_NEAR(plain[0].u, 1.0, 1e-12);
  EXPECT_NEAR(plain[2].u, 1.5, 1e-12);

  std::vector<BoundaryPoint> empty;
  rotate_loop_at_seam(empty, ParamAxis::U, 0.0, kTwoPi);
  EXPECT_TRUE(empty.empty());
}

TEST(AlignLoopPeriod, ShiftsByWholeTurnsToTheLeastSpan) {
  const auto a = with_u({0.0, 1.0});
  auto b = with_u({0.5 + 2 * kTwoPi, 0.7 + 2 * kTwoPi});
  // Two turns down puts b at 0.5 to 0.7, inside a's 0 to 1, where the joint span is least.
  align_loop_period(a, b, ParamAxis::U);
  EXPECT_NEAR(b[0].u, 0.5, 1e-12);

  auto alone = with_u({0.5});
  // With no first loop the span is b's own and no shift changes it, so the value does not stay
  // put: it ends at about -24.63.
  align_loop_period({}, alone, ParamAxis::U);
  EXPECT_EQ(alone[0].u, 0.5 - 4 * kTwoPi);  // every span ties: k = -4

  std::vector<BoundaryPoint> none;
  align_loop_period(a, none, ParamAxis::U);
  EXPECT_TRUE(none.empty());
}

TEST(LoopDirectionSign, Cases) {
  EXPECT_EQ(loop_direction_sign({}, ParamAxis::U), std::nullopt);
  // One point, or a NaN among the values, falls back to +1; only an empty loop has no sign.
  EXPECT_EQ(loop_direction_sign(with_u({3.0}), ParamAxis::U), 1.0);
  EXPECT_EQ(loop_direction_sign(with_u({3.0, 1.0}), ParamAxis::U), -1.0);
  EXPECT_EQ(loop_direction_sign(with_u({kNan, 1.0}), ParamAxis::U), 1.0);
  EXPECT_EQ(loop_direction_sign({periodic_point(0, 2), periodic_point(0, 1)}, ParamAxis::V), -1.0);
}

// A loop as the projection leaves it on a periodic surface: each coordinate
// taken modulo the period into [0, 2*pi), so that it jumps at the seams.
std::vector<BoundaryPoint> projected_circle(double cu, double cv, double r, int n, bool wrap_v) {
  std::vector<BoundaryPoint> out;
  for (int k = 0; k <= n; ++k) {
    // k % n brings the last point back to angle 0, so it repeats the first exactly rather than up
    // to rounding.
    const double t = kTwoPi * (k % n) / n;
    // fmod keeps the sign of its dividend, so whole turns are added first: u = -0.2 becomes about
    // 6.083 instead of staying negative.
    double u = std::fmod(cu + r * std::cos(t) + 10 * kTwoPi, kTwoPi);
    double v = cv + r * std::sin(t);
    if (wrap_v) v = std::fmod(v + 10 * kTwoPi, kTwoPi);
    out.push_back(periodic_point(u, v));
  }
  return out;
}

TEST(PeriodicLoops, CylinderLoopAcrossTheSeamComesBackClosedAndCounterClockwise) {
  // A hole centred on the seam u = 0 of a cylinder (u periodic, v in [0, 1]).
  auto loop = projected_circle(0.0, 0.5, 0.2, 48, false);
  // Point 0 lies at u = 0.2 and point 24, half way round, at about 6.083.
  EXPECT_GT(std::fabs(loop[0].u - loop[24].u), 5.0);  // it does jump
  unwrap_loop_coordinate(loop, ParamAxis::U, kTwoPi);
  rotate_loop_at_seam(loop, ParamAxis::U, 0.0, kTwoPi);
  const auto closed = close_boundary_polyline(loop);
  ASSERT_TRUE(closed);
  EXPECT_NEAR(closed->front().u, closed->back().u, 1e-9);
  for (std::size_t i = 1; i < closed->size(); ++i) {
    // Neighbours on the circle are at most about 0.2 * 2*pi / 48 = 0.026 apart, so a jump left at
    // the seam would show.
    EXPECT_LT(std::fabs((*closed)[i].u - (*closed)[i - 1].u), 0.1) << i;
  }
  // The expected value is twice the enclosed area pi * r^2, and its positive sign means
  // counter-clockwise.
  EXPECT_NEAR(loop_signed_area(*closed), 2 * 3.14159 * 0.04, 0.01);
  EXPECT_GE(closed->front().u, -1e-9);  // brought next to the domain
}

TEST(PeriodicLoops, TorusLoopAroundTheCornerComesBackClosedAndClockwiseAsAHole) {
  // On a torus both directions are periodic; a loop around the corner (0, 0)
  // jumps in u and in v.
  auto loop = projected_circle(0.0, 0.0, 0.3, 64, true);
  unwrap_loop_coordinate(loop, ParamAxis::U, kTwoPi);
  unwrap_loop_coordinate(loop, ParamAxis::V, kTwoPi);
  rotate_loop_at_seam(loop, ParamAxis::U, 0.0, kTwoPi);
  rotate_loop_at_seam(loop, ParamAxis::V, 0.0, kTwoPi);
  auto closed = close_boundary_polyline(loop);
  ASSERT_TRUE(closed);
  EXPECT_NEAR(closed->front().u, closed->back().u, 1e-9);
  EXPECT_NEAR(closed->front().v, closed->back().v, 1e-9);
  const double area = loop_signed_area(*closed);
  EXPECT_NEAR(area, 2 * 3.14159 * 0.09, 0.02);
  // With an outer loop of the whole domain, it becomes a clockwise hole.
  std::vector<BoundaryLoop> loops = {
      {periodic_point(-1, -1), periodic_point(kTwoPi, -1), periodic_point(kTwoPi, kTwoPi), periodic_point(-1, kTwoPi)}, *closed};
  EXPECT_EQ(orient_boundary_loops(loops), 0u);
  // Only the copy in loops is turned round; closed keeps its order, so its first point still
  // serves for the probes below.
  EXPECT_LT(loop_signed_area(loops[1]), 0.0);
  const BoundaryLoops domain(loops);
  const auto& c = (*closed)[0];
  EXPECT_FALSE(loops_contain_point(domain, c.u - 0.3, c.v));  // the hole's centre
  // The probe lies 0.3 + 0.5 = 0.8 from the hole's centre, well past its radius.
  EXPECT_TRUE(loops_contain_point(domain, c.u + 0.5, c.v));
}

TEST(PeriodicLoops, WireAroundACylinderRunsOverOneFullPeriod) {
  // A section circle of the cylinder: u runs once around, v constant.
  std::vector<BoundaryPoint> wire;
  for (int k = 0; k <= 36; ++k) wire.push_back(periodic_point(std::fmod(1.0 + kTwoPi * k / 36, kTwoPi), 0.5));
  unwrap_loop_coordinate(wire, ParamAxis::U, kTwoPi);
  EXPECT_NEAR(wire.back().u, 1.0 + kTwoPi, 1e-9);
  rotate_loop_at_seam(wire, ParamAxis::U, 0.0, kTwoPi);
  EXPECT_GT(wire.front().u, 0.0);
  // Points are about 0.175 apart, so the first one past the seam lies within one step of 0: k = 31
  // gives 6.411 - 2*pi, about 0.127.
  EXPECT_LT(wire.front().u, 0.2);
  // Unlike the loop round a hole, this wire closes in space but not in u: its ends stay one period
  // apart.
  EXPECT_NEAR(wire.back().u, wire.front().u + kTwoPi, 1e-9);
  for (std::size_t i = 1; i < wire.size(); ++i) EXPECT_GT(wire[i].u, wire[i - 1].u);
  EXPECT_EQ(loop_direction_sign(wire, ParamAxis::U), 1.0);
}

}  // namespace
}  // namespace lv::meshing
