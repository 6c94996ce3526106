#include "kernel/meshing/stl.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "kernel/core/fault.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

constexpr double kUnboxedTolerance = 0.01;
constexpr double kMinExportTolerance = 0.001;
constexpr double kExportDiagonalFactor = 2e-4;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f32(std::vector<std::uint8_t>& out, float f) { put_u32(out, std::bit_cast<std::uint32_t>(f)); }

struct Vec3f {
  float x, y, z;
};

Vec3f vertex_at(const api::MeshBuffers& mesh, std::uint32_t index) {
  const std::size_t at = std::size_t{index} * 3;
  if (at + 2 >= mesh.positions.size()) throw core::KernelFault("mesh index beyond its vertices");
  return {mesh.positions[at], mesh.positions[at + 1], mesh.positions[at + 2]};
}

void put_vec(std::vector<std::uint8_t>& out, Vec3f v) {
  put_f32(out, v.x);
  put_f32(out, v.y);
  put_f32(out, v.z);
}

// The box that sizes an export's tolerance: none when computing it failed,
// the empty box when the solid has no point to box.
std::optional<api::BoundingBox> export_box(const topology::Solid& solid) {
  try {
    return solid_bounding_box(solid).value_or(api::BoundingBox::empty());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

double stl_chord_tolerance(const std::optional<api::BoundingBox>& box) {
  if (!box) return kUnboxedTolerance;
  if (box->is_empty()) return kMinExportTolerance;
  const double dx = box->max.x - box->min.x;
  const double dy = box->max.y - box->min.y;
  const double dz = box->max.z - box->min.z;
  const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
  return std::max(kMinExportTolerance, kExportDiagonalFactor * diagonal);
}

std::vector<std::uint8_t> write_binary_stl(std::span<const api::MeshBuffers> meshes, std::string_view name) {
  std::uint64_t count = 0;
  for (const auto& mesh : meshes) count += mesh.indices.size() / 3;
  if (count > UINT32_MAX) throw core::KernelFault("too many triangles for a binary STL file");

  std::vector<std::uint8_t> out;
  out.reserve(kStlHeaderSize + 4 + kStlTriangleSize * count);
  const std::string header = fmt::format("Lumovessa binary STL: {}", name);
  const std::size_t kept = std::min(header.size(), kStlHeaderSize);
  out.insert(out.end(), header.begin(), header.begin() + static_cast<std::ptrdiff_t>(kept));
  out.resize(kStlHeaderSize, 0);
  put_u32(out, static_cast<std::uint32_t>(count));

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
      if (len2 > 0.0f) {
        const float len = std::sqrt(len2);
        n = {n.x / len, n.y / len, n.z / len};
      }
      put_vec(out, n);
      put_vec(out, p0);
      put_vec(out, p1);
      put_vec(out, p2);
      out.push_back(0);
      out.push_back(0);
    }
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, api::KernelError> tessellate_bodies(std::span<const api::BodyHandle> bodies,
                                                                            std::string_view name) {
  if (bodies.empty()) return std::unexpected(api::KernelError::invalid(std::string(kNothingToExportMessage)));
  std::vector<api::MeshBuffers> meshes;
  meshes.reserve(bodies.size());
  for (const auto& body : bodies) {
    if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) {
      meshes.push_back(mesh_only->mesh);
      continue;
    }
    const auto solid = topology::solid_of(body);
    if (!solid) return std::unexpected(solid.error());
    const double tolerance = stl_chord_tolerance(export_box(**solid));
    auto mesh = tessellate_body(body, tolerance);
    if (!mesh) return std::unexpected(std::move(mesh).error());
    meshes.push_back(std::move(*mesh));
  }
  return write_binary_stl(meshes, name);
}

}  // namespace lv::meshing
