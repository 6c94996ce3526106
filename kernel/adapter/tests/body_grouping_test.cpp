/*
 * Checks how batch splits a list of bodies into groups of list positions whose members keep clear
 * of one another. Cubes, spheres and turned cubes are placed at known gaps, and the expected
 * groups are written out by hand. Two cases also call proximity_probe directly, to pin the margin
 * and plane normals that the clearance decision rests on. The last cases cover bodies that yield
 * no probe, and cancellation.
 */
#include "kernel/adapter/body_grouping.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::adapter {
namespace {

using Groups = std::vector<std::vector<std::size_t>>;

api::BodyHandle cube_at(double x0, double side = 10) { return testing::solid_body({testing::box_shell(side, x0)}); }

TEST(Batch, CubesGroupByClearance) {
  struct Case {
    const char* name;
    std::vector<double> x0;
    Groups groups;
  };
  // Overlap is judged pair by pair: with x0 of 0, 8 and 16 and side 10, the cubes span 0 to 10, 8
  // to 18 and 16 to 26, so the first and third share a group while the middle one stands alone.
  // Contact counts as not clear, but a gap of 0.001 is enough.
  const Case cases[] = {
      {"three apart", {0, 20, 40}, {{0, 1, 2}}},
      {"two overlapping", {0, 5}, {{0}, {1}}},
      {"middle overlaps both", {0, 8, 16}, {{0, 2}, {1}}},
      {"touching faces", {0, 10}, {{0}, {1}}},
      {"just apart", {0, 10.001}, {{0, 1}}},
      {"one", {3}, {{0}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<api::BodyHandle> bodies;
    for (const double x : c.x0) bodies.push_back(cube_at(x));
    EXPECT_EQ(batch(bodies), c.groups);
  }
}

TEST(Batch, SpheresApartAlongTheirCentroids) {
  // Centres 21 apart along (1, 1, 1): the boxes overlap, but between the
  // centroids the points are about 1 apart, more than the clearance.
  const double s = 21 / std::sqrt(3.0);
  const auto moved = testing::moved_shells({testing::sphere_shell(10)}, testing::translation({s, s, s}));
  const std::vector<api::BodyHandle> bodies = {testing::solid_body({testing::sphere_shell(10)}),
                                               testing::solid_body(moved)};
  EXPECT_EQ(batch(bodies), (Groups{{0, 1}}));
  const auto a = proximity_probe(*topology::solid_of(bodies[0]).value());
  const auto b = proximity_probe(*topology::solid_of(bodies[1]).value());
  ASSERT_TRUE(a && b);
  // Curved faces: the margin is twice the sampling tolerance, 0.002 of the
  // box diagonal (the box of the equator's samples).
  const auto box = meshing::solid_bounding_box(*topology::solid_of(bodies[0]).value());
  EXPECT_DOUBLE_EQ(a->margin, 2 * 0.002 * core::distance(box->min, box->max));
  // A sphere offers no plane normals, so the line of centroids has to separate the pair: 21 - 2 x
  // 10 leaves a gap of 1, far above the margins of under 0.15 each.
  EXPECT_TRUE(a->plane_normals.empty());
  EXPECT_TRUE(keeps_clear(*a, *b));
  // 20 apart they touch.
  const double t = 20 / std::sqrt(3.0);
  const auto touching = testing::moved_shells({testing::sphere_shell(10)}, testing::translation({t, t, t}));
  EXPECT_EQ(batch(std::vector{bodies[0], testing::solid_body(touching)}), (Groups{{0}, {1}}));
}

TEST(Batch, PlaneNormalsSeparateSlantedBodies) {
  // Two cubes turned 45 degrees about z, one beside the other along the
  // diagonal: their boxes overlap, their faces' normals separate them.
  core::Matrix4 turn = core::Matrix4::identity();
  const double c = std::sqrt(0.5);
  turn.x = {c, c, 0, 0};
  turn.y = {-c, c, 0, 0};
  const auto a = testing::moved_shells({testing::box_shell(10)}, turn);
  auto shifted = turn;
  // The shift is 10.5 along the turned x axis, so cubes of side 10 stand 0.5 apart in that
  // direction, although along plain x they span about -7.07 to 7.07 and 0.35 to 14.5.
  shifted.w = {10.5 * c, 10.5 * c, 0, 1};
  const auto b = testing::moved_shells({testing::box_shell(10)}, shifted);
  const auto probe = proximity_probe(topology::Solid::make(a));
  ASSERT_TRUE(probe);
  // Six faces give three normals, because opposite faces share a direction.
  EXPECT_EQ(probe->plane_normals.size(), 3u);
  // The turned cube's box measures 10√2 by 10√2 by 10, so its diagonal is sqrt(500), about 22.4;
  // flat faces take 1e-6 of that as margin.
  EXPECT_NEAR(probe->margin, std::sqrt(2 * 200.0 + 100) * 1e-6, 1e-18);
  EXPECT_EQ(batch(std::vector{testing::solid_body(a), testing::solid_body(b)}), (Groups{{0, 1}}));
}

TEST(Batch, BodiesWithoutProbeStayAlone) {
  const api::BodyHandle face = api::BodyHandle::make<topology::FaceBody>(testing::box_shell(1).faces[0]);
  const std::vector<api::BodyHandle> bodies = {cube_at(0), face, cube_at(20), testing::mesh_only_body(),
                                               testing::unchecked_body({}), cube_at(40), api::BodyHandle{}};
  // Each position appears exactly once, the empty handle's included, and the cubes at 0, 2 and 5
  // still find one another across the loners between them.
  EXPECT_EQ(batch(bodies), (Groups{{0, 2, 5}, {1}, {3}, {4}, {6}}));
}

TEST(Batch, CancellationReachesTheCaller) {
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  const std::vector<api::BodyHandle> bodies = {cube_at(0), cube_at(20)};
  EXPECT_THROW((void)batch(bodies), core::Cancelled);
}

}  // namespace
}  // namespace lv::adapter
