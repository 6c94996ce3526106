#include "kernel/meshing/solid_box.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

TEST(SolidBoundingBox, BoxOfVerticesAndStraightEdgesIsExact) {
  const auto solid = topology::Solid::make({testing::box_shell(10.0)});
  const auto box = solid_bounding_box(solid);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (api::BoundingBox{{0, 0, 0}, {10, 10, 10}}));
  // Each shell's edges once: 12 for a box.
  const auto lists = shell_edge_lists(solid.boundaries);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].size(), 12u);
}

TEST(SolidBoundingBox, SampledEdgesReachBeyondVerticesAndNanIsSkipped) {
  // A planar face bounded by a quarter-circle-like arc (a quadratic B-spline
  // bulging past its end vertices) and two lines.
  topology::Vertex a({0, 0, 0});
  topology::Vertex b({10, 0, 0});
  topology::Vertex c({0, 10, 0});
  const topology::Edge ab = topology::Edge::make(a, b, geometry::Line{{0, 0, 0}, {10, 0, 0}});
  const topology::Edge ca = topology::Edge::make(c, a, geometry::Line{{0, 10, 0}, {0, 0, 0}});
  const geometry::Curve arc =
      geometry::bspline_curve_new_or_panic(geometry::bezier_knot_vector(2), std::vector<core::Point3>{{10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const topology::Edge bc = topology::Edge::make(b, c, arc);
  topology::Wire wire;
  wire.edges = {ab, bc, ca};
  const auto face = topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value();
  topology::Solid solid;
  solid.boundaries = {topology::Shell{{face}}};
  auto box = solid_bounding_box(solid);
  ASSERT_TRUE(box.has_value());
  // The arc's midpoint (7.5, 7.5) is sampled; its ends give the extremes.
  EXPECT_EQ(box->min, (core::Point3{0, 0, 0}));
  EXPECT_EQ(box->max, (core::Point3{10, 10, 0}));
  EXPECT_EQ(edge_sample_points(bc, 16).size(), 17u);
  EXPECT_NEAR(edge_sample_points(bc, 2)[1].x, 7.5, 1e-12);
  EXPECT_EQ(edge_sample_points(bc.inverse(), 2).front(), (core::Point3{0, 10, 0}));

  topology::Solid empty;
  EXPECT_FALSE(solid_bounding_box(empty).has_value());
}

// The planar face bounded by two lines and a quadratic arc from (10, 0, 0)
// to (0, 10, 0) pulled towards `middle`.
topology::Solid arc_face_solid(core::Point3 middle) {
  topology::Vertex a({0, 0, 0});
  topology::Vertex b({10, 0, 0});
  topology::Vertex c({0, 10, 0});
  const geometry::Curve arc = geometry::bspline_curve_new_or_panic(
      geometry::bezier_knot_vector(2), std::vector<core::Point3>{{10, 0, 0}, middle, {0, 10, 0}});
  topology::Wire wire;
  wire.edges = {topology::Edge::make(a, b, geometry::Line{{0, 0, 0}, {10, 0, 0}}), topology::Edge::make(b, c, arc),
                topology::Edge::make(c, a, geometry::Line{{0, 10, 0}, {0, 0, 0}})};
  topology::Solid solid;
  solid.boundaries = {
      topology::Shell{{topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value()}}};
  return solid;
}

// The curved edges' samples are remembered by content: a body measured
// again (and a copy with new cells) gets the same box, bit for bit, and an
// edge of other content its own samples.
TEST(SolidBoundingBox, RemeasuredEdgesKeepTheirSamples) {
  const auto same_bits = [](const api::BoundingBox& x, const api::BoundingBox& y) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::bit_cast<std::uint64_t>(x.min[k]) != std::bit_cast<std::uint64_t>(y.min[k]) ||
          std::bit_cast<std::uint64_t>(x.max[k]) != std::bit_cast<std::uint64_t>(y.max[k])) {
        return false;
      }
    }
    return true;
  };
  const auto first = solid_bounding_box(arc_face_solid({10, 10, 0}));
  const auto again = solid_bounding_box(arc_face_solid({10, 10, 0}));
  ASSERT_TRUE(first && again);
  EXPECT_TRUE(same_bits(*first, *again));
  EXPECT_DOUBLE_EQ(first->max.x, 10.0);
  EXPECT_DOUBLE_EQ(first->max.y, 10.0);
  const auto wider = solid_bounding_box(arc_face_solid({20, 4, 0}));
  ASSERT_TRUE(wider);
  // Its sample at t = 5/16 reaches farthest in x.
  EXPECT_NEAR(wider->max.x, 13.3203125, 1e-12);
  EXPECT_DOUBLE_EQ(wider->max.y, 10.0);
}

TEST(SolidBoundingBox, NonFinitePointsAreSkipped) {
  // A triangle with one NaN corner: the box is that of the finite points,
  // and a solid with only non-finite points has none.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto triangle = [](core::Point3 pa, core::Point3 pb, core::Point3 pc) {
    topology::Vertex a(pa), b(pb), c(pc);
    topology::Wire wire;
    wire.edges = {topology::Edge::make(a, b, geometry::Line{pa, pb}), topology::Edge::make(b, c, geometry::Line{pb, pc}),
                  topology::Edge::make(c, a, geometry::Line{pc, pa})};
    topology::Solid solid;
    solid.boundaries = {topology::Shell{{topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value()}}};
    return solid;
  };
  const auto box = solid_bounding_box(triangle({0, 0, 0}, {4, 0, 0}, {nan, 1, 0}));
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->min, (core::Point3{0, 0, 0}));
  EXPECT_EQ(box->max, (core::Point3{4, 0, 0}));
  EXPECT_FALSE(solid_bounding_box(triangle({nan, 0, 0}, {0, nan, 0}, {0, 0, nan})).has_value());
}

TEST(BoundingBoxOperation, BodyKinds) {
  EXPECT_EQ(bounding_box(testing::box_body(2.0, 1.0)).value(), (api::BoundingBox{{1, 0, 0}, {3, 2, 2}}));

  const api::BoundingBox stored{{-1, -2, -3}, {1, 2, 3}};
  const auto mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, stored, "r");
  EXPECT_EQ(bounding_box(mesh).value(), stored);
  const auto empty_mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "r");
  EXPECT_EQ(bounding_box(empty_mesh).error(), api::KernelError::invalid("empty mesh-only body"));

  const auto empty_solid = testing::solid_body({});
  EXPECT_EQ(bounding_box(empty_solid).error(), api::KernelError::invalid("empty solid"));
  EXPECT_EQ(bounding_box(api::BodyHandle{}).error().kind, api::KernelErrorKind::WrongBodyKind);

  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scoped(token);
  EXPECT_EQ(bounding_box(testing::box_body(1.0)).error(), api::KernelError::cancelled());
}

}  // namespace
}  // namespace lv::meshing
