#include "kernel/fillet/single_edge_fillet.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::edge_between;
using test::engine_shell;

using lv::core::kPi;

TEST(SingleEdgeFillet, BoxEdgeBecomesOneBlendFace) {
  FilletShell shell = engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const EdgeId e = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  FilletOptions options;
  options.radius = radius::Constant{4.0};
  ASSERT_TRUE(fillet_single_edge(shell, e, 0, options).has_value());
  EXPECT_EQ(test::count_elements(shell), (test::EngineCounts{7, 15, 10}));
  const double r = 4.0;
  test::expect_sound_body(shell, 1000.0 - (1.0 - kPi / 4.0) * r * r * 10.0);
}

}  // namespace
}  // namespace lv::fillet
