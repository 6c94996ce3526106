#include "kernel/adapter/vote_index.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kernel/adapter/tests/fixtures.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

std::vector<BoundaryTriangle> body_triangles(const std::expected<api::BodyHandle, api::KernelError>& body) {
  return shells_boundary_triangles(topology::solid_of(body.value()).value()->boundaries);
}

// Points that put the index's rounding room to the test: rays from well
// before and beyond the region that pass exactly through every corner and
// edge middle, where the crossing test is decided by its roundings, and a
// lattice over the region and past its edge (where the plain loop answers).
std::vector<std::pair<Point3, std::size_t>> probe_points(std::span<const BoundaryTriangle> triangles) {
  std::vector<std::pair<Point3, std::size_t>> out;
  Point3 lo = triangles[0][0], hi = triangles[0][0];
  for (const BoundaryTriangle& t : triangles) {
    for (const Point3& c : t) {
      for (std::size_t k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
  }
  const double diagonal = core::distance(lo, hi);
  // Some 30 triangles spread over the list.
  const std::size_t stride = std::max<std::size_t>(1, triangles.size() / 30);
  for (std::size_t i = 0; i < triangles.size(); i += stride) {
    const BoundaryTriangle& t = triangles[i];
    const Point3 centre = core::to_point((core::to_vector(t[0]) + core::to_vector(t[1]) + core::to_vector(t[2])) / 3.0);
    std::vector<Point3> marks{core::midpoint(t[0], t[1]), core::midpoint(t[1], t[2])};
    // Each corner and points just beyond it, off the triangle by a share of
    // its size: a sliver's roundings can take them in.
    for (const Point3& c : t) {
      for (const double beyond : {0.0, 1e-4, 1e-3, 1e-2}) marks.push_back(c + (c - centre) * beyond);
    }
    for (std::size_t r = 0; r < kMaxVoteRays; ++r) {
      for (const Point3& m : marks) {
        for (const double back : {0.1, 0.9}) out.emplace_back(m - kVoteDirections[r] * (back * diagonal), r);
      }
    }
  }
  constexpr int kSteps = 6;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      for (int k = 0; k <= kSteps; ++k) {
        const Vector3 f{i / double(kSteps), j / double(kSteps), k / double(kSteps)};
        const Point3 p{lo.x + (hi.x - lo.x) * (4 * f.x - 1.5), lo.y + (hi.y - lo.y) * (4 * f.y - 1.5),
                       lo.z + (hi.z - lo.z) * (4 * f.z - 1.5)};
        for (std::size_t r = 0; r < kMaxVoteRays; ++r) out.emplace_back(p, r);
      }
    }
  }
  return out;
}

TEST(VoteIndex, CountsEveryRayAsThePlainLoop) {
  constexpr std::uint32_t kSeed = 129;
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
  std::vector<BoundaryTriangle> soup;
  for (int i = 0; i < 300; ++i) {
    BoundaryTriangle t;
    for (Point3& c : t) c = {coordinate(random), coordinate(random), coordinate(random)};
    soup.push_back(t);
  }
  // Long slivers nearly along the table's first direction (determinants
  // just above the threshold) and a far-off body (large coordinates).
  for (int i = 0; i < 20; ++i) {
    const Point3 a{coordinate(random), coordinate(random), coordinate(random)};
    const Vector3 across{1e-13 * (i + 1), -2e-13, 1e-13};
    soup.push_back({a, a + kVoteDirections[0] * 3.0, a + kVoteDirections[0] * 1.5 + across});
  }
  struct Case {
    const char* name;
    std::vector<BoundaryTriangle> triangles;
  };
  const Case cases[] = {
      {"ball r 0.2", body_triangles(modeling::make_sphere({1e-5, 2e-5, 3e-5}, 0.2))},
      {"cylinder", body_triangles(modeling::make_cylinder({1, 2, 3}, core::normalize(Vector3{0.2, 0.1, 1}), 2, 5))},
      {"cube", shells_boundary_triangles(testing::box_solid().boundaries)},
      {"far ball", body_triangles(modeling::make_sphere({250000, -125000, 999990}, 3))},
      {"random soup", soup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " seed " << kSeed);
    ASSERT_FALSE(c.triangles.empty());
    const VoteIndex index(c.triangles, kMaxVoteRays);
    ASSERT_EQ(index.size(), c.triangles.size());
    std::size_t mismatches = 0, hits = 0;
    for (const auto& [p, r] : probe_points(c.triangles)) {
      const std::size_t plain = ray_crossings(c.triangles, p, kVoteDirections[r]);
      hits += plain;
      if (index.crossings(p, r) != plain) {
        if (++mismatches <= 5) ADD_FAILURE() << "ray " << r << " from " << p.x << " " << p.y << " " << p.z;
      }
      if (r == 0) {
        for (const std::size_t rays : {1u, 3u, 7u}) EXPECT_EQ(index.inside(p, rays), point_in_solid_votes(c.triangles, p, rays));
      }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(hits, 0u);
  }
}

TEST(VoteIndex, DirectionsNotIndexedAndListsItCannotGrid) {
  const auto ball = body_triangles(modeling::make_sphere({0, 0, 0}, 1));
  const Point3 centre{0.01, 0.02, 0.03};
  // Indexed for the first three directions only: the rest test every triangle.
  const VoteIndex three(ball, 3);
  for (std::size_t r = 0; r < kMaxVoteRays; ++r) {
    EXPECT_EQ(three.crossings(centre, r), ray_crossings(ball, centre, kVoteDirections[r])) << "ray " << r;
  }
  EXPECT_TRUE(three.inside(centre, 7));
  EXPECT_FALSE(three.inside({3, 0, 0}, 7));
  EXPECT_FALSE(three.inside(centre, 0));

  const VoteIndex none({}, kMaxVoteRays);
  EXPECT_EQ(none.crossings(centre, 0), 0u);
  EXPECT_FALSE(none.inside(centre, 7));

  // A corner that is not a number: nothing is gridded, and the answers are the
  // plain loop's (that triangle never crossed).
  std::vector<BoundaryTriangle> broken = ball;
  broken.push_back({Point3{std::numeric_limits<double>::quiet_NaN(), 0, 0}, Point3{1, 0, 0}, Point3{0, 1, 0}});
  const VoteIndex with_nan(broken, kMaxVoteRays);
  EXPECT_TRUE(with_nan.inside(centre, 7));
  EXPECT_EQ(with_nan.crossings(centre, 2), ray_crossings(broken, centre, kVoteDirections[2]));
  // A query point that is not a number is no crossing.
  EXPECT_EQ(three.crossings({std::numeric_limits<double>::quiet_NaN(), 0, 0}, 0), 0u);

  // One triangle holding the first direction: never crossed along it.
  const Vector3 d = kVoteDirections[0];
  const std::vector<BoundaryTriangle> edge_on{
      {Point3{0, 0, 0} + d * -1.0, Point3{0, 0, 0} + d * 5.0 + Vector3{1, -1, 0}, Point3{0, 0, 0} + d * 5.0 - Vector3{1, -1, 0}}};
  const VoteIndex flat(edge_on, kMaxVoteRays);
  EXPECT_EQ(flat.crossings({0, 0, 0}, 0), 0u);
}

}  // namespace
}  // namespace lv::adapter
