/*
 * Serialises the triangles of several meshes into one binary STL buffer. write_binary_stl counts
 * first, allocates once, then moves a single write pointer through count and records with put_u32
 * and put_vec. That pointer has no bounds check, so the counting and writing loops must agree on
 * the number of triangles, and a record must fill kStlTriangleSize exactly: four vectors of 12
 * bytes plus 2 make 50.
 */
#include "kernel/api/stl_file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/core/fault.hpp"
#include "kernel/core/large_block.hpp"

namespace lv::api {
namespace {

struct Vec3f {
  float x, y, z;
};

Vec3f vertex_at(const MeshBuffers& mesh, std::uint32_t index) {
  const std::size_t at = std::size_t{index} * 3;
  // Tests the last coordinate needed: with 12 floats, index 3 reaches 11 and passes, index 4
  // reaches 14 and throws.
  if (at + 2 >= mesh.positions.size()) throw core::KernelFault("mesh index beyond its vertices");
  return {mesh.positions[at], mesh.positions[at + 1], mesh.positions[at + 2]};
}

// Little-endian writes into a buffer sized up front.
std::uint8_t* put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(v >> (8 * i));
  return at;
}

std::uint8_t* put_vec(std::uint8_t* at, Vec3f v) {
  at = put_u32(at, std::bit_cast<std::uint32_t>(v.x));
  at = put_u32(at, std::bit_cast<std::uint32_t>(v.y));
  return put_u32(at, std::bit_cast<std::uint32_t>(v.z));
}

}  // namespace

std::vector<std::uint8_t> write_binary_stl(std::span<const MeshBuffers> meshes, std::string_view name) {
  std::uint64_t count = 0;
  for (const auto& mesh : meshes) count += mesh.indices.size() / 3;
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw core::KernelFault("too many triangles for a binary STL file");
  }

  // Allocated once at the exact size (in huge pages where offered: a large
  // part's file is tens of megabytes); the zero fill pads the header.
  const std::size_t size = kStlHeaderSize + kStlCountSize + kStlTriangleSize * count;
  std::vector<std::uint8_t> out;
  out.reserve(size);
  // The advice goes between reserve and resize, because the zero fill is what first touches the
  // pages.
  core::advise_huge_pages(out.data(), size);
  out.resize(size, 0);
  const std::size_t prefix = std::min(kStlHeaderPrefix.size(), kStlHeaderSize);
  std::memcpy(out.data(), kStlHeaderPrefix.data(), prefix);
  // The prefix takes 22 bytes, which leaves 58 for the name.
  std::memcpy(out.data() + prefix, name.data(), std::min(name.size(), kStlHeaderSize - prefix));
  std::uint8_t* at = put_u32(out.data() + kStlHeaderSize, static_cast<std::uint32_t>(count));

  for (const auto& mesh : meshes) {
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
      const Vec3f p0 = vertex_at(mesh, mesh.indices[3 * t]);
      const Vec3f p1 = vertex_at(mesh, mesh.indices[3 * t + 1]);
      const Vec3f p2 = vertex_at(mesh, mesh.indices[3 * t + 2]);
      // Single precision throughout, as the file stores it.
      const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
      const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
      Vec3f n{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
      const float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
      // A zero length would turn the division into NaN, so a degenerate triangle skips it.
      if (len2 > 0.0f) {
        const float len = std::sqrt(len2);
        n = {n.x / len, n.y / len, n.z / len};
      }
      at = put_vec(at, n);
      at = put_vec(at, p0);
      at = put_vec(at, p1);
      at = put_vec(at, p2);
      at += 2;  // attribute 0, already zero
    }
  }
  return out;
}

}  // namespace lv::api
