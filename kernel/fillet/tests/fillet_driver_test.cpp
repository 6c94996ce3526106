#include "kernel/fillet/fillet_driver.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/fillet/tests/engine_bodies.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::edge_between;
using test::edges_where;
using test::engine_shell;

constexpr double kPi = std::numbers::pi;

FilletOptions round(double r, std::uint64_t sections = 5) {
  FilletOptions o;
  o.radius = radius::Constant{r};
  o.sections = sections;
  return o;
}

TEST(FilletDriver, BoxTopRing) {
  FilletShell shell = engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const auto top = edges_where(shell, [](Point3 p) { return p.z > 9.5; });
  ASSERT_EQ(top.size(), 4u);
  const auto done = fillet_edges(shell, top, round(4.0));
  ASSERT_TRUE(done.has_value()) << to_string(done.error());
  EXPECT_EQ(test::count_elements(shell), (test::EngineCounts{10, 20, 12}));
  const double r = 4.0;
  test::expect_sound_body(shell, 1000.0 - (1.0 - kPi / 4.0) * r * r * 40.0 + 8.0 * (5.0 / 6.0 - kPi / 4.0) * r * r * r);
}

TEST(FilletDriver, CylinderTopRim) {
  FilletShell shell = engine_shell(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10.0, 10.0));
  const auto rim = edges_where(shell, [](Point3 p) { return p.z > 9.5; });
  const auto done = fillet_edges(shell, rim, round(3.0, 24));
  ASSERT_TRUE(done.has_value()) << to_string(done.error());
  const double r = 3.0;
  const double R = 10.0;
  test::expect_sound_body(shell, kPi * R * R * 10.0 - 2.0 * kPi * ((1.0 - kPi / 4.0) * r * r * R - (5.0 / 6.0 - kPi / 4.0) * r * r * r));
}

}  // namespace
}  // namespace lv::fillet
