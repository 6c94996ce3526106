#include "core/drawing/source/body_features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::drawing::source {
namespace {

using boolean::BooleanOp;
using core::Point3;
using core::Vector3;

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

api::BodyHandle box(Point3 lo, Point3 hi) { return kernel().modeler().make_box(lo, hi).value(); }
api::BodyHandle combine(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op) {
  return kernel().modeler().boolean(a, b, op).value();
}

// The ids of the body's edges that pass the test.
template <class Pick>
std::vector<std::uint32_t> edges_where(const api::BodyHandle& body, Pick pick) {
  std::vector<std::uint32_t> out;
  const auto edges = kernel().modeler().list_edges(body).value();
  for (const auto& e : edges) {
    if (pick(e)) out.push_back(e.edge_id);
  }
  return out;
}

SourceFeatures features_of(const api::BodyHandle& body) {
  const auto classes = kernel().modeler().extensions().check_thickness(body).value();
  const auto measured = kernel().modeler().body_measurements(body).value();
  return recognize_drawn_features("b0", classes, measured.edges, 100.0);
}

std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

TEST(BodyFeatures, StraightChamfersWithTheirSections) {
  // The four upright edges of a block bevelled by 3: four chamfers of 3 x 45
  // degrees, none round an axis, each with its two ends (top and bottom) as
  // the sections a leg is read from.
  const auto block = box({0, 0, 0}, {60, 40, 20});
  const auto upright = edges_where(block, [](const adapter::EdgeDescription& e) {
    return e.direction && std::fabs(e.direction->z) > 0.99;
  });
  ASSERT_EQ(upright.size(), 4u);
  const auto bevelled = kernel().modeler().blend_edges(block, upright, true, 3.0).value();
  const SourceFeatures got = features_of(bevelled);
  ASSERT_EQ(got.chamfers.size(), 4u);
  std::set<std::string> sections;
  for (const auto& c : got.chamfers) {
    EXPECT_NEAR(c.distance, 3.0, 1e-6);
    EXPECT_NEAR(c.angle, 45.0, 1e-6);
    EXPECT_FALSE(c.ring.has_value());
    EXPECT_EQ(c.rims.size(), 1u);
    EXPECT_EQ(c.bevels.size(), 2u);
    sections.insert(c.bevels.begin(), c.bevels.end());
  }
  EXPECT_EQ(sections.size(), 8u);
  EXPECT_TRUE(got.pockets.empty());
}

TEST(BodyFeatures, ChamferedRimRingsItsHoleAndAFilletIsNoChamfer) {
  // A through hole of radius 3 with its top rim chamfered 1.5 and its
  // bottom rim rounded 1: one chamfer, round the hole's axis with a rim of
  // radius 4.5 on the top face; the round is no chamfer, and the hole is
  // neither a pocket nor a cut-out.
  const auto plate = box({0, 0, 0}, {40, 40, 10});
  const auto hole = kernel().modeler().make_cylinder({20, 20, -1}, {0, 0, 1}, 3.0, 12.0).value();
  const auto drilled = combine(plate, hole, BooleanOp::Cut);
  const auto rim = [](double z) {
    return [z](const adapter::EdgeDescription& e) {
      return e.radius && std::fabs(*e.radius - 3.0) < 1e-6 && std::fabs(e.start.z - z) < 1e-6;
    };
  };
  const auto chamfered = kernel().modeler().blend_edges(drilled, edges_where(drilled, rim(10)), true, 1.5).value();
  const auto rounded = kernel().modeler().blend_edges(chamfered, edges_where(chamfered, rim(0)), false, 1.0).value();
  const SourceFeatures got = features_of(rounded);
  ASSERT_EQ(got.chamfers.size(), 1u);
  const auto& c = got.chamfers[0];
  EXPECT_NEAR(c.distance, 1.5, 1e-2);
  EXPECT_NEAR(c.angle, 45.0, 0.1);
  ASSERT_TRUE(c.ring.has_value());
  EXPECT_NEAR(c.ring->radius, 4.5, 1e-2);
  EXPECT_NEAR(c.ring->centre.x, 20.0, 1e-2);
  EXPECT_NEAR(c.ring->centre.y, 20.0, 1e-2);
  EXPECT_NEAR(std::fabs(c.ring->axis.z), 1.0, 1e-6);
  EXPECT_FALSE(c.rims.empty());
  EXPECT_TRUE(c.bevels.empty());
  EXPECT_TRUE(got.pockets.empty());
}

TEST(BodyFeatures, PocketsBossesAndCutouts) {
  struct Case {
    const char* name;
    api::BodyHandle body;
    PocketKind kind;
    Vector3 normal;
    double rim_offset;
    double depth;
  };
  const Case cases[] = {
      {"pocket 40 x 20 x 3", combine(box({0, 0, 0}, {60, 40, 10}), box({10, 10, 7}, {50, 30, 11}), BooleanOp::Cut),
       PocketKind::Pocket, {0, 0, 1}, 10.0, 3.0},
      {"boss 20 x 20 x 7", combine(box({0, 0, 0}, {60, 40, 5}), box({20, 10, 5}, {40, 30, 12}), BooleanOp::Union),
       PocketKind::Boss, {0, 0, 1}, 12.0, 7.0},
      {"cut-out through 10", combine(box({0, 0, 0}, {60, 40, 10}), box({10, 10, -1}, {50, 30, 11}), BooleanOp::Cut),
       PocketKind::Cutout, {0, 0, 1}, 10.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceFeatures got = features_of(c.body);
    EXPECT_TRUE(got.chamfers.empty());
    ASSERT_EQ(got.pockets.size(), 1u);  // a cut-out is found from one side only
    const SourcePocket& p = got.pockets[0];
    EXPECT_EQ(p.kind, c.kind);
    // A cut-out opens both ways; it is found from either face.
    const double along = core::dot(p.normal, c.normal);
    EXPECT_NEAR(std::fabs(along), 1.0, 1e-9);
    if (c.kind != PocketKind::Cutout) {
      EXPECT_GT(along, 0.0);
      EXPECT_NEAR(p.rim_offset, c.rim_offset, 1e-6);
    }
    EXPECT_NEAR(p.depth, c.depth, 1e-6);
    EXPECT_EQ(p.rims.size(), 4u);
    EXPECT_EQ(p.floors.size(), 4u);
    // The outline at the opening and at the floor are different edges.
    for (const auto& e : p.rims) EXPECT_FALSE(as_set(p.floors).contains(e)) << e;
    EXPECT_FALSE(p.feature.has_value());
  }
  // A plain block, a block with a round hole and a stepped block (its step
  // open on three sides) have none.
  const auto drilled = combine(box({0, 0, 0}, {40, 40, 10}),
                               kernel().modeler().make_cylinder({20, 20, -1}, {0, 0, 1}, 5.0, 12.0).value(),
                               BooleanOp::Cut);
  const auto stepped = combine(box({0, 0, 0}, {40, 40, 10}), box({20, -1, 5}, {41, 41, 11}), BooleanOp::Cut);
  for (const auto& body : {box({0, 0, 0}, {10, 10, 10}), drilled, stepped}) {
    const SourceFeatures got = features_of(body);
    EXPECT_TRUE(got.pockets.empty());
    EXPECT_TRUE(got.chamfers.empty());
  }
}

}  // namespace
}  // namespace lv::drawing::source
