#include "kernel/api/stl_file.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "kernel/core/fault.hpp"

namespace lv::api {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
         std::uint32_t{b.at(at + 3)} << 24;
}
float f32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return std::bit_cast<float>(u32_at(b, at)); }

MeshBuffers fan_mesh(std::size_t triangles) {
  MeshBuffers m;
  m.positions = {0, 0, 0};
  for (std::size_t i = 0; i <= triangles; ++i) m.positions.insert(m.positions.end(), {1, float(i), 0});
  for (std::uint32_t i = 0; i < triangles; ++i) m.indices.insert(m.indices.end(), {0, i + 1, i + 2});
  return m;
}

TEST(BinaryStl, HeaderCountAndTriangleRecords) {
  MeshBuffers degenerate;
  degenerate.positions = {3, 3, 3};
  degenerate.indices = {0, 0, 0, 0};  // the trailing index is no triangle
  // Stored normals pointing anywhere are not what the file carries.
  MeshBuffers first = fan_mesh(12);
  first.normals.assign(first.positions.size(), -7.0f);
  const std::vector<MeshBuffers> meshes = {first, fan_mesh(20), degenerate};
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
  // The degenerate triangle is kept, with the zero normal.
  const std::size_t last = 84 + 50 * 32;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f32_at(bytes, last + 4 * k), 0.0f);
  EXPECT_EQ(f32_at(bytes, last + 12), 3.0f);
}

TEST(BinaryStl, HeaderOfEveryNameLength) {
  struct Case {
    const char* what;
    std::string name;
    std::string header;  // the 80 bytes
  };
  const std::string prefix = "Lumovessa binary STL: ";
  // 57 ASCII bytes then "é" (two bytes): the cut falls between them.
  const std::string split = std::string(57, 'a') + "\xC3\xA9";
  const Case cases[] = {
      {"empty name", "", prefix + std::string(80 - prefix.size(), '\0')},
      {"58 bytes fill it exactly", std::string(58, 'n'), prefix + std::string(58, 'n')},
      {"100 bytes are cut", std::string(100, 'n'), prefix + std::string(58, 'n')},
      {"cut inside a character", split, prefix + split.substr(0, 58)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = write_binary_stl({}, c.name);
    ASSERT_EQ(bytes.size(), 84u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 80), c.header);
    EXPECT_EQ(u32_at(bytes, 80), 0u);
  }
}

TEST(BinaryStl, BrokenIndexIsAFaultNotARead) {
  MeshBuffers m = fan_mesh(1);
  m.indices[2] = 99;
  EXPECT_THROW((void)write_binary_stl(std::vector{m}, "x"), core::KernelFault);
}

}  // namespace
}  // namespace lv::api
