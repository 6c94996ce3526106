#include "kernel/meshing/stl.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
         std::uint32_t{b.at(at + 3)} << 24;
}
float f32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return std::bit_cast<float>(u32_at(b, at)); }

api::MeshBuffers fan_mesh(std::size_t triangles) {
  api::MeshBuffers m;
  m.positions = {0, 0, 0};
  for (std::size_t i = 0; i <= triangles; ++i) m.positions.insert(m.positions.end(), {1, float(i), 0});
  for (std::uint32_t i = 0; i < triangles; ++i) m.indices.insert(m.indices.end(), {0, i + 1, i + 2});
  return m;
}

TEST(BinaryStl, HeaderCountAndTriangleRecords) {
  api::MeshBuffers degenerate;
  degenerate.positions = {3, 3, 3};
  degenerate.indices = {0, 0, 0, 0};  // the trailing index is no triangle
  const std::vector<api::MeshBuffers> meshes = {fan_mesh(12), fan_mesh(20), degenerate};
  const auto bytes = write_binary_stl(meshes, "bracket");
  ASSERT_EQ(bytes.size(), 84u + 50u * 33u);
  const std::string text = "Lumovessa binary STL: bracket";
  EXPECT_EQ(std::memcmp(bytes.data(), text.data(), text.size()), 0);
  for (std::size_t i = text.size(); i < 80; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(u32_at(bytes, 80), 33u);

  // First triangle (0, 1, 2) of the first mesh: normal (p1-p0) x (p2-p0)
  // normalised, then the corners, then a zero attribute.
  const float expected[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(f32_at(bytes, 84 + 4 * k), expected[k]) << k;
  EXPECT_EQ(bytes[84 + 48], 0);
  EXPECT_EQ(bytes[84 + 49], 0);
  // The thirteenth record is the second mesh's first triangle.
  EXPECT_EQ(f32_at(bytes, 84 + 50 * 12 + 4 * 9 + 4), 1.0f);
  // The degenerate triangle keeps the zero normal.
  const std::size_t last = 84 + 50 * 32;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f32_at(bytes, last + 4 * k), 0.0f);
  EXPECT_EQ(f32_at(bytes, last + 12), 3.0f);
}

TEST(BinaryStl, LongNameIsCutToEightyBytes) {
  const std::string name(100, 'n');
  const auto bytes = write_binary_stl({}, name);
  ASSERT_EQ(bytes.size(), 84u);
  const std::string header(bytes.begin(), bytes.begin() + 80);
  EXPECT_EQ(header, ("Lumovessa binary STL: " + name).substr(0, 80));
  EXPECT_EQ(u32_at(bytes, 80), 0u);
}

TEST(BinaryStl, BrokenIndexIsAFaultNotARead) {
  api::MeshBuffers m = fan_mesh(1);
  m.indices[2] = 99;
  EXPECT_THROW((void)write_binary_stl(std::vector{m}, "x"), core::KernelFault);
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
  const std::vector<api::BodyHandle> bodies = {testing::box_body(10.0), stored};
  const auto bytes = tessellate_bodies(bodies, "p");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(bytes->size(), 84u + 50u * 32u);
  EXPECT_EQ(u32_at(*bytes, 80), 32u);
}

}  // namespace
}  // namespace lv::meshing
