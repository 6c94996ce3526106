/*
 * Runs classify_faces on bodies whose shape is known and compares the kinds, radii, normals,
 * areas, loops and edge convexity it reports with values worked out by hand. The geometric tests
 * get their classification through classes_of, which turns a failure into a test failure. Where a
 * test must tell flat faces from round ones, curved reads the body's own surface, so the
 * expectation does not rest on the classifier. The last test covers an empty handle and a
 * cancelled token.
 */
#include "kernel/adapter/face_classification.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/adapter/tests/edit_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// A failed classification is recorded with its message and an empty result returned, so a loop
// over its faces checks nothing but the test has already failed.
FaceClassification classes_of(const api::BodyHandle& body) {
  auto c = classify_faces(body);
  EXPECT_TRUE(c) << (c ? "" : c.error().message);
  return c ? std::move(*c) : FaceClassification{};
}

// Looks only at the first shell; f is the face's index there, and at() throws if a reported id is
// out of range.
bool curved(const api::BodyHandle& body, std::uint32_t f) {
  const auto& face = testing::solid(body).boundaries[0].faces.at(f);
  return !std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(face.surface()));
}

TEST(ClassifyFaces, HolesBossesAndCountersinks) {
  const auto plate = testing::holed_plate();
  const auto c = classes_of(plate);
  std::size_t walls = 0;
  for (const FaceClass& f : c.faces) {
    if (!curved(plate, f.face)) {
      EXPECT_EQ(f.kind, FaceKind::Plane);
      ASSERT_TRUE(f.normal);
      // Axis-aligned normals.
      EXPECT_NEAR(std::max({std::abs(f.normal->x), std::abs(f.normal->y), std::abs(f.normal->z)}), 1.0, 1e-12);
      continue;
    }
    ++walls;
    EXPECT_EQ(f.kind, FaceKind::Cylinder);
    EXPECT_NEAR(*f.radius, 5, 1e-6);
    // A hole's wall faces its own axis, a boss's wall faces away from it: the same cylinder of
    // radius 5 gives true here and false below.
    EXPECT_TRUE(f.inward);
    EXPECT_GT(f.area, 0);
  }
  // The hole's wall is split into four faces; the count also shows that the cylinder checks ran.
  EXPECT_EQ(walls, 4u);
  // The caps carry the outer loop and the hole's loop.
  EXPECT_EQ(c.faces[0].loops.size(), 2u);
  EXPECT_EQ(c.faces.back().loops.size(), 2u);

  const auto boss = testing::revolved_cylinder(5, 10);
  for (const FaceClass& f : classes_of(boss).faces) {
    if (!curved(boss, f.face)) continue;
    EXPECT_EQ(f.kind, FaceKind::Cylinder);
    EXPECT_NEAR(*f.radius, 5, 1e-9);
    EXPECT_FALSE(f.inward);
  }

  const auto sink = testing::countersunk_block();
  std::size_t cones = 0;
  for (const FaceClass& f : classes_of(sink).faces) {
    if (f.kind != FaceKind::Cone) continue;
    ++cones;
    // The angle is in degrees; in radians it would be about 0.785.
    EXPECT_NEAR(*f.angle, 45, 1e-9);
    EXPECT_TRUE(f.inward);
    // The axis may point up or down, so only its line is checked.
    EXPECT_NEAR(std::abs(f.axis->z), 1, 1e-12);
  }
  // Without this the loop would pass on a body with no cone at all.
  EXPECT_GE(cones, 1u);

  // Centred away from the origin, so a default origin would be noticed.
  const auto ball = modeling::make_sphere({1, 2, 3}, 3).value();
  for (const FaceClass& f : classes_of(ball).faces) {
    EXPECT_EQ(f.kind, FaceKind::Sphere);
    EXPECT_NEAR(*f.radius, 3, 1e-6);
    EXPECT_NEAR(core::distance(*f.origin, Point3{1, 2, 3}), 0, 1e-6);
    EXPECT_FALSE(f.inward);
  }
}

TEST(ClassifyFaces, PointsAreasAndLoops) {
  const auto box = testing::box({0, 0, 0}, {10, 20, 30});
  const auto c = classes_of(box);
  ASSERT_EQ(c.faces.size(), 6u);
  // In face order bottom, y = 0, x = 10, y = 20, x = 0, top: 10 * 20 = 200, 10 * 30 = 300, 20 * 30
  // = 600, and so on.
  const double areas[] = {200, 300, 600, 300, 600, 200};
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(c.faces[i].face, i);
    EXPECT_NEAR(c.faces[i].area, areas[i], 1e-9);
    ASSERT_EQ(c.faces[i].loops.size(), 1u);
    EXPECT_EQ(c.faces[i].loops[0].size(), 4u);
    for (const std::uint32_t e : c.faces[i].loops[0]) EXPECT_LT(e, 12u);
  }
  // The bottom's representative point lies on the bottom.
  EXPECT_NEAR(c.faces[0].point.z, 0, 1e-12);
  EXPECT_NEAR(c.faces[5].point.z, 30, 1e-12);
}

TEST(ClassifyEdges, ConvexConcaveAndTangent) {
  // Every edge of a box is convex.
  const auto box = testing::box({0, 0, 0}, {10, 10, 10});
  const auto c = classes_of(box);
  ASSERT_EQ(c.edges.size(), 12u);
  for (const EdgeClass& e : c.edges) {
    EXPECT_EQ(e.faces.size(), 2u);
    EXPECT_FALSE(e.tangent);
    EXPECT_EQ(e.convexity, Convexity::Convex);
  }
  // An extruded prism: its bottom cap is a reversed face, and its edges are
  // convex all the same.
  for (const EdgeClass& e : classes_of(testing::triangular_prism()).edges) {
    EXPECT_EQ(e.convexity, Convexity::Convex) << e.edge;
  }
  // The rounded corner: rails tangent, arcs convex.
  const auto rounded = testing::rounded_corner_prism();
  // The id of the rounded face in this fixture; edges that do not touch it are skipped below.
  const std::uint32_t strip = 2;
  std::size_t tangent = 0, convex_arcs = 0;
  for (const EdgeClass& e : classes_of(rounded).edges) {
    if (std::find(e.faces.begin(), e.faces.end(), strip) == e.faces.end()) continue;
    if (e.tangent) {
      ++tangent;
      // Across a tangent edge the faces have no angle between them, so it is neither convex nor
      // concave.
      EXPECT_EQ(e.convexity, Convexity::Undefined);
    } else {
      ++convex_arcs;
      EXPECT_EQ(e.convexity, Convexity::Convex);
    }
  }
  EXPECT_EQ(tangent, 2u);
  EXPECT_EQ(convex_arcs, 2u);
  // The slot's floor meets its walls in concave edges.
  const auto slot = testing::slot_block();
  const auto s = classes_of(slot);
  std::size_t concave = 0;
  for (const EdgeClass& e : s.edges) {
    if (e.convexity != Convexity::Concave) continue;
    ++concave;
    // A face lying in the plane z = 10 would fail this, so both neighbours must belong to the
    // slot.
    for (const std::uint32_t f : e.faces) EXPECT_LT(s.faces[f].point.z, 10.0 - 1e-9);
  }
  EXPECT_EQ(concave, 2u);
}

TEST(ClassifyFaces, RefusalsAndCancellation) {
  EXPECT_EQ(classify_faces(api::BodyHandle{}).error().message, "shape belongs to another kernel");
  const auto box = testing::box({0, 0, 0}, {1, 1, 1});
  cancel::CancelToken token;
  token.cancel();
  // The box is built before the token takes effect, so only the classification meets the
  // cancellation.
  const cancel::ScopedCancelToken scope(token);
  EXPECT_EQ(classify_faces(box).error(), api::KernelError::cancelled());
}

}  // namespace
}  // namespace lv::adapter
