/*
 * Runs the Levenberg-Marquardt solver on small hand-made systems, without any sketch. Fixture
 * collects start values and equations, giving each equation its own owner so that the mask of
 * active owners can switch it on or off. The tests then look at the values, the iteration count
 * and the converged flag, including systems with nothing to move or with NaN. Most use equations
 * of the form x = y, whose answers can be worked out by hand.
 */
#include "core/part/sketch/solver/least_squares.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/part/sketch/solver/residuals.hpp"

namespace lv::part::solver {
namespace {

EquationInput u(std::size_t i) { return EquationInput::of_unknown(i); }

// A system of n free unknowns with the given start values and one owner per
// equation added through `add`.
struct Fixture {
  EquationSystem sys;
  explicit Fixture(std::vector<double> values) {
    sys.values = std::move(values);
    sys.unknown_count = sys.values.size();
  }
  void add(std::vector<EquationInput> inputs, Residual r) {
    // The owner goes in first because the equation refers to it by index, which is then the last
    // one.
    sys.owners.push_back({"o" + std::to_string(sys.owners.size()), false});
    push_equation(sys, sys.owners.size() - 1, std::move(inputs), std::move(r));
  }
  // Build the mask after the last add, since it has one flag per owner present at the call.
  std::vector<bool> all() const { return std::vector<bool>(sys.owners.size(), true); }
  std::vector<double> ones() const { return std::vector<double>(sys.unknown_count, 1.0); }
  LeastSquaresResult solve() const { return levenberg_marquardt_solve(sys, sys.values, ones(), all()); }
};

TEST(LeastSquares, NothingActiveKeepsTheStart) {
  Fixture f({1, 2, 3});
  // The values 1 and 2 violate this equation. That they stay as they are shows the inactive
  // equation was left out.
  f.add({u(0), u(1)}, difference_residual(0, 1));
  const auto r = levenberg_marquardt_solve(f.sys, f.sys.values, f.ones(), {false});
  EXPECT_EQ(r.values, f.sys.values);
  EXPECT_EQ(r.iterations, 0u);
  EXPECT_TRUE(r.converged);
}

TEST(LeastSquares, GroupsAreIndependent) {
  // p0 = (0, 1) with p1 = (4, 5); p2 = (8, 9) with p3 = (2, 2); a constant
  // equation goes last.
  Fixture f({0, 1, 4, 5, 8, 9, 2, 2});
  f.add({u(4), u(6)}, difference_residual(0, 1));
  f.add({u(0), u(2)}, difference_residual(0, 1));
  f.add({u(1), u(3)}, difference_residual(0, 1));
  f.add({EquationInput::of_constant(1)}, fixed_value_residual(0, 1));
  f.add({u(5), u(7)}, difference_residual(0, 1));
  // Groups are ordered by their smallest unknown and not by the order of the equations, so
  // equation 1 with unknowns 0 and 2 comes first. The constant equation has no unknowns and goes
  // last.
  const auto groups = split_equation_groups(f.sys, f.all());
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].unknowns, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(groups[0].equations, (std::vector<std::size_t>{1}));
  EXPECT_EQ(groups[1].unknowns, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(groups[2].unknowns, (std::vector<std::size_t>{4, 6}));
  EXPECT_EQ(groups[4].unknowns, (std::vector<std::size_t>{}));
  EXPECT_EQ(groups[4].equations, (std::vector<std::size_t>{3}));

  const auto together = f.solve();
  EXPECT_TRUE(together.converged);
  Fixture first({0, 1, 4, 5, 8, 9, 2, 2});
  first.add({u(0), u(2)}, difference_residual(0, 1));
  first.add({u(1), u(3)}, difference_residual(0, 1));
  const auto alone = first.solve();
  // The comparison is exact: solving other groups alongside must not change a single bit of this
  // one.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(together.values[i], alone.values[i]);
  EXPECT_NEAR(together.values[0], 2.0, 1e-7);  // equal weights meet halfway
}

TEST(LeastSquares, ConstantEquationsDecideConvergence) {
  Fixture f({0});
  // The constant 2 can never equal the wanted 1. No unknown is there to move, so no iteration runs
  // and the result counts as not converged.
  f.add({EquationInput::of_constant(2)}, fixed_value_residual(0, 1));
  const auto r = f.solve();
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.iterations, 0u);
}

TEST(LeastSquares, NaNResidualStopsAtOnce) {
  Fixture f({std::numeric_limits<double>::quiet_NaN(), 1});
  f.add({u(0), u(1)}, difference_residual(0, 1));
  const auto r = f.solve();
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.iterations, 0u);
  // Just the finite unknown is compared, because NaN never equals itself.
  EXPECT_EQ(r.values[1], 1.0);
}

TEST(LeastSquares, SatisfiedGroupCountsNoIteration) {
  Fixture f({3, 3});
  f.add({u(0), u(1)}, difference_residual(0, 1));
  const auto r = f.solve();
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.iterations, 0u);
}

TEST(LeastSquares, RankDeficientAndWeightedGroups) {
  // One equation, two unknowns: singular H, still solved through damping. A
  // weight of 0.01 on x0 makes it the stiff one.
  Fixture f({0, 10});
  f.add({u(0), u(1)}, difference_residual(0, 1));
  const auto even = f.solve();
  EXPECT_TRUE(even.converged);
  EXPECT_NEAR(even.values[0], 5.0, 1e-6);
  const auto weighted = levenberg_marquardt_solve(f.sys, f.sys.values, std::vector<double>{0.01, 1.0}, f.all());
  EXPECT_TRUE(weighted.converged);
  // The distance of 10 is shared by squared weight: x0 moves about 10 * 0.0001 = 0.001. Sharing by
  // plain weight would move it by about 0.1 and miss this bound.
  EXPECT_LT(std::fabs(weighted.values[0]), 0.01);
  EXPECT_NEAR(weighted.values[1], weighted.values[0], 1e-8);
}

TEST(LeastSquares, NonlinearDistance) {
  // Two points pulled to distance 5 from a start of 1 along x.
  Fixture f({0, 0, 1, 0});
  f.add({u(0), u(1), u(2), u(3)}, distance_residual({2, 3}, {0, 1}, 5.0));
  const auto r = f.solve();
  EXPECT_TRUE(r.converged);
  // One equation leaves the direction open, so the distance is checked and not the coordinates.
  EXPECT_NEAR(std::hypot(r.values[2] - r.values[0], r.values[3] - r.values[1]), 5.0, 1e-9);
  EXPECT_GT(r.iterations, 0u);
}

}  // namespace
}  // namespace lv::part::solver
