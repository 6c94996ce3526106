#include "kernel/meshing/param_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/geometry/sphere_torus.hpp"

namespace lv::meshing {
namespace {

constexpr double kTwelveDegrees = 12.0 * std::numbers::pi / 180.0;

TEST(RefineDivisionByAngle, SplitsOnlyWhereTheNormalTurns) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  const ParameterGrid coarse{{0, 1}, {0, 1}};
  EXPECT_EQ(refine_division_by_angle(plane, coarse, 0.01, kTwelveDegrees).us, coarse.us);

  // A torus grid of 2 x 2 values a quarter turn apart: each direction is
  // halved until neighbouring normals lie within 12 degrees (a quarter turn
  // needs 8 gaps, three halvings).
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 10, 3}};
  const double quarter = std::numbers::pi / 2;
  const ParameterGrid grid{{0, quarter}, {0, quarter}};
  EXPECT_EQ(refine_division_by_angle(torus, grid, 0.01, std::nullopt).us, grid.us);
  const auto refined = refine_division_by_angle(torus, grid, 0.01, kTwelveDegrees);
  EXPECT_EQ(refined.us.size(), 9u);
  EXPECT_EQ(refined.vs.size(), 9u);
  EXPECT_DOUBLE_EQ(refined.us[1], quarter / 8);

  // Points within a quarter of the tolerance are never split, however the
  // normal turns.
  const ParameterGrid tiny{{0, 1e-4}, {0, 1e-4}};
  EXPECT_EQ(refine_division_by_angle(torus, tiny, 0.01, 1e-9).us.size(), 2u);
}

TEST(RefineDivisionByAngle, RespectsTheValueCap) {
  // 200 values over a full turn of u: doubling would exceed 256 values, so
  // u stays while v (two values a half turn apart) is still refined.
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 10, 3}};
  ParameterGrid grid;
  for (int i = 0; i < 200; ++i) grid.us.push_back(2 * std::numbers::pi * i / 199);
  grid.vs = {0, std::numbers::pi};
  const auto refined = refine_division_by_angle(torus, grid, 0.01, 1e-3);
  EXPECT_EQ(refined.us.size(), 200u);
  EXPECT_GT(refined.vs.size(), 2u);
}

}  // namespace
}  // namespace lv::meshing
