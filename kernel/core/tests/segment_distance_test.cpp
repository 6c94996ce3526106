#include "kernel/core/segment_distance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace lv::core {
namespace {

// A point said to be beyond the reach never measures nearer than it: points
// scattered about segments at every scale, many just past a box's corner
// or face, and segments without length.
TEST(SegmentCertainlyBeyond, NeverHidesANearPoint) {
  constexpr std::uint64_t kSeed = 20261220;
  std::mt19937_64 rng(kSeed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::size_t skipped = 0;
  for (int n = 0; n < 200000; ++n) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << " case " << n);
    const double scale = std::pow(10.0, static_cast<double>(n % 9) - 4.0);
    const Point3 a{unit(rng) * scale, unit(rng) * scale, unit(rng) * scale};
    const Point3 b = n % 7 == 0 ? a : Point3{unit(rng) * scale, unit(rng) * scale, unit(rng) * scale};
    const double reach = std::fabs(unit(rng)) * scale * 0.1;
    // Near an end, pushed out by up to three reaches along each axis.
    const Point3 end = n % 2 == 0 ? a : b;
    const Point3 p{end.x + unit(rng) * 3.0 * reach, end.y + unit(rng) * 3.0 * reach, end.z + unit(rng) * 3.0 * reach};
    if (!segment_certainly_beyond(p, a, b, reach)) continue;
    ++skipped;
    EXPECT_FALSE(segment_distance(p, a, b, 1e-24) < reach);
    EXPECT_FALSE(segment_distance(p, a, b) < reach);
  }
  // The test reaches the skipping side often.
  EXPECT_GT(skipped, 10000u);
}

TEST(SegmentCertainlyBeyond, Cases) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Point3 p;
    double reach;
    bool beyond;
  };
  const Point3 a{0, 0, 0};
  const Point3 b{1, 0, 0};
  const Case cases[] = {
      {"on the segment", {0.5, 0, 0}, 0.1, false},
      {"within the reach off an end", {1.05, 0.05, 0}, 0.1, false},
      {"between one and two reaches off an end: measured", {1.15, 0, 0}, 0.1, false},
      {"past twice the reach along x", {1.25, 0, 0}, 0.1, true},
      {"past twice the reach across", {0.5, 0, -0.3}, 0.1, true},
      {"a coordinate not a number", {nan, 0, 0}, 0.1, false},
      {"a coordinate not a number, another beyond", {nan, 5, 0}, 0.1, true},
      {"an infinite coordinate", {inf, 0, 0}, 0.1, false},
      {"a reach not a number", {5, 5, 5}, nan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(segment_certainly_beyond(c.p, a, b, c.reach), c.beyond);
  }
}

}  // namespace
}  // namespace lv::core
