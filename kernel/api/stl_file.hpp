#pragma once
// Binary STL files of display meshes, built in memory: the one writer behind
// the kernel's STL export and the document core's mesh exports.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/api/mesh_buffers.hpp"

namespace lv::api {

inline constexpr std::size_t kStlHeaderSize = 80;
inline constexpr std::size_t kStlCountSize = 4;
inline constexpr std::size_t kStlTriangleSize = 50;
inline constexpr std::string_view kStlHeaderPrefix = "Lumovessa binary STL: ";

// The file: the header "Lumovessa binary STL: {name}" cut to 80 bytes (also
// inside a multi-byte character) and zero-filled, the triangle count
// (little-endian u32), then per triangle of every mesh in order its unit
// normal (computed in single precision from the corners; zero when
// degenerate) and corners as little-endian f32 and a zero u16. Stored
// per-vertex normals are not used; a trailing index that makes no whole
// triangle is ignored. The meshes must be consistent (every index below the
// vertex count); a broken index throws KernelFault. More triangles than a u32
// can count throw KernelFault too.
[[nodiscard]] std::vector<std::uint8_t> write_binary_stl(std::span<const MeshBuffers> meshes, std::string_view name);

}  // namespace lv::api
