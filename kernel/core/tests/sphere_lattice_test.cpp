#include "kernel/core/sphere_lattice.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>

namespace lv::core {
namespace {

// Unit directions, falling from the north pole to the south in equal steps
// of height, each turned by the golden angle (about 137.5 degrees) from the
// one before; and spread evenly: the octants hold nearly an eighth each and
// the directions nearly cancel.
TEST(SphereLattice, UnitDirectionsSpreadEvenly) {
  constexpr std::size_t kCount = 256;
  const double golden_angle = kPi * (3.0 - std::sqrt(5.0));
  std::array<int, 8> octants{};
  Vector3 sum = Vector3::zero();
  for (std::size_t k = 0; k < kCount; ++k) {
    SCOPED_TRACE(k);
    const Vector3 d = fibonacci_direction(k, kCount);
    EXPECT_NEAR(magnitude(d), 1.0, 1e-15);
    EXPECT_EQ(d.z, 1.0 - (2.0 * static_cast<double>(k) + 1.0) / 256.0);
    if (k > 0) {
      const Vector3 before = fibonacci_direction(k - 1, kCount);
      const double turn = std::remainder(std::atan2(d.y, d.x) - std::atan2(before.y, before.x), 2.0 * kPi);
      EXPECT_NEAR(std::remainder(turn - golden_angle, 2.0 * kPi), 0.0, 1e-9);
    }
    sum = sum + d;
    ++octants[(d.x > 0 ? 1 : 0) + (d.y > 0 ? 2 : 0) + (d.z > 0 ? 4 : 0)];
  }
  for (const int n : octants) EXPECT_NEAR(n, 32, 4);
  EXPECT_LT(magnitude(sum), 1.0);
}

}  // namespace
}  // namespace lv::core
