#pragma once
// Triangles read back from STL bytes (binary or ASCII) and welded into one
// indexed mesh: the shared first step of the 3MF and OBJ writers.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "kernel/core/large_block.hpp"

namespace lv::mesh_export {

inline constexpr std::string_view kNeitherBinaryNorAsciiMessage = "the STL is neither binary nor ASCII";

// Vertices in first-seen order, each a distinct bit pattern of three floats
// (0.0 and -0.0 differ); triangles as three 0-based indices, none repeating
// an index. The lists are large blocks: a large part's run to tens of
// megabytes, and mapping them in small pages costs more than filling them.
struct WeldedMesh {
  template <typename T>
  using List = std::vector<T, core::LargeBlockAllocator<T>>;
  List<float> vertices;                    // x, y, z per vertex
  List<std::uint32_t> triangles;           // three indices per triangle
  std::size_t vertex_count() const noexcept { return vertices.size() / 3; }
  std::size_t triangle_count() const noexcept { return triangles.size() / 3; }
  friend bool operator==(const WeldedMesh&, const WeldedMesh&) = default;
};

// Binary when the length is at least 84 and equals 84 + 50 × the count at
// offset 80 (computed in 64 bits): each record's nine floats at offsets 12
// to 47 are its corners. Otherwise the bytes must be UTF-8 and are read as
// ASCII STL: per line (split at line feeds, a carriage return before one
// dropped), a first token of exactly "vertex" followed by exactly three
// tokens that read as floats gives a vertex; every three vertices in order
// are a triangle, one or two left at the end are dropped; other lines and
// tokens are ignored. Tokens are split at Unicode white space.
//
// Welding walks the triangles in order, numbers each vertex the first time
// its exact bits are seen, and keeps a triangle only when its three indices
// differ. An empty result is no error here.
//
// Errors: `bad_request` "the STL is neither binary nor ASCII"; a mesh that
// would need more than 2^32 - 1 vertices is `bad_request` as well.
std::expected<WeldedMesh, document::CommandError> weld_stl(std::span<const std::uint8_t> stl);

}  // namespace lv::mesh_export
