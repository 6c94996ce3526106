#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <array>
#include <atomic>
#include <cmath>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/parallel_division.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

struct Named {
  const char* name;
  IntersectionCurve curve;
  // Distance of a point from each surface.
  double (*off0)(Point3);
  double (*off1)(Point3);
};

// Three closed-form intersections, each led by a coarse polygon: a circle
// of a plane and a cylinder, the circle of two unit spheres at distance 1,
// and a loop of crossing cylinders of radii 1 (about z) and 0.6 (about x).
std::vector<Named> curves() {
  std::vector<Named> out;
  out.push_back({"plane-cylinder", test::plane_cylinder_curve(1.0, 2.0, 10),
                 [](Point3 p) { return std::abs(p.z - 1.0); },
                 [](Point3 p) { return test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 2.0); }});
  std::vector<Point3> ring;
  const double rs = std::sqrt(3.0) / 2.0;
  for (int i = 0; i <= 12; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 12.0;
    ring.push_back({0.5, rs * std::cos(a), rs * std::sin(a)});
  }
  ring.back() = ring.front();
  out.push_back({"sphere-sphere",
                 IntersectionCurve{test::sphere({0, 0, 0}, 1.0), test::sphere({1, 0, 0}, 1.0), PolylineCurve{ring}},
                 [](Point3 p) { return test::off_sphere(p, {0, 0, 0}, 1.0); },
                 [](Point3 p) { return test::off_sphere(p, {1, 0, 0}, 1.0); }});
  const std::vector<Point3> loop = test::crossed_cylinders_loop();
  out.push_back({"cylinder-cylinder",
                 IntersectionCurve{test::cylinder({0, 0, -5}, {0, 0, 1}, 1.0, 10.0),
                                   test::cylinder({-5, 0, 0}, {1, 0, 0}, 0.6, 10.0), PolylineCurve{loop}},
                 [](Point3 p) { return test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 1.0); },
                 [](Point3 p) { return test::off_cylinder(p, {0, 0, 0}, {1, 0, 0}, 0.6); }});
  return out;
}

std::optional<geometry::Division<Point3>> parallel(const IntersectionCurve& c, double tol, std::size_t fork,
                                                   std::atomic<std::uint64_t>& counter,
                                                   const std::optional<cancel::CancelToken>& token = std::nullopt) {
  const auto [a, b] = intersection_curve_range(c);
  return divide_intersection_curve_parallel(c, intersection_curve_point(c, a), intersection_curve_point(c, b),
                                            kParallelDivisionDepth, counter, fork, a, b, tol, token);
}

// The parallel division gives the sequential division's points bit for bit,
// forking or not and on one pool thread or all, and every point lies on both
// surfaces.
TEST(ParallelDivision, SameAsSequentialOnAnyThreadCount) {
  for (const auto& named : curves()) {
    SCOPED_TRACE(named.name);
    const auto [a, b] = intersection_curve_range(named.curve);
    const auto sequential = boolean_curve_division(BooleanCurve(named.curve), a, b, 0.001);
    std::atomic<std::uint64_t> c0{0};
    std::atomic<std::uint64_t> c1{0};
    std::atomic<std::uint64_t> c2{0};
    const auto unforked = parallel(named.curve, 0.001, 0, c0);
    const auto forked = parallel(named.curve, 0.001, kParallelForkDepth, c1);
    std::optional<geometry::Division<Point3>> one_thread;
    {
      const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      one_thread = parallel(named.curve, 0.001, kParallelForkDepth, c2);
    }
    ASSERT_TRUE(unforked && forked && one_thread);
    const std::array<const std::optional<geometry::Division<Point3>>*, 3> all{&unforked, &forked, &one_thread};
    for (const auto* d : all) {
      ASSERT_TRUE(d->has_value());
      EXPECT_EQ((*d)->parameters, sequential.parameters);
      EXPECT_EQ((*d)->points, sequential.points);
    }
    EXPECT_EQ(c0.load(), sequential.points.size() - 2);
    EXPECT_EQ(c1.load(), c0.load());
    for (const Point3& p : sequential.points) {
      EXPECT_LT(named.off0(p), 1e-6);
      EXPECT_LT(named.off1(p), 1e-6);
    }
  }
}

// The circle of two balls led by a polygon of uneven sides (as a crossing
// of coarse meshes leads it): the curve's speed jumps at every leader
// point, and a division halving across the jumps took a third more points
// (142, 362 and 1,229 at the three tolerances; now 115, 238 and 929).
TEST(ParallelDivision, UnevenLeaderCircleTakesItsChords) {
  const double rs = std::sqrt(3.0) / 2.0;
  std::vector<Point3> ring;
  for (int i = 0; i <= 13; ++i) {
    const double a = 2.0 * std::numbers::pi * (static_cast<double>(i) + (i % 2 == 1 ? 0.8 : 0.0)) / 13.0;
    ring.push_back({0.5, rs * std::cos(a), rs * std::sin(a)});
  }
  ring.back() = ring.front();
  const IntersectionCurve curve{test::sphere({0, 0, 0}, 1.0), test::sphere({1, 0, 0}, 1.0), PolylineCurve{ring}};
  const auto [a, b] = intersection_curve_range(curve);
  for (const double tol : {1e-3, 1e-4, 1e-5}) {
    SCOPED_TRACE(tol);
    const auto d = boolean_curve_division(BooleanCurve(curve), a, b, tol);
    const double chords = 2.0 * std::numbers::pi / (2.0 * std::acos(1.0 - tol / rs));
    EXPECT_LE(static_cast<double>(d.points.size()), 1.6 * chords + static_cast<double>(ring.size()));
  }
}

TEST(ParallelDivision, StraightCurveLeavesTheCounterAlone) {
  const IntersectionCurve line{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                               test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
                               PolylineCurve{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}};
  std::atomic<std::uint64_t> counter{0};
  const auto d = parallel(line, 1e-6, kParallelForkDepth, counter);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->parameters, (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(counter.load(), 0u);
}

TEST(ParallelDivision, SpentCounterFailsTheDivision) {
  const IntersectionCurve circle = test::plane_cylinder_curve(1.0, 2.0, 10);
  std::atomic<std::uint64_t> full{kParallelSplitLimit};
  EXPECT_FALSE(parallel(circle, 0.001, kParallelForkDepth, full));
  // A division that needs more than 65,536 splits fails, whatever the
  // thread timing; the sequential one returns its budget's worth.
  const IntersectionCurve huge = test::plane_cylinder_curve(0.0, 1e4, 64);
  std::atomic<std::uint64_t> counter{0};
  EXPECT_FALSE(parallel(huge, 1e-6, kParallelForkDepth, counter));
  EXPECT_GT(counter.load(), kParallelSplitLimit);
}

// Divisions that are of no use unless all succeed share a flag: the one
// that runs out of splits sets it, and one that finds it set gives up at
// its first split (one that needs none still answers).
TEST(ParallelDivision, OneRunningOutGivesTheOthersUp) {
  const IntersectionCurve huge = test::plane_cylinder_curve(0.0, 1e4, 64);
  const IntersectionCurve circle = test::plane_cylinder_curve(1.0, 2.0, 10);
  const auto [a, b] = intersection_curve_range(huge);
  const auto [c, d] = intersection_curve_range(circle);
  std::atomic<bool> given_up{false};
  std::atomic<std::uint64_t> spent{0};
  EXPECT_FALSE(divide_intersection_curve_parallel(huge, intersection_curve_point(huge, a),
                                                  intersection_curve_point(huge, b), kParallelDivisionDepth, spent,
                                                  kParallelForkDepth, a, b, 1e-6, std::nullopt, &given_up));
  EXPECT_TRUE(given_up.load());
  std::atomic<std::uint64_t> counter{0};
  EXPECT_FALSE(divide_intersection_curve_parallel(circle, intersection_curve_point(circle, c),
                                                  intersection_curve_point(circle, d), kParallelDivisionDepth,
                                                  counter, kParallelForkDepth, c, d, 0.001, std::nullopt, &given_up));
  EXPECT_EQ(counter.load(), 0u);
  // Unset, the same division answers as without the flag.
  std::atomic<bool> fresh{false};
  std::atomic<std::uint64_t> alone{0};
  std::atomic<std::uint64_t> shared{0};
  const auto without = parallel(circle, 0.001, kParallelForkDepth, alone);
  const auto with = divide_intersection_curve_parallel(circle, intersection_curve_point(circle, c),
                                                       intersection_curve_point(circle, d), kParallelDivisionDepth,
                                                       shared, kParallelForkDepth, c, d, 0.001, std::nullopt, &fresh);
  ASSERT_TRUE(without && with);
  EXPECT_EQ(with->points, without->points);
  EXPECT_FALSE(fresh.load());
}

TEST(ParallelDivision, SetTokenUnwindsAtTheFirstSplit) {
  cancel::CancelToken token;
  token.cancel();
  const IntersectionCurve line{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                               test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), PolylineCurve{{{0, 0, 0}, {2, 0, 0}}}};
  std::atomic<std::uint64_t> c0{0};
  const auto whole = parallel(line, 0.01, kParallelForkDepth, c0, token);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->points.size(), 2u);
  std::atomic<std::uint64_t> c1{0};
  EXPECT_THROW((void)parallel(test::plane_cylinder_curve(1.0, 2.0, 10), 0.01, kParallelForkDepth, c1, token),
               core::Cancelled);
}

}  // namespace
}  // namespace lv::boolean
