/*
 * Checks the tolerance chosen for STL export and the bytes tessellate_bodies produces, using
 * meshes whose triangle counts are known in advance so that file size and stored count can be
 * predicted exactly.
 */
#include "kernel/meshing/stl.hpp"

#include <gtest/gtest.h>

#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

// Assembles four bytes lowest first; each is widened before shifting so that a top byte of 128 or
// more cannot overflow a signed int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
         std::uint32_t{b.at(at + 3)} << 24;
}

// Every triangle shares vertex 0, so n triangles need n + 2 vertices: 20 give 22, the last
// triangle being (0, 20, 21).
api::MeshBuffers fan_mesh(std::size_t triangles) {
  api::MeshBuffers m;
  m.positions = {0, 0, 0};
  for (std::size_t i = 0; i <= triangles; ++i) m.positions.insert(m.positions.end(), {1, float(i), 0});
  for (std::uint32_t i = 0; i < triangles; ++i) m.indices.insert(m.indices.end(), {0, i + 1, i + 2});
  return m;
}

TEST(BinaryStl, ExportToleranceFollowsTheBox) {
  EXPECT_EQ(stl_chord_tolerance(std::nullopt), 0.01);
  EXPECT_EQ(stl_chord_tolerance(api::BoundingBox::empty()), 0.001);
  EXPECT_EQ(stl_chord_tolerance(api::BoundingBox{{0, 0, 0}, {1, 1, 1}}), 0.001);
  EXPECT_NEAR(stl_chord_tolerance(api::BoundingBox{{0, 0, 0}, {300, 400, 0}}), 0.1, 1e-15);
}

TEST(TessellateBodies, ListsAndRefusals) {
  EXPECT_EQ(tessellate_bodies({}, "p").error().message, "nothing to export: the part has no bodies");

  const auto face = api::BodyHandle::make<topology::FaceBody>(testing::box_shell(1.0).faces[0]);
  const std::vector<api::BodyHandle> with_face = {testing::box_body(10.0), face};
  const auto refused = tessellate_bodies(with_face, "p");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "expected a solid, got a face");

  // A box (12 triangles) and a stored mesh-only body, in list order.
  const auto stored = api::BodyHandle::make<api::MeshOnlyBody>(fan_mesh(20), api::BoundingBox::empty(), "r");
  // The expected size is an 84-byte prefix plus 50 bytes per triangle: 12 + 20 = 32 triangles make
  // 1684 bytes, with the count at offset 80.
  const std::vector<api::BodyHandle> bodies = {testing::box_body(10.0), stored};
  const auto bytes = tessellate_bodies(bodies, "p");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(bytes->size(), 84u + 50u * 32u);
  EXPECT_EQ(u32_at(*bytes, 80), 32u);
}

}  // namespace
}  // namespace lv::meshing
