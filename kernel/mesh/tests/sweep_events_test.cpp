#include "kernel/mesh/sweep_events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "kernel/mesh/tests/test_meshes.hpp"

namespace lv::mesh {
namespace {

using core::Point3;
using testing::corner;

TEST(TriangleSweepEvents, TwoEventsPerTriangleDegenerateOnesSkipped) {
  IndexedMesh first;
  first.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1e-7}};
  first.triangles = {
      {corner(0), corner(1), corner(2)},
      {corner(0), corner(1), corner(3)},  // collinear
      {corner(0), corner(1), corner(4)},  // cross product within 1e-6
      {corner(2), corner(3), corner(1)},
  };
  first.quads.push_back({corner(0), corner(1), corner(2), corner(3)});
  IndexedMesh second;
  second.positions = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  second.triangles = {{corner(0), corner(1), corner(2)}};
  second.polygons.push_back({corner(0), corner(1), corner(2)});
  const auto events = triangle_sweep_events(first, second, {1, 0, 0});
  const std::vector<SweepEvent> expected = {
      {0, 0, 0, false}, {1, 0, 0, true},  {0, 0, 3, false},
      {2, 0, 3, true},  {5, 1, 0, false}, {6, 1, 0, true},
  };
  EXPECT_EQ(events, expected);
  // The axis is not normalised.
  EXPECT_EQ(triangle_sweep_events(second, IndexedMesh{}, {2, 0, 0})[1].value, 12.0);
}

TEST(TriangleSweepEvents, ProjectionsNotANumberAreLeftOut) {
  // Along x: a corner whose x is NaN gives its triangle's bounds from the
  // other two corners; with every corner's x NaN the bounds are NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<Point3, 3> corners;
    double lo;
    double hi;
  };
  const Case cases[] = {
      {{{{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, 0.0, 1.0},
      {{{{2, 0, 0}, {nan, 1, 0}, {-1, 1, 3}}}, -1.0, 2.0},
      {{{{3, 0, 0}, {4, 1, 0}, {nan, 0, 1}}}, 3.0, 4.0},
      {{{{nan, 0, 0}, {nan, 1, 0}, {nan, 0, 1}}}, nan, nan},
  };
  for (const Case& c : cases) {
    IndexedMesh m;
    m.positions.assign(c.corners.begin(), c.corners.end());
    m.triangles = {{corner(0), corner(1), corner(2)}};
    const auto events = triangle_sweep_events(m, IndexedMesh{}, {1, 0, 0});
    ASSERT_EQ(events.size(), 2u);
    for (const auto& [value, expected] : {std::pair{events[0].value, c.lo}, std::pair{events[1].value, c.hi}}) {
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value));
      } else {
        EXPECT_EQ(value, expected);
      }
    }
  }
}

TEST(SortSweepEvents, OrdersByValueThenStartsThenMeshThenTriangle) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<SweepEvent> events = {
      {nan, 0, 0, false}, {1, 0, 4, true}, {1, 1, 2, false},  {0.5, 1, 1, false},
      {1, 0, 3, false},   {1, 1, 0, true}, {nan, 0, 1, true}, {1, 0, 2, false},
  };
  sort_sweep_events(events);
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>> expected = {
      {1, 1, false}, {0, 2, false}, {0, 3, false}, {1, 2, false},
      {0, 4, true},  {1, 0, true},  {0, 0, false}, {0, 1, true},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(std::make_tuple(events[i].mesh, events[i].triangle, events[i].end), expected[i]) << i;
  }
}

// sort_sweep_events gives the list a stable sort in the comparison's order
// gives, bit for bit.
void sorts_as_the_stable_sort(std::vector<SweepEvent> events) {
  std::vector<SweepEvent> expected = events;
  std::stable_sort(expected.begin(), expected.end(), sweep_event_before);
  sort_sweep_events(events);
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(events[i].value), std::bit_cast<std::uint64_t>(expected[i].value)) << i;
    ASSERT_EQ(std::make_tuple(events[i].mesh, events[i].triangle, events[i].end),
              std::make_tuple(expected[i].mesh, expected[i].triangle, expected[i].end))
        << i;
  }
}

// Lists as the sweeps make them (each triangle end once), with values that
// repeat, both zeros, infinities and NaNs: the sort gives exactly the
// order the comparison defines.
TEST(SortSweepEvents, SameOrderAsTheComparisonOnMixedValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, 2.5, inf, -inf, nan, -nan, 1e300};
  constexpr std::uint32_t kSeed = 20261220;
  std::mt19937 random(kSeed);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed << " round " << round);
    std::vector<SweepEvent> events;
    const std::uint32_t triangles = 1 + random() % 300;
    for (std::uint32_t m = 0; m < 2; ++m) {
      for (std::uint32_t t = 0; t < triangles; ++t) {
        for (const bool end : {false, true}) {
          const double v = random() % 3 == 0 ? values[random() % std::size(values)]
                                             : static_cast<double>(random() % 7) - 3.0;
          events.push_back({v, m, t, end});
        }
      }
    }
    std::shuffle(events.begin(), events.end(), random);
    ASSERT_NO_FATAL_FAILURE(sorts_as_the_stable_sort(events));
  }
}

// Finite values spread in the ways a mesh's projections are (evenly, in
// tight clusters, over a tiny or a vast range, at both zeros), and events
// listed twice: the same list as a stable sort in the comparison's order,
// bit for bit.
TEST(SortSweepEvents, SameListAsTheStableSortOnFiniteValues) {
  struct Case {
    const char* name;
    std::function<double(std::mt19937&)> value;
    std::uint32_t triangles;
    bool twice = false;  // every event listed twice, the copy's zero of the other sign
  };
  const Case cases[] = {
      {"few", [](std::mt19937& r) { return static_cast<double>(r() % 1000) * 0.01; }, 20},
      {"evenly spread", [](std::mt19937& r) { return static_cast<double>(r() % 100000) * 1e-3 - 50.0; }, 3000},
      {"many ties", [](std::mt19937& r) { return static_cast<double>(r() % 40); }, 2000},
      {"tight clusters",
       [](std::mt19937& r) { return static_cast<double>(r() % 8) * 100.0 + static_cast<double>(r() % 50) * 1e-9; },
       2000},
      {"about zero",
       [](std::mt19937& r) {
         constexpr double kNear[] = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300};
         return kNear[r() % std::size(kNear)];
       },
       500},
      {"a few far out",
       [](std::mt19937& r) { return r() % 500 == 0 ? 1e12 : static_cast<double>(r() % 1000) * 1e-3; }, 2000},
      {"tiny range", [](std::mt19937& r) { return static_cast<double>(r() % 50) * 1e-320; }, 500},
      {"vast range", [](std::mt19937& r) { return r() % 2 == 0 ? -1.5e308 : 1.5e308 * (r() % 3); }, 500},
      // The two above fall back to the merge sort (a width whose scale is not
      // finite, an infinite value); these two reach the buckets with
      // subnormals among small numbers and with the widest finite range.
      {"subnormals among small values",
       [](std::mt19937& r) {
         return r() % 2 == 0 ? static_cast<double>(r() % 50) * 1e-320 : static_cast<double>(r() % 1000) * 1e-303;
       },
       500},
      {"widest finite range",
       [](std::mt19937& r) { return (static_cast<double>(r() % 2001) - 1000.0) * 8.5e304; }, 500},
      {"listed twice",
       [](std::mt19937& r) { return r() % 300 == 0 ? 0.0 : static_cast<double>(r() % 5000) * 0.01 - 25.0; }, 500,
       true},
      {"listed twice, many ties", [](std::mt19937& r) { return static_cast<double>(r() % 20) - 10.0; }, 500, true},
  };
  constexpr std::uint32_t kSeed = 1220;
  std::mt19937 random(kSeed);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", seed " << kSeed);
    std::vector<SweepEvent> events;
    for (std::uint32_t m = 0; m < 2; ++m) {
      for (std::uint32_t t = 0; t < c.triangles; ++t) {
        const double a = c.value(random);
        const double b = c.value(random);
        events.push_back({std::min(a, b), m, t, false});
        events.push_back({std::max(a, b), m, t, true});
      }
    }
    if (c.twice) {
      const std::size_t n = events.size();
      for (std::size_t i = 0; i < n; ++i) {
        SweepEvent copy = events[i];
        if (copy.value == 0.0) copy.value = std::signbit(copy.value) ? 0.0 : -0.0;
        events.push_back(copy);
      }
    }
    std::shuffle(events.begin(), events.end(), random);
    ASSERT_NO_FATAL_FAILURE(sorts_as_the_stable_sort(events));
  }
}

}  // namespace
}  // namespace lv::mesh
